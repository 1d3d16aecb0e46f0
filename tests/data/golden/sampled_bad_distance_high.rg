D = {x};
L : D = x . -past(x, 1000001);
