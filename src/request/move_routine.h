// The .Call entry point that puts a finished file under its name without
// replacing one that is there.
#ifndef TARNIVEL_REQUEST_MOVE_ROUTINE_H
#define TARNIVEL_REQUEST_MOVE_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// c(outcome, reason) for two paths (strings, ~ expanded): outcome "moved", "exists",
// "unsupported" or "failed", reason the system's message or "".
extern "C" SEXP _tarnivel_move_without_replacing(SEXP from, SEXP to);

#endif
