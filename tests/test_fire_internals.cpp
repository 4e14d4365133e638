// The fire effect driven in-process through the kit's plugMain, so the test
// can look inside: its framebuffers, ping-pong index, derived frame values,
// OpenGL state, allocations and uniform look-ups per frame.
#include "common/GlslCommon.h"
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLGL.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLScoped.h"
#include "ffgl/FFGLShader.h"
#include "fire/QelFire.h"
#include "alloc_counter.h"
#include "gl_test_env.h"
#include "host_unpack_buffer.h"
#include "gl_uniforms.h"
#include "host/plugin.h"
#include "test_support.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>


extern const char emitFragmentShader[];
extern const char simFragmentShader[];
extern const char emberVertexShader[];
extern const char emberFragmentShader[];
extern const char compositeFragmentShader[];

// glGetIntegerv, glClear, glDrawArrays and glTexImage2D are OpenGL 1.1 calls,
// outside GLEW; on Linux this program defines them itself, so every call in
// the process lands here first. glGetIntegerv counts the queries of the limits
// a field size depends on and can play a driver whose viewports are less tall
// than they are; glClear and glDrawArrays note which framebuffer they drew
// into; glTexImage2D can play a driver that rejects proxy queries. Windows
// resolves these calls through opengl32's import table, where a program
// cannot step in front of them.
namespace {
long limitQueries = 0;
GLint fakeMaxViewportHeight = 0; // 0: the driver's own answer

// A clear or a draw, with the draw framebuffer it went into.
struct DrawCall {
  GLuint framebuffer;
  bool isClear;
  GLbitfield clearMask;
  GLfloat clearColour[4];
};
bool recordDrawCalls = false;
std::vector<DrawCall> drawCalls;

// Proxy queries of this width (or of every width, at -1) are rejected with
// an error, leaving the proxy as it was; 0 rejects none.
GLsizei rejectProxyWidth = 0;
long rejectedProxyQueries = 0;
} // namespace
#if defined(__linux__)
#include <dlfcn.h>
constexpr bool kInterposesGL11 = true;
extern "C" void GLAPIENTRY glGetIntegerv(GLenum name, GLint* values) {
  static auto real = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLint*)>(dlsym(RTLD_NEXT, "glGetIntegerv"));
  real(name, values);
  if (name == GL_MAX_TEXTURE_SIZE || name == GL_MAX_RENDERBUFFER_SIZE || name == GL_MAX_VIEWPORT_DIMS)
    ++limitQueries;
  if (name == GL_MAX_VIEWPORT_DIMS && fakeMaxViewportHeight > 0)
    values[1] = fakeMaxViewportHeight;
}
namespace {
void recordDrawCall(bool isClear, GLbitfield mask) {
  if (!recordDrawCalls)
    return;
  DrawCall call{0, isClear, mask, {0, 0, 0, 0}};
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  call.framebuffer = GLuint(framebuffer);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, call.clearColour);
  drawCalls.push_back(call);
}
} // namespace
extern "C" void GLAPIENTRY glClear(GLbitfield mask) {
  static auto real = reinterpret_cast<void(GLAPIENTRY*)(GLbitfield)>(dlsym(RTLD_NEXT, "glClear"));
  recordDrawCall(true, mask);
  real(mask);
}
extern "C" void GLAPIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static auto real = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLint, GLsizei)>(dlsym(RTLD_NEXT, "glDrawArrays"));
  recordDrawCall(false, 0);
  real(mode, first, count);
}
extern "C" void GLAPIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                        GLsizei height, GLint border, GLenum format, GLenum type,
                                        const void* pixels) {
  static auto real = reinterpret_cast<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum,
                                                        GLenum, const void*)>(dlsym(RTLD_NEXT, "glTexImage2D"));
  if (target == GL_PROXY_TEXTURE_2D && (rejectProxyWidth == -1 || width == rejectProxyWidth)) {
    ++rejectedProxyQueries;
    border = 2; // GL_INVALID_VALUE: the call changes nothing
  }
  real(target, level, internalFormat, width, height, border, format, type, pixels);
}
#else
constexpr bool kInterposesGL11 = false;
#endif

namespace {

// A clock the tests move: 1/60 s per frame unless a test says otherwise.
int64_t fakeNowNs = 0;
int64_t readFakeNow() { return fakeNowNs; }


// Counts uniform-location look-ups and shader compiles behind the kit's back.
PFNGLGETUNIFORMLOCATIONPROC realGetUniformLocation = nullptr;
PFNGLCOMPILESHADERPROC realCompileShader = nullptr;
PFNGLGENFRAMEBUFFERSPROC realGenFramebuffers = nullptr;
long uniformLookups = 0, shaderCompiles = 0, framebuffersMade = 0;
GLint GLAPIENTRY countingGetUniformLocation(GLuint program, const GLchar* name) {
  ++uniformLookups;
  return realGetUniformLocation(program, name);
}
void GLAPIENTRY countingCompileShader(GLuint shader) {
  ++shaderCompiles;
  realCompileShader(shader);
}
void GLAPIENTRY countingGenFramebuffers(GLsizei n, GLuint* ids) {
  framebuffersMade += n;
  realGenFramebuffers(n, ids);
}

std::vector<float> readTexture(GLuint texture, int width, int height) {
  std::vector<float> pixels(size_t(width) * height * 4);
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return pixels;
}

// An RGBA8 premultiplied picture described by a function of the pixel (x, y),
// y counted from the bottom row as OpenGL stores it.
template <typename F> qelhost::Texture makeTexture(int w, int h, F pixel, int hwW = 0, int hwH = 0) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixel(x, y, &rgba[(size_t(y) * w + x) * 4]);
  qelhost::Texture t;
  uint8_t pad[4] = {0, 255, 0, 255};
  EXPECT_TRUE(t.create(uint32_t(w), uint32_t(h), uint32_t(hwW), uint32_t(hwH), pad));
  EXPECT_TRUE(t.uploadBottomUp(rgba.data(), uint32_t(w), uint32_t(h)));
  return t;
}

class Fire : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_REQUIRE_GL();
    qel::FrameClock::setClockSourceForTesting(&readFakeNow);
    fakeNowNs = 1'000'000'000;
    FFGLViewportStruct vp{0, 0, 160, 90};
    FFMixed r = plugMain(FF_INSTANTIATE_GL, qelhost::mixedPtr(&vp), nullptr);
    ASSERT_NE(r.PointerValue, nullptr);
    ASSERT_NE(r.UIntValue, FF_FAIL);
    handle = r.PointerValue;
    fire = static_cast<QelFire*>(static_cast<CFFGLPlugin*>(handle));
    ASSERT_TRUE(target.create(160, 90));
    qelhost::drainGLErrors();
  }
  void TearDown() override {
    if (handle)
      plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), handle);
    qel::FrameClock::setClockSourceForTesting(nullptr);
  }
  void set(uint32_t index, float value) {
    SetParameterStruct s{index, qelhost::mixedU32(0)};
    std::memcpy(&s.NewParameterValue.UIntValue, &value, 4);
    ASSERT_EQ(plugMain(FF_SET_PARAMETER, qelhost::mixedPtr(&s), handle).UIntValue, FF_SUCCESS);
  }
  FFResult frame(const FFGLTextureStruct* input, int64_t stepNs = 16'666'667) {
    fakeNowNs += stepNs;
    FFGLTextureStruct copy = input ? *input : FFGLTextureStruct{};
    FFGLTextureStruct* inputs[1] = {&copy};
    ProcessOpenGLStruct gl{input ? 1u : 0u, inputs, target.fbo()};
    return plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue;
  }
  FFResult frame(const qelhost::Texture& input, int64_t stepNs = 16'666'667) {
    FFGLTextureStruct t = input.ffgl();
    return frame(&t, stepNs);
  }
  FFResult resize(uint32_t w, uint32_t h) {
    FFGLViewportStruct vp{0, 0, w, h};
    return plugMain(FF_RESIZE, qelhost::mixedPtr(&vp), handle).UIntValue;
  }
  void expectBuffersSized(int w, int h) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(int(fire->simBuffer(i).GetWidth()), w);
      EXPECT_EQ(int(fire->simBuffer(i).GetHeight()), h);
      EXPECT_EQ(int(fire->emitBuffer(i).GetWidth()), w);
      EXPECT_EQ(int(fire->emitBuffer(i).GetHeight()), h);
    }
  }

  void* handle = nullptr;
  QelFire* fire = nullptr;
  qelhost::Target target;
};

