local i = 0
local n = 0
local s = ""
while i < 200000 do
    s = "item" .. i
    n = n + 1
    i = i + 1
end
print(n .. " " .. s)
