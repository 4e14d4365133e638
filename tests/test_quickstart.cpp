// The quick-start layer on its own: parameter objects, the preset rule, the
// shader assembly and the frame loop. A probe effect registered in this test
// program is driven through the kit's plugMain, on a headless context.
#include "common/QuickPreset.h"
#include "ffgl/ffglqs/FFGLQuickstart.h"

#include "gl_test_env.h"
#include "test_support.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"
#include "host/image.h"
#include "host/plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using qelhost::mixedFloat;
using qelhost::mixedPtr;
using qelhost::mixedU32;

namespace {

// Non-finite inputs used to check how options store values, how the row functions round, and what
// the shader receives.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------
// The probe: one parameter of every kind the kit folds differently.

enum Probe : uint32_t {
  // Each enumerator equals the index at which ProbeEffect adds that parameter, so this list and
  // the constructor's AddParam order must stay in step; kProbeParams ends as 14, the parameter
  // count.
  Mode,        // option, 3 entries, default entry 1
  Colour,      // red, green, blue in a row: one vec3
  ColourGreen,
  ColourBlue,
  Shade,       // hue, saturation, brightness, alpha in a row: one vec4
  ShadeSat,
  ShadeBri,
  ShadeAlpha,
  Pulse,       // event: bool
  Flag,        // boolean: bool
  Samples,     // buffer: not declared
  LonelyRed,   // red without green and blue: float
  Gain,        // range -2 to 3
  LonelyGreen, // green on its own: float
  kProbeParams
};

// The body the next probe is built with.
std::string gProbeBody = "void main() { fragColor = vec4(colour, 1.0); }\n";

// An effect holding one parameter of each kind listed above, with a fragment body read from
// gProbeBody when it is constructed.
class ProbeEffect : public ffglqs::Effect {
public:
  ProbeEffect() {
    // Entry values 0, 1 and 2 with default entry 1, so the host later sees a default of 1.0 and
    // three element names.
    AddParam(ffglqs::ParamOption::Create("mode", {{"Low", 0.0f}, {"Mid", 1.0f}, {"High", 2.0f}}, 1));
    AddParam(ffglqs::Param::Create("colour", FF_TYPE_RED, 0.2f));
    AddParam(ffglqs::Param::Create("colour_green", FF_TYPE_GREEN, 0.4f));
    AddParam(ffglqs::Param::Create("colour_blue", FF_TYPE_BLUE, 0.6f));
    AddParam(ffglqs::Param::Create("shade", FF_TYPE_HUE, 0.0f));
    AddParam(ffglqs::Param::Create("shade_saturation", FF_TYPE_SATURATION, 1.0f));
    AddParam(ffglqs::Param::Create("shade_brightness", FF_TYPE_BRIGHTNESS, 1.0f));
    AddParam(ffglqs::Param::Create("shade_alpha", FF_TYPE_ALPHA, 1.0f));
    AddParam(ffglqs::Param::Create("pulse", FF_TYPE_EVENT, 0.0f));
    AddParam(ffglqs::ParamBool::Create("flag", true));
    AddParam(ffglqs::Param::Create("samples", FF_TYPE_BUFFER, 0.0f));
    AddParam(ffglqs::Param::Create("lonelyRed", FF_TYPE_RED, 0.5f));
    // The default of 2.5 lies inside the range; later tests show values outside -2..3 are stored
    // unclamped.
    AddParam(ffglqs::ParamRange::Create("gain", 2.5f, RangeStruct{-2.0f, 3.0f}));
    AddParam(ffglqs::Param::Create("lonelyGreen", FF_TYPE_GREEN, 0.7f));
    // The body is taken from gProbeBody here, which is why instantiateProbe and the compiler test
    // assign gProbeBody before a probe is built.
    SetFragmentShader(gProbeBody);
  }
};

// The kit calls this on FF_INSTANTIATE_GL and receives the new probe through out; construction
// cannot fail, so it always reports success.
FFResult probeFactory(CFFGLPlugin** out) {
  *out = new ProbeEffect();
  return FF_SUCCESS;
}

// Constructing this global registers probeFactory with the kit, so plugMain calls in this program
// create ProbeEffect instances.
CFFGLPluginInfo probeInfo(probeFactory, "QTST", "Quickstart Probe", 2, 1, 1, 0, FF_EFFECT, "probe", "probe");

// ---------------------------------------------------------------------------
// Driving the probe through plugMain.

float asFloat(FFMixed m) { return qelhost::floatFromBits(m.UIntValue); }

// Sets the body first, then asks plugMain for a GL instance sized to the viewport; a failed
// result, such as a body that does not compile, becomes nullptr.
void* instantiateProbe(const std::string& body, uint32_t width, uint32_t height) {
  gProbeBody = body;
  FFGLViewportStruct viewport{0, 0, width, height};
  // Instantiation is a global call, so no instance pointer is passed; the new instance comes back
  // in PointerValue.
  FFMixed r = plugMain(FF_INSTANTIATE_GL, mixedPtr(&viewport), nullptr);
  return qelhost::pointerFailed(r) ? nullptr : r.PointerValue;
}

// Accepts nullptr, so TearDown and the init test can call it whether or not instantiation worked.
void deinstantiate(void* instance) {
  if (instance)
    plugMain(FF_DEINSTANTIATE_GL, mixedU32(0), instance);
}

// Wraps the float into a SetParameterStruct; the FFResult comes back in UIntValue, though most
// callers ignore it.
FFResult setParam(void* instance, uint32_t index, float value) {
  SetParameterStruct s{};
  s.ParameterNumber = index;
  s.NewParameterValue = mixedFloat(value);
  return plugMain(FF_SET_PARAMETER, mixedPtr(&s), instance).UIntValue;
}

// The bpm and phase here become the bpm and phase uniforms of later frames.
FFResult setBeat(void* instance, float bpm, float phase) {
  SetBeatinfoStruct beat{bpm, phase};
  return plugMain(FF_SET_BEATINFO, mixedPtr(&beat), instance).UIntValue;
}

// Binds the target before the call and passes its FBO as HostFBO; with a null input, zero textures
// are sent and inputTextures stays null.
FFResult process(void* instance, const FFGLTextureStruct* input, const qelhost::Target& target) {
  target.bind();
  // The local copy lets a const input be handed over through the non-const pointer array that
  // ProcessOpenGLStruct holds.
  FFGLTextureStruct copy{};
  FFGLTextureStruct* inputs[1] = {&copy};
  ProcessOpenGLStruct gl{};
  if (input) {
    copy = *input;
    gl.numInputTextures = 1;
    gl.inputTextures = inputs;
  }
  gl.HostFBO = target.fbo();
  return plugMain(FF_PROCESS_OPENGL, mixedPtr(&gl), instance).UIntValue;
}

// A small opaque input the probe can draw over.
struct Scene {
  qelhost::Texture input;
  qelhost::Target target;
  // Fills a gradient whose red rises with x and green with y, each from 0 to 255, over constant
  // blue 40 and full alpha; w and h must both be at least 2 because of the divisions.
  bool make(uint32_t w, uint32_t h, qelhost::TargetFormat format = qelhost::TargetFormat::RGBA8) {
    qelhost::Image picture(w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = picture.at(x, y);
        // Integer division truncates: at w = 16, x = 5 gives 1275 / 15 = 85 and x = 7 gives 1785 /
        // 15 = 119.
        p[0] = uint8_t(x * 255 / (w - 1));
        p[1] = uint8_t(y * 255 / (h - 1));
        p[2] = 40;
        p[3] = 255;
      }
    // The && chain stops at the first step that fails, and make reports true only when the
    // texture, its upload and the target all succeed.
    return input.create(w, h) && input.upload(picture) && target.create(w, h, format);
  }
};

// The fixture sets up a probe instance and a matching scene; TearDown releases the instance even
// when start stopped early, since deinstantiate ignores nullptr.
class ProbeTest : public ::testing::Test {
protected:
  void SetUp() override { QEL_REQUIRE_GL(); }
  void TearDown() override { deinstantiate(instance); }
  void start(const std::string& body, uint32_t w = 16, uint32_t h = 8,
             qelhost::TargetFormat format = qelhost::TargetFormat::RGBA8) {
    // A failed ASSERT here leaves start only, so callers wrap start in ASSERT_NO_FATAL_FAILURE to
    // end the test.
    instance = instantiateProbe(body, w, h);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(scene.make(w, h, format));
  }
  // One frame; the pixel at (x, y), rows counted from the bottom, as floats 0..1.
  std::vector<float> frame() {
    // Clearing to transparent black first means any pixel the probe does not draw reads as zero.
    scene.target.clear(0, 0, 0, 0);
    FFGLTextureStruct in = scene.input.ffgl();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(process(instance, &in, scene.target), FF_SUCCESS);
    return readBack();
  }
  // Half-float targets are read as floats directly; byte targets are scaled by 1/255 so that every
  // expectation is in 0..1.
  std::vector<float> readBack() {
    if (scene.target.format() == qelhost::TargetFormat::RGBA16F)
      return scene.target.readFloats();
    std::vector<uint8_t> bytes = scene.target.readBytes();
    std::vector<float> out(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
      out[i] = bytes[i] / 255.0f;
    return out;
  }
  const float* pixel(const std::vector<float>& pixels, uint32_t x, uint32_t y) const {
    // Four floats per pixel, rows of target width: at width 16, pixel (3, 2) starts at (2 * 16 +
    // 3) * 4 = 140.
    return &pixels[(size_t(y) * scene.target.width() + x) * 4];
  }
  void expectPixel(const std::vector<float>& pixels, uint32_t x, uint32_t y, const float (&rgba)[4],
                   float tolerance = 1.0f / 255.0f) {
    const float* p = pixel(pixels, x, y);
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(p[c], rgba[c], tolerance) << "pixel " << x << "," << y << " channel " << c;
  }

  void* instance = nullptr;
  Scene scene;
};

// ---------------------------------------------------------------------------
// Parameter objects

TEST(QuickstartParams, OptionKeepsValuesThatNameAnEntryAndZeroOtherwise) {
  // Three entries with values 0, 1 and 2, starting at entry 2.
  auto option = ffglqs::ParamOption::Create("mode", {{"a", 0}, {"b", 1}, {"c", 2}}, 2);
  EXPECT_EQ(option->GetType(), uint32_t(FF_TYPE_OPTION));
  EXPECT_EQ(option->GetValue(), 2.0f) << "starts at its default entry";
  struct Case {
    float value;
    float stored;
  } cases[] = {
      {1.0f, 1.0f},      {2.6f, 2.6f},         {2.999f, 2.999f}, {-0.4f, -0.4f},  {0.0f, 0.0f},
      {3.0f, 0.0f},      {-1.0f, 0.0f},        {-1.5f, 0.0f},    {12.0f, 0.0f},   {kNaN, 0.0f},
      {kInf, 0.0f},      {-kInf, 0.0f},        {1e20f, 0.0f},    {-3e9f, 0.0f},
  };
  // The cases fit this rule: a value is kept when truncating it toward zero gives an entry index
  // 0..2, so -0.4 and 2.999 stay; 3, -1, the large values, NaN and the infinities are stored as 0.
  for (const Case& c : cases) {
    option->SetValue(1.0f); // something nonzero, so that storing 0 shows
    option->SetValue(c.value);
    EXPECT_EQ(option->GetValue(), c.stored) << "value " << c.value;
  }
}

// Range, plain and boolean parameters store values as given, even when outside 0..1 or fractional
// for a boolean, and a range parameter keeps NaN.
TEST(QuickstartParams, OtherKindsStoreExactlyWhatTheyAreGiven) {
  auto range = ffglqs::ParamRange::Create("gain", 0.25f, RangeStruct{0.0f, 1.0f});
  auto plain = ffglqs::Param::Create("tint", FF_TYPE_RED, 0.5f);
  auto flag = ffglqs::ParamBool::Create("flag", true);
  EXPECT_EQ(range->GetType(), uint32_t(FF_TYPE_STANDARD));
  EXPECT_EQ(flag->GetType(), uint32_t(FF_TYPE_BOOLEAN));
  EXPECT_EQ(flag->GetValue(), 1.0f);
  EXPECT_EQ(ffglqs::ParamBool::Create("off")->GetValue(), 0.0f);
  for (float v : {1.7f, -0.5f, 1e9f, 0.3f}) {
    ffglqs::Param* const kinds[] = {range.get(), plain.get(), flag.get()};
    for (ffglqs::Param* p : kinds) {
      p->SetValue(v);
      EXPECT_EQ(p->GetValue(), v) << p->GetName();
    }
  }
  range->SetValue(kNaN);
  EXPECT_TRUE(std::isnan(range->GetValue()));
}

// ---------------------------------------------------------------------------
// The preset rule

TEST(QuickPresetRows, RoundingFunctions) {
  // The halfUp cases fit adding 0.5 and then truncating toward zero: -0.6 gives -0.1 and then 0,
  // and -2.6 gives -2.1 and then -2. Values at or beyond 2^31 in size and non-finite values give
  // INT32_MIN from both functions.
  struct Case {
    float value;
    int32_t halfUp;
    int32_t truncated;
  } cases[] = {
      {0.0f, 0, 0},           {2.49f, 2, 2},          {2.5f, 3, 2},
      {2.6f, 3, 2},           {0.99f, 1, 0},          {-0.4f, 0, 0},
      {-0.5f, 0, 0},          {-0.6f, 0, 0},          {-1.5f, -1, -1},
      {8.6f, 9, 8},           {9.99f, 10, 9},         {-2.6f, -2, -2},
      {2147483520.0f, 2147483520, 2147483520}, // the largest float below 2^31; + 0.5 is lost to rounding
      {2147483648.0f, INT32_MIN, INT32_MIN},   {-2147483648.0f, INT32_MIN, INT32_MIN},
      {-2147483904.0f, INT32_MIN, INT32_MIN},  {kNaN, INT32_MIN, INT32_MIN},
      {kInf, INT32_MIN, INT32_MIN},            {-kInf, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qel::presetRowHalfUp(c.value), c.halfUp) << "value " << c.value;
    EXPECT_EQ(qel::presetRowTruncate(c.value), c.truncated) << "value " << c.value;
  }
}

// A plug-in with a preset selector, three written parameters and one the rows
// do not reach.
class RuleProbe : public ffglqs::Plugin {
public:
  // Every entry differs, so reading parameters 1..3 shows which row was written; row r holds the
  // values for parameters 1, 2 and 3.
  static constexpr float kTable[3][3] = {{0.1f, 0.2f, 0.3f}, {1.1f, 1.2f, 1.3f}, {2.1f, 2.2f, 2.3f}};
  RuleProbe() {
    // Parameter 0 selects the row, parameters 1..3 receive a row's three values, and parameter 4
    // lies past the columns the rows cover.
    AddParam(ffglqs::ParamOption::Create("preset", {{"A", 0}, {"B", 1}, {"C", 2}}, 0));
    for (const char* name : {"p1", "p2", "p3", "untouched"})
      AddParam(ffglqs::ParamRange::Create(name, 0.5f, RangeStruct{0, 1}));
  }
  // The base call stores the selector value first; only index 0 then runs the rule with the raw
  // value, and the rule updates lastPreset.
  FFResult SetFloatParameter(uint32_t index, float value) override {
    FFResult r = ffglqs::Plugin::SetFloatParameter(index, value);
    if (index == 0)
      qel::applyQuickPreset(*this, lastPreset, rule, value);
    return r;
  }
  // Drains up to eight pending parameter events into (index, flags) pairs; the tests expect each
  // call to return only the events raised since the previous one.
  std::vector<std::pair<uint32_t, uint64_t>> events() {
    ParamEventStruct buffer[8];
    uint32_t n = CollectParamEvents(buffer, 8);
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (uint32_t i = 0; i < n; ++i)
      out.emplace_back(buffer[i].ParameterNumber, buffer[i].eventFlags);
    return out;
  }
  // -1 means no row has been seen, so the first selector value is only recorded.
  int32_t lastPreset = -1;
  // Rows are chosen by presetRowHalfUp from a 3 by 3 table read through a flat pointer.
  qel::QuickPresetRule rule{qel::presetRowHalfUp, 3, 3, &kTable[0][0]};
};

// Trace: 2.0 records row 2 and writes nothing, so p1 keeps 0.5. Then 1.0 is a new row, so
// parameters 1..3 become 1.1, 1.2 and 1.3, each raising a value event, while the direct write of
// 0.9 to parameter 4 raises none.
TEST(QuickPresetRule, FirstValueIsOnlyRecordedThenNewRowsWriteOneToM) {
  RuleProbe probe;
  probe.SetFloatParameter(0, 2.0f);
  EXPECT_EQ(probe.lastPreset, 2);
  EXPECT_TRUE(probe.events().empty());
  EXPECT_EQ(probe.GetFloatParameter(1), 0.5f);

  probe.SetFloatParameter(4, 0.9f);
  probe.SetFloatParameter(0, 1.0f);
  EXPECT_EQ(probe.lastPreset, 1);
  for (uint32_t i = 1; i <= 3; ++i)
    EXPECT_EQ(probe.GetFloatParameter(i), RuleProbe::kTable[1][i - 1]) << i;
  EXPECT_EQ(probe.GetFloatParameter(4), 0.9f) << "a parameter past M is never written";
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {
      {1, FF_EVENT_FLAG_VALUE}, {2, FF_EVENT_FLAG_VALUE}, {3, FF_EVENT_FLAG_VALUE}};
  EXPECT_EQ(probe.events(), expected);
}

// 3.0 rounds to row 3, NaN and 1e12 give INT32_MIN, and -3.0 gives trunc(-2.5) = -2; all are
// recorded in lastPreset, but none is a table row, so nothing is written.
TEST(QuickPresetRule, RowsOutsideTheTableAreRecordedButWriteNothing) {
  RuleProbe probe;
  probe.SetFloatParameter(0, 0.0f);
  probe.SetFloatParameter(1, 0.77f);
  for (float value : {3.0f, kNaN, 1e12f, -3.0f}) {
    probe.SetFloatParameter(0, value);
    EXPECT_EQ(probe.lastPreset, qel::presetRowHalfUp(value));
    EXPECT_EQ(probe.GetFloatParameter(1), 0.77f) << value;
    EXPECT_TRUE(probe.events().empty()) << value;
  }
  // After a refused row, even the row applied last is applied again.
  probe.SetFloatParameter(0, 0.0f);
  EXPECT_EQ(probe.GetFloatParameter(1), RuleProbe::kTable[0][0]);
  EXPECT_EQ(probe.events().size(), 3u);
}

// Row -1 returns lastPreset to its starting state, so row 1 is only recorded and row 2 after it
// writes.
TEST(QuickPresetRule, RowMinusOneStartsOverSoTheNextRowIsOnlyRecorded) {
  RuleProbe probe;
  probe.SetFloatParameter(0, 0.0f);
  probe.SetFloatParameter(0, -1.6f); // trunc(-1.1) = -1
  EXPECT_EQ(probe.lastPreset, -1);
  probe.SetFloatParameter(0, 1.0f);
  EXPECT_EQ(probe.lastPreset, 1);
  EXPECT_EQ(probe.GetFloatParameter(1), 0.5f);
  EXPECT_TRUE(probe.events().empty());
  probe.SetFloatParameter(0, 2.0f);
  EXPECT_EQ(probe.GetFloatParameter(3), RuleProbe::kTable[2][2]);
  EXPECT_EQ(probe.events().size(), 3u);
}

// ---------------------------------------------------------------------------
// Records, storage and shader assembly (no OpenGL needed)

TEST(QuickstartPlugin, SetAndGetFollowTheParameterObjects) {
  ProbeEffect probe;
  EXPECT_EQ(probe.GetNumParams(), uint32_t(kProbeParams));
  // Indices at or past the count are refused on set and read as 0.0 on get.
  EXPECT_EQ(probe.SetFloatParameter(kProbeParams, 0.5f), FF_FAIL);
  EXPECT_EQ(probe.SetFloatParameter(1000, 0.5f), FF_FAIL);
  EXPECT_EQ(probe.GetFloatParameter(kProbeParams), 0.0f);
  EXPECT_EQ(probe.GetFloatParameter(UINT32_MAX), 0.0f);

  // A range parameter accepts 7.5 above its maximum of 3; an option value of 5 names no entry and
  // is stored as 0.
  EXPECT_EQ(probe.SetFloatParameter(Gain, 7.5f), FF_SUCCESS);
  EXPECT_EQ(probe.GetFloatParameter(Gain), 7.5f) << "unclamped";
  EXPECT_EQ(probe.SetFloatParameter(Mode, 5.0f), FF_SUCCESS);
  EXPECT_EQ(probe.GetFloatParameter(Mode), 0.0f) << "names no entry";
  EXPECT_EQ(probe.SetFloatParameter(Mode, 1.25f), FF_SUCCESS);
  EXPECT_EQ(probe.GetFloatParameter(Mode), 1.25f);
  // 1.25 is kept as stored, and its display is the name of entry 1.
  EXPECT_STREQ(probe.GetParameterDisplay(Mode), "Mid");
  EXPECT_EQ(probe.GetParam(kProbeParams), nullptr);
}

// The source is a fixed header of frame uniforms, the coordinate and the input sampler, then one
// uniform per run of parameters in order, then the body unchanged. The three colour channels fold
// into a vec3 and the four shade channels into a vec4, each named after its first parameter; event
// and boolean become bool; option, range and lone colour channels become float; the buffer
// parameter gets none.
TEST(QuickstartPlugin, AssemblyDeclaresOneUniformPerRunInOrder) {
  ProbeEffect probe;
  const std::string source = probe.BuildFragmentSource();
  const std::string expectedStart = "#version 410 core\n"
                                    "out vec4 fragColor;\n"
                                    "uniform vec2 resolution;\n"
                                    "uniform float time;\n"
                                    "uniform float deltaTime;\n"
                                    "uniform int frame;\n"
                                    "uniform float bpm;\n"
                                    "uniform float phase;\n"
                                    "in vec2 i_uv;\n"
                                    "uniform sampler2D inputTexture;\n"
                                    "uniform float mode;\n"
                                    "uniform vec3 colour;\n"
                                    "uniform vec4 shade;\n"
                                    "uniform bool pulse;\n"
                                    "uniform bool flag;\n"
                                    "uniform float lonelyRed;\n"
                                    "uniform float gain;\n"
                                    "uniform float lonelyGreen;\n";
  // Compared against gProbeBody as it is now, so whatever an earlier test assigned does not
  // matter.
  EXPECT_EQ(source, expectedStart + gProbeBody);
}

TEST(QuickstartPlugin, EffectVertexShaderScalesTheCoordinateByMaxUV) {
  ProbeEffect probe;
  const std::string& vs = probe.GetVertexShaderSource();
  EXPECT_NE(vs.find("#version 410 core"), std::string::npos);
  EXPECT_NE(vs.find("uniform vec2 maxUV;"), std::string::npos);
  EXPECT_NE(vs.find("layout(location = 0) in vec4 vPosition;"), std::string::npos);
  EXPECT_NE(vs.find("layout(location = 1) in vec2 vUV;"), std::string::npos);
  // The vertex shader multiplies each texture coordinate by maxUV before handing it on as i_uv.
  EXPECT_NE(vs.find("i_uv = vUV * maxUV;"), std::string::npos);
}

TEST(QuickstartPlugin, AssembledProbeShadersPassTheReferenceCompiler) {
  // Skipped unless glslangValidator is present; the body reads every declared uniform, so each
  // generated type must match its use.
  QEL_NEEDS_LINUX_TOOL("glslangValidator");
  gProbeBody = "void main() {\n"
               "  vec4 c = texture(inputTexture, i_uv) * shade;\n"
               "  fragColor = vec4(c.rgb * colour + (flag ? mode : gain) + (pulse ? lonelyRed : lonelyGreen), c.a);\n"
               "  fragColor.r += resolution.x * time * deltaTime * float(frame) * bpm * phase;\n"
               "}\n";
  ProbeEffect probe;
  EXPECT_EQ(qeltest::validateGlsl(probe.BuildFragmentSource(), "qs_probe.frag"), 0);
  EXPECT_EQ(qeltest::validateGlsl(probe.GetVertexShaderSource(), "qs_probe.vert"), 0);
}

// ---------------------------------------------------------------------------
// What the host sees through plugMain

TEST(QuickstartRecords, HostSeesOneRecordPerParameter) {
  // The probe lives in this program: its own plugMain answers.
  EXPECT_EQ(plugMain(FF_GET_NUM_PARAMETERS, mixedU32(0), nullptr).UIntValue, uint32_t(kProbeParams));
  // The probe takes exactly one input frame, both as minimum and as maximum.
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, mixedU32(FF_CAP_MINIMUM_INPUT_FRAMES), nullptr).UIntValue, 1u);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, mixedU32(FF_CAP_MAXIMUM_INPUT_FRAMES), nullptr).UIntValue, 1u);

  // The host sees each channel with its own type and name, unfolded, and the range parameter as a
  // standard type; an option's default is its entry value, 1.0.
  struct Expected {
    const char* name;
    uint32_t type;
    float defaultValue;
  } expected[kProbeParams] = {
      {"mode", FF_TYPE_OPTION, 1.0f},
      {"colour", FF_TYPE_RED, 0.2f},
      {"colour_green", FF_TYPE_GREEN, 0.4f},
      {"colour_blue", FF_TYPE_BLUE, 0.6f},
      {"shade", FF_TYPE_HUE, 0.0f},
      {"shade_saturation", FF_TYPE_SATURATION, 1.0f},
      {"shade_brightness", FF_TYPE_BRIGHTNESS, 1.0f},
      {"shade_alpha", FF_TYPE_ALPHA, 1.0f},
      {"pulse", FF_TYPE_EVENT, 0.0f},
      {"flag", FF_TYPE_BOOLEAN, 1.0f},
      {"samples", FF_TYPE_BUFFER, 0.0f},
      {"lonelyRed", FF_TYPE_RED, 0.5f},
      {"gain", FF_TYPE_STANDARD, 2.5f},
      {"lonelyGreen", FF_TYPE_GREEN, 0.7f},
  };
  for (uint32_t i = 0; i < kProbeParams; ++i) {
    FFMixed name = plugMain(FF_GET_PARAMETER_NAME, mixedU32(i), nullptr);
    ASSERT_FALSE(qelhost::pointerFailed(name));
    EXPECT_STREQ(static_cast<const char*>(name.PointerValue), expected[i].name);
    EXPECT_EQ(plugMain(FF_GET_PARAMETER_TYPE, mixedU32(i), nullptr).UIntValue, expected[i].type) << i;
    // Defaults come back as float bits in UIntValue, hence asFloat.
    EXPECT_EQ(asFloat(plugMain(FF_GET_PARAMETER_DEFAULT, mixedU32(i), nullptr)), expected[i].defaultValue) << i;
  }

  GetRangeStruct range{};
  range.parameterNumber = Gain;
  // The range query fills the struct passed in, and the reported bounds are those given at
  // creation.
  ASSERT_EQ(plugMain(FF_GET_RANGE, mixedPtr(&range), nullptr).UIntValue, FF_SUCCESS);
  EXPECT_EQ(range.range.min, -2.0f);
  EXPECT_EQ(range.range.max, 3.0f);

  // Element values equal the entry values 0, 1 and 2 from the constructor.
  ASSERT_EQ(plugMain(FF_GET_NUM_PARAMETER_ELEMENTS, mixedU32(Mode), nullptr).UIntValue, 3u);
  const char* names[] = {"Low", "Mid", "High"};
  for (uint32_t e = 0; e < 3; ++e) {
    GetParameterElementNameStruct q{Mode, e};
    FFMixed name = plugMain(FF_GET_PARAMETER_ELEMENT_NAME, mixedPtr(&q), nullptr);
    ASSERT_FALSE(qelhost::pointerFailed(name));
    EXPECT_STREQ(static_cast<const char*>(name.PointerValue), names[e]);
    EXPECT_EQ(asFloat(plugMain(FF_GET_PARAMETER_ELEMENT_VALUE, mixedPtr(&q), nullptr)), float(e));
  }
}