qelhost::Texture opaqueGrey(int w = 160, int h = 90) {
  return makeTexture(w, h, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 128; p[3] = 255; });
}

TEST_F(Fire, FirstFrameAllocatesClearsAndWritesEntryZero) {
  expectBuffersSized(0, 0);
  EXPECT_EQ(fire->pingPongIndex(), 0);
  qelhost::Texture input = opaqueGrey();
  target.bind();
  glClearColor(0.3f, 0.2f, 0.1f, 1.0f);
  set(QelFire::EmitFrom, 2.0f); // alpha key: an opaque input emits 0.35 everywhere
  set(QelFire::Embers, 0.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  expectBuffersSized(80, 45);
  EXPECT_EQ(fire->pingPongIndex(), 1);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.0f);
  EXPECT_EQ(clear[3], 0.0f);

  // Entry 0 holds this frame's mask; entry 1 is still cleared.
  std::vector<float> emit0 = readTexture(fire->emitBuffer(0).GetTextureInfo().Handle, 80, 45);
  std::vector<float> emit1 = readTexture(fire->emitBuffer(1).GetTextureInfo().Handle, 80, 45);
  EXPECT_NEAR(emit0[0], 0.35f, 0.001f);
  EXPECT_NEAR(emit0[1], 128.0f / 255.0f, 0.002f) << "luma in green";
  EXPECT_EQ(emit0[3], 1.0f);
  for (float v : emit1)
    ASSERT_EQ(v, 0.0f);

  // A frame that allocates nothing leaves the clear colour alone.
  glClearColor(0.3f, 0.2f, 0.1f, 1.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(fire->pingPongIndex(), 0);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_FLOAT_EQ(clear[0], 0.3f);
  glClearColor(0, 0, 0, 0);
}

TEST_F(Fire, EmitterModesOnTheInput) {
  // Left half opaque mid grey, right half transparent.
  qelhost::Texture input = makeTexture(160, 90, [](int x, int, uint8_t* p) {
    bool left = x < 80;
    p[0] = p[1] = p[2] = left ? 128 : 0;
    p[3] = left ? 255 : 0;
  });
  struct Case {
    float source, threshold;
    float leftMask, rightMask;
  } cases[] = {
      {2.0f, 0.35f, 0.35f, 0.0f}, // alpha key
      {1.0f, 0.35f, 1.0f, 0.0f},  // bright: luma 0.5 above 0.35 + 0.15
      {1.0f, 0.6f, 0.0f, 0.0f},   // bright: luma below the threshold
      {3.0f, 0.35f, 1.0f, 0.0f},  // motion on the first frame: compared with black
      {7.0f, 0.35f, 1.0f, 0.0f},  // any other value is motion too
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    set(QelFire::EmitFrom, c.source);
    set(QelFire::Threshold, c.threshold);
    target.bind();
    ASSERT_EQ(frame(input), FF_SUCCESS);
    std::vector<float> emit = readTexture(fire->emitBuffer(0).GetTextureInfo().Handle, 80, 45);
    auto mask = [&](int x, int y) { return emit[(size_t(y) * 80 + x) * 4]; };
    EXPECT_NEAR(mask(10, 20), c.leftMask, 0.002f) << "source " << c.source;
    EXPECT_NEAR(mask(70, 20), c.rightMask, 0.002f) << "source " << c.source;
  }
}

TEST_F(Fire, EdgeModeFindsTheInputsEdges) {
  // Opaque black on the left, white on the right: one vertical edge at x = 80.
  qelhost::Texture input = makeTexture(160, 90, [](int x, int, uint8_t* p) {
    p[0] = p[1] = p[2] = x < 80 ? 0 : 255;
    p[3] = 255;
  });
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS); // "Emit From" 0 is the default
  std::vector<float> emit = readTexture(fire->emitBuffer(0).GetTextureInfo().Handle, 80, 45);
  auto mask = [&](int x, int y) { return emit[(size_t(y) * 80 + x) * 4]; };
  EXPECT_NEAR(mask(39, 20), 0.8f, 0.002f) << "full strength at the edge is 0.8";
  EXPECT_NEAR(mask(40, 20), 0.8f, 0.002f);
  EXPECT_EQ(mask(10, 20), 0.0f);
  EXPECT_EQ(mask(70, 20), 0.0f);
}

TEST_F(Fire, MotionModeComparesWithThePreviousFrame) {
  qelhost::Texture input = opaqueGrey();
  set(QelFire::EmitFrom, 3.0f);
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  // Second frame wrote entry 1: the picture did not move, nothing emits.
  std::vector<float> emit = readTexture(fire->emitBuffer(1).GetTextureInfo().Handle, 80, 45);
  for (size_t i = 0; i < emit.size(); i += 4)
    ASSERT_EQ(emit[i], 0.0f);
}

TEST_F(Fire, DerivedValuesAtTheDefaults) {
  float defaults[21];
  for (uint32_t i = 0; i < 21; ++i)
    defaults[i] = fire->GetFloatParameter(i);
  QelFire::FrameValues v = QelFire::deriveFrameValues(defaults, 0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(v.rate, 0.1635f, 1e-6f);
  EXPECT_EQ(v.flare, 0.0f);
  EXPECT_NEAR(v.rise, 0.59f, 1e-6f);
  EXPECT_NEAR(v.turb, 0.54f, 1e-6f);
  EXPECT_NEAR(v.turbScale, 4.15f, 1e-6f);
  EXPECT_EQ(v.wind, 0.0f);
  EXPECT_NEAR(v.cool, 0.93f, 1e-6f);
  EXPECT_NEAR(v.intensity, 1.1f, 1e-6f);
  EXPECT_NEAR(QelFire::emberSizePx(defaults[QelFire::EmberSize], 1080, 0), 4.95f, 1e-5f);
  EXPECT_NEAR(QelFire::emberSizePx(defaults[QelFire::EmberSize], 540, 1), 3.96f, 1e-5f);
  EXPECT_NEAR(QelFire::emberSizePx(defaults[QelFire::EmberSize], 1, 0), 4.95f / 1080.0f, 1e-7f);

  float p[21];
  std::memcpy(p, defaults, sizeof p);
  p[QelFire::Embers] = 1.0f;
  EXPECT_EQ(QelFire::deriveFrameValues(p, 0, 0, 1).rate, 1.0f);
  p[QelFire::Embers] = 0.0f;
  EXPECT_EQ(QelFire::deriveFrameValues(p, 0, 1, 1).rate, 0.0f);
  // high x "Audio React" x "High > Embers" = 1 multiplies the rate by 3.5.
  std::memcpy(p, defaults, sizeof p);
  p[QelFire::AudioReact] = 1.0f;
  p[QelFire::HighToEmbers] = 1.0f;
  EXPECT_NEAR(QelFire::deriveFrameValues(p, 0, 1, 1).rate, 0.57225f, 1e-5f);
  // Flare: the larger of the beat pulse and the bass share.
  std::memcpy(p, defaults, sizeof p);
  p[QelFire::BpmFlare] = 0.5f;
  EXPECT_EQ(QelFire::deriveFrameValues(p, 0, 0, 1).flare, 0.5f);
  EXPECT_NEAR(QelFire::deriveFrameValues(p, 0, 0, 0.125f).flare, 0.0625f, 1e-7f);
  p[QelFire::AudioReact] = 0.8f;
  EXPECT_NEAR(QelFire::deriveFrameValues(p, 1.0f, 0, 0.125f).flare, 0.48f, 1e-6f);
  // Values a host may send that are not numbers reach no uniform as such.
  p[QelFire::Intensity] = std::numeric_limits<float>::quiet_NaN();
  p[QelFire::Embers] = std::numeric_limits<float>::infinity();
  QelFire::FrameValues odd = QelFire::deriveFrameValues(p, 0, 0, 1);
  EXPECT_EQ(odd.intensity, 0.0f);
  EXPECT_EQ(odd.rate, 0.0f);
}

TEST(FireSize, SimulationSizeFollowsDetailAndViewport) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  constexpr int kNone = INT32_MAX; // the size rule on its own
  struct Case {
    uint32_t w, h;
    float detail;
    int maxW, maxH;
    int simW, simH;
  } cases[] = {
      {1920, 1080, 0.5f, kNone, kNone, 960, 540},   {1920, 1080, 0.0f, kNone, kNone, 480, 270},
      {1920, 1080, 1.0f, kNone, kNone, 1440, 810},  {3840, 2160, 0.5f, kNone, kNone, 1920, 1080},
      {1024, 768, 0.3f, kNone, kNone, 409, 307},    {1080, 1920, 0.5f, kNone, kNone, 540, 960},
      {128, 72, 0.0f, kNone, kNone, 64, 36},        {100, 100, 0.5f, kNone, kNone, 64, 64},
      {0, 0, 1.0f, kNone, kNone, 64, 64},           {1920, 1080, 2.0f, kNone, kNone, 2400, 1350},
      {1920, 1080, -3.0f, kNone, kNone, 64, 36},    {1920, 1080, nan, kNone, kNone, 64, 36},
      {1920, 1080, 1e30f, kNone, kNone, INT32_MAX, 1207959552}, // saturates instead of overflowing
      // Long sides the rule gives are kept up to the driver's limit ...
      {5, 800, 0.5f, 16384, 16384, 64, 10240},      {8, 1080, 0.5f, 16384, 16384, 64, 8640},
      {12000, 100, 1.0f, 16384, 16384, 9000, 75},   {1920, 1080, 0.5f, 16384, 16384, 960, 540},
      // ... and limited to it beyond, each side to its own, the other side kept.
      {1, 1080, 0.5f, 16384, 16384, 64, 16384},     {12000, 100, 1.0f, 4096, 2048, 4096, 75},
      {1, 1080, 0.5f, 4096, 2048, 64, 2048},        {1920, 1080, 1e30f, 16384, 16384, 16384, 16384},
      {1920, 1080, inf, 16384, 8192, 16384, 8192},  {1920, 1080, -inf, 16384, 16384, 64, 36},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    QelFire::simulationSize(FFGLViewportStruct{0, 0, c.w, c.h}, c.detail, c.maxW, c.maxH, w, h);
    EXPECT_EQ(w, c.simW) << c.w << "x" << c.h << " detail " << c.detail << " limits " << c.maxW << "x" << c.maxH;
    EXPECT_EQ(h, c.simH) << c.w << "x" << c.h << " detail " << c.detail << " limits " << c.maxW << "x" << c.maxH;
  }
}

