/*
 * Gives the denoising engines one common call, so that a benchmark can pick one by name and run it
 * without knowing its interface. Each adapter passes on the parameters and the plane pointers of
 * the caller's two images. Setups, sample ranges and volume shapes are built inside the call, so a
 * caller's timing includes them. The output must already have the input's size, as no adapter
 * checks or resizes it.
 */
#include "engines.h"

#include "core/fast/nlmeans_fast.h"
#include "core/nlmeans.h"
#include "core/pilot/nlmeans_pilot.h"
#include "core/reference/nlmeans_reference.h"
#include "core/shared/sample_range.h"
#include "core/shared/setup.h"
#include "core/volume/nlmeans_volume.h"

using namespace tarnivel;

namespace {

NlmeansSetup setup_for(const NlmeansParams& p, const PlaneSetImage& image) {
  return make_nlmeans_setup(p.window, p.bloc, p.sigma, p.filter, image.channels,
                            image.width, image.height);
}

void run_orvek(const NlmeansParams& p, PlaneSetImage& in, PlaneSetImage& out) {
  nlmeans_orvek(p.window, p.bloc, p.sigma, p.filter, in.planes.data(),
                out.planes.data(), in.channels, in.width, in.height);
}

void run_reference(const NlmeansParams& p, PlaneSetImage& in, PlaneSetImage& out) {
  nlmeans_reference(setup_for(p, in), in.planes.data(), out.planes.data());
}

// The bench's images are finite: the fast engine takes them all.
void run_fast(const NlmeansParams& p, PlaneSetImage& in, PlaneSetImage& out) {
  const NlmeansSetup s = setup_for(p, in);
  nlmeans_fast(s, in.planes.data(), out.planes.data(),
               scan_samples(in.planes.data(), s.channels, s.pixels));
}

void run_volume(const NlmeansParams& p, PlaneSetImage& in, PlaneSetImage& out) {
  // Slices are width x width: a 64 x 200 image gives 200 / 64 = 3 slices, which cover 192 rows and
  // leave out the last 8.
  const VolumeShape shape{in.width, in.width, volume_slices(in), in.channels};
  nlmeans_volume_controlled({p.window, kVolumeWindowDepth, p.bloc, kVolumeBlocDepth}, p.sigma,
                            p.filter, in.planes.data(), out.planes.data(), shape, RunControl{});
}

void run_pilot(const NlmeansParams& p, PlaneSetImage& in, PlaneSetImage& out) {
  nlmeans_pilot_batch({NlmeansCall{p.window, p.bloc, p.sigma, p.filter, in.planes.data(),
                                   out.planes.data(), in.channels, in.width, in.height}},
                      RunControl{});
}

}  // namespace

const std::vector<Engine>& available_engines() {
  // Static because callers keep references to the entries, as the microbenchmark's lambdas do
  // until they run.
  static const std::vector<Engine> engines = {
      {"orvek", run_orvek},
      {"reference", run_reference},
      {"fast", run_fast},
  };
  return engines;
}

const Engine* find_engine(const std::string& name) {
  // Kept out of the list, so loops over it do not run these two; static because their addresses
  // are returned.
  static const Engine volume{"volume", run_volume};
  static const Engine pilot{"pilot", run_pilot};
  if (name == volume.name) return &volume;
  if (name == pilot.name) return &pilot;
  for (const Engine& e : available_engines())
    if (e.name == name) return &e;
  return nullptr;
}
