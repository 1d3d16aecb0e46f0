-- under -cover the node Grant_cover is the cover node of Grant
Bus = {req, gnt}
Grant : Bus = req |=> gnt;
Grant_cover : Bus = req . gnt;
