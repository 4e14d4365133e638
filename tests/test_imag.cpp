// The stylizer library as a host sees it (record, parameters, looks and
// pictures, all through its plugMain), plus its assembled shader source.
#include "imag/QelImag.h"

#include "ffgl/FFGLGL.h"
#include "gl_test_env.h"
#include "test_support.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"
#include "host/plugin.h"
#include "host/test_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

using qelhost::Library;

constexpr double kPi = 3.14159265358979323846;

namespace {

const char* kImagPath = QEL_PLUGIN_DIR "/QelImag" QEL_PLUGIN_SUFFIX;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

enum : uint32_t {
  Look, Amount, Contrast, Mono, Tint, TintGreen, TintBlue, Edges, EdgeGlow, RgbSplit, Halftone, Scanlines,
  Glitch, Grain, BeatFlash, Motion, kParamCount
};

const char* const kLookNames[10] = {"IMAG Subtle", "Neon Edge",        "Red Duotone", "Gold Halftone",
                                    "Cyber Glitch", "Mono Ink",        "Red Pulse (Beat)", "Ice Blue",
                                    "Warm Film",   "Glitch Hit (Beat)"};

// Parameters 1 to 15 of every look, as the host reads them back.
const float kLooks[10][15] = {
    {1, 0.25f, 0.35f, 1, 0.78f, 0.55f, 0.15f, 0.3f, 0.12f, 0, 0.12f, 0, 0.06f, 0, 0.4f},
    {1, 0.5f, 1, 0.1f, 0.9f, 1, 0.8f, 0.8f, 0.3f, 0, 0.3f, 0, 0.1f, 0, 0.5f},
    {1, 0.6f, 1, 1, 0.1f, 0.15f, 0.3f, 0.3f, 0.5f, 0, 0.4f, 0, 0.2f, 0, 0.4f},
    {1, 0.4f, 1, 1, 0.6f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.4f},
    {1, 0.5f, 0.8f, 0.7f, 0.2f, 1, 0.6f, 0.6f, 1, 0, 0.5f, 0.3f, 0.3f, 0, 0.6f},
    {1, 0.7f, 1, 0.85f, 0.85f, 0.85f, 0.2f, 0, 0, 0, 0, 0, 0.35f, 0, 0.25f},
    {1, 0.55f, 1, 1, 0.05f, 0.4f, 0.55f, 0.7f, 0.4f, 0, 0.2f, 0, 0.15f, 0.8f, 0.3f},
    {1, 0.45f, 1, 0.45f, 0.8f, 1, 0.35f, 0.5f, 0.2f, 0, 0.2f, 0, 0.15f, 0, 0.5f},
    {1, 0.2f, 0.9f, 1, 0.7f, 0.42f, 0, 0, 0.06f, 0, 0, 0, 0.35f, 0, 0.35f},
    {1, 0.55f, 0.7f, 0.95f, 0.15f, 0.85f, 0.45f, 0.55f, 0.8f, 0, 0.35f, 0.35f, 0.2f, 0.7f, 0.5f},
};

using qeltest::Events;

class ImagLibrary : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(lib.load(kImagPath)) << lib.error(); }
  Library lib;
};

