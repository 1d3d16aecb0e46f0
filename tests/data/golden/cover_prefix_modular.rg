-- -cover: both arrows, a disable condition, a call kept in the antecedent,
-- a consequent with the empty word, one without a word, and a plain language
Bus = {req, gnt, rst, ack}
Req : Bus = req . ack*;
Grant : Bus = disable(rst) req |=> []{0,1} . gnt;
Same : Bus = <Req> |-> [gnt, -rst];
Lax : Bus = req |-> eps(gnt);
Never : Bus = req |=> [gnt, -gnt];
