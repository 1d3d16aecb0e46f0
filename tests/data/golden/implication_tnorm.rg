Bus = {req, gnt}
P : Bus = disable(-req) (req . gnt*)* |=> eps(gnt)* . gnt;
