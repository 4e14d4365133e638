// The strip-curtain plug-in: registration and presets through the built
// library, and its frame driven in-process through the kit's plugMain (the
// test program links the plug-in's objects), so the test can read back the
// uniforms a frame sent, the OpenGL state it left, what it allocated, and the
// pictures it drew on the headless context.
#include "common/GlslCommon.h"
#include "ffgl/FFGLGL.h"
#include "alloc_counter.h"
#include "gl_test_env.h"
#include "gl_uniforms.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"
#include "host/plugin.h"
#include "strips/QelStrips.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>


extern const char stripFragmentShader[];

using qelhost::Library;
using qelhost::mixedFloat;
using qelhost::mixedPtr;
using qelhost::mixedU32;
using P = QelStrips::Param;

namespace {

const char* kStripsPath = QEL_PLUGIN_DIR "/QelStrips" QEL_PLUGIN_SUFFIX;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- The library as a host sees it ----------------------------------------

const char* const kPresetNames[10] = {"White Curtain",       "Red Curtain",        "Ice Fine Mesh",
                                      "True Colour Strips",  "Horizontal Blinds",  "Neon Sparse",
                                      "See-Through Overlay", "Bass Curtain (Beat)", "Chase Frame (Beat)",
                                      "Sparkle Ice (Beat)"};

// Parameters 1 to 19 of every preset, as the host reads them back.
const float kRows[10][19] = {
    {1, 0, 0.5f, 0.5f, 0.1f, 0.55f, 0.4f, 0.06f, 0.7f, 0, 0, 0, 0, 1, 0, 0.6f, 0.4f, 0, 0.45f},
    {0, 0, 0.35f, 0.55f, 0.1f, 0.6f, 0.45f, 0.06f, 0.7f, 0, 0, 0, 0, 1, 0, 0.6f, 0.4f, 0, 0.3f},
    {2, 0, 0.85f, 0.4f, 0.05f, 0.4f, 0.35f, 0.05f, 0.6f, 0, 0, 0, 0, 1, 0, 0.6f, 0.4f, 0, 0.25f},
    {1, 0, 0.55f, 0.45f, 0.1f, 0.5f, 0.3f, 0.03f, 0.4f, 1, 0, 0, 0, 1, 0, 0.6f, 0.4f, 0, 0.2f},
    {3, 1, 0.3f, 0.5f, 0.08f, 0.55f, 0.35f, 0.06f, 0.7f, 0, 0.58f, 0, 0, 1, 0, 0.6f, 0.4f, 0, 0.3f},
    {3, 0, 0.15f, 0.7f, 0.12f, 0.8f, 0.4f, 0.08f, 0.7f, 0, 0.83f, 0, 0, 1, 0, 0.6f, 0.4f, 0, 0.45f},
    {1, 0, 0.5f, 0.6f, 0.1f, 0.5f, 0.35f, 0.06f, 0.7f, 0, 0, 0, 1, 1, 0, 0.6f, 0.4f, 0, 0.3f},
    {0, 0, 0.35f, 0.55f, 0.1f, 0.6f, 0.45f, 0.06f, 0.7f, 0, 0, 0, 0, 1, 0.9f, 0.8f, 0.15f, 0.4f, 0},
    {1, 0, 0.5f, 0.5f, 0.1f, 0.55f, 0.35f, 0.06f, 0.7f, 0, 0, 1, 0, 1, 0.8f, 0.6f, 0.5f, 0.3f, 0.1f},
    {2, 0, 0.85f, 0.4f, 0.05f, 0.45f, 0.35f, 0.05f, 0.6f, 0, 0, 0, 0, 1, 0.9f, 0.4f, 0.6f, 0.2f, 0.1f},
};

class StripsLibrary : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(lib.load(kStripsPath)) << lib.error(); }
  Library lib;
};

TEST_F(StripsLibrary, Record) {
  qeltest::expectEffectRecord(lib.record(), "QL21", "Vyn21 Strips",
                             "Any input as a transparent vertical LED pixel-strip curtain (LED curtain look): "
                             "red/white/ice, hot core, LED dots, shimmer, outline chase; 10 presets");
}

TEST_F(StripsLibrary, ParametersAsTheHostListsThem) {
  struct Expected {
    const char* name;
    uint32_t type;
    float defaultValue;
    std::vector<std::string> options;
  } expected[21] = {
      {"Preset", FF_TYPE_OPTION, 0, {kPresetNames, kPresetNames + 10}},
      {"Colour", FF_TYPE_OPTION, 1, {"Red", "White", "Ice Blue", "Tint"}},
      {"Strips", FF_TYPE_OPTION, 0, {"Vertical", "Horizontal"}},
      {"Strip Count", FF_TYPE_STANDARD, 0.5f, {}},
      {"Strip Gap", FF_TYPE_STANDARD, 0.5f, {}},
      {"Pixel Pitch", FF_TYPE_STANDARD, 0.1f, {}},
      {"Glow", FF_TYPE_STANDARD, 0.55f, {}},
      {"Contrast", FF_TYPE_STANDARD, 0.4f, {}},
      {"Black Level", FF_TYPE_STANDARD, 0.06f, {}},
      {"Hot Core", FF_TYPE_STANDARD, 0.7f, {}},
      {"Source Colour", FF_TYPE_STANDARD, 0, {}},
      {"Hue", FF_TYPE_STANDARD, 0, {}},
      {"Outline Chase", FF_TYPE_BOOLEAN, 0, {}},
      {"Gaps", FF_TYPE_OPTION, 0, {"Black", "Transparent"}},
      {"Mix", FF_TYPE_STANDARD, 1, {}},
      {"Audio React", FF_TYPE_STANDARD, 0, {}},
      {"Bass > Boost", FF_TYPE_STANDARD, 0.6f, {}},
      {"High > Sparkle", FF_TYPE_STANDARD, 0.4f, {}},
      {"BPM Pump", FF_TYPE_STANDARD, 0, {}},
      {"Shimmer", FF_TYPE_STANDARD, 0.45f, {}},
      {"FFT", FF_TYPE_BUFFER, 0, {}},
  };
  ASSERT_EQ(lib.params().size(), 21u);
  for (uint32_t i = 0; i < 21; ++i) {
    const qelhost::ParamInfo& p = lib.params()[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(p.index, i);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.type, expected[i].type);
    EXPECT_EQ(p.defaultValue, expected[i].defaultValue);
    EXPECT_TRUE(p.visible);
    EXPECT_TRUE(p.group.empty());
    if (p.type == FF_TYPE_STANDARD || p.type == FF_TYPE_BOOLEAN) {
      EXPECT_TRUE(p.rangeKnown);
      EXPECT_EQ(p.min, 0.0f);
      EXPECT_EQ(p.max, 1.0f);
    }
    if (i != P::Fft) {
      EXPECT_EQ(p.usage, uint32_t(FF_USAGE_STANDARD));
    }
    ASSERT_EQ(p.elements.size(), expected[i].options.size());
    for (size_t e = 0; e < p.elements.size(); ++e) {
      EXPECT_EQ(p.elements[e].name, expected[i].options[e]);
      EXPECT_EQ(p.elements[e].value, float(e));
    }
  }
  const qelhost::ParamInfo& fft = lib.params()[P::Fft];
  EXPECT_EQ(fft.numElements, 1024u);
  EXPECT_EQ(fft.usage, uint32_t(FF_USAGE_FFT));
  EXPECT_EQ(lib.fftParam(), 20);
}

