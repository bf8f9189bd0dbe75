/*
 * Answers from the _OPENMP macro, so the result is fixed at compile time.
 */
#include "request/threads_routine.h"

SEXP _tarnivel_has_openmp() {
#ifdef _OPENMP
  return Rf_ScalarLogical(TRUE);
#else
  return Rf_ScalarLogical(FALSE);
#endif
}
