local live = {}
for i = 1, 200000 do
    live[i] = {i, i + 1, tostring(i), i + 2, i + 3}
end
local s = 0
for i = 1, 400000 do
    local b = {i, i + 1, i + 2}
    s = s + b[3] - b[1]
end
local digits = 0
for _, r in ipairs(live) do
    digits = digits + #r[3]
end
print(#live .. " " .. s .. " " .. digits)
