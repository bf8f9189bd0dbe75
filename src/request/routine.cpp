#include "request/routine.h"

#include <Rcpp.h>

#include "request/rcpp_nlmeans.h"

namespace {

// Runs the request inside Rcpp's random-number scope. Arguments are converted
// one statement each: the order is what decides which error R sees. On the
// way out, normally or not, the pixel vector is released first, then the
// scope is left, then the holder lets the result go.
SEXP request_in_rng_scope(SEXP pixels, SEXP width, SEXP height, SEXP channels,
                          SEXP sigma, SEXP use_presets, SEXP window, SEXP bloc,
                          SEXP filter) {
  Rcpp::RObject result;
  const Rcpp::RNGScope rng_scope;
  const float filter_value = Rcpp::as<float>(filter);
  const int bloc_value = Rcpp::as<int>(bloc);
  const int window_value = Rcpp::as<int>(window);
  const bool use_presets_value = Rcpp::as<bool>(use_presets);
  const float sigma_value = Rcpp::as<float>(sigma);
  const int channels_value = Rcpp::as<int>(channels);
  const int height_value = Rcpp::as<int>(height);
  const int width_value = Rcpp::as<int>(width);
  const Rcpp::IntegerVector pixels_value = Rcpp::as<Rcpp::IntegerVector>(pixels);
  result = rcpp_nlmeans(pixels_value, width_value, height_value, channels_value,
                        sigma_value, use_presets_value, window_value, bloc_value,
                        filter_value);
  return result;
}

}  // namespace

SEXP _tarnivel_rcpp_nlmeans(SEXP pixels, SEXP width, SEXP height, SEXP channels,
                            SEXP sigma, SEXP use_presets, SEXP window, SEXP bloc,
                            SEXP filter) {
  static SEXP stop_sym = Rf_install("stop");
  // R's interrupt, long jumps and errors leave only after the catch block
  // has ended, or the exception object would never be destroyed.
  enum class Failure { interrupt, long_jump, condition } failure;
  SEXP payload;  // the jump's token or the condition to raise
  try {
    return request_in_rng_scope(pixels, width, height, channels, sigma, use_presets,
                                window, bloc, filter);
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
