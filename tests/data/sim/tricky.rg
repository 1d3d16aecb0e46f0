-- Forms that star normalisation rewrites, calls under stars and in another
-- signal order, empty monomials, and lines long enough to be broken.
D = {a, b}
S1 : D = (a*)*;
S2 : D = (eps(a))*;
S3 : D = (a*.b*)*;
S4 : D = (a + b*)*;
S5 (a, b, c, d) = (a + (b.c)* + eps(d))*;
S6 : D = eps((b*)*);
S7 : D = (a.b*)*;
S8 : D = eps(a).b + a.eps(b) + (a + b)*.-a;
Z (b) = eps(b);
S9 : D = (<Z>)*;
S10 : D = (<Z>.a*)*;
S11 (b, a) = (eps(<Z>) + <S1>)* . -a;
A (a) = a*;
S12 : D = <A>.b;
S13 : D = b.<A>;
S14 (c, b, a) = (<A> + <Z>)* . <S3> . ~~;
S15 : D = [a, -a] . b + [] + ~~ . [~a, -b];
S16 (d, c, b, a) = <S5>* . (<S12> + <S11>)*;
W (a, b, c, d) = [a, b, c, d] + [a, b, c, -d] + [a, b, -c, d] + [a, -b, c, d] + [-a, b, c, d]
  + [a, -b, -c, d] + [-a, -b, c, d] + [-a, b, -c, d] + [-a, -b, -c, -d] + [a, -b, -c, -d];
W2 (a, b, c, d) = (<W> . <W>)* . eps(<W>) . (<W> + eps(<S5>))*;
-- A sequence long enough for its equations to be built in runs, one of them
-- cut short by a star.
R (a, b) = eps(a) . eps(-b) . a . eps(b) . eps(~~) . eps(-a) . eps([a, b]) . b . eps(a)
  . eps(b) . (a . b)* . eps(-a) . eps(a) . eps(~~) . -b . eps(b) . eps(a) . eps(-a) . eps(b)
  . eps([-a, -b]) . eps(a) . b;
