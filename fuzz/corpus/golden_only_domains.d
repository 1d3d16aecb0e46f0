D = {a, b};
E = {c}
