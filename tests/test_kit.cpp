// The kit's side of the life cycle and the host protocol, checked with a small
// plug-in of the test's own registered in this program; and the headless
// host's own reports when a context or a library cannot be had.
#include "ffgl/FFGLFBO.h"
#include "ffgl/FFGLGL.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLPluginInfo.h"
#include "ffgl/FFGLShader.h"
#include "gl_test_env.h"
#include "host_unpack_buffer.h"
#include "host/gl_state.h"
#include "host/library.h"
#include "host/plugin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

// What the probe plug-in was asked to do, in order.
std::vector<std::string> journal;
bool failInitGL = false;
bool refuseDefaultOf2 = false;
bool throwOnSet = false;
int liveProbes = 0;

class Probe : public CFFGLPlugin {
public:
  Probe() {
    ++liveProbes;
    SetMinInputs(1);
    SetMaxInputs(2);
    SetParamInfo(1, "Beta", FF_TYPE_BOOLEAN, true); // declared before parameter 0
    SetParamInfo(0, "Alpha", FF_TYPE_STANDARD, 0.25f);
    SetOptionParamInfo(2, "Gamma", 3, 1.0f);
    SetParamElementInfo(2, 0, "One", 0.0f);
    SetParamElementInfo(2, 1, "Two", 1.0f);
    SetParamElementInfo(2, 2, "Three", 2.0f);
    SetParamInfo(3, "Delta", FF_TYPE_STANDARD, 7.0f); // a standard default is kept within 0 to 1
    SetBufferParamInfo(4, "FFT", 8, FF_USAGE_FFT);
  }
  ~Probe() override { --liveProbes; }
  FFResult InitGL(const FFGLViewportStruct* vp) override {
    journal.push_back("InitGL " + std::to_string(vp->width) + "x" + std::to_string(vp->height));
    return failInitGL ? FF_FAIL : CFFGLPlugin::InitGL(vp);
  }
  FFResult DeInitGL() override {
    journal.push_back("DeInitGL");
    return FF_SUCCESS;
  }
  FFResult SetFloatParameter(uint32_t index, float value) override {
    if (throwOnSet)
      throw std::bad_alloc();
    journal.push_back("Set " + std::to_string(index) + "=" + std::to_string(value));
    if (index == 2 && refuseDefaultOf2)
      return FF_FAIL;
    if (index >= 5)
      return FF_FAIL;
    values[index] = value;
    return FF_SUCCESS;
  }
  float GetFloatParameter(uint32_t index) override { return index < 5 ? values[index] : 0.0f; }
  FFResult ProcessOpenGL(ProcessOpenGLStruct*) override {
    journal.push_back(IsConnected() ? "Process connected" : "Process");
    return FF_SUCCESS;
  }
  FFResult Connect() override {
    journal.push_back("Connect");
    return CFFGLPlugin::Connect();
  }
  FFResult Disconnect() override {
    journal.push_back("Disconnect");
    return CFFGLPlugin::Disconnect();
  }
  void raise(uint32_t index, uint64_t flags) { RaiseParamEvent(index, flags); }
  float values[5] = {};
  const FFGLViewportStruct& viewport() const { return currentViewport; }
  float tempo() const { return bpm; }
  float phase() const { return barPhase; }
  uint32_t rate() const { return sampleRate; }
};

FFResult makeProbe(CFFGLPlugin** out) {
  *out = new Probe();
  return FF_SUCCESS;
}

CFFGLPluginInfo probeInfo(makeProbe, "TSTX", "A Name Of 16 ch!", 2, 1, 3, 4, FF_SOURCE, "probe", "about");

float asFloat(FFMixed m) { return qelhost::floatFromBits(m.UIntValue); }

