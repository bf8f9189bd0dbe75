/*
 * Checks two R path strings, moves the file through move_without_replacing, and returns the
 * outcome's name and reason to R as a character vector of two.
 */
#include "request/move_routine.h"

#include <stdexcept>
#include <string>

#include "files/no_replace_move.h"
#include "request/r_call.h"

namespace tarnivel {
namespace {

// Windows takes the path as UTF-8 (then wide); POSIX calls take it in the
// session's own encoding.
std::string system_path(SEXP path, const char* name) {
  // The type is tested first because STRING_ELT may only be used on a character vector. Returning
  // std::string copies the characters, so they do not depend on R's temporary memory.
  if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
    throw std::invalid_argument(std::string(name) + " must be one path");
  }
#ifdef _WIN32
  return Rf_translateCharUTF8(STRING_ELT(path, 0));
#else
  return Rf_translateChar(STRING_ELT(path, 0));
#endif
}

const char* outcome_name(MoveOutcome outcome) {
  switch (outcome) {
    case MoveOutcome::moved: return "moved";
    case MoveOutcome::exists: return "exists";
    case MoveOutcome::unsupported: return "unsupported";
    // Leaves the switch for the shared return, which also covers a value that no case lists.
    case MoveOutcome::failed: break;
  }
  return "failed";
}

SEXP move_file(SEXP from, SEXP to) {
  MoveResult result =
      move_without_replacing(system_path(from, "from"), system_path(to, "to"));
  Rcpp::CharacterVector answer(2);
  answer[0] = outcome_name(result.outcome);
  answer[1] = result.reason;
  return answer;
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_move_without_replacing(SEXP from, SEXP to) {
  return tarnivel::call_from_r([&] { return tarnivel::move_file(from, to); });
}
