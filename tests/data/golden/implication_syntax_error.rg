D = {req, gnt}
-- an implication stands only as a whole body
P : D = req . (gnt |-> req);
