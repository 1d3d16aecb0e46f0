-- Under -modular a call that loops through its own start is inlined, and
-- then the calls of the inlined body that loop in turn; the others stay calls.
D = {a, b, c};
L : D = a . b;
N : D = <L> + c;         -- passes its start to its end through the call of L
P : D = <L> . c;         -- a letter stands after the call of L
Twice : D = <N>*;        -- N, then L, inlined
Once : D = <P>*;         -- P inlined; its call of L stays a call
Kept : D = (c . <L>)*;   -- no loop: as in the default output
