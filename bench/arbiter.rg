-- The benchmark's simulation workload: a two-client arbiter and its
-- properties, run by `tarvo2 -sim` on a trace that `tarvo2_gen trace` writes.
Bus = {req0, req1, gnt0, gnt1};

Idle : Bus = [-req0, -req1, -gnt0, -gnt1];
Grant0 : Bus = [req0, -gnt0]{1,3} . [gnt0, -gnt1];
Grant1 : Bus = [req1, -gnt1]{1,3} . [gnt1, -gnt0];
-- Bad patterns, asserted never to match.
Both : Bus = ~~ . [gnt0, gnt1];
Starve0 : Bus = ~~ . [req0, -gnt0]{4};
Spurious : Bus = ~~ . ([-req0, gnt0] + [-req1, gnt1]);
Handover : Bus = ~~ . [gnt0, req1] . [-gnt1]{3,} . gnt1;
-- Safety: so far, a sequence of idle instants and grants.
Cycle : Bus = (<Idle> + <Grant0> + <Grant1>)*;
SafeCycle : Bus = prefix(<Cycle>);
Fair : Bus = prefix((<Grant0> . <Grant1> + <Idle>){1,8} . ~~);
