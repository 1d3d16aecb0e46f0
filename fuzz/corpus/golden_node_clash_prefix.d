X_core (a) = a;
X (a) = a;
