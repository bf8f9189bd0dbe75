#include "request/r_run_control.h"

#include <chrono>
#include <memory>

namespace tarnivel {

namespace {

using Clock = std::chrono::steady_clock;

// Often enough that Ctrl-C feels immediate, rarely enough that asking R
// costs nothing beside the work.
constexpr std::chrono::milliseconds kInterruptInterval{20};
// Redrawing more often shows nothing more and costs an R call each time.
constexpr std::chrono::milliseconds kProgressInterval{100};

// True, and the next due, once `interval` has passed since it last was.
class Every {
 public:
  explicit Every(Clock::duration interval) : interval_(interval) {}
  bool due() {
    const Clock::time_point now = Clock::now();
    if (now < next_) return false;
    next_ = now + interval_;
    return true;
  }

 private:
  Clock::duration interval_;
  Clock::time_point next_{};
};

// R's long jumps out of `body` leave as Rcpp's LongjumpException.
template <typename Body>
void in_r(Body body) {
  Rcpp::unwindProtect([&] {
    body();
    return R_NilValue;
  });
}

class RSteering {
 public:
  explicit RSteering(SEXP report) : report_(report) {}

  // R_CheckUserInterrupt also enforces setTimeLimit().
  bool should_stop() {
    if (interrupts_.due()) in_r([] { R_CheckUserInterrupt(); });
    return false;
  }

  void progress(double share) {
    if (report_.isNULL() || !(redraws_.due() || share >= 1.0)) return;
    in_r([&] {
      SEXP done = Rf_protect(Rf_ScalarReal(share));
      SEXP call = Rf_protect(Rf_lang2(report_, done));
      Rf_eval(call, R_GlobalEnv);
      Rf_unprotect(2);
    });
  }

 private:
  Rcpp::RObject report_;
  Every interrupts_{kInterruptInterval};
  Every redraws_{kProgressInterval};
};

}  // namespace

tarnivel::RunControl r_run_control(SEXP threads, SEXP progress) {
  tarnivel::RunControl control;
  control.threads = Rcpp::as<int>(threads);
  // The hooks share one steering, which std::function would copy apart.
  const auto steering = std::make_shared<RSteering>(progress);
  control.should_stop = [steering] { return steering->should_stop(); };
  control.progress = [steering](double share) { steering->progress(share); };
  return control;
}

}  // namespace tarnivel
