// The line-trace library as a host sees it (record, parameters, presets and
// pictures, all through its plugMain), plus its assembled shader source.
#include "linetrace/QelLineTrace.h"

#include "gl_test_env.h"
#include "test_support.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"
#include "host/plugin.h"
#include "host/test_card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using qelhost::Library;

namespace {

const char* kLineTracePath = QEL_PLUGIN_DIR "/QelLineTrace" QEL_PLUGIN_SUFFIX;

enum : uint32_t {
  Preset, LineColor, LineColorGreen, LineColorBlue, Outline, Threshold, Thickness, Contours, Density,
  Flow, Glow, Video, ColorFromVideo, Reveal, ScanBeam, BeatSync, BeamSpeed, kParamCount
};

const char* const kPresetNames[9] = {"Contour Flow", "Clean Outline", "Video Trace",
                                     "Topo Map",     "Neon Glow",     "Source Ink",
                                     "Slow Scan",    "Scan Beam (Beat)", "Topo Pulse (Beat)"};

// Parameters 1 to 16 of every preset row, as the host reads them back.
const float kRows[9][16] = {
    {0.2f, 0.9f, 1, 1, 0.35f, 0.25f, 0.35f, 0.4f, 0.3f, 0.4f, 0, 0, 1, 0.25f, 0, 0.25f},
    {1, 1, 1, 1, 0.35f, 0.15f, 0, 0.4f, 0.2f, 0.25f, 0, 0, 1, 0.15f, 0, 0.15f},
    {0.3f, 1, 0.95f, 1, 0.4f, 0.2f, 0.15f, 0.35f, 0.25f, 0.35f, 0.45f, 0, 1, 0, 0, 0.25f},
    {1, 0.55f, 0.12f, 0.25f, 0.45f, 0.15f, 1, 0.45f, 0.25f, 0.2f, 0, 0, 1, 0, 0, 0.25f},
    {1, 0.2f, 0.85f, 1, 0.3f, 0.45f, 0.2f, 0.3f, 0.35f, 0.9f, 0, 0, 1, 0.15f, 0, 0.2f},
    {1, 1, 1, 1, 0.35f, 0.25f, 0.5f, 0.5f, 0.2f, 0.3f, 0.1f, 1, 1, 0, 0, 0.25f},
    {0.35f, 1, 0.45f, 1, 0.35f, 0.25f, 0.1f, 0.3f, 0.15f, 0.35f, 0, 0, 1, 0.8f, 0, 0.12f},
    {0.2f, 0.9f, 1, 1, 0.35f, 0.25f, 0.15f, 0.4f, 0.2f, 0.45f, 0, 0, 1, 0.9f, 1, 0.25f},
    {1, 0.3f, 0.6f, 0.4f, 0.45f, 0.2f, 1, 0.35f, 0.5f, 0.35f, 0, 0, 1, 0.3f, 1, 0.25f},
};

using qeltest::Events;

class LineTraceLibrary : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(lib.load(kLineTracePath)) << lib.error(); }
  Library lib;
};

