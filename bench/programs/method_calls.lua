local Counter = {}
Counter.__index = Counter

function Counter.new(n)
    return setmetatable({n = n}, Counter)
end

function Counter:add(k)
    self.n = self.n + k
end

local objs = {}
for i = 1, 100 do objs[i] = Counter.new(i) end
for _ = 1, 30000 do
    for _, a in ipairs(objs) do a:add(1) end
end
local total = 0
for _, a in ipairs(objs) do total = total + a.n end
print(total)
