// The raw float files the bench scripts exchange: width * height *
// channels native-endian float32 samples, planar, as the engines take them.
#ifndef TARNIVEL_BENCH_RAW_IMAGES_H
#define TARNIVEL_BENCH_RAW_IMAGES_H

#include <string>

#include "test_support.h"

// Throws std::runtime_error when the file is missing or of another size.
PlaneSetImage read_raw_image(const std::string& path, int width, int height,
                             int channels);
void write_raw_image(const std::string& path, const PlaneSetImage& image);

#endif