TEST_F(ImagLibrary, ExportsOnlyTheTwoEntryPoints) {
  QEL_NEEDS_LINUX_TOOL("nm");
  EXPECT_EQ(qeltest::exportedSymbols(kImagPath), (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

TEST_F(ImagLibrary, Record) {
  qeltest::expectEffectRecord(lib.record(), "QL01", "Vyn01 Imag",
                             "IMAG stylizer: duotone, edge glow, halftone, RGB split, glitch, looks");
}

TEST_F(ImagLibrary, ParametersAsTheHostListsThem) {
  struct Expected {
    const char* name;
    uint32_t type;
    float defaultValue;
  } expected[kParamCount] = {
      {"look", FF_TYPE_OPTION, 0},         {"amount", FF_TYPE_STANDARD, 1.0f},
      {"contrast", FF_TYPE_STANDARD, 0.25f}, {"mono", FF_TYPE_STANDARD, 0.35f},
      {"tint", FF_TYPE_RED, 1.0f},         {"tint_green", FF_TYPE_GREEN, 0.78f},
      {"tint_blue", FF_TYPE_BLUE, 0.55f},  {"edges", FF_TYPE_STANDARD, 0.15f},
      {"edgeGlow", FF_TYPE_STANDARD, 0.3f}, {"rgbSplit", FF_TYPE_STANDARD, 0.12f},
      {"halftone", FF_TYPE_STANDARD, 0},   {"scanlines", FF_TYPE_STANDARD, 0.12f},
      {"glitch", FF_TYPE_STANDARD, 0},     {"grain", FF_TYPE_STANDARD, 0.06f},
      {"beatFlash", FF_TYPE_STANDARD, 0},  {"motion", FF_TYPE_STANDARD, 0.4f},
  };
  ASSERT_EQ(lib.params().size(), size_t(kParamCount));
  for (uint32_t i = 0; i < kParamCount; ++i) {
    const qelhost::ParamInfo& p = lib.params()[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.type, expected[i].type);
    EXPECT_EQ(p.defaultValue, expected[i].defaultValue);
    EXPECT_EQ(p.usage, uint32_t(FF_USAGE_STANDARD));
    EXPECT_TRUE(p.visible);
    EXPECT_TRUE(p.group.empty());
    if (p.type == FF_TYPE_STANDARD) {
      EXPECT_TRUE(p.rangeKnown);
      EXPECT_EQ(p.min, 0.0f);
      EXPECT_EQ(p.max, 1.0f);
    }
  }
  const qelhost::ParamInfo& look = lib.params()[Look];
  ASSERT_EQ(look.elements.size(), 10u);
  for (uint32_t e = 0; e < 10; ++e) {
    EXPECT_EQ(look.elements[e].name, kLookNames[e]);
    EXPECT_EQ(look.elements[e].value, float(e));
  }
}

// ---------------------------------------------------------------------------
// Looks

class ImagInstance : public ImagLibrary {
protected:
  void SetUp() override {
    ImagLibrary::SetUp();
    QEL_REQUIRE_GL();
    inst = lib.instantiate(16, 16);
    ASSERT_TRUE(inst) << lib.error();
  }
  void expectLook(int row) {
    for (uint32_t i = 1; i <= 15; ++i)
      EXPECT_EQ(inst->getParam(i), kLooks[row][i - 1]) << "look " << row << ", parameter " << i;
  }
  // Chooses a look and drops the events it raised.
  void choose(float value) {
    ASSERT_EQ(inst->setParam(Look, value), FF_SUCCESS);
    inst->collectEvents();
  }
  std::unique_ptr<qelhost::Instance> inst;
};

TEST_F(ImagInstance, AFreshInstanceAlreadyHasLookZeroRecorded) {
  EXPECT_EQ(inst->collectEvents(), Events{});
  expectLook(0);
  inst->setParam(Contrast, 0.9f);
  EXPECT_EQ(inst->setParam(Look, 0.0f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(Contrast), 0.9f);
  EXPECT_EQ(inst->collectEvents(), Events{});
}

TEST_F(ImagInstance, EachLookWritesItsRowWithOneValueEventPerParameter) {
  // Look 0 last: it restores every constructor default.
  for (int row : {3, 1, 2, 4, 5, 6, 7, 8, 9, 0}) {
    SCOPED_TRACE(kLookNames[row]);
    ASSERT_EQ(inst->setParam(Look, float(row)), FF_SUCCESS);
    expectLook(row);
    EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 15));
  }
}

TEST_F(ImagInstance, HandEditsStayUntilAnotherLookIsChosen) {
  choose(3.0f);
  inst->setParam(Contrast, 0.05f);
  inst->setParam(Halftone, 0.9f);
  EXPECT_EQ(inst->setParam(Look, 3.0f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(Contrast), 0.05f) << "the same look again restores nothing";
  EXPECT_EQ(inst->getParam(Halftone), 0.9f);
  EXPECT_EQ(inst->collectEvents(), Events{});
  // A host restoring a saved look and then its saved values: the values win.
  choose(5.0f);
  inst->setParam(Grain, 0.01f);
  EXPECT_EQ(inst->getParam(Grain), 0.01f);
  EXPECT_EQ(inst->getParam(Contrast), kLooks[5][Contrast - 1]);
}

TEST_F(ImagInstance, LookValuesAreTruncated) {
  struct Case {
    float from, value;
    int row;      // applied look, -1 for none
    float stored; // what the kit keeps on parameter 0
  } cases[] = {
      {3, 0.99f, 0, 0.99f}, {3, -0.5f, 0, -0.5f}, {0, 9.99f, 9, 9.99f}, {3, 3.7f, -1, 3.7f},
      {3, 10.0f, -1, 0.0f}, {3, -1.0f, -1, 0.0f}, {3, kNaN, -1, 0.0f},   {3, kInf, -1, 0.0f},
      {3, 3e9f, -1, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " then " << c.value);
    choose(c.from);
    choose(c.from == 3 ? 4.0f : 3.0f); // a look other than the one to start from ...
    choose(c.from);                    // ... so that this one is written for sure
    inst->setParam(Grain, 0.77f);
    ASSERT_EQ(inst->setParam(Look, c.value), FF_SUCCESS);
    EXPECT_EQ(inst->getParam(Look), c.stored);
    if (c.row >= 0) {
      expectLook(c.row);
      EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 15));
    } else {
      EXPECT_EQ(inst->getParam(Grain), 0.77f);
      EXPECT_EQ(inst->collectEvents(), Events{});
    }
  }
}

TEST_F(ImagInstance, ARefusedValueIsRecordedSoTheNextLookIsWrittenAgain) {
  for (float refused : {12.0f, kNaN, -kInf}) {
    SCOPED_TRACE(refused);
    choose(0.0f);
    choose(3.0f);
    choose(refused);
    inst->setParam(Contrast, 0.01f);
    ASSERT_EQ(inst->setParam(Look, 3.0f), FF_SUCCESS);
    expectLook(3);
    EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 15));
  }
}

TEST_F(ImagInstance, MinusOneStartsOverSoTheNextLookIsOnlyRecorded) {
  choose(3.0f);
  choose(-1.5f); // truncates to -1
  inst->setParam(Contrast, 0.01f);
  EXPECT_EQ(inst->setParam(Look, 7.0f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(Contrast), 0.01f);
  EXPECT_EQ(inst->collectEvents(), Events{});
  EXPECT_EQ(inst->setParam(Look, 2.0f), FF_SUCCESS);
  expectLook(2);
  EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 15));
}

