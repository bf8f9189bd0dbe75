// The .Call entry point that tells whether the package runs on several
// threads at all.
#ifndef TARNIVEL_REQUEST_THREADS_ROUTINE_H
#define TARNIVEL_REQUEST_THREADS_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// TRUE where the package was built with OpenMP; without it every loop runs
// on the calling thread.
extern "C" SEXP _tarnivel_has_openmp();

#endif
