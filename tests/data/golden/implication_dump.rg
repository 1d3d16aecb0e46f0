Bus = {req, gnt, rst, rst_n, en, disable}
-- both arrows, the whole union or sequence on each side
Grant : Bus = req |=> []{0,2} . gnt;
Overlap : Bus = req . -gnt + ~~ |-> gnt*;
-- a disable condition is one monomial, in any of its forms
P : Bus = disable(rst) req |=> []{0,2} . gnt;
Q : Bus = disable(-rst_n) eps(req) |-> prefix(gnt){1,};
R : Bus = disable([rst, ~en]) <Grant> |=> (gnt + req);
S : Bus = disable ([]) req|->gnt;
-- elsewhere "disable" names a signal
T : Bus = disable . req + gnt;
U : Bus = disable(disable) disable |-> -disable;
