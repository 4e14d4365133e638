// Turning values a host sent (stored exactly as received) into what shaders
// and OpenGL calls can take: no NaN or infinity in a uniform, no float-to-int
// conversion outside the integer range.
#pragma once

#include <cmath>
#include <cstdint>

namespace qel {

// A value that is not finite reads as 0.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Truncation toward zero, limited to the int32 range; NaN gives INT32_MIN.
inline int32_t saturatingTrunc(float x) {
  if (!(x > -2147483648.0f))
    return INT32_MIN;
  if (x >= 2147483648.0f)
    return INT32_MAX;
  return static_cast<int32_t>(x);
}

// The nearest integer, halves away from zero, worked out exactly here rather
// than by the C runtime's round family, whose results differ between platforms
// at the edges (one Windows runtime rounds 0.49999997f, the largest float below
// one half, up to 1). Every value is integral from 2^52 on; NaN stays NaN.
inline double roundHalfAway(double x) {
  if (!(x > -4503599627370496.0 && x < 4503599627370496.0))
    return x;
  const double whole = static_cast<double>(static_cast<int64_t>(x)); // toward zero
  const double fraction = x - whole;                                    // exact
  if (fraction >= 0.5)
    return whole + 1.0;
  if (fraction <= -0.5)
    return whole - 1.0;
  return whole;
}

// Nearest integer (halves away from zero), limited to the int32 range; NaN gives 0.
inline int32_t saturatingRound(float x) {
  if (std::isnan(x))
    return 0;
  const double rounded = roundHalfAway(x);
  if (rounded >= 2147483647.0)
    return INT32_MAX;
  if (rounded <= -2147483648.0)
    return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

// An option value rounded to an element index; one that is not finite reads as 0.
inline int32_t optionIndex(float v) { return saturatingRound(finiteOrZero(v)); }

// The used share of an input texture's side (one side of MaxUV); a hardware
// size of 0 counts as fully used instead of dividing by zero.
inline float usedTextureFraction(uint32_t size, uint32_t hardwareSize) {
  return hardwareSize > 0 ? float(size) / float(hardwareSize) : 1.0f;
}

// A viewport value as OpenGL's signed parameters take it.
inline int32_t viewportSide(uint32_t v) { return v > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

} // namespace qel
