-- A named domain lists its signals in its own order, an inline one as written.
D = {c, a, b};
Named : D = a . -b . [c, ~a];
Inline (z, y) = [-y, z] + eps([]);
