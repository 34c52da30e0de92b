-- Plotting pixels (see pixels.tov): a table of 640 x 480 entries filled
-- through a function, ten times in each of two colour ranges.
local W, H = 640, 480
local screen = {}
local function point(x, y, c)
  if x >= 0 and x < W and y >= 0 and y < H then screen[y * W + x] = c end
end
local band = (bit and bit.band) or load("return function(a, b) return a & b end")()
local sum = 0
for mode = 0, 1 do
  local mask = mode == 0 and 0x0F or 0x3F
  for i = 0, W * H - 1 do screen[i] = 0 end
  for frame = 1, 10 do
    for y = 0, H - 1 do
      for x = 0, W - 1 do point(x, y, band(x + y + frame, mask) + mode * 64) end
    end
  end
  for x = 0, W - 1 do sum = sum + screen[240 * W + x] end
end
io.write(sum, "\r\n")
