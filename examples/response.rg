(* A bounded response over the bus signals req and ack: every request is
   acknowledged within 1 to 3 instants, and no new request comes while one
   is waiting. The observer's ok is true at each instant where the history
   so far is a whole number of answered requests, idle instants between
   them; it is false while a request waits, and for good once a request has
   waited more than 3 instants or a second one came too early. *)
Bus = {req, ack};

-- An instant where nothing happens on the bus.
Idle : Bus = [-req, -ack];

-- A request, at most two idle instants, then the acknowledge: 1 to 3
-- instants after the request.
Answer : Bus = [req, -ack] . <Idle>{0,2} . [-req, ack];

-- Any number of answered requests, with idle instants between them.
Response : Bus = (<Idle> + <Answer>)*;

-- The acknowledge held for exactly 5 instants after a request.
Hold : Bus = [req, -ack] . [-req, ack]{5};
