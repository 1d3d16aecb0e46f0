D = {a, b, c}
L (b, c) = b + c;
K : D = a . <L> . <L>*;
