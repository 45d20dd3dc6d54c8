local parts = {}
for i = 1, 100000 do
    parts[i] = i .. ",w" .. (i & 255) .. "," .. i * 3
end
local text = table.concat(parts, "\n")
local sum, letters = 0, 0
for line in text:gmatch("[^\n]+") do
    local a, w, c = line:match("^([^,]*),([^,]*),([^,]*)$")
    sum = sum + tonumber(c) % 1009
    letters = letters + #w
end
print(#text .. " " .. sum .. " " .. letters)
