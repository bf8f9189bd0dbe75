#include "request/r_run_control.h"

#include <chrono>
#include <memory>

namespace {

// Redrawing more often shows nothing more and costs an R call each time.
constexpr std::chrono::milliseconds kProgressInterval{100};

// R_CheckUserInterrupt also enforces setTimeLimit(). Its long jump is
// caught by unwindProtect and thrown on as a C++ exception.
bool r_interrupt_pending() {
  Rcpp::unwindProtect([] {
    R_CheckUserInterrupt();
    return R_NilValue;
  });
  return false;
}

class RProgress {
 public:
  explicit RProgress(SEXP report) : report_(report) {}

  void operator()(double share) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressInterval && share < 1.0) return;
    last_ = now;
    Rcpp::unwindProtect([&] {
      SEXP call = Rf_protect(Rf_lang2(report_, Rf_ScalarReal(share)));
      Rf_eval(call, R_GlobalEnv);
      Rf_unprotect(1);
      return R_NilValue;
    });
  }

 private:
  Rcpp::RObject report_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

RunControl r_run_control(SEXP threads, SEXP progress) {
  RunControl control;
  control.threads = Rcpp::as<int>(threads);
  control.should_stop = r_interrupt_pending;
  if (!Rf_isNull(progress)) {
    // std::function copies its target; one shared reporter keeps one clock.
    auto reporter = std::make_shared<RProgress>(progress);
    control.progress = [reporter](double share) { (*reporter)(share); };
  }
  return control;
}
