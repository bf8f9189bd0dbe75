// What the threads of one run share besides their work: its end, by the
// first exception of any unit or by the control's stop, after which no
// thread starts another unit; and the calling thread's turns at the
// control between its units.
#ifndef TARNIVEL_CORE_SHARED_UNIT_STEERING_H
#define TARNIVEL_CORE_SHARED_UNIT_STEERING_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/run_control.h"
#include "core/shared/openmp.h"

// In the thread's static block where there is one (ELF): a shared
// library's other thread-local data is allocated at a thread's first use,
// and glibc ends the process when that fails, as under a memory limit.
#if defined(__ELF__)
#define TARNIVEL_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define TARNIVEL_STATIC_TLS
#endif

namespace tarnivel {

class UnitSteering {
 public:
  explicit UnitSteering(const RunControl& control) : control_(control) {}

  bool ended() const { return ended_.load(std::memory_order_relaxed); }

  // Runs one unit unless the run has ended; its exception ends the run.
  template <typename Unit>
  void run(Unit unit) {
    if (ended()) return;
    UnitSteering* const outer = running_;
    running_ = this;
    try {
      unit();
    } catch (...) {
      end(std::current_exception());
    }
    running_ = outer;
  }

  // Within a long unit, between steps of a few milliseconds: the calling
  // thread asks the control whether to stop, and every thread leaves its
  // unit once the run has ended, so that a stop need not wait for units
  // of any size. Outside a unit, nothing.
  static void poll_within_unit() {
    UnitSteering* const steering = running_;
    if (!steering) return;
    if (on_calling_thread()) steering->check();
    if (steering->ended()) throw RunStopped();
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

  // At the end of a thread's share of a team's work. The calling thread
  // then keeps asking the control until the others are done too, so that
  // a stop need not wait for the units they are still in.
  void leave_team(bool master) {
    if (!master) {
      const std::lock_guard<std::mutex> lock(team_mutex_);
      ++left_;
      team_done_.notify_one();
      return;
    }
    const int others = threads_in_team() - 1;
    std::unique_lock<std::mutex> lock(team_mutex_);
    while (left_ < others) {
      if (team_done_.wait_for(lock, kTeamPoll, [&] { return left_ >= others; })) break;
      lock.unlock();
      check();
      lock.lock();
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
  // As often as the control is asked between units on a busy machine.
  static constexpr std::chrono::milliseconds kTeamPoll{10};
  std::mutex team_mutex_;
  std::condition_variable team_done_;
  int left_ = 0;
  // The run whose unit this thread is in.
  inline static thread_local UnitSteering* running_ TARNIVEL_STATIC_TLS = nullptr;
};

}  // namespace tarnivel

#endif
