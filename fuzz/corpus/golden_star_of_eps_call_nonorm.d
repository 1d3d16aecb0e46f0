L (a) = eps(a);
K (a) = (<L>)*;
