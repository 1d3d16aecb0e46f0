(* A mode sequence: a machine waits in standby for its start button, warms
   up, then operates until it is asked to stop. Each mode is a small language
   over the only signals it watches; the sequences call them in order. *)
Machine = {button, warm, stop};

-- Standby: idle until the start button is pressed.
Standby (button) = -button* . button;

-- Warm-up: heating, with no stop request, until the heater reports warm.
Warmup (warm, stop) = [-warm, -stop]* . [warm, -stop];

-- Operation: working until a stop request.
Operate (stop) = -stop* . stop;

-- Whole sessions, one after another.
Sessions : Machine = (<Standby> . <Warmup> . <Operate>)*;

-- ok while the machine operates: after whole sessions, a standby and a
-- warm-up, from the instant it is warm up to (not including) the next stop.
Operating : Machine = <Sessions> . <Standby> . <Warmup> . -stop*;
