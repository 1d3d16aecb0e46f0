L (a) = [a, -a];
