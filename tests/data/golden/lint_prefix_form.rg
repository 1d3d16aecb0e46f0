L (a) = a . [a, -a] . prefix(a*);