TEST_F(Fire, ResizeAndDetailReallocateOnlyWhenTheSizeChanges) {
  qelhost::Texture input = opaqueGrey();
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  expectBuffersSized(80, 45);
  GLuint before = fire->simBuffer(0).GetFBOHandle();
  set(QelFire::Detail, 0.501f); // too small a change to move the size
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(fire->simBuffer(0).GetFBOHandle(), before);
  set(QelFire::Detail, 0.5f);

  ASSERT_EQ(resize(128, 72), FF_SUCCESS);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  expectBuffersSized(64, 36);
  ASSERT_EQ(resize(160, 100), FF_SUCCESS); // only the height changes
  ASSERT_EQ(frame(input), FF_SUCCESS);
  expectBuffersSized(80, 50);
  ASSERT_EQ(resize(160, 90), FF_SUCCESS);
  set(QelFire::Detail, 2.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  expectBuffersSized(200, 113);
}

// The driver's largest field side across and up, as the plug-in reads them.
void driverFieldLimits(int& maxWidth, int& maxHeight) {
  GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  maxWidth = std::min({texture, renderbuffer, viewport[0]});
  maxHeight = std::min({texture, renderbuffer, viewport[1]});
}

// An absurd "Detail" asks for the largest field the driver's limits allow,
// both ways. This driver cannot hold that much (llvmpipe makes no texture over
// 1 GiB, and 16384 x 16384 half floats are 2 GiB): the frame fails before
// anything is released, so the field it had is kept, and no error is left in
// the host's context.
TEST_F(Fire, AbsurdDetailKeepsTheFieldWhenTheDriverRefusesTheLargestSize) {
  int maxWidth = 0, maxHeight = 0;
  driverFieldLimits(maxWidth, maxHeight);
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA16F, maxWidth, maxHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
  GLint accepted = -1;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &accepted);
  ASSERT_EQ(accepted, 0) << "this case needs a driver that refuses a " << maxWidth << " x " << maxHeight
                         << " half-float texture";

  qelhost::Texture input = opaqueGrey();
  set(QelFire::EmitFrom, 2.0f);
  target.bind();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(frame(input), FF_SUCCESS);
  const GLuint before = fire->simBuffer(0).GetFBOHandle();
  const int pingPong = fire->pingPongIndex();
  const std::vector<float> field0 = readTexture(fire->simBuffer(0).GetTextureInfo().Handle, 80, 45);
  const std::vector<float> field1 = readTexture(fire->simBuffer(1).GetTextureInfo().Handle, 80, 45);
  ASSERT_GT(*std::max_element(field0.begin(), field0.end()), 0.0f) << "a field worth keeping";
  qelhost::drainGLErrors();
  for (float detail : {1e9f, 1e30f, std::numeric_limits<float>::infinity()}) {
    set(QelFire::Detail, detail);
    EXPECT_EQ(frame(input), FF_FAIL) << detail;
    // The size once refused is not asked for again: the next frame leaves a
    // proxy texture of this test's own alone.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA16F, 64, 64, 0, GL_RGBA, GL_FLOAT, nullptr);
    EXPECT_EQ(frame(input), FF_FAIL) << detail;
    GLint proxyWidth = 0;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &proxyWidth);
    EXPECT_EQ(proxyWidth, 64) << detail;
    expectBuffersSized(80, 45);
    EXPECT_EQ(fire->simBuffer(0).GetFBOHandle(), before) << "the field it had is kept";
    EXPECT_EQ(fire->pingPongIndex(), pingPong);
    EXPECT_EQ(readTexture(fire->simBuffer(0).GetTextureInfo().Handle, 80, 45), field0) << detail;
    EXPECT_EQ(readTexture(fire->simBuffer(1).GetTextureInfo().Handle, 80, 45), field1) << detail;
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "") << detail;
  }
  set(QelFire::Detail, 0.5f);
  EXPECT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(fire->simBuffer(0).GetFBOHandle(), before);
  set(QelFire::Detail, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(frame(input), FF_SUCCESS);
  expectBuffersSized(64, 36);
  EXPECT_TRUE(qelhost::drainGLErrors().empty());
}

