// The strip-curtain effect's GPU resources and frame: one full-viewport pass
// of the strip shader into the host's framebuffer.
#include "QelStrips.h"

#include "common/SafeValues.h"

#include "common/GlslCommon.h"
#include "ffgl/FFGLScoped.h"

#include <cmath>

// Fragment shader source, paired in InitGL with the shared quadVertexShader.
extern const char stripFragmentShader[];

using namespace ffglex;

namespace {

// Band follower speeds of this effect.
constexpr float kBassRise = 0.6f, kBassFall = 0.1f;
// Both followers rise at 0.6, but the high band falls at 0.12 against the bass band's 0.1; the
// values go to updateAudioBand as its rise and fall factors.
constexpr float kHighRise = 0.6f, kHighFall = 0.12f;

// Parameter values are stored as sent; a NaN or infinity (also one made by
// the arithmetic below) reaches no uniform.
using qel::finiteOrZero;
using qel::optionIndex;

// Two-way options and booleans: on when strictly above one half.
int isOn(float v) { return v > 0.5f ? 1 : 0; }


} // namespace

// Maps the stored raw parameter values, the two band levels, the bar phase and the time into every
// value the strip shader receives. It touches no GL state, so it can run without a context.
QelStrips::Uniforms QelStrips::deriveUniforms(const float* p, const FFGLTextureStruct& input,
                                              const FFGLViewportStruct& viewport, float bassLevel, float highLevel,
                                              float barPhase, float seconds) {
  const float audioReact = finiteOrZero(p[AudioReact]);
  const float pump = qel::beatPump(barPhase);

  Uniforms u;
  // The share of the allocated texture that the picture fills along each axis, so the shader can
  // scale its coordinates to the used part.
  u.maxUV[0] = qel::usedTextureFraction(input.Width, input.HardwareWidth);
  u.maxUV[1] = qel::usedTextureFraction(input.Height, input.HardwareHeight);
  // A zero viewport side becomes 1 so the shader never divides by zero.
  u.res[0] = viewport.width ? float(viewport.width) : 1.0f;
  u.res[1] = viewport.height ? float(viewport.height) : 1.0f;
  u.colorMode = optionIndex(p[Colour]);
  u.horizontal = isOn(p[Strips]);
  u.outline = isOn(p[OutlineChase]);
  u.bg = optionIndex(p[Gaps]);
  // 24 strips at 0 and 240 at 1; at 0.5, floor(108) + 24 = 132. A non-finite input is first turned
  // to 0, giving 24.
  u.count = finiteOrZero(std::floor(finiteOrZero(p[StripCount]) * 216.0f) + 24.0f);
  u.gap = finiteOrZero(finiteOrZero(p[StripGap]) * 0.9f);
  // Pixel pitch spans 0.4 to 2.4 over the 0-to-1 slider.
  u.pitch = finiteOrZero(finiteOrZero(p[PixelPitch]) * 2.0f + 0.4f);
  u.glow = finiteOrZero(p[Glow]);
  u.contrast = finiteOrZero(p[Contrast]);
  u.thresh = finiteOrZero(finiteOrZero(p[BlackLevel]) * 0.8f);
  u.core = finiteOrZero(p[HotCore]);
  u.sourceCol = finiteOrZero(p[SourceColour]);
  u.hue = finiteOrZero(p[Hue]);
  u.mix = finiteOrZero(p[Mix]);
  // The larger of the beat drive and the audio-gated bass drive, scaled by 0.6. For example, pump
  // 1 with BpmPump 0.5 gives 0.5, and bass 0.8 × react 1 × 0.5 gives 0.4, so the boost is 0.6 ×
  // 0.5 = 0.3.
  u.boost = finiteOrZero(0.6f * std::fmax(pump * finiteOrZero(p[BpmPump]),
                                    bassLevel * audioReact * finiteOrZero(p[BassToBoost])));
  // Audio React gates sparkle as it does the bass boost, so with it at 0 neither follows the
  // sound.
  u.sparkle = finiteOrZero(audioReact * highLevel * finiteOrZero(p[HighToSparkle]));
  u.t = seconds;
  // Sixteen chase steps a bar while the host sends a bar phase; otherwise four a second.
  u.step = finiteOrZero(barPhase > 0.0f ? std::floor(16.0f * barPhase) : 4.0f * seconds);
  u.shimmer = finiteOrZero(p[Shimmer]);
  return u;
}

