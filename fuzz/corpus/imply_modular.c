/* Combines language calls with implications and disable conditions. */
DBus = {req, gnt, rst, ack}
Req : Bus = req . ack*;
Opt : Bus = eps(req) . eps(ack);
P : Bus = disable(rst) <Req> |=> []{0,2} . gnt;
Q : Bus = <Opt> . <Req> |-> gnt + eps(ack) . prefix(req . gnt);
S : Bus = (<Req> . gnt)* |-> [ack, ~rst]* . gnt;
/* rst and -rst conflict, so no letter meets this disable condition. */
N : Bus = disable([rst, -rst]) prefix(req . rst . req) |=> -gnt;
