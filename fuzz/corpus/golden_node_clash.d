L (a) = a;
L_core (a) = a;