// A null viewport fails at once; otherwise the viewport is kept for the Res uniform of each frame.
FFResult QelStrips::InitGL(const FFGLViewportStruct* viewport) {
  if (!viewport)
    return FF_FAIL;
  // If compiling fails, the quad is never initialised; DeInitGL then frees whatever was created
  // before FF_FAIL goes back.
  if (!stripShader.Compile(quadVertexShader, stripFragmentShader) || !screenQuad.Initialise(false)) {
    DeInitGL();
    return FF_FAIL;
  }
  currentViewport = *viewport;
  return FF_SUCCESS;
}

// Frees the program and the quad and reports success in every case.
FFResult QelStrips::DeInitGL() {
  stripShader.FreeGLResources();
  screenQuad.Release();
  return FF_SUCCESS;
}

FFResult QelStrips::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
  if (!pGL || pGL->numInputTextures == 0 || !pGL->inputTextures || !pGL->inputTextures[0])
    return FF_FAIL;
  const FFGLTextureStruct& input = *pGL->inputTextures[0];

  // Only the seconds since the first frame are used; the step is not.
  const float seconds = clock.tick(0.0f).elapsed;

  // The levels stay 0 on a frame with no spectrum copy, so the audio terms of boost and sparkle
  // drop out.
  float bassLevel = 0.0f, highLevel = 0.0f;
  if (qel::copySpectrum(*this, kFftIndex, fftBins)) {
    bassLevel = qel::updateAudioBand(bassBand, fftBins, sampleRate, kBassRise, kBassFall);
    highLevel = qel::updateAudioBand(highBand, fftBins, sampleRate, kHighRise, kHighFall);
  }

  const Uniforms u = deriveUniforms(paramValues, input, currentViewport, bassLevel, highLevel, barPhase, seconds);

  // The scoped bindings restore the previous program, sampler unit and texture when the function
  // returns.
  ScopedShaderBinding shader(stripShader.GetGLID());
  ScopedSamplerActivation unit(0);
  Scoped2DTextureBinding inputTexture(input.Handle);
  // Sampler 0 matches the unit activated just above.
  stripShader.Set("InputTexture", 0);
  stripShader.Set("MaxUV", u.maxUV[0], u.maxUV[1]);
  stripShader.Set("Res", u.res[0], u.res[1]);
  // Modes and switches go in as integers; a location of -1 from FindUniform is ignored by GL.
  glUniform1i(stripShader.FindUniform("ColorMode"), u.colorMode);
  glUniform1i(stripShader.FindUniform("Horizontal"), u.horizontal);
  glUniform1i(stripShader.FindUniform("Outline"), u.outline);
  glUniform1i(stripShader.FindUniform("Bg"), u.bg);
  stripShader.Set("Count", u.count);
  stripShader.Set("Gap", u.gap);
  stripShader.Set("Pitch", u.pitch);
  stripShader.Set("Glow", u.glow);
  stripShader.Set("Contrast", u.contrast);
  stripShader.Set("Thresh", u.thresh);
  stripShader.Set("Core", u.core);
  stripShader.Set("SourceCol", u.sourceCol);
  stripShader.Set("Hue", u.hue);
  stripShader.Set("Mix", u.mix);
  stripShader.Set("Boost", u.boost);
  stripShader.Set("Sparkle", u.sparkle);
  stripShader.Set("T", u.t);
  stripShader.Set("Step", u.step);
  stripShader.Set("Shimmer", u.shimmer);
  // One full-viewport draw with everything set above; no blending is changed.
  screenQuad.Draw();
  return FF_SUCCESS;
}
