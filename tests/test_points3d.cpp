// The point-cloud plug-in. First the built library as a host sees it (record,
// parameters, presets, all through its plugMain); then the effect driven
// in-process through the kit's plugMain linked into this program, so the tests
// can read back the uniforms a frame sent, the OpenGL state it left, the work it
// did per frame, and the pictures it drew.
#include "points3d/QelPoints3D.h"

#include "ffgl/FFGLGL.h"
#include "alloc_counter.h"
#include "gl_test_env.h"
#include "gl_uniforms.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"
#include "host/plugin.h"
#include "test_support.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>


// The OpenGL 1.1 calls that would stall a frame (read-backs, glFinish) or
// create textures do not go through GLEW; on Linux this program defines them
// itself, so every call in the process lands here first, is counted and passed
// on. Windows resolves them through opengl32's import table, where a program
// cannot step in front of them.
namespace {
long stallingCalls = 0, texturesMade = 0;
} // namespace
#if defined(__linux__)
#include <dlfcn.h>
constexpr bool kCountsGL11Calls = true;
namespace {
template <typename F> F nextDefinition(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }
} // namespace
extern "C" {
void GLAPIENTRY glFinish() {
  static auto real = nextDefinition<void(GLAPIENTRY*)()>("glFinish");
  ++stallingCalls;
  real();
}
void GLAPIENTRY glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
  static auto real =
      nextDefinition<void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  ++stallingCalls;
  real(x, y, w, h, format, type, pixels);
}
void GLAPIENTRY glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
  static auto real = nextDefinition<void(GLAPIENTRY*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage");
  ++stallingCalls;
  real(target, level, format, type, pixels);
}
void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
  static auto real = nextDefinition<void(GLAPIENTRY*)(GLsizei, GLuint*)>("glGenTextures");
  texturesMade += n;
  real(n, textures);
}
}
#else
constexpr bool kCountsGL11Calls = false;
#endif

extern const char pointsVertexShader[];
extern const char pointsFragmentShader[];
extern const char backgroundVertexShader[];
extern const char backgroundFragmentShader[];

using qelhost::Library;

constexpr double kPi = 3.14159265358979323846;
using P = QelPoints3D::Param;

namespace {

const char* kPoints3DPath = QEL_PLUGIN_DIR "/QelPoints3D" QEL_PLUGIN_SUFFIX;
constexpr uint32_t kParams = 24;
constexpr uint32_t kBuffer = 23;

// ===========================================================================
// The library through its own plugMain
// ===========================================================================

class Points3DLibrary : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(lib.load(kPoints3DPath)) << lib.error(); }
  Library lib;
};

TEST_F(Points3DLibrary, Record) {
  qeltest::expectEffectRecord(
      lib.record(), "QL04", "Vyn04 Points3D",
      "Audio-reactive 3D point cloud from 2D video: luma depth, bass pump, mid scatter, high sparkle, orbit camera");
}

TEST_F(Points3DLibrary, ParametersAsTheHostListsThem) {
  // clang-format off
  struct Expected {
    const char* name;
    uint32_t type;
    float defaultValue;
  } expected[kParams] = {
      {"Preset", FF_TYPE_OPTION, 0},          {"Colour", FF_TYPE_OPTION, 3},
      {"Density", FF_TYPE_STANDARD, 0.55f},   {"Point Size", FF_TYPE_STANDARD, 0.45f},
      {"Depth", FF_TYPE_STANDARD, 0.5f},      {"Threshold", FF_TYPE_STANDARD, 0.15f},
      {"Depth Smooth", FF_TYPE_STANDARD, 0.4f}, {"Invert Depth", FF_TYPE_BOOLEAN, 0},
      {"Tilt", FF_TYPE_STANDARD, 0.56f},      {"Orbit", FF_TYPE_STANDARD, 0.5f},
      {"Auto Sway", FF_TYPE_STANDARD, 0.45f}, {"Zoom", FF_TYPE_STANDARD, 0.5f},
      {"Audio React", FF_TYPE_STANDARD, 0},   {"Bass > Depth", FF_TYPE_STANDARD, 0.6f},
      {"Mid > Scatter", FF_TYPE_STANDARD, 0.35f}, {"High > Sparkle", FF_TYPE_STANDARD, 0.5f},
      {"Ripple", FF_TYPE_STANDARD, 0.25f},    {"BPM Pump", FF_TYPE_STANDARD, 0},
      {"Glow", FF_TYPE_STANDARD, 0.8f},       {"Video Under", FF_TYPE_STANDARD, 0},
      {"Tint", FF_TYPE_RED, 0.6f},            {"Tint G", FF_TYPE_GREEN, 0.85f},
      {"Tint B", FF_TYPE_BLUE, 1.0f},         {"FFT", FF_TYPE_BUFFER, 0},
  };
  // clang-format on
  ASSERT_EQ(lib.params().size(), size_t(kParams));
  for (uint32_t i = 0; i < kParams; ++i) {
    const qelhost::ParamInfo& p = lib.params()[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.index, i);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.type, expected[i].type);
    EXPECT_EQ(p.defaultValue, expected[i].defaultValue);
    EXPECT_TRUE(p.visible);
    if (i != kBuffer) {
      EXPECT_EQ(p.usage, uint32_t(FF_USAGE_STANDARD));
    }
    if (p.type != FF_TYPE_OPTION && p.type != FF_TYPE_BUFFER) {
      EXPECT_TRUE(p.rangeKnown);
      EXPECT_EQ(p.min, 0.0f);
      EXPECT_EQ(p.max, 1.0f);
      EXPECT_EQ(p.numElements, 0u);
    }
  }
  const qelhost::ParamInfo& fft = lib.params()[kBuffer];
  EXPECT_EQ(fft.numElements, 1024u);
  EXPECT_EQ(fft.usage, uint32_t(FF_USAGE_FFT));
  EXPECT_EQ(lib.fftParam(), int(kBuffer));

  const std::vector<std::vector<std::string>> options = {
      {"Slow Orbit", "Hologram", "Depth Heat", "Source Float", "Ripple Pool", "Dust Sculpture", "Video Ghost",
       "Bass Cloud (Beat)", "Club Pump (Beat)"},
      {"Mono White", "Source", "Depth Heat", "Tint"},
  };
  for (uint32_t i = 0; i < 2; ++i) {
    const qelhost::ParamInfo& p = lib.params()[i];
    ASSERT_EQ(p.numElements, options[i].size()) << i;
    ASSERT_EQ(p.elements.size(), options[i].size()) << i;
    for (size_t e = 0; e < p.elements.size(); ++e) {
      EXPECT_EQ(p.elements[e].name, options[i][e]);
      EXPECT_EQ(p.elements[e].value, float(e));
    }
  }
}

// The preset table as a host reads it back, one line per parameter 1 to 22 and
// one column per preset, so a preset reads down its column.
// clang-format off
const float kPresetColumns[22][9] = {
    /* Colour         */ {3, 3, 2, 1, 3, 0, 1, 1, 2},
    /* Density        */ {0.55f, 0.6f, 0.55f, 0.65f, 0.6f, 0.9f, 0.45f, 0.55f, 0.55f},
    /* Point Size     */ {0.45f, 0.4f, 0.4f, 0.45f, 0.4f, 0.25f, 0.35f, 0.4f, 0.4f},
    /* Depth          */ {0.5f, 0.45f, 0.7f, 0.4f, 0.35f, 0.6f, 0.35f, 0.5f, 0.5f},
    /* Threshold      */ {0.15f, 0.12f, 0.15f, 0.1f, 0.12f, 0.15f, 0.15f, 0.15f, 0.15f},
    /* Depth Smooth   */ {0.4f, 0.4f, 0.5f, 0.4f, 0.5f, 0.4f, 0.4f, 0.4f, 0.4f},
    /* Invert Depth   */ {0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* Tilt           */ {0.56f, 0.6f, 0.62f, 0.55f, 0.75f, 0.58f, 0.55f, 0.56f, 0.58f},
    /* Orbit          */ {0.5f, 0.5f, 0.6f, 0.5f, 0.5f, 0.45f, 0.5f, 0.5f, 0.55f},
    /* Auto Sway      */ {0.45f, 0.35f, 0.3f, 0.25f, 0.2f, 0.4f, 0.2f, 0.3f, 0.3f},
    /* Zoom           */ {0.5f, 0.5f, 0.45f, 0.5f, 0.45f, 0.55f, 0.45f, 0.5f, 0.5f},
    /* Audio React    */ {0, 0, 0, 0, 0, 0, 0, 0.8f, 0.6f},
    /* Bass > Depth   */ {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.7f, 0.8f},
    /* Mid > Scatter  */ {0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.35f, 0.2f, 0.3f},
    /* High > Sparkle */ {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.7f},
    /* Ripple         */ {0.25f, 0.4f, 0.2f, 0.15f, 0.8f, 0.15f, 0.2f, 0.25f, 0.3f},
    /* BPM Pump       */ {0, 0, 0, 0, 0, 0, 0, 0.4f, 0.9f},
    /* Glow           */ {0.8f, 0.8f, 0.7f, 0.8f, 0.85f, 0.9f, 0.6f, 0.7f, 0.65f},
    /* Video Under    */ {0, 0.12f, 0, 0, 0, 0, 0.5f, 0, 0},
    /* Tint           */ {0.6f, 0.15f, 0.2f, 0.2f, 0.7f, 0.2f, 0.2f, 0.2f, 0.2f},
    /* Tint G         */ {0.85f, 1, 0.8f, 0.8f, 0.45f, 0.8f, 0.8f, 0.8f, 0.8f},
    /* Tint B         */ {1, 0.7f, 1, 1, 1, 1, 1, 1, 1},
};
// clang-format on

class Points3DInstance : public Points3DLibrary {
protected:
  void SetUp() override {
    Points3DLibrary::SetUp();
    QEL_REQUIRE_GL();
    inst = lib.instantiate(16, 16);
    ASSERT_TRUE(inst) << lib.error();
  }
  void expectRow(int row) {
    for (uint32_t i = 1; i < kBuffer; ++i)
      EXPECT_EQ(inst->getParam(i), kPresetColumns[i - 1][row]) << "row " << row << ", parameter " << i;
  }
  // Moves to a row other than the one a case expects, so the case's value
  // always lands on a row change.
  void leaveRow(int row) {
    ASSERT_EQ(inst->setParam(P::Preset, float((row + 4) % 9)), FF_SUCCESS);
    inst->collectEvents();
  }
  std::unique_ptr<qelhost::Instance> inst;
};

TEST_F(Points3DInstance, InstantiationStoresTheDefaultsAndRaisesNothing) {
  EXPECT_TRUE(inst->collectEvents().empty());
  for (uint32_t i = 0; i < kBuffer; ++i)
    EXPECT_EQ(inst->getParam(i), lib.params()[i].defaultValue) << i;
  EXPECT_EQ(inst->getParam(P::Colour), 3.0f);
  EXPECT_EQ(inst->getParam(P::InvertDepth), 0.0f);
  EXPECT_EQ(inst->getParam(kBuffer), 0.0f);
  expectRow(0); // row 0 is the defaults
}

TEST_F(Points3DInstance, EveryPresetWritesItsRowWithValueEvents) {
  for (int row = 0; row < 9; ++row) {
    leaveRow(row);
    ASSERT_EQ(inst->setParam(P::Preset, float(row)), FF_SUCCESS);
    expectRow(row);
    EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 22)) << "row " << row;
    EXPECT_TRUE(inst->collectEvents().empty()) << "the query clears what it reported";
  }
}

TEST_F(Points3DInstance, SelectorValueStoredRawAndItsRowAppliedOnce) {
  ASSERT_EQ(inst->setParam(P::Preset, 2.4f), FF_SUCCESS);
  expectRow(2);
  EXPECT_EQ(inst->getParam(P::Preset), 2.4f) << "the raw value, not the row";
  EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 22));

  // The recorded row again, after hand edits: nothing is written or raised.
  inst->setParam(P::Depth, 0.95f);
  inst->setParam(P::Colour, 0.0f);
  inst->collectEvents();
  ASSERT_EQ(inst->setParam(P::Preset, 1.6f), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(P::Depth), 0.95f);
  EXPECT_EQ(inst->getParam(P::Colour), 0.0f);
  EXPECT_EQ(inst->getParam(P::Preset), 1.6f);

  // Row 0 after another row restores every default.
  ASSERT_EQ(inst->setParam(P::Preset, 0.0f), FF_SUCCESS);
  for (uint32_t i = 1; i < kBuffer; ++i)
    EXPECT_EQ(inst->getParam(i), lib.params()[i].defaultValue) << i;
  EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 22));
}

