L (a) = a;
