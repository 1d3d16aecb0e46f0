(* Assertions on a two-client arbiter: clients raise req1 and req2, the
   arbiter answers with gnt1 and gnt2. After every reset (rst) it runs an
   initialisation phase (init) before it grants anything. Each language is
   an assertion: its ok stays true as long as no attempt has failed, and
   turns false for good at the first one that does. A reset cancels every
   attempt that has seen it, pending ones included, so that what happens
   around a reset is never a failure. *)
Arbiter = {rst, init, req1, req2, gnt1, gnt2};

-- A request is granted one to three instants later.
Grant1 : Arbiter = disable(rst) req1 |=> []{0,2} . gnt1;
Grant2 : Arbiter = disable(rst) req2 |=> []{0,2} . gnt2;

-- Never both grants at once.
Exclusive : Arbiter = disable(rst) gnt1 |-> -gnt2;

-- The initialisation lasts one or two instants, and grants nothing.
Init : Arbiter = disable(rst) init |-> [init, -gnt1, -gnt2]{1,2} . -init;
