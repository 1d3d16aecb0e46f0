D = {a}
L : D = b;