// Outputs far longer one way than the other: each side of the field keeps what
// the size rule gives up to the driver's limit (beyond 8192 here) and is
// limited to it past that. Every frame renders, the simulation covers the
// whole field and the composite the whole output. An opaque input under the
// alpha key emits everywhere, so after any frame every texel has some heat.
TEST_F(Fire, NarrowTallAndVeryWideOutputsRenderTheirWholeField) {
  int maxWidth = 0, maxHeight = 0;
  driverFieldLimits(maxWidth, maxHeight);
  struct Case {
    uint32_t w, h;
    float detail;
    int simW, simH; // the size rule's answer, before the driver's limit
  } cases[] = {
      {5, 800, 0.5f, 64, 10240},  // narrow and tall
      {8, 1080, 0.5f, 64, 8640},  // an LED strip
      {1, 1080, 0.5f, 64, 69120}, // beyond the driver's limit
      {12000, 100, 1.0f, 9000, 75}, // a panorama
  };
  qelhost::Texture input = opaqueGrey(16, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", Detail " << c.detail);
    TearDown();
    SetUp();
    qelhost::Target out;
    ASSERT_TRUE(out.create(c.w, c.h));
    ASSERT_EQ(resize(c.w, c.h), FF_SUCCESS);
    set(QelFire::Detail, c.detail);
    set(QelFire::EmitFrom, 2.0f);
    set(QelFire::Embers, 0.0f);
    set(QelFire::VideoMix, 0.0f);
    set(QelFire::Glow, 0.0f);
    set(QelFire::Smoke, 0.0f);
    out.bind();
    FFGLTextureStruct tex = input.ffgl();
    FFGLTextureStruct* inputs[1] = {&tex};
    ProcessOpenGLStruct gl{1, inputs, out.fbo()};
    FFResult rendered = FF_SUCCESS;
    for (int i = 0; i < 2 && rendered == FF_SUCCESS; ++i) {
      fakeNowNs += 16'666'667;
      rendered = plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue;
    }
    EXPECT_EQ(rendered, FF_SUCCESS);
    if (rendered != FF_SUCCESS)
      continue;
    const int simW = std::min(c.simW, maxWidth), simH = std::min(c.simH, maxHeight);
    expectBuffersSized(simW, simH);
    const std::vector<float> field = readTexture(fire->simBuffer(1).GetTextureInfo().Handle, simW, simH);
    float coolest = 1e9f;
    for (size_t i = 0; i < field.size(); i += 4)
      coolest = std::min(coolest, field[i]);
    EXPECT_GT(coolest, 0.01f) << "heat in every texel of the field";
    const std::vector<uint8_t> px = out.readBytes();
    int darkest = 255;
    for (size_t i = 0; i < px.size(); i += 4)
      darkest = std::min(darkest, int(px[i]));
    EXPECT_GT(darkest, 4) << "fire in every pixel of the output";
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  }
}

// The limits are the driver's, read when the instance is set up: here a driver
// whose viewports reach only 2048 rows limits a 1 x 1080 output's field to
// 64 x 2048 although its textures could be 16384 high, and the frames ask
// OpenGL for no limit again.
TEST_F(Fire, FieldLimitsAreTheDriversAsReadAtSetUp) {
  if (!kInterposesGL11)
    GTEST_SKIP() << "playing a different driver needs symbol interposition, which only the Linux build has";
  TearDown();
  fakeMaxViewportHeight = 2048;
  SetUp();
  fakeMaxViewportHeight = 0;
  qelhost::Texture input = opaqueGrey(16, 16);
  qelhost::Target out;
  ASSERT_TRUE(out.create(1, 1080));
  ASSERT_EQ(resize(1, 1080), FF_SUCCESS);
  out.bind();
  FFGLTextureStruct tex = input.ffgl();
  FFGLTextureStruct* inputs[1] = {&tex};
  ProcessOpenGLStruct gl{1, inputs, out.fbo()};
  ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  expectBuffersSized(64, 2048);
  const long queriesBefore = limitQueries;
  for (int i = 0; i < 3; ++i) {
    fakeNowNs += 16'666'667;
    ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  }
  EXPECT_EQ(limitQueries, queriesBefore) << "frames that allocate nothing query no limit";
  expectBuffersSized(64, 2048);
}

// A field of a new size starts empty: no heat, smoke or emitter mask of the
// old size is carried over, whether the host resized or "Detail" moved.
TEST_F(Fire, ANewFieldSizeStartsFromAnEmptyField) {
  qelhost::Texture emitting = opaqueGrey();
  qelhost::Texture transparent = makeTexture(160, 90, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; });
  struct Case {
    const char* what;
    uint32_t w, h;
    float detail;
    int simW, simH;
  } cases[] = {
      {"smaller output", 128, 72, 0.5f, 64, 36},
      {"back to the first size", 160, 90, 0.5f, 80, 45},
      {"higher detail", 160, 90, 1.0f, 120, 68},
  };
  set(QelFire::EmitFrom, 2.0f); // the opaque input emits everywhere, the transparent one nowhere
  set(QelFire::Smoke, 1.0f);
  set(QelFire::Embers, 0.0f);
  target.bind();
  int simW = 80, simH = 45;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 10; ++i)
      ASSERT_EQ(frame(emitting), FF_SUCCESS);
    for (int b = 0; b < 2; ++b) {
      const std::vector<float> old = readTexture(fire->simBuffer(b).GetTextureInfo().Handle, simW, simH);
      ASSERT_GT(*std::max_element(old.begin(), old.end()), 0.1f) << "heat in the old field " << b;
    }
    ASSERT_EQ(resize(c.w, c.h), FF_SUCCESS);
    set(QelFire::Detail, c.detail);
    const int written = fire->pingPongIndex();
    glClearColor(0.3f, 0.2f, 0.1f, 1.0f); // what a host may leave
    ASSERT_EQ(frame(transparent), FF_SUCCESS);
    simW = c.simW;
    simH = c.simH;
    expectBuffersSized(simW, simH);
    // The entry just written holds one step from an empty field with nothing
    // emitting: no heat and no smoke (its alpha is the pass's 1). The other is
    // as the allocation left it: cleared.
    const auto expectEmpty = [&](GLuint texture, int channels, const char* which) {
      const std::vector<float> texels = readTexture(texture, simW, simH);
      int warm = 0;
      for (size_t i = 0; i < texels.size(); i += 4)
        for (int ch = 0; ch < channels; ++ch)
          warm += texels[i + size_t(ch)] != 0.0f;
      EXPECT_EQ(warm, 0) << which;
    };
    expectEmpty(fire->simBuffer(written).GetTextureInfo().Handle, 3, "simulation, written");
    expectEmpty(fire->emitBuffer(written).GetTextureInfo().Handle, 3, "emitter, written");
    expectEmpty(fire->simBuffer(written ^ 1).GetTextureInfo().Handle, 4, "simulation, not yet written");
    expectEmpty(fire->emitBuffer(written ^ 1).GetTextureInfo().Handle, 4, "emitter, not yet written");
  }
}

// Every framebuffer of a new field is cleared to transparent black before
// anything is drawn into it, whatever clear colour the host left. The picture
// alone cannot show this here: llvmpipe hands out new textures already zeroed,
// where a GPU hands out whatever its memory held. So the clears themselves are
// watched, with the framebuffer each one went into.
TEST_F(Fire, EveryNewFieldIsClearedBeforeItsFirstPass) {
  if (!kInterposesGL11)
    GTEST_SKIP() << "watching glClear needs symbol interposition, which only the Linux build has";
  qelhost::Texture input = opaqueGrey();
  struct Case {
    const char* what;
    uint32_t w, h;
    float detail;
  } cases[] = {
      {"first frame", 160, 90, 0.5f},
      {"smaller output", 128, 72, 0.5f},
      {"higher detail", 128, 72, 1.0f},
  };
  target.bind();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(resize(c.w, c.h), FF_SUCCESS);
    set(QelFire::Detail, c.detail);
    glClearColor(0.3f, 0.2f, 0.1f, 1.0f); // what a host may leave
    drawCalls.clear();
    recordDrawCalls = true;
    const FFResult result = frame(input);
    recordDrawCalls = false;
    ASSERT_EQ(result, FF_SUCCESS);
    const struct {
      const char* name;
      const FFGLFBO& buffer;
    } buffers[] = {{"simulation 0", fire->simBuffer(0)},
                   {"emitter 0", fire->emitBuffer(0)},
                   {"simulation 1", fire->simBuffer(1)},
                   {"emitter 1", fire->emitBuffer(1)}};
    for (const auto& b : buffers) {
      const auto first = std::find_if(drawCalls.begin(), drawCalls.end(),
                                      [&](const DrawCall& d) { return d.framebuffer == b.buffer.GetFBOHandle(); });
      ASSERT_NE(first, drawCalls.end()) << b.name << " was never cleared";
      EXPECT_TRUE(first->isClear) << b.name << " was drawn into before it was cleared";
      EXPECT_TRUE(first->clearMask & GL_COLOR_BUFFER_BIT) << b.name;
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(first->clearColour[ch], 0.0f) << b.name << ", channel " << ch;
    }
  }
  // A frame that makes no new field clears nothing of its own.
  drawCalls.clear();
  recordDrawCalls = true;
  const FFResult result = frame(input);
  recordDrawCalls = false;
  ASSERT_EQ(result, FF_SUCCESS);
  EXPECT_EQ(std::count_if(drawCalls.begin(), drawCalls.end(), [](const DrawCall& d) { return d.isClear; }), 0);
  glClearColor(0, 0, 0, 0);
}

