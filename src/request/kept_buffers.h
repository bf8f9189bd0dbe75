// What a request allocates besides R's result, kept from request to
// request: the engine's planes in and out and what the engine works in.
// Their pages stay mapped, where new ones would each fault on first touch:
// R's gc() between calls lets the heap hand freed memory back to the
// system, and on small images the threads of a call then fault on the new
// pages all at once. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_KEPT_BUFFERS_H
#define TARNIVEL_REQUEST_KEPT_BUFFERS_H

#include <cstddef>
#include <memory>

#include "core/fast/engine_buffers.h"
#include "core/shared/growing_array.h"

namespace tarnivel {

struct RequestBuffers {
  tarnivel::GrowingArray<float> input;
  tarnivel::GrowingArray<float> output;
  tarnivel::EngineBuffers engine;

  std::size_t bytes() const;
};

// At most this much is kept between requests: a colour megapixel's
// request (24 MiB of planes, 8 of per-pixel arrays and the threads'
// scratch), or a few smaller ones as a batch runs them. Larger requests
// allocate afresh: their faults are a small share of their long runs, and
// an idle R session should not hold hundreds of megabytes for them.
constexpr std::size_t kKeptBytesLimit = std::size_t{64} << 20;

// Buffers held by one request at a time: those kept by an earlier one, or
// new ones when none are free (requests running at once each hold their
// own). Given back when it ends and kept, within kKeptBytesLimit in all:
// the oldest are freed first.
class KeptBuffers {
 public:
  KeptBuffers();
  ~KeptBuffers();
  KeptBuffers(const KeptBuffers&) = delete;
  KeptBuffers& operator=(const KeptBuffers&) = delete;

  // Frees the engine's input and what it worked in, unless all is to be
  // kept: beside R's result, which the output is written into next, they
  // would raise the peak.
  void engine_done();

  RequestBuffers& operator*() { return *buffers_; }
  RequestBuffers* operator->() { return buffers_.get(); }

 private:
  std::unique_ptr<RequestBuffers> buffers_;
};

// The bytes kept for later requests, for tests.
std::size_t kept_bytes();

}  // namespace tarnivel

#endif
