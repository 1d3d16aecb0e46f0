-- Prefix forms: the usual examples, empty operands, dead positions,
-- nesting, stars, calls of prefix languages and prefixes of calls.
D = {a, b, c}
L : D = prefix(a . b . c);
M : D = prefix(a . [b, -b]);
K : D = prefix(<L>)*;
E (a, b) = prefix([a, -a]) . b;
F (a, b) = prefix([a, -a])* . b;
G (a, b) = eps(prefix([a, -a])) . b;
H : D = prefix(a . [b, -b] . c + b . c*);
N : D = prefix(a . prefix(b . c) . [a, b]);
P2 : D = prefix(prefix(a . b)*);
Z (b) = eps(b);
S1 : D = prefix(<Z>)* . a;
S2 : D = prefix(eps(a) . <Z>)*;
C1 : D = a . <L> . b;
C2 : D = prefix(<C1> . c);
C3 : D = (<L> + <M>)* . prefix(<C2>);
C4 (c, a, b) = prefix(<K> . <E>) + <M>;
T : D = prefix(~~ . [a, -b] . c);
U : D = prefix((a . b)* . c)*;
V (a) = prefix(a . a* . [a, -a]);
W (a, b) = prefix(<V> + b) . <V>;
