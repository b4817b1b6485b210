values = {}
for i=1,040000 do values[i] = { 'p'..i, i } end