class Kit : public ::testing::Test {
protected:
  void SetUp() override {
    QEL_REQUIRE_GL();
    journal.clear();
    failInitGL = refuseDefaultOf2 = throwOnSet = false;
  }
  void TearDown() override { plugMain(FF_DEINITIALISE, qelhost::mixedU32(0), nullptr); }
  Probe* instantiate(uint32_t w = 32, uint32_t h = 16) {
    FFGLViewportStruct vp{1, 2, w, h};
    FFMixed r = plugMain(FF_INSTANTIATE_GL, qelhost::mixedPtr(&vp), nullptr);
    if (r.UIntValue == FF_FAIL)
      return nullptr;
    return static_cast<Probe*>(static_cast<CFFGLPlugin*>(r.PointerValue));
  }
};

TEST_F(Kit, RecordFieldsArePaddedAndUnterminatedWhenFull) {
  auto* info = static_cast<const PluginInfoStruct*>(plugMain(FF_GET_INFO, qelhost::mixedU32(0), nullptr).PointerValue);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  EXPECT_EQ(std::memcmp(info->PluginUniqueID, "TSTX", 4), 0);
  EXPECT_EQ(std::memcmp(info->PluginName, "A Name Of 16 ch!", 16), 0);
  EXPECT_EQ(info->PluginType, uint32_t(FF_SOURCE));
  auto* ext = static_cast<const PluginExtendedInfoStruct*>(plugMain(FF_GET_EXTENDED_INFO, qelhost::mixedU32(0), nullptr).PointerValue);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, 3u);
  EXPECT_EQ(ext->PluginMinorVersion, 4u);
  EXPECT_STREQ(ext->Description, "probe");
  EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(plugMain(FF_INITIALISE_V2, qelhost::mixedU32(0), nullptr).UIntValue, FF_SUCCESS);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_SHORT_NAME, qelhost::mixedU32(0), nullptr).PointerValue, nullptr);
}

TEST_F(Kit, ThirtyTwoBitAnswersZeroTheWholeWord) {
  FFMixed r = plugMain(FF_GET_NUM_PARAMETERS, qelhost::mixedU32(0), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.PointerValue), 5u);
  r = plugMain(FF_GET_PARAMETER_TYPE, qelhost::mixedU32(99), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.PointerValue), uintptr_t(FF_FAIL));
}

