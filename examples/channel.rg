(* Assertions on a valid/ready channel under a reset, written with sampled
   values: rose(s), fell(s), stable(s), changed(s) and past(s, n) read the
   signal s at the instant before (n instants before), false before the
   first instant, whatever the reset does. *)
Chan = {valid, ready, data, rst};

-- Once raised, valid stays up until the transfer (valid and ready).
Hold : Chan = disable(rst) [valid, -ready] |=> valid;

-- The data do not change while a transfer waits.
Steady : Chan = disable(rst) [valid, -ready] |=> stable(data);

-- Every rise of valid, at the first instant and right after a reset too,
-- is answered by ready within 4 instants.
Answer : Chan = disable(rst) rose(valid) |-> []{0,3} . ready;

-- Valid falls only right after a transfer.
Drop : Chan = disable(rst) fell(valid) |-> [past(ready), -changed(rst)];

-- After a reset, valid stays low for two instants.
Quiet : Chan = fell(rst) |-> -valid . -valid;
