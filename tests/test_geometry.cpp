// The geometry source: its built library as a host sees it (record,
// parameters, presets), and the same code driven in-process through the kit's
// plugMain, so the tests can read back the uniforms a frame sent, the OpenGL
// state it left, what it allocated and the pixels it drew.
#include "geometry/QelGeometry.h"

#include "ffgl/FFGLGL.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"
#include "alloc_counter.h"
#include "gl_test_env.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"
#include "host/plugin.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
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


extern const char shapeVertexShader[];
extern const char shapeFragmentShader[];

using qelhost::Library;
using G = QelGeometry;

namespace {

const char* kGeometryPath = QEL_PLUGIN_DIR "/QelGeometry" QEL_PLUGIN_SUFFIX;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---- The library as a host sees it ----------------------------------------

const char* const kPresetNames[10] = {
    "Slow Drift Tunnel", "Ambient Echo Rings", "Orbit Halo",         "Kinetic Grid Wave",  "Star Spiral",
    "Floating Shapes",   "Gold Hex Bloom",     "Neon Tunnel (Beat)", "Grid Pulse (Beat)", "Star Burst (Beat)",
};

// Parameters 1 to 19 of every preset, as a host reads them back.
const float kRows[10][19] = {
    {6, 0, 0.35f, 0.4f, 0.3f, 0, 0.25f, 0.15f, 0.3f, 0.5f, 0.4f, 1, 0.55f, 0, 0, 0, 0.6f, 0.5f, 0},
    {0, 2, 0.2f, 0.35f, 0.2f, 0, 0.2f, 0.1f, 0.5f, 0.55f, 0.35f, 2, 0.6f, 0, 0, 0, 0.6f, 0.5f, 0},
    {3, 3, 0.3f, 0.3f, 0.35f, 0, 0.3f, 0.2f, 0.5f, 0.5f, 0.4f, 3, 0.08f, 0, 0, 0, 0.6f, 0.5f, 0},
    {2, 4, 0.4f, 0.35f, 0.3f, 1, 0.35f, 0.2f, 0.4f, 0.5f, 0.2f, 3, 0.6f, 0, 0, 0, 0.6f, 0.5f, 0},
    {4, 5, 0.55f, 0.35f, 0.35f, 0, 0.3f, 0.3f, 0.4f, 0.55f, 0.45f, 2, 0, 0, 0, 0, 0.6f, 0.5f, 0},
    {6, 1, 0.35f, 0.4f, 0.3f, 0, 0.3f, 0.3f, 0.3f, 0.7f, 0.35f, 0, 0.55f, 0, 0, 0, 0.6f, 0.5f, 0},
    {3, 2, 0.25f, 0.3f, 0.22f, 0, 0.2f, 0.15f, 0.8f, 0.5f, 0.4f, 1, 0.11f, 0, 0, 0, 0.6f, 0.5f, 0},
    {1, 0, 0.45f, 0.4f, 0.4f, 0, 0.45f, 0.3f, 0.5f, 0.5f, 0.55f, 3, 0.9f, 0, 1, 0.8f, 0.7f, 0.5f, 0.6f},
    {0, 4, 0.4f, 0.35f, 0.3f, 1, 0.35f, 0, 0.4f, 0.5f, 0.3f, 2, 0, 0, 1, 0.8f, 0.7f, 0.5f, 0.5f},
    {4, 0, 0.4f, 0.4f, 0.35f, 0, 0.4f, 0.25f, 0.3f, 0.5f, 0.5f, 1, 0.12f, 0, 1, 0.8f, 0.7f, 0.6f, 0.7f},
};

class GeometryLibrary : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(lib.load(kGeometryPath)) << lib.error(); }
  Library lib;
};

TEST_F(GeometryLibrary, RecordOfASourceWithoutInputs) {
  const qelhost::PluginRecord& r = lib.record();
  EXPECT_EQ(r.id, "QL09");
  EXPECT_EQ(r.name, "Vyn09 Geometry");
  EXPECT_EQ(r.apiMajor, 2u);
  EXPECT_EQ(r.apiMinor, 1u);
  EXPECT_EQ(r.type, uint32_t(FF_SOURCE));
  EXPECT_EQ(r.versionMajor, 1u);
  EXPECT_EQ(r.versionMinor, 0u);
  EXPECT_EQ(r.description,
            "Generative 2D geometry loops (tunnel / pass / morph / orbit / grid / spiral) with transparent "
            "background for overlaying the live feed; calm free-run by default, 10 presets, optional audio + BPM");
  EXPECT_FALSE(r.about.empty());
  EXPECT_EQ(r.minInputs, 0u);
  EXPECT_EQ(r.maxInputs, 0u);
  EXPECT_FALSE(r.capTopLeftTextures);
  EXPECT_FALSE(r.hasThumbnail);
  EXPECT_TRUE(r.shortName.empty());
}

TEST_F(GeometryLibrary, ParametersAsTheHostListsThem) {
  struct Expected {
    const char* name;
    uint32_t type;
    float defaultValue;
  } expected[] = {
      {"Preset", FF_TYPE_OPTION, 0},          {"Shape", FF_TYPE_OPTION, 6},
      {"Motion", FF_TYPE_OPTION, 0},          {"Count", FF_TYPE_STANDARD, 0.35f},
      {"Size", FF_TYPE_STANDARD, 0.4f},       {"Line Width", FF_TYPE_STANDARD, 0.3f},
      {"Filled", FF_TYPE_BOOLEAN, 0},         {"Speed", FF_TYPE_STANDARD, 0.25f},
      {"Spin", FF_TYPE_STANDARD, 0.15f},      {"Twist", FF_TYPE_STANDARD, 0.3f},
      {"Spread", FF_TYPE_STANDARD, 0.5f},     {"Glow", FF_TYPE_STANDARD, 0.4f},
      {"Colour", FF_TYPE_OPTION, 1},          {"Hue", FF_TYPE_STANDARD, 0.55f},
      {"Background", FF_TYPE_OPTION, 0},      {"BPM Sync", FF_TYPE_BOOLEAN, 0},
      {"Audio React", FF_TYPE_STANDARD, 0},   {"Bass > Pulse", FF_TYPE_STANDARD, 0.6f},
      {"High > Flash", FF_TYPE_STANDARD, 0.5f}, {"BPM Pump", FF_TYPE_STANDARD, 0},
      {"FFT", FF_TYPE_BUFFER, 0},
  };
  ASSERT_EQ(lib.params().size(), 21u);
  for (uint32_t i = 0; i < 21; ++i) {
    const qelhost::ParamInfo& p = lib.params()[i];
    EXPECT_EQ(p.index, i);
    EXPECT_EQ(p.name, expected[i].name) << i;
    EXPECT_EQ(p.type, expected[i].type) << i;
    EXPECT_EQ(p.defaultValue, expected[i].defaultValue) << i;
    if (p.type == FF_TYPE_STANDARD || p.type == FF_TYPE_BOOLEAN) {
      EXPECT_TRUE(p.rangeKnown) << i;
      EXPECT_EQ(p.min, 0.0f) << i;
      EXPECT_EQ(p.max, 1.0f) << i;
      EXPECT_EQ(p.usage, uint32_t(FF_USAGE_STANDARD)) << i;
    }
    EXPECT_TRUE(p.visible) << i;
  }
  const qelhost::ParamInfo& fft = lib.params()[20];
  EXPECT_EQ(fft.numElements, 1024u);
  EXPECT_EQ(fft.usage, uint32_t(FF_USAGE_FFT));
  EXPECT_EQ(lib.fftParam(), 20);

  const struct {
    uint32_t index;
    std::vector<std::string> names;
  } options[] = {
      {0, std::vector<std::string>(kPresetNames, kPresetNames + 10)},
      {1, {"Circle", "Triangle", "Square", "Hexagon", "Star", "Bars", "Morph Cycle"}},
      {2, {"Tunnel", "Pass Across", "Morph Echo", "Orbit Ring", "Kinetic Grid", "Spiral"}},
      {12, {"White", "Tint", "Rainbow", "Duo"}},
      {14, {"Transparent", "Black"}},
  };
  for (const auto& o : options) {
    const qelhost::ParamInfo& p = lib.params()[o.index];
    ASSERT_EQ(p.elements.size(), o.names.size()) << o.index;
    EXPECT_EQ(p.numElements, o.names.size()) << o.index;
    for (size_t e = 0; e < p.elements.size(); ++e) {
      EXPECT_EQ(p.elements[e].name, o.names[e]) << o.index;
      EXPECT_EQ(p.elements[e].value, float(e)) << o.index;
    }
  }
}