TEST_F(Kit, GlobalQueriesComeFromThePrototype) {
  EXPECT_EQ(plugMain(FF_GET_NUM_PARAMETERS, qelhost::mixedU32(0), nullptr).UIntValue, 5u);
  EXPECT_EQ(liveProbes, 1) << "one prototype, made on first need";
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, qelhost::mixedU32(FF_CAP_MINIMUM_INPUT_FRAMES), nullptr).UIntValue, 1u);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, qelhost::mixedU32(FF_CAP_MAXIMUM_INPUT_FRAMES), nullptr).UIntValue, 2u);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, qelhost::mixedU32(FF_CAP_SET_TIME), nullptr).UIntValue, FF_SUPPORTED);
  EXPECT_EQ(plugMain(FF_GET_PLUGIN_CAPS, qelhost::mixedU32(77), nullptr).UIntValue, FF_UNSUPPORTED);
  EXPECT_STREQ(static_cast<const char*>(plugMain(FF_GET_PARAMETER_NAME, qelhost::mixedU32(1), nullptr).PointerValue), "Beta");
  EXPECT_EQ(asFloat(plugMain(FF_GET_PARAMETER_DEFAULT, qelhost::mixedU32(1), nullptr)), 1.0f);
  EXPECT_EQ(asFloat(plugMain(FF_GET_PARAMETER_DEFAULT, qelhost::mixedU32(3), nullptr)), 1.0f);
  EXPECT_EQ(plugMain(FF_GET_NUM_PARAMETER_ELEMENTS, qelhost::mixedU32(2), nullptr).UIntValue, 3u);
  EXPECT_EQ(plugMain(FF_GET_NUM_PARAMETER_ELEMENTS, qelhost::mixedU32(4), nullptr).UIntValue, 8u);
  EXPECT_EQ(plugMain(FF_GET_PARAMETER_USAGE, qelhost::mixedU32(4), nullptr).UIntValue, uint32_t(FF_USAGE_FFT));
  GetParameterElementNameStruct q{2, 2};
  EXPECT_STREQ(static_cast<const char*>(plugMain(FF_GET_PARAMETER_ELEMENT_NAME, qelhost::mixedPtr(&q), nullptr).PointerValue),
               "Three");
  EXPECT_EQ(asFloat(plugMain(FF_GET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&q), nullptr)), 2.0f);
  GetRangeStruct range{0, {-1, -1}};
  EXPECT_EQ(plugMain(FF_GET_RANGE, qelhost::mixedPtr(&range), nullptr).UIntValue, FF_SUCCESS);
  EXPECT_EQ(range.range.min, 0.0f);
  EXPECT_EQ(range.range.max, 1.0f);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  GetStringStruct group{0, {buffer, sizeof buffer}};
  EXPECT_EQ(plugMain(FF_GET_PARAMETER_GROUP, qelhost::mixedPtr(&group), nullptr).UIntValue, FF_SUCCESS);
  EXPECT_EQ(buffer[0], '\0');
  GetThumbnailStruct thumb{5, 5, nullptr};
  EXPECT_EQ(plugMain(FF_GET_THUMBNAIL, qelhost::mixedPtr(&thumb), nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(thumb.width, 0u);
  EXPECT_EQ(thumb.height, 0u);
  plugMain(FF_DEINITIALISE, qelhost::mixedU32(0), nullptr);
  EXPECT_EQ(liveProbes, 0) << "deinitialise deletes the prototype";
}

TEST_F(Kit, InstantiationPushesDefaultsThenInitialisesGL) {
  Probe* p = instantiate(64, 36);
  ASSERT_NE(p, nullptr);
  std::vector<std::string> expected = {"Set 0=0.250000", "Set 1=1.000000", "Set 2=1.000000", "Set 3=1.000000",
                                       "Set 4=0.000000", "InitGL 64x36"};
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(p->viewport().x, 1u);
  EXPECT_EQ(p->tempo(), 120.0f);
  EXPECT_EQ(p->phase(), 0.0f);
  EXPECT_EQ(p->rate(), 0u);

  // The first frame connects first; teardown disconnects, then releases GL.
  journal.clear();
  ProcessOpenGLStruct gl{0, nullptr, 0};
  EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), p).UIntValue, FF_SUCCESS);
  EXPECT_EQ(plugMain(FF_PROCESS_OPENGL, qelhost::mixedPtr(&gl), p).UIntValue, FF_SUCCESS);
  SetBeatinfoStruct beat{128.0f, 0.25f};
  EXPECT_EQ(plugMain(FF_SET_BEATINFO, qelhost::mixedPtr(&beat), p).UIntValue, FF_SUCCESS);
  EXPECT_EQ(plugMain(FF_SET_SAMPLERATE, qelhost::mixedU32(44100), p).UIntValue, FF_SUCCESS);
  EXPECT_EQ(p->tempo(), 128.0f);
  EXPECT_EQ(p->phase(), 0.25f);
  EXPECT_EQ(p->rate(), 44100u);
  FFGLViewportStruct vp{0, 0, 10, 20};
  EXPECT_EQ(plugMain(FF_RESIZE, qelhost::mixedPtr(&vp), p).UIntValue, FF_SUCCESS);
  EXPECT_EQ(p->viewport().height, 20u);
  EXPECT_EQ(plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), p).UIntValue, FF_SUCCESS);
  expected = {"Connect", "Process connected", "Process connected", "Disconnect", "DeInitGL"};
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(liveProbes, 0) << "instantiation needs no prototype, and the instance is gone";
}

TEST_F(Kit, FailedInitGLIsCleanedUp) {
  failInitGL = true;
  EXPECT_EQ(instantiate(), nullptr);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), "DeInitGL");
  EXPECT_EQ(liveProbes, 0);
}

