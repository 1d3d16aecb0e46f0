D = {a, b}
Z : D = eps(b) . a;
L : D = prefix(a . <Z>)* . (b*)*;