TEST_F(LineTraceLibrary, ExportsOnlyTheTwoEntryPoints) {
  QEL_NEEDS_LINUX_TOOL("nm");
  EXPECT_EQ(qeltest::exportedSymbols(kLineTracePath), (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

TEST_F(LineTraceLibrary, Record) {
  qeltest::expectEffectRecord(lib.record(), "QL02", "Vyn02 LineTrace",
                             "Line-art trace: outlines, topographic contours, glow, reveal, scan beam");
}

TEST_F(LineTraceLibrary, ParametersAsTheHostListsThem) {
  struct Expected {
    const char* name;
    uint32_t type;
    float defaultValue;
  } expected[kParamCount] = {
      {"preset", FF_TYPE_OPTION, 0},          {"lineColor", FF_TYPE_RED, 0.2f},
      {"lineColor_green", FF_TYPE_GREEN, 0.9f}, {"lineColor_blue", FF_TYPE_BLUE, 1.0f},
      {"outline", FF_TYPE_STANDARD, 1.0f},    {"threshold", FF_TYPE_STANDARD, 0.35f},
      {"thickness", FF_TYPE_STANDARD, 0.25f}, {"contours", FF_TYPE_STANDARD, 0.35f},
      {"density", FF_TYPE_STANDARD, 0.4f},    {"flow", FF_TYPE_STANDARD, 0.3f},
      {"glow", FF_TYPE_STANDARD, 0.4f},       {"video", FF_TYPE_STANDARD, 0},
      {"colorFromVideo", FF_TYPE_STANDARD, 0}, {"reveal", FF_TYPE_STANDARD, 1.0f},
      {"scanBeam", FF_TYPE_STANDARD, 0.25f},  {"beatSync", FF_TYPE_BOOLEAN, 0},
      {"beamSpeed", FF_TYPE_STANDARD, 0.25f},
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
    if (p.type != FF_TYPE_OPTION) {
      EXPECT_EQ(p.numElements, 0u);
    }
  }
  const qelhost::ParamInfo& preset = lib.params()[Preset];
  ASSERT_EQ(preset.elements.size(), 9u);
  for (uint32_t e = 0; e < 9; ++e) {
    EXPECT_EQ(preset.elements[e].name, kPresetNames[e]);
    EXPECT_EQ(preset.elements[e].value, float(e));
  }
}

// ---------------------------------------------------------------------------
// Presets

class LineTraceInstance : public LineTraceLibrary {
protected:
  void SetUp() override {
    LineTraceLibrary::SetUp();
    QEL_REQUIRE_GL();
    inst = lib.instantiate(16, 16);
    ASSERT_TRUE(inst) << lib.error();
  }
  void expectRow(int row) {
    for (uint32_t i = 1; i <= 16; ++i)
      EXPECT_EQ(inst->getParam(i), kRows[row][i - 1]) << "row " << row << ", parameter " << i;
  }
  std::unique_ptr<qelhost::Instance> inst;
};

TEST_F(LineTraceInstance, InstantiationStoresTheDefaultsAndRaisesNothing) {
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(Preset), 0.0f);
  EXPECT_EQ(inst->getParam(BeatSync), 0.0f);
  expectRow(0);
  // Row 0 is already recorded: choosing it writes nothing.
  inst->setParam(Threshold, 0.8f);
  EXPECT_EQ(inst->setParam(Preset, 0.0f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(Threshold), 0.8f);
  EXPECT_EQ(inst->collectEvents(), Events{});
}

TEST_F(LineTraceInstance, EachPresetWritesItsRowWithOneValueEventPerParameter) {
  // Row 0 last: it restores every default, the beat lock included.
  for (int row : {4, 1, 2, 3, 5, 6, 7, 8, 0}) {
    SCOPED_TRACE(kPresetNames[row]);
    ASSERT_EQ(inst->setParam(Preset, float(row)), FF_SUCCESS);
    expectRow(row);
    EXPECT_EQ(inst->getParam(Preset), float(row));
    EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 16));
  }
}

TEST_F(LineTraceInstance, TheRecordedRowAgainWritesNothingEvenAfterHandEdits) {
  inst->setParam(Preset, 4.0f);
  inst->collectEvents();
  inst->setParam(Threshold, 0.9f);
  inst->setParam(BeatSync, 1.0f);
  for (float value : {3.6f, 4.0f, 4.4f}) {
    EXPECT_EQ(inst->setParam(Preset, value), FF_SUCCESS);
    EXPECT_EQ(inst->getParam(Preset), value) << "the kit keeps the raw value";
    EXPECT_EQ(inst->getParam(Threshold), 0.9f) << value;
    EXPECT_EQ(inst->getParam(BeatSync), 1.0f) << value;
    EXPECT_EQ(inst->collectEvents(), Events{}) << value;
  }
}

TEST_F(LineTraceInstance, SelectorRoundsHalfUp) {
  struct Case {
    float from;  // row chosen first
    float value; // then this value
    int row;     // the row it applies
  } cases[] = {
      {0.0f, 2.49f, 2}, {0.0f, 2.5f, 3}, {0.0f, 2.6f, 3}, {4.0f, -0.4f, 0}, {0.0f, 7.5f, 8}, {3.0f, 0.49f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " then " << c.value);
    inst->setParam(Preset, c.from);
    inst->collectEvents();
    ASSERT_EQ(inst->setParam(Preset, c.value), FF_SUCCESS);
    expectRow(c.row);
    EXPECT_EQ(inst->getParam(Preset), c.value);
    EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 16));
  }
}

TEST_F(LineTraceInstance, RowNineIsRefusedButRecorded) {
  inst->setParam(Glow, 0.66f);
  EXPECT_EQ(inst->setParam(Preset, 8.6f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(Preset), 8.6f) << "8.6 still names option 8";
  EXPECT_EQ(inst->getParam(Glow), 0.66f);
  EXPECT_EQ(inst->collectEvents(), Events{});
  // 8.0 gives row 8, which differs from the recorded 9.
  EXPECT_EQ(inst->setParam(Preset, 8.0f), FF_SUCCESS);
  expectRow(8);
  EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 16));
}