TEST(StripsExports, OnlyTheTwoEntryPoints) {
  QEL_NEEDS_LINUX_TOOL("nm");
  EXPECT_EQ(qeltest::exportedSymbols(kStripsPath), (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

class StripsInstance : public StripsLibrary {
protected:
  void SetUp() override {
    StripsLibrary::SetUp();
    QEL_REQUIRE_GL();
    inst = lib.instantiate(64, 36);
    ASSERT_TRUE(inst) << lib.error();
  }
  void expectRow(int row) {
    for (uint32_t i = 1; i < 20; ++i)
      EXPECT_EQ(inst->getParam(i), kRows[row][i - 1]) << "row " << row << " parameter " << i;
  }
  // Value-changed events on parameters 1 to 19, listed in the order the
  // parameters were declared: "Glow" (13) comes right after "Colour".
  void expectValueEventsOnRowParameters() {
    qeltest::Events expected = qeltest::valueEvents(1, 2);
    expected.emplace_back(13, FF_EVENT_FLAG_VALUE);
    for (uint32_t i = 3; i <= 19; ++i)
      if (i != 13)
        expected.emplace_back(i, FF_EVENT_FLAG_VALUE);
    EXPECT_EQ(inst->collectEvents(), expected);
  }
  std::unique_ptr<qelhost::Instance> inst;
};

TEST_F(StripsInstance, InstantiationStoresDefaultsAndRaisesNothing) {
  EXPECT_TRUE(inst->collectEvents().empty());
  for (uint32_t i = 0; i < 20; ++i)
    EXPECT_EQ(inst->getParam(i), lib.params()[i].defaultValue) << i;
  expectRow(0);
}

TEST_F(StripsInstance, PresetsWriteTheirRowsAndRaiseValueEvents) {
  ASSERT_EQ(inst->setParam(P::Preset, 4.0f), FF_SUCCESS);
  expectRow(4);
  EXPECT_EQ(inst->getParam(P::Preset), 4.0f);
  expectValueEventsOnRowParameters();
  EXPECT_TRUE(inst->collectEvents().empty()) << "the query clears what it reported";

  // Every row, reached from another one.
  for (int row = 0; row < 10; ++row) {
    inst->setParam(P::Preset, float((row + 5) % 10));
    inst->collectEvents();
    ASSERT_EQ(inst->setParam(P::Preset, float(row)), FF_SUCCESS);
    expectRow(row);
    expectValueEventsOnRowParameters();
  }

  // The recorded row again writes nothing, even after a hand edit.
  inst->setParam(P::Preset, 5.0f); // "Neon Sparse"
  inst->collectEvents();
  ASSERT_EQ(inst->setParam(P::Glow, 0.2f), FF_SUCCESS);
  ASSERT_EQ(inst->setParam(P::Preset, 5.0f), FF_SUCCESS);
  ASSERT_EQ(inst->setParam(P::Preset, 5.4f), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(P::Glow), 0.2f);
  EXPECT_EQ(inst->getParam(P::Preset), 5.4f) << "the raw selector value is stored";
}

TEST_F(StripsInstance, SelectorValuesRoundHalfAwayFromZeroAndClamp) {
  struct Case {
    float value;
    int row;
  } cases[] = {
      {0.49f, 0}, {0.5f, 1}, {std::nextafter(0.5f, 0.0f), 0}, {2.49f, 2}, {2.5f, 3},  {3.0f, 3},
      {-0.6f, 0}, {-7.0f, 0}, {8.5f, 9},                      {12.0f, 9}, {1e6f, 9},  {3e9f, 9},
      {-3e9f, 0}, {kInf, 9},  {-kInf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    inst->setParam(P::Preset, c.row == 5 ? 6.0f : 5.0f); // start from another row
    inst->collectEvents();
    ASSERT_EQ(inst->setParam(P::Preset, c.value), FF_SUCCESS);
    expectRow(c.row);
    expectValueEventsOnRowParameters();
    EXPECT_EQ(inst->getParam(P::Preset), c.value);
  }
  // A selector that is not a number picks no row.
  inst->setParam(P::Glow, 0.9f);
  ASSERT_EQ(inst->setParam(P::Preset, kNaN), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(P::Glow), 0.9f);
}

TEST_F(StripsInstance, BufferIndexAndIndicesPastTheEnd) {
  EXPECT_EQ(inst->setParam(20, 0.7f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(20), 0.0f);
  EXPECT_EQ(inst->setParam(21, 0.7f), FF_FAIL);
  EXPECT_EQ(inst->getParam(21), 0.0f);
  EXPECT_EQ(inst->getParam(25), 0.0f);
  EXPECT_EQ(inst->setParam(0xFFFFFFFFu, 0.7f), FF_FAIL);
  EXPECT_TRUE(inst->collectEvents().empty());
  expectRow(0);
}

TEST_F(StripsInstance, ValuesAreStoredUnclamped) {
  for (float v : {3.7f, -2.5f, 1e30f, kInf, 1e-30f}) {
    ASSERT_EQ(inst->setParam(P::Glow, v), FF_SUCCESS);
    EXPECT_EQ(inst->getParam(P::Glow), v);
  }
  ASSERT_EQ(inst->setParam(P::Colour, 2.6f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(P::Colour), 2.6f) << "options are not rounded when stored";
  ASSERT_EQ(inst->setParam(P::OutlineChase, 0.3f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(P::OutlineChase), 0.3f);
  ASSERT_EQ(inst->setParam(P::Hue, kNaN), FF_SUCCESS);
  EXPECT_TRUE(std::isnan(inst->getParam(P::Hue)));
}

// ---- The frame, in-process -------------------------------------------------

// A clock the tests move by hand.
int64_t fakeNowNs = 0;
int64_t readFakeNow() { return fakeNowNs; }
constexpr int64_t kMs = 1'000'000;

// An RGBA8 premultiplied picture described by a function of the pixel (x, y),
// y counted from the bottom row as OpenGL stores it.
template <typename F> qelhost::Texture makeTexture(int w, int h, F pixel, int hwW = 0, int hwH = 0) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixel(x, y, &rgba[(size_t(y) * w + x) * 4]);
  qelhost::Texture t;
  const uint8_t pad[4] = {0, 255, 0, 255};
  EXPECT_TRUE(t.create(uint32_t(w), uint32_t(h), uint32_t(hwW), uint32_t(hwH), pad));
  EXPECT_TRUE(t.uploadBottomUp(rgba.data(), uint32_t(w), uint32_t(h)));
  return t;
}

qelhost::Texture solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255, int w = 160, int h = 90) {
  return makeTexture(w, h, [=](int, int, uint8_t* p) { p[0] = r; p[1] = g; p[2] = b; p[3] = a; });
}

// The shader's formulas on the CPU, for expected pixel values.
float hermite(float e0, float e1, float x) {
  if (e0 == e1)
    return x >= e0 ? 1.0f : 0.0f;
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// A dot's light level from its sampled luma, before shimmer and sparkle.
float levelOf(float l, float contrast, float blackLevel, float boost) {
  float level = std::clamp((l - 0.5f) * (0.7f + contrast * 2.6f) + 0.5f, 0.0f, 1.0f);
  level = hermite(blackLevel * 0.8f, 1.0f, level);
  return std::clamp(level * (1.0f + boost), 0.0f, 1.5f);
}

// Strip geometry in parameter terms.
struct Geometry {
  float stripCount, stripGap, pixelPitch, glow;
  bool horizontal;
  float count() const { return std::max(std::floor(stripCount * 216.0f) + 24.0f, 1.0f); }
};

// Where a pixel lies on the curtain.
struct DotPlace {
  float si, di, dotm, halo;
};

DotPlace placeOf(const Geometry& g, float resX, float resY, int x, int y) {
  const float px = x + 0.5f, py = y + 0.5f;
  const float across = g.horizontal ? py : px, along = g.horizontal ? px : py;
  const float period = (g.horizontal ? resY : resX) / g.count();
  const float dotP = std::max(2.0f, period * (g.pixelPitch * 2.0f + 0.4f));
  DotPlace d;
  d.si = std::floor(across / period);
  d.di = std::floor(along / dotP);
  const float fa = across / period - d.si, fb = along / dotP - d.di;
  const float w = std::clamp(1.0f - g.stripGap * 0.9f, 0.08f, 1.0f);
  const float dx = std::fabs(fa - 0.5f) / (0.5f * w), dy = std::fabs(fb - 0.5f) / 0.42f;
  const float aaX = 1.5f / (period * w), aaY = 1.5f / dotP;
  d.dotm = hermite(1.0f + aaX, 1.0f - aaX, dx) * hermite(1.0f + aaY, 1.0f - aaY, dy);
  d.halo = std::exp(-std::max(dx - 1.0f, 0.0f) * 2.2f) * std::exp(-std::max(dy - 1.0f, 0.0f) * 2.2f) * g.glow * 0.55f;
  return d;
}

// The shimmer wave's gain on a dot's level.
float shimmerGain(float si, float di, float t, float shimmer) {
  const float wv = 0.5f + 0.5f * std::sin(si * 0.31f + di * 0.045f - t * 1.1f) * std::sin(si * 0.07f - t * 0.37f + 1.3f);
  return 1.0f - shimmer * 0.8f * (1.0f - wv);
}

// The outline's light (times the tint) and alpha at a pixel; 0 away from the edges.
void outlineAt(float resX, float resY, int x, int y, float step, float& light, float& alpha) {
  light = alpha = 0.0f;
  const float px = x + 0.5f, py = y + 0.5f, m = 14.0f;
  const float e = std::min(std::min(px, resX - px), std::min(py, resY - py));
  if (!(e < m * 1.6f))
    return;
  float per;
  if (py < m * 1.6f)
    per = px;
  else if (px > resX - m * 1.6f)
    per = resX + py;
  else if (py > resY - m * 1.6f)
    per = resX + resY + (resX - px);
  else
    per = 2.0f * resX + resY + (resY - py);
  const float sp = 34.0f, k = std::floor(per / sp);
  const float dcx = per / sp - k - 0.5f, dcy = (e - m * 0.8f) / sp;
  const float dd = hermite(0.24f, 0.16f, std::sqrt(dcx * dcx + dcy * dcy));
  const float q = (k + step) / 8.0f;
  const float on = 0.25f + 0.75f * (q - std::floor(q) >= 0.5f ? 1.0f : 0.0f);
  light = dd * on * 1.4f;
  alpha = std::clamp(dd * on, 0.0f, 1.0f);
}

// A picture read back from the host's target, bottom row first.
struct Picture {
  std::vector<float> v;
  int w = 0, h = 0;
  const float* at(int x, int y) const { return &v[(size_t(y) * w + x) * 4]; }
};

// Counts calls behind the kit's back: uniform look-ups, compiles and the
// creation of GL objects.
struct GLCalls {
  long uniformLookups = 0, compiles = 0, programs = 0, programsDeleted = 0, shaders = 0, buffers = 0,
       vertexArrays = 0, framebuffers = 0, renderbuffers = 0;
  long created() const { return programs + shaders + buffers + vertexArrays + framebuffers + renderbuffers; }
};
GLCalls calls;
bool skipCompile = false;
int compileCalls = 0, skipCompileAt = 0;
bool failVertexArrays = false;

PFNGLGETUNIFORMLOCATIONPROC realGetUniformLocation;
PFNGLCOMPILESHADERPROC realCompileShader;
PFNGLCREATEPROGRAMPROC realCreateProgram;
PFNGLDELETEPROGRAMPROC realDeleteProgram;
PFNGLCREATESHADERPROC realCreateShader;
PFNGLGENBUFFERSPROC realGenBuffers;
PFNGLGENVERTEXARRAYSPROC realGenVertexArrays;
PFNGLGENFRAMEBUFFERSPROC realGenFramebuffers;
PFNGLGENRENDERBUFFERSPROC realGenRenderbuffers;

GLint GLAPIENTRY countGetUniformLocation(GLuint program, const GLchar* name) {
  ++calls.uniformLookups;
  return realGetUniformLocation(program, name);
}
void GLAPIENTRY countCompileShader(GLuint shader) {
  ++calls.compiles;
  if (!(skipCompile && ++compileCalls == skipCompileAt))
    realCompileShader(shader); // a skipped one reports a failed compile
}
GLuint GLAPIENTRY countCreateProgram() {
  ++calls.programs;
  return realCreateProgram();
}
void GLAPIENTRY countDeleteProgram(GLuint program) {
  if (program)
    ++calls.programsDeleted;
  realDeleteProgram(program);
}
GLuint GLAPIENTRY countCreateShader(GLenum type) {
  ++calls.shaders;
  return realCreateShader(type);
}
void GLAPIENTRY countGenBuffers(GLsizei n, GLuint* ids) {
  calls.buffers += n;
  realGenBuffers(n, ids);
}
void GLAPIENTRY countGenVertexArrays(GLsizei n, GLuint* ids) {
  calls.vertexArrays += n;
  if (failVertexArrays) {
    for (GLsizei i = 0; i < n; ++i)
      ids[i] = 0;
    return;
  }
  realGenVertexArrays(n, ids);
}
void GLAPIENTRY countGenFramebuffers(GLsizei n, GLuint* ids) {
  calls.framebuffers += n;
  realGenFramebuffers(n, ids);
}
void GLAPIENTRY countGenRenderbuffers(GLsizei n, GLuint* ids) {
  calls.renderbuffers += n;
  realGenRenderbuffers(n, ids);
}

// Puts the counting entry points in place for the length of a scope.
class CountingGL {
public:
  CountingGL() {
    calls = GLCalls{};
    realGetUniformLocation = __glewGetUniformLocation;
    realCompileShader = __glewCompileShader;
    realCreateProgram = __glewCreateProgram;
    realDeleteProgram = __glewDeleteProgram;
    realCreateShader = __glewCreateShader;
    realGenBuffers = __glewGenBuffers;
    realGenVertexArrays = __glewGenVertexArrays;
    realGenFramebuffers = __glewGenFramebuffers;
    realGenRenderbuffers = __glewGenRenderbuffers;
    __glewGetUniformLocation = countGetUniformLocation;
    __glewCompileShader = countCompileShader;
    __glewCreateProgram = countCreateProgram;
    __glewDeleteProgram = countDeleteProgram;
    __glewCreateShader = countCreateShader;
    __glewGenBuffers = countGenBuffers;
    __glewGenVertexArrays = countGenVertexArrays;
    __glewGenFramebuffers = countGenFramebuffers;
    __glewGenRenderbuffers = countGenRenderbuffers;
  }
  ~CountingGL() {
    __glewGetUniformLocation = realGetUniformLocation;
    __glewCompileShader = realCompileShader;
    __glewCreateProgram = realCreateProgram;
    __glewDeleteProgram = realDeleteProgram;
    __glewCreateShader = realCreateShader;
    __glewGenBuffers = realGenBuffers;
    __glewGenVertexArrays = realGenVertexArrays;
    __glewGenFramebuffers = realGenFramebuffers;
    __glewGenRenderbuffers = realGenRenderbuffers;
    skipCompile = false;
    failVertexArrays = false;
  }
  CountingGL(const CountingGL&) = delete;
  CountingGL& operator=(const CountingGL&) = delete;
};

class Strips : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_REQUIRE_GL();
    qel::FrameClock::setClockSourceForTesting(&readFakeNow);
    fakeNowNs = 5'000'000'000;
    ASSERT_TRUE(target.create(160, 90, qelhost::TargetFormat::RGBA16F));
    instantiate(160, 90);
    qelhost::drainGLErrors();
  }
  void TearDown() override {
    release();
    qel::FrameClock::setClockSourceForTesting(nullptr);
  }
  void release() {
    if (handle)
      plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), handle);
    handle = nullptr;
    strips = nullptr;
  }
  void instantiate(uint32_t w, uint32_t h) {
    release();
    FFGLViewportStruct vp{0, 0, w, h};
    FFMixed r = plugMain(FF_INSTANTIATE_GL, mixedPtr(&vp), nullptr);
    ASSERT_NE(r.UIntValue, FF_FAIL);
    ASSERT_NE(r.PointerValue, nullptr);
    handle = r.PointerValue;
    strips = static_cast<QelStrips*>(static_cast<CFFGLPlugin*>(handle));
  }
  // A new target; the instance is told of its size as a host would.
  void useTarget(uint32_t w, uint32_t h, qelhost::TargetFormat format) {
    target = qelhost::Target();
    ASSERT_TRUE(target.create(w, h, format));
    ASSERT_EQ(resize(w, h), FF_SUCCESS);
  }
  FFResult resize(uint32_t w, uint32_t h) {
    FFGLViewportStruct vp{0, 0, w, h};
    return plugMain(FF_RESIZE, mixedPtr(&vp), handle).UIntValue;
  }
  void set(uint32_t index, float value) {
    SetParameterStruct s{index, mixedFloat(value)};
    ASSERT_EQ(plugMain(FF_SET_PARAMETER, mixedPtr(&s), handle).UIntValue, FF_SUCCESS);
  }
  void setBeat(float barPhase) {
    SetBeatinfoStruct beat{120.0f, barPhase};
    plugMain(FF_SET_BEATINFO, mixedPtr(&beat), handle);
  }
  void setSampleRate(uint32_t hz) { plugMain(FF_SET_SAMPLERATE, mixedU32(hz), handle); }
  void setBins(uint32_t first, uint32_t last, float value) {
    for (uint32_t bin = first; bin <= last; ++bin) {
      SetParameterElementValueStruct e{P::Fft, bin, mixedFloat(value)};
      ASSERT_EQ(plugMain(FF_SET_PARAMETER_ELEMENT_VALUE, mixedPtr(&e), handle).UIntValue, FF_SUCCESS);
    }
  }
  // One frame into the target after the clock moved by advanceNs.
  FFResult frame(const FFGLTextureStruct* input, int64_t advanceNs = 0) {
    fakeNowNs += advanceNs;
    target.bind();
    FFGLTextureStruct copy = input ? *input : FFGLTextureStruct{};
    FFGLTextureStruct* inputs[1] = {&copy};
    ProcessOpenGLStruct gl{input ? 1u : 0u, inputs, target.fbo()};
    return plugMain(FF_PROCESS_OPENGL, mixedPtr(&gl), handle).UIntValue;
  }
  FFResult frame(const qelhost::Texture& input, int64_t advanceNs = 0) {
    FFGLTextureStruct t = input.ffgl();
    return frame(&t, advanceNs);
  }
  Picture picture() const { return Picture{target.readFloats(), int(target.width()), int(target.height())}; }
  float uniform(const char* name, int component = 0) {
    const std::vector<float> value = qeltest::uniformValue(strips->programName(), name);
    return size_t(component) < value.size() ? value[size_t(component)] : std::nanf("");
  }
  // White LEDs on 24 strips with neither halo, hot core nor shimmer: a dot's
  // light is its level times its shape.
  void plainDots() {
    set(P::StripCount, 0.0f);
    set(P::Colour, 1.0f);
    set(P::Glow, 0.0f);
    set(P::HotCore, 0.0f);
    set(P::Shimmer, 0.0f);
  }
  // Runs frames until the treble band's level has settled at 1, so that
  // "Sparkle" is "Audio React" x "High > Sparkle".
  void saturateHighBand(const qelhost::Texture& input) {
    setBins(85, 512, 0.5f);
    for (int i = 0; i < 30; ++i)
      ASSERT_EQ(frame(input), FF_SUCCESS);
    ASSERT_EQ(strips->high().level, 1.0f);
  }

  void* handle = nullptr;
  QelStrips* strips = nullptr;
  qelhost::Target target;
};

// A pixel whose centre lies well inside dot (si, di) of plainDots() on a
// 160 x 90 target: strips 20/3 pixels apart, dots 4 pixels apart.
int dotX(int si) { return int(std::floor((float(si) + 0.5f) * 160.0f / 24.0f)); }
int dotY(int di) { return 4 * di + 1; }

TEST_F(Strips, UniformsSentByAFrame) {
  // The picture fills the lower-left quarter of its texture: MaxUV (0.5, 0.5).
  qelhost::Texture input = makeTexture(
      80, 45, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 90; p[3] = 255; }, 160, 90);
  const float values[][2] = {
      {P::Colour, 2.0f},      {P::Strips, 1.0f},       {P::StripCount, 0.25f}, {P::StripGap, 0.3f},
      {P::PixelPitch, 0.2f},  {P::Glow, 0.35f},        {P::Contrast, 0.65f},   {P::BlackLevel, 0.1f},
      {P::HotCore, 0.9f},     {P::SourceColour, 0.2f}, {P::Hue, 0.7f},         {P::OutlineChase, 1.0f},
      {P::Gaps, 1.0f},        {P::Mix, 0.8f},          {P::BpmPump, 0.5f},     {P::Shimmer, 0.35f},
  };
  for (const auto& v : values)
    set(uint32_t(v[0]), v[1]);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  struct Sent {
    const char* name;
    std::vector<float> expected;
  } sent[] = {
      {"InputTexture", {0}},
      {"MaxUV", {0.5f, 0.5f}},
      {"Res", {160, 90}}, // the viewport's size, not the input's
      {"ColorMode", {2}},
      {"Horizontal", {1}},
      {"Outline", {1}},
      {"Bg", {1}},
      {"Count", {78}}, // floor(0.25 x 216) + 24
      {"Gap", {0.27f}},
      {"Pitch", {0.8f}},
      {"Glow", {0.35f}},
      {"Contrast", {0.65f}},
      {"Thresh", {0.08f}},
      {"Core", {0.9f}},
      {"SourceCol", {0.2f}},
      {"Hue", {0.7f}},
      {"Mix", {0.8f}},
      {"Boost", {0.3f}}, // no beat information yet: the pulse is 1
      {"Sparkle", {0.0f}},
      {"T", {0.0f}},
      {"Step", {0.0f}},
      {"Shimmer", {0.35f}},
  };
  for (const Sent& s : sent) {
    std::vector<float> got = qeltest::uniformValue(strips->programName(), s.name);
    ASSERT_EQ(got.size(), s.expected.size()) << s.name;
    for (size_t c = 0; c < s.expected.size(); ++c)
      EXPECT_NEAR(got[c], s.expected[c], 1e-6f) << s.name << "[" << c << "]";
  }
}

// Each case changes one parameter from its default, draws a frame and reads
// one uniform back.
TEST_F(Strips, ParametersTurnIntoUniforms) {
  qelhost::Texture input = solid(128, 128, 128);
  struct Case {
    uint32_t param;
    float value;
    const char* uniform;
    float expected;
  } cases[] = {
      {P::StripCount, 0.0f, "Count", 24},       {P::StripCount, 0.5f, "Count", 132},
      {P::StripCount, 1.0f, "Count", 240},      {P::StripCount, -1.0f, "Count", -192},
      {P::StripCount, 0.3f, "Count", 88}, // floor(64.8) + 24
      {P::PixelPitch, 0.1f, "Pitch", 0.6f},     {P::BlackLevel, 0.06f, "Thresh", 0.048f},
      {P::StripGap, 0.5f, "Gap", 0.45f},        {P::StripGap, 1.2f, "Gap", 1.08f},
      {P::Strips, 0.5f, "Horizontal", 0},       {P::Strips, 0.51f, "Horizontal", 1},
      {P::Strips, 7.0f, "Horizontal", 1},       {P::OutlineChase, 0.5f, "Outline", 0},
      {P::OutlineChase, 0.51f, "Outline", 1},   {P::Colour, 2.5f, "ColorMode", 3},
      {P::Colour, 2.49f, "ColorMode", 2},       {P::Colour, -0.5f, "ColorMode", -1},
      {P::Colour, 1e10f, "ColorMode", float(INT_MAX)},
      {P::Gaps, 1.6f, "Bg", 2},                 {P::Gaps, 0.5f, "Bg", 1},
      {P::Glow, 3.7f, "Glow", 3.7f},            {P::Mix, -0.25f, "Mix", -0.25f},
      {P::Hue, 1.75f, "Hue", 1.75f},            {P::BpmPump, 1.0f, "Boost", 0.6f},
      {P::Shimmer, 0.0f, "Shimmer", 0.0f},
  };
  for (const Case& c : cases) {
    set(c.param, c.value);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    EXPECT_FLOAT_EQ(uniform(c.uniform), c.expected) << "parameter " << c.param << " = " << c.value;
    set(c.param, strips->FindParamInfo(c.param)->defaultValue);
  }
}

TEST_F(Strips, BarPhaseAndClockDrivePumpAndChaseStep) {
  qelhost::Texture input = solid(128, 128, 128);
  set(P::BpmPump, 1.0f);
  // No beat information: the pulse stays 1 and the chase moves four steps a second.
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(uniform("Step"), 0.0f);
  EXPECT_FLOAT_EQ(uniform("Boost"), 0.6f);
  ASSERT_EQ(frame(input, 750 * kMs), FF_SUCCESS);
  EXPECT_FLOAT_EQ(uniform("T"), 0.75f);
  EXPECT_FLOAT_EQ(uniform("Step"), 3.0f);
  EXPECT_FLOAT_EQ(uniform("Boost"), 0.6f);

  struct Case {
    float barPhase, step, pump;
  } cases[] = {
      {0.5f, 8, 1.0f},       {0.99f, 15, std::pow(1.0f - std::fmod(3.96f, 1.0f), 3.0f)},
      {0.3f, 4, 0.512f},     {0.125f, 2, 0.125f},
      {0.0625f, 1, 0.421875f}, // a sixteenth: the first chase step
      {-0.3f, 4 * 2.25f, 1.0f}, // not above 0: four steps a second of the clock again, and a pulse of 1
      {0.0f, 4 * 2.5f, 1.0f},
  };
  for (const Case& c : cases) {
    setBeat(c.barPhase);
    ASSERT_EQ(frame(input, 250 * kMs), FF_SUCCESS);
    EXPECT_FLOAT_EQ(uniform("Step"), c.step) << "bar phase " << c.barPhase;
    EXPECT_NEAR(uniform("Boost"), 0.6f * c.pump, 1e-6f) << "bar phase " << c.barPhase;
  }
  // The beat and the bass share: the larger one wins.
  setBeat(0.125f); // pulse 0.125
  set(P::AudioReact, 1.0f);
  set(P::BassToBoost, 1.0f);
  setBins(1, 6, 0.5f); // the bass band reads 0.6 on its first frame with sound
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_NEAR(uniform("Boost"), 0.6f * 0.6f, 1e-6f);
  set(P::BpmPump, 8.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_NEAR(uniform("Boost"), 0.6f * 1.0f, 1e-6f);
}

// A full-scale bin moves the bands that cover it: each case is a fresh
// instance with one bin at 0.5 for one frame.
TEST_F(Strips, BandsCoverTheirBinsAtEachSampleRate) {
  qelhost::Texture input = solid(128, 128, 128);
  struct Case {
    uint32_t sampleRate, bin;
    bool bass, high;
  } cases[] = {
      {0, 0, false, false},     {0, 1, true, false},      {0, 6, true, false},     {0, 7, false, false},
      {48000, 6, true, false},  {48000, 84, false, false}, {48000, 85, false, true}, {48000, 512, false, true},
      {48000, 513, false, false}, {96000, 3, true, false}, {96000, 4, false, false}, {96000, 42, false, true},
      {96000, 256, false, true}, {96000, 257, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.sampleRate << " bin " << c.bin);
    instantiate(160, 90);
    set(P::AudioReact, 1.0f);
    set(P::BassToBoost, 1.0f);
    set(P::HighToSparkle, 1.0f);
    if (c.sampleRate)
      setSampleRate(c.sampleRate);
    setBins(c.bin, c.bin, 10.0f); // loud enough to set a new peak in either band
    ASSERT_EQ(frame(input), FF_SUCCESS);
    EXPECT_NEAR(uniform("Boost"), c.bass ? 0.6f * 0.6f : 0.0f, 1e-6f);
    EXPECT_NEAR(uniform("Sparkle"), c.high ? 0.6f : 0.0f, 1e-6f);
  }
}

TEST_F(Strips, BandsFollowTheSpectrumAlsoWithoutAudioReact) {
  qelhost::Texture input = solid(128, 128, 128);
  set(P::HighToSparkle, 0.5f);
  setBins(1, 6, 0.5f);
  setBins(85, 512, 0.5f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(uniform("Sparkle"), 0.0f);
  EXPECT_EQ(uniform("Boost"), 0.0f);
  EXPECT_FLOAT_EQ(strips->bass().level, 0.6f);
  EXPECT_FLOAT_EQ(strips->high().level, 0.6f);
  // Turned up on the second frame, the bands are already on their way.
  set(P::AudioReact, 0.5f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_NEAR(uniform("Sparkle"), 0.5f * 0.84f * 0.5f, 1e-6f);
  EXPECT_NEAR(uniform("Boost"), 0.6f * 0.84f * 0.5f * 0.6f, 1e-6f);
  // Silence: the bass falls by a tenth a frame, the treble by 0.12.
  setBins(0, 1023, 0.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_NEAR(strips->bass().level, 0.84f * 0.9f, 1e-6f);
  EXPECT_NEAR(strips->high().level, 0.84f * 0.88f, 1e-6f);
}

TEST_F(Strips, FrameWithoutInputChangesNothing) {
  qelhost::Texture input = solid(128, 128, 128);
  setBins(1, 6, 0.5f);
  target.bind();
  qelhost::GLStateSnapshot before = qelhost::captureGLState();
  FFGLTextureStruct* none[1] = {nullptr};
  ProcessOpenGLStruct nullFirst{1, none, target.fbo()};
  ProcessOpenGLStruct noInputs{0, nullptr, target.fbo()};
  for (ProcessOpenGLStruct* gl : {&nullFirst, &noInputs})
    EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, mixedPtr(gl), handle).UIntValue, FF_FAIL);
  EXPECT_EQ(before.differences(qelhost::captureGLState()), std::vector<std::string>{});
  EXPECT_FALSE(strips->frameClock().clockStarted);
  EXPECT_EQ(strips->bass().level, 0.0f);
  EXPECT_EQ(strips->bass().peak, 0.05f);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");

  // The next frame with an input is the clock's first.
  ASSERT_EQ(frame(input, 3000 * kMs), FF_SUCCESS);
  EXPECT_EQ(strips->frameClock().clockStart, fakeNowNs);
  EXPECT_EQ(uniform("T"), 0.0f);
  EXPECT_FLOAT_EQ(strips->bass().level, 0.6f);
}

TEST_F(Strips, ClockRunsFromTheFirstFrameThroughResizesAndPresets) {
  qelhost::Texture input = solid(128, 128, 128);
  ASSERT_EQ(frame(input, 1234 * kMs), FF_SUCCESS);
  const int64_t start = strips->frameClock().clockStart;
  EXPECT_EQ(start, fakeNowNs);
  ASSERT_EQ(frame(input, 500 * kMs), FF_SUCCESS);
  EXPECT_FLOAT_EQ(uniform("T"), 0.5f);
  ASSERT_EQ(resize(100, 50), FF_SUCCESS);
  set(P::Preset, 7.0f);
  ASSERT_EQ(frame(input, 250 * kMs), FF_SUCCESS);
  EXPECT_FLOAT_EQ(uniform("T"), 0.75f);
  EXPECT_EQ(strips->frameClock().clockStart, start);
  EXPECT_EQ(uniform("Res", 0), 100.0f) << "the new viewport reaches the next frame";
  EXPECT_EQ(uniform("Res", 1), 50.0f);
  ASSERT_EQ(resize(0, 0), FF_SUCCESS);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(uniform("Res", 0), 1.0f) << "a side of 0 counts as 1";
  EXPECT_EQ(uniform("Res", 1), 1.0f);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

// A host that sends nonsense: zero hardware sizes, values that are not
// numbers, huge values whose products overflow, a wild bar phase.
TEST_F(Strips, BadHostValuesNeverReachAUniform) {
  qelhost::Texture input = solid(128, 128, 128);
  FFGLTextureStruct odd = input.ffgl();
  odd.HardwareWidth = 0;
  odd.HardwareHeight = 0;
  for (uint32_t i = 1; i < P::Fft; ++i)
    set(i, i % 2 ? kNaN : kInf);
  set(P::StripCount, 1e38f); // overflows once scaled
  set(P::AudioReact, 1e30f);
  set(P::HighToSparkle, 1e30f);
  setBins(0, 1023, kNaN);
  setBins(85, 90, 1e30f);
  set(P::Colour, kInf);
  set(P::Strips, kNaN);
  setBeat(3e38f);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(frame(&odd, 16 * kMs), FF_SUCCESS);
  GLuint id = strips->programName();
  GLint count = 0;
  glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &count);
  EXPECT_EQ(count, 22);
  qeltest::expectFiniteUniforms(id);
  EXPECT_EQ(uniform("MaxUV", 0), 1.0f);
  EXPECT_EQ(uniform("MaxUV", 1), 1.0f);
  EXPECT_EQ(uniform("ColorMode"), 0.0f) << "an infinite option reads as 0";
  EXPECT_EQ(uniform("Horizontal"), 0.0f) << "a NaN is not above one half";
  EXPECT_EQ(uniform("Count"), 0.0f);
  EXPECT_EQ(uniform("Step"), 0.0f);
  EXPECT_EQ(uniform("Sparkle"), 0.0f);
  for (float v : picture().v)
    ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

// What a frame leaves behind: the conventions for a host's next layer.
TEST_F(Strips, OpenGLStateAfterAFrame) {
  qelhost::Texture input = solid(128, 128, 128);
  qelhost::Texture other = solid(10, 20, 30, 255, 8, 8);
  qelhost::Target otherTarget;
  ASSERT_TRUE(otherTarget.create(8, 8));
  target.bind();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, otherTarget.fbo()); // a host may read from elsewhere
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(3, 4, 150, 80);
  glClearColor(0.3f, 0.2f, 0.1f, 0.4f);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, other.handle());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, other.handle());
  qelhost::GLStateSnapshot expected = qelhost::captureGLState();
  expected.textureBinding2D[0] = 0; // unit 0 ends with no texture bound
  FFGLTextureStruct tex = input.ffgl();
  FFGLTextureStruct* inputs[1] = {&tex};
  ProcessOpenGLStruct gl{1, inputs, target.fbo()};
  ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  EXPECT_EQ(expected.differences(qelhost::captureGLState()), std::vector<std::string>{});
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glClearColor(0, 0, 0, 0);
}

TEST_F(Strips, FramesAllocateCreateAndLookUpNothingAfterTheFirst) {
  qelhost::Texture input = solid(128, 128, 128);
  set(P::AudioReact, 1.0f);
  set(P::OutlineChase, 1.0f);
  setBins(1, 600, 0.25f);
  CountingGL counting;
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(calls.uniformLookups, 22) << "each uniform is looked up once";
  const long allocationsBefore = qeltest::heapAllocations.load();
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(frame(input, 16 * kMs), FF_SUCCESS);
  const long allocations = qeltest::heapAllocations.load() - allocationsBefore;
  if (qeltest::kCountsAllocations) {
    EXPECT_EQ(allocations, 0);
  }
  EXPECT_EQ(calls.uniformLookups, 22);
  EXPECT_EQ(calls.compiles, 0);
  EXPECT_EQ(calls.created(), 0);
}

// A program that does not compile, or a quad that cannot be made, fails the
// instantiation and leaves no program behind; the next instantiation works.
TEST_F(Strips, FailedInitialisationFreesWhatItBuilt) {
  FFGLViewportStruct vp{0, 0, 64, 64};
  struct Case {
    int skipCompileAt;
    bool failQuad;
    const char* log;
  } cases[] = {
      {1, false, "Vertex Shader error: "},
      {2, false, "Fragment Shader error: "},
      {0, true, nullptr}, // compiles fine: nothing is logged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log ? c.log : "quad");
    {
      CountingGL counting;
      skipCompile = c.skipCompileAt > 0;
      compileCalls = 0;
      skipCompileAt = c.skipCompileAt;
      failVertexArrays = c.failQuad;
      testing::internal::CaptureStdout();
      FFMixed r = plugMain(FF_INSTANTIATE_GL, mixedPtr(&vp), nullptr);
      std::string log = testing::internal::GetCapturedStdout();
      EXPECT_EQ(r.UIntValue, FF_FAIL);
      EXPECT_EQ(calls.programs, calls.programsDeleted);
      EXPECT_EQ(calls.programs, c.failQuad ? 1 : 0);
      if (c.log)
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
      else
        EXPECT_EQ(log, "");
    }
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
    FFMixed ok = plugMain(FF_INSTANTIATE_GL, mixedPtr(&vp), nullptr);
    ASSERT_NE(ok.UIntValue, FF_FAIL);
    EXPECT_EQ(plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), ok.PointerValue).UIntValue, FF_SUCCESS);
  }

  // The instance releases what it built itself, before the kit's own DeInitGL.
  CountingGL counting;
  failVertexArrays = true;
  QelStrips direct;
  EXPECT_EQ(direct.InitGL(&vp), FF_FAIL);
  EXPECT_EQ(direct.programName(), 0u);
  EXPECT_EQ(calls.programs, 1);
  EXPECT_EQ(calls.programsDeleted, 1);
}

