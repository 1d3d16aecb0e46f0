D = {a, b}
L : D = (a* . eps(b))*;
M : D = (b*)*;
