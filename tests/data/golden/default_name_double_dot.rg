L (a) = a;
