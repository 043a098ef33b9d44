local i = 0
local s = 0
local x = 3
while i < 10000000 do
    s = (s + i * x - (i >> 2)) & 65535
    i = i + 1
end
print(s)
