D = {x};
L : D = [x, rose(y)];
