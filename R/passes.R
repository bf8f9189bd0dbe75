# Passes per frame: the caller's 1 or 2, else one, where the tuning starts
# from (nlmeans() asks default_passes() instead).
chosen_passes <- function(passes, sigma) {
  rep_len(if (is.null(passes)) 1L else check_passes(passes), length(sigma))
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
