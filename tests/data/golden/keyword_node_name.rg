D = {a};
L : D = a;
pre : D = a . <L>;