// ---------------------------------------------------------------------------
// Frames

TEST_F(ProbeTest, ColourChannelsArriveAsOneVec3) {
  // Defaults 0.2, 0.4 and 0.6 arrive as one vec3, and setting green alone changes only its second
  // component.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = vec4(colour, 1.0); }\n"));
  std::vector<float> px = frame();
  expectPixel(px, 3, 2, {0.2f, 0.4f, 0.6f, 1.0f});
  setParam(instance, ColourGreen, 0.9f);
  px = frame();
  expectPixel(px, 3, 2, {0.2f, 0.9f, 0.6f, 1.0f});
}

TEST_F(ProbeTest, HueSaturationBrightnessAlphaArriveAsRgbAndAlpha) {
  // The kit turns hue, saturation and brightness into RGB before upload. For 0.5, 0.5, 0.8 the
  // maximum is 0.8 and the minimum is 0.8 * (1 - 0.5) = 0.4, with hue 0.5 giving cyan, so the
  // pixel is 0.4, 0.8, 0.8.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = shade; }\n"));
  struct Case {
    float h, s, b, a;
    float rgba[4];
  } cases[] = {
      {0.0f, 1.0f, 1.0f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}},
      {1.0f / 3.0f, 1.0f, 1.0f, 1.0f, {0.0f, 1.0f, 0.0f, 1.0f}},
      {2.0f / 3.0f, 1.0f, 0.5f, 1.0f, {0.0f, 0.0f, 0.5f, 1.0f}},
      {0.5f, 0.5f, 0.8f, 0.6f, {0.4f, 0.8f, 0.8f, 0.6f}},
      {1.0f / 12.0f, 1.0f, 1.0f, 1.0f, {1.0f, 0.5f, 0.0f, 1.0f}}, // orange, between red and yellow
      {0.75f, 0.0f, 0.3f, 1.0f, {0.3f, 0.3f, 0.3f, 1.0f}},         // no saturation: grey
      {1.5f, 1.0f, 1.0f, 1.0f, {0.0f, 1.0f, 1.0f, 1.0f}},          // hue wraps: 1.5 is cyan
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hsba " << c.h << " " << c.s << " " << c.b << " " << c.a);
    setParam(instance, Shade, c.h);
    setParam(instance, ShadeSat, c.s);
    setParam(instance, ShadeBri, c.b);
    setParam(instance, ShadeAlpha, c.a);
    std::vector<float> px = frame();
    // A slightly wider tolerance than one step allows rounding in the conversion.
    expectPixel(px, 0, 0, c.rgba, 1.5f / 255.0f);
  }
}