// Hosts upload video through pixel-unpack buffers, and some leave one bound
// while they call a plug-in. The field is made as usual under it, at the first
// frame and after a resize: every frame renders what it renders without the
// buffer, raises no error, and leaves the host's buffer bound.
TEST_F(Fire, AHostsUnpackBufferChangesNothing) {
  const qeltest::HostUnpackBuffer hostBuffer;
  const qelhost::Texture input = makeTexture(160, 90, [](int x, int y, uint8_t* p) {
    const bool inside = x > 50 && x < 110 && y > 10 && y < 50;
    p[0] = p[1] = p[2] = inside ? 230 : 40;
    p[3] = 255;
  });
  const auto play = [&](GLuint bound) {
    TearDown();
    SetUp();
    set(QelFire::EmitFrom, 1.0f); // the bright square
    target.bind();
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i << (bound ? ", host's unpack buffer bound" : ""));
      if (i == 3) {
        EXPECT_EQ(resize(128, 72), FF_SUCCESS);
      }
      if (i == 5) {
        set(QelFire::Detail, 0.9f);
      }
      target.clear();
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bound);
      EXPECT_EQ(frame(input), FF_SUCCESS);
      EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
      EXPECT_EQ(qeltest::unpackBufferBinding(), bound);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      frames.push_back(target.readBytes());
    }
    return frames;
  };
  const std::vector<std::vector<uint8_t>> plain = play(0);
  const std::vector<std::vector<uint8_t>> underHostBuffer = play(hostBuffer.name());
  ASSERT_EQ(plain.size(), underHostBuffer.size());
  for (size_t i = 0; i < plain.size(); ++i)
    EXPECT_TRUE(plain[i] == underHostBuffer[i]) << "frame " << i << " differs under the host's buffer";
  std::vector<uint8_t> cleared(plain.back().size(), 0);
  EXPECT_NE(plain.back(), cleared) << "the frames drew something";
}

// A proxy query that does not go through tells nothing about the size: the
// proxy keeps what an earlier query left, here the host's own refusal of a
// size it asked about. That is no refusal of the field's size: the frame makes
// its field and renders, and so do the frames after it.
TEST_F(Fire, AProxyQueryThatFailsRefusesNothing) {
  if (!kInterposesGL11)
    GTEST_SKIP() << "playing a driver that rejects proxy queries needs symbol interposition, which only the "
                    "Linux build has";
  int maxWidth = 0, maxHeight = 0;
  driverFieldLimits(maxWidth, maxHeight);
  qelhost::Texture input = opaqueGrey();
  struct Case {
    const char* what;
    GLsizei rejectWidth;
  } cases[] = {{"the field's size rejected", 64}, {"every proxy query rejected", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    target.bind();
    ASSERT_EQ(frame(input), FF_SUCCESS);
    ASSERT_EQ(resize(128, 72), FF_SUCCESS); // a 64 x 36 field next
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA16F, maxWidth, maxHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
    GLint hostAnswer = -1;
    glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &hostAnswer);
    ASSERT_EQ(hostAnswer, 0) << "the host's own query was refused";
    rejectProxyWidth = c.rejectWidth;
    rejectedProxyQueries = 0;
    const FFResult result = frame(input);
    rejectProxyWidth = 0;
    EXPECT_GT(rejectedProxyQueries, 0) << "the frame asked the driver";
    qelhost::drainGLErrors(); // the rejected query's own error
    EXPECT_EQ(result, FF_SUCCESS);
    expectBuffersSized(64, 36);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(frame(input), FF_SUCCESS) << "frame " << i << " after it";
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  }
}

TEST_F(Fire, FrameWithoutInputChangesNothing) {
  target.bind();
  qelhost::GLStateSnapshot before = qelhost::captureGLState();
  EXPECT_EQ(frame(nullptr), FF_FAIL);
  EXPECT_EQ(fire->pingPongIndex(), 0);
  expectBuffersSized(0, 0);
  EXPECT_EQ(before.differences(qelhost::captureGLState()), std::vector<std::string>{});
  qelhost::Texture input = opaqueGrey();
  EXPECT_EQ(frame(input), FF_SUCCESS);
}

// Makes the failStatusAt-th framebuffer completeness check (1-based) report
// an incomplete framebuffer, as a driver does when it could not allocate.
PFNGLCHECKFRAMEBUFFERSTATUSPROC realCheckStatus = nullptr;
int statusCalls = 0, failStatusAt = 0;
GLenum GLAPIENTRY failingCheckStatus(GLenum target) {
  return ++statusCalls == failStatusAt ? GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT : realCheckStatus(target);
}

TEST_F(Fire, ClockStartsAtTheFirstFrameWithInputAndTicksOnFailedAllocation) {
  target.bind();
  fakeNowNs = 7'000'000'000;
  EXPECT_EQ(frame(nullptr, 0), FF_FAIL);
  EXPECT_FALSE(fire->frameClock().clockStarted) << "a frame without input does not tick";
  qelhost::Texture input = opaqueGrey();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_TRUE(fire->frameClock().clockStarted);
  EXPECT_EQ(fire->frameClock().clockStart, fakeNowNs);
  // A new size whose framebuffer cannot be completed fails the allocation.
  ASSERT_EQ(resize(128, 72), FF_SUCCESS);
  realCheckStatus = __glewCheckFramebufferStatus;
  __glewCheckFramebufferStatus = failingCheckStatus;
  statusCalls = 0;
  failStatusAt = 1;
  const FFResult failed = frame(input);
  __glewCheckFramebufferStatus = realCheckStatus;
  ASSERT_EQ(failed, FF_FAIL);
  EXPECT_EQ(fire->frameClock().lastFrameTime, fakeNowNs) << "a frame that fails after the input check has ticked";
  ASSERT_EQ(resize(64, 64), FF_SUCCESS);
  int64_t start = fire->frameClock().clockStart;
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(fire->frameClock().clockStart, start) << "resizes and parameter changes do not reset the clock";
}

