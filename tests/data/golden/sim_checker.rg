-- a test bench's trace: a time column, one domain for every assertion
Bench = {clk_en, req, gnt, rst, spare};
Grant : Bench = disable(rst) req |=> []{0,1} . gnt;
Quiet : Bench = disable(rst) [req, gnt] |-> -req;
Idle : Bench = (-req)*;