TEST_F(GeometryLibrary, ExportsOnlyTheTwoEntryPoints) {
  QEL_NEEDS_LINUX_TOOL("nm");
  EXPECT_EQ(qeltest::exportedSymbols(kGeometryPath), (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

// A value event on each of parameters 1 to 19, as the kit hands them over: in
// the order the parameters were declared, the options 1, 2, 12 and 14 first.
qeltest::Events rowEvents() {
  qeltest::Events events;
  for (uint32_t i : {1, 2, 12, 14, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16, 17, 18, 19})
    events.emplace_back(i, FF_EVENT_FLAG_VALUE);
  return events;
}

class GeometryInstance : public GeometryLibrary {
protected:
  void SetUp() override {
    GeometryLibrary::SetUp();
    QEL_REQUIRE_GL();
    inst = lib.instantiate(64, 36);
    ASSERT_TRUE(inst) << lib.error();
  }
  void expectRow(int row, const char* what) {
    for (uint32_t i = 1; i < 20; ++i)
      EXPECT_EQ(inst->getParam(i), kRows[row][i - 1]) << what << ": row " << row << ", parameter " << i;
  }
  std::unique_ptr<qelhost::Instance> inst;
};

TEST_F(GeometryInstance, InstantiationStoresTheDefaultsAndRaisesNothing) {
  EXPECT_TRUE(inst->collectEvents().empty());
  for (uint32_t i = 0; i < 20; ++i)
    EXPECT_EQ(inst->getParam(i), lib.params()[i].defaultValue) << i;
  expectRow(0, "defaults");
  // Row 0 is already recorded: choosing it again writes nothing.
  inst->setParam(G::Size, 0.9f);
  ASSERT_EQ(inst->setParam(G::Preset, 0.0f), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(G::Size), 0.9f);
}

TEST_F(GeometryInstance, EveryPresetRowReadsBackWithValueEvents) {
  for (int row = 0; row < 10; ++row) {
    inst->setParam(G::Preset, float((row + 5) % 10));
    inst->collectEvents();
    ASSERT_EQ(inst->setParam(G::Preset, float(row)), FF_SUCCESS);
    expectRow(row, kPresetNames[row]);
    EXPECT_EQ(inst->getParam(G::Preset), float(row));
    EXPECT_EQ(inst->collectEvents(), rowEvents()) << kPresetNames[row];
    EXPECT_TRUE(inst->collectEvents().empty()) << "the query clears what it reported";
  }
}

// The selector rounds to the nearest row, halves away from zero, and clamps to
// 0..9; the raw value is what parameter 0 reads back.
TEST_F(GeometryInstance, SelectorValuesRoundHalvesAwayFromZero) {
  const struct {
    float value;
    int row;
  } cases[] = {
      {2.6f, 3},       {0.5f, 1},        {-4.0f, 0},      {12.0f, 9},   {0.49f, 0},
      {2.5f, 3},       {1.5f, 2},        {-0.5f, 0},      {8.49f, 8},   {8.5f, 9},
      {1e6f, 9},       {1e30f, 9},       {-1e30f, 0},     {kInf, 9},    {-kInf, 0},
      {std::nextafter(0.5f, 0.0f), 0}, // lroundf keeps it below a half, unlike adding 0.5
  };
  for (const auto& c : cases) {
    inst->setParam(G::Preset, float((c.row + 5) % 10));
    inst->collectEvents();
    ASSERT_EQ(inst->setParam(G::Preset, c.value), FF_SUCCESS);
    expectRow(c.row, ("value " + std::to_string(c.value)).c_str());
    EXPECT_EQ(inst->getParam(G::Preset), c.value);
    EXPECT_EQ(inst->collectEvents(), rowEvents()) << c.value;
  }
}

TEST_F(GeometryInstance, TheRecordedRowOrANaNWritesNothing) {
  ASSERT_EQ(inst->setParam(G::Preset, 3.0f), FF_SUCCESS);
  inst->collectEvents();
  inst->setParam(G::Spin, 0.9f); // a hand edit
  inst->collectEvents();
  for (float same : {3.0f, 3.4f, 2.5f, kNaN}) {
    ASSERT_EQ(inst->setParam(G::Preset, same), FF_SUCCESS);
    EXPECT_TRUE(inst->collectEvents().empty()) << same;
    EXPECT_EQ(inst->getParam(G::Spin), 0.9f) << same;
  }
  EXPECT_TRUE(std::isnan(inst->getParam(G::Preset))) << "the raw value is stored";
  // A NaN picks no row, so row 3 is still the recorded one.
  ASSERT_EQ(inst->setParam(G::Preset, 3.0f), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  // After hand edits, another row overwrites them.
  ASSERT_EQ(inst->setParam(G::Preset, 4.0f), FF_SUCCESS);
  expectRow(4, "after hand edits");
}

TEST_F(GeometryInstance, BufferIndexAndIndicesPastTheEnd) {
  EXPECT_EQ(inst->setParam(20, 0.7f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(20), 0.0f);
  EXPECT_EQ(inst->setParam(21, 0.7f), FF_FAIL);
  EXPECT_EQ(inst->getParam(21), 0.0f);
  EXPECT_EQ(inst->setParam(0xFFFFFFFFu, 0.7f), FF_FAIL);
  EXPECT_EQ(inst->getParam(0xFFFFFFFFu), 0.0f);
  EXPECT_TRUE(inst->collectEvents().empty());
  expectRow(0, "nothing changed");
}

TEST_F(GeometryInstance, ValuesAreStoredUnclamped) {
  const struct {
    uint32_t index;
    float value;
  } cases[] = {
      {G::Shape, 17.5f}, {G::Motion, -3.0f}, {G::Count, -3.5f}, {G::Filled, 0.7f},  {G::Background, 42.0f},
      {G::Hue, 1e-30f},  {G::Glow, kInf},    {G::Colour, -kInf}, {G::BpmPump, 3e38f}, {G::Speed, 2.0f},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(inst->setParam(c.index, c.value), FF_SUCCESS);
    EXPECT_EQ(inst->getParam(c.index), c.value) << c.index;
  }
  ASSERT_EQ(inst->setParam(G::Size, kNaN), FF_SUCCESS);
  EXPECT_TRUE(std::isnan(inst->getParam(G::Size)));
  EXPECT_TRUE(inst->collectEvents().empty());
}

// The built library draws without any input, and an input given anyway is
// not needed: every frame succeeds and lights part of the picture.
TEST_F(GeometryInstance, TheBuiltLibraryDrawsWithOrWithoutInputs) {
  qelhost::Target target;
  ASSERT_TRUE(target.create(64, 36));
  qelhost::Target unused;
  ASSERT_TRUE(unused.create(8, 8));
  const FFGLTextureStruct input = unused.ffgl();
  inst->setParam(G::Glow, 0.0f); // without glow the space between shapes stays clear
  for (uint32_t inputs : {0u, 1u}) {
    target.bind();
    target.clear();
    ASSERT_EQ(inst->process(&input, inputs, target.fbo()), FF_SUCCESS) << inputs;
    std::vector<uint8_t> px = target.readBytes();
    int lit = 0, clear = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
      lit += px[i + 3] > 128;
      clear += px[i + 3] == 0;
    }
    EXPECT_GT(lit, 20) << inputs;
    EXPECT_GT(clear, 20) << "the default background is transparent";
  }
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

// ---- In-process: uniforms, clock, bands, state, resources -----------------

int64_t fakeNowNs = 0;
int64_t readFakeNow() { return fakeNowNs; }

class Geometry : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_REQUIRE_GL();
    qel::FrameClock::setClockSourceForTesting(&readFakeNow);
    fakeNowNs = 5'000'000'000;
    instantiate(160, 90);
  }
  void TearDown() override {
    release();
    qel::FrameClock::setClockSourceForTesting(nullptr);
  }
  void instantiate(uint32_t w, uint32_t h) {
    FFGLViewportStruct vp{0, 0, w, h};
    FFMixed r = plugMain(FF_INSTANTIATE_GL, qelhost::mixedPtr(&vp), nullptr);
    ASSERT_NE(r.PointerValue, nullptr);
    ASSERT_NE(r.UIntValue, FF_FAIL);
    handle = r.PointerValue;
    geo = static_cast<QelGeometry*>(static_cast<CFFGLPlugin*>(handle));
    target = qelhost::Target();
    ASSERT_TRUE(target.create(w, h, qelhost::TargetFormat::RGBA16F));
    qelhost::drainGLErrors();
  }
  void release() {
    if (handle)
      plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), handle);
    handle = nullptr;
    geo = nullptr;
  }
  // A new instance: clock, animation time and bands start afresh.
  void restart(uint32_t w = 160, uint32_t h = 90) {
    release();
    instantiate(w, h);
  }
  void set(uint32_t index, float value) {
    SetParameterStruct s{index, qelhost::mixedFloat(value)};
    ASSERT_EQ(plugMain(FF_SET_PARAMETER, qelhost::mixedPtr(&s), handle).UIntValue, FF_SUCCESS);
  }
  void setBins(uint32_t first, uint32_t last, float value) {
    for (uint32_t bin = first; bin <= last; ++bin) {
      SetParameterElementValueStruct e{G::Fft, bin, qelhost::mixedFloat(value)};
      ASSERT_EQ(plugMain(FF_SET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&e), handle).UIntValue, FF_SUCCESS);
    }
  }
  void beat(float bpm, float barPhase) {
    SetBeatinfoStruct b{bpm, barPhase};
    ASSERT_EQ(plugMain(FF_SET_BEATINFO, qelhost::mixedPtr(&b), handle).UIntValue, FF_SUCCESS);
  }
  void sampleRate(uint32_t hz) {
    ASSERT_EQ(plugMain(FF_SET_SAMPLERATE, qelhost::mixedU32(hz), handle).UIntValue, FF_SUCCESS);
  }
  FFResult resize(uint32_t w, uint32_t h) {
    FFGLViewportStruct vp{0, 0, w, h};
    return plugMain(FF_RESIZE, qelhost::mixedPtr(&vp), handle).UIntValue;
  }
  // One host frame with no inputs into the cleared target, stepNs after the
  // previous one. A step of 0 keeps the animation time where it is.
  FFResult frame(int64_t stepNs = 16'666'667) {
    fakeNowNs += stepNs;
    target.bind();
    target.clear();
    ProcessOpenGLStruct gl{0, nullptr, target.fbo()};
    return plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue;
  }
  int uniformInt(const char* name) {
    GLint location = glGetUniformLocation(geo->programName(), name);
    EXPECT_GE(location, 0) << name;
    GLint v = 0;
    glGetUniformiv(geo->programName(), location, &v);
    return v;
  }
  float uniformFloat(const char* name) {
    GLint location = glGetUniformLocation(geo->programName(), name);
    EXPECT_GE(location, 0) << name;
    GLfloat v = 0;
    glGetUniformfv(geo->programName(), location, &v);
    return v;
  }

  void* handle = nullptr;
  QelGeometry* geo = nullptr;
  qelhost::Target target;
};

TEST_F(Geometry, TheFirstFrameSendsTheDefaults) {
  set(G::Speed, 1.0f); // the first frame is at time 0 whatever the speed
  ASSERT_EQ(frame(), FF_SUCCESS);
  GLint active = 0;
  glGetProgramiv(geo->programName(), GL_ACTIVE_UNIFORMS, &active);
  EXPECT_EQ(active, 18) << "every uniform is read by the shader";
  const struct {
    const char* name;
    int expected;
  } ints[] = {{"Shape", 6}, {"Motion", 0}, {"Count", 13}, {"ColorMode", 1}, {"Fill", 0}, {"Bg", 0}};
  for (const auto& u : ints)
    EXPECT_EQ(uniformInt(u.name), u.expected) << u.name;
  const struct {
    const char* name;
    float expected;
  } floats[] = {
      {"Size", 0.2f},  {"Line", 0.9f},    {"Spin", 0.3f},   {"Twist", 0.3f},
      {"Spread", 0.5f}, {"Glow", 0.4f},   {"Hue", 0.55f},   {"T", 0.0f},
      {"Aspect", 160.0f / 90.0f}, {"Pulse", 0.0f}, {"Flash", 0.0f}, {"PxSize", 1.0f / 90.0f},
  };
  for (const auto& u : floats)
    EXPECT_NEAR(uniformFloat(u.name), u.expected, 1e-6f) << u.name;
}

