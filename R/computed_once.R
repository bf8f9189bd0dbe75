# A function that calls `f` on first use and gives back its value from then
# on: for values the package reads from its native library, which is not
# loaded yet while the package's code is built.
computed_once <- function(f) {
  value <- NULL
  function() {
    if (is.null(value)) value <<- f()
    value
  }
}
