# A clean synthetic fluorescence field for the examples and the bench: dim
# background, cells as soft ellipses with a brighter nucleus and a faint
# texture of their own, values in [0, 1] with the brightest near 1. Cell
# places follow the plastic number's low-discrepancy sequence (R2), so no
# random numbers are used.
fluorescence_cells <- function(side = 512L, cells = 40L) {
  r <- matrix(seq_len(side), side, side)
  c <- t(r)
  field <- matrix(0.04, side, side)
  steps <- c(0.7548776662, 0.5698402910)
  for (i in seq_len(cells)) {
    centre <- side * ((0.5 + i * steps) %% 1)
    radius <- side * (0.03 + 0.025 * ((i * 0.37) %% 1))
    angle <- pi * ((i * 0.61) %% 1)
    dr <- r - centre[1]
    dc <- c - centre[2]
    u <- (dr * cos(angle) + dc * sin(angle)) / radius
    v <- (-dr * sin(angle) + dc * cos(angle)) / (0.7 * radius)
    body <- 1 / (1 + exp(8 * (sqrt(u^2 + v^2) - 1)))
    nucleus <- exp(-((u - 0.2)^2 + v^2) / 0.12)
    grain <- 1 + 0.15 * sin(9 * u + i) * sin(7 * v - i)
    brightness <- 0.35 + 0.25 * ((i * 0.73) %% 1)
    field <- pmax(field, 0.04 + body * grain * brightness + 0.45 * nucleus * body)
  }
  pmin(field / max(field), 1)
}