TEST_F(ImagInstance, ValuesAreStoredUnclampedAndIndicesPastTheLastFail) {
  const std::pair<uint32_t, float> values[] = {{Amount, 1.5f}, {Halftone, -0.25f}, {TintGreen, 3.0f}};
  for (const auto& v : values) {
    EXPECT_EQ(inst->setParam(v.first, v.second), FF_SUCCESS);
    EXPECT_EQ(inst->getParam(v.first), v.second) << v.first;
  }
  EXPECT_EQ(inst->setParam(kParamCount, 0.5f), FF_FAIL);
  EXPECT_EQ(inst->collectEvents(), Events{});
}

// ---------------------------------------------------------------------------
// The shader as the kit assembles it

TEST(ImagShader, DeclaresTheKitNamesThenOneUniformPerParameterRun) {
  QelImag effect;
  std::istringstream source(effect.BuildFragmentSource());
  std::vector<std::string> declarations;
  for (std::string line; std::getline(source, line);)
    if (line.rfind("uniform ", 0) == 0 || line.rfind("in ", 0) == 0 || line.rfind("out ", 0) == 0)
      declarations.push_back(line);
  const std::vector<std::string> expected = {
      "out vec4 fragColor;",      "uniform vec2 resolution;", "uniform float time;",
      "uniform float deltaTime;", "uniform int frame;",       "uniform float bpm;",
      "uniform float phase;",     "in vec2 i_uv;",            "uniform sampler2D inputTexture;",
      "uniform float look;",      "uniform float amount;",    "uniform float contrast;",
      "uniform float mono;",      "uniform vec3 tint;",       "uniform float edges;",
      "uniform float edgeGlow;",  "uniform float rgbSplit;",  "uniform float halftone;",
      "uniform float scanlines;", "uniform float glitch;",    "uniform float grain;",
      "uniform float beatFlash;", "uniform float motion;",
  };
  EXPECT_EQ(declarations, expected);
}

TEST(ImagShader, AssembledStagesPassTheReferenceCompiler) {
  QEL_NEEDS_LINUX_TOOL("glslangValidator");
  QelImag effect;
  EXPECT_EQ(qeltest::validateGlsl(effect.BuildFragmentSource(), "imag.frag"), 0);
  EXPECT_EQ(qeltest::validateGlsl(effect.GetVertexShaderSource(), "imag.vert"), 0);
}

// ---------------------------------------------------------------------------
// Pictures

constexpr uint32_t kW = 160, kH = 90;

// Pictures are built bottom-up (row 0 is the bottom row), as OpenGL stores
// them, from a function of the pixel giving premultiplied RGBA.
using PixelFn = std::function<void(uint32_t x, uint32_t y, uint8_t rgba[4])>;

std::vector<uint8_t> picture(uint32_t w, uint32_t h, const PixelFn& fn) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      fn(x, y, &px[(size_t(y) * w + x) * 4]);
  return px;
}

std::vector<uint8_t> flat(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return picture(kW, kH, [=](uint32_t, uint32_t, uint8_t p[4]) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  });
}

// Every stage off: only what a test switches on changes the picture.
const std::initializer_list<std::pair<uint32_t, float>> kStagesOff = {
    {Amount, 1},    {Contrast, 0}, {Mono, 0},  {Edges, 0},     {EdgeGlow, 0},     {RgbSplit, 0}, {Halftone, 0},
    {Scanlines, 0}, {Glitch, 0},   {Grain, 0}, {BeatFlash, 0}, {Motion, 0},
};
const std::initializer_list<std::pair<uint32_t, float>> kTestTint = {{Tint, 0.2f}, {TintGreen, 0.4f},
                                                                     {TintBlue, 0.6f}};
const float kTint[3] = {0.2f, 0.4f, 0.6f};

class ImagPicture : public ImagLibrary {
protected:
  void SetUp() override {
    ImagLibrary::SetUp();
    QEL_REQUIRE_GL();
    ASSERT_NO_FATAL_FAILURE(start(kW, kH));
  }
  void start(uint32_t w, uint32_t h) {
    inst = lib.instantiate(w, h);
    ASSERT_TRUE(inst) << lib.error();
    ASSERT_TRUE(target.create(w, h));
  }
  void setInput(const std::vector<uint8_t>& bottomUp, uint32_t hardwareW = kW, uint32_t hardwareH = kH,
                const uint8_t pad[4] = nullptr) {
    ASSERT_TRUE(input.create(kW, kH, hardwareW, hardwareH, pad));
    ASSERT_TRUE(input.uploadBottomUp(bottomUp.data(), kW, kH));
  }
  void set(std::initializer_list<std::pair<uint32_t, float>> values) {
    for (const auto& v : values)
      ASSERT_EQ(inst->setParam(v.first, v.second), FF_SUCCESS);
  }
  std::vector<uint8_t> render() {
    target.clear(0, 0, 0, 0);
    FFGLTextureStruct in = input.ffgl();
    EXPECT_EQ(inst->process(&in, 1, target.fbo()), FF_SUCCESS);
    return target.readBytes();
  }
  const uint8_t* at(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) const {
    return &px[(size_t(y) * target.width() + x) * 4];
  }
  void expectRgb(const std::vector<uint8_t>& px, uint32_t x, uint32_t y, const float (&rgb)[3]) {
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(at(px, x, y)[c], rgb[c] * 255.0f, 1.5f) << "pixel " << x << "," << y << " channel " << c;
  }
  static int worstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
      worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
  }

  std::unique_ptr<qelhost::Instance> inst;
  qelhost::Texture input;
  qelhost::Target target;
};

