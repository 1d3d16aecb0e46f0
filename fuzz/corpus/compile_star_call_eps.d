-- A star over a call of a language that accepts the empty word takes the
-- called body without the empty word: K's equation of X1 names no flow of
-- its own instant. A star over a call of N (no empty word) keeps the call.
L (a) = eps(a);
K (a) = (<L>)*;
N (a) = a.a;
M (a) = (<N>)*;
