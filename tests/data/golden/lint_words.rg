Bus = {req, ack};
Exchange : Bus = [req, -ack] . [-req, -ack]* . [-req, ack];
Idle : Bus = [-req, -ack]*;
Twice : Bus = <Exchange> . <Exchange>;
