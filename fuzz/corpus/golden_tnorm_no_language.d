D = {a, b}
