// The animation clock of the plug-ins built on CFFGLPlugin: seconds since the
// instance's first processed frame, and the step since the previous one.
#pragma once

#include <cstdint>

namespace qel {

// Nanoseconds from an arbitrary origin of a monotonic clock.
int64_t monotonicNowNs();

struct FrameTick {
  float elapsed; // seconds since the first processed frame
  float step;    // seconds since the previous processed frame, at most 0.05
};

class FrameClock {
public:
  using NowFn = int64_t (*)();
  static constexpr float kMaxStep = 0.05f;

  // Without a source of its own the clock reads the process-wide one, which
  // is the monotonic clock unless a test replaces it.
  explicit FrameClock(NowFn now = nullptr) : now(now) {}

  // Replaces the process-wide source (null restores the monotonic clock), so
  // tests can drive time without sleeping.
  static void setClockSourceForTesting(NowFn source);

  // Called once at a fixed point of each processed frame. The first call
  // starts the clock and answers elapsed 0 with the plug-in's first step.
  FrameTick tick(float firstFrameStep);

  bool clockStarted = false;
  int64_t clockStart = 0;
  int64_t lastFrameTime = 0;

private:
  NowFn now;
};

} // namespace qel
