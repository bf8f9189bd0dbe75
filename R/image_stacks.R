# Stacks of frames (height x width x channels x frames), as image objects
# with several frames or many layers give them. nlmeans() takes them
# itself; the other array functions go through them here, one frame at a
# time with one white for all.

is_stack <- function(x) length(dim(x)) == 4

frame_by_frame <- function(f, args) {
  if (identical(f, nlmeans)) return(do.call(nlmeans, args))
  if (identical(f, psnr)) return(stack_psnr(args))
  args$white <- resolve_white(args$x, args$white)
  if (identical(f, estimate_sigma)) return(stack_sigma(args))
  map_frames(f, args)
}

# The root mean square of the frames' estimates, as for colour planes.
stack_sigma <- function(args) {
  others <- args[names(args) != "x"]
  sigmas <- vapply(seq_len(image_frames(args$x)), function(f) {
    do.call(frame_sigma, c(list(args$x, f), others))
  }, numeric(1))
  sqrt(mean(sigmas^2))
}

# A frame's estimate; its failure names the frame.
frame_sigma <- function(x, f, ...) {
  tryCatch(estimate_sigma(frame_of(x, f), ...), error = function(e) {
    stop(sub("^`x` ", paste0("`x` (frame ", f, ") "), conditionMessage(e)), call. = FALSE)
  })
}

# Frames side by side make one image with the same samples.
stack_psnr <- function(args) {
  check_same_shape(args$x, args$reference)
  args$x <- side_by_side(args$x)
  args$reference <- side_by_side(args$reference)
  do.call(psnr, args)
}

map_frames <- function(f, args) {
  as_stack(lapply(stack_frames(args$x), function(frame) {
    args$x <- frame
    do.call(f, args)
  }))
}

stack_frames <- function(x) {
  lapply(seq_len(image_frames(x)), function(k) frame_of(x, k))
}

# Frames of one shape as a stack; a single frame stays as it is.
stack_of <- function(frames) {
  if (length(frames) == 1) return(frames[[1]])
  as_stack(frames)
}

as_stack <- function(frames) {
  array(unlist(frames), c(dim(frames[[1]]), length(frames)))
}

# A stack's frames in a row make one image with the same samples; a single
# image is left as it is.
side_by_side <- function(x) {
  d <- dim(x)
  if (length(d) < 4) return(x)
  array(aperm(x, c(1, 2, 4, 3)), c(d[1], d[2] * d[4], d[3]))
}

# A stack whose noise levels were estimated is denoised with one parameter
# set, the defaults at the frames' pooled level (the root mean square of
# their estimates) for the first frame's planes, so that frames of one scene
# are treated alike; each frame's weights keep its own level. Parameters
# given stay as given.
pooled_defaults <- function(x, sigma, given, white) {
  planes <- if (is_grey_rgb(frame_of(x, 1))) 1L else length(colour_planes(x))
  defaults <- default_parameters(sqrt(mean(sigma^2)) * 255 / white, planes)
  utils::modifyList(defaults, Filter(Negate(is.null), given))
}