TEST_F(Points3DInstance, RowsFromSelectorValues) {
  const float belowHalf = std::nextafter(0.5f, 0.0f);
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  struct Case {
    float value;
    int row;
  } cases[] = {
      {1.5f, 2},       {2.49f, 2},  {2.5f, 3},   {0.49f, 0},  {-0.01f, 0},       {-7.0f, 0},
      {-3e9f, 0},      {-inf, 0},   {7.5f, 8},   {8.0f, 8},   {100.0f, 8},       {1e6f, 8},
      {3e9f, 8},       {inf, 8},    {belowHalf, 1}, // 0.5 + the largest float below 0.5 is 1.0 in single precision
      {3.0f, 3},       {6.99f, 7},
  };
  // clang-format on
  for (const Case& c : cases) {
    leaveRow(c.row);
    ASSERT_EQ(inst->setParam(P::Preset, c.value), FF_SUCCESS) << c.value;
    expectRow(c.row);
    EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 22)) << "value " << c.value;
    EXPECT_EQ(inst->getParam(P::Preset), c.value);
  }
  // A NaN selector picks no row: the recorded row stays and nothing is written.
  ASSERT_EQ(inst->setParam(P::Preset, 5.0f), FF_SUCCESS);
  inst->setParam(P::Glow, 0.33f);
  inst->collectEvents();
  ASSERT_EQ(inst->setParam(P::Preset, std::numeric_limits<float>::quiet_NaN()), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(P::Glow), 0.33f);
  ASSERT_EQ(inst->setParam(P::Preset, 5.2f), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty()) << "row 5 is still the recorded one";
}

TEST_F(Points3DInstance, ValuesAreStoredUnclampedAndTheBufferIsNotAParameter) {
  const float values[] = {-3.5f, 42.0f, std::numeric_limits<float>::infinity(), 1e-30f, 7.0f};
  for (uint32_t index : {uint32_t(P::Colour), uint32_t(P::Density), uint32_t(P::InvertDepth), uint32_t(P::TintBlue)})
    for (float v : values) {
      ASSERT_EQ(inst->setParam(index, v), FF_SUCCESS);
      EXPECT_EQ(inst->getParam(index), v) << index;
    }
  ASSERT_EQ(inst->setParam(P::Zoom, std::numeric_limits<float>::quiet_NaN()), FF_SUCCESS);
  EXPECT_TRUE(std::isnan(inst->getParam(P::Zoom)));

  EXPECT_EQ(inst->setParam(kBuffer, 0.7f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(kBuffer), 0.0f);
  EXPECT_EQ(inst->setParam(kBuffer + 1, 0.7f), FF_FAIL);
  EXPECT_EQ(inst->getParam(kBuffer + 1), 0.0f);
  EXPECT_EQ(inst->setParam(0xFFFFFFFFu, 0.7f), FF_FAIL);
  EXPECT_EQ(inst->getParam(0xFFFFFFFFu), 0.0f);
  EXPECT_TRUE(inst->collectEvents().empty());
  // The spectrum arrives as element values of the buffer, kept per instance.
  EXPECT_EQ(inst->setElement(kBuffer, 7, 0.25f), FF_SUCCESS);
  EXPECT_EQ(inst->getElement(kBuffer, 7), 0.25f);
}

TEST(Points3DLibraryGL, InstancesComeAndGoAndDrawThroughTheLibrary) {
  QEL_REQUIRE_GL();
  Library lib;
  ASSERT_TRUE(lib.load(kPoints3DPath)) << lib.error();
  auto a = lib.instantiate(32, 18);
  auto b = lib.instantiate(64, 36);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a->handle(), b->handle());
  qelhost::Target target;
  ASSERT_TRUE(target.create(64, 36));
  qelhost::Texture input;
  const uint8_t white[4] = {255, 255, 255, 255};
  ASSERT_TRUE(input.create(64, 36, 0, 0, white));
  std::vector<uint8_t> pixels(64 * 36 * 4, 255);
  ASSERT_TRUE(input.uploadBottomUp(pixels.data(), 64, 36));
  target.clear(1, 0, 0, 1);
  EXPECT_EQ(b->process(std::vector<FFGLTextureStruct>{}, target.fbo()), FF_FAIL) << "an effect needs its input";
  EXPECT_EQ(b->process(std::vector<FFGLTextureStruct>{input.ffgl()}, target.fbo()), FF_SUCCESS);
  std::vector<uint8_t> out = target.readBytes();
  int lit = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    EXPECT_EQ(out[i + 3], 255);
    lit += out[i + 1] > 0; // the red clear colour is gone; white points show in green
  }
  EXPECT_GT(lit, 100);
  EXPECT_EQ(a->deinstantiate(), FF_SUCCESS);
  EXPECT_EQ(b->deinstantiate(), FF_SUCCESS);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  lib.close();
}

TEST(Points3DLibraryExports, OnlyTheTwoEntryPoints) {
  QEL_NEEDS_LINUX_TOOL("nm");
  EXPECT_EQ(qeltest::exportedSymbols(kPoints3DPath), (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

// ===========================================================================
// What the CPU derives for a frame
// ===========================================================================

// A 4 x 4 matrix in doubles, m[row][column], for the camera as the product of
// its parts: projection, view translation, tilt about x, yaw about y.
struct Mat4 {
  double m[4][4] = {};
};
Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}
constexpr double kDeg = 0.0174533; // the single-precision factor both angles use

struct Camera {
  double tilt = 0.5, orbit = 0.5, sway = 0.0, zoom = 0.5, time = 0.0, viewAspect = 160.0 / 90.0;
};

Mat4 expectedMvp(const Camera& c) {
  const double t = (c.tilt - 0.5) * 120.0 * kDeg;
  const double y = (std::sin(0.35 * c.time) * (c.sway * 40.0) + (c.orbit - 0.5) * 180.0) * kDeg;
  const double dist = 2.4 - 1.8 * c.zoom;
  const double f = 1.0 / std::tan(20.0 * kDeg), nearPlane = 0.05, farPlane = 50.0;
  Mat4 ry, rx, tr, pr;
  ry.m[0][0] = std::cos(y), ry.m[0][2] = std::sin(y), ry.m[1][1] = 1, ry.m[2][0] = -std::sin(y),
  ry.m[2][2] = std::cos(y), ry.m[3][3] = 1;
  rx.m[0][0] = 1, rx.m[1][1] = std::cos(t), rx.m[1][2] = -std::sin(t), rx.m[2][1] = std::sin(t),
  rx.m[2][2] = std::cos(t), rx.m[3][3] = 1;
  tr.m[0][0] = tr.m[1][1] = tr.m[2][2] = tr.m[3][3] = 1, tr.m[2][3] = -dist;
  pr.m[0][0] = f / c.viewAspect, pr.m[1][1] = f;
  pr.m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  pr.m[2][3] = -2.0 * farPlane * nearPlane / (farPlane - nearPlane);
  pr.m[3][2] = -1;
  return pr * tr * rx * ry;
}

// Column by column, as OpenGL takes it.
void expectMatrix(const float got[16], const Mat4& want, const char* what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(got[4 * c + r], want.m[r][c], 3e-6 * std::max(1.0, std::fabs(want.m[r][c])))
          << what << ": column " << c << ", row " << r;
}

TEST(Points3DCamera, NeutralCameraIsProjectionTimesTranslation) {
  float m[16];
  QelPoints3D::cameraMatrix(0.5f, 0.5f, 0.0f, 0.5f, 123.0f, 2.0f, m);
  const float f = 2.7474761f, d = 1.5f;
  const float want[16] = {f / 2.0f, 0, 0, 0, 0, f, 0, 0, 0, 0, -1.002002f, -1, 0, 0, 1.002002f * d - 0.1001001f, d};
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(m[i], want[i], 1e-6f) << i;
}

TEST(Points3DCamera, AnglesDistanceAndSway) {
  const float time90 = float(kPi / 2.0 / 0.35); // sin(0.35 t) = 1: full sway
  struct Case {
    const char* what;
    Camera c;
  } cases[] = {
      {"tilt 0 looks from -60 degrees", {0.0, 0.5, 0.0, 0.5, 0.0, 1.5}},
      {"tilt 1 looks from +60 degrees", {1.0, 0.5, 0.0, 0.5, 0.0, 1.5}},
      {"orbit 0 turns -90 degrees", {0.5, 0.0, 0.0, 0.5, 0.0, 1.5}},
      {"orbit 1 turns +90 degrees", {0.5, 1.0, 0.0, 0.5, 0.0, 1.5}},
      {"zoom 0 stands 2.4 away", {0.5, 0.5, 0.0, 0.0, 0.0, 1.0}},
      {"zoom 1 stands 0.6 away", {0.5, 0.5, 0.0, 1.0, 0.0, 1.0}},
      {"full sway adds 40 degrees", {0.5, 0.5, 1.0, 0.5, time90, 16.0 / 9.0}},
      {"everything at once", {0.3, 0.8, 0.6, 0.25, 7.25, 0.5}},
      {"the defaults a few seconds in", {0.56, 0.5, 0.45, 0.5, 3.0, 16.0 / 9.0}},
  };
  for (const Case& k : cases) {
    float m[16];
    QelPoints3D::cameraMatrix(float(k.c.tilt), float(k.c.orbit), float(k.c.sway), float(k.c.zoom), float(k.c.time),
                              float(k.c.viewAspect), m);
    expectMatrix(m, expectedMvp(k.c), k.what);
  }
  // The same extremes read straight off single elements.
  float m[16];
  QelPoints3D::cameraMatrix(0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f, m);
  EXPECT_NEAR(m[7], std::sin(60.0 * kPi / 180.0), 2e-6) << "-sin(tilt) with the tilt at -60 degrees";
  QelPoints3D::cameraMatrix(0.5f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f, m);
  EXPECT_NEAR(m[8], 2.7474761f, 1e-5) << "f sin(yaw) / a with the yaw at +90 degrees";
  QelPoints3D::cameraMatrix(0.5f, 0.5f, 1.0f, 0.5f, time90, 1.0f, m);
  EXPECT_NEAR(m[8], 2.7474761 * std::sin(40.0 * kPi / 180.0), 2e-5) << "sway of +40 degrees";

  EXPECT_NEAR(QelPoints3D::cameraDistance(0.5f), 1.5f, 1e-6f);
  EXPECT_NEAR(QelPoints3D::cameraDistance(0.0f), 2.4f, 1e-6f);
  EXPECT_NEAR(QelPoints3D::cameraDistance(1.0f), 0.6f, 1e-6f);
}

TEST(Points3DGrid, ColumnsFromDensityAndRowsFromTheInputShape) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  struct Case {
    float density;
    uint32_t w, h;
    int cols, rows;
  } cases[] = {
      {0.0f, 1920, 1080, 64, 36},   {0.55f, 1920, 1080, 380, 214}, {1.0f, 1920, 1080, 640, 360},
      {0.55f, 1000, 1000, 380, 380}, {0.55f, 10000, 100, 380, 8},  // 3.8 rounds to 4, raised to 8
      {0.55f, 100, 1000, 380, 1900},                              // the aspect is taken as at least 0.2
      {0.55f, 1920, 0, 380, 8},                                   // a height of 0 counts as 1
      {0.3f, 80, 45, 236, 133},     {0.5f, 640, 360, 352, 198},
      // Outside the parameter's range the columns stay within 64 to 640.
      {-1.0f, 1920, 1080, 64, 36},  {2.0f, 1920, 1080, 640, 360},  {1e30f, 1920, 1080, 640, 360},
      {nan, 1920, 1080, 64, 36},    {-inf, 1920, 1080, 64, 36},
      {inf, 1920, 1080, 64, 36}, // a value that is not finite reads as 0, like every other
      {0.0f, 0, 1080, 64, 320},     {1.0f, 0xFFFFFFFFu, 1, 640, 8}, {1.0f, 1, 0xFFFFFFFFu, 640, 3200},
  };
  // clang-format on
  for (const Case& c : cases) {
    int cols = 0, rows = 0;
    QelPoints3D::gridSize(c.density, c.w, c.h, cols, rows);
    EXPECT_EQ(cols, c.cols) << c.density << " on " << c.w << "x" << c.h;
    EXPECT_EQ(rows, c.rows) << c.density << " on " << c.w << "x" << c.h;
  }
}

TEST(Points3DSizes, PointSizeFollowsViewportHeightAndColumns) {
  struct Case {
    float viewHeight, pointSize;
    int cols;
    float sizePx;
  } cases[] = {
      {1080, 0.45f, 380, 3.1578947f}, {720, 0.45f, 380, 2.1052632f}, {1080, 0.45f, 320, 3.75f},
      {1080, 0.0f, 640, 0.3f},        {1080, 1.0f, 64, 38.0f},       {90, 0.7f, 236, 0.62146893f},
      {1, 0.45f, 380, 0.0029239766f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(QelPoints3D::pointSizePx(c.viewHeight, c.pointSize, c.cols), c.sizePx, c.sizePx * 1e-6f)
        << c.viewHeight << " " << c.pointSize << " " << c.cols;
}

TEST(Points3DDrives, BeatAndBandsRoutedIntoTheDrives) {
  float p[kParams] = {};
  struct Case {
    const char* what;
    float audioReact, bassToDepth, midToScatter, highToSparkle, bpmPump;
    float bass, mid, high, pump;
    float bassDrive, midDrive, highDrive, vol;
  } cases[] = {
      {"pump alone, no beat information", 0, 0.8f, 0.35f, 0.5f, 0.9f, 1, 1, 1, 1, 0.72f, 0, 0, 0},
      {"pump on the eighth of a bar", 0, 0.8f, 0.35f, 0.5f, 0.9f, 0, 0, 0, 0.125f, 0.09f, 0, 0, 0},
      {"bass wins over a weak pump", 1, 0.5f, 0.35f, 0.5f, 0.2f, 0.8f, 0, 0, 1, 0.4f, 0, 0, 0.26666668f},
      {"all three bands", 0.5f, 0.6f, 0.4f, 0.8f, 0, 0.6f, 0.5f, 0.7f, 1, 0.18f, 0.1f, 0.28f, 0.3f},
      {"no audio react: only the pump", 0, 0.6f, 1, 1, 0.5f, 1, 1, 1, 0.5f, 0.15f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    p[P::AudioReact] = c.audioReact;
    p[P::BassToDepth] = c.bassToDepth;
    p[P::MidToScatter] = c.midToScatter;
    p[P::HighToSparkle] = c.highToSparkle;
    p[P::BpmPump] = c.bpmPump;
    QelPoints3D::Drives d = QelPoints3D::deriveDrives(p, c.bass, c.mid, c.high, c.pump);
    EXPECT_NEAR(d.bassDrive, c.bassDrive, 1e-6f) << c.what;
    EXPECT_NEAR(d.midDrive, c.midDrive, 1e-6f) << c.what;
    EXPECT_NEAR(d.highDrive, c.highDrive, 1e-6f) << c.what;
    EXPECT_NEAR(d.vol, c.vol, 1e-6f) << c.what;
  }
  // Parameter values that are not numbers, or overflow, drive nothing.
  p[P::AudioReact] = std::numeric_limits<float>::quiet_NaN();
  p[P::BassToDepth] = 3e38f;
  p[P::BpmPump] = 3e38f;
  p[P::MidToScatter] = std::numeric_limits<float>::infinity();
  QelPoints3D::Drives d = QelPoints3D::deriveDrives(p, 1, 1, 1, 1);
  EXPECT_EQ(d.bassDrive, 0.0f);
  EXPECT_EQ(d.midDrive, 0.0f);
  EXPECT_EQ(d.vol, 0.0f);
}

// ===========================================================================
// The effect in-process
// ===========================================================================

int64_t fakeNowNs = 0;
int64_t readFakeNow() { return fakeNowNs; }

// An RGBA8 premultiplied picture described by a function of the pixel (x, y),
// y counted from the bottom row as OpenGL stores it.
template <typename F>
qelhost::Texture makeTexture(int w, int h, F pixel, int hwW = 0, int hwH = 0, const uint8_t* pad = nullptr) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixel(x, y, &rgba[(size_t(y) * w + x) * 4]);
  qelhost::Texture t;
  const uint8_t green[4] = {0, 255, 0, 255};
  EXPECT_TRUE(t.create(uint32_t(w), uint32_t(h), uint32_t(hwW), uint32_t(hwH), pad ? pad : green));
  EXPECT_TRUE(t.uploadBottomUp(rgba.data(), uint32_t(w), uint32_t(h)));
  return t;
}

qelhost::Texture uniformTexture(int w, int h, const std::array<uint8_t, 4>& c) {
  return makeTexture(w, h, [&](int, int, uint8_t* p) { std::copy(c.begin(), c.end(), p); });
}

// The lone-cell pictures: 640 x 360, so "Density" 0 gives a 64 x 36 grid of
// 10 x 10 texel cells. Everything is transparent but cell (gx, gy): only that
// cell's point survives the cull, wherever the jitter puts its sample.
constexpr int kLoneW = 640, kLoneH = 360, kCols = 64, kRows = 36;
qelhost::Texture loneCell(int gx, int gy, const std::array<uint8_t, 4>& c, int hwW = 0, int hwH = 0) {
  return makeTexture(
      kLoneW, kLoneH,
      [&](int x, int y, uint8_t* p) {
        const bool in = x / 10 == gx && y / 10 == gy;
        for (int k = 0; k < 4; ++k)
          p[k] = in ? c[size_t(k)] : 0;
      },
      hwW, hwH);
}

// The lit area of a picture read back bottom-up: weighted centre, peak pixel,
// lit pixel count and extent.
struct Blob {
  int lit = 0;
  double cx = 0, cy = 0;
  uint8_t peak[4] = {0, 0, 0, 0};
  int peakWeight = 0;
  double reach = 0; // the largest distance of a lit pixel centre from (cx, cy)
};
Blob findBlob(const std::vector<uint8_t>& px, int w, int h) {
  Blob b;
  double total = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(size_t(y) * w + x) * 4];
      const int weight = p[0] + p[1] + p[2];
      if (weight == 0)
        continue;
      ++b.lit;
      total += weight;
      b.cx += weight * (x + 0.5);
      b.cy += weight * (y + 0.5);
      if (weight > b.peakWeight) {
        b.peakWeight = weight;
        std::copy(p, p + 4, b.peak);
      }
    }
  if (total > 0) {
    b.cx /= total;
    b.cy /= total;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(size_t(y) * w + x) * 4];
      if (p[0] + p[1] + p[2] > 0)
        b.reach = std::max(b.reach, std::hypot(x + 0.5 - b.cx, y + 0.5 - b.cy));
    }
  return b;
}

