# Stacks of frames (height x width x channels x frames), as image objects
# with several frames or many layers give them, go through the array
# functions one frame at a time, with one white and one sigma for all.

is_stack <- function(x) length(dim(x)) == 4

frame_by_frame <- function(f, args) {
  if (identical(f, psnr)) return(stack_psnr(args))
  args$white <- resolve_white(args$x, args$white)
  if (identical(f, estimate_sigma)) return(stack_sigma(args$x, args$white))
  if (identical(f, nlmeans) && !"sigma" %in% names(args)) {
    args$sigma <- stack_sigma(args$x, args$white)
    check_sigma(args$sigma, estimated = TRUE)
  }
  map_frames(f, args)
}

stack_sigma <- function(x, white) {
  sqrt(mean(vapply(frames_of(x), function(frame) estimate_sigma(frame, white)^2, numeric(1))))
}

# Frames side by side make one image with the same samples.
stack_psnr <- function(args) {
  check_same_shape(args$x, args$reference)
  args$x <- side_by_side(args$x)
  args$reference <- side_by_side(args$reference)
  do.call(psnr, args)
}

map_frames <- function(f, args) {
  results <- lapply(frames_of(args$x), function(frame) {
    args$x <- frame
    do.call(f, args)
  })
  stack <- stack_of(results)
  attr(stack, "nlmeans") <- attr(results[[1]], "nlmeans")
  stack
}

frames_of <- function(x) {
  lapply(seq_len(dim(x)[4]), function(k) frame_of(x, k))
}

# The k-th frame of an array, also of one that has a single frame.
frame_of <- function(x, k) {
  d <- dim(x)
  if (length(d) == 4) array(x[, , , k], d[1:3]) else x
}

# Frames of one shape as a stack; a single frame stays as it is.
stack_of <- function(frames) {
  if (length(frames) == 1) return(frames[[1]])
  array(unlist(frames), c(dim(frames[[1]]), length(frames)))
}

side_by_side <- function(x) {
  d <- dim(x)
  array(aperm(x, c(1, 2, 4, 3)), c(d[1], d[2] * d[4], d[3]))
}
