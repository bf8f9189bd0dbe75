// What the threads of one run share besides their work: its end, by the
// first exception of any unit or by the control's stop, after which no
// thread starts another unit; and the calling thread's turns at the
// control between its units.
#ifndef TARNIVEL_CORE_SHARED_UNIT_STEERING_H
#define TARNIVEL_CORE_SHARED_UNIT_STEERING_H

#include <atomic>
#include <exception>
#include <mutex>

#include "core/run_control.h"

namespace tarnivel {

class UnitSteering {
 public:
  explicit UnitSteering(const RunControl& control) : control_(control) {}

  bool ended() const { return ended_.load(std::memory_order_relaxed); }

  // Runs one unit unless the run has ended; its exception ends the run.
  template <typename Unit>
  void run(Unit unit) {
    if (ended()) return;
    try {
      unit();
    } catch (...) {
      end(std::current_exception());
    }
  }

  // On the calling thread between its units: tells the control the share
  // of the work done and asks whether to stop. A failing hook ends the run
  // with its exception.
  void poll(double share) {
    if (ended()) return;
    try {
      if (control_.progress) control_.progress(share);
    } catch (...) {
      end(std::current_exception());
    }
    check();
  }

  // The same without progress, for work whose share is not known.
  void check() {
    if (ended()) return;
    try {
      if (control_.should_stop && control_.should_stop()) {
        // The other threads stop first: making the exception takes long
        // where throwing is costly, as with mingw-w64.
        ended_.store(true, std::memory_order_relaxed);
        end(std::make_exception_ptr(RunStopped()));
      }
    } catch (...) {
      end(std::current_exception());
    }
  }

  // After the threads have joined: leaves by the exception that ended the run.
  void rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  void end(std::exception_ptr why) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = why;
    ended_.store(true, std::memory_order_relaxed);
  }

  const RunControl& control_;
  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> ended_{false};
};

}  // namespace tarnivel

#endif
