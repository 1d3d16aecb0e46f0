-- Every word; the subset construction tells apart 2^14 histories of the last fourteen letters.
Last (a) = ~~ + ~~ . a . [] . [] . [] . [] . [] . [] . [] . [] . [] . [] . [] . [] . [] . [];