// Where a point of the picture plane lands in a 160 x 90 window: the relief of
// the point program (depth, pump, ripple, clamp) and the camera as the product
// of its parts.
struct Relief {
  double depth = 0, bass = 0, wave = 0, vol = 0, time = 0;
};
// Window x and y, and the clip-space w that sets the perspective size.
std::array<double, 3> windowPosition(const Camera& cam, const Relief& r, double u, double v, double d,
                                     double aspect = double(kLoneW) / kLoneH) {
  const double dist = 2.4 - 1.8 * cam.zoom;
  double p[4] = {(u - 0.5) * aspect, v - 0.5, (d - 0.5) * r.depth * (1 + r.bass), 1.0};
  p[2] += std::sin(16 * std::hypot(p[0], p[1]) - 3 * r.time) * r.wave * (0.5 + 1.5 * r.vol) * 0.10;
  p[2] = std::min(std::max(p[2], -0.9 * dist), 0.55 * dist);
  const Mat4 m = expectedMvp(cam);
  double clip[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      clip[i] += m.m[i][k] * p[k];
  return {(clip[0] / clip[3] + 1) * 0.5 * 160.0, (clip[1] / clip[3] + 1) * 0.5 * 90.0, clip[3]};
}

// The point of cell (gx, gy) lands somewhere in the projection of its jitter
// box (the sample moves up to 0.45 of a cell each way).
void expectPointOfCell(const Blob& b, const Camera& cam, const Relief& r, int gx, int gy, double d,
                       const std::string& what) {
  const double u = (gx + 0.5) / kCols, v = (gy + 0.5) / kRows;
  const std::array<double, 3> centre = windowPosition(cam, r, u, v, d);
  double bound = 0;
  for (double du : {-0.45, 0.45})
    for (double dv : {-0.45, 0.45}) {
      const auto corner = windowPosition(cam, r, u + du / kCols, v + dv / kRows, d);
      bound = std::max(bound, std::hypot(corner[0] - centre[0], corner[1] - centre[1]));
    }
  ASSERT_GT(b.lit, 0) << what << ": no point drawn";
  EXPECT_LT(bound, 4.5) << what << ": the case cannot tell positions apart";
  EXPECT_LE(std::hypot(b.cx - centre[0], b.cy - centre[1]), bound + 0.6)
      << what << ": point at (" << b.cx << ", " << b.cy << "), expected near (" << centre[0] << ", " << centre[1]
      << ") within " << bound;
}

// "Point Size" that gives a sprite of the wanted diameter at the camera
// distance on a 90 pixel high viewport with 64 columns.
float pointSizeFor(double pixels) { return float((pixels / (90.0 / 1080.0 * 320.0 / 64.0) - 0.6) / 7.0); }

// Counts uniform-location look-ups, shader compiles and object creation behind the kit's back.
PFNGLGETUNIFORMLOCATIONPROC realGetUniformLocation = nullptr;
PFNGLCOMPILESHADERPROC realCompileShader = nullptr;
PFNGLGENVERTEXARRAYSPROC realGenVertexArrays = nullptr;
PFNGLDELETEVERTEXARRAYSPROC realDeleteVertexArrays = nullptr;
PFNGLGENBUFFERSPROC realGenBuffers = nullptr;
PFNGLCREATEPROGRAMPROC realCreateProgram = nullptr;
PFNGLDELETEPROGRAMPROC realDeleteProgram = nullptr;
long uniformLookups = 0, shaderCompiles = 0, vertexArraysMade = 0, vertexArraysDeleted = 0, buffersMade = 0,
     programsMade = 0, programsDeleted = 0;
int compileToSkip = 0; // this compile call (1-based) is dropped and reports failure
bool failVertexArrays = false;
GLint GLAPIENTRY countingGetUniformLocation(GLuint program, const GLchar* name) {
  ++uniformLookups;
  return realGetUniformLocation(program, name);
}
void GLAPIENTRY countingCompileShader(GLuint shader) {
  if (++shaderCompiles != compileToSkip)
    realCompileShader(shader);
}
void GLAPIENTRY countingGenVertexArrays(GLsizei n, GLuint* arrays) {
  if (failVertexArrays) {
    for (GLsizei i = 0; i < n; ++i)
      arrays[i] = 0;
    return;
  }
  vertexArraysMade += n;
  realGenVertexArrays(n, arrays);
}
void GLAPIENTRY countingDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
  for (GLsizei i = 0; i < n; ++i)
    vertexArraysDeleted += arrays[i] != 0;
  realDeleteVertexArrays(n, arrays);
}
void GLAPIENTRY countingGenBuffers(GLsizei n, GLuint* buffers) {
  buffersMade += n;
  realGenBuffers(n, buffers);
}
GLuint GLAPIENTRY countingCreateProgram() {
  ++programsMade;
  return realCreateProgram();
}
void GLAPIENTRY countingDeleteProgram(GLuint program) {
  programsDeleted += program != 0;
  realDeleteProgram(program);
}

// Puts the counting versions in place for the life of the object.
struct GLCallCounters {
  GLCallCounters() {
    uniformLookups = shaderCompiles = vertexArraysMade = vertexArraysDeleted = buffersMade = programsMade =
        programsDeleted = 0;
    compileToSkip = 0;
    failVertexArrays = false;
    stallingCalls = texturesMade = 0;
    realGetUniformLocation = __glewGetUniformLocation;
    realCompileShader = __glewCompileShader;
    realGenVertexArrays = __glewGenVertexArrays;
    realDeleteVertexArrays = __glewDeleteVertexArrays;
    realGenBuffers = __glewGenBuffers;
    realCreateProgram = __glewCreateProgram;
    realDeleteProgram = __glewDeleteProgram;
    __glewGetUniformLocation = countingGetUniformLocation;
    __glewCompileShader = countingCompileShader;
    __glewGenVertexArrays = countingGenVertexArrays;
    __glewDeleteVertexArrays = countingDeleteVertexArrays;
    __glewGenBuffers = countingGenBuffers;
    __glewCreateProgram = countingCreateProgram;
    __glewDeleteProgram = countingDeleteProgram;
  }
  ~GLCallCounters() {
    __glewGetUniformLocation = realGetUniformLocation;
    __glewCompileShader = realCompileShader;
    __glewGenVertexArrays = realGenVertexArrays;
    __glewDeleteVertexArrays = realDeleteVertexArrays;
    __glewGenBuffers = realGenBuffers;
    __glewCreateProgram = realCreateProgram;
    __glewDeleteProgram = realDeleteProgram;
  }
  GLCallCounters(const GLCallCounters&) = delete;
  GLCallCounters& operator=(const GLCallCounters&) = delete;
};

