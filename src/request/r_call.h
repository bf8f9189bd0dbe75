// The boundary every .Call routine of the package crosses: C++ exceptions
// become R errors, and no C++ frame is left behind when R's error unwinds.
#ifndef TARNIVEL_REQUEST_R_CALL_H
#define TARNIVEL_REQUEST_R_CALL_H

#include <Rcpp.h>

namespace tarnivel {

inline SEXP stop_symbol() {
  static SEXP stop_sym = Rf_install("stop");
  return stop_sym;
}

// Returns what `body` returns, or raises the R error for what it threw.
template <typename Body>
SEXP call_from_r(Body&& body) {
  SEXP stop_sym = stop_symbol();
  // R's interrupt, long jumps and errors leave only after the catch block
  // has ended, or the exception object would never be destroyed.
  enum class Failure { interrupt, long_jump, condition } failure;
  SEXP payload;  // the jump's token or the condition to raise
  try {
    return body();
  } catch (Rcpp::internal::InterruptedException&) {
    failure = Failure::interrupt;
  } catch (Rcpp::LongjumpException& e) {
    failure = Failure::long_jump;
    payload = e.token;
  } catch (Rcpp::exception& e) {
    failure = Failure::condition;
    payload = Rf_protect(rcpp_exception_to_r_condition(e));
  } catch (std::exception& e) {
    failure = Failure::condition;
    payload = Rf_protect(exception_to_condition_template(e, true));
  } catch (...) {
    failure = Failure::condition;
    payload = Rf_protect(string_to_try_error("c++ exception (unknown reason)"));
  }
  if (failure == Failure::interrupt) {
    Rf_onintr();
    return R_NilValue;
  }
  if (failure == Failure::long_jump) Rcpp::internal::resumeJump(payload);
  SEXP call = Rf_protect(Rf_lang2(stop_sym, payload));
  Rf_eval(call, R_BaseEnv);
  Rf_unprotect(2);
  return R_NilValue;
}

}  // namespace tarnivel

#endif