TEST_F(Fire, DeInitGLTwiceReleasesEverythingOnce) {
  qelhost::Texture input = opaqueGrey();
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  GLuint fbo = fire->simBuffer(1).GetFBOHandle();
  ASSERT_TRUE(glIsFramebuffer(fbo));
  EXPECT_EQ(fire->DeInitGL(), FF_SUCCESS);
  EXPECT_FALSE(glIsFramebuffer(fbo));
  expectBuffersSized(0, 0);
  EXPECT_EQ(fire->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  // The kit calls DeInitGL once more at teardown; that must be harmless too.
}

// Framebuffer allocation failing at each of its four steps: what is left, and
// that the next frame recovers.

TEST_F(Fire, FailedAllocationLeavesWhatThePreviousStepsMadeAndRecovers) {
  qelhost::Texture input = opaqueGrey();
  struct Case {
    int failAt;
    int sim0, emit0, sim1, emit1; // widths after the failed frame
  } cases[] = {
      {1, 0, 0, 80, 80},   // entry 0's simulation buffer: entry 1 keeps its old size
      {2, 64, 0, 80, 80},  // entry 0's emitter buffer
      {3, 64, 64, 0, 0},   // entry 1's simulation buffer: its emitter buffer was released too
      {4, 64, 64, 64, 0},  // entry 1's emitter buffer
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    target.bind();
    ASSERT_EQ(frame(input), FF_SUCCESS);
    ASSERT_EQ(resize(128, 72), FF_SUCCESS);
    realCheckStatus = __glewCheckFramebufferStatus;
    __glewCheckFramebufferStatus = failingCheckStatus;
    statusCalls = 0;
    failStatusAt = c.failAt;
    FFResult failed = frame(input);
    __glewCheckFramebufferStatus = realCheckStatus;
    EXPECT_EQ(failed, FF_FAIL) << "step " << c.failAt;
    EXPECT_EQ(int(fire->simBuffer(0).GetWidth()), c.sim0) << "step " << c.failAt;
    EXPECT_EQ(int(fire->emitBuffer(0).GetWidth()), c.emit0) << "step " << c.failAt;
    EXPECT_EQ(int(fire->simBuffer(1).GetWidth()), c.sim1) << "step " << c.failAt;
    EXPECT_EQ(int(fire->emitBuffer(1).GetWidth()), c.emit1) << "step " << c.failAt;
    EXPECT_EQ(fire->pingPongIndex(), 1) << "a failed frame does not flip";
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(GLuint(draw), target.fbo()) << "the host's framebuffer is bound again";
    EXPECT_EQ(frame(input), FF_SUCCESS) << "step " << c.failAt;
    expectBuffersSized(64, 36);
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  }
}

// A program that does not compile fails the instantiation and leaves nothing.
PFNGLCOMPILESHADERPROC realCompile = nullptr;
PFNGLCREATEPROGRAMPROC realCreateProgram = nullptr;
PFNGLDELETEPROGRAMPROC realDeleteProgram = nullptr;
int compileCalls = 0, skipCompileAt = 0, programsMade = 0, programsDeleted = 0;
void GLAPIENTRY skippingCompile(GLuint shader) {
  if (++compileCalls != skipCompileAt)
    realCompile(shader); // the skipped one reports a failed compile
}
GLuint GLAPIENTRY countingCreateProgram() {
  ++programsMade;
  return realCreateProgram();
}
void GLAPIENTRY countingDeleteProgram(GLuint program) {
  if (program)
    ++programsDeleted;
  realDeleteProgram(program);
}

TEST_F(Fire, FailedCompileFailsTheInstantiationAndFreesEveryProgram) {
  realCompile = __glewCompileShader;
  realCreateProgram = __glewCreateProgram;
  realDeleteProgram = __glewDeleteProgram;
  __glewCompileShader = skippingCompile;
  __glewCreateProgram = countingCreateProgram;
  __glewDeleteProgram = countingDeleteProgram;
  FFGLViewportStruct vp{0, 0, 64, 64};
  for (int stage : {1, 4, 8}) { // the emitter's vertex stage, the simulation's fragment, the composite's fragment
    compileCalls = programsMade = programsDeleted = 0;
    skipCompileAt = stage;
    testing::internal::CaptureStdout();
    FFMixed r = plugMain(FF_INSTANTIATE_GL, qelhost::mixedPtr(&vp), nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.UIntValue, FF_FAIL) << "stage " << stage;
    EXPECT_EQ(programsMade, programsDeleted) << "stage " << stage;
    EXPECT_NE(log.find(stage % 2 ? "Vertex Shader error: " : "Fragment Shader error: "), std::string::npos) << log;
  }
  __glewCompileShader = realCompile;
  __glewCreateProgram = realCreateProgram;
  __glewDeleteProgram = realDeleteProgram;
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

TEST_F(Fire, CompositeDrawsIntoTheHostViewportOnly) {
  qelhost::Texture input = opaqueGrey();
  ASSERT_EQ(resize(100, 60), FF_SUCCESS);
  FFGLViewportStruct vp{20, 10, 100, 60};
  ASSERT_EQ(plugMain(FF_RESIZE, qelhost::mixedPtr(&vp), handle).UIntValue, FF_SUCCESS);
  set(QelFire::Embers, 0.0f);
  target.bind();
  target.clear(0.0f, 0.0f, 1.0f, 1.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 20);
  EXPECT_EQ(viewport[1], 10);
  EXPECT_EQ(viewport[2], 100);
  EXPECT_EQ(viewport[3], 60);
  std::vector<uint8_t> px = target.readBytes();
  auto at = [&](int x, int y) { return &px[(size_t(y) * 160 + x) * 4]; };
  EXPECT_EQ(at(10, 5)[2], 255) << "outside the viewport the host's picture stays";
  EXPECT_EQ(at(130, 80)[2], 255);
  EXPECT_NEAR(at(70, 40)[0], 128, 2) << "inside, the video";
  EXPECT_EQ(at(70, 40)[3], 255);
}

// What a frame leaves behind: the conventions for a host's next layer.
TEST_F(Fire, OpenGLStateAfterAFrame) {
  qelhost::Texture input = opaqueGrey();
  qelhost::Target other;
  ASSERT_TRUE(other.create(8, 8));
  for (float embers : {0.0f, 0.3f}) {
    set(QelFire::Embers, embers);
    target.bind();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, other.fbo()); // a host may read from elsewhere
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_PROGRAM_POINT_SIZE);
    // A host viewport other than the plug-in's and a texture left on unit 1.
    glViewport(3, 4, 20, 10);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, input.handle());
    glActiveTexture(GL_TEXTURE0);
    qelhost::GLStateSnapshot expected = qelhost::captureGLState();
    expected.viewport[0] = 0;
    expected.viewport[1] = 0;
    expected.viewport[2] = 160;
    expected.viewport[3] = 90;
    expected.textureBinding2D[1] = 0;
    ASSERT_EQ(frame(input), FF_SUCCESS);
    qelhost::GLStateSnapshot after = qelhost::captureGLState();
    if (embers > 0.0f) {
      expected.blend = false;
      expected.blendSrcRgb = expected.blendSrcAlpha = GL_ONE;
      expected.blendDstRgb = expected.blendDstAlpha = GL_ZERO;
      expected.programPointSize = false;
    }
    expected.clearColor[0] = expected.clearColor[1] = expected.clearColor[2] = expected.clearColor[3] = 0.0f;
    EXPECT_EQ(expected.differences(after), std::vector<std::string>{}) << "Embers " << embers;
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  }
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_PROGRAM_POINT_SIZE);
}

TEST_F(Fire, FramesAllocateAndLookUpNothingAfterTheFirst) {
  qelhost::Texture input = opaqueGrey();
  target.bind();
  realGetUniformLocation = __glewGetUniformLocation;
  realCompileShader = __glewCompileShader;
  realGenFramebuffers = __glewGenFramebuffers;
  __glewGetUniformLocation = countingGetUniformLocation;
  __glewCompileShader = countingCompileShader;
  __glewGenFramebuffers = countingGenFramebuffers;
  FFGLTextureStruct tex = input.ffgl();
  FFGLTextureStruct* inputs[1] = {&tex};
  ProcessOpenGLStruct gl{1, inputs, target.fbo()};
  ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  EXPECT_GT(uniformLookups, 0);
  EXPECT_EQ(framebuffersMade, 4);
  long allocationsBefore = qeltest::heapAllocations.load();
  long lookupsBefore = uniformLookups;
  for (int i = 0; i < 5; ++i) {
    fakeNowNs += 16'666'667;
    ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  }
  long allocations = qeltest::heapAllocations.load() - allocationsBefore;
  __glewGetUniformLocation = realGetUniformLocation;
  __glewCompileShader = realCompileShader;
  __glewGenFramebuffers = realGenFramebuffers;
  if (qeltest::kCountsAllocations) {
    EXPECT_EQ(allocations, 0);
  }
  EXPECT_EQ(uniformLookups, lookupsBefore);
  EXPECT_EQ(shaderCompiles, 0);
  EXPECT_EQ(framebuffersMade, 4);
}

struct SentUniform {
  QelFire::Program program;
  const char* name;
  std::vector<float> expected;
};

void expectUniforms(QelFire* fire, const std::vector<SentUniform>& table) {
  for (const SentUniform& u : table) {
    std::vector<float> got = qeltest::uniformValue(fire->programName(u.program), u.name);
    ASSERT_EQ(got.size(), u.expected.size()) << u.name;
    for (size_t c = 0; c < u.expected.size(); ++c)
      EXPECT_NEAR(got[c], u.expected[c], 1e-5f) << u.name << "[" << c << "]";
  }
}

