# Main job until the R interface lands: writes the shipped photograph as raw
# bytes and runs the native demo on it.
img <- png::readPNG("inst/extdata/camera.png")
dir.create("out", showWarnings = FALSE)
raw_path <- file.path("out", "camera.raw")
writeBin(as.raw(round(t(img) * 255)), raw_path)
status <- system2("Sys.getenv("DEMO_NATIVE", "build/native/demo_native")", c(raw_path, ncol(img), nrow(img), 20))
quit(status = status)
