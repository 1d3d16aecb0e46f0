(* A request/acknowledge handshake: every request is answered by an
   acknowledge, possibly after some idle instants, before the next request. *)
Bus = {req, ack};

-- One exchange: a request, idle instants, then the acknowledge.
Exchange : Bus = [req, -ack] . [-req, -ack]* . [-req, ack];

-- Any number of exchanges, with idle instants between them.
Handshake : Bus = ([-req, -ack] + <Exchange>)*;
