-- The benchmark's large -sim language: about 3,000 equations, a request
-- left without a grant for 2,990 instants.
Bus = {req0, req1, gnt0, gnt1};
Starve : Bus = ~~ . [req0, -gnt0]{2990};