TEST_F(Strips, DeInitGLReleasesTheProgramAndMayRunTwice) {
  qelhost::Texture input = solid(128, 128, 128);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  const GLuint program = strips->programName();
  ASSERT_TRUE(glIsProgram(program));
  EXPECT_EQ(strips->DeInitGL(), FF_SUCCESS);
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_EQ(strips->programName(), 0u);
  EXPECT_EQ(strips->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  // The kit calls DeInitGL once more at teardown; that must be harmless too.
}

// Mesa accepts more than strict drivers do: the program also goes through
// the reference compiler.
TEST(StripsShaders, PassTheReferenceCompiler) {
  QEL_NEEDS_LINUX_TOOL("glslangValidator");
  EXPECT_EQ(qeltest::validateGlsl(quadVertexShader, "qel_strips_quad.vert"), 0);
  EXPECT_EQ(qeltest::validateGlsl(stripFragmentShader, "qel_strips.frag"), 0);
}

// ---- Pictures ----------------------------------------------------------------

// "Mix" fades from the input's straight colour (opaque) to the curtain.
TEST_F(Strips, MixFadesBetweenTheInputAndTheCurtain) {
  useTarget(160, 90, qelhost::TargetFormat::RGBA8);
  // Opaque (0.4, 0.2, 0.8) on the left, the same colour at alpha one half in
  // the middle, transparent on the right.
  qelhost::Texture input = makeTexture(160, 90, [](int x, int, uint8_t* p) {
    const uint8_t opaque[4] = {102, 51, 204, 255}, half[4] = {51, 26, 102, 128}, clear[4] = {0, 0, 0, 0};
    std::memcpy(p, x < 50 ? opaque : x < 110 ? half : clear, 4);
  });
  set(P::Mix, 0.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  Picture pic = picture();
  for (int y = 0; y < 90; y += 7) {
    for (int x : {3, 25, 47}) {
      EXPECT_NEAR(pic.at(x, y)[0], 0.4f, 0.5f / 255);
      EXPECT_NEAR(pic.at(x, y)[1], 0.2f, 0.5f / 255);
      EXPECT_NEAR(pic.at(x, y)[2], 0.8f, 0.5f / 255);
      EXPECT_EQ(pic.at(x, y)[3], 1.0f);
    }
    for (int x : {53, 80, 106}) {
      EXPECT_NEAR(pic.at(x, y)[0], 51.0f / 128, 1.0f / 255) << "un-premultiplied";
      EXPECT_NEAR(pic.at(x, y)[2], 102.0f / 128, 1.0f / 255);
      EXPECT_EQ(pic.at(x, y)[3], 1.0f);
    }
    for (int x : {113, 140, 159})
      for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(pic.at(x, y)[ch], ch == 3 ? 1.0f : 0.0f) << "transparent input shows as opaque black";
  }

  // Where the input is transparent the curtain has no light: what remains is
  // the input's share of opaque black, plus opaque gaps when they are black.
  struct Case {
    float mix, gaps, alpha;
  } cases[] = {{0.5f, 1, 0.5f}, {1, 1, 0}, {0.25f, 1, 0.75f}, {1, 0, 1}, {0.5f, 0, 1}};
  for (const Case& c : cases) {
    set(P::Mix, c.mix);
    set(P::Gaps, c.gaps);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    pic = picture();
    for (int y = 0; y < 90; y += 5)
      for (int x = 113; x < 160; x += 3) {
        EXPECT_EQ(pic.at(x, y)[0], 0.0f);
        EXPECT_NEAR(pic.at(x, y)[3], c.alpha, 1.0f / 255) << "mix " << c.mix << " gaps " << c.gaps;
      }
  }
}

TEST_F(Strips, BlackInputLightsNothing) {
  qelhost::Texture input = solid(0, 0, 0);
  // The defaults, glow, hot core and shimmer included.
  struct Case {
    float gaps, alpha;
  } cases[] = {{0, 1}, {1, 0}, {1.6f, 1} /* rounds to 2: black gaps */};
  for (const Case& c : cases) {
    set(P::Gaps, c.gaps);
    ASSERT_EQ(frame(input, 100 * kMs), FF_SUCCESS);
    Picture pic = picture();
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x)
        ASSERT_TRUE(pic.at(x, y)[0] == 0 && pic.at(x, y)[1] == 0 && pic.at(x, y)[2] == 0 &&
                    pic.at(x, y)[3] == c.alpha)
            << "gaps " << c.gaps << " at " << x << "," << y;
  }
}

// A dot's light from the brightness at its centre: contrast, black level and
// the beat's boost, read at a pixel inside a dot and one in a gap.
TEST_F(Strips, LevelFollowsContrastBlackLevelAndBoost) {
  plainDots();
  const float unity = 0.3f / 2.6f; // contrast of slope 1
  struct Case {
    uint8_t grey;
    float contrast, blackLevel, bpmPump;
  } cases[] = {
      {255, 0.4f, 0.06f, 0},   {128, 0.4f, 0.06f, 0},   {100, 0.4f, 0.06f, 0}, {128, unity, 0, 0},
      {64, unity, 0.3f, 0},    {0, 0, 0.06f, 0},       // contrast 0 lifts black to 0.15
      {0, 0, 0.1875f, 0},      // ... which a threshold of 0.15 takes away again
      {128, unity, 0, 0.5f},   {255, 0.4f, 0.06f, 1},  // the boost stops at 1.5
      {200, 0.4f, 0.06f, -3},  // a negative pump loses to the silent bass: no boost
      {128, 0.4f, 1.25f, 0},   // a threshold of 1: only full brightness passes
      {128, 0.4f, 1.5f, 0},    // a threshold above 1: the edge formula as written turns everything on
  };
  for (const Case& c : cases) {
    qelhost::Texture input = solid(c.grey, c.grey, c.grey);
    set(P::Contrast, c.contrast);
    set(P::BlackLevel, c.blackLevel);
    set(P::BpmPump, c.bpmPump);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    Picture pic = picture();
    const float expected = levelOf(c.grey / 255.0f, c.contrast, c.blackLevel, 0.6f * std::max(c.bpmPump, 0.0f));
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(pic.at(dotX(5), dotY(11))[ch], expected, 2e-3f)
          << "grey " << int(c.grey) << " contrast " << c.contrast << " black level " << c.blackLevel << " pump "
          << c.bpmPump;
    EXPECT_EQ(pic.at(dotX(5), dotY(11))[3], 1.0f);
    EXPECT_EQ(pic.at(0, dotY(11))[0], 0.0f) << "the gap between strips";
  }
}

// The colour of a fully lit dot: a fixed tint, a hue, the source colour, and
// the hot core whitening bright dots.
TEST_F(Strips, LedColours) {
  plainDots();
  struct Case {
    float colour, hue, sourceColour, core;
    uint8_t input[3];
    float contrast;
    float tc[3]; // the dot's colour before the level and the core
  } cases[] = {
      {0, 0, 0, 0, {255, 255, 255}, 0.4f, {1.0f, 0.08f, 0.05f}},
      {1, 0, 0, 0, {255, 255, 255}, 0.4f, {1, 1, 1}},
      {2, 0, 0, 0, {255, 255, 255}, 0.4f, {0.55f, 0.82f, 1.0f}},
      {2.4f, 0, 0, 0, {255, 255, 255}, 0.4f, {0.55f, 0.82f, 1.0f}},
      {3, 0, 0, 0, {255, 255, 255}, 0.4f, {1, 0.15f, 0.15f}},
      {3, 1.0f / 3, 0, 0, {255, 255, 255}, 0.4f, {0.15f, 1, 0.15f}},
      {3, 0.5f, 0, 0, {255, 255, 255}, 0.4f, {0.15f, 1, 1}},
      {3, 1.5f, 0, 0, {255, 255, 255}, 0.4f, {0.15f, 1, 1}},  // hue wraps
      {-1, 2.0f / 3, 0, 0, {255, 255, 255}, 0.4f, {0.15f, 0.15f, 1}}, // outside 0 to 2: the hue tint
      {7, 0, 0, 0, {255, 255, 255}, 0.4f, {1, 0.15f, 0.15f}},
      {0, 0, 0, 1, {255, 255, 255}, 0.4f, {1.0f, 0.08f, 0.05f}},
      {2, 0, 0, 0.5f, {200, 200, 200}, 0.4f, {0.55f, 0.82f, 1.0f}},
      {0, 0, 1, 0, {255, 128, 64}, 0.4f, {1, 128.0f / 255, 64.0f / 255}},
      {0, 0, 0.5f, 0.7f, {255, 128, 64}, 0.4f, {1, 0.04f + 64.0f / 255, 0.025f + 32.0f / 255}},
      {1, 0, 1, 0, {25, 12, 6}, 0.0f, {25 / 255.0f / 0.15f, 12 / 255.0f / 0.15f, 6 / 255.0f / 0.15f}},
  };
  for (const Case& c : cases) {
    qelhost::Texture input = solid(c.input[0], c.input[1], c.input[2]);
    set(P::Colour, c.colour);
    set(P::Hue, c.hue);
    set(P::SourceColour, c.sourceColour);
    set(P::HotCore, c.core);
    set(P::Contrast, c.contrast);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    Picture pic = picture();
    const float level = levelOf(luma(c.input[0] / 255.0f, c.input[1] / 255.0f, c.input[2] / 255.0f), c.contrast,
                                0.06f, 0.0f);
    const float white = hermite(0.75f, 1.2f, level) * c.core;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(pic.at(dotX(12), dotY(7))[ch], (c.tc[ch] + (1.0f - c.tc[ch]) * white) * level, 2e-3f)
          << "colour " << c.colour << " hue " << c.hue << " source " << c.sourceColour << " core " << c.core
          << " channel " << ch;
  }
}

// The dots' shape and halo on a white input, every pixel against the
// geometry's formulas: strip period, lit share, dot pitch, soft edges.
TEST_F(Strips, DotShapeAndHalo) {
  qelhost::Texture input = solid(255, 255, 255);
  set(P::HotCore, 0.0f);
  set(P::Shimmer, 0.0f);
  set(P::Gaps, 1.0f); // alpha shows the light, up to 1
  const Geometry cases[] = {
      {0.0f, 0.5f, 0.1f, 0.0f, false},
      {0.0f, 0.5f, 0.1f, 0.8f, false},
      {0.0f, 1.1f, 0.1f, 0.5f, false},  // a gap of 0.92 or more leaves a lit share of 0.08
      {0.0f, 0.0f, 0.3f, 0.3f, false},  // no gap: strips touch
      {0.5f, 0.5f, 0.1f, 0.55f, false}, // the defaults: dots 2 pixels apart at the least
      {0.0f, 0.5f, 0.1f, 0.8f, true},   // rows of height 90 / 24
      {1.0f, 0.2f, 0.1f, 0.3f, true},
      {-1.0f, 0.5f, 0.1f, 0.4f, false}, // a count below the range: one strip
  };
  for (const Geometry& g : cases) {
    SCOPED_TRACE(testing::Message() << "count " << g.stripCount << " gap " << g.stripGap << " pitch " << g.pixelPitch
                                    << " glow " << g.glow << (g.horizontal ? " horizontal" : " vertical"));
    set(P::StripCount, g.stripCount);
    set(P::StripGap, g.stripGap);
    set(P::PixelPitch, g.pixelPitch);
    set(P::Glow, g.glow);
    set(P::Strips, g.horizontal ? 1.0f : 0.0f);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    Picture pic = picture();
    int wrong = 0;
    float lit = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        const DotPlace d = placeOf(g, 160, 90, x, y);
        const float light = d.dotm + d.halo;
        lit += light;
        const float* p = pic.at(x, y);
        if (std::fabs(p[0] - light) > 2e-3f || std::fabs(p[3] - std::min(light, 1.0f)) > 2e-3f) {
          if (++wrong <= 3)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << p[0] << " alpha " << p[3] << ", expected " << light;
        }
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(lit, 160 * 90 * 0.05f) << "the case lights a fair share of the picture";
  }
}

// Every fragment of a dot shows the input at the dot's centre, whatever the
// input does inside the dot: here the texels around each dot's centre hold
// that dot's own grey and the rest of the dot's area is black. (Whether the
// sampler filters or picks the nearest texel makes no difference to this.)
TEST_F(Strips, EveryFragmentOfADotShowsTheDotsCentre) {
  plainDots();
  const float unity = 0.3f / 2.6f;
  set(P::Contrast, unity);
  set(P::BlackLevel, 0.0f);
  const float period = 160.0f / 24.0f, dotP = 4.0f;
  auto dotGrey = [](float si, float di) { return 40.0f + 5.0f * si + 2.0f * di; };
  qelhost::Texture input = makeTexture(160, 90, [&](int x, int y, uint8_t* p) {
    const float si = std::floor((x + 0.5f) / period), di = std::floor((y + 0.5f) / dotP);
    const int cx = int(std::floor((si + 0.5f) * period)), cy = int((di + 0.5f) * dotP);
    const bool nearCentre = std::abs(x - cx) <= 1 && (y == cy - 1 || y == cy);
    p[0] = p[1] = p[2] = nearCentre ? uint8_t(dotGrey(si, di)) : 0;
    p[3] = 255;
  });
  ASSERT_EQ(frame(input), FF_SUCCESS);
  Picture pic = picture();
  const Geometry g{0.0f, 0.5f, 0.1f, 0.0f, false};
  int wrong = 0, litFromBlack = 0;
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 160; ++x) {
      const DotPlace d = placeOf(g, 160, 90, x, y);
      const float expected = levelOf(dotGrey(d.si, d.di) / 255.0f, unity, 0.0f, 0.0f) * d.dotm;
      if (std::fabs(pic.at(x, y)[1] - expected) > 2e-3f && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << pic.at(x, y)[1] << ", expected " << expected;
      if (d.dotm > 0.5f && (x + 0.5f < std::floor((d.si + 0.5f) * period) - 1.0f || int(y) % 4 == 0))
        ++litFromBlack;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(litFromBlack, 500) << "many lit fragments lie over black input";
}

// A slow wave rolls across strips and dots with time; at full depth its
// troughs keep a fifth of the light.
TEST_F(Strips, ShimmerRollsWithTime) {
  qelhost::Texture input = solid(255, 255, 255);
  plainDots();
  const int dots[][2] = {{0, 0}, {5, 11}, {12, 3}, {23, 21}, {17, 8}, {9, 16}};
  struct Case {
    float shimmer;
    int64_t advanceNs;
  } cases[] = {{0.0f, 0}, {1.0f, 0}, {0.5f, 0}, {1.0f, 1500 * kMs}, {1.0f, 2100 * kMs}, {0.0f, 0}};
  ASSERT_EQ(frame(input), FF_SUCCESS); // starts the clock
  float t = 0.0f;
  for (const Case& c : cases) {
    set(P::Shimmer, c.shimmer);
    t += float(c.advanceNs) / 1e9f;
    ASSERT_EQ(frame(input, c.advanceNs), FF_SUCCESS);
    Picture pic = picture();
    for (const auto& dot : dots) {
      const float expected = shimmerGain(float(dot[0]), float(dot[1]), t, c.shimmer);
      EXPECT_NEAR(pic.at(dotX(dot[0]), dotY(dot[1]))[0], expected, 3e-3f)
          << "shimmer " << c.shimmer << " at " << t << " s, dot " << dot[0] << "," << dot[1];
    }
  }
}

// Treble sparkle: a share of the dots flashes to full light, more of the
// bright ones than of the dark ones; a new pattern twenty times a second.
TEST_F(Strips, SparkleFlashesAShareOfTheDots) {
  plainDots();
  set(P::Contrast, 0.3f / 2.6f);
  set(P::BlackLevel, 0.0f);
  set(P::AudioReact, 1.0f);
  qelhost::Texture grey = solid(128, 128, 128); // level 0.503
  qelhost::Texture black = solid(0, 0, 0);
  saturateHighBand(grey);
  auto flashingShare = [&](const Picture& pic) {
    int flashing = 0, dots = 0;
    for (int si = 0; si < 24; ++si)
      for (int di = 0; di < 22; ++di, ++dots)
        if (pic.at(dotX(si), dotY(di))[0] > 0.99f)
          ++flashing;
    return float(flashing) / float(dots);
  };
  struct Case {
    const qelhost::Texture* input;
    float highToSparkle, low, high;
  } cases[] = {
      {&grey, 5.0f, 0.22f, 0.38f},   // 0.06 x 5 of the bright dots
      {&black, 5.0f, 0.01f, 0.07f},  // 0.12 of that share of the dark ones
      {&grey, 0.0f, 0.0f, 0.0f},     {&black, -5.0f, 0.0f, 0.0f}, // none at 0 or below
      {&black, 1000.0f, 1.0f, 1.0f}, // all of them
  };
  for (const Case& c : cases) {
    set(P::HighToSparkle, c.highToSparkle);
    ASSERT_EQ(frame(*c.input), FF_SUCCESS);
    ASSERT_FLOAT_EQ(uniform("Sparkle"), c.highToSparkle);
    const float share = flashingShare(picture());
    EXPECT_GE(share, c.low) << "High > Sparkle " << c.highToSparkle;
    EXPECT_LE(share, c.high) << "High > Sparkle " << c.highToSparkle;
  }

  // The pattern holds for a twentieth of a second.
  set(P::HighToSparkle, 5.0f);
  ASSERT_EQ(frame(grey), FF_SUCCESS);
  const Picture first = picture();
  ASSERT_EQ(frame(grey, 40 * kMs), FF_SUCCESS);
  EXPECT_TRUE(picture().v == first.v) << "same twentieth of a second";
  ASSERT_EQ(frame(grey, 20 * kMs), FF_SUCCESS);
  EXPECT_TRUE(picture().v != first.v) << "the next twentieth";
}

// The chasing outline: dots 34 pixels apart, 11.2 pixels inside the edges,
// four of every eight lit; the chase moves with the bar phase or the clock.
TEST_F(Strips, OutlineChasesAroundTheEdges) {
  qelhost::Texture black = solid(0, 0, 0);
  set(P::OutlineChase, 1.0f);
  set(P::Colour, 0.0f);
  set(P::SourceColour, 1.0f); // the outline keeps the tint
  set(P::Gaps, 1.0f);
  const float red[3] = {1.0f, 0.08f, 0.05f};
  auto expectOutline = [&](float step) {
    Picture pic = picture();
    int wrong = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        float light = 0, alpha = 0;
        outlineAt(160, 90, x, y, step, light, alpha);
        const float* p = pic.at(x, y);
        bool ok = std::fabs(p[3] - alpha) <= 2e-3f;
        for (int ch = 0; ch < 3; ++ch)
          ok = ok && std::fabs(p[ch] - red[ch] * light) <= 2e-3f;
        if (!ok && ++wrong <= 3)
          ADD_FAILURE() << "step " << step << " pixel " << x << "," << y << ": " << p[0] << " alpha " << p[3]
                        << ", expected " << red[0] * light << " alpha " << alpha;
      }
    EXPECT_EQ(wrong, 0) << "step " << step;
    return pic;
  };

  ASSERT_EQ(frame(black), FF_SUCCESS);
  Picture pic = expectOutline(0.0f);
  // Dot 0 of the bottom band, centred at (17, 11.2), is dimmed; dots 4 to 7 are lit.
  EXPECT_NEAR(pic.at(16, 10)[0], 0.25f * 1.4f, 2e-3f);
  EXPECT_NEAR(pic.at(16, 10)[3], 0.25f, 2e-3f);
  EXPECT_NEAR(pic.at(50, 10)[0], 0.25f * 1.4f, 2e-3f);
  EXPECT_NEAR(pic.at(152, 10)[0], 1.4f, 2e-3f);
  EXPECT_NEAR(pic.at(152, 10)[3], 1.0f, 2e-3f);
  EXPECT_EQ(pic.at(33, 10)[3], 0.0f) << "between two dots";
  EXPECT_EQ(pic.at(80, 45)[3], 0.0f) << "the middle";

  // One sixteenth of the bar: one step on, dots 3 to 6 lit.
  setBeat(0.0625f);
  ASSERT_EQ(frame(black), FF_SUCCESS);
  pic = expectOutline(1.0f);
  EXPECT_NEAR(pic.at(118, 10)[0], 1.4f, 2e-3f);
  // Without a bar phase the chase steps four times a second, also by fractions.
  setBeat(0.0f);
  ASSERT_EQ(frame(black, 625 * kMs), FF_SUCCESS);
  expectOutline(2.5f);

  // On a lit picture the outline leaves everything 22.4 pixels from the edges alone.
  qelhost::Texture white = solid(255, 255, 255);
  set(P::Shimmer, 0.0f);
  ASSERT_EQ(frame(white), FF_SUCCESS);
  const Picture with = picture();
  set(P::OutlineChase, 0.0f);
  ASSERT_EQ(frame(white), FF_SUCCESS);
  const Picture without = picture();
  int differ = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) {
      const float e = std::min(std::min(x + 0.5f, 159.5f - x), std::min(y + 0.5f, 89.5f - y));
      const bool same = std::equal(with.at(x, y), with.at(x, y) + 4, without.at(x, y));
      if (e >= 22.4f)
        EXPECT_TRUE(same) << x << "," << y;
      else if (!same)
        ++differ;
    }
  EXPECT_GT(differ, 200) << "the band along the edges does change";
}

