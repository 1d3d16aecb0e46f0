-- Requests answered by acknowledgements; a language over a signal the trace lacks.
Bus = {req, ack};
Exchange : Bus = req . -ack* . ack;
Session : Bus = (-req + <Exchange>)*;
Timed (req, tick) = req . tick;
