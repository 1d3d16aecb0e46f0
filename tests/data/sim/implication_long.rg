-- Implications whose consequents hold runs of optional copies, the ones
-- made deterministic through their nested reading: bounded waits of both
-- arrows, with and without a disable condition, runs back to back, copies
-- whose words have several lengths or the empty word, and runs under a
-- star, a prefix form and another repetition.
D = {a, b}
Wait : D = a |=> []{0,5} . b;
WaitNow : D = a |-> (-b){0,6} . b;
Exact : D = a |=> b{4};
Window : D = a |=> []{2,5} . b;
DisWait (r, a, b) = disable(r) a |=> []{0,4} . b;
DisNow (r, a, b) = disable(r) a |-> (-b){1,5} . b;
DisExact (r, a, b) = disable(-r) a |=> b{3} . -b;
Twice : D = a |=> []{0,2} . b{0,3} . a;
Pairs : D = a |-> (a . b){0,3} . -a;
Lengths : D = a |=> (a + b . b){0,4} . -b;
Nullable : D = a |=> (eps(a) . b){0,3} . -a;
Starred : D = a |=> (b{0,3} . a)* . -b;
Prefixed : D = a |-> prefix((-b){0,4} . b . a);
Nested : D = a |=> (b{0,2} . a){0,3} . -a;
Open : D = a |=> []{2,} . b;
DisLengths (r, a, b) = disable(r) a . b |=> (a + a . b){0,3} . [a, b];
