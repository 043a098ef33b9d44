local function worker()
    local k = 0
    while k < 100 do coroutine.yield(); k = k + 1 end
end
local cos = {}
local i = 0
while i < 10000 do i = i + 1; cos[i] = coroutine.create(worker) end
print(i)
local alive = true
while alive do
    alive = false
    for j = 1, 10000 do
        local co = cos[j]
        if coroutine.status(co) ~= "dead" then coroutine.resume(co); alive = true end
    end
end
