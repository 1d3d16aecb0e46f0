L : D = a;
M (a) = -a;