class Points : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_REQUIRE_GL();
    qel::FrameClock::setClockSourceForTesting(&readFakeNow);
    fakeNowNs = 5'000'000'000;
    FFGLViewportStruct vp{0, 0, 160, 90};
    FFMixed r = plugMain(FF_INSTANTIATE_GL, qelhost::mixedPtr(&vp), nullptr);
    ASSERT_NE(r.UIntValue, FF_FAIL);
    ASSERT_NE(r.PointerValue, nullptr);
    handle = r.PointerValue;
    fx = static_cast<QelPoints3D*>(static_cast<CFFGLPlugin*>(handle));
    ASSERT_TRUE(target.create(160, 90));
    qelhost::drainGLErrors();
  }
  void TearDown() override {
    if (handle)
      plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), handle);
    handle = nullptr;
    qel::FrameClock::setClockSourceForTesting(nullptr);
  }
  void set(uint32_t index, float value) {
    SetParameterStruct s{index, qelhost::mixedFloat(value)};
    ASSERT_EQ(plugMain(FF_SET_PARAMETER, qelhost::mixedPtr(&s), handle).UIntValue, FF_SUCCESS);
  }
  void setSpectrum(const std::function<float(uint32_t)>& bin) {
    for (uint32_t i = 0; i < 1024; ++i) {
      SetParameterElementValueStruct e{kBuffer, i, qelhost::mixedFloat(bin(i))};
      ASSERT_EQ(plugMain(FF_SET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&e), handle).UIntValue, FF_SUCCESS);
    }
  }
  void setBarPhase(float phase) {
    SetBeatinfoStruct beat{120.0f, phase};
    plugMain(FF_SET_BEATINFO, qelhost::mixedPtr(&beat), handle);
  }
  void setSampleRate(uint32_t hz) { plugMain(FF_SET_SAMPLERATE, qelhost::mixedU32(hz), handle); }
  FFResult resize(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    FFGLViewportStruct vp{x, y, w, h};
    return plugMain(FF_RESIZE, qelhost::mixedPtr(&vp), handle).UIntValue;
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
  // One frame into the freshly cleared target; the picture read back bottom-up.
  std::vector<uint8_t> render(const qelhost::Texture& input, int64_t stepNs = 16'666'667) {
    target.clear(0.3f, 0.6f, 0.9f, 0.5f); // what was there must not survive
    EXPECT_EQ(frame(input, stepNs), FF_SUCCESS);
    return target.readBytes();
  }
  std::vector<float> sent(QelPoints3D::Program program, const char* name) {
    return qeltest::uniformValue(fx->programName(program), name);
  }
  float sentFloat(const char* name) {
    std::vector<float> v = sent(QelPoints3D::Program::Points, name);
    return v.empty() ? std::numeric_limits<float>::quiet_NaN() : v[0];
  }
  // A camera that looks straight at a flat picture: every point sits on the
  // plane at the size "Point Size" gives, with no audio, ripple or sway.
  void stillCamera() {
    set(P::Density, 0.0f);
    set(P::Tilt, 0.5f);
    set(P::Orbit, 0.5f);
    set(P::AutoSway, 0.0f);
    set(P::Zoom, 0.5f);
    set(P::Depth, 0.0f);
    set(P::DepthSmooth, 0.0f);
    set(P::Ripple, 0.0f);
    set(P::Threshold, 0.0f);
    set(P::Glow, 0.5f); // 1.6 x 0.5 + 0.2: a gain of exactly 1
  }

  void* handle = nullptr;
  QelPoints3D* fx = nullptr;
  qelhost::Target target;
};

using Prog = QelPoints3D::Program;

void expectSent(const std::vector<float>& got, const std::vector<float>& want, const char* name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t c = 0; c < want.size(); ++c)
    EXPECT_NEAR(got[c], want[c], 2e-6f * std::max(1.0f, std::fabs(want[c]))) << name << "[" << c << "]";
}

TEST_F(Points, UniformsSentByAFrame) {
  // The picture fills the lower-left quarter of its texture: MaxUV (0.5, 0.5).
  qelhost::Texture input = makeTexture(
      80, 45,
      [](int, int, uint8_t* p) {
        p[0] = p[1] = p[2] = 90;
        p[3] = 255;
      },
      160, 90);
  set(P::Colour, 2.5f); // rounds half away from zero to 3
  set(P::Density, 0.3f);
  set(P::PointSize, 0.7f);
  set(P::Depth, 0.8f);
  set(P::Threshold, 0.25f);
  set(P::DepthSmooth, 0.6f);
  set(P::InvertDepth, 0.7f);
  set(P::Tilt, 0.3f);
  set(P::Orbit, 0.8f);
  set(P::AutoSway, 0.6f);
  set(P::Zoom, 0.25f);
  set(P::BassToDepth, 0.5f);
  set(P::BpmPump, 0.4f); // no beat information yet: the pulse is 1
  set(P::Ripple, 0.45f);
  set(P::Glow, 0.3f);
  set(P::VideoUnder, 0.35f);
  set(P::TintRed, 0.1f);
  set(P::TintGreen, 0.2f);
  set(P::TintBlue, 0.3f);
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS); // the first frame: Time 0
  const float inputAspect = 80.0f / 45.0f;
  struct Expected {
    Prog program;
    const char* name;
    std::vector<float> value;
  } expected[] = {
      {Prog::Background, "InputTexture", {0}},
      {Prog::Background, "MaxUV", {0.5f, 0.5f}},
      {Prog::Background, "Bg", {0.35f}},
      {Prog::Points, "InputTexture", {0}},
      {Prog::Points, "MaxUV", {0.5f, 0.5f}},
      {Prog::Points, "Grid", {236, 133}}, // trunc(0.3 x 576) + 64; 236 / (80 / 45) = 132.75
      {Prog::Points, "Aspect", {inputAspect}},
      {Prog::Points, "Depth", {0.96f}},
      {Prog::Points, "Thresh", {0.2f}},
      {Prog::Points, "Smooth", {0.6f}},
      {Prog::Points, "Invert", {1.0f}},
      {Prog::Points, "SizePx", {0.62146893f}}, // 90 / 1080 x 5.5 x 320 / 236
      {Prog::Points, "CamDist", {1.95f}},
      {Prog::Points, "Bass", {0.24f}}, // 1.2 x 0.5 x max(0.4 x 1, 0)
      {Prog::Points, "Mid", {0.0f}},
      {Prog::Points, "High", {0.0f}},
      {Prog::Points, "Vol", {0.0f}},
      {Prog::Points, "Wave", {0.45f}},
      {Prog::Points, "Time", {0.0f}},
      {Prog::Points, "Glow", {0.68f}},
      {Prog::Points, "ColourMode", {3}},
      {Prog::Points, "Tint", {0.1f, 0.2f, 0.3f}},
  };
  for (const Expected& e : expected)
    expectSent(sent(e.program, e.name), e.value, e.name);
  std::vector<float> mvp = sent(Prog::Points, "MVP");
  ASSERT_EQ(mvp.size(), 16u);
  expectMatrix(mvp.data(), expectedMvp({0.3, 0.8, 0.6, 0.25, 0.0, 160.0 / 90.0}), "MVP at Time 0");

  // A quarter second on, an eighth into the bar: the sway turns the camera and
  // the pulse has fallen to 0.125.
  setBarPhase(0.125f);
  ASSERT_EQ(frame(input, 250'000'000), FF_SUCCESS);
  EXPECT_NEAR(sentFloat("Time"), 0.25f, 1e-6f);
  EXPECT_NEAR(sentFloat("Bass"), 0.03f, 1e-6f);
  mvp = sent(Prog::Points, "MVP");
  expectMatrix(mvp.data(), expectedMvp({0.3, 0.8, 0.6, 0.25, 0.25, 160.0 / 90.0}), "MVP at Time 0.25");
  setBarPhase(0.25f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_NEAR(sentFloat("Bass"), 0.24f, 1e-6f) << "the next quarter starts at 1 again";
}

TEST_F(Points, OptionAndBooleanReadings) {
  qelhost::Texture input = uniformTexture(16, 9, {128, 128, 128, 255});
  struct Case {
    float colour, invert;
    int mode;
    float sentInvert;
  } cases[] = {
      {0.0f, 0.0f, 0, 0.0f},  {1.49f, 0.5f, 1, 0.0f}, // exactly 0.5 is not above 0.5
      {1.5f, 0.51f, 2, 1.0f}, {-0.5f, 1.0f, -1, 1.0f}, {-0.49f, -3.0f, 0, 0.0f},
      {5.0f, 2.0f, 5, 1.0f},  {3.5f, 0.0f, 4, 0.0f},
  };
  target.bind();
  for (const Case& c : cases) {
    set(P::Colour, c.colour);
    set(P::InvertDepth, c.invert);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    EXPECT_EQ(sent(Prog::Points, "ColourMode"), std::vector<float>{float(c.mode)}) << c.colour;
    EXPECT_EQ(sentFloat("Invert"), c.sentInvert) << c.invert;
  }
}

TEST_F(Points, ViewportSetsProjectionAndPointSizeAndAZeroSideCountsAsOne) {
  qelhost::Texture input = uniformTexture(192, 108, {128, 128, 128, 255}); // 380 x 214 at the default density
  set(P::Tilt, 0.5f); // a camera that does not turn: element (1, 1) over (0, 0) is the aspect
  set(P::AutoSway, 0.0f);
  target.bind();
  struct Case {
    uint32_t w, h;
    float aspect, sizePx;
  } cases[] = {
      {1920, 1080, 16.0f / 9.0f, 3.1578947f}, {1280, 720, 16.0f / 9.0f, 2.1052632f},
      {160, 0, 160.0f, 3.1578947f / 1080.0f}, {0, 90, 1.0f / 90.0f, 3.1578947f / 12.0f},
      {0, 0, 1.0f, 3.1578947f / 1080.0f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(resize(0, 0, c.w, c.h), FF_SUCCESS);
    ASSERT_EQ(frame(input), FF_SUCCESS);
    EXPECT_NEAR(sentFloat("SizePx"), c.sizePx, c.sizePx * 2e-6f) << c.w << "x" << c.h;
    std::vector<float> mvp = sent(Prog::Points, "MVP");
    EXPECT_NEAR(mvp[5] / mvp[0], c.aspect, c.aspect * 2e-6f) << c.w << "x" << c.h << ": f / (f / aspect)";
    EXPECT_EQ(sent(Prog::Points, "Grid"), (std::vector<float>{380, 214})) << "the grid follows the input";
  }
}

TEST_F(Points, BandsFollowTheSpectrumWithThisPluginsFactors) {
  qelhost::Texture input = uniformTexture(16, 9, {128, 128, 128, 255});
  set(P::AudioReact, 1.0f);
  setSpectrum([](uint32_t) { return 0.5f; });
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  // First frame at a steady 0.5: the peak jumps to 0.5, the target is 1, and
  // each band rises by its own factor.
  EXPECT_NEAR(fx->bassLevels().level, 0.6f, 1e-6f);
  EXPECT_NEAR(fx->midLevels().level, 0.5f, 1e-6f);
  EXPECT_NEAR(fx->highLevels().level, 0.7f, 1e-6f);
  EXPECT_NEAR(sentFloat("Bass"), 1.2f * 0.6f * 0.6f, 1e-6f); // "Bass > Depth" 0.6
  EXPECT_NEAR(sentFloat("Mid"), 0.5f * 0.35f, 1e-6f);
  EXPECT_NEAR(sentFloat("High"), 0.7f * 0.5f, 1e-6f);
  EXPECT_NEAR(sentFloat("Vol"), (0.7f + 0.5f + 0.6f) / 3.0f, 1e-6f);
  // Silence: each band falls by its own factor; the peaks by 0.995.
  setSpectrum([](uint32_t) { return 0.0f; });
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_NEAR(fx->bassLevels().level, 0.6f * 0.88f, 1e-6f);
  EXPECT_NEAR(fx->midLevels().level, 0.5f * 0.9f, 1e-6f);
  EXPECT_NEAR(fx->highLevels().level, 0.7f * 0.82f, 1e-6f);
  EXPECT_NEAR(fx->highLevels().peak, 0.4975f, 1e-6f);

  // "Audio React" 0: no scatter, sparkle or ripple gain from any spectrum.
  set(P::AudioReact, 0.0f);
  setSpectrum([](uint32_t) { return 0.9f; });
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(sentFloat("Mid"), 0.0f);
  EXPECT_EQ(sentFloat("High"), 0.0f);
  EXPECT_EQ(sentFloat("Vol"), 0.0f);
  EXPECT_EQ(sentFloat("Bass"), 0.0f);
  EXPECT_GT(fx->bassLevels().level, 0.6f) << "the bands still follow the music";
}

TEST_F(Points, SampleRateMovesTheBandEdges) {
  qelhost::Texture input = uniformTexture(16, 9, {128, 128, 128, 255});
  set(P::AudioReact, 1.0f);
  set(P::BassToDepth, 1.0f);
  set(P::MidToScatter, 1.0f);
  // Energy in bins 4 and 5 only: bass at 48 kHz (bins 1 to 6), mid at 96 kHz (bins 3 to 42).
  setSpectrum([](uint32_t i) { return i == 4 || i == 5 ? 0.8f : 0.0f; });
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS); // no rate sent: analysed as 48 kHz
  EXPECT_GT(sentFloat("Bass"), 0.5f);
  EXPECT_EQ(sentFloat("Mid"), 0.0f);
  TearDown();
  SetUp();
  set(P::AudioReact, 1.0f);
  set(P::BassToDepth, 1.0f);
  set(P::MidToScatter, 1.0f);
  setSpectrum([](uint32_t i) { return i == 4 || i == 5 ? 0.8f : 0.0f; });
  setSampleRate(96000);
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_EQ(sentFloat("Bass"), 0.0f);
  EXPECT_GT(sentFloat("Mid"), 0.4f);
}

