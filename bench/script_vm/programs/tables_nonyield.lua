local ring = {}
local i = 0
while i < 5000000 do
    ring[i % 10000] = {x = i, y = i}
    i = i + 1
end
print(ring[4999].x)
