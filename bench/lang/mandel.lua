local inside = 0
for y = 0, 59 do
  for x = 0, 119 do
    local cr, ci = x / 40.0 - 2.0, y / 30.0 - 1.0
    local zr, zi, it = 0.0, 0.0, 0
    while it < 200 and zr * zr + zi * zi <= 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      it = it + 1
    end
    if it == 200 then inside = inside + 1 end
  end
end
io.write(inside, "\r\n")
