/*
 * Holds a process-wide pool of request buffers behind one mutex. The KeptBuffers constructor takes
 * the latest returned set or makes a new one, and the destructor puts it back and trims the pool
 * from its oldest end.
 */
#include "request/kept_buffers.h"

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnivel {

namespace {

struct Kept {
  std::mutex lock;
  std::vector<std::unique_ptr<RequestBuffers>> idle;  // the latest given back last
};

Kept& kept() {
  static Kept k;
  return k;
}

std::size_t bytes_of(const std::vector<std::unique_ptr<RequestBuffers>>& all) {
  std::size_t total = 0;
  for (const auto& b : all) total += b->bytes();
  return total;
}

}  // namespace

std::size_t RequestBuffers::bytes() const {
  return sizeof(RequestBuffers) + input.bytes() + output.bytes() + engine.bytes();
}

KeptBuffers::KeptBuffers() {
  {
    // The inner block ends the lock before new buffers are allocated.
    const std::lock_guard<std::mutex> hold(kept().lock);
    if (!kept().idle.empty()) {
      buffers_ = std::move(kept().idle.back());
      kept().idle.pop_back();
    }
  }
  if (!buffers_) buffers_.reset(new RequestBuffers);
}

void KeptBuffers::engine_done() {
  if (buffers_->bytes() <= kKeptBytesLimit) return;
  // The output stays, since write_output still reads it after this call.
  buffers_->input = {};
  buffers_->engine = {};
}

KeptBuffers::~KeptBuffers() {
  if (buffers_->bytes() > kKeptBytesLimit) return;
  try {
    const std::lock_guard<std::mutex> hold(kept().lock);
    std::vector<std::unique_ptr<RequestBuffers>>& idle = kept().idle;
    // This set alone is within the limit, so the trimming below stops at the latest when only it
    // is left.
    idle.push_back(std::move(buffers_));
    while (bytes_of(idle) > kKeptBytesLimit) idle.erase(idle.begin());
  } catch (const std::exception&) {
    // Not kept, then: freed with this.
  }
}

std::size_t kept_bytes() {
  const std::lock_guard<std::mutex> hold(kept().lock);
  return bytes_of(kept().idle);
}

}  // namespace tarnivel