// Horizontal strips are the vertical ones with x and y swapped: on a square
// viewport, the transposed input gives the transposed picture.
TEST_F(Strips, HorizontalStripsAreVerticalOnesTransposed) {
  useTarget(90, 90, qelhost::TargetFormat::RGBA8);
  auto pattern = [](int x, int y, uint8_t* p) {
    p[0] = uint8_t(x * 2 + 20);
    p[1] = uint8_t((x * y) % 200 + 30);
    p[2] = uint8_t(y < 30 ? 230 : 40);
    p[3] = 255;
  };
  qelhost::Texture upright = makeTexture(90, 90, pattern);
  qelhost::Texture transposed = makeTexture(90, 90, [&](int x, int y, uint8_t* p) { pattern(y, x, p); });
  set(P::StripCount, 0.1f);
  set(P::SourceColour, 0.6f);
  ASSERT_EQ(frame(upright), FF_SUCCESS); // T = 0: the shimmer is the same in both
  const Picture vertical = picture();
  set(P::Strips, 1.0f);
  ASSERT_EQ(frame(transposed), FF_SUCCESS);
  const Picture horizontal = picture();
  int wrong = 0, asymmetric = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 90; ++x) {
      if (!std::equal(horizontal.at(x, y), horizontal.at(x, y) + 4, vertical.at(y, x)) && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << x << "," << y;
      if (!std::equal(vertical.at(x, y), vertical.at(x, y) + 4, vertical.at(y, x)))
        ++asymmetric;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(asymmetric, 1000) << "the vertical picture itself is not symmetric";
}

// The input fills the lower-left quarter of its texture, beside green padding.
TEST_F(Strips, OnlyThePictureOfALargerTextureIsRead) {
  plainDots();
  set(P::SourceColour, 1.0f);
  set(P::Contrast, 0.0f); // pure red and blue both light their dots
  set(P::BlackLevel, 0.0f);
  // Red on the picture's left half, blue on its right half.
  qelhost::Texture input = makeTexture(
      80, 45,
      [](int x, int, uint8_t* p) {
        p[0] = x < 40 ? 255 : 0;
        p[1] = 0;
        p[2] = x < 40 ? 0 : 255;
        p[3] = 255;
      },
      160, 90);
  for (float mix : {1.0f, 0.0f}) {
    set(P::Mix, mix);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    Picture pic = picture();
    for (int si = 0; si < 23; ++si)
      for (int di = 0; di < 21; ++di) {
        const float* p = pic.at(dotX(si), dotY(di));
        const bool left = dotX(si) < 80;
        EXPECT_EQ(p[1], 0.0f) << "no padding at dot " << si << "," << di << " mix " << mix;
        EXPECT_GT(left ? p[0] : p[2], 0.1f) << "dot " << si << "," << di << " mix " << mix;
        EXPECT_EQ(left ? p[2] : p[0], 0.0f) << "dot " << si << "," << di << " mix " << mix;
      }
  }
}

} // namespace
