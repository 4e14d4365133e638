// The point cloud's GPU resources and frame: a background pass that shows the
// input (or black) under the cloud, then one additive draw of a point per grid
// cell that the point program lifts out of the picture plane.
#include "QelPoints3D.h"

#include "common/SafeValues.h"

#include "ffgl/FFGLScoped.h"

#include <algorithm>
#include <climits>
#include <cmath>

extern const char pointsVertexShader[];
extern const char pointsFragmentShader[];
extern const char backgroundVertexShader[];
extern const char backgroundFragmentShader[];

using namespace ffglex;

namespace {

// Rise and fall factors of the three band followers.
constexpr float kBassRise = 0.6f, kBassFall = 0.12f;
constexpr float kMidRise = 0.5f, kMidFall = 0.1f;
constexpr float kHighRise = 0.7f, kHighFall = 0.18f;

// Degrees to radians, the single-precision constant both camera angles use.
constexpr float kDegToRad = 0.0174533f;
// 1 / tan of half the 40 degree vertical field of view.
constexpr float kFocal = 2.7474761f;
// Depth terms of the projection with near plane 0.05 and far plane 50.
constexpr float kDepthScale = 1.002002f;
constexpr float kDepthOffset = 0.1001001f;

// Parameter values are stored as sent; a NaN or infinity must not reach a
// uniform, where it would poison every point of the cloud.
using qel::finiteOrZero;
using qel::optionIndex;
using qel::saturatingRound;

// A side of 0 counts as 1, so no ratio of sides divides by zero.
float sideOrOne(uint32_t side) { return side > 0 ? float(side) : 1.0f; }

} // namespace

QelPoints3D::Drives QelPoints3D::deriveDrives(const float* paramValues, float bass, float mid, float high, float pump) {
  const float audioReact = finiteOrZero(paramValues[AudioReact]);
  Drives d;
  d.bassDrive = finiteOrZero(paramValues[BassToDepth]) * std::max(finiteOrZero(paramValues[BpmPump]) * pump, audioReact * bass);
  d.midDrive = (audioReact * mid) * finiteOrZero(paramValues[MidToScatter]);
  d.highDrive = (audioReact * high) * finiteOrZero(paramValues[HighToSparkle]);
  d.vol = audioReact * (high + (mid + bass)) / 3.0f;
  // Products of huge values can still overflow.
  for (float* value : {&d.bassDrive, &d.midDrive, &d.highDrive, &d.vol})
    *value = finiteOrZero(*value);
  return d;
}

void QelPoints3D::gridSize(float density, uint32_t inputWidth, uint32_t inputHeight, int& cols, int& rows) {
  const float across = finiteOrZero(density) * 576.0f;
  if (across >= float(kMaxColumns - kMinColumns))
    cols = kMaxColumns;
  else if (across > 0.0f)
    cols = static_cast<int>(across) + kMinColumns; // truncated toward zero
  else
    cols = kMinColumns;
  const float inputAspect = sideOrOne(inputWidth) / sideOrOne(inputHeight);
  rows = saturatingRound(float(cols) / std::max(inputAspect, 0.2f));
  if (rows < kMinRows)
    rows = kMinRows;
}

float QelPoints3D::cameraDistance(float zoom) { return finiteOrZero(2.4f - 1.8f * finiteOrZero(zoom)); }

void QelPoints3D::cameraMatrix(float tilt, float orbit, float autoSway, float zoom, float time, float viewAspect,
                               float mvp[16]) {
  const float tiltAngle = finiteOrZero((finiteOrZero(tilt) - 0.5f) * 120.0f * kDegToRad);
  const float yawAngle =
      finiteOrZero((std::sin(0.35f * time) * (finiteOrZero(autoSway) * 40.0f) + (finiteOrZero(orbit) - 0.5f) * 180.0f) * kDegToRad);
  const float d = cameraDistance(zoom);
  const float a = viewAspect;
  const float ct = std::cos(tiltAngle), st = std::sin(tiltAngle);
  const float cy = std::cos(yawAngle), sy = std::sin(yawAngle);
  // P x T x Rx x Ry multiplied out; element (column c, row r) at 4c + r.
  // clang-format off
  const float m[16] = {
      kFocal * cy / a, kFocal * st * sy,  kDepthScale * ct * sy,  ct * sy,
      0.0f,            kFocal * ct,       -kDepthScale * st,      -st,
      kFocal * sy / a, -kFocal * st * cy, -kDepthScale * ct * cy, -ct * cy,
      0.0f,            0.0f,              kDepthScale * d - kDepthOffset, d,
  };
  // clang-format on
  for (int i = 0; i < 16; ++i)
    mvp[i] = finiteOrZero(m[i]);
}

float QelPoints3D::pointSizePx(float viewHeight, float pointSize, int gridCols) {
  return finiteOrZero((viewHeight / 1080.0f) * (7.0f * finiteOrZero(pointSize) + 0.6f) * (320.0f / float(gridCols)));
}

GLuint QelPoints3D::programName(Program p) const {
  return p == Program::Points ? pointsShader.GetGLID() : backgroundShader.GetGLID();
}

