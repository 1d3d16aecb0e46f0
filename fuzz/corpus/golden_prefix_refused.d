D = {a}
L : D = a;
P : D = a . prefix(a*);
