// The fire effect's GPU resources and frame: emitter mask, heat-and-smoke
// simulation, embers and the composite over the input.
#include "QelFire.h"

#include "common/GlslCommon.h"
#include "common/SafeValues.h"
#include "ffgl/FFGLScoped.h"

#include <algorithm>
#include <climits>
#include <cmath>

extern const char emitFragmentShader[];
extern const char simFragmentShader[];
extern const char emberVertexShader[];
extern const char emberFragmentShader[];
extern const char compositeFragmentShader[];

using namespace ffglex;

namespace {

// Parameter values are stored as sent; a NaN or infinity must not reach a
// uniform, where it would stay in the feedback field for good.
using qel::finiteOrZero;
using qel::optionIndex;
using qel::saturatingRound;
using qel::saturatingTrunc;


} // namespace

QelFire::FrameValues QelFire::deriveFrameValues(const float* paramValues, float bass, float high, float pump) {
  const float audioReact = finiteOrZero(paramValues[AudioReact]);
  const float embers = finiteOrZero(paramValues[Embers]);
  FrameValues v;
  v.flare = std::fmax(pump * finiteOrZero(paramValues[BpmFlare]), bass * audioReact * finiteOrZero(paramValues[BassToFlare]));
  v.rate = std::fmin(1.0f, (high * audioReact * finiteOrZero(paramValues[HighToEmbers]) * 2.5f + 1.0f) *
                               ((0.65f * embers + 0.35f) * embers));
  v.rise = 1.1f * finiteOrZero(paramValues[RiseSpeed]) + 0.15f;
  v.turb = 1.2f * finiteOrZero(paramValues[Turbulence]);
  v.wind = (finiteOrZero(paramValues[Wind]) - 0.5f) * 1.2f;
  v.turbScale = 7.0f * finiteOrZero(paramValues[TurbScale]) + 1.0f;
  v.cool = 0.1f * finiteOrZero(paramValues[FlameHeight]) + 0.88f;
  v.intensity = 2.0f * finiteOrZero(paramValues[Intensity]);
  // Products of huge values can still overflow.
  for (float* value : {&v.flare, &v.rate, &v.rise, &v.turb, &v.wind, &v.turbScale, &v.cool, &v.intensity})
    *value = finiteOrZero(*value);
  return v;
}

float QelFire::emberSizePx(float emberSize, int targetHeight, int toSim) {
  return finiteOrZero((float(targetHeight) / 1080.0f) * (finiteOrZero(emberSize) * 9.0f + 1.8f) * (toSim == 1 ? 1.6f : 1.0f));
}

// The field can be far longer on one side than on the other: a narrow tall
// output (5 x 800 asks for 64 x 10240), an LED strip (8 x 1080: 64 x 8640) or a
// panorama (12000 x 100 at "Detail" 1: 9000 x 75). Every side keeps what the
// size rule gives as long as the driver can make a texture, a renderbuffer and
// a viewport that long (at least 16384 under OpenGL 4.1, read from the driver
// by InitGL). A side beyond that (1 x 1080 asks for 64 x 69120, an absurd
// "Detail" for two billion on both sides) is limited to the driver's maximum
// and the other side is kept: the field is then stretched along that side,
// which lowers its resolution there and nothing else. So every viewport a host
// can give renders, and a frame fails only when the driver refuses the memory.
void QelFire::simulationSize(const FFGLViewportStruct& viewport, float detail, int maxWidth, int maxHeight,
                             int& simWidth, int& simHeight) {
  const float w = viewport.width ? float(viewport.width) : 1.0f;
  const float h = viewport.height ? float(viewport.height) : 1.0f;
  const float aspect = w / h;
  simWidth = saturatingTrunc((detail * 0.5f + 0.25f) * w);
  if (simWidth < 64)
    simWidth = 64;
  simHeight = saturatingRound(float(simWidth) / aspect);
  if (simHeight < 36)
    simHeight = 36;
  if (simWidth > maxWidth)
    simWidth = maxWidth;
  if (simHeight > maxHeight)
    simHeight = maxHeight;
}

GLuint QelFire::programName(Program p) const {
  switch (p) {
  case Program::Emit:
    return emitShader.GetGLID();
  case Program::Sim:
    return simShader.GetGLID();
  case Program::Ember:
    return emberShader.GetGLID();
  case Program::Composite:
    break;
  }
  return compositeShader.GetGLID();
}

FFResult QelFire::InitGL(const FFGLViewportStruct* viewport) {
  if (!viewport)
    return FF_FAIL;
  bool ok = emitShader.Compile(quadVertexShader, emitFragmentShader);
  ok = ok && simShader.Compile(quadVertexShader, qel::InjectCommon(simFragmentShader));
  ok = ok && emberShader.Compile(qel::InjectCommon(emberVertexShader), qel::InjectCommon(emberFragmentShader));
  ok = ok && compositeShader.Compile(quadVertexShader, qel::InjectCommon(compositeFragmentShader));
  ok = ok && screenQuad.Initialise(false);
  if (!ok) {
    DeInitGL();
    return FF_FAIL;
  }
  glGenVertexArrays(1, &emberVao);
  // The field's passes need a texture, a depth renderbuffer and a viewport of
  // its size. The limits are read here, once, so that no frame has to ask.
  GLint maxTexture = 0, maxRenderbuffer = 0, maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  maxSimWidth = std::min({maxTexture, maxRenderbuffer, maxViewport[0]});
  maxSimHeight = std::min({maxTexture, maxRenderbuffer, maxViewport[1]});
  currentViewport = *viewport;
  return FF_SUCCESS;
}

