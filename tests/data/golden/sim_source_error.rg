Bus = {req, ack};
Exchange : Bus = req . <Nope>;
