L : D = a;
