D = {a, b}
L : D = prefix((a*)* . eps(b) . (eps(a))*)*;
