// Loading an FFGL 2.x plug-in library and driving it the way a live-video host
// does: every call goes through the library's plugMain, in the order hosts use
// (load, info and initialise, global queries, instantiate, per-frame calls,
// deinstantiate, deinitialise, unload).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGL.h"

namespace qelhost {

// FFMixed values with all eight bytes defined.
FFMixed mixedU32(uint32_t value);
FFMixed mixedFloat(float value);
FFMixed mixedPtr(const void* pointer);
float floatFromBits(uint32_t bits);
uint32_t bitsFromFloat(float value);
// A pointer answer counts as failed when it is null or FF_FAIL widened to a pointer.
bool pointerFailed(FFMixed result);

struct ParamElement {
  std::string name;
  float value = 0.0f;  // the element's default value (code 36 without instance)
};

struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  uint32_t type = 0;
  float defaultValue = 0.0f;   // float types
  std::string defaultText;     // text and file types (code 6 answers a string)
  bool rangeKnown = false;     // code 41 answered FF_SUCCESS
  float min = 0.0f, max = 1.0f;
  uint32_t usage = 0;
  bool visible = true;
  uint32_t numElements = 0;    // options: element count; buffers: value count
  std::vector<ParamElement> elements;  // filled for option parameters only
  std::string group;

  bool isOption() const { return type == FF_TYPE_OPTION; }
  bool isFft() const { return type == FF_TYPE_BUFFER && usage == FF_USAGE_FFT; }
  bool isText() const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
};

struct PluginRecord {
  uint32_t apiMajor = 0, apiMinor = 0;
  std::string id;    // four characters
  std::string name;  // up to sixteen characters
  uint32_t type = 0;
  bool extendedInfo = false;
  uint32_t versionMajor = 0, versionMinor = 0;
  std::string description, about;
  std::string shortName;
  // code 10
  bool capSetTime = false;
  bool capTopLeftTextures = false;
  uint32_t minInputs = 0, maxInputs = 0;
  // code 42: 0 x 0 when the plug-in has no thumbnail
  bool hasThumbnail = false;
  uint32_t thumbnailWidth = 0, thumbnailHeight = 0;
};

class Instance;

class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // load + SetLogCallback + initialise(): the usual way in.
  bool load(const std::string& path, bool setLogCallback = true);
  // Steps for tests that want to send calls of their own in between:
  // open() only loads the library and resolves its two entry points.
  bool open(const std::string& path);
  void installLogCallback();
  // Code 0 (requires API major 2), 34, then every global query.
  bool initialise();
  // Deinstantiates live instances, sends code 2 (when initialised) and unloads.
  void close();

  bool isOpen() const { return handle_ != nullptr; }
  bool isInitialised() const { return initialised_; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

  // The raw entry point; null instance for global calls. Safe to call with any
  // code and value (that is the plug-in's job to survive), but not when closed.
  FFMixed call(uint32_t code, FFMixed input, void* instance = nullptr) const;
  FFMixed callU32(uint32_t code, uint32_t value, void* instance = nullptr) const;
  FFMixed callPtr(uint32_t code, const void* pointer, void* instance = nullptr) const;
  FF_Main_FuncPtr plugMain() const { return plugMain_; }
  bool hasSetLogCallback() const { return setLogCallback_ != nullptr; }

  const PluginRecord& record() const { return record_; }
  const std::vector<ParamInfo>& params() const { return params_; }
  bool isSource() const { return record_.type == FF_SOURCE; }
  // Parameter index by name, -1 if none.
  int findParam(const std::string& name) const;
  // Index of the buffer parameter with FFT usage, -1 if none.
  int fftParam() const;
  // The presets: the option elements of parameter 0 (empty if it is no option).
  std::vector<ParamElement> presets() const;

  // Code 18 with the viewport. Null on failure, with the reason in error().
  std::unique_ptr<Instance> instantiate(const FFGLViewportStruct& viewport);
  std::unique_ptr<Instance> instantiate(uint32_t width, uint32_t height);

  // Messages a plug-in sent to the host's log function since start-up (all
  // libraries share one host log).
  static std::vector<std::string> logMessages();

 private:
  friend class Instance;
  bool queryAll();
  ParamInfo queryParam(uint32_t index) const;
  std::string stringAnswer(FFMixed result, size_t maxLength) const;

  void* handle_ = nullptr;
  FF_Main_FuncPtr plugMain_ = nullptr;
  void(FF_CALL* setLogCallback_)(FFLogCallback) = nullptr;
  bool initialised_ = false;
  std::string path_;
  std::string error_;
  PluginRecord record_;
  std::vector<ParamInfo> params_;
  std::vector<Instance*> live_;
};

class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void* handle() const { return handle_; }
  bool alive() const { return handle_ != nullptr && library_ != nullptr; }
  Library* library() const { return library_; }
  const FFGLViewportStruct& viewport() const { return viewport_; }

  // Raw instance call (code, value) for this instance.
  FFMixed call(uint32_t code, FFMixed input) const;

  FFResult setParam(uint32_t index, float value);
  float getParam(uint32_t index) const;            // code 9, float bits
  std::string paramDisplay(uint32_t index) const;  // code 7
  FFResult setElement(uint32_t param, uint32_t element, float value);  // code 37
  float getElement(uint32_t param, uint32_t element) const;           // code 36 with instance
  // One code 37 per element, element 0 first (count defaults to a full FFT buffer).
  FFResult setSpectrum(uint32_t param, const float* values, uint32_t count = 1024);
  FFResult setBeat(float bpm, float barPhase);     // code 38
  FFResult setSampleRate(uint32_t hz);             // code 40
  FFResult setHostInfo(const char* name, const char* version);  // code 39
  FFResult enableCap(uint32_t cap);                // code 49
  FFResult setTime(double seconds);                // code 20
  FFResult resize(const FFGLViewportStruct& viewport);  // code 23
  FFResult connect();                               // code 21
  FFResult disconnect();                            // code 22
  bool inputInUse(uint32_t input) const;            // code 16
  // Code 17. The caller binds hostFbo as draw framebuffer and sets the viewport
  // first, as a host does. Up to 8 inputs.
  FFResult process(const FFGLTextureStruct* inputs, uint32_t numInputs, uint32_t hostFbo);
  FFResult process(const std::vector<FFGLTextureStruct>& inputs, uint32_t hostFbo);
  // Code 46 twice: count, then fetch (which clears what it returns).
  std::vector<std::pair<uint32_t, uint64_t>> collectEvents();
  // Code 19; the object stays but is dead afterwards.
  FFResult deinstantiate();

 private:
  friend class Library;
  Instance(Library* library, void* handle, const FFGLViewportStruct& viewport);

  Library* library_;
  void* handle_;
  FFGLViewportStruct viewport_;
};

const char* pluginTypeName(uint32_t type);
const char* paramTypeName(uint32_t type);

}  // namespace qelhost
