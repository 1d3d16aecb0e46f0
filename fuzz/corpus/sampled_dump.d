D = {x, y, rose};
L : D = [rose(x), -fell(y), ~stable(x)] . changed(y) . -past(x) . past(y, 1) . past(x, 1000000);
-- the names stay signals' where no "(" follows
R : D = rose . -rose . [rose, past(rose, 2)];
I : D = disable(~rose(x)) past(x) |-> fell(y);
