local size, count = 8000, 0
local flags = {}
for rep = 1, 200 do
  for i = 0, size - 1 do flags[i] = true end
  count = 0
  for i = 2, size - 1 do
    if flags[i] then
      count = count + 1
      local j = i + i
      while j < size do flags[j] = false; j = j + i end
    end
  end
end
io.write(count, "\r\n")