TEST_F(Points, MissingSpectrumRecordKeepsTheBandsAndSendsNoAudio) {
  qelhost::Texture input = uniformTexture(16, 9, {128, 128, 128, 255});
  set(P::AudioReact, 1.0f);
  set(P::BpmPump, 0.5f);
  setSpectrum([](uint32_t) { return 0.5f; });
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  const qel::AudioBand bass = fx->bassLevels(), mid = fx->midLevels(), high = fx->highLevels();
  ParamInfo* record = fx->FindParamInfo(kBuffer);
  ASSERT_NE(record, nullptr);
  record->declared = false; // the kit no longer finds it
  ASSERT_EQ(frame(input), FF_SUCCESS);
  record->declared = true;
  EXPECT_EQ(sentFloat("Mid"), 0.0f);
  EXPECT_EQ(sentFloat("High"), 0.0f);
  EXPECT_EQ(sentFloat("Vol"), 0.0f);
  EXPECT_NEAR(sentFloat("Bass"), 1.2f * 0.6f * 0.5f, 1e-6f) << "the pump alone";
  for (auto [before, after] : {std::make_pair(bass, fx->bassLevels()), std::make_pair(mid, fx->midLevels()),
                               std::make_pair(high, fx->highLevels())}) {
    EXPECT_EQ(before.level, after.level);
    EXPECT_EQ(before.peak, after.peak);
  }
}

TEST_F(Points, ClockStartsAtTheFirstFrameWithInputAndIsNeverReset) {
  qelhost::Texture input = uniformTexture(16, 9, {128, 128, 128, 255});
  target.bind();
  EXPECT_EQ(frame(nullptr, 0), FF_FAIL);
  EXPECT_FALSE(fx->frameClock().clockStarted) << "a frame without input does not start the clock";
  fakeNowNs += 3'000'000'000;
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_TRUE(fx->frameClock().clockStarted);
  EXPECT_EQ(fx->frameClock().clockStart, fakeNowNs);
  EXPECT_EQ(sentFloat("Time"), 0.0f);
  ASSERT_EQ(frame(input, 250'000'000), FF_SUCCESS);
  EXPECT_NEAR(sentFloat("Time"), 0.25f, 1e-6f);
  // Resizes, presets and frames without input leave it running.
  ASSERT_EQ(resize(0, 0, 64, 64), FF_SUCCESS);
  set(P::Preset, 4.0f);
  EXPECT_EQ(frame(nullptr, 500'000'000), FF_FAIL);
  ASSERT_EQ(frame(input, 1'000'000'000), FF_SUCCESS);
  EXPECT_NEAR(sentFloat("Time"), 1.75f, 1e-6f);
  // A long pause is not capped: this clock gives elapsed time, not steps.
  ASSERT_EQ(frame(input, 60'000'000'000), FF_SUCCESS);
  EXPECT_NEAR(sentFloat("Time"), 61.75f, 1e-4f);
}

TEST_F(Points, FrameWithoutInputChangesNothing) {
  qelhost::Texture input = uniformTexture(16, 9, {128, 128, 128, 255});
  setSpectrum([](uint32_t) { return 0.5f; });
  target.clear(0.2f, 0.4f, 0.6f, 0.8f);
  const std::vector<uint8_t> before = target.readBytes();
  const qelhost::GLStateSnapshot state = qelhost::captureGLState();
  FFGLTextureStruct* none[1] = {nullptr};
  ProcessOpenGLStruct nullFirst{1, none, target.fbo()};
  ProcessOpenGLStruct nullArray{1, nullptr, target.fbo()};
  EXPECT_EQ(frame(nullptr), FF_FAIL);
  EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&nullFirst), handle).UIntValue, FF_FAIL);
  EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&nullArray), handle).UIntValue, FF_FAIL);
  EXPECT_EQ(fx->ProcessOpenGL(nullptr), FF_FAIL);
  EXPECT_EQ(state.differences(qelhost::captureGLState()), std::vector<std::string>{});
  EXPECT_EQ(target.readBytes(), before);
  EXPECT_EQ(fx->bassLevels().level, 0.0f) << "the spectrum is not analysed";
  EXPECT_EQ(fx->bassLevels().peak, 0.05f);
  EXPECT_FALSE(fx->frameClock().clockStarted);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  EXPECT_EQ(frame(input), FF_SUCCESS);
}

// What a frame leaves behind for a host's next layer.
TEST_F(Points, OpenGLStateAfterAFrame) {
  qelhost::Texture input = uniformTexture(160, 90, {128, 128, 128, 255});
  qelhost::Target other;
  ASSERT_TRUE(other.create(8, 8));
  target.bind();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, other.fbo()); // a host may read from elsewhere
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_PROGRAM_POINT_SIZE);
  glEnable(GL_DEPTH_TEST); // no depth buffer here, so it decides nothing, but it must stay on
  glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
  glViewport(3, 4, 20, 10);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, input.handle());
  glActiveTexture(GL_TEXTURE0);
  qelhost::GLStateSnapshot expected = qelhost::captureGLState();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  const qelhost::GLStateSnapshot after = qelhost::captureGLState();
  expected.blend = false;
  expected.blendSrcRgb = expected.blendSrcAlpha = GL_ONE;
  expected.blendDstRgb = expected.blendDstAlpha = GL_ZERO;
  expected.programPointSize = false;
  EXPECT_EQ(expected.differences(after), std::vector<std::string>{});
  EXPECT_EQ(after.program, 0);
  EXPECT_EQ(after.activeTextureUnit, 0);
  EXPECT_EQ(after.textureBinding2D[0], 0);
  EXPECT_EQ(after.textureBinding2D[1], GLint(input.handle())) << "unit 1 is not the plug-in's";
  EXPECT_EQ(after.vertexArray, 0);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(Points, FramesAllocateCreateLookUpAndStallNothing) {
  qelhost::Texture input = uniformTexture(160, 90, {128, 128, 128, 255});
  set(P::AudioReact, 1.0f);
  setSpectrum([](uint32_t i) { return 0.3f + 0.001f * float(i % 7); });
  target.bind();
  GLCallCounters counters;
  ASSERT_EQ(frame(input), FF_SUCCESS);
  EXPECT_GT(uniformLookups, 0) << "the first frame looks its uniforms up";
  const long allocationsBefore = qeltest::heapAllocations.load();
  const long lookupsBefore = uniformLookups;
  for (int i = 0; i < 5; ++i) {
    setBarPhase(0.1f * float(i));
    ASSERT_EQ(frame(input), FF_SUCCESS);
  }
  const long allocations = qeltest::heapAllocations.load() - allocationsBefore;
  if (qeltest::kCountsAllocations) {
    EXPECT_EQ(allocations, 0);
  }
  EXPECT_EQ(uniformLookups, lookupsBefore);
  EXPECT_EQ(shaderCompiles, 0);
  EXPECT_EQ(programsMade, 0);
  EXPECT_EQ(vertexArraysMade, 0);
  EXPECT_EQ(buffersMade, 0);
}

TEST_F(Points, FramesMakeNoTexturesAndStallNothing) {
  if (!kCountsGL11Calls)
    GTEST_SKIP() << "counting OpenGL 1.1 calls needs symbol interposition, which only the Linux build has";
  qelhost::Texture input = uniformTexture(160, 90, {128, 128, 128, 255});
  set(P::AudioReact, 1.0f);
  target.bind();
  GLCallCounters counters;
  ASSERT_EQ(frame(input), FF_SUCCESS);
  for (int i = 0; i < 5; ++i) {
    setBarPhase(0.1f * float(i));
    ASSERT_EQ(frame(input), FF_SUCCESS);
  }
  EXPECT_EQ(texturesMade, 0);
  EXPECT_EQ(stallingCalls, 0) << "no read-back and no glFinish";
}

