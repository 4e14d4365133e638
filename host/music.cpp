#include "host/music.h"

#include <algorithm>
#include <cmath>

namespace qelhost {
namespace {

// Position after the most recent event of a train with the given period and
// offset, in seconds, for any t (including negative).
double sinceLast(double t, double period, double offset) {
  double x = std::fmod(t - offset, period);
  return x < 0 ? x + period : x;
}

// A small integer hash to give the floor some fixed texture.
float hash01(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

}  // namespace

double SyntheticMusic::binHz(uint32_t bin) const { return double(bin) * (sampleRate_ * 0.5) / kBins; }

float SyntheticMusic::barPhase(double t) const {
  double bars = t * bpm_ / 60.0 / 4.0;
  return float(bars - std::floor(bars));
}

float SyntheticMusic::kickLevel(double t) const {
  double beat = 60.0 / bpm_;
  return float(std::exp(-sinceLast(t, beat, 0.0) / 0.09));
}

float SyntheticMusic::hatLevel(double t) const {
  double beat = 60.0 / bpm_;
  return float(std::exp(-sinceLast(t, beat, beat * 0.5) / 0.035));
}

void SyntheticMusic::spectrum(double t, float* out) const {
  const float kick = kickLevel(t);
  const float hat = hatLevel(t);
  // The floor flickers at the frame rate of a 60 Hz analyser, but the same
  // instant always gives the same values.
  const uint32_t slice = uint32_t(int64_t(std::floor(t * 60.0)) & 0xFFFFFFFF);
  for (uint32_t i = 0; i < kBins; ++i) {
    double f = binHz(i);
    float v = 0.02f + 0.03f * hash01(i, slice) * float(std::exp(-f / 6000.0));
    if (f > 0.0) {
      // Kick: full strength from 20 to 120 Hz, falling off by ~250 Hz.
      double kickShape = f < 20.0 ? 0.6 : f <= 120.0 ? 1.0 : std::exp(-(f - 120.0) / 45.0);
      v += 0.95f * kick * float(kickShape);
      // Hats: 2 to 12 kHz, soft shoulders.
      double hatShape = 0.0;
      if (f >= 2000.0 && f <= 12000.0) hatShape = 1.0;
      else if (f > 1000.0 && f < 2000.0) hatShape = (f - 1000.0) / 1000.0;
      else if (f > 12000.0) hatShape = std::exp(-(f - 12000.0) / 2000.0);
      v += 0.6f * hat * float(hatShape) * (0.8f + 0.2f * hash01(i + 4096u, slice));
    }
    out[i] = std::clamp(v, 0.0f, 1.0f);
  }
}

}  // namespace qelhost
