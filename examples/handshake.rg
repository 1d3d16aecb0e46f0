(* A request/acknowledge handshake over the bus signals req and ack: every
   request is answered by an acknowledge, possibly after some idle instants,
   before the next request. The observer's ok is true at each instant where
   the history so far is a whole number of exchanges, idle instants between
   them; it is false while an exchange is under way, and for good once the
   protocol has been broken. *)
Bus = {req, ack};

-- One exchange: a request, idle instants, then the acknowledge.
Exchange : Bus = [req, -ack] . [-req, -ack]* . [-req, ack];

-- Any number of exchanges, with idle instants between them.
Handshake : Bus = ([-req, -ack] + <Exchange>)*;
