node (a) = a;