TEST_F(Geometry, ParameterValuesAsTheyReachTheUniforms) {
  const struct {
    uint32_t param;
    float value;
    const char* uniform;
    double expected;
  } cases[] = {
      {G::Count, 0.0f, "Count", 3},         {G::Count, 1.0f, "Count", 32},
      {G::Count, 0.5f, "Count", 17},        {G::Count, 2.0f, "Count", 61},
      {G::Count, -1.0f, "Count", -26},      {G::Count, kNaN, "Count", 3},
      {G::Count, kInf, "Count", 3},         {G::Count, 1e30f, "Count", INT32_MAX},
      {G::Count, -1e30f, "Count", double(INT32_MIN) + 3},
      {G::Colour, 2.5f, "ColorMode", 3},    {G::Colour, 2.4f, "ColorMode", 2},
      {G::Colour, -0.5f, "ColorMode", -1},  {G::Colour, -0.4f, "ColorMode", 0},
      {G::Colour, 1e20f, "ColorMode", INT32_MAX}, {G::Colour, -1e20f, "ColorMode", INT32_MIN},
      {G::Colour, kNaN, "ColorMode", 0},    {G::Shape, 5.5f, "Shape", 6},
      {G::Shape, -kInf, "Shape", 0},        {G::Motion, 4.49f, "Motion", 4},
      {G::Background, 0.5f, "Bg", 1},       {G::Background, 0.49f, "Bg", 0},
      {G::Filled, 0.5f, "Fill", 0},         {G::Filled, 0.51f, "Fill", 1},
      {G::Filled, 7.0f, "Fill", 1},         {G::Filled, kNaN, "Fill", 0},
      {G::Size, 1.0f, "Size", 0.44},        {G::Size, 0.0f, "Size", 0.04},
      {G::Size, kInf, "Size", 0.04},        {G::LineWidth, 1.0f, "Line", 2.65},
      {G::LineWidth, 0.0f, "Line", 0.15},   {G::Spin, 0.5f, "Spin", 1.0},
      {G::Spin, 3e38f, "Spin", 0.0},        {G::Twist, 0.7f, "Twist", 0.7},
      {G::Spread, 3.0f, "Spread", 3.0},     {G::Glow, 0.9f, "Glow", 0.9},
      {G::Hue, 1.5f, "Hue", 1.5},           {G::Hue, -kInf, "Hue", 0.0},
  };
  ASSERT_EQ(frame(), FF_SUCCESS);
  for (const auto& c : cases) {
    const float before = geo->GetFloatParameter(c.param);
    set(c.param, c.value);
    ASSERT_EQ(frame(), FF_SUCCESS);
    const std::set<std::string> integers = {"Shape", "Motion", "Count", "ColorMode", "Fill", "Bg"};
    const double got = integers.count(c.uniform) ? double(uniformInt(c.uniform)) : double(uniformFloat(c.uniform));
    EXPECT_NEAR(got, c.expected, 1e-6) << c.uniform << " from " << c.value;
    set(c.param, before);
  }
}

// The animation time moves by the frame step times the rate, which "Speed"
// sets and the host tempo scales while "BPM Sync" is on.
TEST_F(Geometry, AnimationRateFromSpeedAndTempo) {
  const struct {
    float speed, sync, bpm;
    float rate;
  } cases[] = {
      {0.25f, 0, 120, 0.35f},  {0, 0, 120, 0.1f},          {1, 0, 120, 4.1f},     {0.5f, 0, 240, 1.1f},
      {0.25f, 1, 240, 0.7f},   {0.25f, 1, 60, 0.175f},     {0.25f, 1, 1, 0.35f},  {0.25f, 1, 0.5f, 0.35f},
      {0.25f, 0.5f, 240, 0.35f}, {0.25f, 0.51f, 240, 0.7f}, {0.25f, 1, kNaN, 0.35f}, {1, 1, 120, 4.1f},
  };
  ASSERT_EQ(frame(), FF_SUCCESS);
  for (const auto& c : cases) {
    set(G::Speed, c.speed);
    set(G::BpmSync, c.sync);
    beat(c.bpm, 0.0f);
    const float before = geo->animationTime();
    ASSERT_EQ(frame(20'000'000), FF_SUCCESS);
    EXPECT_NEAR(uniformFloat("T") - before, 0.02f * c.rate, 2e-6f)
        << "speed " << c.speed << " sync " << c.sync << " bpm " << c.bpm;
  }
}

TEST_F(Geometry, ClockStepsFromTheFirstFrameAndIsCappedAfterAStall) {
  EXPECT_FALSE(geo->frameClock().clockStarted);
  set(G::Speed, 1.0f);
  fakeNowNs += 3'000'000'000; // instantiation long before the first frame
  ASSERT_EQ(frame(), FF_SUCCESS);
  EXPECT_TRUE(geo->frameClock().clockStarted);
  EXPECT_EQ(geo->frameClock().lastFrameTime, fakeNowNs);
  EXPECT_EQ(uniformFloat("T"), 0.0f);
  ASSERT_EQ(frame(16'000'000), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("T"), 0.016f * 4.1f, 1e-6f);
  const float t = uniformFloat("T");
  ASSERT_EQ(frame(5'000'000'000), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("T") - t, 0.05f * 4.1f, 1e-6f) << "a stall counts as 0.05 s";

  // Resizes, parameter and preset changes and a host time do not reset anything.
  const float before = geo->animationTime();
  ASSERT_EQ(resize(100, 50), FF_SUCCESS);
  set(G::Preset, 5.0f);
  set(G::Speed, 0.0f);
  double hostTime = 1000.0;
  plugMain(FF_SET_TIME, qelhost::mixedPtr(&hostTime), handle);
  ASSERT_EQ(frame(10'000'000), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("T"), before + 0.01f * 0.1f, 1e-6f);
  EXPECT_EQ(geo->frameClock().lastFrameTime, fakeNowNs);
}

TEST_F(Geometry, ViewportSidesOfZeroCountAsOne) {
  const struct {
    uint32_t w, h;
    float aspect, pxSize;
  } cases[] = {
      {160, 90, 160.0f / 90.0f, 1.0f / 90.0f}, {160, 0, 160.0f, 1.0f}, {0, 90, 1.0f / 90.0f, 1.0f / 90.0f},
      {0, 0, 1.0f, 1.0f},                      {90, 160, 90.0f / 160.0f, 1.0f / 160.0f},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(resize(c.w, c.h), FF_SUCCESS);
    ASSERT_EQ(frame(), FF_SUCCESS);
    EXPECT_FLOAT_EQ(uniformFloat("Aspect"), c.aspect) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(uniformFloat("PxSize"), c.pxSize) << c.w << "x" << c.h;
  }
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

// Bass drives "Pulse" and treble "Flash" through the band followers, which
// rise by 0.6 of the gap a frame and fall by a tenth (bass) or 0.12 (treble).
TEST_F(Geometry, BassAndTrebleBandsDrivePulseAndFlash) {
  set(G::AudioReact, 1.0f);
  set(G::BassToPulse, 1.0f);
  set(G::HighToFlash, 1.0f);
  setBins(1, 6, 0.5f);    // the bass band's bins at 48 kHz
  setBins(85, 512, 0.5f); // the treble band's
  const float rising[] = {0.6f, 0.84f, 0.936f};
  for (float level : rising) {
    ASSERT_EQ(frame(), FF_SUCCESS);
    EXPECT_NEAR(uniformFloat("Pulse"), level, 1e-5f);
    EXPECT_NEAR(uniformFloat("Flash"), level * 0.6f, 1e-5f);
  }
  setBins(1, 6, 0.0f);
  setBins(85, 512, 0.0f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("Pulse"), 0.936f * 0.9f, 1e-5f);
  EXPECT_NEAR(uniformFloat("Flash"), 0.936f * 0.88f * 0.6f, 1e-5f);
  EXPECT_NEAR(geo->bass().peak, 0.5f * 0.995f, 1e-6f);

  // The shares: "Audio React" and the routing amounts scale the levels.
  set(G::AudioReact, 0.5f);
  set(G::BassToPulse, 0.6f);
  set(G::HighToFlash, 0.5f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("Pulse"), 0.936f * 0.81f * 0.5f * 0.6f, 1e-5f);
  EXPECT_NEAR(uniformFloat("Flash"), 0.936f * 0.88f * 0.88f * 0.5f * 0.5f * 0.6f, 1e-5f);
}

TEST_F(Geometry, BandsMoveWhileAudioReactIsZero) {
  setBins(1, 6, 0.5f);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(frame(), FF_SUCCESS);
    EXPECT_EQ(uniformFloat("Pulse"), 0.0f) << "the defaults keep the picture free of audio";
    EXPECT_EQ(uniformFloat("Flash"), 0.0f);
  }
  set(G::AudioReact, 1.0f);
  set(G::BassToPulse, 1.0f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("Pulse"), 0.9744f, 1e-5f) << "the fourth frame of a band that rose all along";
}

// Which bins a band reads depends on the sample rate; without one it is 48 kHz.
TEST_F(Geometry, TheSampleRateChoosesTheBins) {
  const struct {
    uint32_t rate; // 0: the host sends none
    uint32_t bin;
    float pulse, flash;
  } cases[] = {
      {0, 6, 0.6f, 0.0f},      // bass covers bins 1 to 6
      {48000, 6, 0.6f, 0.0f},  //
      {96000, 6, 0.0f, 0.0f},  // bins 1 to 3 at 96 kHz
      {0, 84, 0.0f, 0.0f},     // treble starts at bin 85
      {96000, 84, 0.0f, 0.6f}, // and at bin 42 at 96 kHz
      {0, 512, 0.0f, 0.6f},    //
      {0, 513, 0.0f, 0.0f},    // and ends at bin 512
  };
  for (const auto& c : cases) {
    restart();
    if (c.rate)
      sampleRate(c.rate);
    set(G::AudioReact, 1.0f);
    set(G::BassToPulse, 1.0f);
    set(G::HighToFlash, 1.0f / 0.6f);
    setBins(c.bin, c.bin, 5.0f); // loud enough to set the band's peak alone
    ASSERT_EQ(frame(), FF_SUCCESS);
    EXPECT_NEAR(uniformFloat("Pulse"), c.pulse, 1e-5f) << "rate " << c.rate << ", bin " << c.bin;
    EXPECT_NEAR(uniformFloat("Flash"), c.flash, 1e-5f) << "rate " << c.rate << ", bin " << c.bin;
  }
}

// "Pulse" is the larger of the beat pump and the bass share.
TEST_F(Geometry, BeatPumpAndBassTakeTheLarger) {
  set(G::BpmPump, 0.6f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("Pulse"), 0.6f, 1e-6f) << "before any beat information the pump is 1";
  const struct {
    float barPhase, pulse;
  } phases[] = {{0.125f, 0.6f * 0.125f}, {0.25f, 0.6f}, {0.375f, 0.6f * 0.125f}, {-0.3f, 0.6f}, {0.0625f, 0.6f * 0.421875f}};
  for (const auto& p : phases) {
    beat(120.0f, p.barPhase);
    ASSERT_EQ(frame(), FF_SUCCESS);
    EXPECT_NEAR(uniformFloat("Pulse"), p.pulse, 1e-6f) << p.barPhase;
  }
  beat(120.0f, 0.125f);
  set(G::AudioReact, 0.5f);
  set(G::BassToPulse, 1.0f);
  setBins(1, 6, 0.5f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  EXPECT_NEAR(uniformFloat("Pulse"), 0.3f, 1e-6f) << "bass 0.6 x 0.5 beats the pump's 0.075";
}

// A host that sends nonsense: values that are not numbers, huge values, a
// tempo and a phase that are not finite, a spectrum full of NaN and 1e30.
TEST_F(Geometry, BadHostValuesNeverReachAUniform) {
  for (uint32_t i = 1; i < 20; ++i)
    set(i, i % 3 == 0 ? kNaN : i % 3 == 1 ? kInf : std::numeric_limits<float>::max());
  set(G::Speed, 1e30f);
  set(G::BpmSync, 1.0f);
  for (uint32_t bin = 0; bin < 1024; bin += 3) {
    SetParameterElementValueStruct e{G::Fft, bin, qelhost::mixedFloat(bin % 2 ? 1e30f : kNaN)};
    ASSERT_EQ(plugMain(FF_SET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&e), handle).UIntValue, FF_SUCCESS);
  }
  beat(kInf, 3e38f);
  ASSERT_EQ(resize(0xFFFFFFFFu, 0), FF_SUCCESS);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(frame(50'000'000), FF_SUCCESS);
  beat(3e38f, kNaN);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(frame(50'000'000), FF_SUCCESS);
  const char* floats[] = {"Size", "Line", "Spin", "Twist", "Spread", "Glow", "Hue",
                          "T",    "Aspect", "Pulse", "Flash", "PxSize"};
  for (const char* name : floats)
    EXPECT_TRUE(std::isfinite(uniformFloat(name))) << name << " = " << uniformFloat(name);
  EXPECT_TRUE(std::isfinite(geo->animationTime()));
  EXPECT_TRUE(std::isfinite(geo->bass().level) && std::isfinite(geo->bass().peak));
  EXPECT_TRUE(std::isfinite(geo->high().level) && std::isfinite(geo->high().peak));
  // Options that are not finite read as 0; "Count" 3 x max saturates.
  EXPECT_EQ(uniformInt("Count"), 3) << "Count is parameter 3: NaN";
  EXPECT_EQ(uniformInt("Motion"), INT32_MAX) << "Motion is parameter 2: the largest float";
  EXPECT_EQ(uniformInt("Shape"), 0) << "Shape is parameter 1: infinity";
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

// The only state a frame changes is the program and the vertex array, both 0
// afterwards; the host's viewport, blending, textures and framebuffers stay.
TEST_F(Geometry, OpenGLStateAfterAFrame) {
  FFGLShader hostProgram;
  ASSERT_TRUE(hostProgram.Compile(shapeVertexShader, shapeFragmentShader));
  GLuint hostVao = 0, hostBuffer = 0;
  glGenVertexArrays(1, &hostVao);
  glGenBuffers(1, &hostBuffer);
  qelhost::Target other;
  ASSERT_TRUE(other.create(8, 8));

  target.bind();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, other.fbo());
  glUseProgram(hostProgram.GetGLID());
  glBindVertexArray(hostVao);
  glBindBuffer(GL_ARRAY_BUFFER, hostBuffer);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 160, 90);
  glViewport(3, 4, 100, 60);
  glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
  for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE3}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, other.texture());
  }
  glActiveTexture(GL_TEXTURE2);
  qelhost::GLStateSnapshot expected = qelhost::captureGLState();
  expected.program = 0;
  expected.vertexArray = 0;

  ProcessOpenGLStruct gl{0, nullptr, target.fbo()};
  ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  EXPECT_EQ(expected.differences(qelhost::captureGLState()), std::vector<std::string>{});
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");

  glActiveTexture(GL_TEXTURE0);
  for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE3, GL_TEXTURE0}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &hostBuffer);
  glDeleteVertexArrays(1, &hostVao);
  hostProgram.FreeGLResources();
}

