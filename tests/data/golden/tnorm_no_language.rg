D = {a, b}
