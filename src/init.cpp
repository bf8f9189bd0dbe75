// Registers the one .Call routine and hides everything else from R.
#include "request/routine.h"

#include <R_ext/Rdynload.h>

namespace {

// The cast goes through void (*)(), the one function type GCC lets others
// cast to and from without a warning.
const R_CallMethodDef kCallRoutines[] = {
    {"_tarnivel_rcpp_nlmeans",
     reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(&_tarnivel_rcpp_nlmeans)), 9},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" attribute_visible void R_init_tarnivel(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallRoutines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
