D = {a, b}
M (a) = a*;
L : D = b.<M>;
