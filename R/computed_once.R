# A function that calls `f` on first use and gives back its value from then
# on: for values the package reads from its native library, which is not
# loaded yet while the package's code is built, and for those that cost a
# look at the system on every call.
computed_once <- function(f) {
  value <- NULL
  function() {
    if (is.null(value)) value <<- f()
    value
  }
}
