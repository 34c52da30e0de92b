local n = 30
local a, b, c = {}, {}, {}
for i = 0, n - 1 do
  a[i], b[i], c[i] = {}, {}, {}
  for j = 0, n - 1 do a[i][j] = i + j; b[i][j] = i - j end
end
for rep = 1, 100 do
  for i = 0, n - 1 do
    local ai, ci = a[i], c[i]
    for j = 0, n - 1 do
      local s = 0
      for k = 0, n - 1 do s = s + ai[k] * b[k][j] end
      ci[j] = s
    end
  end
end
local sum = 0
for i = 0, n - 1 do for j = 0, n - 1 do sum = sum + c[i][j] end end
io.write(string.format("%d", sum), "\r\n")
