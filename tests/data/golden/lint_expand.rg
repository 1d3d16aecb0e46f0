D = {a, b};
Two : D = a . b;
Loop : D = ([-a, b] + <Two>)* . a;