TEST_F(ProbeTest, BooleansAreTrueForAnyNonzeroValueAndOptionsArriveAsFloats) {
  // Red shows pulse, green shows flag, and blue shows mode divided by 4, so a mode of 2.6 gives
  // 0.65.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = vec4(pulse ? 1.0 : 0.0, flag ? 1.0 : 0.0, mode / 4.0, 1.0); }\n"));
  struct Case {
    float pulse, flag, mode;
    float rgba[4];
  } cases[] = {
      {0.0f, 1.0f, 1.0f, {0, 1, 0.25f, 1}}, {0.25f, 0.0f, 2.6f, {1, 0, 0.65f, 1}},
      {-1.0f, 1e-6f, 0.0f, {1, 1, 0, 1}},   {0.0f, 0.0f, 7.0f, {0, 0, 0, 1}}, // 7 names no option: 0
  };
  for (const Case& c : cases) {
    setParam(instance, Pulse, c.pulse);
    setParam(instance, Flag, c.flag);
    setParam(instance, Mode, c.mode);
    std::vector<float> px = frame();
    expectPixel(px, 1, 1, c.rgba);
  }
}

TEST_F(ProbeTest, NonFiniteValuesReachTheShaderAsZeroButStayStored) {
  // Defaults gain 2.5 and green 0.4 are nonzero, so the first frame is black; after NaN and
  // -infinity the shader sees zeros.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = vec4(gain == 0.0 ? 1.0 : 0.0, colour.g == 0.0 ? 1.0 : 0.0, 0.0, 1.0); }\n"));
  std::vector<float> px = frame();
  expectPixel(px, 0, 0, {0, 0, 0, 1});
  setParam(instance, Gain, kNaN);
  setParam(instance, ColourGreen, -kInf);
  px = frame();
  expectPixel(px, 0, 0, {1, 1, 0, 1});
  // The stored value remains NaN even though the shader received 0.
  EXPECT_TRUE(std::isnan(asFloat(plugMain(FF_GET_PARAMETER, mixedU32(Gain), instance))));
}

