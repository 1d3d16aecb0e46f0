D = {x, rose};
L : D = rose(rose) . past(x, 0);
M : D = -past(x,1000000) . risen(x) . fell(x, 2);
