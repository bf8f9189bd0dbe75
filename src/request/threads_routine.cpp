/*
 * Answers from a compile-time test, so the result is fixed per build.
 */
#include "request/threads_routine.h"

#include "request/r_call.h"

SEXP _tarnivel_has_openmp() {
  return tarnivel::call_from_r([] {
#ifdef _OPENMP
    return Rf_ScalarLogical(TRUE);
#else
    return Rf_ScalarLogical(FALSE);
#endif
  });
}
