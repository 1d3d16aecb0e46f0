D = {a, b}
Z : D = eps(b) . a;
-- Without normalisation the star of eps(a) inside the prefix still loops
-- at once; the prefix under the outer star does not.
L : D = prefix(<Z> . (eps(a))*)* . b;
