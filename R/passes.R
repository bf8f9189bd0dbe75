# The second pass (weights from the first pass's estimate, averages of the
# noisy values) gains on grey images from this 8-bit noise level up: most
# on smooth images and regular textures, a little on photographs; on colour
# images, whose first pass compares three planes at once, it gained too
# little for its cost, which is about the first pass's again
# (bench/second_pass.R).
second_pass_from_sigma <- 25

# Passes per frame: the caller's 1 or 2, else 2 for grey images from the
# 8-bit noise level second_pass_from_sigma up. `x` is the image or stack.
chosen_passes <- function(passes, sigma, white, x) {
  if (!is.null(passes)) return(rep_len(check_passes(passes), length(sigma)))
  grey <- image_channels(x) < 3 || (!is_stack(x) && is_grey_rgb(x))
  ifelse(grey & sigma * 255 / white >= second_pass_from_sigma, 2L, 1L)
}

check_passes <- function(passes) {
  if (!(is.numeric(passes) && length(passes) == 1 && !is.na(passes) && passes %in% c(1, 2))) {
    abort_arg("passes", "must be 1, 2 or NULL (the defaults choose), not ",
              describe_value(passes), ".")
  }
  as.integer(passes)
}

# denoise_image() in `passes` passes per frame, which the result's
# "nlmeans" attribute records.
denoise_in_passes <- function(x, sigma, window, bloc, filter, white, threads, progress, passes) {
  recorded_passes(denoise_image(x, sigma, window, bloc, filter, white, threads, progress, passes),
                  passes)
}

recorded_passes <- function(denoised, passes) {
  attr(denoised, "nlmeans")$passes <- passes
  denoised
}
