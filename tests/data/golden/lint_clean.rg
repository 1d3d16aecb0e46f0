Bus = {req, ack};
Exchange : Bus = [req, -ack] . [-req, -ack]* . [-req, ack];
Pulse (req) = req . -req;
