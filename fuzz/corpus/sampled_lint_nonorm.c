/* Two implications over x and y, with rose and past inside starred eps forms and fell as a
   consequent. */
‹P (x, y) = y |=> (eps(rose(x)))* . y . -y;
Q (x, y) = (eps(past(x, 2)))* . y |=> fell(y);