TEST_F(Points, FailedInitialisationReleasesEverythingItBuilt) {
  FFGLViewportStruct vp{0, 0, 64, 64};
  struct Case {
    int skipCompile;
    bool failVertexArrays;
    const char* logPrefix;
  } cases[] = {
      {1, false, "Vertex Shader error: "},   // the point program's vertex stage
      {2, false, "Fragment Shader error: "}, // the point program's fragment stage
      {3, false, "Vertex Shader error: "},   // the background program's vertex stage
      {4, false, "Fragment Shader error: "}, // the background program's fragment stage
      {0, true, nullptr},                    // the quad cannot be built
  };
  for (const Case& c : cases) {
    {
      // Through the kit, which also calls DeInitGL after a failed InitGL.
      GLCallCounters counters;
      compileToSkip = c.skipCompile;
      failVertexArrays = c.failVertexArrays;
      testing::internal::CaptureStdout();
      FFMixed r = plugMain(FF_INSTANTIATE_GL, qelhost::mixedPtr(&vp), nullptr);
      const std::string log = testing::internal::GetCapturedStdout();
      EXPECT_EQ(r.UIntValue, FF_FAIL) << "compile " << c.skipCompile;
      EXPECT_EQ(programsMade, programsDeleted) << "compile " << c.skipCompile;
      EXPECT_EQ(vertexArraysMade, vertexArraysDeleted) << "compile " << c.skipCompile;
      if (c.logPrefix) {
        EXPECT_NE(log.find(c.logPrefix), std::string::npos) << log;
      }
    }
    {
      // InitGL on its own releases what it built before it reports the failure.
      QelPoints3D alone;
      GLCallCounters counters;
      compileToSkip = c.skipCompile;
      failVertexArrays = c.failVertexArrays;
      testing::internal::CaptureStdout();
      EXPECT_EQ(alone.InitGL(&vp), FF_FAIL);
      testing::internal::GetCapturedStdout();
      if (c.skipCompile == 0 || c.skipCompile > 2) {
        EXPECT_GT(programsMade, 0) << "the point program was built before the failure";
      }
      EXPECT_EQ(programsMade, programsDeleted) << "compile " << c.skipCompile;
      EXPECT_EQ(alone.programName(Prog::Points), 0u);
      EXPECT_EQ(alone.programName(Prog::Background), 0u);
      EXPECT_EQ(alone.pointsVertexArray(), 0u);
    }
  }
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

TEST_F(Points, DeInitGLReleasesOnceAndCanRunAgain) {
  qelhost::Texture input = uniformTexture(16, 9, {128, 128, 128, 255});
  target.bind();
  ASSERT_EQ(frame(input), FF_SUCCESS);
  const GLuint vao = fx->pointsVertexArray();
  const GLuint points = fx->programName(Prog::Points), background = fx->programName(Prog::Background);
  ASSERT_TRUE(glIsVertexArray(vao));
  ASSERT_TRUE(glIsProgram(points));
  ASSERT_TRUE(glIsProgram(background));
  EXPECT_EQ(fx->DeInitGL(), FF_SUCCESS);
  EXPECT_FALSE(glIsVertexArray(vao));
  EXPECT_FALSE(glIsProgram(points));
  EXPECT_FALSE(glIsProgram(background));
  EXPECT_EQ(fx->pointsVertexArray(), 0u);
  EXPECT_EQ(fx->programName(Prog::Points), 0u);
  EXPECT_EQ(fx->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  // The kit calls DeInitGL once more at teardown; that must be harmless too.
}

// A host that sends nonsense: values that are not numbers or overflow, zero
// sizes, a spectrum far out of range and a bar phase that is not a number.
TEST_F(Points, BadHostValuesNeverReachAUniform) {
  qelhost::Texture input = uniformTexture(160, 90, {128, 128, 128, 255});
  FFGLTextureStruct odd = input.ffgl();
  odd.HardwareWidth = 0;
  odd.HardwareHeight = 0;
  odd.Height = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, inf, -inf, 3e38f, -3e38f};
  for (float bad : values) {
    SCOPED_TRACE(bad);
    for (uint32_t i = 1; i < kBuffer; ++i)
      set(i, bad);
    setSpectrum([&](uint32_t i) { return i % 2 ? bad : 1e30f; });
    SetBeatinfoStruct beat{nan, bad};
    plugMain(FF_SET_BEATINFO, qelhost::mixedPtr(&beat), handle);
    ASSERT_EQ(resize(0, 0, 0, 0), FF_SUCCESS);
    target.bind();
    for (int f = 0; f < 2; ++f)
      ASSERT_EQ(frame(&odd), FF_SUCCESS);
    for (Prog program : {Prog::Points, Prog::Background})
      qeltest::expectFiniteUniforms(fx->programName(program));
    expectSent(sent(Prog::Points, "MaxUV"), {1.0f, 1.0f}, "MaxUV");
    expectSent(sent(Prog::Background, "MaxUV"), {1.0f, 1.0f}, "background MaxUV");
    const std::vector<float> grid = sent(Prog::Points, "Grid");
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_TRUE(grid[0] >= 64 && grid[0] <= 640) << grid[0];
    EXPECT_TRUE(grid[1] >= 8 && grid[1] <= 3200) << grid[1];
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  }
  set(P::Colour, inf);
  set(P::InvertDepth, nan);
  set(P::Density, nan);
  ASSERT_EQ(frame(&odd), FF_SUCCESS);
  EXPECT_EQ(sent(Prog::Points, "ColourMode"), std::vector<float>{0});
  EXPECT_EQ(sentFloat("Invert"), 0.0f);
  EXPECT_EQ(sent(Prog::Points, "Grid"), (std::vector<float>{64, 8}));
  set(P::Colour, -3e9f);
  ASSERT_EQ(frame(&odd), FF_SUCCESS);
  EXPECT_EQ(sent(Prog::Points, "ColourMode"), std::vector<float>{float(INT32_MIN)}) << "saturates, then acts as Tint";
}

// ---- Pictures ---------------------------------------------------------------

TEST_F(Points, BackgroundShowsTheInputDimmedByTheSquareOfVideoUnder) {
  // Premultiplied (51, 26, 102) at alpha 128 on the left, transparent on the right.
  qelhost::Texture input = makeTexture(160, 90, [](int x, int, uint8_t* p) {
    const uint8_t left[4] = {51, 26, 102, 128};
    for (int k = 0; k < 4; ++k)
      p[k] = x < 80 ? left[k] : 0;
  });
  set(P::Threshold, 2.0f); // every point culled: only the background is left
  const double straight[3] = {51.0 / 128.0, 26.0 / 128.0, 102.0 / 128.0};
  for (float bg : {1.0f, 0.5f, 0.3f, 0.0f, 2.0f}) {
    set(P::VideoUnder, bg);
    const std::vector<uint8_t> px = render(input);
    for (int y : {5, 45, 84})
      for (int x : {5, 60, 100, 155}) {
        const uint8_t* p = &px[(size_t(y) * 160 + x) * 4];
        for (int ch = 0; ch < 3; ++ch) {
          const double want = x < 80 ? std::min(255.0, straight[ch] * bg * bg * 255.0) : 0.0;
          EXPECT_NEAR(p[ch], want, 1.0) << "Video Under " << bg << " at " << x << "," << y << " channel " << ch;
        }
        EXPECT_EQ(p[3], 255) << "opaque everywhere";
      }
  }
}

TEST_F(Points, TransparentInputGivesOpaqueBlackWhateverTheSettings) {
  qelhost::Texture input = uniformTexture(160, 90, {0, 0, 0, 0});
  set(P::VideoUnder, 1.0f);
  set(P::Threshold, 0.0f);
  set(P::Colour, 0.0f); // white points would show if any were drawn
  const std::vector<uint8_t> px = render(input);
  for (size_t i = 0; i < px.size(); i += 4)
    ASSERT_TRUE(px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0 && px[i + 3] == 255) << "pixel " << i / 4;
}

TEST_F(Points, PointsAreCulledByCentreLumaAndAlpha) {
  stillCamera();
  set(P::Colour, 0.0f);
  struct Case {
    std::array<uint8_t, 4> pixel;
    float threshold;
    bool drawn;
  } cases[] = {
      {{128, 128, 128, 255}, 0.62f, true},  // Thresh 0.496 below the luma 0.502
      {{128, 128, 128, 255}, 0.63f, false}, // Thresh 0.504 above it
      {{12, 12, 12, 12}, 0.0f, false},      // white at alpha 0.047: culled however bright
      {{14, 14, 14, 14}, 0.0f, true},       // white at alpha 0.055
      {{0, 0, 0, 255}, 0.0f, true},         // black is drawn when the threshold is 0
      {{0, 0, 0, 255}, 0.01f, false},
  };
  for (const Case& c : cases) {
    set(P::Threshold, c.threshold);
    const std::vector<uint8_t> px = render(uniformTexture(160, 90, c.pixel));
    const Blob b = findBlob(px, 160, 90);
    EXPECT_EQ(b.lit > 0, c.drawn) << int(c.pixel[0]) << "/" << int(c.pixel[3]) << " at threshold " << c.threshold;
    for (size_t i = 3; i < px.size(); i += 4)
      ASSERT_EQ(px[i], 255) << "points add no alpha";
  }
}

// Each point samples and sits at a random spot of its cell, so the cloud shows
// no lattice: one-pixel points on a 2.5 pixel grid still light every column.
TEST_F(Points, PointsAreJitteredWithinTheirCells) {
  stillCamera();
  set(P::Colour, 0.0f);
  set(P::PointSize, 0.0f); // one pixel
  const std::vector<uint8_t> px = render(uniformTexture(kLoneW, kLoneH, {255, 255, 255, 255}));
  int darkColumns = 0, darkRows = 0;
  for (int x = 20; x < 140; ++x) {
    int lit = 0;
    for (int y = 0; y < 90; ++y)
      lit += px[(size_t(y) * 160 + x) * 4] > 0;
    darkColumns += lit == 0;
  }
  for (int y = 15; y < 75; ++y) {
    int lit = 0;
    for (int x = 0; x < 160; ++x)
      lit += px[(size_t(y) * 160 + x) * 4] > 0;
    darkRows += lit == 0;
  }
  EXPECT_EQ(darkColumns, 0);
  EXPECT_EQ(darkRows, 0);
  // And no point leaves its cell: nothing outside the picture's rectangle
  // (x 6.7 to 153.3, y 3.8 to 86.2 at this camera).
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x)
      if (x < 6 || x > 153 || y < 3 || y > 86) {
        ASSERT_EQ(px[(size_t(y) * 160 + x) * 4], 0) << x << "," << y;
      }
}

// On a half-float target nothing clamps: overlapping points add up past 1,
// and the alpha stays the background's 1.
TEST_F(Points, PointsAddLightAndNoAlpha) {
  qelhost::Target hdr;
  ASSERT_TRUE(hdr.create(160, 90, qelhost::TargetFormat::RGBA16F));
  stillCamera();
  set(P::Colour, 0.0f);
  set(P::PointSize, pointSizeFor(12.0)); // 12 pixel sprites 2.5 pixels apart
  qelhost::Texture input = uniformTexture(kLoneW, kLoneH, {255, 255, 255, 255});
  hdr.clear(0.5f, 0.5f, 0.5f, 0.25f);
  FFGLTextureStruct t = input.ffgl();
  FFGLTextureStruct* inputs[1] = {&t};
  ProcessOpenGLStruct gl{1, inputs, hdr.fbo()};
  ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  const std::vector<float> px = hdr.readFloats();
  float brightest = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(px[i + 3], 1.0f) << "pixel " << i / 4;
    brightest = std::max(brightest, px[i]);
  }
  EXPECT_GT(brightest, 4.0f) << "a dozen overlapping sprites";
}

TEST_F(Points, TheCentreSampleDecidesTheCullNotTheSmoothedLuma) {
  stillCamera();
  set(P::Colour, 1.0f);
  set(P::Glow, 0.0f);        // a gain of 0.2, so the white points stay far from saturation
  set(P::DepthSmooth, 3.0f); // the ring reaches 27 texels out, into the white around the dark cell
  set(P::PointSize, pointSizeFor(4.0));
  // Dark red cell (luma 0.0748) in opaque white: its smoothed luma is about 0.8.
  qelhost::Texture input = makeTexture(kLoneW, kLoneH, [](int x, int y, uint8_t* p) {
    const bool dark = x / 10 == 32 && y / 10 == 18;
    p[0] = dark ? 64 : 255;
    p[1] = p[2] = dark ? 0 : 255;
    p[3] = 255;
  });
  for (auto [threshold, drawn] : {std::make_pair(0.1f, false), std::make_pair(0.09f, true)}) {
    set(P::Threshold, threshold); // Thresh 0.08 or 0.072
    const std::vector<uint8_t> px = render(input);
    int reddish = 0;
    for (size_t i = 0; i < px.size(); i += 4)
      reddish += px[i] > px[i + 1] + 4; // white points add equal red, green and blue
    EXPECT_EQ(reddish > 0, drawn) << "Threshold " << threshold;
  }
}

// Expected colour of a lone point's centre for a cell colour (premultiplied)
// and a base colour: brightness from the centre luma, times the gain of 1.
std::array<double, 3> pointColour(const std::array<uint8_t, 4>& cell, const std::array<double, 3>& base) {
  const double a = cell[3] / 255.0;
  const double luma = (0.299 * cell[0] + 0.587 * cell[1] + 0.114 * cell[2]) / 255.0 / a;
  const double brightness = 0.4 + 0.6 * luma;
  return {base[0] * brightness, base[1] * brightness, base[2] * brightness};
}

// The heat ramp by its stops, linear in between.
std::array<double, 3> heatByStops(double t) {
  const double stops[6][4] = {{0, 0, 0, 0.5},   {0.125, 0, 0, 1}, {0.375, 0, 1, 1},
                              {0.625, 1, 1, 0}, {0.875, 1, 0, 0}, {1, 0.5, 0, 0}};
  t = std::min(1.0, std::max(0.0, t));
  for (int i = 0; i < 5; ++i)
    if (t <= stops[i + 1][0]) {
      const double k = (t - stops[i][0]) / (stops[i + 1][0] - stops[i][0]);
      return {stops[i][1] + k * (stops[i + 1][1] - stops[i][1]), stops[i][2] + k * (stops[i + 1][2] - stops[i][2]),
              stops[i][3] + k * (stops[i + 1][3] - stops[i][3])};
    }
  return {0.5, 0, 0};
}

std::array<double, 3> straightOf(const std::array<uint8_t, 4>& cell) {
  const double a = cell[3];
  return {cell[0] / a, cell[1] / a, cell[2] / a};
}

