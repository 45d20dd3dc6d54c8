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
local text = {}
local x = 1
for i = 1, 60000 do
    x = (x * 75 + 74) % 65537
    text[i] = vocab[x % 584 + 1]
end
local counts = {}
for _ = 1, 30 do
    for _, w in ipairs(text) do
        counts[w] = (counts[w] or 0) + 1
    end
end
local distinct, letters, most = 0, 0, 0
for k, n in pairs(counts) do
    distinct = distinct + 1
    letters = letters + n * #k
    most = math.max(most, n)
end
print(#vocab .. " " .. distinct .. " " .. letters .. " " .. most)
