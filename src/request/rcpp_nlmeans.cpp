#include "request/rcpp_nlmeans.h"

#include <algorithm>
#include <vector>

#include "core/nlmeans.h"
#include "request/image_size.h"
#include "request/plane_count.h"
#include "request/plane_image.h"
#include "request/presets.h"

namespace tarnivel {
namespace {

// What the denoiser made and with which parameters.
struct Denoised {
  Rcpp::NumericVector samples;
  int planes;
  DenoiseParameters used;
};

// Through R's coercion to double, which turns NA into NaN. The R copy is made
// before the native one so that a failed R allocation leaves nothing behind.
std::vector<float> converted_pixels(const Rcpp::IntegerVector& pixels) {
  const Rcpp::NumericVector as_double = Rcpp::as<Rcpp::NumericVector>(pixels);
  return std::vector<float>(as_double.begin(), as_double.end());
}

DenoiseParameters chosen_parameters(bool use_presets, float sigma, int planes,
                                    const DenoiseParameters& callers) {
  if (!use_presets) return callers;
  const std::optional<DenoiseParameters> preset = preset_parameters(sigma, planes);
  if (!preset)
    Rcpp::stop("error :: algorithm parametrized only for values of sigma less than 100.0");
  return *preset;
}

// R reports a failed allocation with a long jump, which would skip the
// destructors of the native images still held; Rcpp turns it into an
// exception instead.
Rcpp::NumericVector widened(const PlaneImage& image) {
  Rcpp::NumericVector out(Rcpp::unwindProtect(
      [&image] { return Rf_allocVector(REALSXP, image.size); }));
  std::copy(image.samples, image.samples + image.size, out.begin());
  return out;
}

Denoised denoise(const std::vector<float>& pixels, int width, int height,
                 int plane_size, int reduced_planes, float sigma, bool use_presets,
                 const DenoiseParameters& callers) {
  const int planes = processed_plane_count(pixels.data(), plane_size, reduced_planes);
  const PlaneImage input = copied_image(pixels.data(), plane_size, planes);
  const PlaneImage output = uninitialised_image(plane_size, planes);
  const DenoiseParameters used = chosen_parameters(use_presets, sigma, planes, callers);
  nlmeans_orvek(used.window, used.bloc, sigma, used.filter, input.planes.get(),
                output.planes.get(), planes, width, height);
  return {widened(output), planes, used};
}

Rcpp::List denoise_result(int width, int height, const Denoised& denoised, float sigma) {
  return Rcpp::List::create(Rcpp::Named("width") = width,
                            Rcpp::Named("height") = height,
                            Rcpp::Named("channels") = denoised.planes,
                            Rcpp::Named("denoised") = denoised.samples,
                            Rcpp::Named("sigma") = static_cast<double>(sigma),
                            Rcpp::Named("filter") = static_cast<double>(denoised.used.filter),
                            Rcpp::Named("window") = denoised.used.window,
                            Rcpp::Named("bloc") = denoised.used.bloc);
}

}  // namespace
}  // namespace tarnivel

Rcpp::List rcpp_nlmeans(
    Rcpp::IntegerVector pixels, int width, int height,
    int channels, float sigma, bool use_presets, int window, int bloc,
    float filter) {
  const int samples_per_plane = tarnivel::plane_size(width, height);
  const int reduced_planes = tarnivel::reduced_plane_count(channels);
  tarnivel::check_pixel_count(samples_per_plane, reduced_planes, pixels.size());
  const tarnivel::Denoised denoised =
      tarnivel::denoise(tarnivel::converted_pixels(pixels), width, height, samples_per_plane,
                        reduced_planes, sigma, use_presets, {window, bloc, filter});
  return tarnivel::denoise_result(width, height, denoised, sigma);
}
