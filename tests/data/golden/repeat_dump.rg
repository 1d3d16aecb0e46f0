D = {req, ack}
-- every form of counted repetition, as written
L1 : D = req . (-ack){0,2} . ack;
L2 : D = ack{2,2} . req{0,} . [req, -ack]{ 007 (* leading zeros go *) , 0010 };
L3 : D = <L1>{2}* + ~~{1,} + eps(req){3}{1,2};
L4 : D = (req + ack . -req){1000000};
