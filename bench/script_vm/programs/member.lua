local o = {count = 0, other = 1}
local i = 0
while i < 5000000 do o.count = o.count + 1; i = i + 1 end
print(o.count)
