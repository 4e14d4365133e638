// The geometry source: animated 2D shape loops drawn in one fragment-shader
// pass over a transparent or black background, with optional reaction to the
// audio spectrum, the host tempo and the bar phase. It takes no input.
#pragma once

#include "common/AudioAnalysis.h"
#include "common/FrameClock.h"
#include "common/PresetStore.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"

#include <vector>

class QelGeometry : public CFFGLPlugin {
public:
  static constexpr uint32_t kParamCount = 21;
  static constexpr uint32_t kFftIndex = 20;
  static constexpr int kPresetRows = 10;
  // The animation time does not move on the first frame.
  static constexpr float kFirstFrameStep = 0.0f;

  // Parameter indices.
  enum Param : uint32_t {
    Preset,
    Shape,
    Motion,
    Count,
    Size,
    LineWidth,
    Filled,
    Speed,
    Spin,
    Twist,
    Spread,
    Glow,
    Colour,
    Hue,
    Background,
    BpmSync,
    AudioReact,
    BassToPulse,
    HighToFlash,
    BpmPump,
    Fft,
  };

  QelGeometry();
  ~QelGeometry() override;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  FFResult SetFloatParameter(uint32_t index, float value) override;
  float GetFloatParameter(uint32_t index) override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

  static const qel::PresetRule& presetRule();

  // Everything the shader receives in one frame.
  struct Uniforms {
    int shape, motion, count, colorMode, fill, bg;
    float size, line, spin, twist, spread, glow, hue, t, aspect, pulse, flash, pxSize;
  };
  // The uniforms for the given parameter values, viewport, animation time, band
  // levels and beat pulse. No value that is not finite comes out of it.
  static Uniforms deriveUniforms(const float* paramValues, const FFGLViewportStruct& viewport, float animTime,
                                 float bass, float high, float pump);
  // Animation time per second of real time: from "Speed", scaled by the host
  // tempo when "BPM Sync" is on.
  static float animationRate(const float* paramValues, float hostBpm);

  float animationTime() const { return animTime; }
  const qel::FrameClock& frameClock() const { return clock; }
  const qel::AudioBand& bass() const { return bassBand; }
  const qel::AudioBand& high() const { return highBand; }
  GLuint programName() const { return shapeShader.GetGLID(); }

private:
  float paramValues[kParamCount];
  int lastPreset = -1;
  FFGLShader shapeShader;
  FFGLScreenQuad screenQuad;
  std::vector<float> fftBins;
  qel::AudioBand bassBand{20.0f, 150.0f};
  qel::AudioBand highBand{2000.0f, 12000.0f};
  qel::FrameClock clock;
  float animTime = 0.0f;
};
