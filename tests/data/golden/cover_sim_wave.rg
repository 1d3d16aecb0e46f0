-- a grant within two instants, cancelled by a reset
Bus = {req, gnt, rst}
Grant : Bus = disable(rst) req |=> []{0,1} . gnt;
Now : Bus = req |-> gnt;