// The pass covers the host's viewport and nothing else, clears nothing, and
// leaves blending to the host: a transparent background keeps what is below.
TEST_F(Geometry, DrawsOverTheHostViewportOnly) {
  qelhost::Target bytes;
  ASSERT_TRUE(bytes.create(160, 90));
  ASSERT_EQ(resize(100, 60), FF_SUCCESS);
  set(G::Glow, 0.0f);
  set(G::Filled, 1.0f);
  set(G::Colour, 0.0f);
  set(G::Motion, 2.0f); // concentric shapes about the centre
  for (float bg : {1.0f, 0.0f}) {
    set(G::Background, bg);
    bytes.clear(0.0f, 0.0f, 1.0f, 1.0f);
    glViewport(20, 10, 100, 60);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // premultiplied "over"
    ProcessOpenGLStruct gl{0, nullptr, bytes.fbo()};
    ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    std::vector<uint8_t> px = bytes.readBytes();
    auto at = [&](int x, int y) { return &px[(size_t(y) * 160 + x) * 4]; };
    for (int y : {2, 45, 87})
      for (int x : {5, 150}) {
        EXPECT_EQ(at(x, y)[2], 255) << "outside the viewport, background " << bg;
        EXPECT_EQ(at(x, y)[0], 0);
      }
    EXPECT_EQ(at(22, 12)[2], bg == 1.0f ? 0 : 255) << "a corner of the viewport, background " << bg;
    EXPECT_EQ(at(70, 40)[0], 255) << "the shapes at the viewport's centre, background " << bg;
  }
}

// The frame record is not read: without inputs, with one, or with none at all
// the same time gives the same picture.
TEST_F(Geometry, TheFrameRecordIsNotRead) {
  ASSERT_EQ(frame(), FF_SUCCESS);
  const std::vector<float> reference = target.readFloats();
  qelhost::Target unused;
  ASSERT_TRUE(unused.create(8, 8));
  FFGLTextureStruct texture = unused.ffgl();
  FFGLTextureStruct* inputs[1] = {&texture};
  ProcessOpenGLStruct withInput{1, inputs, 12345};
  target.bind();
  target.clear();
  ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&withInput), handle).UIntValue, FF_SUCCESS);
  EXPECT_EQ(target.readFloats(), reference);
  target.bind();
  target.clear();
  ASSERT_EQ(geo->ProcessOpenGL(nullptr), FF_SUCCESS);
  EXPECT_EQ(target.readFloats(), reference);
}

// Counts what a frame asks of OpenGL behind the kit's back.
PFNGLGETUNIFORMLOCATIONPROC realGetUniformLocation = nullptr;
PFNGLCOMPILESHADERPROC realCompileShader = nullptr;
PFNGLCREATEPROGRAMPROC realCreateProgram = nullptr;
PFNGLGENVERTEXARRAYSPROC realGenVertexArrays = nullptr;
PFNGLGENBUFFERSPROC realGenBuffers = nullptr;
PFNGLDELETEPROGRAMPROC realDeleteProgram = nullptr;
PFNGLDELETEBUFFERSPROC realDeleteBuffers = nullptr;
long uniformLookups = 0, shaderCompiles = 0, programsMade = 0, programsDeleted = 0, objectsMade = 0,
     buffersMade = 0, buffersDeleted = 0;
int compileCalls = 0, skipCompileAt = 0;
bool failVertexArrays = false;

GLint GLAPIENTRY countingGetUniformLocation(GLuint program, const GLchar* name) {
  ++uniformLookups;
  return realGetUniformLocation(program, name);
}
void GLAPIENTRY countingCompileShader(GLuint shader) {
  ++shaderCompiles;
  if (++compileCalls != skipCompileAt)
    realCompileShader(shader); // the skipped one reports a failed compile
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
void GLAPIENTRY countingGenVertexArrays(GLsizei n, GLuint* ids) {
  objectsMade += n;
  if (failVertexArrays) {
    for (GLsizei i = 0; i < n; ++i)
      ids[i] = 0;
    return;
  }
  realGenVertexArrays(n, ids);
}
void GLAPIENTRY countingGenBuffers(GLsizei n, GLuint* ids) {
  objectsMade += n;
  buffersMade += n;
  realGenBuffers(n, ids);
}
void GLAPIENTRY countingDeleteBuffers(GLsizei n, const GLuint* ids) {
  for (GLsizei i = 0; i < n; ++i)
    buffersDeleted += ids[i] != 0;
  realDeleteBuffers(n, ids);
}

struct GLCounters {
  GLCounters() {
    uniformLookups = shaderCompiles = programsMade = programsDeleted = objectsMade = buffersMade = buffersDeleted = 0;
    compileCalls = skipCompileAt = 0;
    failVertexArrays = false;
    realGetUniformLocation = __glewGetUniformLocation;
    realCompileShader = __glewCompileShader;
    realCreateProgram = __glewCreateProgram;
    realDeleteProgram = __glewDeleteProgram;
    realGenVertexArrays = __glewGenVertexArrays;
    realGenBuffers = __glewGenBuffers;
    realDeleteBuffers = __glewDeleteBuffers;
    __glewGetUniformLocation = countingGetUniformLocation;
    __glewCompileShader = countingCompileShader;
    __glewCreateProgram = countingCreateProgram;
    __glewDeleteProgram = countingDeleteProgram;
    __glewGenVertexArrays = countingGenVertexArrays;
    __glewGenBuffers = countingGenBuffers;
    __glewDeleteBuffers = countingDeleteBuffers;
  }
  ~GLCounters() {
    __glewGetUniformLocation = realGetUniformLocation;
    __glewCompileShader = realCompileShader;
    __glewCreateProgram = realCreateProgram;
    __glewDeleteProgram = realDeleteProgram;
    __glewGenVertexArrays = realGenVertexArrays;
    __glewGenBuffers = realGenBuffers;
    __glewDeleteBuffers = realDeleteBuffers;
  }
};

TEST_F(Geometry, FramesAllocateAndLookUpNothingAfterTheFirst) {
  GLCounters counters;
  set(G::AudioReact, 1.0f);
  setBins(1, 600, 0.25f);
  ProcessOpenGLStruct gl{0, nullptr, target.fbo()};
  target.bind();
  ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  EXPECT_EQ(uniformLookups, 18) << "each uniform's location is looked up once";
  const long allocationsBefore = qeltest::heapAllocations.load();
  for (int i = 0; i < 5; ++i) {
    fakeNowNs += 16'666'667;
    ASSERT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), handle).UIntValue, FF_SUCCESS);
  }
  const long allocations = qeltest::heapAllocations.load() - allocationsBefore;
  if (qeltest::kCountsAllocations) {
    EXPECT_EQ(allocations, 0);
  }
  EXPECT_EQ(uniformLookups, 18);
  EXPECT_EQ(shaderCompiles, 0);
  EXPECT_EQ(programsMade, 0);
  EXPECT_EQ(objectsMade, 0);
}