TEST_F(ProbeTest, FrameUniformsCountFramesAndFollowTheHost) {
  // A half-float target keeps values finer than one byte step; 40 by 20 divided by 100 gives 0.4
  // and 0.2.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = vec4(resolution / 100.0, bpm / 1000.0, phase); }\n", 40, 20,
        qelhost::TargetFormat::RGBA16F));
  std::vector<float> px = frame();
  // Before any beat information: 120 and 0.
  expectPixel(px, 0, 0, {0.4f, 0.2f, 0.12f, 0.0f}, 1e-3f);
  // 128 bpm divided by 1000 gives 0.128, and the phase passes through as alpha.
  setBeat(instance, 128.0f, 0.375f);
  px = frame();
  expectPixel(px, 0, 0, {0.4f, 0.2f, 0.128f, 0.375f}, 1e-3f);

  FFGLViewportStruct resized{0, 0, 30, 10};
  // The target stays 40 by 20; only the resolution uniform follows the resize, to 0.3 and 0.1,
  // while the beat values persist.
  ASSERT_EQ(plugMain(FF_RESIZE, mixedPtr(&resized), instance).UIntValue, FF_SUCCESS);
  px = frame();
  expectPixel(px, 0, 0, {0.3f, 0.1f, 0.128f, 0.375f}, 1e-3f);
}

