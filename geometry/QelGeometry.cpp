// The geometry source's GPU resources and frame: one program, one full-screen
// quad, and per frame the animation time, the audio bands, the beat pulse and
// eighteen uniforms before a single draw over the host's framebuffer.
#include "QelGeometry.h"

#include "common/SafeValues.h"

#include "ffgl/FFGLScoped.h"

#include <cmath>
#include <cstdint>

extern const char shapeVertexShader[];
extern const char shapeFragmentShader[];

using namespace ffglex;

namespace {

// Band followers of this source: bass drives the pulse, treble the flash.
constexpr float kBassRise = 0.6f, kBassFall = 0.1f;
constexpr float kHighRise = 0.6f, kHighFall = 0.12f;

// Parameter values are stored as sent; a NaN or an infinity must not reach a
// uniform, where it would spoil every pixel of the picture.
using qel::finiteOrZero;
using qel::optionIndex;
using qel::saturatingRound;
using qel::saturatingTrunc;

} // namespace

float QelGeometry::animationRate(const float* paramValues, float hostBpm) {
  const float speed = finiteOrZero(paramValues[Speed]);
  float rate = speed * speed * 4.0f + 0.1f;
  if (paramValues[BpmSync] > 0.5f && hostBpm > 1.0f)
    rate = rate * (hostBpm / 120.0f);
  return rate;
}

QelGeometry::Uniforms QelGeometry::deriveUniforms(const float* paramValues, const FFGLViewportStruct& viewport,
                                                  float animTime, float bass, float high, float pump) {
  const float w = viewport.width ? float(viewport.width) : 1.0f;
  const float h = viewport.height ? float(viewport.height) : 1.0f;
  const float audioReact = finiteOrZero(paramValues[AudioReact]);

  Uniforms u;
  u.shape = optionIndex(paramValues[Shape]);
  u.motion = optionIndex(paramValues[Motion]);
  // 3 to 32 shapes for 0 to 1; the sum saturates instead of wrapping.
  const int32_t extra = saturatingTrunc(finiteOrZero(paramValues[Count]) * 29.0f);
  u.count = extra > INT32_MAX - 3 ? INT32_MAX : extra + 3;
  u.colorMode = optionIndex(paramValues[Colour]);
  u.fill = paramValues[Filled] > 0.5f ? 1 : 0;
  u.bg = optionIndex(paramValues[Background]);
  u.size = finiteOrZero(finiteOrZero(paramValues[Size]) * 0.4f + 0.04f);
  u.line = finiteOrZero(finiteOrZero(paramValues[LineWidth]) * 2.5f + 0.15f);
  u.spin = finiteOrZero(finiteOrZero(paramValues[Spin]) * 2.0f);
  u.twist = finiteOrZero(paramValues[Twist]);
  u.spread = finiteOrZero(paramValues[Spread]);
  u.glow = finiteOrZero(paramValues[Glow]);
  u.hue = finiteOrZero(paramValues[Hue]);
  u.t = finiteOrZero(animTime);
  u.aspect = w / h;
  u.pulse = finiteOrZero(std::fmax(finiteOrZero(pump) * finiteOrZero(paramValues[BpmPump]),
                             finiteOrZero(bass) * audioReact * finiteOrZero(paramValues[BassToPulse])));
  u.flash = finiteOrZero(finiteOrZero(high) * audioReact * finiteOrZero(paramValues[HighToFlash]) * 0.6f);
  u.pxSize = 1.0f / h;
  return u;
}

FFResult QelGeometry::InitGL(const FFGLViewportStruct* viewport) {
  if (!viewport)
    return FF_FAIL;
  const bool ok = shapeShader.Compile(shapeVertexShader, shapeFragmentShader) && screenQuad.Initialise(false);
  if (!ok) {
    DeInitGL();
    return FF_FAIL;
  }
  currentViewport = *viewport;
  return FF_SUCCESS;
}

FFResult QelGeometry::DeInitGL() {
  shapeShader.FreeGLResources();
  screenQuad.Release();
  return FF_SUCCESS;
}

FFResult QelGeometry::ProcessOpenGL(ProcessOpenGLStruct*) {
  // A source: the frame record is not read, and a frame never fails.
  const qel::FrameTick tick = clock.tick(kFirstFrameStep);
  const float advanced = animTime + tick.step * animationRate(paramValues, bpm);
  // A rate too large to add up (a wild tempo or speed) holds the animation
  // rather than losing the time for good.
  if (std::isfinite(advanced))
    animTime = advanced;

  float bass = 0.0f, high = 0.0f;
  if (qel::copySpectrum(*this, kFftIndex, fftBins)) {
    bass = qel::updateAudioBand(bassBand, fftBins, sampleRate, kBassRise, kBassFall);
    high = qel::updateAudioBand(highBand, fftBins, sampleRate, kHighRise, kHighFall);
  }
  const float pump = qel::beatPump(barPhase);
  const Uniforms u = deriveUniforms(paramValues, currentViewport, animTime, bass, high, pump);

  // Without a program (never built, or already released) there is nothing to draw.
  if (!shapeShader.IsReady())
    return FF_SUCCESS;

  ScopedShaderBinding shader(shapeShader.GetGLID());
  glUniform1i(shapeShader.FindUniform("Shape"), u.shape);
  glUniform1i(shapeShader.FindUniform("Motion"), u.motion);
  glUniform1i(shapeShader.FindUniform("Count"), u.count);
  glUniform1i(shapeShader.FindUniform("ColorMode"), u.colorMode);
  glUniform1i(shapeShader.FindUniform("Fill"), u.fill);
  glUniform1i(shapeShader.FindUniform("Bg"), u.bg);
  shapeShader.Set("Size", u.size);
  shapeShader.Set("Line", u.line);
  shapeShader.Set("Spin", u.spin);
  shapeShader.Set("Twist", u.twist);
  shapeShader.Set("Spread", u.spread);
  shapeShader.Set("Glow", u.glow);
  shapeShader.Set("Hue", u.hue);
  shapeShader.Set("T", u.t);
  shapeShader.Set("Aspect", u.aspect);
  shapeShader.Set("Pulse", u.pulse);
  shapeShader.Set("Flash", u.flash);
  shapeShader.Set("PxSize", u.pxSize);
  screenQuad.Draw();
  return FF_SUCCESS;
}
