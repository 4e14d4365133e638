// CPU-side helpers shared by the plug-ins: clock, band follower, beat pulse,
// preset rows and shader-text splicing.
#include "common/AudioAnalysis.h"
#include "common/FrameClock.h"
#include "common/GlslCommon.h"
#include "common/PresetStore.h"
#include "common/SafeValues.h"
#include "ffgl/FFGLPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A clock the test moves by hand.
int64_t fakeNow = 0;
// FrameClock reads this function as its time source; tests set fakeNow in nanoseconds, so
// 16'000'000 is a 16 ms frame.
int64_t readFakeNow() { return fakeNow; }

TEST(FrameClock, FirstFrameGivesZeroElapsedAndThePluginsFirstStep) {
  fakeNow = 5'000'000'000;
  qel::FrameClock fire(&readFakeNow);
  // With no earlier tick there is nothing to measure: elapsed is 0 and step is the value passed
  // in, 1/60 as a float (0.016666668); a clock ticked with 0 reports a step of 0.
  qel::FrameTick t = fire.tick(1.0f / 60.0f);
  EXPECT_EQ(t.elapsed, 0.0f);
  EXPECT_EQ(t.step, 0.016666668f);
  qel::FrameClock geometry(&readFakeNow);
  EXPECT_EQ(geometry.tick(0.0f).step, 0.0f);
}

TEST(FrameClock, StepsAreMeasuredAndCapped) {
  fakeNow = 1'000;
  qel::FrameClock clock(&readFakeNow);
  clock.tick(1.0f / 60.0f);
  fakeNow += 16'000'000;
  qel::FrameTick t = clock.tick(1.0f / 60.0f);
  EXPECT_NEAR(t.step, 0.016f, 1e-6f);
  EXPECT_NEAR(t.elapsed, 0.016f, 1e-6f);
  // 200 ms since the last tick: the step is capped at 0.05 s, while elapsed reaches 0.216 = 0.016
  // + 0.2, the full measured time.
  fakeNow += 200'000'000;
  t = clock.tick(1.0f / 60.0f);
  EXPECT_EQ(t.step, 0.05f);
  EXPECT_NEAR(t.elapsed, 0.216f, 1e-6f);
  // Elapsed is measured from the start, not summed from capped steps.
  fakeNow += 3'600'000'000'000;
  t = clock.tick(1.0f / 60.0f);
  EXPECT_EQ(t.step, 0.05f);
  EXPECT_NEAR(t.elapsed, 3600.216f, 0.001f);
}

TEST(FrameClock, RealClockIsMonotonic) {
  int64_t a = qel::monotonicNowNs();
  int64_t b = qel::monotonicNowNs();
  EXPECT_LE(a, b);
}

std::vector<float> binsWith(float value, int first, int last) {
  std::vector<float> bins(qel::kSpectrumBins, 0.0f);
  for (int i = first; i <= last; ++i)
    bins[size_t(i)] = value;
  return bins;
}

TEST(AudioBand, RisesAndFallsWithItsFactors) {
  qel::AudioBand band{20.0f, 150.0f};
  std::vector<float> loud = binsWith(0.5f, 1, 6);
  // Each update moves the level a factor of the way to its target, here (0.5 / 0.5)^2 = 1
  // approached at 0.6: 0.6, 0.84, 0.936, 0.9744. Silence then takes a tenth off each frame (0.9744
  // × 0.9 = 0.87696) while the peak decays by 0.995 per frame.
  const float rising[] = {0.6f, 0.84f, 0.936f, 0.9744f};
  for (float expected : rising)
    EXPECT_NEAR(qel::updateAudioBand(band, loud, 0, 0.6f, 0.1f), expected, 1e-5f);
  EXPECT_FLOAT_EQ(band.peak, 0.5f);
  std::vector<float> silent(qel::kSpectrumBins, 0.0f);
  const float falling[] = {0.87696f, 0.789264f, 0.7103376f};
  const float peaks[] = {0.4975f, 0.4950125f, 0.4925374f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(qel::updateAudioBand(band, silent, 0, 0.6f, 0.1f), falling[i], 1e-5f);
    EXPECT_NEAR(band.peak, peaks[i], 1e-6f);
  }
}

