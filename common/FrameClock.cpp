/*
 * Turns one clock reading per processed frame into seconds since the first tick and seconds since
 * the previous tick, with the step capped at kMaxStep. An instance's own source takes precedence
 * over the process-wide one, which tests can replace.
 */
#include "FrameClock.h"

#include <algorithm>
#include <chrono>

namespace qel {

int64_t monotonicNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
FrameClock::NowFn clockSource = &monotonicNowNs;
}

void FrameClock::setClockSourceForTesting(NowFn source) { clockSource = source ? source : &monotonicNowNs; }

FrameTick FrameClock::tick(float firstFrameStep) {
  const int64_t t = now ? now() : clockSource();
  if (!clockStarted) {
    clockStart = t;
    lastFrameTime = t;
    clockStarted = true;
    return FrameTick{0.0f, firstFrameStep};
  }
  FrameTick result;
  result.elapsed = static_cast<float>(t - clockStart) / 1000000000.0f;
  result.step = std::min(static_cast<float>(t - lastFrameTime) / 1000000000.0f, kMaxStep);
  lastFrameTime = t;
  return result;
}

} // namespace qel