TEST_F(Kit, RefusedDefaultFailsTheInstantiationBeforeGL) {
  refuseDefaultOf2 = true;
  EXPECT_EQ(instantiate(), nullptr);
  std::vector<std::string> expected = {"Set 0=0.250000", "Set 1=1.000000", "Set 2=1.000000"};
  EXPECT_EQ(journal, expected);
  EXPECT_EQ(liveProbes, 0);
}

TEST_F(Kit, NothingThrownCrossesTheEntryPoint) {
  Probe* p = instantiate();
  ASSERT_NE(p, nullptr);
  throwOnSet = true;
  SetParameterStruct s{0, qelhost::mixedU32(0)};
  EXPECT_EQ(plugMain(FF_SET_PARAMETER, qelhost::mixedPtr(&s), p).UIntValue, FF_FAIL);
  EXPECT_EQ(instantiate(), nullptr) << "a default push that throws fails the instantiation";
  throwOnSet = false;
  plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), p);
  EXPECT_EQ(liveProbes, 0);
}

TEST_F(Kit, ParameterEventsFollowTheQueryProtocol) {
  Probe* p = instantiate();
  ASSERT_NE(p, nullptr);
  p->raise(3, FF_EVENT_FLAG_VALUE);
  p->raise(1, FF_EVENT_FLAG_VALUE);
  p->raise(3, FF_EVENT_FLAG_VISIBILITY); // ORed into the same entry
  p->raise(0, FF_EVENT_FLAG_ELEMENTS);
  p->raise(99, FF_EVENT_FLAG_VALUE); // no such parameter: ignored

  GetParamEventsStruct count{123, nullptr};
  ASSERT_EQ(plugMain(FF_GET_PARAMETER_EVENTS, qelhost::mixedPtr(&count), p).UIntValue, FF_SUCCESS);
  EXPECT_EQ(count.numEvents, 3u);
  ASSERT_EQ(plugMain(FF_GET_PARAMETER_EVENTS, qelhost::mixedPtr(&count), p).UIntValue, FF_SUCCESS);
  EXPECT_EQ(count.numEvents, 3u) << "counting clears nothing";

  ParamEventStruct events[2] = {};
  GetParamEventsStruct fetch{2, events};
  ASSERT_EQ(plugMain(FF_GET_PARAMETER_EVENTS, qelhost::mixedPtr(&fetch), p).UIntValue, FF_SUCCESS);
  ASSERT_EQ(fetch.numEvents, 2u);
  EXPECT_EQ(events[0].ParameterNumber, 1u) << "declaration order, not index order";
  EXPECT_EQ(events[0].eventFlags, FF_EVENT_FLAG_VALUE);
  EXPECT_EQ(events[1].ParameterNumber, 0u);
  EXPECT_EQ(events[1].eventFlags, FF_EVENT_FLAG_ELEMENTS);

  ParamEventStruct rest[4] = {};
  GetParamEventsStruct fetchRest{4, rest};
  ASSERT_EQ(plugMain(FF_GET_PARAMETER_EVENTS, qelhost::mixedPtr(&fetchRest), p).UIntValue, FF_SUCCESS);
  ASSERT_EQ(fetchRest.numEvents, 1u) << "what did not fit stays pending";
  EXPECT_EQ(rest[0].ParameterNumber, 3u);
  EXPECT_EQ(rest[0].eventFlags, FF_EVENT_FLAG_VALUE | FF_EVENT_FLAG_VISIBILITY);

  GetParamEventsStruct none{4, rest};
  plugMain(FF_GET_PARAMETER_EVENTS, qelhost::mixedPtr(&none), p);
  EXPECT_EQ(none.numEvents, 0u);
  plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), p);
}

