D = {x};
L : D = rose(x, 2);
