-- Kaprekar numbers below 200,000, found with reals (see kaprekar.tov).
local fmod, floor = math.fmod, math.floor
local count, sum = 0, 0
for n = 1, 199999 do
  local s = (n + 0.0) * (n + 0.0)
  local p = 10.0
  local found = false
  repeat
    local lo = fmod(s, p)
    local hi = (s - lo) / p
    if lo > 0.0 and floor(hi + lo + 0.5) == n then found = true end
    p = p * 10.0
  until found or p > s * 10.0
  if found then count = count + 1; sum = sum + n end
end
io.write(count, " ", sum, "\r\n")
