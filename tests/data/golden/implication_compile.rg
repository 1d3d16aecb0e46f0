-- both arrows, a disable condition, a call kept in the antecedent
Bus = {req, gnt, rst, ack}
Req : Bus = req . ack*;
Grant : Bus = disable(rst) req |=> []{0,1} . gnt;
Same : Bus = <Req> |-> [gnt, -rst];
Never : Bus = req |=> [gnt, -gnt];
