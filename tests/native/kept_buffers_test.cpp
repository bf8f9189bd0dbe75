// Buffers kept from call to call: results to the bit as with new buffers,
// whatever the sizes before, and from requests running at once.
#include "request/kept_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/nlmeans.h"
#include "request/frame_denoise.h"
#include "test_support.h"

using namespace tarnivel;

namespace {

struct Shape {
  int width, height, channels, window, bloc, threads;
};

// A null `kept` is the run with new buffers that the other runs are held against. Sigma 20 and
// filter 0.4 are the same for every call, so only the shape's numbers and the buffers vary.
PlaneSetImage denoised(PlaneSetImage& in, const Shape& c, EngineBuffers* kept) {
  PlaneSetImage out(in.width, in.height, in.channels, -1.0f);
  RunControl control;
  control.threads = c.threads;
  nlmeans_controlled(c.window, c.bloc, 20.0f, 0.4f, in.planes.data(), out.planes.data(),
                     in.channels, in.width, in.height, control, kept);
  return out;
}

TEST(KeptBuffers, CallsOfGrowingAndShrinkingSizesGiveTheBitsOfNewBuffers) {
  // Small and grey, wide units and kept m/T from a megapixel on, more
  // threads than before and fewer.
  const Shape shapes[] = {{40, 30, 1, 1, 3, 0},    {300, 200, 3, 2, 7, 0}, {64, 48, 2, 1, 5, 1},
                          {1100, 1000, 1, 1, 2, 0}, {33, 17, 3, 3, 4, 2},  {300, 200, 3, 2, 7, 3},
                          {1, 1, 1, 0, 0, 0},       {40, 30, 1, 1, 3, 0}};
  // Must outlive the loop: each call then finds what the sizes before it left behind, such as 33 x
  // 17 pixels straight after 1100 x 1000.
  EngineBuffers kept;
  std::vector<PlaneSetImage> inputs, fresh;
  // Every image gets its own seed. The first and last shapes are both 40 x 30, but with seeds 1
  // and 8, so a result left over from the first cannot pass for the last.
  unsigned seed = 1;
  for (const Shape& c : shapes) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels);
    inputs.push_back(photo_like_image(c.width, c.height, c.channels, seed++));
    fresh.push_back(denoised(inputs.back(), c, nullptr));
    EXPECT_EQ(denoised(inputs.back(), c, &kept).data, fresh.back().data);
  }
  // All at once, as a batch, in the same buffers.
  std::vector<PlaneSetImage> outputs;
  // The calls hold bare pointers into `inputs` and `outputs`, so both vectors are filled before
  // the first call is made and must not grow until the batch has run.
  std::vector<NlmeansCall> calls;
  for (const PlaneSetImage& in : inputs)
    outputs.emplace_back(in.width, in.height, in.channels, -1.0f);
  for (std::size_t i = 0; i < inputs.size(); ++i)
    calls.push_back({shapes[i].window, shapes[i].bloc, 20.0f, 0.4f, inputs[i].planes.data(),
                     outputs[i].planes.data(), inputs[i].channels, inputs[i].width,
                     inputs[i].height});
  // One default control serves the whole batch. The shapes' own thread counts play no part here,
  // so the results must also not depend on them.
  nlmeans_controlled_batch(calls, RunControl{}, &kept);
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(outputs[i].data, fresh[i].data) << i;
}

struct Frame {
  int height, width, channels;
  std::vector<int> samples;
};

// Turns row-major planes into column-major ones. With height 2 and width 3, the sample at y = 1, x
// = 0 is read from index 3 and written to index 1. The cast to int drops any fraction.
Frame frame(int height, int width, int channels, unsigned seed) {
  const PlaneSetImage image = photo_like_image(width, height, channels, seed);
  Frame f{height, width, channels, std::vector<int>(image.data.size())};
  // Column-major planes, as R holds them.
  for (int p = 0; p < channels; ++p)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        f.samples[(static_cast<std::size_t>(p) * width + x) * height + y] =
            static_cast<int>(image.data[(static_cast<std::size_t>(p) * height + y) * width + x]);
  return f;
}

// No buffers are handed in here: whatever is kept between these calls is kept by the request code
// itself.
std::vector<int> denoised(const Frame& f, int threads) {
  std::vector<int> out(f.samples.size());
  RunControl control;
  control.threads = threads;
  denoise_frame(f.samples.data(), out.data(), f.height, f.width, f.channels,
                {20.0, 255.0, std::nullopt, std::nullopt, std::nullopt}, control);
  return out;
}

TEST(KeptBuffers, RequestsRunningAtOnceGiveTheBitsOfRequestsOneAfterAnother) {
  const std::vector<Frame> frames = {frame(90, 120, 3, 1), frame(200, 64, 1, 2),
                                     frame(31, 47, 4, 3)};
  std::vector<std::vector<int>> alone;
  for (const Frame& f : frames) alone.push_back(denoised(f, 2));
  std::vector<std::vector<std::vector<int>>> seen(2);
  // Thread 0 takes the frames as 0, 1, 2 and thread 1 as 1, 2, 0, so that requests of different
  // shapes tend to overlap. `seen` has its two entries before the threads start and each thread
  // appends only to its own, so no lock is needed.
  const auto run = [&](int who) {
    for (int round = 0; round < 4; ++round)
      for (std::size_t k = 0; k < frames.size(); ++k)
        seen[who].push_back(denoised(frames[(k + who) % frames.size()], 2));
  };
  std::thread first(run, 0), second(run, 1);
  first.join();
  second.join();
  // Call i is round * 3 + k, and the whole rounds vanish in the remainder: call 5 of thread 1 has
  // k = 2 and used frame (2 + 1) % 3 = 0, which is also (5 + 1) % 3.
  for (int who = 0; who < 2; ++who)
    for (std::size_t i = 0; i < seen[who].size(); ++i)
      EXPECT_EQ(seen[who][i], alone[(i + who) % frames.size()])
          << "thread " << who << " call " << i;
}

TEST(KeptBuffers, KeepsSmallRequestsBuffersAndFreesThoseBeyondTheLimit) {
  denoised(frame(64, 64, 3, 4), 0);
  // Measured after the request has returned, so this counts what stays behind and not what was in
  // use.
  EXPECT_GT(kept_bytes(), 0u);
  // 96 MiB of float planes and per-pixel arrays.
  const Frame large = frame(1500, 2000, 3, 5);
  std::vector<int> out(large.samples.size());
  denoise_frame(large.samples.data(), out.data(), large.height, large.width, large.channels,
                {20.0, 255.0, 0, 1, 0.4f}, RunControl{});
  EXPECT_LE(kept_bytes(), kKeptBytesLimit);
}

}  // namespace
