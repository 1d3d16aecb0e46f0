(* Observers as safety properties, on the handshake of handshake.rg. The
   observer of Handshake is true only between exchanges, so "always ok"
   fails on correct traces. Its prefix closure is true as long as the
   history can still be completed into whole exchanges: it turns false at
   the first instant that breaks the protocol, and stays false. Check it as
   "always ok" (a property in a model checker, an assertion in a test). *)
Bus = {req, ack};

Exchange : Bus = [req, -ack] . [-req, -ack]* . [-req, ack];
Handshake : Bus = ([-req, -ack] + <Exchange>)*;

-- So far so good: every history that some correct run extends.
SafeHandshake : Bus = prefix(<Handshake>);

-- The other idiom: a bad pattern after anything at all; check "always not ok".
-- Here: a request while an earlier one still waits for its acknowledge.
DoubleRequest : Bus = ~~ . [req, -ack] . [-req, -ack]* . req;
