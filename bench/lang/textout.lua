local out = io.write
for i = 1, 100000 do
  out("item ", i, ": ", (i * 7) % 9973, " ", i % 2 == 1 and "odd" or "even", "\r\n")
end
