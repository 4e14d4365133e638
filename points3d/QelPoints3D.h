// The point-cloud effect: the input picture as an additive cloud of GPU points
// pushed out of the picture plane by brightness, under an orbiting camera.
#pragma once

#include "common/AudioAnalysis.h"
#include "common/FrameClock.h"
#include "common/PresetStore.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"

#include <vector>

class QelPoints3D : public CFFGLPlugin {
public:
  static constexpr uint32_t kParamCount = 24;
  static constexpr uint32_t kFftIndex = 23;
  static constexpr int kPresetRows = 9;
  static constexpr int kMinColumns = 64;
  static constexpr int kMaxColumns = 640;
  static constexpr int kMinRows = 8;

  // Parameter indices.
  enum Param : uint32_t {
    Preset,
    Colour,
    Density,
    PointSize,
    Depth,
    Threshold,
    DepthSmooth,
    InvertDepth,
    Tilt,
    Orbit,
    AutoSway,
    Zoom,
    AudioReact,
    BassToDepth,
    MidToScatter,
    HighToSparkle,
    Ripple,
    BpmPump,
    Glow,
    VideoUnder,
    TintRed,
    TintGreen,
    TintBlue,
    Fft,
  };

  QelPoints3D();
  ~QelPoints3D() override;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  FFResult SetFloatParameter(uint32_t index, float value) override;
  float GetFloatParameter(uint32_t index) override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

  static const qel::PresetRule& presetRule();

  // The routed audio drives of a frame: depth pump, scatter and sparkle before
  // the shader's own gains, and the overall level that strengthens the ripple.
  struct Drives {
    float bassDrive, midDrive, highDrive, vol;
  };
  static Drives deriveDrives(const float* paramValues, float bass, float mid, float high, float pump);

  // Points across from "Density" (64 to 640) and rows from the input's shape
  // (at least 8). A density outside 0 to 1 is held to that column range, so a
  // wild value can neither overflow nor ask for an absurd number of points.
  static void gridSize(float density, uint32_t inputWidth, uint32_t inputHeight, int& cols, int& rows);

  // The camera's distance from the picture centre: 2.4 at "Zoom" 0, 0.6 at 1.
  static float cameraDistance(float zoom);

  // Projection x view x tilt x yaw, column by column, for column vectors.
  static void cameraMatrix(float tilt, float orbit, float autoSway, float zoom, float time, float viewAspect,
                           float mvp[16]);

  // Point diameter in pixels for a point at the camera distance.
  static float pointSizePx(float viewHeight, float pointSize, int gridCols);

  enum class Program { Points, Background };
  GLuint programName(Program p) const;
  GLuint pointsVertexArray() const { return pointsVao; }
  const qel::FrameClock& frameClock() const { return clock; }
  const qel::AudioBand& bassLevels() const { return bassBand; }
  const qel::AudioBand& midLevels() const { return midBand; }
  const qel::AudioBand& highLevels() const { return highBand; }
  int lastPresetRow() const { return lastPreset; }

private:
  float paramValues[kParamCount];
  FFGLShader pointsShader;
  FFGLShader backgroundShader;
  FFGLScreenQuad screenQuad;
  GLuint pointsVao = 0;
  std::vector<float> fftBins;
  qel::AudioBand bassBand{20.0f, 150.0f};
  qel::AudioBand midBand{150.0f, 2000.0f};
  qel::AudioBand highBand{2000.0f, 12000.0f};
  // Only the elapsed time is used; the shared clock's frame step is not.
  qel::FrameClock clock;
  int lastPreset = -1;
};