TEST(AudioBand, QuietMaterialIsNormalisedByTheFallingPeak) {
  qel::AudioBand band{20.0f, 150.0f};
  std::vector<float> quiet = binsWith(0.01f, 1, 6);
  // Target about (0.01 / 0.05)^2 = 0.04 (the peak has already fallen by 0.995),
  // approached at the rise factor 0.6.
  const float target = (0.01f / 0.04975f) * (0.01f / 0.04975f);
  EXPECT_NEAR(qel::updateAudioBand(band, quiet, 48000, 0.6f, 0.1f), target * 0.6f, 1e-6f);
  for (int i = 0; i < 2000; ++i)
    qel::updateAudioBand(band, quiet, 48000, 0.6f, 0.1f);
  // After 2000 quiet frames the peak has decayed from 0.05 to the signal itself (0.05 × 0.995^n
  // reaches 0.01 near n = 321) and stays there, so target and level both come to (0.01 / 0.01)^2 =
  // 1.
  EXPECT_NEAR(band.peak, 0.01f, 1e-6f);
  EXPECT_NEAR(band.level, 1.0f, 1e-4f);
  // Silence below the smallest divisor: the level falls, nothing divides by 0.
  std::vector<float> silent(qel::kSpectrumBins, 0.0f);
  for (int i = 0; i < 3000; ++i)
    qel::updateAudioBand(band, silent, 48000, 0.6f, 0.1f);
  EXPECT_TRUE(std::isfinite(band.level));
  EXPECT_LT(band.level, 1e-6f);
}

// At 48 kHz, 12000 Hz maps to bin 512 and at 96 kHz to 256, so a frequency's bin halves when the
// rate doubles; a rate of 0 gives the 48 kHz ranges, and an empty band shows as first above last.
TEST(AudioBand, BinRangesFollowTheSampleRate) {
  struct Case {
    uint32_t rate;
    float low, high;
    int first, last;
  } cases[] = {
      {48000, 20, 150, 1, 6},     {48000, 150, 2000, 6, 85},  {48000, 2000, 12000, 85, 512},
      {0, 20, 150, 1, 6},         {0, 2000, 12000, 85, 512},  {96000, 20, 150, 1, 3},
      {96000, 150, 2000, 3, 42},  {96000, 2000, 12000, 42, 256},
      {1000, 2000, 12000, 4096, 1023}, // the band lies above the spectrum: no bins
      {0x80000000u, 20, 150, 1, 6},    // a rate that is negative as a signed value counts as none
  };
  for (const Case& c : cases) {
    qel::AudioBand band{c.low, c.high};
    int first = 0, last = 0;
    qel::audioBandBins(band, c.rate, qel::kSpectrumBins, first, last);
    EXPECT_EQ(first, c.first) << c.rate << " Hz, " << c.low << "-" << c.high;
    EXPECT_EQ(last, c.last) << c.rate << " Hz, " << c.low << "-" << c.high;
  }
}

TEST(AudioBand, EmptyBandFallsTowardZero) {
  qel::AudioBand band{2000.0f, 12000.0f};
  band.level = 0.5f;
  std::vector<float> full(qel::kSpectrumBins, 1.0f);
  // At 1000 Hz the 2000-12000 Hz band has no bins, so the full spectrum adds nothing and the level
  // falls by the given factor: 0.5 - 0.5 × 0.12 = 0.44.
  EXPECT_NEAR(qel::updateAudioBand(band, full, 1000, 0.6f, 0.12f), 0.44f, 1e-6f);
}

class SpectrumOwner : public CFFGLPlugin {
public:
  explicit SpectrumOwner(uint32_t elements) { SetBufferParamInfo(3, "FFT", elements, FF_USAGE_FFT); }
};