TEST_F(LineTraceInstance, ValuesAreStoredUnclampedAndIndicesPastTheLastFail) {
  const std::pair<uint32_t, float> values[] = {{Threshold, 1.7f}, {Outline, -0.5f}, {BeatSync, 0.3f},
                                               {LineColorBlue, 4.0f}, {BeamSpeed, -12.0f}};
  for (const auto& v : values) {
    EXPECT_EQ(inst->setParam(v.first, v.second), FF_SUCCESS);
    EXPECT_EQ(inst->getParam(v.first), v.second) << v.first;
  }
  EXPECT_EQ(inst->setParam(kParamCount, 0.5f), FF_FAIL);
  EXPECT_EQ(inst->setParam(1000, 0.5f), FF_FAIL);
  EXPECT_EQ(inst->collectEvents(), Events{});
}

// ---------------------------------------------------------------------------
// The shader as the kit assembles it

TEST(LineTraceShader, DeclaresTheKitNamesThenOneUniformPerParameterRun) {
  QelLineTrace effect;
  std::istringstream source(effect.BuildFragmentSource());
  std::vector<std::string> declarations;
  for (std::string line; std::getline(source, line);)
    if (line.rfind("uniform ", 0) == 0 || line.rfind("in ", 0) == 0 || line.rfind("out ", 0) == 0)
      declarations.push_back(line);
  const std::vector<std::string> expected = {
      "out vec4 fragColor;",        "uniform vec2 resolution;",     "uniform float time;",
      "uniform float deltaTime;",   "uniform int frame;",           "uniform float bpm;",
      "uniform float phase;",       "in vec2 i_uv;",                "uniform sampler2D inputTexture;",
      "uniform float preset;",      "uniform vec3 lineColor;",      "uniform float outline;",
      "uniform float threshold;",   "uniform float thickness;",     "uniform float contours;",
      "uniform float density;",     "uniform float flow;",          "uniform float glow;",
      "uniform float video;",       "uniform float colorFromVideo;", "uniform float reveal;",
      "uniform float scanBeam;",    "uniform bool beatSync;",       "uniform float beamSpeed;",
  };
  EXPECT_EQ(declarations, expected);
  EXPECT_EQ(effect.BuildFragmentSource().rfind("#version 410 core\n", 0), 0u);
}

TEST(LineTraceShader, AssembledStagesPassTheReferenceCompiler) {
  QEL_NEEDS_LINUX_TOOL("glslangValidator");
  QelLineTrace effect;
  EXPECT_EQ(qeltest::validateGlsl(effect.BuildFragmentSource(), "linetrace.frag"), 0);
  EXPECT_EQ(qeltest::validateGlsl(effect.GetVertexShaderSource(), "linetrace.vert"), 0);
}

// ---------------------------------------------------------------------------
// Pictures

constexpr uint32_t kW = 160, kH = 90;

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Pictures are built bottom-up (row 0 is the bottom row, uv.y near 0), as
// OpenGL stores them, from a function of the pixel giving premultiplied RGBA.
using PixelFn = std::function<void(uint32_t x, uint32_t y, uint8_t rgba[4])>;

std::vector<uint8_t> picture(uint32_t w, uint32_t h, const PixelFn& fn) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      fn(x, y, &px[(size_t(y) * w + x) * 4]);
  return px;
}