TEST_F(Kit, BufferElementsAreSetPerInstance) {
  Probe* a = instantiate();
  Probe* b = instantiate();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  SetParameterElementValueStruct s{4, 7, qelhost::mixedU32(0)};
  float v = 0.5f;
  std::memcpy(&s.NewParameterValue.UIntValue, &v, 4);
  EXPECT_EQ(plugMain(FF_SET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&s), a).UIntValue, FF_SUCCESS);
  GetParameterElementValueStruct q{4, 7};
  EXPECT_EQ(asFloat(plugMain(FF_GET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&q), a)), 0.5f);
  EXPECT_EQ(asFloat(plugMain(FF_GET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&q), b)), 0.0f);
  s.ElementNumber = 8;
  EXPECT_EQ(plugMain(FF_SET_PARAMETER_ELEMENT_VALUE, qelhost::mixedPtr(&s), a).UIntValue, FF_FAIL);
  plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), a);
  plugMain(FF_DEINSTANTIATE_GL, qelhost::mixedU32(0), b);
}

// Whether a framebuffer of a size could be made is the driver's answer through
// a proxy texture, which leaves no error behind; sizes past the largest side
// are refused without asking. A host's pixel-unpack buffer, bound or not,
// changes no answer: the 16 bytes of this one are far less than any of these
// textures, and the proxy would read from it.
TEST_F(Kit, FramebufferSizeQuestionIsAnsweredWithoutAnError) {
  ASSERT_TRUE(ffglex::InitGlewOnce());
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  const GLuint max = GLuint(maxSide);
  using Answer = FFGLFBO::SizeAnswer;
  struct Case {
    GLuint w, h;
    GLenum format;
    Answer answer;
  } cases[] = {
      {64, 36, GL_RGBA16F, Answer::Yes},
      {1, 1, GL_RGBA16F, Answer::Yes},
      {2, 1, GL_RGBA8, Answer::Yes},
      {max, 64, GL_RGBA16F, Answer::Yes},
      {64, max, GL_RGBA8, Answer::Yes},
      {max + 1, 64, GL_RGBA16F, Answer::No},
      {64, max + 1, GL_RGBA8, Answer::No},
      {max, max, GL_RGBA16F, Answer::No}, // 2 GiB at 16384: more than llvmpipe makes one texture of
      {0x7FFFFFFFu, 1207959552u, GL_RGBA16F, Answer::No}, // a proxy this large overruns Mesa's stack
      {0xFFFFFFFFu, 1, GL_RGBA8, Answer::No},
      {0, 64, GL_RGBA8, Answer::No},
  };
  const qeltest::HostUnpackBuffer hostBuffer;
  qelhost::drainGLErrors();
  for (GLuint bound : {0u, hostBuffer.name()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << (bound ? ", host's unpack buffer bound" : ""));
      // A refusal left on the proxy by an earlier query must not be read as
      // the answer for this size.
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA16F, max, max, 0, GL_RGBA, GL_FLOAT, nullptr);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bound);
      EXPECT_EQ(int(FFGLFBO::CanInitialise(c.w, c.h, c.format)), int(c.answer));
      EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
      EXPECT_EQ(qeltest::unpackBufferBinding(), bound);
    }
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// A framebuffer made while the host has a pixel-unpack buffer bound: the
// colour texture's storage does not come from the host's buffer, so it is
// made whatever that buffer holds, and the host's binding is kept.
TEST_F(Kit, FramebufferIsMadeUnderAHostsUnpackBuffer) {
  ASSERT_TRUE(ffglex::InitGlewOnce());
  const qeltest::HostUnpackBuffer hostBuffer;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, hostBuffer.name());
  qelhost::drainGLErrors();
  for (GLenum format : {GLenum(GL_RGBA16F), GLenum(GL_RGBA8)}) {
    FFGLFBO fbo;
    EXPECT_TRUE(fbo.Initialise(64, 36, format)) << std::hex << format;
    EXPECT_EQ(fbo.GetWidth(), 64u);
    EXPECT_NE(fbo.GetFBOHandle(), 0u);
    EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "") << std::hex << format;
    EXPECT_EQ(qeltest::unpackBufferBinding(), hostBuffer.name());
    fbo.Release();
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

} // namespace

