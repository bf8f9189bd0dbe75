# The main job: adds noise of sigma 20 (0..255) to the shipped photograph,
# estimates the noise back, denoises, and writes the noisy image, the
# denoised one and a side-by-side comparison to out/.
library(tarnivel)

out <- "out"
dir.create(out, showWarnings = FALSE)
clean <- read_image(system.file("extdata", "camera.png", package = "tarnivel"))
set.seed(20)
noisy <- add_noise(clean, sigma = 20 / 255)

started <- proc.time()[["elapsed"]]
sigma <- estimate_sigma(noisy)
estimated <- proc.time()[["elapsed"]]
denoised <- nlmeans(noisy, sigma)
finished <- proc.time()[["elapsed"]]

files <- file.path(out, c("camera_noisy.png", "camera_denoised.png", "camera_comparison.png"))
write_image(noisy, files[1])
write_image(denoised, files[2])
plot_comparison(noisy, denoised, reference = clean, file = files[3])

params <- attr(denoised, "nlmeans")
cat(sprintf("image:           camera.png, %d x %d, noise sigma 20 added (seed 20)\n",
            ncol(clean), nrow(clean)))
cat(sprintf("estimated sigma: %.2f (0..255)\n", sigma * 255))
cat(sprintf("parameters:      window %d, bloc %d, filter %.2f\n",
            params$window, params$bloc, params$filter))
cat(sprintf("PSNR:            noisy %.2f dB, denoised %.2f dB\n",
            psnr(noisy, clean), psnr(denoised, clean)))
cat(sprintf("elapsed:         %.2f s (estimate %.2f s, denoise %.2f s)\n",
            finished - started, estimated - started, finished - estimated))
cat("written:        ", paste(files, collapse = "\n                 "), "\n")
