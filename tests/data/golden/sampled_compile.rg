-- Sampled values: each computed once per core node, from its own signals.
Bus = {req, gnt, rst};
Rise : Bus = disable(rst) rose(req) |=> []{0,2} . gnt;
Hold : Bus = [req, -gnt] |=> [stable(req), ~fell(gnt)] . -changed(rst);
Late : Bus = past(req, 3) . [past(req), -past(gnt)] + fell(gnt);
Reset : Bus = disable(-past(rst)) [] |-> -req;
Inner : Bus = <Late> . rose(req);
