D = {a, b}
L : D = a.b*;
