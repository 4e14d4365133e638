// Spectrum and beat analysis shared by the audio-reactive plug-ins: the copy of
// the host's "FFT" buffer, band followers normalised by a slowly falling peak,
// and a pulse on every quarter of the bar.
#pragma once

#include "ffgl/FFGLPluginManager.h"

#include <cstdint>
#include <vector>

namespace qel {

constexpr size_t kSpectrumBins = 1024;
// The largest sample magnitude the band followers take: a whole band of such
// samples still squares and sums within single precision.
constexpr float kMaxSpectrumSample = 1e15f;

struct AudioBand {
  float lowHz;
  float highHz;
  float level = 0.0f;
  float peak = 0.05f;
};

// Copies the element values of the buffer parameter at fftIndex into bins (as
// many as both hold). False, with bins untouched, when there is no such record.
// Values that are not finite read as 0 and huge ones are limited to
// kMaxSpectrumSample, so one bad sample cannot turn a band follower's state
// into infinity or NaN for the rest of the instance's life.
bool copySpectrum(const CFFGLPluginManager& params, uint32_t fftIndex, std::vector<float>& bins);

// Advances one band by a frame and answers its new level (0 to 1).
float updateAudioBand(AudioBand& band, const std::vector<float>& bins, uint32_t sampleRate, float riseFactor,
                      float fallFactor);

// The first and last bin a band covers at a sample rate (first > last: none).
void audioBandBins(const AudioBand& band, uint32_t sampleRate, size_t binCount, int& first, int& last);

// (1 - fract(4 x bar phase))^3: 1 at each quarter of the bar, falling to 0.
// A negative, infinite or NaN phase counts as 0, and so does one too large
// to multiply by 4.
float beatPump(float barPhase);

} // namespace qel