TEST_F(ProbeTest, TimeRunsFromConstructionAndDeltaTimeIsTheStep) {
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const Clock::time_point beforeInstantiation = Clock::now();
  // Time is bounded below by the wait after instantiation and above by the time elapsed since
  // before it, so it must start at construction.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = vec4(time, deltaTime, float(frame), 1.0); }\n", 4, 4,
        qelhost::TargetFormat::RGBA16F));
  const Clock::time_point instantiated = Clock::now();
  // The clock already runs while the host waits before its first frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double waited = seconds(Clock::now() - instantiated);
  std::vector<float> first = frame();
  const double bound1 = seconds(Clock::now() - beforeInstantiation);
  std::vector<float> second = frame();
  const double bound2 = seconds(Clock::now() - beforeInstantiation);

  const float* a = pixel(first, 0, 0);
  const float* b = pixel(second, 0, 0);
  const float halfStep = 1.0f / 1024.0f; // relative precision of a half float
  EXPECT_GE(a[0], waited * (1 - halfStep)) << "the first frame's time includes the wait before it";
  EXPECT_LE(a[0], bound1 * (1 + halfStep));
  // On the first frame deltaTime equals time, and the frame counter starts at 1.
  EXPECT_NEAR(a[1], a[0], a[0] * halfStep) << "the first frame's step is the time itself";
  EXPECT_EQ(a[2], 1.0f);
  EXPECT_GT(b[0], a[0]);
  EXPECT_LE(b[0], bound2 * (1 + halfStep));
  // deltaTime on the second frame is the difference between the two times, within half-float
  // precision of their sum.
  EXPECT_NEAR(b[1], b[0] - a[0], (b[0] + a[0]) * halfStep);
  EXPECT_EQ(b[2], 2.0f);
}

