E (a) = eps(a);
L (a, b) = (b . <E>){0,2} . -a{2};
