-- Assertions over sampled values: their failing traces read the history.
Bus = {req, gnt, rst};
Wait : Bus = disable(rst) rose(req) |-> (-gnt)* . gnt;
Bounded : Bus = disable(rst) rose(req) |=> []{0,2} . gnt;
Always : Bus = disable(~rose(rst)) req |=> gnt;
Own : Bus = disable(rose(req)) rose(req) |=> gnt;
Next : Bus = disable(rst) req |=> [] . -past(req);
Early : Bus = req |=> past(req, 2);
