/* Don't-care literals: ~x lets the signal x take either value, and ~~ stands
   for any sequence of letters, the empty one included. */
Arbiter = {req, gnt, busy};

// ok at each instant where a grant comes exactly two instants after a
// request, whatever happened before (~~) and whatever happens in between
// ([~req, ~gnt, ~busy] accepts every letter, as [] does). ~busy says that
// the arbiter's load plays no part.
GrantInTwo : Arbiter = ~~ . [req, ~busy] . [~req, ~gnt, ~busy] . [gnt, ~busy];

// ok from the first instant on if the very first letter is a request to an
// idle arbiter: anything may follow.
IdleStart : Arbiter = [req, -busy] . ~~;
