local n = 200
local function A(i, j) return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1) end
local function mulAv(x, y)
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + A(i, j) * x[j] end
    y[i] = s
  end
end
local function mulAtv(x, y)
  for i = 0, n - 1 do
    local s = 0.0
    for j = 0, n - 1 do s = s + A(j, i) * x[j] end
    y[i] = s
  end
end
local t = {}
local function mulAtAv(x, y) mulAv(x, t); mulAtv(t, y) end
local u, v = {}, {}
for i = 0, n - 1 do u[i] = 1.0 end
for _ = 1, 10 do mulAtAv(u, v); mulAtAv(v, u) end
local vbv, vv = 0.0, 0.0
for i = 0, n - 1 do vbv = vbv + u[i] * v[i]; vv = vv + v[i] * v[i] end
io.write(string.format("%.0f", math.sqrt(vbv / vv) * 1000000000.0), "\r\n")
