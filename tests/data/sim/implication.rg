-- Implications: both arrows, sides with the empty word or without any word,
-- disable conditions of every kind, calls on either side, a signal named
-- disable, and prefix forms in a disabled antecedent.
D = {a, b}
I : D = a |-> b;
X : D = a |=> b;
R (req, gnt) = req |=> []{0,2} . gnt;
Alt (a, b, c, d) = a |-> (b . c + b . b . d);
O (a, b, c) = a . b |-> b . c;
S (a, b, c) = a . b |=> c;
U : D = a + b . b |-> -a + b;
Nul : D = a |=> b*;
NulAnte : D = eps(a) |=> b;
NoAnte : D = [a, -a] |-> b;
EpsAnte : D = eps([a, -a]) |-> b;
NoCons : D = a |-> [b, -b];
NoConsN : D = a |=> [b, -b];
Blocked : D = a |-> b . [b, -b];
All : D = a . ~~ |-> b;
Dis (r, a, b, c) = disable(r) a |=> b . c;
DisNeg (r, a, b) = disable(-r) a . b* |-> b . a;
DisAll (r, a, b) = disable(r) a . ~~ |-> b;
DisMany (r, a, b) = disable([r, -b]) a |=> ~~ . b;
Always : D = disable([]) a |-> [b, -b];
DontCare : D = disable(~b) a |-> [b, -b];
Never : D = disable([b, -b]) a |-> b;
M (a) = a . a;
K (b) = b . -b;
C (a, b) = <M> . -b |=> <K>;
CS (a, b) = <M>* . b |-> <K>*;
DisC (a, b) = disable(b) <M> |-> <K>;
Sig (disable, a) = disable . a |-> -disable;
SigDis (disable) = disable(disable) -disable |=> disable;
-- A prefix form is a word before the letters that would complete it: a
-- letter that it needs later cannot cancel an attempt that has not seen it.
PA (a, b) = disable(a) prefix(b . a) |-> -b;
PB (a) = disable(a) prefix(a) . -a |-> a;
Pa (a) = prefix(a);
PC (a, b) = disable(a) b . <Pa> |=> a;