TEST_F(Fire, UniformsSentByAFrame) {
  using P = QelFire::Program;
  // The picture fills the lower-left quarter of its texture: MaxUV (0.5, 0.5).
  qelhost::Texture input = makeTexture(
      80, 45, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 90; p[3] = 255; }, 160, 90);
  set(QelFire::EmitFrom, 2.6f);   // rounds to 3, motion
  set(QelFire::Palette, 3.5f);    // rounds half away to 4, white
  set(QelFire::TurbScale, 0.2f);
  set(QelFire::Wind, 0.9f);
  set(QelFire::Smoke, 0.7f);
  set(QelFire::Glow, 0.6f);
  set(QelFire::VideoMix, 0.8f);
  set(QelFire::Threshold, 0.25f);
  set(QelFire::FlameHeight, 0.3f);
  set(QelFire::BpmFlare, 0.5f); // no beat information yet: the pulse is 1
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS); // first frame: elapsed 0, step 1/60
  const float texel[2] = {1.0f / 80.0f, 1.0f / 45.0f};
  std::vector<SentUniform> first = {
      {P::Emit, "InputTexture", {0}},
      {P::Emit, "PrevEmit", {1}},
      {P::Emit, "MaxUV", {0.5f, 0.5f}},
      {P::Emit, "Texel", {texel[0], texel[1]}},
      {P::Emit, "Source", {3}},
      {P::Emit, "Thresh", {0.25f}},
      {P::Sim, "Prev", {0}},
      {P::Sim, "Emit", {1}},
      {P::Sim, "Texel", {texel[0], texel[1]}},
      {P::Sim, "Aspect", {160.0f / 90.0f}},
      {P::Sim, "Dt", {1.0f / 60.0f}},
      {P::Sim, "Time", {0.0f}},
      {P::Sim, "Rise", {0.59f}},
      {P::Sim, "Turb", {0.54f}},
      {P::Sim, "TScale", {2.4f}},
      {P::Sim, "Wind", {0.48f}},
      {P::Sim, "Cool", {0.91f}},
      {P::Sim, "Intens", {1.1f}},
      {P::Sim, "Flare", {0.5f}},
      {P::Sim, "Smoke", {0.7f}},
      {P::Ember, "Emit", {0}},
      {P::Ember, "Rate", {0.1635f}},
      {P::Ember, "SizePx", {90.0f / 1080.0f * (0.35f * 9.0f + 1.8f)}}, // the on-screen pass came last
      {P::Ember, "Gain", {1.0f}},
      {P::Ember, "Palette", {4}},
      {P::Ember, "ToSim", {0}},
      {P::Ember, "Wind", {0.48f}},
      {P::Composite, "InputTexture", {0}},
      {P::Composite, "Sim", {1}},
      {P::Composite, "MaxUV", {0.5f, 0.5f}},
      {P::Composite, "SimTexel", {texel[0], texel[1]}},
      {P::Composite, "Palette", {4}},
      {P::Composite, "Glow", {0.6f}},
      {P::Composite, "VideoMix", {0.8f}},
      {P::Composite, "SmokeAmt", {0.7f}},
  };
  expectUniforms(fire, first);
  // Time and step follow the clock; the bar phase drives the flare.
  SetBeatinfoStruct beat{120.0f, 0.125f};
  plugMain(FF_SET_BEATINFO, qelhost::mixedPtr(&beat), handle);
  ASSERT_EQ(frame(input, 40'000'000), FF_SUCCESS);
  expectUniforms(fire, {{P::Sim, "Dt", {0.04f}}, {P::Sim, "Time", {0.04f}}, {P::Ember, "Time", {0.04f}},
                        {P::Sim, "Flare", {0.0625f}}});
  ASSERT_EQ(frame(input, 300'000'000), FF_SUCCESS);
  expectUniforms(fire, {{P::Sim, "Dt", {0.05f}}, {P::Sim, "Time", {0.34f}}});
}

// A host that sends nonsense: zero hardware sizes, values that are not
// numbers, a spectrum sample far out of range, an infinite bar phase.
TEST_F(Fire, BadHostValuesNeverReachAUniform) {
  using P = QelFire::Program;
  qelhost::Texture input = opaqueGrey();
  FFGLTextureStruct odd = input.ffgl();
  odd.HardwareWidth = 0;
  odd.HardwareHeight = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  set(QelFire::Intensity, nan);
  set(QelFire::Smoke, inf);
  set(QelFire::Palette, inf);
  set(QelFire::Wind, std::numeric_limits<float>::max());
  set(QelFire::AudioReact, 1e20f);
  set(QelFire::BassToFlare, 1e20f);
  set(QelFire::BpmFlare, 1.0f);
  for (uint32_t bin = 0; bin < 1024; bin += 7) {
    SetParameterElementValueStruct e{QelFire::Fft, bin, qelhost::mixedFloat(bin % 2 ? 1e30f : nan)};
    ASSERT_EQ(plugMain(FF_SET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&e), handle).UIntValue, FF_SUCCESS);
  }
  SetBeatinfoStruct beat{nan, 3e38f};
  plugMain(FF_SET_BEATINFO, qelhost::mixedPtr(&beat), handle);
  target.bind();
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(frame(&odd), FF_SUCCESS);
  const P programs[] = {P::Emit, P::Sim, P::Ember, P::Composite};
  for (P program : programs)
    qeltest::expectFiniteUniforms(fire->programName(program));
  expectUniforms(fire, {{P::Emit, "MaxUV", {1.0f, 1.0f}}, {P::Composite, "MaxUV", {1.0f, 1.0f}},
                        {P::Composite, "Palette", {0}}, {P::Sim, "Intens", {0.0f}}});
  for (int b = 0; b < 2; ++b)
    for (float v : readTexture(fire->simBuffer(b).GetTextureInfo().Handle, 80, 45))
      ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Fire, ViewportBeyondTheSignedRangeIsLimited) {
  qelhost::Texture input = opaqueGrey();
  set(QelFire::Detail, -1.0f); // keeps the field at its smallest
  ASSERT_EQ(resize(0xFFFFFFF0u, 0xFFFFFFF0u), FF_SUCCESS);
  target.bind();
  EXPECT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  ASSERT_EQ(resize(160, 90), FF_SUCCESS);
  target.bind();
}

// Flames grow upward out of a bright bar, and embers add sparks.
TEST_F(Fire, FlamesRiseFromTheBrightParts) {
  // A white bar 10 pixels high, a third of the way up, on opaque black.
  qelhost::Texture input = makeTexture(160, 90, [](int, int y, uint8_t* p) {
    uint8_t v = (y >= 30 && y < 40) ? 255 : 0;
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  });
  set(QelFire::EmitFrom, 1.0f);
  set(QelFire::VideoMix, 0.0f);
  set(QelFire::Embers, 0.0f);
  set(QelFire::Smoke, 0.0f);
  set(QelFire::Glow, 0.0f);
  target.bind();
  for (int i = 0; i < 90; ++i) {
    target.clear();
    ASSERT_EQ(frame(input), FF_SUCCESS);
  }
  std::vector<uint8_t> px = target.readBytes(); // bottom-up
  auto rowMean = [&](int y0, int y1, int channel) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 20; x < 140; ++x)
        sum += px[(size_t(y) * 160 + x) * 4 + channel];
    return sum / ((y1 - y0) * 120.0);
  };
  double above = rowMean(45, 60, 0), below = rowMean(5, 20, 0);
  EXPECT_GT(above, 40.0) << "flame above the bar";
  EXPECT_LT(below, 2.0) << "nothing below it";
  EXPECT_GT(rowMean(45, 60, 0), rowMean(45, 60, 2) + 20.0) << "fire palette: red over blue";
  // "Video Mix" 0: where there is no fire the output is transparent.
  EXPECT_EQ(px[(size_t(5) * 160 + 80) * 4 + 3], 0);
}

