-- Counted repetition: every form, nested, over calls, under stars.
E (a) = eps(a);
L (a, b) = (b . <E>){0,2} . -a{2} . (a{1,}{2,3})* . [a, -b]{ 2 , };
M (a, b) = <L>{1,2}* + a{0,1}{3};
