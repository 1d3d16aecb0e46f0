D = {x};
L : D = x . risen(x);
