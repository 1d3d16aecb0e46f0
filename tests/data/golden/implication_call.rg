D = {req, gnt, rst}
P : D = disable(rst) req |=> gnt;
-- an implication cannot be called
L : D = req . <P>*;
