-- every implication finding, and the shortest failing traces
Bus = {req, gnt, rst}
Vacuous : Bus = [req, -req] |=> gnt;
Fails : Bus = req |=> [gnt, -gnt];
AtOnce : Bus = req |-> eps(gnt);
Never : Bus = disable([rst, -rst]) req |=> [] . gnt;
Bounded : Bus = disable(rst) req |=> []{0,2} . gnt;