TEST_F(Points, ColourModesOnALonePoint) {
  stillCamera();
  set(P::PointSize, pointSizeFor(24.0)); // a large sprite: its centre pixel holds the full colour
  set(P::TintRed, 0.2f);
  set(P::TintGreen, 0.6f);
  set(P::TintBlue, 1.0f);
  const std::array<double, 3> tint = {0.2, 0.6, 1.0}, white = {1, 1, 1};
  const std::array<uint8_t, 4> grey = {128, 128, 128, 255}, orange = {204, 102, 51, 255}, dim = {51, 26, 13, 255},
                               halfAlpha = {102, 51, 26, 128};
  auto src = [](const std::array<uint8_t, 4>& c) {
    const auto s = straightOf(c);
    const double m = std::max(std::max(std::max(s[0], s[1]), s[2]), 0.35);
    return std::array<double, 3>{s[0] / m, s[1] / m, s[2] / m};
  };
  auto lumaOf = [](const std::array<uint8_t, 4>& c) { return (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / 255.0; };
  struct Case {
    const char* what;
    float colour, invert;
    std::array<uint8_t, 4> cell;
    std::array<double, 3> base;
  } cases[] = {
      {"mono white", 0, 0, grey, white},
      {"mono white on black", 0, 0, {0, 0, 0, 255}, white},
      {"source hue raised to full", 1, 0, orange, src(orange)},
      {"dim source lifted by 1/0.35 only", 1, 0, dim, src(dim)},
      {"source of a half-transparent cell", 1, 0, halfAlpha, src(halfAlpha)},
      {"heat near 0.125", 2, 0, {32, 32, 32, 255}, heatByStops(32 / 255.0)},
      {"heat near 0.375", 2, 0, {96, 96, 96, 255}, heatByStops(96 / 255.0)},
      {"heat near 0.625", 2, 0, {159, 159, 159, 255}, heatByStops(159 / 255.0)},
      {"heat of orange", 2, 0, orange, heatByStops(lumaOf(orange))},
      {"heat near 0.875", 2, 0, {223, 223, 223, 255}, heatByStops(223 / 255.0)},
      {"inverted white is heat(0), dark blue", 2, 1, {255, 255, 255, 255}, heatByStops(0)},
      {"inverted grey", 2, 1, {64, 64, 64, 255}, heatByStops(1 - 64 / 255.0)},
      {"tint", 3, 0, grey, tint},
      {"any other mode is tint (5)", 5, 0, grey, tint},
      {"any other mode is tint (-1)", -1, 0, grey, tint},
      {"2.5 rounds away from zero to tint", 2.5f, 0, grey, tint},
      {"1.5 rounds to heat", 1.5f, 0, grey, heatByStops(128 / 255.0)},
  };
  for (const Case& c : cases) {
    set(P::Colour, c.colour);
    set(P::InvertDepth, c.invert);
    const Blob b = findBlob(render(loneCell(33, 17, c.cell)), 160, 90);
    const std::array<double, 3> want = pointColour(c.cell, c.base);
    ASSERT_GT(b.lit, 0) << c.what;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(b.peak[ch], want[size_t(ch)] * 255.0, 1.0 + 0.01 * want[size_t(ch)] * 255.0)
          << c.what << ", channel " << ch;
    EXPECT_EQ(b.peak[3], 255) << c.what;
  }
  // With the ring on, a lone cell's depth value averages in its transparent
  // surroundings (2 x luma / 10), but its brightness still comes from the centre.
  set(P::DepthSmooth, 3.0f);
  for (auto [colour, base] : {std::make_pair(0.0f, white), std::make_pair(2.0f, heatByStops(0.2))}) {
    set(P::Colour, colour);
    const Blob b = findBlob(render(loneCell(33, 17, {255, 255, 255, 255})), 160, 90);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(b.peak[ch], base[size_t(ch)] * 255.0, 1.0 + 0.01 * base[size_t(ch)] * 255.0)
          << "smoothed, mode " << colour << ", channel " << ch;
  }
  set(P::DepthSmooth, 0.0f);
  // The gain 1.6 x "Glow" + 0.2 on every point.
  set(P::Colour, 0.0f);
  for (auto [glow, gain] : {std::make_pair(0.0f, 0.2), std::make_pair(0.25f, 0.6), std::make_pair(-0.125f, 0.0)}) {
    set(P::Glow, glow);
    const Blob b = findBlob(render(loneCell(33, 17, grey)), 160, 90);
    EXPECT_NEAR(b.peak[1], gain * pointColour(grey, white)[1] * 255.0, 1.0 + 0.01 * gain * 255.0) << "Glow " << glow;
  }
  set(P::Glow, 0.5f);
  // A black cell drawn in source colour adds nothing at all.
  set(P::Colour, 1.0f);
  set(P::InvertDepth, 0.0f);
  EXPECT_EQ(findBlob(render(loneCell(33, 17, {0, 0, 0, 255})), 160, 90).lit, 0);
}

TEST_F(Points, APointIsASoftDiscOfItsSize) {
  stillCamera();
  set(P::Colour, 0.0f);
  const std::array<uint8_t, 4> white = {255, 255, 255, 255};
  for (double diameter : {12.0, 20.0}) {
    set(P::PointSize, pointSizeFor(diameter));
    const std::vector<uint8_t> px = render(loneCell(30, 20, white));
    const Blob b = findBlob(px, 160, 90);
    const double radius = diameter / 2;
    EXPECT_NEAR(b.lit, kPi * radius * radius, 2.2 * kPi * radius) << "a disc, not a square, of " << diameter;
    EXPECT_LE(b.reach, radius + 0.3) << diameter;
    // Full colour at the centre falling to exp(-2.2), about 0.11, at the rim.
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        const double r = std::hypot(x + 0.5 - b.cx, y + 0.5 - b.cy) / radius;
        if (r > 0.97)
          continue;
        const double want = 255.0 * std::exp(-2.2 * r * r);
        EXPECT_NEAR(px[(size_t(y) * 160 + x) * 4 + 1], want, 5.0) << "at r = " << r << ", size " << diameter;
      }
  }
  // The size clamp: 32 pixels at most, 1 at least.
  set(P::PointSize, 50.0f);
  const std::vector<uint8_t> big = render(loneCell(30, 20, white));
  set(P::PointSize, 1000.0f);
  EXPECT_EQ(render(loneCell(30, 20, white)), big) << "both clamp to 32 pixels";
  EXPECT_NEAR(findBlob(big, 160, 90).reach, 16.0, 0.75);
  set(P::PointSize, 0.0f); // 0.25 pixels before the clamp
  const std::vector<uint8_t> small = render(loneCell(30, 20, white));
  set(P::PointSize, -100.0f);
  EXPECT_EQ(render(loneCell(30, 20, white)), small) << "both clamp to 1 pixel";
  EXPECT_LE(findBlob(small, 160, 90).lit, 1);
}

TEST_F(Points, PointSizeFollowsTheViewportHeight) {
  stillCamera();
  set(P::Colour, 0.0f);
  set(P::PointSize, pointSizeFor(8.0));
  const int lit8 = findBlob(render(loneCell(32, 18, {255, 255, 255, 255})), 160, 90).lit;
  ASSERT_EQ(resize(0, 0, 320, 180), FF_SUCCESS); // same aspect, twice the height: 16 pixels
  const int lit16 = findBlob(render(loneCell(32, 18, {255, 255, 255, 255})), 160, 90).lit;
  EXPECT_NEAR(double(lit16) / lit8, 4.0, 0.6);
}

// The lone point lands where the camera and the relief put it.
TEST_F(Points, PointsSitWhereTheCameraAndTheReliefPutThem) {
  const std::array<uint8_t, 4> white = {255, 255, 255, 255};
  const double quarterTurnTime = kPi / 2.0 / 0.35; // sin(0.35 t) = 1: the full sway
  struct Case {
    const char* what;
    Camera cam; // its time is the frame clock's, read back after the frame
    float depth, smooth, invert, bpmPump, bassToDepth, ripple;
    int gx, gy;
    double d;      // the depth value the point takes
    Relief relief; // the uniforms the relief uses, Time aside
  } cases[] = {
      {"flat, lower left", {}, 0, 0, 0, 0, 0, 0, 10, 6, 1, {}},
      {"flat, upper right", {}, 0, 0, 0, 0, 0, 0, 53, 29, 1, {}},
      {"the first cell", {}, 0, 0, 0, 0, 0, 0, 0, 0, 1, {}},
      {"the last cell", {}, 0, 0, 0, 0, 0, 0, 63, 35, 1, {}},
      {"tilted down -60 degrees", {0.0}, 0, 0, 0, 0, 0, 0, 40, 26, 1, {}},
      {"tilted up +60 degrees", {1.0}, 0, 0, 0, 0, 0, 0, 40, 10, 1, {}},
      {"orbit -90 degrees, edge on", {0.5, 0.0}, 0, 0, 0, 0, 0, 0, 20, 24, 1, {}},
      {"orbit +90 degrees, edge on", {0.5, 1.0}, 0, 0, 0, 0, 0, 0, 44, 12, 1, {}},
      {"zoom 0 stands back", {0.5, 0.5, 0, 0.0}, 0, 0, 0, 0, 0, 0, 5, 3, 1, {}},
      {"zoom 1 comes close", {0.5, 0.5, 0, 1.0}, 0, 0, 0, 0, 0, 0, 36, 20, 1, {}},
      {"full sway", {0.5, 0.5, 1.0, 0.5, quarterTurnTime}, 0, 0, 0, 0, 0, 0, 50, 25, 1, {}},
      {"white comes forward", {}, 1, 0, 0, 0, 0, 0, 46, 24, 1, {1.2}},
      {"inverted, white recedes", {}, 1, 0, 1, 0, 0, 0, 50, 28, 0, {1.2}},
      {"the ring averages transparent taps", {}, 1, 3, 0, 0, 0, 0, 50, 28, 0.2, {1.2}},
      {"a smooth of 0.001 is off", {}, 1, 0.001f, 0, 0, 0, 0, 46, 24, 1, {1.2}},
      {"relief held 0.55 camera distances forward", {}, 10, 0, 0, 0, 0, 0, 46, 24, 1, {12}},
      {"relief held 0.9 camera distances back", {}, 10, 0, 1, 0, 0, 0, 56, 30, 0, {12}},
      {"the beat pump deepens the relief", {}, 0.5f, 0, 0, 1, 0.5f, 0, 46, 24, 1, {0.6, 0.6}},
      {"ripple rings, out to the right", {}, 0, 0, 0, 0, 0, 4, 52, 30, 1, {0, 0, 4}},
      {"ripple rings, low on the left", {}, 0, 0, 0, 0, 0, 4, 12, 8, 1, {0, 0, 4}},
  };
  set(P::Colour, 0.0f);
  set(P::Density, 0.0f);
  set(P::Threshold, 0.0f);
  set(P::PointSize, pointSizeFor(5.0));
  target.bind();
  ASSERT_EQ(frame(loneCell(0, 0, white)), FF_SUCCESS); // starts the clock
  for (const Case& c : cases) {
    set(P::Tilt, float(c.cam.tilt));
    set(P::Orbit, float(c.cam.orbit));
    set(P::AutoSway, float(c.cam.sway));
    set(P::Zoom, float(c.cam.zoom));
    set(P::Depth, c.depth);
    set(P::DepthSmooth, c.smooth);
    set(P::InvertDepth, c.invert);
    set(P::BpmPump, c.bpmPump);
    set(P::BassToDepth, c.bassToDepth);
    set(P::Ripple, c.ripple);
    if (c.cam.time > 0) // the frame lands at that clock time
      fakeNowNs = fx->frameClock().clockStart + int64_t(c.cam.time * 1e9) - 16'666'667;
    const Blob b = findBlob(render(loneCell(c.gx, c.gy, white)), 160, 90);
    Relief relief = c.relief;
    relief.time = sentFloat("Time");
    Camera cam = c.cam;
    cam.time = relief.time;
    expectPointOfCell(b, cam, relief, c.gx, c.gy, c.d, c.what);
    // Nearer points are drawn larger: 5 pixels times camera distance over w.
    const double w = windowPosition(cam, relief, (c.gx + 0.5) / kCols, (c.gy + 0.5) / kRows, c.d)[2];
    const double radius = 2.5 * std::min(2.5, std::max(0.4, (2.4 - 1.8 * cam.zoom) / w));
    EXPECT_GE(b.reach, radius - 1.0) << c.what << ": a sprite of radius " << radius;
    EXPECT_LE(b.reach, radius + 0.3) << c.what << ": a sprite of radius " << radius;
  }
}

