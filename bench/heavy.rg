-- The benchmark's worst case for -sim: a language of about 3,000 equations
-- whose states (the last 3,000 letters) never repeat, so that every instant
-- evaluates all its equations.
Bus = {req0, req1, gnt0, gnt1};
Heavy : Bus = ~~ . req0 . []{2990};
