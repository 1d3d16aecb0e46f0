-- A reset cancels pending attempts at its rise only: a reset held high
-- does not cancel the request of step 3.
D = {req, gnt, rst};
A : D = disable(rose(rst)) req |=> []{0,3} . gnt;
