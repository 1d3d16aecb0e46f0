Many (alpha, beta, gamma, delta, epsilon, zeta, eta, theta, iota, kappa, lambda, mu, nu, xi, omicron, pi) =
  alpha + beta + gamma + delta + epsilon + zeta + eta + theta + iota + kappa + lambda + mu + nu + xi
  + omicron + pi + [alpha, beta, -gamma, delta, -epsilon, ~zeta, eta, theta, iota, kappa, lambda, mu, nu];