FFResult QelPoints3D::InitGL(const FFGLViewportStruct* viewport) {
  if (!viewport)
    return FF_FAIL;
  bool ok = pointsShader.Compile(pointsVertexShader, pointsFragmentShader);
  ok = ok && backgroundShader.Compile(backgroundVertexShader, backgroundFragmentShader);
  ok = ok && screenQuad.Initialise(false);
  if (!ok) {
    DeInitGL();
    return FF_FAIL;
  }
  glGenVertexArrays(1, &pointsVao);
  currentViewport = *viewport;
  return FF_SUCCESS;
}

FFResult QelPoints3D::DeInitGL() {
  pointsShader.FreeGLResources();
  backgroundShader.FreeGLResources();
  screenQuad.Release();
  if (pointsVao != 0) {
    glDeleteVertexArrays(1, &pointsVao);
    pointsVao = 0;
  }
  return FF_SUCCESS;
}

FFResult QelPoints3D::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
  if (!pGL || pGL->numInputTextures == 0 || !pGL->inputTextures || !pGL->inputTextures[0])
    return FF_FAIL;
  const FFGLTextureStruct& input = *pGL->inputTextures[0];
  const float viewHeight = sideOrOne(currentViewport.height);
  const float viewAspect = sideOrOne(currentViewport.width) / viewHeight;

  const float time = clock.tick(0.0f).elapsed;

  float bass = 0.0f, mid = 0.0f, high = 0.0f;
  if (qel::copySpectrum(*this, kFftIndex, fftBins)) {
    bass = qel::updateAudioBand(bassBand, fftBins, sampleRate, kBassRise, kBassFall);
    mid = qel::updateAudioBand(midBand, fftBins, sampleRate, kMidRise, kMidFall);
    high = qel::updateAudioBand(highBand, fftBins, sampleRate, kHighRise, kHighFall);
  }
  const Drives drives = deriveDrives(paramValues, bass, mid, high, qel::beatPump(barPhase));

  float mvp[16];
  cameraMatrix(paramValues[Tilt], paramValues[Orbit], paramValues[AutoSway], paramValues[Zoom], time, viewAspect, mvp);

  int gridCols = 0, gridRows = 0;
  gridSize(paramValues[Density], input.Width, input.Height, gridCols, gridRows);
  const float inputAspect = sideOrOne(input.Width) / sideOrOne(input.Height);
  const float maxU = qel::usedTextureFraction(input.Width, input.HardwareWidth);
  const float maxV = qel::usedTextureFraction(input.Height, input.HardwareHeight);

  // The input, or opaque black, under the cloud.
  {
    ScopedShaderBinding shader(backgroundShader.GetGLID());
    ScopedSamplerActivation unit(0);
    Scoped2DTextureBinding inputTexture(input.Handle);
    backgroundShader.Set("InputTexture", 0);
    backgroundShader.Set("MaxUV", maxU, maxV);
    backgroundShader.Set("Bg", finiteOrZero(paramValues[VideoUnder]));
    screenQuad.Draw();
  }

  // One point per grid cell, added onto the background.
  {
    ScopedShaderBinding shader(pointsShader.GetGLID());
    ScopedSamplerActivation unit(0);
    Scoped2DTextureBinding inputTexture(input.Handle);
    pointsShader.Set("InputTexture", 0);
    pointsShader.Set("MaxUV", maxU, maxV);
    glUniform2i(pointsShader.FindUniform("Grid"), gridCols, gridRows);
    glUniformMatrix4fv(pointsShader.FindUniform("MVP"), 1, GL_FALSE, mvp);
    pointsShader.Set("Aspect", inputAspect);
    pointsShader.Set("Depth", finiteOrZero(1.2f * finiteOrZero(paramValues[Depth])));
    pointsShader.Set("Thresh", finiteOrZero(0.8f * finiteOrZero(paramValues[Threshold])));
    pointsShader.Set("Smooth", finiteOrZero(paramValues[DepthSmooth]));
    pointsShader.Set("Invert", paramValues[InvertDepth] > 0.5f ? 1.0f : 0.0f);
    pointsShader.Set("SizePx", pointSizePx(viewHeight, paramValues[PointSize], gridCols));
    pointsShader.Set("CamDist", cameraDistance(paramValues[Zoom]));
    pointsShader.Set("Bass", finiteOrZero(1.2f * drives.bassDrive));
    pointsShader.Set("Mid", drives.midDrive);
    pointsShader.Set("High", drives.highDrive);
    pointsShader.Set("Vol", drives.vol);
    pointsShader.Set("Wave", finiteOrZero(paramValues[Ripple]));
    pointsShader.Set("Time", time);
    pointsShader.Set("Glow", finiteOrZero(1.6f * finiteOrZero(paramValues[Glow]) + 0.2f));
    glUniform1i(pointsShader.FindUniform("ColourMode"), optionIndex(paramValues[Colour]));
    pointsShader.Set("Tint", finiteOrZero(paramValues[TintRed]), finiteOrZero(paramValues[TintGreen]),
                     finiteOrZero(paramValues[TintBlue]));
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glBindVertexArray(pointsVao);
    glDrawArrays(GL_POINTS, 0, gridCols * gridRows);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_PROGRAM_POINT_SIZE);
  }
  return FF_SUCCESS;
}
