# Under valgrind (`make valgrind`) the tests run fifty or more times
# slower. A test that steps aside there either runs its work in children,
# which valgrind does not watch, or repeats native calls that smaller
# tests run under it too.
skip_under_valgrind <- function(why = "smaller tests make the same native calls under valgrind") {
  skip_if(identical(Sys.getenv("TARNIVEL_VALGRIND"), "true"), why)
}