void setRgba(uint8_t out[4], uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

// Black and white vertical stripes, 4 pixels each: edges in every row.
void stripes(uint32_t x, uint32_t, uint8_t rgba[4]) {
  const uint8_t v = (x / 4) % 2 ? 255 : 0;
  setRgba(rgba, v, v, v, 255);
}

class LineTracePicture : public LineTraceLibrary {
protected:
  void SetUp() override {
    LineTraceLibrary::SetUp();
    QEL_REQUIRE_GL();
    beforeInstantiation = Clock::now();
    inst = lib.instantiate(kW, kH);
    instantiated = Clock::now();
    ASSERT_TRUE(inst) << lib.error();
    ASSERT_TRUE(target.create(kW, kH));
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
  // Only the parameters a test names draw anything.
  void onlyLines() { set({{Outline, 1}, {Contours, 0}, {Glow, 0}, {ScanBeam, 0}, {Video, 0}}); }
  std::vector<uint8_t> render() {
    target.clear(0, 0, 0, 0);
    FFGLTextureStruct in = input.ffgl();
    EXPECT_EQ(inst->process(&in, 1, target.fbo()), FF_SUCCESS);
    return target.readBytes();
  }
  // The `time` a frame can see is the instance's age: at least the span from
  // instantiation returning to the frame's start, at most the span from before
  // instantiation to the frame's end.
  struct Frame {
    std::vector<uint8_t> px;
    double earliest, latest;
  };
  Frame renderTimed() {
    target.clear(0, 0, 0, 0);
    FFGLTextureStruct in = input.ffgl();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(inst->process(&in, 1, target.fbo()), FF_SUCCESS);
    const Clock::time_point end = Clock::now();
    return {target.readBytes(), seconds(start - instantiated), seconds(end - beforeInstantiation)};
  }
  static const uint8_t* at(const std::vector<uint8_t>& px, uint32_t x, uint32_t y) {
    return &px[(size_t(y) * kW + x) * 4];
  }
  static int rowMax(const std::vector<uint8_t>& px, uint32_t y, int channel = 0) {
    int m = 0;
    for (uint32_t x = 0; x < kW; ++x)
      m = std::max(m, int(at(px, x, y)[channel]));
    return m;
  }
  static int columnsMax(const std::vector<uint8_t>& px, uint32_t y, int x0, int x1, int channel = 0) {
    int m = 0;
    for (int x = std::max(0, x0); x <= std::min(int(kW) - 1, x1); ++x)
      m = std::max(m, int(at(px, uint32_t(x), y)[channel]));
    return m;
  }

  std::unique_ptr<qelhost::Instance> inst;
  Clock::time_point beforeInstantiation, instantiated;
  qelhost::Texture input;
  qelhost::Target target;
};

TEST_F(LineTracePicture, WithOnlyTheVideoOnTheInputPassesThrough) {
  // glow stays at its default 0.4: with outline 0 it adds no halo.
  set({{Outline, 0}, {Contours, 0}, {ScanBeam, 0}, {Video, 1}});
  const qelhost::Image card = qelhost::flippedVertically(qelhost::testCard(kW, kH, 0.0));
  setInput(card.rgba);
  const std::vector<uint8_t> out = render();
  int worst = 0;
  for (size_t i = 0; i < out.size(); ++i)
    worst = std::max(worst, std::abs(int(out[i]) - int(card.rgba[i])));
  EXPECT_LE(worst, 1);
}

TEST_F(LineTracePicture, FlatInputDrawsNoLinesAndKeepsItsAlpha) {
  set({{ScanBeam, 0}}); // outline, contours and glow stay at their defaults
  for (uint8_t alpha : {uint8_t(255), uint8_t(128)}) {
    SCOPED_TRACE(int(alpha));
    setInput(picture(kW, kH, [alpha](uint32_t, uint32_t, uint8_t p[4]) {
      setRgba(p, uint8_t(0.6f * alpha), uint8_t(0.3f * alpha), uint8_t(0.2f * alpha), alpha);
    }));
    const std::vector<uint8_t> out = render();
    int worstColour = 0, worstAlpha = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
      worstColour = std::max({worstColour, int(out[i]), int(out[i + 1]), int(out[i + 2])});
      worstAlpha = std::max(worstAlpha, std::abs(int(out[i + 3]) - alpha));
    }
    EXPECT_EQ(worstColour, 0);
    EXPECT_EQ(worstAlpha, 0);
  }
}

TEST_F(LineTracePicture, BeatLockedBeamStandsAtTheBarPhase) {
  setInput(picture(kW, kH, [](uint32_t, uint32_t, uint8_t p[4]) { setRgba(p, 90, 90, 90, 255); }));
  set({{ScanBeam, 1}, {BeatSync, 1}, {LineColor, 1}, {LineColorGreen, 1}, {LineColorBlue, 1}});
  const float kPeak = 0.3f * 255; // beam 1 on no lines: 0.3 x lineColor
  const float kHalfRowOff = kPeak * std::exp(-120.0f * 0.5f / kH);
  struct Case {
    float phase; // negative: no beat information sent yet
    std::vector<uint32_t> brightestRows;
    float peak;
  } cases[] = {
      {-1, {89}, kHalfRowOff}, // phase 0 until the host says otherwise: the top edge
      {0.25f, {67}, kPeak},    // beam at uv.y 0.75, the centre of row 67
      {0.5f, {44, 45}, kHalfRowOff},
      {0.75f, {22}, kPeak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    if (c.phase >= 0)
      inst->setBeat(120.0f, c.phase);
    const std::vector<uint8_t> out = render();
    for (uint32_t y = 0; y < kH; ++y) {
      const bool brightest = std::count(c.brightestRows.begin(), c.brightestRows.end(), y) > 0;
      const int distance = int(std::min(std::abs(int(y) - int(c.brightestRows.front())),
                                        std::abs(int(y) - int(c.brightestRows.back()))));
      if (brightest)
        EXPECT_NEAR(at(out, 80, y)[0], c.peak, 1.5f) << "row " << y;
      else if (distance >= 8)
        EXPECT_EQ(rowMax(out, y), 0) << "row " << y;
      else
        EXPECT_LT(at(out, 80, y)[0], c.peak - 1.0f) << "row " << y;
    }
  }
}

TEST_F(LineTracePicture, TransparentInputStaysTransparentWhateverIsDrawn) {
  setInput(picture(kW, kH, [](uint32_t x, uint32_t y, uint8_t p[4]) {
    if (x < kW / 2)
      setRgba(p, 0, 0, 0, 0);
    else
      stripes(x, y, p);
  }));
  set({{Outline, 1}, {Glow, 1}, {Contours, 1}, {ScanBeam, 1}, {BeatSync, 1}, {Video, 1}, {ColorFromVideo, 0.5f},
       {Threshold, 0}});
  const std::vector<uint8_t> out = render();
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW / 2; ++x) {
      const uint8_t* p = at(out, x, y);
      ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << "pixel " << x << "," << y;
    }
  EXPECT_GT(columnsMax(out, 45, kW / 2, kW / 2 + 6, 1), 100) << "lines at the edge of the transparent part";
}

TEST_F(LineTracePicture, RevealUncoversLinesFromTheBottomEdge) {
  setInput(picture(kW, kH, stripes));
  onlyLines();
  set({{LineColor, 1}, {LineColorGreen, 1}, {LineColorBlue, 1}});
  struct Case {
    float reveal;
    uint32_t rowsWithLines; // rows whose centre lies at most reveal + 0.0001 above the bottom
  } cases[] = {{0.0f, 0}, {0.25f, 23}, {0.5f, 45}, {0.9f, 81}, {1.0f, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reveal);
    set({{Reveal, c.reveal}});
    const std::vector<uint8_t> out = render();
    for (uint32_t y = 0; y < kH; ++y) {
      if (y < c.rowsWithLines)
        EXPECT_GT(rowMax(out, y), 200) << "row " << y;
      else
        EXPECT_EQ(rowMax(out, y), 0) << "row " << y;
    }
  }
}

TEST_F(LineTracePicture, PictureInsideALargerTextureIsAddressedThroughMaxUV) {
  const uint8_t magenta[4] = {255, 0, 255, 255};
  const std::vector<uint8_t> pic = picture(kW, kH, [](uint32_t x, uint32_t y, uint8_t p[4]) {
    setRgba(p, uint8_t(x), uint8_t(y * 2), uint8_t((x / 4) % 2 ? 200 : 0), 255);
  });
  setInput(pic, 256, 128, magenta);

  set({{Outline, 0}, {Contours, 0}, {ScanBeam, 0}, {Video, 1}});
  std::vector<uint8_t> out = render();
  int worst = 0;
  for (size_t i = 0; i < out.size(); ++i)
    worst = std::max(worst, std::abs(int(out[i]) - int(pic[i])));
  EXPECT_LE(worst, 1) << "the picture, and none of the texture around it";

  // The wipe works in texture coordinates: the picture's top is at 90/128.
  setInput(picture(kW, kH, stripes), 256, 128, magenta);
  onlyLines();
  struct Case {
    float reveal;
    uint32_t rowsWithLines;
  } cases[] = {{90.0f / 128.0f, 90}, {45.0f / 128.0f, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reveal);
    set({{Reveal, c.reveal}});
    out = render();
    for (uint32_t y = 0; y < kH; ++y) {
      if (y < c.rowsWithLines)
        EXPECT_GT(rowMax(out, y, 2), 200) << "row " << y; // lineColor's blue is 1
      else
        EXPECT_EQ(rowMax(out, y, 2), 0) << "row " << y;
    }
  }
}

TEST_F(LineTracePicture, ContoursFollowTheBrightnessAndStepWithTheBeat) {
  // A grey ramp: brightness x / 159, so with 3 bands (density 0) the iso-lines
  // sit where the brightness is a third and two thirds.
  setInput(picture(kW, kH, [](uint32_t x, uint32_t, uint8_t p[4]) {
    const uint8_t v = uint8_t((x * 255 + 79) / 159);
    setRgba(p, v, v, v, 255);
  }));
  set({{Outline, 0}, {Glow, 0}, {ScanBeam, 0}, {Video, 0}, {Flow, 0}, {Density, 0}, {Contours, 1},
       {Thickness, 1}, {LineColor, 1}, {LineColorGreen, 1}, {LineColorBlue, 1}});
  const std::vector<float> thirds = {1.0f / 3, 2.0f / 3};
  const std::vector<float> sixths = {1.0f / 6, 0.5f, 5.0f / 6};
  struct Case {
    float beatSync;
    float phase; // negative: no beat information sent yet
    std::vector<float> lines, gaps;
  } cases[] = {
      {0, -1, thirds, sixths},
      {1, -1, thirds, sixths},    // bar phase 0: no kick
      {0, 0.25f, thirds, sixths}, // beat lock off: the phase does nothing
      {1, 0.25f, sixths, thirds}, // one beat in: half a band
      {1, 0.5f, thirds, sixths},  // two beats in: a whole band, the same lines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "beatSync " << c.beatSync << ", phase " << c.phase);
    set({{BeatSync, c.beatSync}});
    if (c.phase >= 0)
      inst->setBeat(120.0f, c.phase);
    const std::vector<uint8_t> out = render();
    for (float brightness : c.lines) {
      const int x = int(std::lround(brightness * 159));
      EXPECT_GT(columnsMax(out, 45, x - 2, x + 2), 200) << "line at brightness " << brightness;
    }
    for (float brightness : c.gaps) {
      const int x = int(std::lround(brightness * 159));
      EXPECT_EQ(columnsMax(out, 45, x - 3, x + 3), 0) << "gap at brightness " << brightness;
    }
  }
}

TEST_F(LineTracePicture, ColourFromVideoDrawsTheLinesInTheInputsColour) {
  setInput(picture(kW, kH, [](uint32_t x, uint32_t, uint8_t p[4]) {
    if (x < kW / 2)
      setRgba(p, 128, 0, 0, 255);
    else
      setRgba(p, 0, 0, 128, 255);
  }));
  onlyLines();
  set({{ColorFromVideo, 1}, {Threshold, 0}}); // lineColor keeps its green 0.9
  const std::vector<uint8_t> out = render();
  EXPECT_EQ(rowMax(out, 45, 1), 0) << "no green anywhere";
  const float expected = 1.6f * 128; // full stroke in 1.6 x the input's colour
  EXPECT_NEAR(at(out, kW / 2 - 1, 45)[0], expected, 1.5f);
  EXPECT_EQ(at(out, kW / 2 - 1, 45)[2], 0);
  EXPECT_NEAR(at(out, kW / 2, 45)[2], expected, 1.5f);
  EXPECT_EQ(at(out, kW / 2, 45)[0], 0);
  EXPECT_EQ(at(out, 20, 45)[0], 0) << "no line away from the edge";
}

TEST_F(LineTracePicture, StrokeWidthFollowsThicknessAndTheHaloReachesFurther) {
  // One hard edge between columns 79 and 80, black to white.
  setInput(picture(kW, kH, [](uint32_t x, uint32_t, uint8_t p[4]) {
    const uint8_t v = x < 80 ? 0 : 255;
    setRgba(p, v, v, v, 255);
  }));
  onlyLines();
  set({{LineColor, 1}, {LineColorGreen, 1}, {LineColorBlue, 1}});
  // The stroke lights every pixel whose Sobel taps, w = 1 + 3 x thickness
  // texels away, straddle the edge.
  struct Width {
    float thickness;
    int first, last;
  } widths[] = {{0.0f, 79, 80}, {0.5f, 77, 82}, {1.0f, 76, 83}};
  for (const Width& c : widths) {
    SCOPED_TRACE(testing::Message() << "thickness " << c.thickness);
    set({{Thickness, c.thickness}});
    const std::vector<uint8_t> out = render();
    for (int x = 60; x < 100; ++x)
      EXPECT_EQ(at(out, uint32_t(x), 45)[0], x >= c.first && x <= c.last ? 255 : 0) << "column " << x;
  }
  // The halo: Sobel at 3w, 6w and 9w weighted 1, 1/2 and 1/3, times 0.35 x glow.
  set({{Thickness, 0}, {Glow, 1}});
  const std::vector<uint8_t> out = render();
  struct Halo {
    uint32_t x;
    float weight;
  } halo[] = {{81, 1 + 0.5f + 1 / 3.0f}, {84, 0.5f + 1 / 3.0f}, {88, 1 / 3.0f}, {90, 0}, {71, 1 / 3.0f},
              {75, 0.5f + 1 / 3.0f}};
  for (const Halo& h : halo)
    EXPECT_NEAR(at(out, h.x, 45)[0], h.weight * 0.35f * 255, 1.5f) << "column " << h.x;
}

// The free-running beam and the contour drift run on the instance's clock.
// After a quarter of a second both have moved well away from where they
// started; every check allows for the whole span of clock readings that the
// frame can have seen.
TEST_F(LineTracePicture, FreeRunningBeamAndContourDriftFollowTheClock) {
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  set({{LineColor, 1}, {LineColorGreen, 1}, {LineColorBlue, 1}, {BeatSync, 0}});

  // A flat picture draws no lines: each row shows 0.3 x the beam only, and
  // the beam stands at 1 - fract(time x (0.03 + 0.45 x beamSpeed)).
  setInput(picture(kW, kH, [](uint32_t, uint32_t, uint8_t p[4]) { setRgba(p, 90, 90, 90, 255); }));
  set({{ScanBeam, 1}});
  const auto beam = [](double rowCentre, double beamY) {
    return 0.3 * 255 * std::exp(-120 * std::abs(rowCentre - beamY));
  };
  for (float speed : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(testing::Message() << "beamSpeed " << speed);
    set({{BeamSpeed, speed}});
    const Frame f = renderTimed();
    const double sweepsPerSecond = 0.03 + 0.45 * speed;
    ASSERT_LT(sweepsPerSecond * f.latest, 1.0) << "the beam has not wrapped yet";
    const double lowest = 1 - sweepsPerSecond * f.latest, highest = 1 - sweepsPerSecond * f.earliest;
    for (uint32_t y = 0; y < kH; ++y) {
      const double centre = (y + 0.5) / kH;
      const double nearest = std::clamp(centre, lowest, highest);
      const double farthest = centre - lowest > highest - centre ? lowest : highest;
      const int value = at(f.px, 80, y)[0];
      ASSERT_GE(value, beam(centre, farthest) - 1.5) << "row " << y << ", time " << f.earliest << " to " << f.latest;
      ASSERT_LE(value, beam(centre, nearest) + 1.5) << "row " << y << ", time " << f.earliest << " to " << f.latest;
    }
  }

  // A grey ramp with 3 bands (density 0): iso-lines where
  // 3 x brightness + 0.8 x flow x time is a whole number.
  const auto level = [](uint32_t x) { return uint8_t((x * 255 + 79) / 159); };
  setInput(picture(kW, kH, [&](uint32_t x, uint32_t, uint8_t p[4]) { setRgba(p, level(x), level(x), level(x), 255); }));
  set({{ScanBeam, 0}, {Outline, 0}, {Glow, 0}, {Video, 0}, {Density, 0}, {Contours, 1}, {Thickness, 1}});
  for (float flow : {1.0f, 0.5f}) {
    SCOPED_TRACE(testing::Message() << "flow " << flow);
    set({{Flow, flow}});
    const Frame f = renderTimed();
    std::map<long, int> brightestOnLine; // iso-line -> brightest column the window allows for it
    for (uint32_t x = 18; x < kW - 18; ++x) { // clear of the blur's reach past the picture's sides
      // How close column x comes to an iso-line while the time runs through the window.
      double closest = 1;
      for (int i = 0; i <= 32; ++i) {
        const double v = 3.0 * level(x) / 255 + 0.8 * flow * (f.earliest + (f.latest - f.earliest) * i / 32);
        closest = std::min(closest, std::abs(v - std::round(v)));
      }
      const int value = at(f.px, x, 45)[0];
      if (closest > 0.1) {
        EXPECT_EQ(value, 0) << "column " << x << " is far from every iso-line, time " << f.earliest << " to "
                            << f.latest;
      }
      if (closest < 0.02) {
        const long line = std::lround(3.0 * level(x) / 255 + 0.8 * flow * f.earliest);
        brightestOnLine[line] = std::max(brightestOnLine[line], value);
      }
    }
    EXPECT_GE(brightestOnLine.size(), 2u);
    for (const auto& line : brightestOnLine)
      EXPECT_GT(line.second, 200) << "iso-line " << line.first;
  }
}

// With the wipe closed the lines only show where the beam crosses them:
// beam x (0.3 + 2 x lines), the beam itself not masked.
TEST_F(LineTracePicture, BeamIsNotMaskedByTheRevealAndBrightensTheLinesItCrosses) {
  setInput(picture(kW, kH, stripes));
  onlyLines();
  set({{LineColor, 1}, {LineColorGreen, 1}, {LineColorBlue, 1}, {Thickness, 0}, {Reveal, 1}});
  const std::vector<uint8_t> lines = render(); // the line work alone, all of it shown

  const float strength = 0.4f;
  set({{Reveal, 0}, {ScanBeam, strength}, {BeatSync, 1}});
  inst->setBeat(120.0f, 0.25f); // beam centred on row 67, uv.y 0.75
  const std::vector<uint8_t> out = render();
  double worst = 0;
  uint32_t worstX = 0, worstY = 0, onLines = 0, offLines = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const double l = at(lines, x, y)[0] / 255.0;
      const double b = strength * std::exp(-120 * std::abs((y + 0.5) / kH - 0.75));
      const double expected = 255 * std::min(1.0, b * (0.3 + 2 * l));
      const double miss = std::abs(at(out, x, y)[0] - expected);
      if (miss > worst) {
        worst = miss;
        worstX = x;
        worstY = y;
      }
      if (y == 67) {
        onLines += l == 1.0;
        offLines += l == 0.0;
      }
    }
  EXPECT_LE(worst, 1.5) << "pixel " << worstX << "," << worstY;
  EXPECT_GT(onLines, 20u);
  EXPECT_GT(offLines, 20u);
}

