# imager's cimg is an x-y-z-c array: x runs along a row, so R's height x
# width matrices are its transpose, and z (depth) holds the frames.

#' @exportS3Method
image_array.cimg <- function(x) {
  need_class_package("imager", "An imager cimg")
  d <- dim(x)
  values <- aperm(array(x, d), c(2, 1, 4, 3))
  if (d[3] == 1) dim(values) <- dim(values)[1:3]
  list(values = values, white = NULL, restore = function(v) {
    imager::as.cimg(aperm(array(v, d[c(2, 1, 4, 3)]), c(2, 1, 4, 3)))
  })
}
