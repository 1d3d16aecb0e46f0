Bus = {req, gnt, rst};
-- a rise at the first instant, and right after a reset
Rise : Bus = disable(rst) rose(req) |=> []{0,1} . gnt;
Idiom : Bus = disable(rst) -req . req |=> []{0,1} . gnt;
Stable : Bus = [req, -gnt] |=> stable(req) + gnt;
Past : Bus = ~~ . [past(req, 2), -past(req)];
