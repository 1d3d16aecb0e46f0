D = {a};
when : D = a . -a;