TEST(CopySpectrum, CopiesWhatBothSidesHoldAndCleansBadSamples) {
  SpectrumOwner owner(4);
  std::vector<float> bins(qel::kSpectrumBins, 7.0f);
  EXPECT_FALSE(qel::copySpectrum(owner, 2, bins)); // no record at that index
  EXPECT_EQ(bins[0], 7.0f);
  owner.SetParamElementValue(3, 0, 0.25f);
  owner.SetParamElementValue(3, 1, std::numeric_limits<float>::quiet_NaN());
  owner.SetParamElementValue(3, 2, std::numeric_limits<float>::infinity());
  ASSERT_TRUE(qel::copySpectrum(owner, 3, bins));
  // Non-finite samples arrive as 0, and element 3, never set, copies as 0 too; only the record's
  // four elements are written, so bins[4] keeps its 7.
  EXPECT_EQ(bins[0], 0.25f);
  EXPECT_EQ(bins[1], 0.0f);
  EXPECT_EQ(bins[2], 0.0f);
  EXPECT_EQ(bins[3], 0.0f);
  EXPECT_EQ(bins[4], 7.0f); // beyond the record's elements: kept

  // A sample far beyond any spectrum: the band follower stays finite and
  // recovers its normal behaviour as the peak falls.
  owner.SetParamElementValue(3, 0, 1e30f);
  owner.SetParamElementValue(3, 1, -1e30f);
  ASSERT_TRUE(qel::copySpectrum(owner, 3, bins));
  qel::AudioBand band{20.0f, 150.0f};
  std::vector<float> huge(qel::kSpectrumBins, 0.0f);
  huge[1] = bins[0];
  huge[2] = bins[1];
  EXPECT_TRUE(std::isfinite(qel::updateAudioBand(band, huge, 0, 0.6f, 0.1f)));
  EXPECT_TRUE(std::isfinite(band.peak));
  std::vector<float> silent(qel::kSpectrumBins, 0.0f);
  EXPECT_TRUE(std::isfinite(qel::updateAudioBand(band, silent, 0, 0.6f, 0.1f)));
  EXPECT_EQ(bins.size(), qel::kSpectrumBins);
}

TEST(BeatPump, PulsesOnEveryQuarterOfTheBar) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float phase, pulse;
  } cases[] = {{0.0f, 1.0f},   {0.125f, 0.125f}, {0.25f, 1.0f}, {-0.3f, 1.0f}, {0.2f, 0.008f},
               {0.99f, 0.000064f}, {nan, 1.0f},  {inf, 1.0f},   {-inf, 1.0f}, {3e38f, 1.0f}};
  // The in-range cases fit (1 - f)^3, f being how far into the current quarter bar the phase is:
  // 0.2 is 4 × 0.2 = 0.8 into its quarter, giving 0.2^3 = 0.008, and 0.99 gives 0.04^3 = 0.000064.
  // A negative, non-finite or huge phase gives the full pulse 1.
  for (const Case& c : cases)
    EXPECT_NEAR(qel::beatPump(c.phase), c.pulse, 1e-5f) << c.phase;
}

