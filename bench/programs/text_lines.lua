local syl = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi"}
local vocab = {}
for _, a in ipairs(syl) do
    vocab[#vocab + 1] = a
    for _, b in ipairs(syl) do
        vocab[#vocab + 1] = a .. b
        for _, c in ipairs(syl) do
            vocab[#vocab + 1] = a .. b .. c
        end
    end
end
local lines = {}
local x = 1
for i = 1, 1000 do
    local line = ""
    while #line < 65 do
        x = (x * 75 + 74) % 65537
        if #line > 0 then line = line .. " " end
        line = line .. vocab[x % 584 + 1]
    end
    lines[i] = line
end
local hits, words, size = 0, 0, 0
for _ = 1, 40 do
    for _, line in ipairs(lines) do
        local u = line:upper()
        u = u:gsub("O", "0")
        if u:find("KAL", 1, true) then hits = hits + 1 end
        local parts = {}
        for w in u:gmatch("[^ ]+") do parts[#parts + 1] = w end
        words = words + #parts
        local out = #parts .. ":" .. parts[1] .. ":" .. parts[#parts]
        size = size + #out
    end
end
print(#lines .. " " .. hits .. " " .. words .. " " .. size)
