D = {a}
L : D = a b;