// The ring's eight taps go out 45 degrees apart. Around a lone grey cell a
// region that is white but nearly transparent (its pixels are culled as
// points, yet read as luma 1 by the taps) catches exactly the taps aimed at it.
TEST_F(Points, TheRingTapsLookInEightDirections) {
  stillCamera();
  set(P::Colour, 0.0f);
  set(P::PointSize, pointSizeFor(5.0));
  set(P::Depth, 1.0f);
  set(P::DepthSmooth, 30.0f / 9.0f); // a ring of 30 texels on a 360 texel high picture
  const double l = 128 / 255.0;
  struct Case {
    const char* what;
    std::function<bool(int, int)> inRegion; // texel x, y of the 640 x 360 picture
    int tapsInside;
  } cases[] = {
      {"the 45 degree tap", [](int x, int y) { return x >= 515 && y >= 295; }, 1},
      {"the 90 degree tap", [](int x, int y) { return x >= 494 && x < 516 && y >= 300; }, 1},
      {"the 225 degree tap", [](int x, int y) { return x < 495 && y < 275; }, 1},
      {"the 0 degree tap", [](int x, int y) { return x >= 525 && y >= 274 && y < 296; }, 1},
      {"no tap", [](int x, int y) { return x >= 515 && y >= 274 && y < 276; }, 0},
  };
  for (const Case& c : cases) {
    qelhost::Texture input = makeTexture(kLoneW, kLoneH, [&](int x, int y, uint8_t* p) {
      const bool cell = x / 10 == 50 && y / 10 == 28;
      const uint8_t v = cell ? 128 : c.inRegion(x, y) ? 10 : 0;
      p[0] = p[1] = p[2] = v;
      p[3] = cell ? 255 : v;
    });
    const Blob b = findBlob(render(input), 160, 90);
    const double d = (2 * l + c.tapsInside) / 10.0;
    expectPointOfCell(b, Camera{}, Relief{1.2}, 50, 28, d, c.what);
  }
}

// The ring is sampled from just above a "Depth Smooth" of 0.001, however
// small it is then: 0.0011 x 0.025 picture heights are 0.11 texels of a 4096
// texel high picture. The one opaque spot of the picture is the first cell's
// lower left corner: a white texel column with a black one to its right. The
// first point's sideways jitter is exactly -0.45 of a cell (its hash is that of
// 0, which is 0), so it samples the centre of the white column, whatever its
// jitter up or down: luma 1 there and at the taps to its left (clamped to the
// edge); the taps to its right, r x cos(angle) texels in, read 1 - r x cos(angle)
// on the way to the black. The depth value is then (2 + 8 - (1 + 2 cos 45) r) /
// 10, shown as its heat colour.
TEST_F(Points, TheRingIsSampledJustAboveASmoothOfOneThousandth) {
  stillCamera();
  set(P::Colour, 2.0f);
  set(P::PointSize, pointSizeFor(24.0));
  constexpr int kW = 640, kH = 4096; // 64 columns of 10 texels, 320 rows of 12.8 texels
  qelhost::Texture input = makeTexture(kW, kH, [](int x, int y, uint8_t* p) {
    const bool opaque = x < 2 && y < 12; // inside the first cell's reach only
    const uint8_t v = x == 0 ? 255 : 0;
    p[0] = p[1] = p[2] = opaque ? v : 0;
    p[3] = opaque ? 255 : 0;
  });
  const auto depthValue = [](float smooth) {
    if (!(smooth > 0.001f)) // as the shader compares, in single precision
      return 1.0;
    const double r = double(smooth) * 0.025 * kH; // in texels, across as well as up
    return (2.0 + 8.0 - (1.0 + 2.0 * std::cos(kPi / 4)) * r) / 10.0;
  };
  for (float smooth : {0.0f, 0.001f, 0.0011f, 0.002f}) {
    set(P::DepthSmooth, smooth);
    const Blob b = findBlob(render(input), 160, 90);
    const std::array<double, 3> want = heatByStops(depthValue(smooth));
    ASSERT_GT(b.lit, 0) << "Depth Smooth " << smooth;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(b.peak[ch], want[size_t(ch)] * 255.0, 1.0 + 0.01 * want[size_t(ch)] * 255.0)
          << "Depth Smooth " << smooth << ", depth value " << depthValue(smooth) << ", channel " << ch;
  }
}

// The orientation and the part of a larger texture: the picture's first row is
// at the bottom, the padding of the texture neither makes points nor shows.
TEST_F(Points, OnlyThePictureAreaOfALargerTextureCounts) {
  stillCamera();
  set(P::Colour, 0.0f);
  set(P::PointSize, pointSizeFor(5.0));
  set(P::VideoUnder, 1.0f);
  const uint8_t green[4] = {0, 255, 0, 255};
  qelhost::Texture input = makeTexture(
      kLoneW, kLoneH,
      [](int x, int y, uint8_t* p) {
        const bool in = x / 10 == 12 && y / 10 == 30;
        p[0] = p[1] = p[2] = p[3] = in ? 255 : 0;
      },
      1024, 512, green);
  const std::vector<uint8_t> px = render(input);
  // The background shows the white cell where the picture has it (x 30 to 32.5,
  // y 75 to 77.5 of 160 x 90) and black elsewhere, never the green padding.
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint8_t* p = &px[(size_t(y) * 160 + x) * 4];
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "green at " << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  EXPECT_EQ(px[(size_t(76) * 160 + 31) * 4], 255) << "the cell itself in the background";
  set(P::VideoUnder, 0.0f);
  const Blob b = findBlob(render(input), 160, 90);
  expectPointOfCell(b, Camera{}, Relief{}, 12, 30, 1, "the one point of the picture");
  EXPECT_LE(b.reach, 3.0);
}

TEST_F(Points, DrawsIntoTheHostViewportAndLeavesTheRestAlone) {
  stillCamera();
  set(P::Colour, 0.0f);
  set(P::VideoUnder, 1.0f);
  qelhost::Texture input = uniformTexture(100, 60, {0, 0, 0, 255});
  ASSERT_EQ(resize(20, 10, 100, 60), FF_SUCCESS);
  set(P::Threshold, 2.0f);
  target.clear(0.0f, 0.0f, 1.0f, 1.0f);
  glViewport(20, 10, 100, 60); // the host's viewport for this layer
  ASSERT_EQ(frame(input), FF_SUCCESS);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{20, 10, 100, 60}));
  const std::vector<uint8_t> px = target.readBytes();
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint8_t* p = &px[(size_t(y) * 160 + x) * 4];
      const bool inside = x >= 20 && x < 120 && y >= 10 && y < 70;
      ASSERT_EQ(p[2], inside ? 0 : 255) << x << "," << y;
    }
}

// With the high band up, about 35% x High of the points flash on each of the
// 18 draws a second, brighter by 1 + 1.5 High and larger by 1 + 2 High.
TEST_F(Points, HighBandSparkles) {
  stillCamera();
  set(P::Colour, 3.0f);
  set(P::TintRed, 0.25f);
  set(P::TintGreen, 0.25f);
  set(P::TintBlue, 0.25f);
  set(P::PointSize, pointSizeFor(8.0));
  set(P::BassToDepth, 0.0f);
  set(P::MidToScatter, 0.0f);
  set(P::HighToSparkle, 1.0f);
  qelhost::Texture input = loneCell(40, 20, {255, 255, 255, 255});
  setSpectrum([](uint32_t) { return 0.5f; });
  target.bind();
  for (int i = 0; i < 20; ++i) // the bands settle at level 1 (within single precision)
    ASSERT_EQ(frame(input), FF_SUCCESS);

  auto peaksOverDraws = [&](std::vector<int>& lit) {
    std::vector<int> peaks;
    lit.clear();
    for (int draw = 0; draw < 54; ++draw) {
      const Blob b = findBlob(render(input, 1'000'000'000 / 18), 160, 90);
      peaks.push_back(b.peak[0]);
      lit.push_back(b.lit);
    }
    return peaks;
  };
  std::vector<int> lit;
  const std::vector<int> calm = peaksOverDraws(lit); // "Audio React" still 0
  EXPECT_EQ(*std::min_element(calm.begin(), calm.end()), *std::max_element(calm.begin(), calm.end()))
      << "no sparkle while High is 0";
  EXPECT_EQ(*std::min_element(lit.begin(), lit.end()), *std::max_element(lit.begin(), lit.end()));
  const double base = calm[0];
  const int baseLit = lit[0];
  EXPECT_NEAR(base, 0.25 * 255, 0.08 * 0.25 * 255);

  set(P::AudioReact, 1.0f);
  ASSERT_EQ(frame(input), FF_SUCCESS);
  ASSERT_NEAR(sentFloat("High"), 1.0f, 1e-6f);
  const std::vector<int> peaks = peaksOverDraws(lit);
  int flashes = 0;
  for (size_t i = 0; i < peaks.size(); ++i) {
    const double ratio = peaks[i] / base;
    const bool flash = ratio > 1.5;
    flashes += flash;
    if (flash) {
      // The larger sprite shows its centre a little more fully than the small one.
      EXPECT_GE(ratio, 2.45) << "draw " << i;
      EXPECT_LE(ratio, 2.75) << "draw " << i;
      EXPECT_NEAR(double(lit[i]) / baseLit, 9.0, 2.5) << "three times the diameter, draw " << i;
    } else {
      EXPECT_EQ(peaks[i], base) << "draw " << i;
      EXPECT_EQ(lit[i], baseLit) << "draw " << i;
    }
  }
  EXPECT_GE(flashes, 5) << "about 35% of 54 draws";
  EXPECT_LE(flashes, 33);
}

// The mid band throws points off the picture plane, up to 0.22 x Mid x 1.25.
TEST_F(Points, MidBandScattersThePoints) {
  stillCamera();
  set(P::Zoom, -1.0f); // 4.2 away: the plane fills only the middle of the window
  set(P::Colour, 0.0f);
  set(P::PointSize, pointSizeFor(2.0));
  set(P::BassToDepth, 0.0f);
  set(P::HighToSparkle, 0.0f);
  set(P::MidToScatter, 1.0f);
  qelhost::Texture input = uniformTexture(kLoneW, kLoneH, {200, 200, 200, 255});
  setSpectrum([](uint32_t) { return 0.5f; });
  target.bind();
  // The plane at camera distance 4.2 spans y = +-0.5 f / 4.2 in clip space.
  const double halfHeightPx = 0.5 * 2.7474761 / 4.2 * 45.0;
  auto outside = [&](const std::vector<uint8_t>& px, double margin) {
    int count = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x)
        if (px[(size_t(y) * 160 + x) * 4 + 1] > 0 && std::fabs(y + 0.5 - 45.0) > halfHeightPx + margin)
          ++count;
    return count;
  };
  const std::vector<uint8_t> calm = render(input);
  EXPECT_EQ(outside(calm, 1.5), 0) << "without scatter every point lies on the plane";
  set(P::AudioReact, 1.0f);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(frame(input), FF_SUCCESS);
  ASSERT_NEAR(sentFloat("Mid"), 1.0f, 1e-6f);
  const std::vector<uint8_t> scattered = render(input);
  EXPECT_GT(outside(scattered, 1.5), 50) << "scattered points leave the plane";
  // At most 0.275 model units away: an edge point thrown that far up and toward
  // the camera.
  const double reachPx = ((0.5 + 0.275) / (4.2 - 0.275) - 0.5 / 4.2) * 2.7474761 * 45.0;
  ASSERT_LT(halfHeightPx + reachPx + 1.5, 44.0) << "the bound must lie inside the window";
  EXPECT_EQ(outside(scattered, reachPx + 1.5), 0) << "but no further than the scatter reaches";
}

// Mesa accepts more than strict drivers do: every program also goes through
// the reference compiler.
TEST(Points3DShaders, PassTheReferenceCompiler) {
  QEL_NEEDS_LINUX_TOOL("glslangValidator");
  struct Stage {
    const char* name;
    const char* text;
    const char* stage;
  } stages[] = {
      {"points", pointsVertexShader, "vert"},
      {"points", pointsFragmentShader, "frag"},
      {"background", backgroundVertexShader, "vert"},
      {"background", backgroundFragmentShader, "frag"},
  };
  for (const Stage& s : stages) {
    EXPECT_EQ(std::string(s.text).rfind("#version 410 core", 0), 0u) << s.name << "." << s.stage;
    EXPECT_EQ(qeltest::validateGlsl(s.text, std::string("qel_points3d_") + s.name + "." + s.stage), 0);
  }
}

} // namespace
