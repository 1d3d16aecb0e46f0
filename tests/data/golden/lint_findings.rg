D = {a, b, c'};
Never : D = a . [b, c', -b];
Nothing : D = eps(<Never>);
Anything : D = ~~ . eps(a);
Loop : D = ([-a, b] + <Anything>)* . c';
When' (a) = a . -a;
