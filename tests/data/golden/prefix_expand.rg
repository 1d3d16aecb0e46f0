-- The prefix closures of the manual, and their corners.
D = {a, b, c}
L : D = prefix(a . b . c);
-- No word at all: the observer is always false.
M : D = prefix(a . [b, -b]);
-- The called language is inlined: its positions are needed.
K : D = prefix(<L>)*;
-- An empty operand inside a sequence: not even the empty word.
E (a, b) = prefix([a, -a]) . b;
-- The positions of a are dead, those of b and c live.
H : D = prefix(a . [b, -b] . c + b . c*);
N : D = prefix(a . prefix(b . c) . a);
-- The prefix of a call of a prefix language; a plain call of one.
C : D = prefix(a . <M> + <L> . b);
G : D = c . <L>;
