// The fire effect: flames, smoke and embers grown out of the input picture.
#pragma once

#include "common/AudioAnalysis.h"
#include "common/FrameClock.h"
#include "common/PresetStore.h"
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"

#include <vector>

class QelFire : public CFFGLPlugin {
public:
  static constexpr uint32_t kParamCount = 21;
  static constexpr uint32_t kFftIndex = 20;
  static constexpr int kPresetRows = 10;
  static constexpr int kEmberCount = 16000;
  static constexpr float kFirstFrameStep = 1.0f / 60.0f;

  // Parameter indices.
  enum Param : uint32_t {
    Preset,
    Palette,
    EmitFrom,
    Threshold,
    Intensity,
    FlameHeight,
    RiseSpeed,
    Turbulence,
    TurbScale,
    Wind,
    Embers,
    EmberSize,
    Smoke,
    Glow,
    VideoMix,
    Detail,
    AudioReact,
    BassToFlare,
    HighToEmbers,
    BpmFlare,
    Fft,
  };

  QelFire();
  ~QelFire() override;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  FFResult SetFloatParameter(uint32_t index, float value) override;
  float GetFloatParameter(uint32_t index) override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

  static const qel::PresetRule& presetRule();

  // What a frame derives from the parameters, the band levels and the beat pulse.
  struct FrameValues {
    float flare, rate, rise, turb, wind, turbScale, cool, intensity;
  };
  static FrameValues deriveFrameValues(const float* paramValues, float bass, float high, float pump);
  // Ember point size for a target height, larger when drawn as heat.
  static float emberSizePx(float emberSize, int targetHeight, int toSim);

  // Simulation field size for a viewport and "Detail" (never below 64 x 36),
  // each side then limited to the largest the driver takes for it. Values too
  // large for the integer range saturate rather than overflow.
  static void simulationSize(const FFGLViewportStruct& viewport, float detail, int maxWidth, int maxHeight,
                             int& simWidth, int& simHeight);

  int pingPongIndex() const { return pingPong; }
  const qel::FrameClock& frameClock() const { return clock; }
  enum class Program { Emit, Sim, Ember, Composite };
  GLuint programName(Program p) const;
  const FFGLFBO& simBuffer(int i) const { return simBuffers[i]; }
  const FFGLFBO& emitBuffer(int i) const { return emitBuffers[i]; }

private:
  // Makes the four framebuffers at the given size when they do not have it.
  bool ensureBuffers(int simWidth, int simHeight);
  void DrawEmbers(GLuint emitTexture, float elapsed, float aspect, float rise, float turb, float wind, float rate,
                  int targetHeight, int toSim);

  float paramValues[kParamCount];
  FFGLShader emitShader;
  FFGLShader simShader;
  FFGLShader emberShader;
  FFGLShader compositeShader;
  FFGLScreenQuad screenQuad;
  FFGLFBO simBuffers[2];
  FFGLFBO emitBuffers[2];
  int pingPong = 0;
  GLuint emberVao = 0;
  // The driver's largest field side in each direction, read once by InitGL.
  int maxSimWidth = 0;
  int maxSimHeight = 0;
  // The last field size the driver refused: not asked for again.
  int refusedWidth = 0;
  int refusedHeight = 0;
  std::vector<float> fftBins;
  qel::AudioBand bassBand{20.0f, 150.0f};
  qel::AudioBand highBand{2000.0f, 12000.0f};
  qel::FrameClock clock;
  int lastPreset = -1;
};