// A stage that does not compile, or a quad that cannot be made, fails the
// instantiation; whatever was built is released.
TEST_F(Geometry, FailedInitialisationReleasesWhatItBuilt) {
  FFGLViewportStruct vp{0, 0, 64, 64};
  const struct {
    int skipCompile;
    bool failQuad;
    const char* log;
  } cases[] = {
      {1, false, "Vertex Shader error: "},
      {2, false, "Fragment Shader error: "},
      {0, true, ""},
  };
  for (const auto& c : cases) {
    GLCounters counters;
    skipCompileAt = c.skipCompile;
    failVertexArrays = c.failQuad;
    testing::internal::CaptureStdout();
    FFMixed r = plugMain(FF_INSTANTIATE_GL, qelhost::mixedPtr(&vp), nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.UIntValue, FF_FAIL) << c.skipCompile << c.failQuad;
    EXPECT_EQ(programsMade, c.failQuad ? 1 : 0) << "a program is linked only when both stages compile";
    EXPECT_EQ(programsDeleted, programsMade);
    EXPECT_EQ(buffersDeleted, buffersMade);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
  {
    // InitGL itself releases the program when the quad fails, before the kit
    // gets to call DeInitGL.
    GLCounters counters;
    failVertexArrays = true;
    QelGeometry direct;
    EXPECT_EQ(direct.InitGL(&vp), FF_FAIL);
    EXPECT_EQ(programsMade, 1);
    EXPECT_EQ(programsDeleted, 1);
    EXPECT_EQ(direct.programName(), 0u);
    EXPECT_EQ(direct.DeInitGL(), FF_SUCCESS);
  }
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

TEST_F(Geometry, DeInitGLIsRepeatableAndKeepsTheAnimation) {
  set(G::Speed, 1.0f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  ASSERT_EQ(frame(20'000'000), FF_SUCCESS);
  const GLuint program = geo->programName();
  ASSERT_TRUE(glIsProgram(program));
  const float t = geo->animationTime();
  EXPECT_EQ(geo->DeInitGL(), FF_SUCCESS);
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_EQ(geo->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(geo->animationTime(), t);
  // A frame after release still counts time and draws nothing.
  ASSERT_EQ(frame(20'000'000), FF_SUCCESS);
  EXPECT_NEAR(geo->animationTime(), t + 0.02f * 4.1f, 1e-6f);
  for (float v : target.readFloats())
    ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
}

// Mesa accepts more than strict drivers do: the program also goes through the
// reference compiler.
TEST(GeometryShaders, PassTheReferenceCompiler) {
  QEL_NEEDS_LINUX_TOOL("glslangValidator");
  EXPECT_EQ(qeltest::validateGlsl(shapeVertexShader, "qel_geometry_shape.vert"), 0);
  EXPECT_EQ(qeltest::validateGlsl(shapeFragmentShader, "qel_geometry_shape.frag"), 0);
}

// ---- Pictures --------------------------------------------------------------

// The Hermite step, also with the first edge above the second (a falling edge).
double hermite(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// A circle as a motion pattern places it: centre, radius, the scale that
// widens its line and glow, and its fade.
struct Disc {
  double cx, cy, r, scale, fade;
};

// The circles of the tunnel (0), morph echo (2), orbit ring (3) or spiral (5)
// at time 0, for the uniforms a frame sent.
std::vector<Disc> discsAtTimeZero(int motion, int count, double size, double spread, double twist, double pulse) {
  std::vector<Disc> discs;
  const double n = count;
  const double P = 1.0 + pulse * 0.35;
  for (int i = 0; i < std::min(count, 32); ++i) {
    Disc d{0, 0, 0, 1, 1};
    if (motion == 0) {
      const double ph = i / n - std::floor(i / n);
      d.scale = std::pow(ph, 2.2) * 7.0 * (0.4 + spread);
      d.r = size * d.scale * P;
      d.fade = hermite(0.0, 0.12, ph) * (1.0 - hermite(0.82, 1.0, ph));
    } else if (motion == 2) {
      const double k = i / std::max(n - 1.0, 1.0);
      d.r = size * (0.3 + k * 4.0 * (0.4 + spread)) * P;
      d.scale = d.r / std::max(size, 0.01);
      d.fade = 1.0 - k * 0.6;
    } else if (motion == 3) {
      const double a = i / n * 6.2831853;
      const double R = (0.15 + spread * 0.35) * P;
      d.cx = std::cos(a) * R;
      d.cy = std::sin(a) * R;
      d.r = size * 0.45 * P;
    } else {
      const double ph = i / n - std::floor(i / n);
      const double a = ph * 6.2831853 * (1.0 + twist * 2.0);
      const double R = ph * (0.2 + spread * 0.7);
      d.cx = std::cos(a) * R;
      d.cy = std::sin(a) * R;
      d.r = size * (0.15 + ph * 0.9) * P;
      d.scale = d.r / std::max(size, 0.01);
      d.fade = hermite(0.0, 0.1, ph) * (1.0 - hermite(0.85, 1.0, ph));
    }
    discs.push_back(d);
  }
  return discs;
}

// Every pixel of circle pictures, worked out independently: distance, coverage
// and glow, fade, the tint, the divisor of the concentric patterns, the backgrounds.
TEST_F(Geometry, CirclesFollowTheDistanceInkAndPlacementRules) {
  const struct {
    const char* what;
    float motion, count, filled, glow, lineWidth, size, spread, colour, background, pump;
  } cases[] = {
      {"orbit, filled, glowing", 3, 0, 1, 0.4f, 0.3f, 1, 1, 1, 0, 0},
      {"orbit, wide outlines", 3, 0, 0, 0.4f, 1, 1, 1, 1, 0, 0},
      {"orbit, outlines without glow", 3, 0, 0, 0, 1, 1, 1, 0, 0, 0},
      {"orbit pumped by the beat", 3, 0, 1, 1, 0.3f, 1, 1, 1, 0, 1},
      {"orbit, a close ring whose glows overlap", 3, 0.1f, 0, 0.7f, 0.3f, 0.5f, 0.3f, 1, 0, 0},
      {"tunnel of three", 0, 0, 0, 0.3f, 1, 0.4f, 0.5f, 0, 0, 0},
      {"tunnel of thirteen on black", 0, 0.35f, 0, 0.4f, 0.3f, 0.4f, 0.5f, 1, 1, 0},
      {"echo, filled", 2, 0, 1, 0.5f, 0.3f, 0.4f, 0.5f, 0, 0, 0},
      {"echo of 32", 2, 1, 0, 0.4f, 0.3f, 0.2f, 0.1f, 1, 0, 0},
      {"echo past 32 on black", 2, 2, 1, 1, 0.3f, 0.4f, 0.5f, 0, 1, 0},
      {"echo of 32, too bright for the transparent background", 2, 1, 1, 1, 0.3f, 0.4f, 0.5f, 1, 0, 0},
      {"spiral of thirteen", 5, 0.35f, 0, 0.5f, 0.6f, 0.4f, 0.5f, 1, 0, 0},
      {"spiral of five, pumped", 5, 0.1f, 1, 0.3f, 0.3f, 0.6f, 0.8f, 0, 0, 0.5f},
  };
  set(G::Shape, 0.0f);
  set(G::Hue, 0.0f); // tint (1, 0.15, 0.15)
  for (const auto& c : cases) {
    set(G::Motion, c.motion);
    set(G::Count, c.count);
    set(G::Filled, c.filled);
    set(G::Glow, c.glow);
    set(G::LineWidth, c.lineWidth);
    set(G::Size, c.size);
    set(G::Spread, c.spread);
    set(G::Colour, c.colour);
    set(G::Background, c.background);
    set(G::BpmPump, c.pump);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    ASSERT_EQ(uniformFloat("T"), 0.0f);
    const int count = uniformInt("Count");
    const bool fill = uniformInt("Fill") == 1;
    const double line = uniformFloat("Line"), glow = uniformFloat("Glow"), pxSize = uniformFloat("PxSize");
    const double aspect = uniformFloat("Aspect");
    const std::vector<Disc> discs =
        discsAtTimeZero(int(c.motion), count, uniformFloat("Size"), uniformFloat("Spread"), uniformFloat("Twist"),
                        uniformFloat("Pulse"));
    const double tint[3] = {1.0, c.colour == 1 ? 0.15 : 1.0, c.colour == 1 ? 0.15 : 1.0};
    const double divisor = c.motion == 0 || c.motion == 2 ? 1.0 + count * 0.04 : 1.0;

    const std::vector<float> px = target.readFloats();
    int wrong = 0, lit = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        const double p[2] = {((x + 0.5) / 160.0 - 0.5) * aspect, (y + 0.5) / 90.0 - 0.5};
        double sum = 0.0, alpha = 0.0;
        for (const Disc& d : discs) {
          const double dist = std::hypot(p[0] - d.cx, p[1] - d.cy) - d.r;
          const double aa = pxSize * 1.2;
          const double root = std::sqrt(std::max(d.scale, 0.0));
          const double w = line * 0.008 * std::clamp(root, 0.4, 1.4);
          const double coverage = fill ? hermite(aa, -aa, dist) : hermite(w + aa, w - aa, std::fabs(dist));
          const double e = fill ? dist : std::fabs(dist) - w;
          const double g = std::exp(-std::max(e, 0.0) * (60.0 - glow * 50.0) / std::clamp(root, 0.5, 1.4)) * glow;
          sum += (coverage + g) * d.fade;
          alpha = std::max(alpha, std::min(1.0, coverage + g) * d.fade);
        }
        double expected[4];
        for (int ch = 0; ch < 3; ++ch)
          expected[ch] = tint[ch] * sum / divisor;
        if (c.background == 1) {
          expected[3] = 1.0;
        } else {
          expected[3] = std::clamp(std::max(alpha, expected[0]), 0.0, 1.0);
          for (int ch = 0; ch < 3; ++ch)
            expected[ch] = std::min(expected[ch], 4.0);
        }
        lit += expected[0] > 0.5;
        const float* got = &px[(size_t(y) * 160 + x) * 4];
        for (int ch = 0; ch < 4; ++ch) {
          if (std::fabs(got[ch] - expected[ch]) > 2e-3 + 1.5e-3 * std::fabs(expected[ch])) {
            if (++wrong <= 5)
              ADD_FAILURE() << c.what << ": pixel (" << x << ", " << y << ") channel " << ch << " is " << got[ch]
                            << ", expected " << expected[ch];
          }
        }
      }
    EXPECT_EQ(wrong, 0) << c.what;
    EXPECT_GT(lit, 20) << c.what << ": the case draws something";
  }
}

// Three tunnel shapes at time 0 sit at phases 0, 1/3 and 2/3; the one at
// phase 0 has radius 0 and fade 0, so the centre stays dark.
TEST_F(Geometry, TheTunnelShapeBeingBornIsInvisible) {
  set(G::Count, 0.0f);
  set(G::Shape, 0.0f);
  set(G::Glow, 0.0f);
  set(G::LineWidth, 1.0f);
  set(G::Colour, 0.0f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  const std::vector<float> px = target.readFloats();
  for (int y = 40; y < 50; ++y)
    for (int x = 75; x < 85; ++x)
      ASSERT_EQ(px[(size_t(y) * 160 + x) * 4 + 3], 0.0f) << x << ", " << y;
}

// White, tint, rainbow and duo colours summed over three concentric filled
// circles at the centre (fades 1, 0.7 and 0.4; divisor 1.12).
TEST_F(Geometry, ColourModesAtTheCentreOfAnEcho) {
  const struct {
    float mode, hue;
    double rgb[3];
  } cases[] = {
      {0, 0.0f, {2.1, 2.1, 2.1}},
      {1, 0.0f, {2.1, 0.315, 0.315}},  // hsv(0, 0.85, 1) = (1, 0.15, 0.15)
      {1, 0.5f, {0.315, 2.1, 2.1}},    // hsv(0.5, 0.85, 1) = (0.15, 1, 1)
      {2, 0.0f, {1.22, 0.98, 0.74}},   // hues 0, 1/3, 2/3 at saturation 0.8
      {3, 0.0f, {1.505, 0.91, 0.91}},  // hue 0 for shapes 0 and 2, hue 0.5 for shape 1
      {7, 0.0f, {1.505, 0.91, 0.91}},  // any other value is duo
      {-2, 0.0f, {1.505, 0.91, 0.91}},
  };
  set(G::Motion, 2.0f);
  set(G::Count, 0.0f);
  set(G::Shape, 0.0f);
  set(G::Filled, 1.0f);
  set(G::Glow, 0.0f);
  for (const auto& c : cases) {
    set(G::Colour, c.mode);
    set(G::Hue, c.hue);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    const std::vector<float> px = target.readFloats();
    const float* centre = &px[(size_t(45) * 160 + 80) * 4];
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(centre[ch], c.rgb[ch] / 1.12, 4e-3) << "mode " << c.mode << " hue " << c.hue << " channel " << ch;
    EXPECT_EQ(centre[3], 1.0f);
  }
}

// "Flash" brightens everything by 1 + 1.5 x Flash.
TEST_F(Geometry, TrebleFlashBrightensThePicture) {
  set(G::Motion, 2.0f);
  set(G::Count, 0.0f);
  set(G::Shape, 0.0f);
  set(G::Filled, 1.0f);
  set(G::Glow, 0.0f);
  set(G::Colour, 0.0f);
  set(G::Background, 1.0f);
  set(G::AudioReact, 1.0f);
  set(G::HighToFlash, 1.0f);
  setBins(85, 512, 0.5f);
  ASSERT_EQ(frame(0), FF_SUCCESS);
  const float flash = uniformFloat("Flash");
  ASSERT_NEAR(flash, 0.36f, 1e-5f);
  const std::vector<float> px = target.readFloats();
  EXPECT_NEAR(px[(size_t(45) * 160 + 80) * 4], 2.1 / 1.12 * (1.0 + 1.5 * flash), 5e-3);
  EXPECT_EQ(px[(size_t(2) * 160 + 2) * 4], 0.0f) << "black stays black";
}

// Points around shape 0 of an orbit ring, in units of its radius, and whether
// each lies inside circle, triangle, square, hexagon, star and bar: the
// triangle stands on a flat base at -0.5, the square's sides are at +-0.707,
// the hexagon's flat top at 0.866 with corners left and right, the star has a
// point straight up and valleys at 0.59, the bar is 0.12 high. Every point is
// at least 0.06 radii from every outline.
struct ShapePoint {
  double u, v;
  int inside[6];
};
const ShapePoint kShapePoints[] = {
    {0.0, 0.8, {1, 1, 0, 1, 1, 0}},         {0.8333, 0.4167, {1, 0, 0, 0, 0, 0}},
    {0.8333, 0.0, {1, 0, 0, 1, 0, 1}},      {-0.5, 0.5, {1, 0, 1, 1, 0, 0}},
    {-0.5, 0.3333, {1, 0, 1, 1, 1, 0}},     {-0.25, 0.0, {1, 1, 1, 1, 1, 1}},
    {0.25, -0.2, {1, 1, 1, 1, 1, 0}},       {0.4, 0.8, {1, 0, 0, 1, 0, 0}}, // outside a pentagon
    {1.0, -0.9, {0, 0, 0, 0, 0, 0}},
};

class GeometryShapes : public Geometry {
protected:
  // A larger picture, one big white filled shape 0 at angle `angle` of an
  // orbit ring of three, no glow.
  void SetUp() override {
    Geometry::SetUp();
    restart(320, 180);
    set(G::Motion, 3.0f);
    set(G::Count, 0.0f);
    set(G::Spread, 1.0f); // ring radius 0.5
    set(G::Size, 2.0f);   // shape radius 0.84 x 0.45
    set(G::Twist, 0.0f);
    set(G::Spin, 0.0f);
    set(G::Filled, 1.0f);
    set(G::Glow, 0.0f);
    set(G::Colour, 0.0f);
  }
  // Checks the points of kShapePoints against one column, the shape turned
  // counter-clockwise by `turn` and centred on its orbit position at time T.
  void expectShape(int column, double turn, const std::string& what) {
    const std::vector<float> px = target.readFloats();
    const double t = uniformFloat("T"), aspect = uniformFloat("Aspect");
    const double R = 0.15 + uniformFloat("Spread") * 0.35, r = uniformFloat("Size") * 0.45;
    const double cx = std::cos(t * 0.4) * R, cy = std::sin(t * 0.4) * R;
    for (const ShapePoint& s : kShapePoints) {
      const double u = std::cos(turn) * s.u - std::sin(turn) * s.v;
      const double v = std::sin(turn) * s.u + std::cos(turn) * s.v;
      const int x = int(std::lround(((cx + u * r) / aspect + 0.5) * 320.0 - 0.5));
      const int y = int(std::lround((cy + v * r + 0.5) * 180.0 - 0.5));
      ASSERT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 180) << what;
      EXPECT_NEAR(px[(size_t(y) * 320 + x) * 4], s.inside[column], 1e-3)
          << what << " at (" << s.u << ", " << s.v << ") of the shape";
    }
  }
};

TEST_F(GeometryShapes, EachKindHasItsOutline) {
  const struct {
    float shape;
    int column;
    const char* what;
  } cases[] = {
      {0, 0, "circle"},  {1, 1, "triangle"}, {2, 2, "square"},     {3, 3, "hexagon"},
      {4, 4, "star"},    {5, 5, "bar"},      {-1, 5, "shape -1"},  {-7, 5, "shape -7"},
      {6, 0, "morph cycle, seed 0 at time 0"}, {7, 0, "shape 7"}, {250, 0, "shape 250"},
  };
  for (const auto& c : cases) {
    set(G::Shape, c.shape);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    ASSERT_EQ(uniformFloat("T"), 0.0f);
    expectShape(c.column, 0.0, c.what);
  }
}

// At T near 10 pi the morph of seed 0 stands at c = 0.35 T = 10.996: past the
// blend from circle (10 mod 5) to triangle, so shape 0 is a pure triangle.
TEST_F(GeometryShapes, TheMorphCycleReachesTheTriangle) {
  set(G::Shape, 6.0f);
  ASSERT_EQ(frame(0), FF_SUCCESS);
  set(G::BpmSync, 1.0f);
  beat(31.4159f * 120.0f / (0.05f * 0.35f), 0.0f); // one 50 ms frame at rate 0.35 x bpm / 120
  ASSERT_EQ(frame(50'000'000), FF_SUCCESS);
  const float t = uniformFloat("T");
  ASSERT_NEAR(t, 31.4159f, 1e-3f);
  expectShape(1, 0.0, "morph at 10 pi");
  set(G::Shape, 0.0f);
  ASSERT_EQ(frame(0), FF_SUCCESS);
  ASSERT_EQ(uniformFloat("T"), t);
  expectShape(0, 0.0, "a circle at the same time");
}

// Spin turns each shape by Spin x T: a quarter turn puts the triangle's point
// to the left.
TEST_F(GeometryShapes, SpinTurnsTheShapes) {
  set(G::Shape, 1.0f);
  ASSERT_EQ(frame(0), FF_SUCCESS);
  ASSERT_EQ(frame(50'000'000), FF_SUCCESS);
  const float t = uniformFloat("T");
  ASSERT_GT(t, 0.0f);
  set(G::Spin, float(3.14159265 / 2.0 / (2.0 * t))); // uniform Spin = 2 x parameter
  ASSERT_EQ(frame(0), FF_SUCCESS);
  expectShape(1, 3.14159265 / 2.0, "triangle turned a quarter");
}

// The kinetic grid draws every cell in one pass; neighbouring cells alternate
// in duo colours, and "Count" sets only how many cells a picture height holds.
TEST_F(Geometry, KineticGridIsACheckerboardOfCells) {
  set(G::Motion, 4.0f);
  set(G::Shape, 0.0f);
  set(G::Filled, 1.0f);
  set(G::Glow, 0.0f);
  set(G::Size, 1.0f);
  set(G::Twist, 0.0f);
  set(G::Colour, 3.0f);
  set(G::Hue, 0.0f);
  const struct {
    float count;
    int cells; // 2 + floor(Count / 2), Spread 0.5: cells per picture height
  } cases[] = {{0.0f, 3}, {0.2f, 6}};
  const float colours[2][3] = {{1.0f, 0.15f, 0.15f}, {0.15f, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    set(G::Count, c.count);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    const std::vector<float> px = target.readFloats();
    const double aspect = 160.0 / 90.0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -2; i <= 2; ++i) {
        const int parity = ((i + j) % 2 + 2) % 2;
        // The cell's centre, and the corner it shares with its neighbours.
        const int x = int(std::lround((double(i) / c.cells / aspect + 0.5) * 160.0 - 0.5));
        const int y = int(std::lround((double(j) / c.cells + 0.5) * 90.0 - 0.5));
        const float* centre = &px[(size_t(y) * 160 + x) * 4];
        for (int ch = 0; ch < 3; ++ch)
          EXPECT_NEAR(centre[ch], colours[parity][ch], 2e-3)
              << "count " << c.count << ", cell (" << i << ", " << j << ") channel " << ch;
        EXPECT_EQ(centre[3], 1.0f);
        const int cx = int(std::lround(((i + 0.5) / c.cells / aspect + 0.5) * 160.0 - 0.5));
        const int cy = int(std::lround(((j + 0.5) / c.cells + 0.5) * 90.0 - 0.5));
        if (cx >= 0 && cx < 160 && cy >= 0 && cy < 90) {
          EXPECT_EQ(px[(size_t(cy) * 160 + cx) * 4 + 3], 0.0f)
              << "count " << c.count << ", corner of (" << i << ", " << j << ")";
        }
      }
  }
}

// Passing shapes fly from left to right: the next picture matches the last
// one best when shifted to the right.
TEST_F(Geometry, PassingShapesMoveToTheRight) {
  set(G::Motion, 1.0f);
  set(G::Shape, 0.0f);
  set(G::Filled, 1.0f);
  set(G::Glow, 0.0f);
  set(G::Spin, 0.0f);
  set(G::Colour, 0.0f);
  set(G::Speed, 1.0f);
  ASSERT_EQ(frame(), FF_SUCCESS);
  const std::vector<float> before = target.readFloats();
  ASSERT_EQ(frame(50'000'000), FF_SUCCESS); // T moves by 0.205: each shape by 1.4 to 4.3 pixels
  const std::vector<float> after = target.readFloats();
  double lit = 0;
  auto mismatch = [&](int dx, int dy) {
    double sum = 0;
    for (int y = 8; y < 82; ++y)
      for (int x = 8; x < 152; ++x)
        sum += std::fabs(after[(size_t(y) * 160 + x) * 4 + 3] - before[(size_t(y - dy) * 160 + x - dx) * 4 + 3]);
    return sum;
  };
  for (size_t i = 3; i < before.size(); i += 4)
    lit += before[i];
  ASSERT_GT(lit, 100.0) << "shapes are on the picture";
  int best = 0;
  for (int dx = -6; dx <= 6; ++dx)
    if (mismatch(dx, 0) < mismatch(best, 0))
      best = dx;
  EXPECT_GE(best, 1);
  EXPECT_LE(best, 5);
  EXPECT_LT(mismatch(best, 0), mismatch(0, 0) * 0.7);
  for (int dy : {-2, -1, 1, 2})
    EXPECT_GT(mismatch(best, dy), mismatch(best, 0)) << "lanes stay where they are";
}

// Values outside an option's elements: other motions draw the spiral, other
// colours the duo, other backgrounds the transparent one. Each reference also
// differs from a neighbouring element, so the comparison can fail.
TEST_F(Geometry, OptionValuesOutsideTheElements) {
  const struct {
    uint32_t param;
    float value, reference, neighbour;
  } cases[] = {
      {G::Motion, 9.0f, 5.0f, 0.0f},      {G::Motion, -3.0f, 5.0f, 1.0f},
      {G::Colour, 7.0f, 3.0f, 2.0f},      {G::Colour, -2.0f, 3.0f, 1.0f},
      {G::Background, 2.0f, 0.0f, 1.0f},  {G::Background, -1.0f, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    const float original = geo->GetFloatParameter(c.param);
    set(c.param, c.reference);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    const std::vector<float> reference = target.readFloats();
    set(c.param, c.neighbour);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    EXPECT_NE(target.readFloats(), reference) << c.param << ": " << c.neighbour << " vs " << c.reference;
    set(c.param, c.value);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    EXPECT_EQ(target.readFloats(), reference) << c.param << ": " << c.value << " vs " << c.reference;
    set(c.param, original);
  }
}

// A "Count" below 0 leaves fewer than one shape: no pattern draws anything,
// the grid included.
TEST_F(Geometry, NothingIsDrawnBelowOneShape) {
  set(G::Count, -1.0f);
  for (float motion : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
    set(G::Motion, motion);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    ASSERT_EQ(uniformInt("Count"), -26);
    for (float v : target.readFloats())
      ASSERT_EQ(v, 0.0f) << "motion " << motion;
  }
}

// Without glow, every pixel away from the shapes is exactly the background.
TEST_F(Geometry, GlowZeroLeavesTheBackgroundExact) {
  set(G::Motion, 3.0f);
  set(G::Spread, 0.0f); // a small ring about the centre
  set(G::Glow, 0.0f);
  for (float bg : {0.0f, 1.0f}) {
    set(G::Background, bg);
    ASSERT_EQ(frame(0), FF_SUCCESS);
    const std::vector<float> px = target.readFloats();
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        if (x > 30 && x < 130)
          continue; // the ring lies between these columns
        const float* p = &px[(size_t(y) * 160 + x) * 4];
        ASSERT_TRUE(p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && p[3] == bg)
            << "background " << bg << " at " << x << ", " << y << ": " << p[0] << " " << p[3];
      }
  }
}


// ---- Pictures at later times: every pattern and kind ----------------------

// The uniforms a frame sent, as the reference below reads them.
struct Frame {
  int shape, motion, count, colorMode, fill, bg;
  double size, line, spin, twist, spread, glow, hue, t, aspect, pulse, flash, pxSize;
  const std::vector<double>* hashes; // the hash of 0, 1, 2 and so on, as this driver works it out
};

double fractOf(double x) { return x - std::floor(x); }
double modOf(double x, double y) { return x - y * std::floor(x / y); }

double hashAt(const Frame& f, int n) { return f.hashes->at(size_t(n)); }

void hsvOf(double h, double s, double v, double out[3]) {
  const double offsets[3] = {0.0, 4.0, 2.0};
  for (int ch = 0; ch < 3; ++ch) {
    const double k = std::clamp(std::fabs(modOf(h * 6.0 + offsets[ch], 6.0) - 3.0) - 1.0, 0.0, 1.0);
    out[ch] = v * (1.0 + (k - 1.0) * s);
  }
}

void colourOf(const Frame& f, double i, double n, double out[3]) {
  if (f.colorMode == 0) {
    out[0] = out[1] = out[2] = 1.0;
  } else if (f.colorMode == 1) {
    hsvOf(f.hue, 0.85, 1.0, out);
  } else if (f.colorMode == 2) {
    hsvOf(fractOf(f.hue + i / std::max(n, 1.0) + f.t * 0.05), 0.8, 1.0, out);
  } else {
    hsvOf(modOf(i, 2.0) < 0.5 ? f.hue : fractOf(f.hue + 0.5), 0.85, 1.0, out);
  }
}

// Turns (x, y) by a: (c x + s y, -s x + c y).
void turnBy(double a, double& x, double& y) {
  const double c = std::cos(a), s = std::sin(a);
  const double nx = c * x + s * y;
  y = -s * x + c * y;
  x = nx;
}

double polygonDistance(double x, double y, double sides, double r) {
  const double pi = 3.14159265;
  const double a = std::atan2(x, y) + pi;
  const double s = 6.2831853 / sides;
  return std::cos(std::floor(0.5 + a / s) * s - a) * std::hypot(x, y) - r * std::cos(pi / sides);
}

double starDistance(double x, double y, double r) {
  const double pi = 3.14159265;
  const double an = pi / 5.0, en = pi / 2.6;
  const double acx = std::cos(an), acy = std::sin(an), ecx = std::cos(en), ecy = std::sin(en);
  const double bn = modOf(std::atan2(x, y), 2.0 * an) - an;
  const double len = std::hypot(x, y);
  double qx = len * std::cos(bn) - r * acx;
  double qy = len * std::fabs(std::sin(bn)) - r * acy;
  const double k = std::clamp(-(qx * ecx + qy * ecy), 0.0, r * acy / ecy);
  qx += ecx * k;
  qy += ecy * k;
  return std::hypot(qx, qy) * (qx > 0.0 ? 1.0 : (qx < 0.0 ? -1.0 : 0.0));
}

double kindDistance(double x, double y, int kind, double r) {
  switch (kind) {
  case 0:
    return std::hypot(x, y) - r;
  case 1:
    return polygonDistance(x, y, 3.0, r);
  case 2:
    return polygonDistance(x, y, 4.0, r);
  case 3:
    return polygonDistance(x, y, 6.0, r);
  case 4:
    return starDistance(x, y, r);
  default: {
    const double dx = std::fabs(x) - r, dy = std::fabs(y) - 0.12 * r;
    return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0);
  }
  }
}

double shapeDistance(const Frame& f, double x, double y, double r, double seed) {
  if (f.shape < 6)
    return kindDistance(x, y, f.shape, r);
  const double c = f.t * 0.35 + seed * 1.7;
  const int a = int(modOf(std::floor(c), 5.0));
  const int b = int(modOf(std::floor(c) + 1.0, 5.0));
  const double blend = hermite(0.25, 0.75, fractOf(c));
  const double da = kindDistance(x, y, a, r);
  return da + (kindDistance(x, y, b, r) - da) * blend;
}

// Coverage plus glow, and the coverage-and-glow term capped at 1.
void inkOf(const Frame& f, double d, double scale, double& sum, double& capped) {
  const double aa = f.pxSize * 1.2;
  const double root = std::sqrt(std::max(scale, 0.0));
  const double w = f.line * 0.008 * std::clamp(root, 0.4, 1.4);
  const double coverage = f.fill == 1 ? hermite(aa, -aa, d) : hermite(w + aa, w - aa, std::fabs(d));
  const double e = f.fill == 1 ? d : std::fabs(d) - w;
  const double glow = std::exp(-std::max(e, 0.0) * (60.0 - f.glow * 50.0) / std::clamp(root, 0.5, 1.4)) * f.glow;
  sum = coverage + glow;
  capped = std::min(1.0, sum);
}

// One pixel at centred coordinates (x, y). Returns false where the pixel sits
// so close to a grid cell's border that single precision may pick the other cell.
bool referencePixel(const Frame& f, double x, double y, double out[4]) {
  double acc[3] = {0, 0, 0};
  double alpha = 0.0;
  const double n = f.count;
  const double P = 1.0 + f.pulse * 0.35;
  if (f.motion == 4) {
    if (f.count >= 1) {
      const double cells = 2.0 + std::floor(n * 0.5);
      const double gx = x * cells / (0.5 + f.spread), gy = y * cells / (0.5 + f.spread);
      if (std::fabs(fractOf(gx + 0.5)) < 1e-4 || std::fabs(fractOf(gx + 0.5)) > 1.0 - 1e-4 ||
          std::fabs(fractOf(gy + 0.5)) < 1e-4 || std::fabs(fractOf(gy + 0.5)) > 1.0 - 1e-4)
        return false;
      const double idx = std::floor(gx + 0.5), idy = std::floor(gy + 0.5);
      double lx = gx - idx, ly = gy - idy;
      const double dist = std::hypot(idx, idy) * 0.35;
      const double wave = 0.5 + 0.5 * std::sin(f.t * 1.6 - dist * (1.0 + f.twist * 3.0));
      const double r = f.size * 1.4 * (0.15 + 0.85 * wave) * P;
      turnBy(f.spin * (f.t + dist), lx, ly);
      const double d = shapeDistance(f, lx, ly, r, idx * 1.3 + idy * 2.1);
      double sum, capped;
      inkOf(f, d * (0.5 + f.spread) / cells, r, sum, capped);
      double col[3];
      colourOf(f, modOf(idx + idy, 2.0) + (f.colorMode == 2 ? dist * 2.0 : 0.0), 2.0, col);
      for (int ch = 0; ch < 3; ++ch)
        acc[ch] = col[ch] * sum;
      alpha = capped;
    }
  } else {
    for (int ii = 0; ii < std::min(f.count, 32); ++ii) {
      const double i = ii;
      double fade = 1.0, scale = 1.0, r = 0.0, turn = 0.0, cx = 0.0, cy = 0.0;
      if (f.motion == 0) {
        const double ph = fractOf(i / n + f.t * 0.12);
        scale = std::pow(ph, 2.2) * 7.0 * (0.4 + f.spread);
        r = f.size * scale * P;
        turn = f.spin * f.t * 0.6 + i * f.twist * 0.6;
        fade = hermite(0.0, 0.12, ph) * (1.0 - hermite(0.82, 1.0, ph));
      } else if (f.motion == 1) {
        const double sp = 0.5 + hashAt(f, ii + 7.0);
        cy = (hashAt(f, ii + 1.0) - 0.5) * (0.2 + f.spread * 0.9);
        cx = fractOf(hashAt(f, ii + 3.0) + f.t * 0.06 * sp) * (f.aspect + 0.8) - (f.aspect * 0.5 + 0.4);
        r = f.size * (0.25 + hashAt(f, ii + 11.0) * 0.6) * P;
        scale = r / std::max(f.size, 0.01);
        turn = f.spin * f.t * (hashAt(f, ii + 5.0) - 0.5) * 3.0 + i;
      } else if (f.motion == 2) {
        const double k = i / std::max(n - 1.0, 1.0);
        r = f.size * (0.3 + k * 4.0 * (0.4 + f.spread)) * P;
        scale = r / std::max(f.size, 0.01);
        turn = f.spin * f.t * 0.5 + k * f.twist * 2.5;
        fade = 1.0 - k * 0.6;
      } else if (f.motion == 3) {
        const double a = i / n * 6.2831853 + f.t * 0.4;
        const double R = (0.15 + f.spread * 0.35) * (1.0 + std::sin(f.t * 0.7) * 0.15 * f.twist) * P;
        cx = std::cos(a) * R;
        cy = std::sin(a) * R;
        r = f.size * 0.45 * P;
        turn = a * f.twist + f.spin * f.t;
      } else {
        const double ph = fractOf(i / n + f.t * 0.08);
        const double a = ph * 6.2831853 * (1.0 + f.twist * 2.0) + f.t * 0.5;
        const double R = ph * (0.2 + f.spread * 0.7);
        r = f.size * (0.15 + ph * 0.9) * P;
        scale = r / std::max(f.size, 0.01);
        turn = a + f.spin * f.t;
        cx = std::cos(a) * R;
        cy = std::sin(a) * R;
        fade = hermite(0.0, 0.1, ph) * (1.0 - hermite(0.85, 1.0, ph));
      }
      double qx = x - cx, qy = y - cy;
      turnBy(turn, qx, qy);
      double sum, capped;
      inkOf(f, shapeDistance(f, qx, qy, r, i), scale, sum, capped);
      double col[3];
      colourOf(f, i, n, col);
      for (int ch = 0; ch < 3; ++ch)
        acc[ch] += col[ch] * sum * fade;
      alpha = std::max(alpha, capped * fade);
    }
    if (f.motion == 0 || f.motion == 2)
      for (double& a : acc)
        a /= 1.0 + n * 0.04;
  }
  for (double& a : acc)
    a *= 1.0 + f.flash * 1.5;
  if (f.bg == 1) {
    std::copy(acc, acc + 3, out);
    out[3] = 1.0;
  } else {
    for (int ch = 0; ch < 3; ++ch)
      out[ch] = std::min(acc[ch], 4.0);
    out[3] = std::clamp(std::max(alpha, std::max(acc[0], std::max(acc[1], acc[2]))), 0.0, 1.0);
  }
  return true;
}

class GeometryTimed : public Geometry {
protected:
  void SetUp() override {
    Geometry::SetUp();
    ASSERT_EQ(frame(0), FF_SUCCESS); // starts the clock at T = 0
    set(G::Speed, 0.25f);            // rate 0.35
    set(G::BpmSync, 1.0f);
    probeHashes();
  }
  // The hash fract(sin(n x 91.345) x 47453.5453) of n = 0 to 159, evaluated by
  // this driver in a program of its own: in single precision its value swings
  // by 47453 times any rounding of the sine, so the reference takes the
  // driver's values. Written as a coarse and a fine part to keep the precision
  // of the half-float target.
  void probeHashes() {
    const char* fragment = "#version 410 core\n"
                           "in vec2 uv01;\n"
                           "layout(location = 0) out vec4 fragColor;\n"
                           "void main()\n"
                           "{\n"
                           "    float n = floor(uv01.x * 160.0);\n"
                           "    float h = fract(sin(n * 91.345) * 47453.5453);\n"
                           "    fragColor = vec4(floor(h * 256.0) / 256.0, fract(h * 256.0), 0.0, 1.0);\n"
                           "}\n";
    FFGLShader shader;
    FFGLScreenQuad quad;
    ASSERT_TRUE(shader.Compile(shapeVertexShader, fragment));
    ASSERT_TRUE(quad.Initialise(false));
    target.bind();
    target.clear();
    glUseProgram(shader.GetGLID());
    quad.Draw();
    glUseProgram(0);
    const std::vector<float> px = target.readFloats();
    hashes.clear();
    for (size_t x = 0; x < 160; ++x)
      hashes.push_back(px[(45 * 160 + x) * 4] + px[(45 * 160 + x) * 4 + 1] / 256.0);
    quad.Release();
    shader.FreeGLResources();
    ASSERT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  }
  std::vector<double> hashes;
  // One 50 ms frame at the tempo that carries T from where it stands to
  // `time`: the rate is 0.35 x bpm / 120.
  void advanceTo(float time) {
    const double bpm = (time - geo->animationTime()) / (0.05 * 0.35) * 120.0;
    ASSERT_GT(bpm, 1.0);
    beat(float(bpm), 0.0f);
    ASSERT_EQ(frame(50'000'000), FF_SUCCESS);
  }
};

// Every pixel of each pattern at a time well past 0, with kinds whose turn
// shows, twist, spin and the rainbow's drift, against the reference above.
TEST_F(GeometryTimed, EveryPatternFollowsTheRulesAtLaterTimes) {
  const struct {
    const char* what;
    float motion, shape, count, filled, glow, size, spin, twist, spread, colour, time;
  } cases[] = {
      {"tunnel of stars, twisted and spinning, rainbow", 0, 4, 0.2f, 0, 0.3f, 0.35f, 0.6f, 0.8f, 0.5f, 2, 1.3f},
      {"echo of triangles, twisted", 2, 1, 0.1f, 0, 0.3f, 0.3f, 0.4f, 0.9f, 0.4f, 2, 2.6f},
      {"breathing orbit of bars", 3, 5, 0.15f, 1, 0.3f, 0.6f, 0.5f, 1.0f, 0.7f, 2, 3.4f},
      {"passing squares, spinning", 1, 2, 0.6f, 1, 0.2f, 0.4f, 0.7f, 0.3f, 0.6f, 1, 5.3f},
      {"kinetic grid of morphing shapes", 4, 6, 0.2f, 1, 0.2f, 0.8f, 0.3f, 0.4f, 0.45f, 2, 5.9f},
      {"spiral of triangles, spinning", 5, 1, 0.35f, 1, 0.3f, 0.5f, 0.8f, 0.4f, 0.6f, 1, 7.1f},
  };
  for (const auto& c : cases) {
    set(G::Motion, c.motion);
    set(G::Shape, c.shape);
    set(G::Count, c.count);
    set(G::Filled, c.filled);
    set(G::Glow, c.glow);
    set(G::Size, c.size);
    set(G::Spin, c.spin);
    set(G::Twist, c.twist);
    set(G::Spread, c.spread);
    set(G::Colour, c.colour);
    advanceTo(c.time);
    Frame f;
    f.shape = uniformInt("Shape");
    f.motion = uniformInt("Motion");
    f.count = uniformInt("Count");
    f.colorMode = uniformInt("ColorMode");
    f.fill = uniformInt("Fill");
    f.bg = uniformInt("Bg");
    f.size = uniformFloat("Size");
    f.line = uniformFloat("Line");
    f.spin = uniformFloat("Spin");
    f.twist = uniformFloat("Twist");
    f.spread = uniformFloat("Spread");
    f.glow = uniformFloat("Glow");
    f.hue = uniformFloat("Hue");
    f.t = uniformFloat("T");
    f.aspect = uniformFloat("Aspect");
    f.pulse = uniformFloat("Pulse");
    f.flash = uniformFloat("Flash");
    f.pxSize = uniformFloat("PxSize");
    f.hashes = &hashes;
    ASSERT_NEAR(f.t, c.time, 1e-3) << c.what;

    const std::vector<float> px = target.readFloats();
    int wrong = 0, lit = 0, compared = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160; ++x) {
        double expected[4];
        if (!referencePixel(f, ((x + 0.5) / 160.0 - 0.5) * f.aspect, (y + 0.5) / 90.0 - 0.5, expected))
          continue;
        ++compared;
        lit += expected[3] > 0.5;
        const float* got = &px[(size_t(y) * 160 + x) * 4];
        for (int ch = 0; ch < 4; ++ch)
          if (std::fabs(got[ch] - expected[ch]) > 3e-3 + 2e-3 * std::fabs(expected[ch]) && ++wrong <= 5)
            ADD_FAILURE() << c.what << ": pixel (" << x << ", " << y << ") channel " << ch << " is " << got[ch]
                          << ", expected " << expected[ch];
      }
    EXPECT_EQ(wrong, 0) << c.what;
    EXPECT_GT(compared, 14300) << c.what;
    EXPECT_GT(lit, 200) << c.what << ": the case draws something";
  }
}

} // namespace
