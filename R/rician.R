# Rician magnitudes: not yet denoised by a model of their own.
rician_nlmeans <- function(x, model, arguments) {
  abort_arg("noise", "= \"rician\" is not available yet.")
}
