# The viewer in headless Chromium: what a user sees and does.

viewer_figure <- function() system.file("help", "figures", "viewer.png", package = "tarnivel")

test_that("the viewer opens on a colour image; the filter moves the preview and its PSNR", {
  skip_without_browser()
  clean <- astronaut_crop(1:200, 150:400)
  noisy <- with_noise(clean, 30 / 255)
  session <- browser_session()
  open_viewer(session, serve_viewer(noisy, reference = clean))
  expect_match(text_of(session, "code"), "^nlmeans\\(noisy, sigma = ")
  # A slider answers after the page's short pause, not Shiny's quarter second.
  expect_equal(page_value(session, "$('#filter').data('shiny-input-binding').getRatePolicy().delay"), 60)
  scores <- text_of(session, "scores")
  expect_match(scores, "^preview PSNR [0-9.]+ dB \\(noisy [0-9.]+\\), SSIM")
  before <- panel_source(session, "denoised_panel")
  move_slider(session, "filter", 0.8)
  expect_false(identical(panel_source(session, "denoised_panel"), before))
  expect_false(identical(text_of(session, "scores"), scores))

  # The copied call gives the preview's parameters and its PSNR.
  code <- text_of(session, "code")
  expect_match(code, "filter = 0.8")
  result <- eval(parse(text = code))
  region <- as.integer(regmatches(text_of(session, "region"),
                                  gregexpr("[0-9]+", text_of(session, "region")))[[1]])
  crop <- list(rows = region[1]:region[2], cols = region[3]:region[4])
  shown <- as.numeric(sub("^preview PSNR ([0-9.]+) dB.*", "\\1", text_of(session, "scores")))
  expect_equal(round(psnr(crop_of(result, crop), crop_of(clean, crop)), 2), shown)

  # The expected picture is the documentation's; it is remade on demand.
  picture <- screenshot_of(session)
  figures <- Sys.getenv("TARNIVEL_UPDATE_FIGURES")
  if (nzchar(figures)) png::writePNG(picture, file.path(figures, "viewer.png"))
  expected <- png::readPNG(if (nzchar(figures)) file.path(figures, "viewer.png") else viewer_figure())
  expect_lt(tile_difference(picture, expected), 0.08)
  # A panel left empty or a control gone is seen.
  page_value(session, "document.querySelector('#third_panel img').style.visibility = 'hidden'; 1")
  expect_gt(tile_difference(screenshot_of(session), expected), 0.08)
  page_value(session, "document.querySelector('#third_panel img').style.visibility = '';
                      document.getElementById('filter').closest('.form-group').style.display = 'none'; 1")
  expect_gt(tile_difference(screenshot_of(session), expected), 0.08)
})

test_that("on a grey image zoom shows single pixels as blocks and the whole run reports", {
  skip_without_browser()
  noisy <- with_noise(camera_crop(1:150, 1:200), 20 / 255)
  session <- browser_session()
  open_viewer(session, serve_viewer(noisy))
  expect_match(text_of(session, "scores"), "^$")
  # From the whole image (2.1 screen pixels per pixel) to 4, 8, 16 and 32.
  for (i in 1:4) {
    before <- panel_source(session, "noisy_panel")
    page_value(session, "document.getElementById('zoom_in').click(); 1")
    wait_for(session, sprintf("document.querySelector('#noisy_panel img').src !== %s",
                              encodeString(before, quote = "'")))
  }
  picture <- screenshot_of(session, "#noisy_panel img")
  expect_identical(dim(picture)[1:2], c(315L, 420L))
  blocks <- picture[1:288, 1:416, 1]
  expect_identical(length(unique(as.vector(blocks[1:32, 1:32]))), 1L)
  per_block <- tapply(blocks, list(ceiling(row(blocks) / 32), ceiling(col(blocks) / 32)),
                      function(v) length(unique(v)))
  expect_true(all(per_block == 1))
  expect_gt(length(unique(as.vector(blocks))), 10)

  page_value(session, "document.getElementById('run_all').click(); 1")
  wait_for(session, "document.getElementById('job').innerText.indexOf('done') >= 0")
  expect_match(text_of(session, "job"), "^Denoising the whole image: done in [0-9.]+ s$")
})

test_that("two tabs keep their own parameters", {
  skip_without_browser()
  noisy <- with_noise(camera_crop(), 20 / 255)
  url <- serve_viewer(noisy)
  first <- browser_session()
  second <- browser_session()
  open_viewer(first, url)
  open_viewer(second, url)
  move_slider(first, "filter", 1.2)
  expect_match(text_of(first, "code"), "filter = 1.2")
  expect_no_match(text_of(second, "code"), "filter = 1.2")
})
