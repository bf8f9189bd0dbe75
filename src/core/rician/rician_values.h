// What the Rician entries average and how they undo its bias: under Rician
// noise of level sigma, the mean of a magnitude's square is the signal's
// square plus 2 sigma^2, so averaging squares and taking that off leaves the
// signal unbiased where the magnitude itself is biased upwards.
#ifndef TARNIVEL_CORE_RICIAN_RICIAN_VALUES_H
#define TARNIVEL_CORE_RICIAN_RICIAN_VALUES_H

#include <cstdint>
#include <vector>

namespace tarnivel {

// The squared magnitudes of `channels` planes of `count` samples, measured
// from `zero` (the level the engine's units put the true zero at).
class SquaredPlanes {
 public:
  SquaredPlanes(float** planes, int channels, std::int64_t count, float zero);
  float** planes() { return pointers_.data(); }

 private:
  std::vector<float> samples_;
  std::vector<float*> pointers_;
};

// Turns averages of squares into magnitudes in place:
// sqrt(max(average - 2 sigma^2, 0)), put back above `zero`.
void correct_rician_bias(float** planes, int channels, std::int64_t count, float sigma,
                         float zero);

}  // namespace tarnivel

#endif