TEST_F(ProbeTest, CoordinateCoversThePictureInsideItsTexture) {
  // maxUV is the picture size over the hardware size: 16 / 64 = 0.25, and a hardware size of 0
  // leaves 1. Pixel centres give i_uv; for x = 5 that is 5.5 / 16 = 0.34375, times maxU.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n", 16, 8, qelhost::TargetFormat::RGBA16F));
  struct Case {
    uint32_t hardwareW, hardwareH;
    float maxU, maxV;
  } cases[] = {
      {16, 8, 1.0f, 1.0f},
      {64, 32, 0.25f, 0.25f},
      {32, 8, 0.5f, 1.0f},
      {0, 0, 1.0f, 1.0f}, // no hardware size: the picture fills the texture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hardware " << c.hardwareW << "x" << c.hardwareH);
    FFGLTextureStruct in = scene.input.ffgl();
    in.HardwareWidth = c.hardwareW;
    in.HardwareHeight = c.hardwareH;
    scene.target.clear(0, 0, 0, 0);
    ASSERT_EQ(process(instance, &in, scene.target), FF_SUCCESS);
    std::vector<float> px = readBack();
    for (uint32_t y : {0u, 7u})
      for (uint32_t x : {0u, 5u, 15u}) {
        const float* p = pixel(px, x, y);
        EXPECT_NEAR(p[0], (x + 0.5f) / 16.0f * c.maxU, 2e-3f) << x << "," << y;
        EXPECT_NEAR(p[1], (y + 0.5f) / 8.0f * c.maxV, 2e-3f) << x << "," << y;
      }
  }
}

