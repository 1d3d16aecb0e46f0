Bus = {a, b}
P : Bus = a |=> []* . b . []{14};