FFResult QelFire::DeInitGL() {
  emitShader.FreeGLResources();
  simShader.FreeGLResources();
  emberShader.FreeGLResources();
  compositeShader.FreeGLResources();
  screenQuad.Release();
  simBuffers[0].Release();
  emitBuffers[0].Release();
  simBuffers[1].Release();
  emitBuffers[1].Release();
  if (emberVao != 0) {
    glDeleteVertexArrays(1, &emberVao);
    emberVao = 0;
  }
  return FF_SUCCESS;
}

bool QelFire::ensureBuffers(int simWidth, int simHeight) {
  // All four are checked, so a half-finished earlier allocation is retried.
  bool sized = true;
  for (int i = 0; i < 2; ++i) {
    sized = sized && int(simBuffers[i].GetWidth()) == simWidth && int(simBuffers[i].GetHeight()) == simHeight &&
            int(emitBuffers[i].GetWidth()) == simWidth && int(emitBuffers[i].GetHeight()) == simHeight;
  }
  if (sized)
    return true;
  // A size the driver says it cannot hold (an absurd "Detail" asks for the
  // largest side both ways: 2 GiB of half floats per buffer at 16384 x 16384)
  // fails the frame before anything is released, so the running field is kept.
  // The driver is asked through a proxy texture: nothing is made and no error
  // lands in the host's context. Its refusal of a size does not change, so it
  // is remembered and the frames that keep asking for that size fail without
  // a query. Only a refusal is remembered: a query that did not go through
  // tells nothing, and the allocation itself is tried.
  if (simWidth == refusedWidth && simHeight == refusedHeight)
    return false;
  if (FFGLFBO::CanInitialise(GLuint(simWidth), GLuint(simHeight), GL_RGBA16F) == FFGLFBO::SizeAnswer::No) {
    refusedWidth = simWidth;
    refusedHeight = simHeight;
    return false;
  }

  for (int i = 0; i < 2; ++i) {
    simBuffers[i].Release();
    emitBuffers[i].Release();
    if (!simBuffers[i].Initialise(GLuint(simWidth), GLuint(simHeight), GL_RGBA16F))
      return false;
    if (!emitBuffers[i].Initialise(GLuint(simWidth), GLuint(simHeight), GL_RGBA16F))
      return false;
    ScopedFBOBinding simBinding(simBuffers[i].GetFBOHandle(), ScopedFBOBinding::RB_REVERT);
    glViewport(0, 0, simWidth, simHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    {
      ScopedFBOBinding emitBinding(emitBuffers[i].GetFBOHandle(), ScopedFBOBinding::RB_REVERT);
      glClear(GL_COLOR_BUFFER_BIT);
    }
  }
  return true;
}

FFResult QelFire::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
  if (!pGL || pGL->numInputTextures == 0 || !pGL->inputTextures || !pGL->inputTextures[0])
    return FF_FAIL;
  const FFGLTextureStruct& input = *pGL->inputTextures[0];

  const float w = currentViewport.width ? float(currentViewport.width) : 1.0f;
  const float h = currentViewport.height ? float(currentViewport.height) : 1.0f;
  const float aspect = w / h;

  const qel::FrameTick tick = clock.tick(kFirstFrameStep);

  int simWidth = 0, simHeight = 0;
  simulationSize(currentViewport, paramValues[Detail], maxSimWidth, maxSimHeight, simWidth, simHeight);
  if (!ensureBuffers(simWidth, simHeight))
    return FF_FAIL;

  float bass = 0.0f, high = 0.0f;
  if (qel::copySpectrum(*this, kFftIndex, fftBins)) {
    bass = qel::updateAudioBand(bassBand, fftBins, sampleRate, 0.6f, 0.1f);
    high = qel::updateAudioBand(highBand, fftBins, sampleRate, 0.7f, 0.15f);
  }

  const FrameValues v = deriveFrameValues(paramValues, bass, high, qel::beatPump(barPhase));
  const float maxU = qel::usedTextureFraction(input.Width, input.HardwareWidth);
  const float maxV = qel::usedTextureFraction(input.Height, input.HardwareHeight);
  const float texelX = 1.0f / float(simWidth);
  const float texelY = 1.0f / float(simHeight);
  const int palette = optionIndex(paramValues[Palette]);
  const int p = pingPong;

  // Emitter mask from the input, compared with last frame's luma for motion.
  {
    ScopedFBOBinding fbo(emitBuffers[p].GetFBOHandle(), ScopedFBOBinding::RB_REVERT);
    glViewport(0, 0, simWidth, simHeight);
    ScopedShaderBinding shader(emitShader.GetGLID());
    ScopedSamplerActivation unit(0);
    Scoped2DTextureBinding inputTexture(input.Handle);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, emitBuffers[p ^ 1].GetTextureInfo().Handle);
    emitShader.Set("InputTexture", 0);
    emitShader.Set("PrevEmit", 1);
    emitShader.Set("MaxUV", maxU, maxV);
    emitShader.Set("Texel", texelX, texelY);
    emitShader.Set("Source", optionIndex(paramValues[EmitFrom]));
    emitShader.Set("Thresh", finiteOrZero(paramValues[Threshold]));
    screenQuad.Draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }

  // One step of the heat-and-smoke field, then embers add their heat to it.
  {
    ScopedFBOBinding fbo(simBuffers[p].GetFBOHandle(), ScopedFBOBinding::RB_REVERT);
    glViewport(0, 0, simWidth, simHeight);
    {
      ScopedShaderBinding shader(simShader.GetGLID());
      ScopedSamplerActivation unit(0);
      Scoped2DTextureBinding prevTexture(simBuffers[p ^ 1].GetTextureInfo().Handle);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, emitBuffers[p].GetTextureInfo().Handle);
      simShader.Set("Prev", 0);
      simShader.Set("Emit", 1);
      simShader.Set("MaxUV", 1.0f, 1.0f);
      simShader.Set("Texel", texelX, texelY);
      simShader.Set("Aspect", aspect);
      simShader.Set("Dt", tick.step);
      simShader.Set("Time", tick.elapsed);
      simShader.Set("Rise", v.rise);
      simShader.Set("Turb", v.turb);
      simShader.Set("TScale", v.turbScale);
      simShader.Set("Wind", v.wind);
      simShader.Set("Cool", v.cool);
      simShader.Set("Intens", v.intensity);
      simShader.Set("Flare", v.flare);
      simShader.Set("Smoke", finiteOrZero(paramValues[Smoke]));
      screenQuad.Draw();
      glBindTexture(GL_TEXTURE_2D, 0);
      glActiveTexture(GL_TEXTURE0);
    }
    if (v.rate > 0.001f)
      DrawEmbers(emitBuffers[p].GetTextureInfo().Handle, tick.elapsed, aspect, v.rise, v.turb, v.wind, v.rate, simHeight, 1);
  }

  // Composite into whatever framebuffer the host had bound.
  glViewport(qel::viewportSide(currentViewport.x), qel::viewportSide(currentViewport.y), qel::viewportSide(currentViewport.width),
             qel::viewportSide(currentViewport.height));
  {
    ScopedShaderBinding shader(compositeShader.GetGLID());
    ScopedSamplerActivation unit(0);
    Scoped2DTextureBinding inputTexture(input.Handle);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, simBuffers[p].GetTextureInfo().Handle);
    compositeShader.Set("InputTexture", 0);
    compositeShader.Set("Sim", 1);
    compositeShader.Set("MaxUV", maxU, maxV);
    compositeShader.Set("SimTexel", texelX, texelY);
    compositeShader.Set("Palette", palette);
    compositeShader.Set("Glow", finiteOrZero(paramValues[Glow]));
    compositeShader.Set("VideoMix", finiteOrZero(paramValues[VideoMix]));
    compositeShader.Set("SmokeAmt", finiteOrZero(paramValues[Smoke]));
    screenQuad.Draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }

  if (v.rate > 0.001f)
    DrawEmbers(emitBuffers[p].GetTextureInfo().Handle, tick.elapsed, aspect, v.rise, v.turb, v.wind, v.rate,
               saturatingTrunc(h), 0);

  pingPong = p ^ 1;
  return FF_SUCCESS;
}

void QelFire::DrawEmbers(GLuint emitTexture, float elapsed, float aspect, float rise, float turb, float wind,
                         float rate, int targetHeight, int toSim) {
  ScopedShaderBinding shader(emberShader.GetGLID());
  ScopedSamplerActivation unit(0);
  Scoped2DTextureBinding texture(emitTexture);
  emberShader.Set("Emit", 0);
  emberShader.Set("Time", elapsed);
  emberShader.Set("Aspect", aspect);
  emberShader.Set("Rise", rise);
  emberShader.Set("Turb", turb);
  emberShader.Set("Wind", wind);
  emberShader.Set("Rate", rate);
  emberShader.Set("SizePx", emberSizePx(paramValues[EmberSize], targetHeight, toSim));
  emberShader.Set("Gain", 1.0f);
  emberShader.Set("Palette", optionIndex(paramValues[Palette]));
  emberShader.Set("ToSim", toSim);
  glEnable(GL_PROGRAM_POINT_SIZE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glBindVertexArray(emberVao);
  glDrawArrays(GL_POINTS, 0, kEmberCount);
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_PROGRAM_POINT_SIZE);
}