TEST_F(ProbeTest, InputIsSampledOnUnitZero) {
  // The expected values recompute Scene's gradient; green is inverted because picture row 0 is
  // uploaded as the top while readback row 0 is the bottom, so y = 0 expects 255.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = texture(inputTexture, i_uv); }\n", 16, 8));
  std::vector<float> px = frame();
  for (uint32_t x : {0u, 7u, 15u})
    for (uint32_t y : {0u, 7u}) {
      const float* p = pixel(px, x, y);
      EXPECT_NEAR(p[0], float(x * 255 / 15) / 255.0f, 1.0f / 255.0f);
      EXPECT_NEAR(p[1], float((7 - y) * 255 / 7) / 255.0f, 1.0f / 255.0f) << "picture rows are top first";
    }
}

TEST_F(ProbeTest, WithoutAnInputNothingIsDrawnAndTheFrameFails) {
  // A missing input or a zero handle fails the frame and leaves the clear colour untouched, so
  // nothing is drawn.
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = vec4(1.0); }\n", 8, 8));
  FFGLTextureStruct noHandle = scene.input.ffgl();
  noHandle.Handle = 0;
  for (const FFGLTextureStruct* in : {static_cast<const FFGLTextureStruct*>(nullptr),
                                      static_cast<const FFGLTextureStruct*>(&noHandle)}) {
    scene.target.clear(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(process(instance, in, scene.target), FF_FAIL);
    std::vector<float> px = readBack();
    expectPixel(px, 4, 4, {0.25f, 0.5f, 0.75f, 1.0f}, 1.0f / 255.0f);
  }
  // A count of one with a null texture pointer fails as well; this call goes straight to plugMain
  // without binding the target.
  ProcessOpenGLStruct nullInputs{};
  nullInputs.numInputTextures = 1;
  FFGLTextureStruct* none[1] = {nullptr};
  nullInputs.inputTextures = none;
  EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, mixedPtr(&nullInputs), instance).UIntValue, FF_FAIL);
}