namespace {

// The debugger output as a debugger would see it. On Windows a debug string is
// raised as an exception that a vectored handler sees first; Linux has no such
// channel, so nothing is captured there.
#if defined(_WIN32)
std::string debuggerOutput;
LONG CALLBACK captureDebugString(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2)
    debuggerOutput.append(reinterpret_cast<const char*>(record->ExceptionInformation[1]),
                          strnlen(reinterpret_cast<const char*>(record->ExceptionInformation[1]),
                                  size_t(record->ExceptionInformation[0])));
  return EXCEPTION_CONTINUE_SEARCH;
}
struct DebuggerOutputCapture {
  void* handler = AddVectoredExceptionHandler(1, captureDebugString);
  DebuggerOutputCapture() { debuggerOutput.clear(); }
  ~DebuggerOutputCapture() { RemoveVectoredExceptionHandler(handler); }
  std::string text() const { return debuggerOutput; }
};
constexpr bool kHasDebuggerOutput = true;
#else
struct DebuggerOutputCapture {
  std::string text() const { return {}; }
};
constexpr bool kHasDebuggerOutput = false;
#endif

const char kVertex[] = "#version 410 core\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }\n";
const char kFragment[] = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
const char kBroken[] = "#version 410 core\nvoid main() { this is not glsl; }\n";

// A compile error is written with its stage's prefix to the standard output and,
// where the platform has one, to the debugger output.
TEST(KitShaderLog, CompileErrorsReachStandardAndDebuggerOutput) {
  QEL_REQUIRE_GL();
  ASSERT_TRUE(ffglex::InitGlewOnce());
  struct Case {
    const char* vertex;
    const char* fragment;
    const char* prefix;
  } cases[] = {{kBroken, kFragment, "Vertex Shader error: "}, {kVertex, kBroken, "Fragment Shader error: "}};
  for (const Case& c : cases) {
    FFGLShader shader;
    DebuggerOutputCapture debugger;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(shader.Compile(c.vertex, c.fragment));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind(c.prefix, 0), 0u) << printed;
    if (kHasDebuggerOutput) {
      EXPECT_EQ(debugger.text().rfind(c.prefix, 0), 0u) << debugger.text();
      EXPECT_EQ(debugger.text(), printed) << "the same text on both channels";
    }
    EXPECT_EQ(shader.GetGLID(), 0u);
  }
  FFGLShader good;
  DebuggerOutputCapture quiet;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(good.Compile(kVertex, kFragment));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(quiet.text(), "") << "a good program writes nothing";
  good.FreeGLResources();
}

} // namespace

namespace {

// The platform's side of the host checks below. A context of an impossible
// version: EGL answers EGL_BAD_MATCH; WGL may set ERROR_INVALID_VERSION_ARB,
// and wine's sets no error at all, so then none may be reported (and not one
// that an earlier call left behind, as ERROR_INVALID_WINDOW_HANDLE, 1400,
// left by wine's CreateWindowExA). A library missing from the current folder:
// the loader's own words, and on Windows ERROR_MOD_NOT_FOUND's number.
#if defined(_WIN32)
const char kContextCall[] = "wglCreateContextAttribsARB";
bool reportsTheCallsOwnError(const std::string& error) {
  return error.find("Windows error") == std::string::npos || error.find("(Windows error 8341)") != std::string::npos;
}
const char kLibraryOnTheSearchPath[] = "user32.dll"; // in the system folder
const char kMissingLibraryReason[] = "(Windows error 126)";
bool foundBySearching(const char* name) {
  HMODULE module = LoadLibraryA(name);
  if (module)
    FreeLibrary(module);
  return module != nullptr;
}
unsigned long processId() { return GetCurrentProcessId(); }
#else
const char kContextCall[] = "eglCreateContext";
bool reportsTheCallsOwnError(const std::string& error) {
  return error.find("(0x3009 EGL_BAD_MATCH)") != std::string::npos;
}
const char kLibraryOnTheSearchPath[] = "libm.so.6";
const char kMissingLibraryReason[] = "No such file or directory";
bool foundBySearching(const char* name) {
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library)
    dlclose(library);
  return library != nullptr;
}
unsigned long processId() { return static_cast<unsigned long>(getpid()); }
#endif