TEST_F(Fire, EmbersAddSparksOnTop) {
  qelhost::Texture input = makeTexture(160, 90, [](int x, int y, uint8_t* p) {
    uint8_t v = (x >= 60 && x < 100 && y >= 20 && y < 40) ? 255 : 0;
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  });
  set(QelFire::EmitFrom, 1.0f);
  set(QelFire::VideoMix, 0.0f);
  set(QelFire::Intensity, 0.0f); // no flames: only embers can light pixels
  set(QelFire::Glow, 0.0f);
  set(QelFire::Smoke, 0.0f);
  set(QelFire::Embers, 1.0f);
  target.bind();
  int lit = 0;
  for (int i = 0; i < 30; ++i) {
    target.clear();
    ASSERT_EQ(frame(input), FF_SUCCESS);
  }
  std::vector<uint8_t> px = target.readBytes();
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i] > 40)
      ++lit;
  EXPECT_GT(lit, 20) << "embers light pixels";
  set(QelFire::Embers, 0.0f);
  for (int i = 0; i < 60; ++i) {
    target.clear();
    ASSERT_EQ(frame(input), FF_SUCCESS);
  }
  px = target.readBytes();
  int litAfter = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i] > 40)
      ++litAfter;
  EXPECT_EQ(litAfter, 0) << "with no embers and no intensity the field cools to nothing";
}

// The composite with no heat: the video passes, mixed by "Video Mix".
TEST_F(Fire, CompositePassesTheVideoWhenThereIsNoFire) {
  // Premultiplied (0.4, 0.2, 0.8) at alpha 0.5 on the left, transparent on the right.
  qelhost::Texture input = makeTexture(160, 90, [](int x, int, uint8_t* p) {
    if (x < 80) {
      p[0] = 51; p[1] = 26; p[2] = 102; p[3] = 128;
    } else {
      p[0] = p[1] = p[2] = p[3] = 0;
    }
  });
  set(QelFire::Intensity, 0.0f);
  set(QelFire::Embers, 0.0f);
  set(QelFire::Smoke, 0.0f);
  struct Case {
    float mix;
    float leftAlpha, rightAlpha;
  } cases[] = {{1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    set(QelFire::VideoMix, c.mix);
    target.bind();
    target.clear(0.2f, 0.2f, 0.2f, 0.2f);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    std::vector<uint8_t> px = target.readBytes();
    const uint8_t* left = &px[(size_t(45) * 160 + 40) * 4];
    const uint8_t* right = &px[(size_t(45) * 160 + 120) * 4];
    const float straight[3] = {51.0f / 128.0f, 26.0f / 128.0f, 102.0f / 128.0f};
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(left[ch], straight[ch] * c.mix * 255.0f, 1.5f) << "mix " << c.mix << " channel " << ch;
      EXPECT_EQ(right[ch], 0) << "mix " << c.mix;
    }
    EXPECT_NEAR(left[3], c.leftAlpha * 255.0f, 1.0f) << "mix " << c.mix;
    EXPECT_NEAR(right[3], c.rightAlpha * 255.0f, 1.0f) << "mix " << c.mix;
  }
}

// The input fills only the lower-left quarter of its texture.
TEST_F(Fire, CompositeReadsOnlyThePictureOfALargerTexture) {
  qelhost::Texture input = makeTexture(
      80, 45, [](int, int, uint8_t* p) { p[0] = 255; p[1] = 0; p[2] = 0; p[3] = 255; }, 160, 90);
  set(QelFire::Intensity, 0.0f);
  set(QelFire::Embers, 0.0f);
  set(QelFire::Smoke, 0.0f);
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  std::vector<uint8_t> px = target.readBytes();
  for (int y : {2, 45, 87})
    for (int x : {2, 80, 157}) {
      const uint8_t* p = &px[(size_t(y) * 160 + x) * 4];
      EXPECT_EQ(p[0], 255) << x << "," << y;
      EXPECT_EQ(p[1], 0) << x << "," << y << " (the green padding must not show)";
    }
}

// ---- GLSL helpers on the GPU ----------------------------------------------

struct RampProbe {
  FFGLShader shader;
  FFGLScreenQuad quad;
  FFGLFBO fbo;
  bool init() {
    static const char vs[] = "#version 410 core\nlayout(location = 0) in vec4 vPosition;\n"
                             "void main() { gl_Position = vPosition; }\n";
    static const char fs[] = "#version 410 core\nuniform float Heat;\nuniform int Pal;\n"
                             "layout(location = 0) out vec4 fragColor;\n//COMMON\n"
                             "void main() { fragColor = vec4(ramp(Heat, Pal), 1.0); }\n";
    return shader.Compile(vs, qel::InjectCommon(fs).c_str()) && quad.Initialise(false) &&
           fbo.Initialise(1, 1, GL_RGBA32F);
  }
  ~RampProbe() {
    shader.FreeGLResources();
    quad.Release();
    fbo.Release();
  }
  void ramp(float heat, int pal, float out[3]) {
    ffglex::ScopedFBOBinding bind(fbo.GetFBOHandle());
    glViewport(0, 0, 1, 1);
    glUseProgram(shader.GetGLID());
    shader.Set("Heat", heat);
    shader.Set("Pal", pal);
    quad.Draw();
    glUseProgram(0);
    float px[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, px);
    std::memcpy(out, px, 3 * sizeof(float));
  }
};

TEST_F(Fire, PaletteRampOnTheGPU) {
  RampProbe probe;
  ASSERT_TRUE(probe.init());
  const float c3[5][3] = {{1.0f, 0.97f, 0.85f}, {0.9f, 1.0f, 1.0f}, {1.0f, 0.9f, 0.97f}, {1.0f, 1.0f, 0.85f},
                          {1.0f, 1.0f, 1.0f}};
  const float c0[5][3] = {{0.55f, 0.03f, 0.0f}, {0.02f, 0.05f, 0.45f}, {0.25f, 0.0f, 0.45f},
                          {0.0f, 0.25f, 0.05f}, {0.18f, 0.18f, 0.18f}};
  const float heatAt14 = 1.4f / (1.25f - 0.45f * 1.4f); // tone-maps to 1.4 exactly
  const float heatAt025 = 0.25f / (1.25f - 0.45f * 0.25f);
  struct Case {
    float heat;
    int pal;
    const float* expected;
    float scale;
  } cases[] = {
      {heatAt14, 0, c3[0], 1.0f}, {heatAt14, 1, c3[1], 1.0f}, {heatAt14, 2, c3[2], 1.0f},
      {heatAt14, 3, c3[3], 1.0f}, {heatAt14, 4, c3[4], 1.0f}, {heatAt14, 5, c3[4], 1.0f},
      {heatAt14, -1, c3[4], 1.0f}, {heatAt025, 0, c0[0], 1.0f}, {heatAt025, 2, c0[2], 1.0f},
      {4.0f, 0, c3[0], 1.0f + (5.0f / 2.8f - 1.4f) * 0.5f}, // the field's maximum heat: about 1.19
      {1e7f, 1, c3[1], 1.0f + (1.25f / 0.45f - 1.4f) * 0.5f}, // unbounded heat: about 1.69
  };
  for (const Case& c : cases) {
    float out[3];
    probe.ramp(c.heat, c.pal, out);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(out[ch], c.expected[ch] * c.scale, 2e-4f) << "heat " << c.heat << " palette " << c.pal;
  }
  for (float cold : {0.0f, -1.0f, -1e6f}) {
    float out[3];
    probe.ramp(cold, 0, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
  }
}

// Mesa accepts more than strict drivers do: every program also goes through
// the reference compiler.
TEST(FireShaders, PassTheReferenceCompiler) {
  QEL_NEEDS_LINUX_TOOL("glslangValidator");
  struct Stage {
    const char* name;
    std::string text;
    const char* stage;
  } stages[] = {
      {"quad", quadVertexShader, "vert"},
      {"emit", emitFragmentShader, "frag"},
      {"sim", qel::InjectCommon(simFragmentShader), "frag"},
      {"ember_vs", qel::InjectCommon(emberVertexShader), "vert"},
      {"ember_fs", qel::InjectCommon(emberFragmentShader), "frag"},
      {"composite", qel::InjectCommon(compositeFragmentShader), "frag"},
  };
  for (const Stage& s : stages) {
    EXPECT_EQ(s.text.find("//COMMON"), std::string::npos) << s.name;
    EXPECT_EQ(qeltest::validateGlsl(s.text, std::string("qel_fire_") + s.name + "." + s.stage), 0);
  }
}

} // namespace