TEST_F(ProbeTest, FrameLeavesBindingsAtZeroAndRaisesNoError) {
  ASSERT_NO_FATAL_FAILURE(start("void main() { fragColor = texture(inputTexture, i_uv) * vec4(colour, 1.0); }\n", 8, 8));
  scene.target.clear(0, 0, 0, 0);
  // Earlier errors are drained first, so any error found afterwards belongs to this frame.
  qelhost::drainGLErrors();
  const qelhost::GLStateSnapshot before = qelhost::captureGLState();
  FFGLTextureStruct in = scene.input.ffgl();
  ASSERT_EQ(process(instance, &in, scene.target), FF_SUCCESS);
  const qelhost::GLStateSnapshot after = qelhost::captureGLState();
  EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
  EXPECT_EQ(after.program, 0);
  EXPECT_EQ(after.activeTextureUnit, 0);
  EXPECT_EQ(after.textureBinding2D[0], 0);
  EXPECT_EQ(after.vertexArray, 0);
  EXPECT_EQ(after.arrayBuffer, 0);
  // Apart from the bindings checked above, no captured state differs between before and after.
  EXPECT_EQ(before.differences(after), std::vector<std::string>{});
}

TEST(QuickstartInit, ABodyThatDoesNotCompileFailsTheInstantiation) {
  QEL_REQUIRE_GL();
  // A body naming an undeclared identifier fails to compile, so instantiation yields nullptr.
  void* instance = instantiateProbe("void main() { fragColor = vec4(notDeclared); }\n", 8, 8);
  EXPECT_EQ(instance, nullptr);
  deinstantiate(instance);
  // A body that redeclares a kit uniform fails the same way.
  instance = instantiateProbe("uniform float time;\nvoid main() { fragColor = vec4(time); }\n", 8, 8);
  EXPECT_EQ(instance, nullptr);
  deinstantiate(instance);
  // And the library still makes good instances afterwards.
  instance = instantiateProbe("void main() { fragColor = vec4(1.0); }\n", 8, 8);
  EXPECT_NE(instance, nullptr);
  deinstantiate(instance);
}

} // namespace
