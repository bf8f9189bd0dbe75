// A run steered from R's main thread: R's interrupts and time limits stop
// it between units of work, and an R function, when given, hears how far
// it has come.
#ifndef TARNIVEL_REQUEST_R_RUN_CONTROL_H
#define TARNIVEL_REQUEST_R_RUN_CONTROL_H

#include <Rcpp.h>

#include "core/run_control.h"

namespace tarnivel {

// `threads`: the count R resolved (a positive integer). `progress`: NULL
// or a function of one number, the share of the work done. What R raises
// in either (the interrupt, "reached elapsed time limit", an error) leaves
// the run as Rcpp's LongjumpException, so that the routine resumes it
// once the C++ frames are gone: R then sees its own condition.
tarnivel::RunControl r_run_control(SEXP threads, SEXP progress);

}  // namespace tarnivel

#endif
