D = {x};
L : D = x . past(x, 0);
