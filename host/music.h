// A synthetic, deterministic music signal: what the host feeds the plug-ins'
// tempo, bar phase and "FFT" spectrum when there is no real audio.
#pragma once

#include <cstdint>

namespace qelhost {

class SyntheticMusic {
 public:
  static constexpr uint32_t kBins = 1024;

  explicit SyntheticMusic(float bpm = 120.0f, uint32_t sampleRate = 48000) : bpm_(bpm), sampleRate_(sampleRate) {}

  float bpm() const { return bpm_; }
  uint32_t sampleRate() const { return sampleRate_; }
  // Centre frequency of bin i: i * (sampleRate / 2) / 1024.
  double binHz(uint32_t bin) const;

  // Position in the four-beat bar, fract(t * bpm / 60 / 4), in [0, 1).
  float barPhase(double t) const;
  // Kick envelope (1 on each beat, decaying) and hat envelope (1 on each
  // off-beat, decaying faster), for tests that want to know what was played.
  float kickLevel(double t) const;
  float hatLevel(double t) const;
  // Fills kBins magnitudes in about 0..1: a kick on every beat (strong bins up
  // to ~150 Hz), a hi-hat on every off-beat (2 to 12 kHz) and a faint
  // broadband floor with a little deterministic texture.
  void spectrum(double t, float* out) const;

 private:
  float bpm_;
  uint32_t sampleRate_;
};

}  // namespace qelhost
