Bus = {req, ack};
Idle : Bus = (eps(-req))*;
Later : Bus = req . <Idle>;
