// Registers the .Call routines and hides everything else from R.
#include "request/batch_routine.h"
#include "request/denoise_routine.h"
#include "request/estimate_sigma_routine.h"
#include "request/move_routine.h"
#include "request/poisson_gaussian_routine.h"
#include "request/preset_table_routine.h"
#include "request/probe_routine.h"
#include "request/rician_routine.h"
#include "request/routine.h"
#include "request/threads_routine.h"
#include "request/tile_routine.h"
#include "request/value_range_routine.h"
#include "request/volume_routine.h"

#include <R_ext/Rdynload.h>

namespace {

// The cast goes through void (*)(), the one function type GCC lets others
// cast to and from without a warning.
template <typename F>
DL_FUNC entry_point(F* routine) {
  // Only the pointer's type changes, not the function it points to. The parameter list is lost
  // here, so the compiler cannot check the argument count written beside each entry of the table
  // below: it must be kept equal to the routine's own number of parameters by hand, as R checks
  // calls against the table's figure.
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(routine));
}

// The first row is the exported denoiser's; the rest are the package's own.
const R_CallMethodDef kCallRoutines[] = {
    {"_tarnivel_rcpp_nlmeans", entry_point(&_tarnivel_rcpp_nlmeans), 9},
    {"_tarnivel_denoise_image", entry_point(&_tarnivel_denoise_image), 9},
    {"_tarnivel_estimate_sigma", entry_point(&_tarnivel_estimate_sigma), 6},
    {"_tarnivel_patch_grid", entry_point(&_tarnivel_patch_grid), 2},
    {"_tarnivel_has_openmp", entry_point(&_tarnivel_has_openmp), 0},
    {"_tarnivel_random_probe", entry_point(&_tarnivel_random_probe), 3},
    {"_tarnivel_preset_table", entry_point(&_tarnivel_preset_table), 1},
    {"_tarnivel_value_range", entry_point(&_tarnivel_value_range), 2},
    {"_tarnivel_denoise_batch", entry_point(&_tarnivel_denoise_batch), 9},
    {"_tarnivel_denoise_volume", entry_point(&_tarnivel_denoise_volume), 10},
    {"_tarnivel_denoise_rician", entry_point(&_tarnivel_denoise_rician), 10},
    {"_tarnivel_volume_preset_table", entry_point(&_tarnivel_volume_preset_table), 1},
    {"_tarnivel_default_table", entry_point(&_tarnivel_default_table), 2},
    {"_tarnivel_default_parameters", entry_point(&_tarnivel_default_parameters), 3},
    {"_tarnivel_move_without_replacing", entry_point(&_tarnivel_move_without_replacing), 2},
    {"_tarnivel_engine_constants", entry_point(&_tarnivel_engine_constants), 0},
    {"_tarnivel_grey_rgb", entry_point(&_tarnivel_grey_rgb), 1},
    {"_tarnivel_band_stats", entry_point(&_tarnivel_band_stats), 4},
    {"_tarnivel_denoise_tile", entry_point(&_tarnivel_denoise_tile), 10},
    {"_tarnivel_stabilize", entry_point(&_tarnivel_stabilize), 6},
    {"_tarnivel_unstabilize", entry_point(&_tarnivel_unstabilize), 10},
    {"_tarnivel_stabilized_variance", entry_point(&_tarnivel_stabilized_variance), 3},
    {"_tarnivel_plane_ranges", entry_point(&_tarnivel_plane_ranges), 4},
    {"_tarnivel_noise_blocks", entry_point(&_tarnivel_noise_blocks), 6},
    {nullptr, nullptr, 0},
};

}  // namespace

// R calls this by name when it loads the library, building the name from R_init_ and the library's
// own. C linkage keeps that name unmangled, and attribute_visible keeps it exported even where
// symbols are hidden by default.
extern "C" attribute_visible void R_init_tarnivel(DllInfo* dll) {
  // The null tables stand for the .C, .Fortran and .External interfaces, which have no routines
  // here. No length is passed: R reads the .Call table up to its all-null row, so that row must
  // stay last.
  R_registerRoutines(dll, nullptr, kCallRoutines, nullptr, nullptr);
  // With dynamic lookup off, R finds a routine of this library only through the table, so a new
  // one needs a row there as well as its definition.
  R_useDynamicSymbols(dll, FALSE);
}
