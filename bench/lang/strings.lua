local size, vowels = 12000, 0
local words = {"alpha ", "beta ", "gamma ", "delta ", "epsilon "}
for rep = 1, 30 do
  local parts, len, w = {}, 0, 1
  while len < size - 10 do
    parts[#parts + 1] = words[w]; len = len + #words[w]
    w = w + 1; if w == 6 then w = 1 end
  end
  local s = table.concat(parts)
  for i = 1, #s do
    local k = s:byte(i)
    if k == 97 or k == 101 or k == 105 or k == 111 or k == 117 then vowels = vowels + 1 end
  end
end
io.write(vowels, "\r\n")