TEST(PresetRow, BothRoundingRulesWithClampsAndOddValues) {
  const float below = std::nextafter(0.5f, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The two rules differ on the float just below one half: TruncateHalfUp puts it on row 1, as
  // 0.49999997 + 0.5 rounds to 1.0 in float, while RoundHalfAway gives row 0. Both clamp to 0 ..
  // rows - 1, so the nine-row rule tops out at 8, and both give -1 for NaN.
  qel::PresetRule trunc{nullptr, 10, 20, qel::PresetRounding::TruncateHalfUp};
  qel::PresetRule lround{nullptr, 10, 20, qel::PresetRounding::RoundHalfAway};
  qel::PresetRule nine{nullptr, 9, 23, qel::PresetRounding::TruncateHalfUp};
  struct Case {
    const qel::PresetRule* rule;
    float value;
    int row;
  } cases[] = {
      {&trunc, 0.49f, 0}, {&trunc, 0.5f, 1},   {&trunc, 2.5f, 3},   {&trunc, -0.7f, 0},
      {&trunc, -5.0f, 0}, {&trunc, 8.5f, 9},   {&trunc, 9.0f, 9},   {&trunc, 100.0f, 9},
      {&trunc, 1e6f, 9},  {&trunc, 1e30f, 9},  {&trunc, inf, 9},    {&trunc, -inf, 0},
      {&trunc, below, 1}, {&lround, below, 0}, {&lround, 0.49f, 0}, {&lround, 0.5f, 1},
      {&lround, 2.5f, 3}, {&lround, -0.5f, 0}, {&lround, 8.5f, 9},  {&lround, 1e30f, 9},
      {&nine, 7.5f, 8},   {&nine, 7.49f, 7},   {&trunc, nan, -1},   {&lround, nan, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qel::presetRow(c.value, *c.rule), c.row) << c.value;
}

// The rounding behind presets, option indices and sizes gives the same answer
// on every platform; the C runtimes disagree at the edges (one rounds the
// largest float below one half up to 1).
TEST(Rounding, HalvesAwayFromZeroExactlyAndSaturates) {
  const float belowHalf = std::nextafter(0.5f, 0.0f); // 0.49999997
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float belowInt32Max = std::nextafter(2147483648.0f, 0.0f); // 2147483520
  // 16777217.0f is already 16777216 as a float literal, so that case checks nothing is added; from
  // 2^31 = 2147483648 upward the result saturates at INT32_MAX, infinities go to the matching
  // limit and NaN to 0.
  struct Case {
    float value;
    int32_t rounded;
  } cases[] = {
      {belowHalf, 0},  {-belowHalf, 0},  {0.5f, 1},         {-0.5f, -1},        {1.5f, 2},
      {2.5f, 3},       {-2.5f, -3},      {2.4999998f, 2},   {0.0f, 0},          {-0.0f, 0},
      {8388607.5f, 8388608},             {-8388607.5f, -8388608},               {16777217.0f, 16777216},
      {belowInt32Max, 2147483520},       {2147483648.0f, INT32_MAX},            {3e9f, INT32_MAX},
      {-2147483648.0f, INT32_MIN},       {-3e9f, INT32_MIN},                    {inf, INT32_MAX},
      {-inf, INT32_MIN},                 {nan, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qel::saturatingRound(c.value), c.rounded) << c.value;
  EXPECT_EQ(qel::optionIndex(belowHalf), 0);
  EXPECT_EQ(qel::optionIndex(inf), 0) << "a value that is not finite names option 0";

  // The sign is part of the result: a negative value that rounds to zero gives
  // +0.0, the whole part coming from an integer.
  const double belowHalfDouble = std::nextafter(0.5, 0.0);
  // 4503599627370495.5 is 2^52 - 0.5, the largest double with a half to round; 9007199254740993.0
  // cannot be held as a double and reads as 2^53, so it must come back unchanged.
  struct DoubleCase {
    double value, rounded;
  } doubles[] = {{belowHalfDouble, 0.0},  {-belowHalfDouble, 0.0}, {0.5, 1.0}, {-0.5, -1.0},
                 {4503599627370495.5, 4503599627370496.0}, {9007199254740993.0, 9007199254740992.0},
                 {1e300, 1e300}, {-inf, -inf}};
  for (const DoubleCase& c : doubles) {
    const double rounded = qel::roundHalfAway(c.value);
    EXPECT_EQ(rounded, c.rounded) << c.value;
    EXPECT_EQ(std::signbit(rounded), std::signbit(c.rounded)) << c.value;
  }
  // Unlike saturatingRound, which turns NaN into 0, the double rounding passes NaN through.
  EXPECT_TRUE(std::isnan(qel::roundHalfAway(nan)));
}

TEST(InjectCommon, ReplacesOnlyTheFirstMarker) {
  ASSERT_EQ(commonGlsl[0], '\n');
  // Only the marker text is replaced, so the newline after the first marker stays and the second
  // marker is left as written.
  std::string out = qel::InjectCommon("a\n//COMMON\nb //COMMON\n");
  EXPECT_EQ(out, std::string("a\n") + commonGlsl + "\nb //COMMON\n");
  EXPECT_EQ(qel::InjectCommon("no marker here"), "no marker here");
  EXPECT_EQ(qel::InjectCommon("//COMMO"), "//COMMO");
  std::string common = commonGlsl;
  // The shared text must name each listed helper and carry no version line or uniform of its own.
  for (const char* fn : {"h11", "h22", "vnoise", "fbm", "curl", "ramp"})
    EXPECT_NE(common.find(fn), std::string::npos) << fn;
  EXPECT_EQ(common.find("#version"), std::string::npos);
  EXPECT_EQ(common.find("uniform"), std::string::npos);
}

} // namespace
