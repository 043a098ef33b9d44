local t = {}
local i = 0
while i < 1000000 do t[i] = i; i = i + 1 end
local s = 0
i = 0
while i < 1000000 do s = (s + t[i]) & 65535; i = i + 1 end
print(s)
