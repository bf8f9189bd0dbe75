# The viewer served by a child R process and driven by Debian's Chromium,
# headless. Where a piece is missing the browser tests are skipped, saying
# which; on CI (CI=true) they fail instead.
skip_without_browser <- function() {
  if (nzchar(Sys.getenv("TARNIVEL_VALGRIND"))) skip("the browser tests run no native code in this process")
  wanted <- c("shiny", "chromote", "callr", "png", "httpuv")
  missing <- wanted[!vapply(wanted, requireNamespace, logical(1), quietly = TRUE)]
  chrome <- if (requireNamespace("chromote", quietly = TRUE)) {
    tryCatch(chromote::find_chrome(), error = function(e) NULL, warning = function(w) NULL)
  }
  if (is.null(chrome) || !nzchar(chrome)) missing <- c(missing, "Chromium (Debian: chromium)")
  if (length(missing) == 0) return(invisible())
  why <- paste("the browser tests need", paste(missing, collapse = ", "))
  if (identical(Sys.getenv("CI"), "true")) stop(why, "; on CI they are not skipped.", call. = FALSE)
  skip(why)
}

# Chromium's sandbox cannot start as root, and is kept for everyone else.
browser_session <- function(env = parent.frame(), width = 1650, height = 820) {
  args <- chromote::default_chrome_args()
  if (.Platform$OS.type == "unix" && Sys.info()[["effective_user"]] != "root") {
    args <- setdiff(args, "--no-sandbox")
  }
  chromote::set_chrome_args(args)
  # Chromium keeps its shared memory in TMPDIR (with --disable-dev-shm-usage)
  # and may leave it there; inside R's own temporary folder it goes with R.
  scratch <- file.path(tempdir(), "chromium")
  dir.create(scratch, showWarnings = FALSE)
  # On a loaded machine Chromium may take longer than chromote's 10 s to
  # open its debugging port.
  withr::local_options(chromote.timeout = 60)
  session <- withr::with_envvar(c(TMPDIR = scratch),
                                chromote::ChromoteSession$new(width = width, height = height))
  withr::defer(session$close(), envir = env)
  session
}

# view_nlmeans(noisy, ...) served on a free port; its URL.
serve_viewer <- function(noisy, ..., env = parent.frame()) {
  port <- httpuv::randomPort()
  process <- callr::r_bg(function(noisy, port, args) {
    app <- do.call(tarnivel::view_nlmeans, c(list(quote(noisy)), args, list(launch = FALSE)))
    shiny::runApp(app, port = port, launch.browser = FALSE)
  }, list(noisy, port, list(...)), supervise = TRUE)
  withr::defer(process$kill(), envir = env)
  url <- sprintf("http://127.0.0.1:%d", port)
  for (i in 1:300) {
    up <- tryCatch(length(suppressWarnings(readLines(url, warn = FALSE))) > 0, error = function(e) FALSE)
    if (up) return(url)
    if (!process$is_alive()) stop("the viewer did not start: ", process$read_all_error(), call. = FALSE)
    Sys.sleep(0.1)
  }
  stop("the viewer did not answer within 30 s", call. = FALSE)
}

page_value <- function(session, js) {
  session$Runtime$evaluate(js, awaitPromise = TRUE, returnByValue = TRUE, timeout_ = 60)$result$value
}

# Waits until `js` is true and Shiny is idle.
wait_for <- function(session, js, seconds = 30) {
  condition <- sprintf("(%s) && !document.documentElement.classList.contains('shiny-busy')", js)
  for (i in seq_len(seconds * 20)) {
    if (isTRUE(page_value(session, condition))) return(invisible(TRUE))
    Sys.sleep(0.05)
  }
  stop("the page did not show ", js, " within ", seconds, " s", call. = FALSE)
}

open_viewer <- function(session, url) {
  session$Page$navigate(url)
  wait_for(session, "document.querySelector('#denoised_panel img') !== null &&
                     document.querySelector('#third_panel img') !== null &&
                     document.getElementById('code').innerText.length > 0")
  Sys.sleep(0.3)
}

panel_source <- function(session, id) {
  page_value(session, sprintf("document.querySelector('#%s img').src", id))
}

# Moves a slider as a hand would, and waits for the preview to follow.
move_slider <- function(session, id, value) {
  before <- panel_source(session, "denoised_panel")
  page_value(session, sprintf("$('#%s').data('ionRangeSlider').update({from: %s}); $('#%s').trigger('change'); 1",
                              id, value, id))
  wait_for(session, sprintf("document.querySelector('#denoised_panel img').src !== %s",
                            encodeString(before, quote = "'")))
}

text_of <- function(session, id) {
  page_value(session, sprintf("document.getElementById('%s').innerText", id))
}

screenshot_of <- function(session, selector = "html") {
  file <- tempfile(fileext = ".png")
  session$screenshot(file, selector = selector, show = FALSE)
  png::readPNG(file)
}

# The largest mean difference over tiles of 40 x 40 pixels, so that a
# panel or control gone shows however small the rest of the changes.
tile_difference <- function(a, b, tile = 40) {
  if (!identical(dim(a)[1:2], dim(b)[1:2])) return(Inf)
  diff <- abs(a[, , 1:3] - b[, , 1:3])
  rows <- ceiling(seq_len(nrow(a)) / tile)
  cols <- ceiling(seq_len(ncol(a)) / tile)
  sums <- rowsum(t(rowsum(apply(diff, 1:2, mean), rows)), cols)
  counts <- outer(table(cols), table(rows))
  max(sums / counts)
}