// lc = mix(lineColor, 1.6 x video colour, colorFromVideo); the picture is
// clamp(video colour x video + lc x lines). On a flat input at the row of a
// beat-locked beam, lines is 0.3 x scanBeam exactly.
TEST_F(LineTracePicture, LineColourFromVideoIsClampedOnlyWithTheVideoTerm) {
  const float vid[3] = {204 / 255.0f, 128 / 255.0f, 51 / 255.0f};
  setInput(picture(kW, kH, [](uint32_t, uint32_t, uint8_t p[4]) { setRgba(p, 204, 128, 51, 255); }));
  set({{Contours, 0}, {Glow, 0}, {BeatSync, 1}});
  inst->setBeat(120.0f, 0.25f); // beam centred on row 67
  struct Case {
    const char* what;
    float video, fromVideo, scanBeam, lineColor[3];
  } cases[] = {
      // 1.6 x the red 0.8 is 1.28; cutting it to 1 first would give 0.5 instead of 0.584.
      {"line colour above 1 times a faint line", 0.25f, 1, 1, {0.2f, 0.9f, 1}},
      // Red line term 1.536; cutting it to 1 before the video's -0.4 would give 0.6, not 1.
      {"line term above 1 and a negative video amount", -0.5f, 1, 4, {0.2f, 0.9f, 1}},
      {"half way from the line colour", 0.5f, 0.5f, 1, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set({{Video, c.video}, {ColorFromVideo, c.fromVideo}, {ScanBeam, c.scanBeam}, {LineColor, c.lineColor[0]},
         {LineColorGreen, c.lineColor[1]}, {LineColorBlue, c.lineColor[2]}});
    const std::vector<uint8_t> out = render();
    const float lines = 0.3f * c.scanBeam;
    for (int ch = 0; ch < 3; ++ch) {
      const float lc = c.lineColor[ch] + (1.6f * vid[ch] - c.lineColor[ch]) * c.fromVideo;
      const float expected = std::clamp(vid[ch] * c.video + lc * lines, 0.0f, 1.0f);
      for (uint32_t x : {0u, 80u, 159u})
        EXPECT_NEAR(at(out, x, 67)[ch], expected * 255, 1.5f) << "column " << x << ", channel " << ch;
    }
  }
}

TEST_F(LineTracePicture, PresetValueItselfLeavesThePictureAlone) {
  const qelhost::Image card = qelhost::flippedVertically(qelhost::testCard(kW, kH, 0.0));
  setInput(card.rgba);
  // Everything that draws, none of it moving with the clock.
  set({{Contours, 1}, {Flow, 0}, {Glow, 0.6f}, {Video, 0.3f}, {ScanBeam, 0.5f}, {BeatSync, 1}});
  inst->setBeat(120.0f, 0.3f);
  float params[kParamCount];
  for (uint32_t i = 0; i < kParamCount; ++i)
    params[i] = inst->getParam(i);
  const std::vector<uint8_t> reference = render();
  size_t drawn = 0; // pixels with lines over the dimmed video
  for (size_t i = 0; i < reference.size(); i += 4)
    drawn += reference[i + 1] > 0.3f * card.rgba[i + 1] + 60;
  ASSERT_GT(drawn, 200u);
  // Row 0 is the recorded one and row 9 is refused: none of these writes a
  // parameter, but each reaches the shader's `preset`.
  for (float value : {0.3f, -0.4f, 0.49f, 8.6f}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(inst->setParam(Preset, value), FF_SUCCESS);
    ASSERT_EQ(inst->getParam(Preset), value);
    for (uint32_t i = 1; i < kParamCount; ++i)
      ASSERT_EQ(inst->getParam(i), params[i]) << "parameter " << i;
    const std::vector<uint8_t> out = render();
    EXPECT_EQ(std::inner_product(out.begin(), out.end(), reference.begin(), size_t(0), std::plus<>(),
                                 std::not_equal_to<>()),
              0u)
        << "bytes that differ";
  }
}

TEST_F(LineTracePicture, FrameLeavesTheHostsStateAsItWas) {
  setInput(picture(kW, kH, stripes));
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

} // namespace
