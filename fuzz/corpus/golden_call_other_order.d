Small (b, a) = [a, -b]*;
Big (a, c, b) = c . <Small> . ~~;
