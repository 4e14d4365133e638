// The strip-curtain effect: the input redrawn as a curtain of LED dots on
// vertical or horizontal strips, with glow, hot core, shimmer, sparkle, beat
// pump and a chasing outline.
#pragma once

#include "common/AudioAnalysis.h"
#include "common/FrameClock.h"
#include "common/PresetStore.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"

#include <vector>

class QelStrips : public CFFGLPlugin {
public:
  static constexpr uint32_t kParamCount = 21;
  static constexpr uint32_t kFftIndex = 20;
  static constexpr int kPresetRows = 10;

  // Parameter indices.
  enum Param : uint32_t {
    Preset,
    Colour,
    Strips,
    StripCount,
    StripGap,
    PixelPitch,
    Glow,
    Contrast,
    BlackLevel,
    HotCore,
    SourceColour,
    Hue,
    OutlineChase,
    Gaps,
    Mix,
    AudioReact,
    BassToBoost,
    HighToSparkle,
    BpmPump,
    Shimmer,
    Fft,
  };

  QelStrips();
  ~QelStrips() override;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  FFResult SetFloatParameter(uint32_t index, float value) override;
  float GetFloatParameter(uint32_t index) override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

  static const qel::PresetRule& presetRule();

  // Everything the strip shader receives, as a frame derives it from the
  // parameters, the input, the viewport, the band levels, the beat and the clock.
  struct Uniforms {
    float maxUV[2];
    float res[2];
    int colorMode, horizontal, outline, bg;
    float count, gap, pitch, glow, contrast, thresh, core, sourceCol, hue, mix;
    float boost, sparkle, t, step, shimmer;
  };
  static Uniforms deriveUniforms(const float* paramValues, const FFGLTextureStruct& input,
                                 const FFGLViewportStruct& viewport, float bassLevel, float highLevel,
                                 float barPhase, float seconds);

  GLuint programName() const { return stripShader.GetGLID(); }
  const qel::FrameClock& frameClock() const { return clock; }
  const qel::AudioBand& bass() const { return bassBand; }
  const qel::AudioBand& high() const { return highBand; }

private:
  float paramValues[kParamCount];
  int lastPreset = -1;
  FFGLShader stripShader;
  FFGLScreenQuad screenQuad;
  std::vector<float> fftBins;
  qel::AudioBand bassBand{20.0f, 150.0f};
  qel::AudioBand highBand{2000.0f, 12000.0f};
  qel::FrameClock clock;
};
