-- The benchmark's worst case for -sim: about 3,000 equations whose states
-- (the last 2,990 values of req0) never repeat, so that every instant
-- evaluates all of them.
Bus = {req0, req1, gnt0, gnt1};
Worst : Bus = ~~ . req0 . []{2990};
