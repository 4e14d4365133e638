/*
 * Copies the host's spectrum buffer into a fixed vector of bins, maps each band's frequency edges
 * to bin indices, and follows each band's RMS against a slowly decaying peak, with separate rise
 * and fall smoothing. copySpectrum fills the bins that updateAudioBand then reads, and each
 * AudioBand carries its level and peak from one frame to the next. beatPump shapes the bar phase
 * into a pulse that repeats every quarter of the bar.
 */
#include "AudioAnalysis.h"
#include "SafeValues.h"

#include <algorithm>
#include <cmath>

namespace qel {

bool copySpectrum(const CFFGLPluginManager& params, uint32_t fftIndex, std::vector<float>& bins) {
  const ParamInfo* record = params.FindParamInfo(fftIndex);
  if (!record)
    return false;
  const size_t n = std::min(record->elements.size(), bins.size());
  for (size_t i = 0; i < n; ++i) {
    const float v = record->elements[i].value;
    bins[i] = std::isfinite(v) ? std::max(-kMaxSpectrumSample, std::min(v, kMaxSpectrumSample)) : 0.0f;
  }
  return true;
}

void audioBandBins(const AudioBand& band, uint32_t sampleRate, size_t binCount, int& first, int& last) {
  // A rate of 0, or one with its top bit set (negative when read as int32), falls back to a half
  // rate of 24000 Hz.
  const float halfRate = static_cast<int32_t>(sampleRate) > 0 ? float(sampleRate) * 0.5f : 24000.0f;
  const float width = halfRate / float(binCount);
  first = saturatingTrunc(band.lowHz / width);
  // Bin 0 is never used. For example, at 48 kHz over 1024 bins each bin is 23.4 Hz wide, so a 20
  // Hz low edge truncates to bin 0 and moves to bin 1.
  if (first < 2)
    first = 1;
  last = std::min(saturatingTrunc(band.highHz / width), int(binCount) - 1);
}

float updateAudioBand(AudioBand& band, const std::vector<float>& bins, uint32_t sampleRate, float riseFactor,
                      float fallFactor) {
  int a = 0, b = 0;
  audioBandBins(band, sampleRate, bins.size(), a, b);
  float rms = 0.0f;
  if (a <= b) {
    float sum = 0.0f;
    for (int i = a; i <= b; ++i)
      sum += bins[size_t(i)] * bins[size_t(i)];
    rms = std::sqrt(sum / float(b - a + 1));
  }
  // The peak decays by 0.5% a frame unless the band's RMS exceeds it. A loud passage therefore
  // sets the scale, and quiet passages regain range slowly. The 0.0001 floor below keeps the
  // division finite while the peak is still near zero.
  band.peak = std::max(band.peak * 0.995f, rms);
  const float x = std::min(rms / std::max(0.0001f, band.peak), 1.0f);
  const float target = x * x;
  const float f = target > band.level ? riseFactor : fallFactor;
  band.level = band.level + (target - band.level) * f;
  return band.level;
}

float beatPump(float barPhase) {
  float p = barPhase > 0.0f ? barPhase * 4.0f : 0.0f;
  if (!std::isfinite(p))
    p = 0.0f; // an infinite phase, or one so large that four times it is

  return std::pow(1.0f - std::fmod(p, 1.0f), 3.0f);
}

} // namespace qel