// A context that cannot be made says which call failed and with that call's
// own error, and leaves nothing; another made afterwards works. The shared
// context is made before and made current again after.
TEST(HostContext, ImpossibleVersionFailsWithTheCallsOwnError) {
  QEL_REQUIRE_GL();
  {
    qelhost::GLContext impossible;
    EXPECT_FALSE(impossible.create(9, 9));
    EXPECT_FALSE(impossible.valid());
    EXPECT_EQ(impossible.renderer(), "");
    const std::string& error = impossible.error();
    EXPECT_NE(error.find(std::string(kContextCall) + " for OpenGL 9.9 core failed"), std::string::npos) << error;
    EXPECT_TRUE(reportsTheCallsOwnError(error)) << error;
  }
  qelhost::GLContext second;
  ASSERT_TRUE(second.create(4, 1)) << second.error();
  EXPECT_TRUE(second.valid());
  EXPECT_EQ(second.error(), "");
  EXPECT_NE(second.version(), "");
  second.destroy();
  EXPECT_FALSE(second.valid());
  ASSERT_TRUE(qeltest::context().makeCurrent());
  EXPECT_NE(qeltest::context().renderer(), "");
}

// The words in a reason besides "Windows error": none when it is only a number.
int wordsBesidesErrorNumber(const std::string& reason) {
  int words = 0;
  std::string word;
  for (size_t i = 0; i <= reason.size(); ++i) {
    if (i < reason.size() && std::isalpha(static_cast<unsigned char>(reason[i]))) {
      word += reason[i];
      continue;
    }
    if (word.size() >= 2 && word != "Windows" && word != "error")
      ++words;
    word.clear();
  }
  return words;
}

// Each case runs with a fresh folder of its own as the current folder.
class HostLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    previousFolder = std::filesystem::current_path();
    folder = std::filesystem::absolute(::testing::TempDir()) / ("qel_host_library_" + std::to_string(processId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Copied before the folder changes: the plug-in folder may be given relative to the drive.
    std::filesystem::copy_file(std::filesystem::absolute(std::string(QEL_PLUGIN_DIR) + "/QelStrips" + QEL_PLUGIN_SUFFIX),
                               folder / probeName);
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    std::filesystem::current_path(previousFolder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  const std::string probeName = std::string("qel_load_probe") + QEL_PLUGIN_SUFFIX;
  std::filesystem::path previousFolder, folder;
};

// A bare file name is the file in the current folder, never one found on the
// library search path; a failure says why in the loader's words.
TEST_F(HostLibrary, BareNameIsTheFileInTheCurrentFolder) {
  ASSERT_TRUE(foundBySearching(kLibraryOnTheSearchPath)) << kLibraryOnTheSearchPath << " is not on the search path";
  struct Case {
    std::string name;
    bool loads;
  } cases[] = {
      {probeName, true},
      {kLibraryOnTheSearchPath, false}, // found by searching, but not here
      {std::string("qel_no_such_library") + QEL_PLUGIN_SUFFIX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    void* library = qelhost::loadSharedLibrary(c.name, error);
    EXPECT_EQ(library != nullptr, c.loads) << error;
    if (library) {
      EXPECT_NE(qelhost::sharedLibrarySymbol(library, "plugMain"), nullptr) << "not the plug-in copied here";
      qelhost::unloadSharedLibrary(library);
    } else {
      EXPECT_NE(error.find(kMissingLibraryReason), std::string::npos) << error;
      EXPECT_GE(wordsBesidesErrorNumber(error), 2) << "a reason in words, not only a number: " << error;
    }
  }
}

} // namespace
