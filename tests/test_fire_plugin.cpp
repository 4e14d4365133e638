// The fire library as a host sees it: everything goes through its plugMain.
#include "gl_test_env.h"
#include "test_support.h"
#include "host/plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>

using qelhost::Library;
using qelhost::mixedFloat;
using qelhost::mixedPtr;
using qelhost::mixedU32;

namespace {

const char* kFirePath = QEL_PLUGIN_DIR "/QelFire" QEL_PLUGIN_SUFFIX;

class FirePlugin : public ::testing::Test {
protected:
  // ASSERT_TRUE inside SetUp ends the test as soon as loading fails, so no test body runs against
  // an unloaded library, and the streamed lib.error() text explains why it failed.
  void SetUp() override { ASSERT_TRUE(lib.load(kFirePath)) << lib.error(); }
  Library lib;
};

// The helper checks the record's four-character id, display name and description together, as the
// host reads them after loading.
TEST_F(FirePlugin, RecordAndExtendedInfo) {
  qeltest::expectEffectRecord(lib.record(), "QL05", "Vyn05 Fire",
                             "fire + embers from the input: curl-noise flame sim, GPU sparks, glow, smoke, audio flare");
}

// Each entry's position in this table is the parameter number the host uses, so order matters as
// much as the values: 0 is Preset and 20 is the FFT buffer.
TEST_F(FirePlugin, ParametersAsTheHostListsThem) {
  struct Expected {
    const char* name;
    uint32_t type;
    float defaultValue;
  } expected[] = {
      {"Preset", FF_TYPE_OPTION, 0},         {"Palette", FF_TYPE_OPTION, 0},
      {"Emit From", FF_TYPE_OPTION, 0},      {"Threshold", FF_TYPE_STANDARD, 0.35f},
      {"Intensity", FF_TYPE_STANDARD, 0.55f}, {"Flame Height", FF_TYPE_STANDARD, 0.5f},
      {"Rise Speed", FF_TYPE_STANDARD, 0.4f}, {"Turbulence", FF_TYPE_STANDARD, 0.45f},
      {"Turb Scale", FF_TYPE_STANDARD, 0.45f}, {"Wind", FF_TYPE_STANDARD, 0.5f},
      {"Embers", FF_TYPE_STANDARD, 0.3f},     {"Ember Size", FF_TYPE_STANDARD, 0.35f},
      {"Smoke", FF_TYPE_STANDARD, 0.3f},      {"Glow", FF_TYPE_STANDARD, 0.45f},
      {"Video Mix", FF_TYPE_STANDARD, 1.0f},  {"Detail", FF_TYPE_STANDARD, 0.5f},
      {"Audio React", FF_TYPE_STANDARD, 0},   {"Bass > Flare", FF_TYPE_STANDARD, 0.6f},
      {"High > Embers", FF_TYPE_STANDARD, 0.5f}, {"BPM Flare", FF_TYPE_STANDARD, 0},
      {"FFT", FF_TYPE_BUFFER, 0},
  };
  // The count is asserted first because the loop below indexes params() up to 20 with a fixed
  // bound, and a shorter list would be read out of range.
  ASSERT_EQ(lib.params().size(), 21u);
  for (uint32_t i = 0; i < 21; ++i) {
    const qelhost::ParamInfo& p = lib.params()[i];
    EXPECT_EQ(p.name, expected[i].name) << i;
    EXPECT_EQ(p.type, expected[i].type) << i;
    EXPECT_EQ(p.defaultValue, expected[i].defaultValue) << i;
    // Only standard (slider) parameters are expected to report a known 0..1 range with standard
    // usage; the three option parameters and the FFT buffer are checked separately.
    if (p.type == FF_TYPE_STANDARD) {
      EXPECT_TRUE(p.rangeKnown);
      EXPECT_EQ(p.min, 0.0f);
      EXPECT_EQ(p.max, 1.0f);
      EXPECT_EQ(p.usage, uint32_t(FF_USAGE_STANDARD));
    }
    EXPECT_TRUE(p.visible);
  }
  // The spectrum is the last parameter: a 1024-element buffer with FFT usage, and the library's
  // fftParam() must point at the same index 20.
  const qelhost::ParamInfo& fft = lib.params()[20];
  EXPECT_EQ(fft.numElements, 1024u);
  EXPECT_EQ(fft.usage, uint32_t(FF_USAGE_FFT));
  EXPECT_EQ(lib.fftParam(), 20);

  const std::vector<std::vector<std::string>> options = {
      {"Calm Flames", "Blue Spirit", "Plasma Aura", "Toxic Smoke", "White Ghost", "Ember Drift", "Motion Burn",
       "Fire Only", "Inferno (Beat)", "Bass Flare (Beat)"},
      {"Fire", "Blue Flame", "Plasma", "Toxic", "White"},
      {"Edges", "Bright", "Alpha Key", "Motion"},
  };
  // Parameters 0 to 2 are option lists whose element values equal their positions, so "Plasma",
  // the third Palette entry, has value 2.0.
  for (uint32_t i = 0; i < 3; ++i) {
    const qelhost::ParamInfo& p = lib.params()[i];
    ASSERT_EQ(p.elements.size(), options[i].size()) << i;
    for (size_t e = 0; e < p.elements.size(); ++e) {
      EXPECT_EQ(p.elements[e].name, options[i][e]);
      EXPECT_EQ(p.elements[e].value, float(e));
    }
  }
}

// The preset table as a host reads it back after choosing each preset.
const float kRows[10][19] = {
    {0, 0, 0.35f, 0.55f, 0.5f, 0.4f, 0.45f, 0.45f, 0.5f, 0.3f, 0.35f, 0.3f, 0.45f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {1, 0, 0.35f, 0.55f, 0.6f, 0.35f, 0.4f, 0.4f, 0.5f, 0.25f, 0.3f, 0.2f, 0.55f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {2, 0, 0.35f, 0.6f, 0.6f, 0.45f, 0.55f, 0.5f, 0.5f, 0.35f, 0.3f, 0.15f, 0.6f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {3, 0, 0.35f, 0.5f, 0.65f, 0.35f, 0.6f, 0.35f, 0.55f, 0.15f, 0.3f, 0.7f, 0.4f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {4, 0, 0.3f, 0.65f, 0.6f, 0.3f, 0.35f, 0.4f, 0.5f, 0.15f, 0.3f, 0.45f, 0.65f, 0.8f, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 1, 0.5f, 0.35f, 0.4f, 0.35f, 0.4f, 0.5f, 0.6f, 0.9f, 0.45f, 0.1f, 0.5f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 3, 0.3f, 0.7f, 0.55f, 0.5f, 0.5f, 0.45f, 0.5f, 0.4f, 0.35f, 0.3f, 0.5f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 0, 0.35f, 0.65f, 0.6f, 0.45f, 0.5f, 0.45f, 0.5f, 0.4f, 0.35f, 0.25f, 0.55f, 0, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 0, 0.3f, 0.75f, 0.7f, 0.6f, 0.6f, 0.45f, 0.5f, 0.5f, 0.35f, 0.3f, 0.55f, 1, 0.5f, 0.8f, 0.7f, 0.6f, 0.5f},
    {2, 0, 0.35f, 0.6f, 0.6f, 0.5f, 0.55f, 0.5f, 0.5f, 0.4f, 0.35f, 0.15f, 0.6f, 1, 0.5f, 0.9f, 0.9f, 0.6f, 0.3f},
};

// This fixture adds a live 64x36 instance on top of the loaded library, so every test below can
// set and read parameters through a real instance handle.
class FireInstance : public FirePlugin {
protected:
  // The library is loaded and the GL requirement is checked before instantiate is called, because
  // instantiation needs both.
  void SetUp() override {
    FirePlugin::SetUp();
    QEL_REQUIRE_GL();
    inst = lib.instantiate(64, 36);
    ASSERT_TRUE(inst) << lib.error();
  }
  // Parameters 1..19 map to columns 0..18 of kRows; Preset itself and the FFT buffer are outside
  // the row. Example: row 3, column 11 is 0.7, which is parameter 12, Smoke, and column 0 is 3,
  // which is Palette "Toxic".
  void expectRow(int row) {
    for (uint32_t i = 1; i < 20; ++i)
      EXPECT_EQ(inst->getParam(i), kRows[row][i - 1]) << "row " << row << " parameter " << i;
  }
  // A preset switch is expected to report value events for exactly the row parameters 1 through
  // 19.
  void expectValueEventsOnRowParameters() { EXPECT_EQ(inst->collectEvents(), qeltest::valueEvents(1, 19)); }
  std::unique_ptr<qelhost::Instance> inst;
};

// A fresh instance has raised no events yet, and parameters 0..19 start at the defaults the host
// listed; index 20 is skipped because the buffer reads back as 0 (see
// BufferIndexAndIndicesPastTheEnd).
TEST_F(FireInstance, InstantiationStoresDefaultsAndRaisesNothing) {
  EXPECT_TRUE(inst->collectEvents().empty());
  for (uint32_t i = 0; i < 20; ++i)
    EXPECT_EQ(inst->getParam(i), lib.params()[i].defaultValue) << i;
  // Row 0 equals the listed defaults, so a new instance starts on the "Calm Flames" preset without
  // anything being written.
  expectRow(0);
}

TEST_F(FireInstance, ChoosingAPresetWritesItsRowAndRaisesValueEvents) {
  // Choosing preset 3 overwrites every row parameter with row 3's values and queues the matching
  // value events.
  ASSERT_EQ(inst->setParam(0, 3.0f), FF_SUCCESS);
  expectRow(3);
  EXPECT_EQ(inst->getParam(0), 3.0f);
  expectValueEventsOnRowParameters();
  EXPECT_TRUE(inst->collectEvents().empty()) << "the query clears what it reported";

  // The same row again writes nothing, even after hand edits.
  inst->setParam(4, 0.9f);
  // 3.2 selects the same row as 3.0, so the hand-set Intensity of 0.9 survives and no events are
  // raised; only the selector's own stored value changes.
  ASSERT_EQ(inst->setParam(0, 3.2f), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(4), 0.9f);
  EXPECT_EQ(inst->getParam(0), 3.2f) << "the raw selector value is stored";

  // Every row, reached from another one.
  for (int row = 0; row < 10; ++row) {
    // Stepping first to (row + 5) % 10 makes sure the following step always changes the row, for
    // example 5 then 0, or 2 then 7. Collecting events right after clears that first switch's
    // events, so only the second switch is compared.
    inst->setParam(0, float((row + 5) % 10));
    inst->collectEvents();
    inst->setParam(0, float(row));
    expectRow(row);
    expectValueEventsOnRowParameters();
  }
}

// These spot checks repeat single columns of kRows: row 7 sets Video Mix (14) to 0, and rows 8 and
// 9 set Audio React (16) and BPM Flare (19).
TEST_F(FireInstance, PresetsSwitchVideoAndAudioReaction) {
  inst->setParam(0, 7.0f);
  EXPECT_EQ(inst->getParam(14), 0.0f); // "Fire Only": no video
  inst->setParam(0, 8.0f);
  EXPECT_EQ(inst->getParam(16), 0.8f);
  EXPECT_EQ(inst->getParam(19), 0.5f);
  inst->setParam(0, 9.0f);
  EXPECT_EQ(inst->getParam(16), 0.9f);
  EXPECT_EQ(inst->getParam(19), 0.3f);
}

// Index 20 is the FFT buffer: a plain set is accepted but the value is not stored, so it reads
// back as 0. Indices 21 and above fail on set and read 0 on get, and none of these calls raise an
// event.
TEST_F(FireInstance, BufferIndexAndIndicesPastTheEnd) {
  EXPECT_EQ(inst->setParam(20, 0.7f), FF_SUCCESS);
  EXPECT_EQ(inst->getParam(20), 0.0f);
  EXPECT_EQ(inst->setParam(21, 0.7f), FF_FAIL);
  EXPECT_EQ(inst->getParam(21), 0.0f);
  EXPECT_EQ(inst->getParam(0xFFFFFFFFu), 0.0f);
  EXPECT_EQ(inst->setParam(0xFFFFFFFFu, 0.7f), FF_FAIL);
  EXPECT_TRUE(inst->collectEvents().empty());
}

// Glow (13) keeps out-of-range and extreme values exactly as given; no clamping to 0..1 is applied
// on store.
TEST_F(FireInstance, ValuesAreStoredUnclamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {-3.5f, 42.0f, std::numeric_limits<float>::infinity(), 1e-30f};
  for (float v : values) {
    ASSERT_EQ(inst->setParam(13, v), FF_SUCCESS);
    EXPECT_EQ(inst->getParam(13), v);
  }
  // NaN is checked with isnan because NaN never compares equal to itself, so EXPECT_EQ would
  // always fail.
  ASSERT_EQ(inst->setParam(13, nan), FF_SUCCESS);
  EXPECT_TRUE(std::isnan(inst->getParam(13)));
  // A NaN selector picks no row: nothing is overwritten.
  inst->setParam(4, 0.9f);
  // A NaN preset selector matches no row, so the hand-set Intensity stays at 0.9 and no events are
  // queued.
  ASSERT_EQ(inst->setParam(0, nan), FF_SUCCESS);
  EXPECT_TRUE(inst->collectEvents().empty());
  EXPECT_EQ(inst->getParam(4), 0.9f);
}

// Calls a broken or hostile host might make: each must be refused cleanly.
TEST_F(FireInstance, MalformedCallsAreRefused) {
  // h is the live instance's raw handle, passed to lib.call directly so each malformed request
  // reaches plugMain without the wrapper's own checks.
  void* h = inst->handle();
  int bogusObject = 0;
  // The address of a local int is a pointer the library never returned from instantiation, so it
  // stands for a foreign instance handle.
  void* bogus = &bogusObject;
  // Preset has 10 options numbered 0..9, so element 10 is one past the end.
  GetParameterElementNameStruct pastElement{0, 10};
  GetParameterElementNameStruct pastParam{21, 0};
  // The FFT buffer holds 1024 elements, 0..1023, so element 1024 is one past the end.
  SetParameterElementValueStruct pastFft{20, 1024, mixedFloat(1.0f)};
  // Threshold (3) is a standard slider, so element-value access on it must be refused.
  SetParameterElementValueStruct notBuffer{3, 0, mixedFloat(1.0f)};
  GetRangeStruct pastRange{21, {0, 0}};
  GetStringStruct nullBuffer{0, {nullptr, 16}};
  // The pointer is non-null but the length is 0, so no bytes may be written through it.
  GetStringStruct zeroBuffer{0, {reinterpret_cast<char*>(&bogusObject), 0}};
  FFGLTextureStruct* noTextures[1] = {nullptr};
  // These three process requests cover a null texture array with one input announced, a non-null
  // array whose first texture is null, and no inputs at all.
  ProcessOpenGLStruct nullInputs{1, nullptr, 0};
  ProcessOpenGLStruct nullFirst{1, noTextures, 0};
  ProcessOpenGLStruct noInputs{0, nullptr, 0};

  // pointerAnswer selects how a failure is read: calls that return a pointer are judged with
  // pointerFailed, and all others must return FF_FAIL in UIntValue.
  struct Call {
    const char* what;
    uint32_t code;
    FFMixed input;
    void* instance;
    bool pointerAnswer;
  } calls[] = {
      {"retired code 1", 1, mixedU32(0), nullptr, false},
      {"retired code 3", 3, mixedU32(0), h, false},
      {"retired code 11", 11, mixedU32(0), h, false},
      {"retired code 12", 12, mixedU32(0), h, false},
      {"retired code 14", 14, mixedU32(0), h, false},
      {"unknown code", 999, mixedU32(0), h, false},
      {"name past the end", FF_GET_PARAMETER_NAME, mixedU32(21), nullptr, true},
      {"default past the end", FF_GET_PARAMETER_DEFAULT, mixedU32(21), nullptr, false},
      {"type past the end", FF_GET_PARAMETER_TYPE, mixedU32(21), nullptr, false},
      {"usage past the end", FF_GET_PARAMETER_USAGE, mixedU32(99), nullptr, false},
      {"elements past the end", FF_GET_NUM_PARAMETER_ELEMENTS, mixedU32(21), nullptr, false},
      {"visibility past the end", FF_GET_PARAMETER_VISIBILITY, mixedU32(21), h, false},
      {"element name, null", FF_GET_PARAMETER_ELEMENT_NAME, mixedPtr(nullptr), nullptr, true},
      {"element name past the end", FF_GET_PARAMETER_ELEMENT_NAME, mixedPtr(&pastElement), nullptr, true},
      {"element name, parameter past", FF_GET_PARAMETER_ELEMENT_NAME, mixedPtr(&pastParam), nullptr, true},
      {"element value, null", FF_GET_PARAMETER_ELEMENT_VALUE, mixedPtr(nullptr), h, false},
      {"element value past the end", FF_GET_PARAMETER_ELEMENT_VALUE, mixedPtr(&pastElement), h, false},
      {"range, null", FF_GET_RANGE, mixedPtr(nullptr), nullptr, false},
      {"range past the end", FF_GET_RANGE, mixedPtr(&pastRange), nullptr, false},
      {"group, null", FF_GET_PARAMETER_GROUP, mixedPtr(nullptr), nullptr, false},
      {"group, null buffer", FF_GET_PARAMETER_GROUP, mixedPtr(&nullBuffer), nullptr, false},
      {"group, zero-length buffer", FF_GET_PARAMETER_GROUP, mixedPtr(&zeroBuffer), nullptr, false},
      {"display name, null", FF_GET_PARAMETER_DISPLAY_NAME, mixedPtr(nullptr), h, false},
      {"thumbnail, null", FF_GET_THUMBNAIL, mixedPtr(nullptr), nullptr, false},
      {"instantiate, null viewport", FF_INSTANTIATE_GL, mixedPtr(nullptr), nullptr, false},
      {"set parameter, null", FF_SET_PARAMETER, mixedPtr(nullptr), h, false},
      {"element value set, null", FF_SET_PARAMETER_ELEMENT_VALUE, mixedPtr(nullptr), h, false},
      {"element value set past the end", FF_SET_PARAMETER_ELEMENT_VALUE, mixedPtr(&pastFft), h, false},
      {"element value set on a standard parameter", FF_SET_PARAMETER_ELEMENT_VALUE, mixedPtr(&notBuffer), h, false},
      {"display past the end", FF_GET_PARAMETER_DISPLAY, mixedU32(21), h, true},
      {"process, null", FF_PROCESS_OPENGL, mixedPtr(nullptr), h, false},
      {"process, null texture array", FF_PROCESS_OPENGL, mixedPtr(&nullInputs), h, false},
      {"process, null first texture", FF_PROCESS_OPENGL, mixedPtr(&nullFirst), h, false},
      {"process, no inputs", FF_PROCESS_OPENGL, mixedPtr(&noInputs), h, false},
      {"set time, null", FF_SET_TIME, mixedPtr(nullptr), h, false},
      {"resize, null", FF_RESIZE, mixedPtr(nullptr), h, false},
      {"beat info, null", FF_SET_BEATINFO, mixedPtr(nullptr), h, false},
      {"host info, null", FF_SET_HOSTINFO, mixedPtr(nullptr), h, false},
      {"events, null", FF_GET_PARAMETER_EVENTS, mixedPtr(nullptr), h, false},
      {"input status past the inputs", FF_GET_INPUT_STATUS, mixedU32(1), h, false},
      {"cap 16 not supported", FF_ENABLE_PLUGIN_CAP, mixedU32(16), h, false},
      {"other cap", FF_ENABLE_PLUGIN_CAP, mixedU32(5), h, false},
      // Instance calls without an instance, or with one the library never made.
      {"set parameter, no instance", FF_SET_PARAMETER, mixedPtr(nullptr), nullptr, false},
      {"process, no instance", FF_PROCESS_OPENGL, mixedPtr(&noInputs), nullptr, false},
      {"process, bogus instance", FF_PROCESS_OPENGL, mixedPtr(&noInputs), bogus, false},
      {"deinstantiate, no instance", FF_DEINSTANTIATE_GL, mixedU32(0), nullptr, false},
      {"deinstantiate, bogus instance", FF_DEINSTANTIATE_GL, mixedU32(0), bogus, false},
      {"get parameter, bogus instance", FF_GET_PARAMETER, mixedU32(0), bogus, false},
      {"resize, bogus instance", FF_RESIZE, mixedPtr(nullptr), bogus, false},
      {"display, no instance", FF_GET_PARAMETER_DISPLAY, mixedU32(0), nullptr, true},
      {"connect, no instance", FF_CONNECT, mixedU32(0), nullptr, false},
      {"sample rate, bogus instance", FF_SET_SAMPLERATE, mixedU32(48000), bogus, false},
  };
  for (const Call& c : calls) {
    // Each call goes through plugMain with the instance pointer given in the table, which may be
    // the live handle, null or bogus.
    FFMixed r = lib.call(c.code, c.input, c.instance);
    if (c.pointerAnswer)
      EXPECT_TRUE(qelhost::pointerFailed(r)) << c.what;
    else
      EXPECT_EQ(r.UIntValue, FF_FAIL) << c.what;
  }
  // The instance survived all of that.
  EXPECT_EQ(inst->setParam(3, 0.4f), FF_SUCCESS);
  // A working set and get afterwards shows that none of the refused calls damaged the instance's
  // state.
  EXPECT_EQ(inst->getParam(3), 0.4f);
}

TEST_F(FireInstance, ElementValuesOfTheSpectrumAreKeptPerInstance) {
  // Element 5 of the spectrum is stored in this instance, element 6 was never written and reads 0,
  // and the same query with no instance returns the global default of 0.
  EXPECT_EQ(inst->setElement(20, 5, 0.75f), FF_SUCCESS);
  EXPECT_EQ(inst->getElement(20, 5), 0.75f);
  EXPECT_EQ(inst->getElement(20, 6), 0.0f);
  GetParameterElementValueStruct q{20, 5};
  // The global answer comes back as raw float bits in UIntValue, so floatFromBits turns it back
  // into a float before it is compared.
  FFMixed globalDefault = lib.call(FF_GET_PARAMETER_ELEMENT_VALUE, mixedPtr(&q), nullptr);
  EXPECT_EQ(qelhost::floatFromBits(globalDefault.UIntValue), 0.0f) << "the global answer is the default";
}

TEST_F(FireInstance, DisplayTextsNameOptionsAndValues) {
  // An option parameter displays the name of the chosen element (Palette 2 is "Plasma"), and a
  // standard parameter displays its value with three decimals.
  inst->setParam(1, 2.0f);
  EXPECT_EQ(inst->paramDisplay(1), "Plasma");
  inst->setParam(3, 0.25f);
  EXPECT_EQ(inst->paramDisplay(3), "0.250");
}

TEST(FireLibrary, InstancesComeAndGoOnTheHeadlessContext) {
  QEL_REQUIRE_GL();
  Library lib;
  ASSERT_TRUE(lib.load(kFirePath)) << lib.error();
  // Two instances of different sizes must get distinct handles on the same headless context.
  auto a = lib.instantiate(160, 90);
  auto b = lib.instantiate(32, 32);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a->handle(), b->handle());
  // After deinstantiation the old handle value is passed back in as a stale handle, and plugMain
  // must refuse it.
  EXPECT_EQ(a->deinstantiate(), FF_SUCCESS);
  // A handle that was deinstantiated is no longer accepted.
  EXPECT_EQ(lib.call(FF_GET_PARAMETER, mixedU32(0), a->handle()).UIntValue, FF_FAIL);
  EXPECT_EQ(b->deinstantiate(), FF_SUCCESS);
  // A new instance can still be made after both earlier ones are gone, and close() then unloads
  // the library explicitly while c still exists.
  auto c = lib.instantiate(16, 16);
  ASSERT_TRUE(c);
  lib.close();
}

TEST(FireLibrary, ExportsOnlyTheTwoEntryPoints) {
  // The check needs the nm tool. The library must export exactly plugMain and SetLogCallback, with
  // no other symbols visible to a host.
  QEL_NEEDS_LINUX_TOOL("nm");
  EXPECT_EQ(qeltest::exportedSymbols(kFirePath), (std::set<std::string>{"plugMain", "SetLogCallback"}));
}

} // namespace
