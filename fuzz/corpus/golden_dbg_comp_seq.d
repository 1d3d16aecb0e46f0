L (a, b, c) = a.b.c;
