# What the viewer's panels show: a view (the top-left image pixel and the
# zoom, in screen pixels per image pixel) shared by the panels, and each
# panel drawn by nearest neighbour, so that zoomed pixels are blocks.

panel_size <- c(height = 315, width = 420)
max_zoom <- 32

fit_view <- function(dims) {
  zoom <- min(panel_size[["height"]] / dims[1], panel_size[["width"]] / dims[2])
  list(top = 1, left = 1, zoom = zoom, fit = zoom)
}

# The image rows and columns in sight.
visible_pixels <- function(view, dims) {
  rows <- view$top + seq_len(ceiling(panel_size[["height"]] / view$zoom)) - 1
  cols <- view$left + seq_len(ceiling(panel_size[["width"]] / view$zoom)) - 1
  list(rows = rows[rows <= dims[1]], cols = cols[cols <= dims[2]])
}

# Zoomed in or out by powers of two (`steps` of them), keeping the pixel
# at the panel's point `at` (fractions of its width and height) in place.
zoom_view <- function(view, dims, steps, at = c(0.5, 0.5)) {
  level <- log2(view$zoom) + steps
  zoom <- if (steps > 0) 2^floor(level + 1e-9) else 2^ceiling(level - 1e-9)
  zoom <- min(max(zoom, min(view$fit, max_zoom)), max(view$fit, max_zoom))
  focus <- c(view$top + at[2] * panel_size[["height"]] / view$zoom,
             view$left + at[1] * panel_size[["width"]] / view$zoom)
  view$zoom <- zoom
  view$top <- focus[1] - at[2] * panel_size[["height"]] / zoom
  view$left <- focus[2] - at[1] * panel_size[["width"]] / zoom
  clamp_view(view, dims)
}

# Dragged by `by` screen pixels (right, down).
pan_view <- function(view, dims, by) {
  view$left <- view$left - by[1] / view$zoom
  view$top <- view$top - by[2] / view$zoom
  clamp_view(view, dims)
}

clamp_view <- function(view, dims) {
  span <- c(panel_size[["height"]], panel_size[["width"]]) / view$zoom
  view$top <- round(min(max(view$top, 1), max(1, dims[1] - span[1] + 1)))
  view$left <- round(min(max(view$left, 1), max(1, dims[2] - span[2] + 1)))
  view
}

# The image pixel under each screen row and column, NA past the image.
screen_pixels <- function(view, dims) {
  rows <- view$top + floor((seq_len(panel_size[["height"]]) - 1) / view$zoom)
  cols <- view$left + floor((seq_len(panel_size[["width"]]) - 1) / view$zoom)
  list(rows = ifelse(rows <= dims[1], rows, NA), cols = ifelse(cols <= dims[2], cols, NA))
}

# The colour planes of `x` at the screen's pixels; `region` places an `x`
# that covers only those rows and columns of the image.
on_screen <- function(x, screen, region = NULL) {
  rows <- screen$rows
  cols <- screen$cols
  if (!is.null(region)) {
    rows <- match(rows, region$rows)
    cols <- match(cols, region$cols)
  }
  # Indexed in place: planes_of() would copy the whole image first.
  if (length(dim(x)) == 2) return(array(x[rows, cols], c(length(rows), length(cols), 1)))
  x[rows, cols, colour_planes(x), drop = FALSE]
}

# `over` where it has values, `under` elsewhere.
overlay <- function(under, over) {
  shown <- !is.na(over)
  under[shown] <- over[shown]
  under
}

# Display values in [0, 1] (NA for nothing there) into a PNG file the
# size of the panel: grey stays grey, and nothing is a light grey.
write_panel <- function(values, file) {
  values <- pmin(pmax(values, 0), 1)
  if (dim(values)[3] == 1) values <- values[, , c(1, 1, 1), drop = FALSE]
  values[is.na(values)] <- 0.92
  png::writePNG(values, file)
  list(src = file, width = panel_size[["width"]], height = panel_size[["height"]],
       contentType = "image/png", alt = "")
}
