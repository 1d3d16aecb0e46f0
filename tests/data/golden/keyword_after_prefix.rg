L (a) = a;
t (a) = a;
