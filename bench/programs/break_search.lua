local data = {}
for i = 1, 16 do data[i] = i * 7 % 16 end
local n = 0
for i = 1, 300000 do
    local t = i % 16
    for _, x in ipairs(data) do
        n = n + 1
        if x == t then break end
    end
    local k = 0
    while true do
        k = k + 1
        if k * k > t then break end
    end
    n = n + k
end
print(n)