TEST_F(ImagPicture, AmountZeroGivesTheInputWhateverTheLook) {
  const qelhost::Image card = qelhost::flippedVertically(qelhost::testCard(kW, kH, 0.0));
  setInput(card.rgba);
  for (float look : {0.0f, 4.0f, 9.0f}) {
    SCOPED_TRACE(look);
    set({{Look, look}, {Amount, 0}});
    EXPECT_LE(worstDifference(render(), card.rgba), 1);
  }
}

TEST_F(ImagPicture, WithEveryStageOffTheInputPassesThrough) {
  const qelhost::Image card = qelhost::flippedVertically(qelhost::testCard(kW, kH, 0.0));
  setInput(card.rgba);
  set(kStagesOff);
  EXPECT_LE(worstDifference(render(), card.rgba), 1);
}

TEST_F(ImagPicture, TransparentPixelsStayTransparentWhateverIsOn) {
  const qelhost::Image card = qelhost::flippedVertically(qelhost::testCard(kW, kH, 0.0));
  setInput(card.rgba);
  set({{Amount, 1},    {Contrast, 1}, {Mono, 1},  {Edges, 1},     {EdgeGlow, 1}, {RgbSplit, 1}, {Halftone, 1},
       {Scanlines, 1}, {Glitch, 1},   {Grain, 1}, {BeatFlash, 1}, {Motion, 1}});
  const std::vector<uint8_t> out = render();
  size_t transparent = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    EXPECT_EQ(out[i + 3], card.rgba[i + 3]) << "alpha is the input's, pixel " << i / 4;
    if (card.rgba[i + 3] == 0) {
      ++transparent;
      ASSERT_TRUE(out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 0) << "pixel " << i / 4;
    }
  }
  EXPECT_GT(transparent, 100u) << "the test card has a transparent area";
}

