D = {a}
L : D = a;
(* never closed
