# Stacks of frames (height x width x channels x frames), as image objects
# with several frames or many layers give them, go through the array
# functions one frame at a time, with one white for all: each frame is
# denoised on its own, and with its own sigma unless one is given.

is_stack <- function(x) length(dim(x)) == 4

frame_by_frame <- function(f, args) {
  if (identical(f, psnr)) return(stack_psnr(args))
  args$white <- resolve_white(args$x, args$white)
  if (identical(f, estimate_sigma)) return(stack_sigma(args$x, args$white))
  map_frames(f, args)
}

# The root mean square of the frames' estimates, as for colour planes.
stack_sigma <- function(x, white) {
  sqrt(mean(vapply(stack_frames(x), function(frame) estimate_sigma(frame, white)^2, numeric(1))))
}

# Frames side by side make one image with the same samples.
stack_psnr <- function(args) {
  check_same_shape(args$x, args$reference)
  args$x <- side_by_side(args$x)
  args$reference <- side_by_side(args$reference)
  do.call(psnr, args)
}

map_frames <- function(f, args) {
  results <- lapply(stack_frames(args$x), function(frame) {
    args$x <- frame
    do.call(f, args)
  })
  stack <- stack_of(results)
  used <- lapply(results, attr, "nlmeans")
  if (!is.null(used[[1]])) attr(stack, "nlmeans") <- frame_parameters(used)
  stack
}

# nlmeans()'s record of the parameters, with one value per frame; white is
# the same for all.
frame_parameters <- function(used) {
  params <- lapply(stats::setNames(nm = names(used[[1]])), function(name) {
    unlist(lapply(used, `[[`, name))
  })
  params$white <- used[[1]]$white
  params
}

stack_frames <- function(x) {
  lapply(seq_len(dim(x)[4]), function(k) stack_frame(x, k))
}

# The k-th frame of an array, also of one that has a single frame.
stack_frame <- function(x, k) {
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