TEST_F(ImagPicture, ToneStagesOnAFlatPicture) {
  struct Case {
    const char* what;
    uint8_t grey;
    std::initializer_list<std::pair<uint32_t, float>> params;
    float rgb[3];
  } cases[] = {
      {"contrast 1/3 doubles the distance from mid grey", 153, {{Contrast, 1.0f / 3}}, {0.7f, 0.7f, 0.7f}},
      {"duotone above mid grey: tint towards white", 153, {{Mono, 1}}, {0.36f, 0.52f, 0.68f}},
      {"duotone below mid grey: black towards tint", 51, {{Mono, 1}}, {0.08f, 0.16f, 0.24f}},
      {"half duotone", 153, {{Mono, 0.5f}}, {0.48f, 0.56f, 0.64f}},
      {"edges darken a picture without edges", 153, {{Edges, 1}}, {0.33f, 0.33f, 0.33f}},
      {"half dry", 153, {{Mono, 1}, {Amount, 0.5f}}, {0.48f, 0.56f, 0.64f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setInput(flat(c.grey, c.grey, c.grey));
    set(kStagesOff);
    set(kTestTint);
    set(c.params);
    const std::vector<uint8_t> out = render();
    for (uint32_t y : {0u, 45u, 89u})
      for (uint32_t x : {0u, 80u, 159u})
        expectRgb(out, x, y, c.rgb);
  }
}

TEST_F(ImagPicture, ScanlinesDarkenTwoRowsInFour) {
  setInput(flat(200, 200, 200));
  set(kStagesOff);
  set({{Scanlines, 1}});
  const std::vector<uint8_t> out = render();
  const float grey = 200.0f / 255.0f;
  for (uint32_t y = 0; y < 12; ++y) {
    // Rows 0 and 1 of each four sit at +-45 degrees of the sine's crest, rows 2 and 3 of its trough.
    const float sl = y % 4 < 2 ? 0.5f + 0.5f * std::sqrt(0.5f) : 0.5f - 0.5f * std::sqrt(0.5f);
    const float v = grey * (0.55f + 0.45f * sl);
    expectRgb(out, 80, y, {v, v, v});
  }
}

TEST_F(ImagPicture, BeatFlashIsSteadyUntilTheHostSendsABarPhase) {
  setInput(flat(0, 0, 0));
  set(kStagesOff);
  set({{BeatFlash, 1}, {Tint, 1}, {TintGreen, 1}, {TintBlue, 1}});
  const float full = 0.6f;
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<uint8_t> out = render();
    expectRgb(out, 10, 10, {full, full, full});
  }
  struct Case {
    float phase, beat;
  } cases[] = {{0.0625f, std::pow(0.75f, 6.0f)}, {0.125f, 1 / 64.0f}, {0.25f, 1.0f}, {0.3125f, std::pow(0.75f, 6.0f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    inst->setBeat(120.0f, c.phase);
    const float v = full * c.beat;
    expectRgb(render(), 10, 10, {v, v, v});
  }
}

TEST_F(ImagPicture, HalftoneDotsShowTheBrightnessOfTheirCell) {
  // halftone 0.5: cells of 13 texels, the first centred on texel 6.5, pixel 6.
  // The output mixes the dot (tint + 0.25 grey) x dotv half over the picture.
  const auto halfDot = [](float base, float dotv, int c) { return 0.5f * base + 0.5f * (kTint[c] + 0.25f) * dotv; };
  struct Case {
    const char* what;
    uint8_t grey;
    uint32_t x, y;
    float dotv;
  } cases[] = {
      {"black cell, centre", 0, 6, 6, 0.5f},
      {"black cell, 1/13 of a cell off centre", 0, 7, 6, 0.0f},
      {"black cell, corner", 0, 12, 12, 0.0f},
      {"white cell, 0.38 of a cell off centre", 255, 1, 6, 1.0f},
      {"white cell, centre", 255, 19, 19, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setInput(flat(c.grey, c.grey, c.grey));
    set(kStagesOff);
    set(kTestTint);
    set({{Halftone, 0.5f}});
    const float base = c.grey / 255.0f;
    expectRgb(render(), c.x, c.y, {halfDot(base, c.dotv, 0), halfDot(base, c.dotv, 1), halfDot(base, c.dotv, 2)});
  }
}

TEST_F(ImagPicture, HalftoneDotRadiusIsHalfTheRootOfTheCellCentresBrightness) {
  set(kStagesOff);
  set(kTestTint);
  set({{Halftone, 0.5f}});
  // Pixel 4 lies 0.15 of a cell from the centre of the first cell.
  const float dotOnly[3] = {0.5f * (kTint[0] + 0.25f), 0.5f * (kTint[1] + 0.25f), 0.5f * (kTint[2] + 0.25f)};

  // A dark grey cell (brightness 0.25: radius 0.25) still covers it.
  setInput(flat(64, 64, 64));
  const float base = 0.5f * 64 / 255.0f;
  expectRgb(render(), 4, 6, {base + dotOnly[0], base + dotOnly[1], base + dotOnly[2]});

  // Only the cell's centre counts: a white column through it makes a full dot
  // over black pixels around it.
  setInput(picture(kW, kH, [](uint32_t x, uint32_t, uint8_t p[4]) {
    const uint8_t v = x == 6 ? 255 : 0;
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  }));
  const std::vector<uint8_t> out = render();
  expectRgb(out, 4, 6, dotOnly);
  expectRgb(out, 8, 6, dotOnly);
}

TEST_F(ImagPicture, HalftoneDotOfAWhiteCellIsHalfOnAtTheMiddleOfItsSide) {
  // A viewport half as wide as the input puts pixel 6's centre on texel 13,
  // the boundary between the first two cells.
  ASSERT_NO_FATAL_FAILURE(start(kW / 2, kH));
  setInput(flat(255, 255, 255));
  set(kStagesOff);
  set(kTestTint);
  set({{Halftone, 0.5f}});
  const std::vector<uint8_t> out = render();
  expectRgb(out, 6, 6,
            {0.5f + 0.25f * (kTint[0] + 0.25f), 0.5f + 0.25f * (kTint[1] + 0.25f), 0.5f + 0.25f * (kTint[2] + 0.25f)});
}

// A hard step from black to white, across the columns or across the rows.
// Every Sobel tap lands on a texel centre, so each kernel sees exactly 0 or
// 4 (the step seen by its three left and three right taps) and the
// expected picture follows from the edge term alone.
TEST_F(ImagPicture, EdgesTintAHardStepAndEdgeGlowReachesFurther) {
  struct Step {
    const char* what;
    bool acrossColumns; // false: across the rows
    int at;             // first white column or row
  } steps[] = {{"black to white left to right", true, 80}, {"black to white bottom to top", false, 45}};
  for (const Step& step : steps) {
    const auto white = [&](int i) { return i >= step.at ? 1.0f : 0.0f; };
    setInput(picture(kW, kH, [&](uint32_t x, uint32_t y, uint8_t p[4]) {
      p[0] = p[1] = p[2] = white(int(step.acrossColumns ? x : y)) ? 255 : 0;
      p[3] = 255;
    }));
    for (float glow : {0.0f, 0.25f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << step.what << ", edgeGlow " << glow);
      set(kStagesOff);
      set(kTestTint);
      set({{Edges, 1}, {EdgeGlow, glow}});
      const std::vector<uint8_t> out = render();
      const int wide = int(1 + 4 * glow); // w: the glow kernels step 2w and 4w texels
      const auto sobel = [&](int i, int stepTexels) { return 4 * std::abs(white(i + stepTexels) - white(i - stepTexels)); };
      const auto smooth = [](float e) {
        const float t = std::clamp((e - 0.1f) / 0.8f, 0.0f, 1.0f);
        return t * t * (3 - 2 * t);
      };
      for (int i = step.at - 20; i < step.at + 20; ++i) {
        float e = sobel(i, 1);
        if (glow > 0)
          e += 0.5f * sobel(i, 2 * wide) * glow + 0.25f * sobel(i, 4 * wide) * glow;
        const uint32_t x = step.acrossColumns ? uint32_t(i) : 80u, y = step.acrossColumns ? 45u : uint32_t(i);
        float rgb[3];
        for (int c = 0; c < 3; ++c)
          rgb[c] = std::min(1.0f, white(i) * 0.55f + kTint[c] * smooth(e) * 1.5f);
        expectRgb(out, x, y, rgb);
      }
    }
  }
}

// Red is read at uv + dir and blue at uv - dir, dir pointing away from the
// texture's centre: a bright band gets a red fringe on its side towards the
// centre and a blue fringe on its far side. The split is set far past the
// dial's range so that the fringes are several pixels wide; pixels with a
// read that straddles one of the band's borders are left out.
TEST_F(ImagPicture, RgbSplitReadsRedOutwardAndBlueInward) {
  const float split = 10;
  struct Band {
    const char* what;
    bool acrossColumns;
    int first, last; // white columns or rows, inclusive
  } bands[] = {
      {"band right of the centre", true, 112, 135}, {"band left of the centre", true, 24, 47},
      {"band above the centre", false, 60, 74},     {"band below the centre", false, 12, 26},
  };
  for (const Band& band : bands) {
    SCOPED_TRACE(band.what);
    setInput(picture(kW, kH, [&](uint32_t x, uint32_t y, uint8_t p[4]) {
      const int i = int(band.acrossColumns ? x : y);
      p[0] = p[1] = p[2] = i >= band.first && i <= band.last ? 255 : 0;
      p[3] = 255;
    }));
    set(kStagesOff);
    set({{RgbSplit, split}});
    const std::vector<uint8_t> out = render();
    const int n = int(band.acrossColumns ? kW : kH);
    // The colour read at texel coordinate p, -1 where linear filtering mixes
    // the two sides of a border (closer to it than half a texel).
    const auto read = [&](double p) {
      p = std::clamp(p, 0.0, double(n));
      if (std::abs(p - band.first) < 0.6 || std::abs(p - (band.last + 1)) < 0.6)
        return -1;
      return p > band.first && p < band.last + 1 ? 255 : 0;
    };
    int redFringe = 0, blueFringe = 0; // checked pixels where the band shows in red or blue only
    for (int i = 0; i < n; ++i) {
      const double centre = i + 0.5, dir = (centre - n / 2.0) * split * 0.03;
      const int expected[3] = {read(centre + dir), read(centre), read(centre - dir)};
      if (expected[0] < 0 || expected[1] < 0 || expected[2] < 0)
        continue;
      const uint8_t* px = band.acrossColumns ? at(out, uint32_t(i), 45) : at(out, 80, uint32_t(i));
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(px[c], expected[c], 1) << "at " << i << ", channel " << c;
      redFringe += expected[0] == 255 && expected[1] == 0 && expected[2] == 0;
      blueFringe += expected[0] == 0 && expected[1] == 0 && expected[2] == 255;
    }
    EXPECT_GE(redFringe, 2);
    EXPECT_GE(blueFringe, 2);
  }
}

// An optional stage is switched off by a value of 0 or below, not only by 0:
// a negative value would otherwise extrapolate its formula.
TEST_F(ImagPicture, StageSetBelowZeroIsOff) {
  const qelhost::Image card = qelhost::flippedVertically(qelhost::testCard(kW, kH, 0.0));
  setInput(card.rgba);
  struct Case {
    const char* what;
    std::initializer_list<std::pair<uint32_t, float>> reference, negative;
  } cases[] = {
      {"halftone", {}, {{Halftone, -0.5f}}},
      {"edges", {}, {{Edges, -0.5f}}},
      {"scanlines", {}, {{Scanlines, -0.5f}}},
      {"edge glow", {{Edges, 1}, {EdgeGlow, 0}}, {{Edges, 1}, {EdgeGlow, -0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(kStagesOff);
    set(kTestTint);
    set(c.reference);
    const std::vector<uint8_t> reference = render();
    set(kStagesOff);
    set(c.negative);
    EXPECT_EQ(worstDifference(render(), reference), 0);
  }
}

// Grain adds the same amount to the three channels, (hash - 0.5) x grain x
// 0.25, with a new hash every frame.
TEST_F(ImagPicture, GrainShiftsAllChannelsAlikeWithinItsAmplitude) {
  const uint8_t base[3] = {77, 128, 179};
  setInput(flat(base[0], base[1], base[2]));
  for (float grain : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(testing::Message() << "grain " << grain);
    set(kStagesOff);
    set({{Grain, grain}});
    const float amplitude = grain * 0.125f * 255;
    const std::vector<uint8_t> out = render();
    int widest = 0, above = 0, below = 0, unequal = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
      const int shift = int(out[i]) - base[0];
      for (int c = 1; c < 3; ++c)
        unequal += std::abs(int(out[i + c]) - base[c] - shift) > 1;
      widest = std::max(widest, std::abs(shift));
      above += shift > 0;
      below += shift < 0;
    }
    EXPECT_EQ(unequal, 0);
    EXPECT_LE(widest, amplitude + 1);
    EXPECT_GE(widest, 0.9f * amplitude) << "the noise spans nearly all of its range";
    if (grain > 0) {
      const size_t pixels = out.size() / 4;
      EXPECT_GT(above, int(pixels / 4));
      EXPECT_GT(below, int(pixels / 4));
      const std::vector<uint8_t> next = render();
      size_t changed = 0;
      for (size_t i = 0; i < out.size(); i += 4)
        changed += out[i] != next[i];
      EXPECT_GT(changed, pixels / 2) << "new grain every frame";
    }
  }
}

// Glitch cuts the picture into 24 bands and shifts some of them sideways by
// up to 0.075 x glitch of the width. On a ramp whose red is the column number
// the shift of each row can be read off directly. Which bands move is drawn
// from a hash; with glitch 1 each band moves with a chance of one half, so
// some moving and some staying is all but certain.
TEST_F(ImagPicture, GlitchShiftsWholeBandsSideways) {
  setInput(picture(kW, kH, [](uint32_t x, uint32_t, uint8_t p[4]) {
    p[0] = uint8_t(x);
    p[1] = p[2] = 0;
    p[3] = 255;
  }));
  for (float glitch : {0.0f, 1.0f}) {
    SCOPED_TRACE(testing::Message() << "glitch " << glitch);
    set(kStagesOff);
    set({{Glitch, glitch}});
    const std::vector<uint8_t> out = render();
    std::map<int, int> bandShift; // band -> shift of its first row, in pixels
    int moved = 0, still = 0;
    for (uint32_t y = 0; y < kH; ++y) {
      // A band border runs through the centre of rows 7, 22, 37, ...: which
      // band their pixels fall in is up to rounding.
      if ((2 * y + 1) * 24 % (2 * kH) == 0)
        continue;
      const int shift = int(at(out, 80, y)[0]) - 80;
      for (uint32_t x = 20; x < kW - 20; ++x)
        ASSERT_NEAR(int(at(out, x, y)[0]) - int(x), shift, 1) << "row " << y << " shifts as a whole, column " << x;
      ASSERT_LE(std::abs(shift), 0.075f * glitch * kW + 1) << "row " << y;
      const int band = int((2 * y + 1) * 24 / (2 * kH));
      if (bandShift.count(band) == 0) {
        bandShift[band] = shift;
        moved += std::abs(shift) >= 2;
        still += shift == 0;
      }
      EXPECT_NEAR(shift, bandShift[band], 1) << "row " << y << " moves with band " << band;
    }
    ASSERT_EQ(bandShift.size(), 24u);
    if (glitch > 0) {
      EXPECT_GE(moved, 2);
      EXPECT_GE(still, 2);
    } else {
      EXPECT_EQ(moved + still, 24) << "nothing moves without glitch";
      EXPECT_EQ(moved, 0);
    }
  }
}

TEST_F(ImagPicture, PictureInsideALargerTextureIsReadThroughMaxUV) {
  const uint8_t red[4] = {255, 0, 0, 255};
  const std::vector<uint8_t> black = flat(0, 0, 0);
  setInput(black, 256, 128, red);
  set(kStagesOff);
  EXPECT_EQ(worstDifference(render(), black), 0) << "the picture, and none of the texture around it";

  // The split reads around the texture's centre and is clamped only at the
  // texture's border, so near the picture's top right it reaches the red
  // outside the picture.
  set({{RgbSplit, 30}});
  const std::vector<uint8_t> out = render();
  EXPECT_EQ(at(out, kW - 1, kH - 1)[0], 255);
  EXPECT_EQ(at(out, kW - 1, kH - 1)[2], 0);
  EXPECT_EQ(at(out, 0, 0)[0], 0);
}

TEST_F(ImagPicture, FrameLeavesTheHostsStateAsItWas) {
  setInput(flat(90, 120, 30));
  set({{Look, 4}}); // glitch, split, edges, scanlines, motion
  target.clear(0, 0, 0, 0);
  qelhost::drainGLErrors();
  const qelhost::GLStateSnapshot before = qelhost::captureGLState();
  FFGLTextureStruct in = input.ffgl();
  ASSERT_EQ(inst->process(&in, 1, target.fbo()), FF_SUCCESS);
  const qelhost::GLStateSnapshot after = qelhost::captureGLState();
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  EXPECT_EQ(before.differences(after), std::vector<std::string>{});
  EXPECT_EQ(after.program, 0);
  EXPECT_EQ(after.activeTextureUnit, 0);
  EXPECT_EQ(after.textureBinding2D[0], 0);
  EXPECT_EQ(after.vertexArray, 0);
}

// ---------------------------------------------------------------------------
// Pictures at chosen times

// The stylizer built in this program with its clock pinned: the kit's Update
// hook runs after the kit has read its clock and before it sends `time`, so a
// frame shows the animation at any time without waiting for it.
class ImagAtTime : public QelImag {
public:
  float pinnedTime = 0.0f;
  void Update() override { timeSeconds = pinnedTime; }
};

class ImagTimed : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_REQUIRE_GL();
    ASSERT_TRUE(ffglex::InitGlewOnce());
    FFGLViewportStruct viewport{0, 0, kW, kH};
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
    ASSERT_TRUE(target.create(kW, kH));
  }
  void TearDown() override { effect.DeInitGL(); }
  void setInput(const std::vector<uint8_t>& bottomUp) {
    ASSERT_TRUE(input.create(kW, kH));
    ASSERT_TRUE(input.uploadBottomUp(bottomUp.data(), kW, kH));
  }
  void set(std::initializer_list<std::pair<uint32_t, float>> values) {
    for (const auto& v : values)
      ASSERT_EQ(effect.SetFloatParameter(v.first, v.second), FF_SUCCESS);
  }
  std::vector<uint8_t> renderAt(float seconds) {
    effect.pinnedTime = seconds;
    target.clear(0, 0, 0, 0);
    FFGLTextureStruct in = input.ffgl();
    FFGLTextureStruct* inputs[1] = {&in};
    ProcessOpenGLStruct gl{1, inputs, target.fbo()};
    EXPECT_EQ(effect.ProcessOpenGL(&gl), FF_SUCCESS);
    return target.readBytes();
  }

  ImagAtTime effect;
  qelhost::Texture input;
  qelhost::Target target;
};

int worstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Motion lays a light band across the picture along the diagonal (1, 0.45),
// centred at fract(0.045 t) x 2.6 - 1.3 on that axis, adding
// mix(white, tint, 0.6) x exp(-28 x distance^2) x motion x 0.22 x (0.35 + luma),
// then scales everything by 1 + 0.05 x motion x sin(0.5 t). Every pixel of a
// flat grey picture is compared with that.
TEST_F(ImagTimed, MotionSweepsALightBandAcrossTheDiagonalAndBreathes) {
  const double grey = 128 / 255.0;
  setInput(flat(128, 128, 128));
  set(kStagesOff);
  set(kTestTint);
  struct Case {
    const char* what;
    float time, motion;
  } cases[] = {
      {"band in the lower left, brightest breath", float(kPi), 1.0f},
      {"band left of the centre, darkest breath", float(3 * kPi), 1.0f},
      {"band through the centre at half motion", 1.0f / (0.045f * 2.0f), 0.5f},
      {"band in its second sweep", 30.0f, 1.0f},
      {"no band and no breath without motion", float(3 * kPi), 0.0f},
  };
  const double axisLength = std::hypot(1.0, 0.45);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set({{Motion, c.motion}});
    const std::vector<uint8_t> out = renderAt(c.time);
    const double centre = (0.045 * c.time - std::floor(0.045 * c.time)) * 2.6 - 1.3;
    const double breath = 1 + 0.05 * c.motion * std::sin(0.5 * c.time);
    double worst = 0, brightest = 0;
    uint32_t worstX = 0, worstY = 0;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        const double u = (x + 0.5) / kW - 0.5, v = (y + 0.5) / kH - 0.5;
        const double along = (u + 0.45 * v) / axisLength;
        const double sweep = std::exp(-(along - centre) * (along - centre) * 28);
        for (int ch = 0; ch < 3; ++ch) {
          const double light = (0.4 + 0.6 * kTint[ch]) * sweep * c.motion * 0.22 * (0.35 + grey);
          const double want = std::clamp((grey + light) * breath, 0.0, 1.0) * 255;
          const double miss = std::abs(out[(size_t(y) * kW + x) * 4 + size_t(ch)] - want);
          brightest = std::max(brightest, want);
          if (miss > worst) {
            worst = miss;
            worstX = x;
            worstY = y;
          }
        }
      }
    EXPECT_LE(worst, 1.5) << "worst at " << worstX << "," << worstY << " (brightest expected " << brightest << ")";
  }
}

// With motion at 0 the split's swell, the halftone grid's drift and the
// scanlines' roll stand still, while the glitch bands and the grain still
// change with time. The two times are chosen so that with motion on the band
// is off the picture and the breath is the same at both: then only the term
// itself can tell the frames apart.
TEST_F(ImagTimed, AtMotionZeroSplitHalftoneAndScanlinesStandStillWhileGlitchAndGrainMove) {
  const float early = 1.0f, late = float(14 * kPi) - 1.0f; // sin(0.5 t) alike; the band beyond the corners
  const std::vector<uint8_t> card = qelhost::flippedVertically(qelhost::testCard(kW, kH, 0.0)).rgba;
  struct Case {
    const char* what;
    std::initializer_list<std::pair<uint32_t, float>> params;
    bool flatPicture;
    bool movesAtMotionZero;
  } cases[] = {
      {"split swell", {{RgbSplit, 10}}, false, false},
      {"halftone drift", {{Halftone, 0.5f}}, false, false},
      {"scanline roll", {{Scanlines, 1}}, true, false},
      {"glitch bands", {{Glitch, 1}}, false, true},
      {"grain", {{Grain, 1}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setInput(c.flatPicture ? flat(200, 200, 200) : card);
    set(kStagesOff);
    set(kTestTint);
    set(c.params);
    const int atMotionZero = worstDifference(renderAt(early), renderAt(late));
    if (c.movesAtMotionZero) {
      EXPECT_GE(atMotionZero, 8);
      continue;
    }
    EXPECT_EQ(atMotionZero, 0);
    set({{Motion, 1}});
    EXPECT_GE(worstDifference(renderAt(early), renderAt(late)), 8) << "with motion on, the term moves";
  }
}

} // namespace
