/*
 * Drives one FFGL 2.x plug-in library (Library) and its instances (Instance), turning each
 * operation into a plugMain call with an FFMixed argument. Library::load runs open (load the file,
 * resolve plugMain and SetLogCallback), optionally installs the log callback, then initialise,
 * which reads the info record, checks API major 2, sends initialise and caches the plug-in record
 * and every parameter description. instantiate hands out Instances and lists them in live_; each
 * Instance routes its calls through its Library with its own handle, and close deinstantiates any
 * left before deinitialising and unloading. Plug-in log lines go to stderr and to a process-wide
 * list.
 */
#include "host/plugin.h"

#include "host/library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qelhost {

// The whole union is zeroed first, so on a 64-bit build the upper half of the pointer member is
// zero even though only 32 bits are set.
FFMixed mixedU32(uint32_t value) {
  FFMixed m;
  std::memset(&m, 0, sizeof m);
  m.UIntValue = value;
  return m;
}

// Sends the float's bit pattern as an integer; 1.0f goes out as 0x3F800000.
FFMixed mixedFloat(float value) { return mixedU32(bitsFromFloat(value)); }

// const_cast only because the union holds a non-const pointer; the plug-in receives the same
// address.
FFMixed mixedPtr(const void* pointer) {
  FFMixed m;
  std::memset(&m, 0, sizeof m);
  m.PointerValue = const_cast<void*>(pointer);
  return m;
}

// memcpy reinterprets the bits without breaking type-aliasing rules; bitsFromFloat is its inverse.
float floatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t bitsFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Three pointer values count as failure: null, FF_FAIL as an address, and all bits set.
bool pointerFailed(FFMixed result) {
  auto p = reinterpret_cast<uintptr_t>(result.PointerValue);
  return p == 0 || p == static_cast<uintptr_t>(FF_FAIL) || p == ~uintptr_t(0);
}

namespace {

// One log shared by every Library; the mutex guards the vector so hostLog and logMessages may run
// on different threads.
std::mutex gLogMutex;
std::vector<std::string> gLog;

// Reads at most 4096 characters, so an unterminated message is cut there; a null message is logged
// as "(null)".
void FF_CALL hostLog(const char* message) {
  std::string text = message ? std::string(message, strnlen(message, 4096)) : "(null)";
  std::fprintf(stderr, "[plug-in log] %s\n", text.c_str());
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.push_back(std::move(text));
}

// Record fields need not be terminated; strnlen caps the length at the field size, so a
// four-character ID with no terminator yields all four characters.
std::string fixedString(const char* chars, size_t size) { return std::string(chars, strnlen(chars, size)); }

}  // namespace

// Returns a copy taken under the lock, so the caller can read it while plug-ins keep logging.
std::vector<std::string> Library::logMessages() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}

// ---------------------------------------------------------------------------
Library::~Library() { close(); }

// close() first unloads any earlier library and its instances. path_ is set before loading, so
// path() names the file even when loading fails.
bool Library::open(const std::string& path) {
  close();
  error_.clear();
  path_ = path;
  std::string why;
  handle_ = loadSharedLibrary(path, why);
  if (!handle_) {
    error_ = "cannot load " + path + ": " + why;
    return false;
  }
  // SetLogCallback is optional and may resolve to null; plugMain is required, and without it the
  // library is unloaded again.
  plugMain_ = reinterpret_cast<FF_Main_FuncPtr>(sharedLibrarySymbol(handle_, "plugMain"));
  setLogCallback_ = reinterpret_cast<void(FF_CALL*)(FFLogCallback)>(sharedLibrarySymbol(handle_, "SetLogCallback"));
  if (!plugMain_) {
    error_ = path + " exports no plugMain";
    unloadSharedLibrary(handle_);
    handle_ = nullptr;
    setLogCallback_ = nullptr;
    return false;
  }
  return true;
}

void Library::installLogCallback() {
  if (setLogCallback_) setLogCallback_(&hostLog);
}

// The failure reason is saved and restored around close(), so error() still explains why
// initialise failed after the library is unloaded.
bool Library::load(const std::string& path, bool setLogCallback) {
  if (!open(path)) return false;
  if (setLogCallback) installLogCallback();
  if (!initialise()) {
    std::string why = error_;
    close();
    error_ = why;
    return false;
  }
  return true;
}

FFMixed Library::call(uint32_t code, FFMixed input, void* instance) const {
  return plugMain_(code, input, instance);
}

FFMixed Library::callU32(uint32_t code, uint32_t value, void* instance) const {
  return call(code, mixedU32(value), instance);
}

FFMixed Library::callPtr(uint32_t code, const void* pointer, void* instance) const {
  return call(code, mixedPtr(pointer), instance);
}

// Failed answers give an empty string; others are copied up to maxLength characters, since the
// plug-in's string may lack a terminator.
std::string Library::stringAnswer(FFMixed result, size_t maxLength) const {
  if (pointerFailed(result)) return {};
  const char* s = static_cast<const char*>(result.PointerValue);
  return std::string(s, strnlen(s, maxLength));
}

// Record and parameter list are cleared first, so a repeated initialise never mixes old and new
// answers.
bool Library::initialise() {
  if (!handle_) {
    error_ = "library not open";
    return false;
  }
  record_ = PluginRecord();
  params_.clear();

  FFMixed info = callU32(FF_GET_INFO, 0);
  if (pointerFailed(info)) {
    error_ = "code 0 (get info) returned no plug-in record";
    return false;
  }
  PluginInfoStruct raw;
  // Copies the whole struct out of the plug-in's memory at once; the fixed-size fields are then
  // read from the copy.
  std::memcpy(&raw, info.PointerValue, sizeof raw);
  record_.apiMajor = raw.APIMajorVersion;
  record_.apiMinor = raw.APIMinorVersion;
  record_.id = fixedString(raw.PluginUniqueID, sizeof raw.PluginUniqueID);
  record_.name = fixedString(raw.PluginName, sizeof raw.PluginName);
  record_.type = raw.PluginType;
  // The API check comes before code 34, so a plug-in of another major version is never
  // initialised.
  if (record_.apiMajor != 2) {
    error_ = "plug-in speaks FFGL API " + std::to_string(record_.apiMajor) + "." +
             std::to_string(record_.apiMinor) + ", this host needs 2.x";
    return false;
  }

  if (callU32(FF_INITIALISE_V2, 0).UIntValue != FF_SUCCESS) {
    error_ = "code 34 (initialise) failed";
    return false;
  }
  // Set before the queries so that close() sends deinitialise even when a query below fails.
  initialised_ = true;
  if (!queryAll()) {
    return false;
  }
  return true;
}

bool Library::queryAll() {
  // Extended info is optional; without it the version fields keep 0 and the texts stay empty.
  FFMixed ext = callU32(FF_GET_EXTENDED_INFO, 0);
  if (!pointerFailed(ext)) {
    PluginExtendedInfoStruct raw;
    std::memcpy(&raw, ext.PointerValue, sizeof raw);
    record_.extendedInfo = true;
    record_.versionMajor = raw.PluginMajorVersion;
    record_.versionMinor = raw.PluginMinorVersion;
    if (raw.Description) record_.description = std::string(raw.Description, strnlen(raw.Description, 4096));
    if (raw.About) record_.about = std::string(raw.About, strnlen(raw.About, 4096));
  }
  record_.shortName = stringAnswer(callU32(FF_GET_PLUGIN_SHORT_NAME, 0), 64);

  // A capability counts only on FF_SUPPORTED; for the input counts an FF_FAIL answer is stored as
  // 0.
  record_.capSetTime = callU32(FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME).UIntValue == FF_SUPPORTED;
  uint32_t minInputs = callU32(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES).UIntValue;
  uint32_t maxInputs = callU32(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES).UIntValue;
  record_.minInputs = minInputs == FF_FAIL ? 0 : minInputs;
  record_.maxInputs = maxInputs == FF_FAIL ? 0 : maxInputs;
  record_.capTopLeftTextures =
      callU32(FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION).UIntValue == FF_SUPPORTED;

  uint32_t count = callU32(FF_GET_NUM_PARAMETERS, 0).UIntValue;
  // Rejects FF_FAIL and any count above 4096, which also bounds the reserve and the query loop
  // below.
  if (count == FF_FAIL || count > 4096) {
    error_ = "code 4 (number of parameters) answered " + std::to_string(count);
    return false;
  }
  params_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) params_.push_back(queryParam(i));

  // Only the sizes are read; success needs FF_SUCCESS and both sizes positive, while the sizes are
  // stored whatever the answer.
  GetThumbnailStruct thumb;
  std::memset(&thumb, 0, sizeof thumb);
  FFMixed t = callPtr(FF_GET_THUMBNAIL, &thumb);
  record_.hasThumbnail = t.UIntValue == FF_SUCCESS && thumb.width > 0 && thumb.height > 0;
  record_.thumbnailWidth = thumb.width;
  record_.thumbnailHeight = thumb.height;
  return true;
}

// Each query falls back to a default when the plug-in does not support it, so one unsupported code
// never drops the parameter.
ParamInfo Library::queryParam(uint32_t index) const {
  ParamInfo p;
  p.index = index;
  p.name = stringAnswer(callU32(FF_GET_PARAMETER_NAME, index), 16);
  p.type = callU32(FF_GET_PARAMETER_TYPE, index).UIntValue;

  FFMixed def = callU32(FF_GET_PARAMETER_DEFAULT, index);
  // Code 6 answers a string pointer for text and file types and float bits for the others, so the
  // type must be known first.
  if (p.isText()) {
    p.defaultText = stringAnswer(def, 4096);
  } else {
    p.defaultValue = floatFromBits(def.UIntValue);
  }

  // The range is prefilled with 0..1, but min and max are copied only on FF_SUCCESS; otherwise
  // ParamInfo keeps its own 0..1 and rangeKnown stays false.
  GetRangeStruct range;
  std::memset(&range, 0, sizeof range);
  range.parameterNumber = index;
  range.range.min = 0.0f;
  range.range.max = 1.0f;
  if (callPtr(FF_GET_RANGE, &range).UIntValue == FF_SUCCESS) {
    p.rangeKnown = true;
    p.min = range.range.min;
    p.max = range.range.max;
  }

  // An FF_FAIL usage answer becomes FF_USAGE_STANDARD, so fftParam never matches a parameter that
  // did not answer.
  uint32_t usage = callU32(FF_GET_PARAMETER_USAGE, index).UIntValue;
  p.usage = usage == FF_FAIL ? FF_USAGE_STANDARD : usage;
  uint32_t visible = callU32(FF_GET_PARAMETER_VISIBILITY, index).UIntValue;
  p.visible = visible != FF_FALSE;  // unsupported (FF_FAIL) counts as visible

  uint32_t elements = callU32(FF_GET_NUM_PARAMETER_ELEMENTS, index).UIntValue;
  p.numElements = elements == FF_FAIL ? 0 : elements;
  // Element names and values are read only for option parameters, at most 4096 of them.
  if (p.isOption()) {
    for (uint32_t e = 0; e < p.numElements && e < 4096; ++e) {
      GetParameterElementNameStruct q{index, e};
      ParamElement el;
      el.name = stringAnswer(callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &q), 256);
      // Sent without an instance, code 36 answers the element's default value.
      el.value = floatFromBits(callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &q).UIntValue);
      p.elements.push_back(std::move(el));
    }
  }

  // The plug-in writes into the 128-byte buffer; strnlen keeps the copy inside it even without a
  // terminator.
  char group[128] = {};
  GetStringStruct gs;
  std::memset(&gs, 0, sizeof gs);
  gs.parameterNumber = index;
  gs.stringBuffer.address = group;
  gs.stringBuffer.maxToWrite = sizeof group;
  if (callPtr(FF_GET_PARAMETER_GROUP, &gs).UIntValue == FF_SUCCESS) {
    p.group = std::string(group, strnlen(group, sizeof group));
  }
  return p;
}

// Returns the first match in parameter order, so with duplicate names the lowest index wins.
int Library::findParam(const std::string& name) const {
  for (const ParamInfo& p : params_) {
    if (p.name == name) return static_cast<int>(p.index);
  }
  return -1;
}

int Library::fftParam() const {
  for (const ParamInfo& p : params_) {
    if (p.isFft()) return static_cast<int>(p.index);
  }
  return -1;
}

// Returns a copy of parameter 0's elements; no other parameter is looked at.
std::vector<ParamElement> Library::presets() const {
  if (params_.empty() || !params_[0].isOption()) return {};
  return params_[0].elements;
}

// Needs initialise() to have succeeded. The viewport is copied into a local so the plug-in
// receives a pointer it may write to.
std::unique_ptr<Instance> Library::instantiate(const FFGLViewportStruct& viewport) {
  if (!initialised_) {
    error_ = "library not initialised";
    return nullptr;
  }
  FFGLViewportStruct vp = viewport;
  FFMixed r = callPtr(FF_INSTANTIATE_GL, &vp);
  if (pointerFailed(r)) {
    error_ = "code 18 (instantiate) failed for " + record_.name + " at " +
             std::to_string(viewport.width) + "x" + std::to_string(viewport.height);
    return nullptr;
  }
  // The Instance constructor is private and Library is its friend, hence new instead of
  // make_unique.
  std::unique_ptr<Instance> inst(new Instance(this, r.PointerValue, viewport));
  live_.push_back(inst.get());
  return inst;
}

std::unique_ptr<Instance> Library::instantiate(uint32_t width, uint32_t height) {
  return instantiate(FFGLViewportStruct{0, 0, width, height});
}

void Library::close() {
  if (!handle_) return;
  // Instances still alive at unload are deinstantiated first, as a host would
  // on shutdown; their objects stay valid but dead.
  while (!live_.empty()) {
    // Each deinstantiate() removes the instance from live_, which ends the loop; clearing library_
    // afterwards makes later calls on that object answer FF_FAIL without reaching the plug-in.
    Instance* inst = live_.back();
    inst->deinstantiate();
    inst->library_ = nullptr;
  }
  // Order: instances first, then deinitialise (only when initialise succeeded), then unload, so no
  // call reaches code that is gone.
  if (initialised_) callU32(FF_DEINITIALISE, 0);
  initialised_ = false;
  unloadSharedLibrary(handle_);
  handle_ = nullptr;
  plugMain_ = nullptr;
  setLogCallback_ = nullptr;
}

// ---------------------------------------------------------------------------
Instance::Instance(Library* library, void* handle, const FFGLViewportStruct& viewport)
    : library_(library), handle_(handle), viewport_(viewport) {}

// An instance already dead, or whose library was closed, sends nothing on destruction.
Instance::~Instance() { deinstantiate(); }

// Dead instances answer FF_FAIL without calling the plug-in.
FFMixed Instance::call(uint32_t code, FFMixed input) const {
  if (!alive()) return mixedU32(FF_FAIL);
  return library_->call(code, input, handle_);
}

FFResult Instance::setParam(uint32_t index, float value) {
  SetParameterStruct s;
  std::memset(&s, 0, sizeof s);
  s.ParameterNumber = index;
  s.NewParameterValue = mixedFloat(value);
  return call(FF_SET_PARAMETER, mixedPtr(&s)).UIntValue;
}

float Instance::getParam(uint32_t index) const {
  return floatFromBits(call(FF_GET_PARAMETER, mixedU32(index)).UIntValue);
}

std::string Instance::paramDisplay(uint32_t index) const {
  FFMixed r = call(FF_GET_PARAMETER_DISPLAY, mixedU32(index));
  if (pointerFailed(r)) return {};
  const char* s = static_cast<const char*>(r.PointerValue);
  return std::string(s, strnlen(s, 256));
}

FFResult Instance::setElement(uint32_t param, uint32_t element, float value) {
  SetParameterElementValueStruct s;
  std::memset(&s, 0, sizeof s);
  s.ParameterNumber = param;
  s.ElementNumber = element;
  s.NewParameterValue = mixedFloat(value);
  return call(FF_SET_PARAMETER_ELEMENT_VALUE, mixedPtr(&s)).UIntValue;
}

float Instance::getElement(uint32_t param, uint32_t element) const {
  GetParameterElementValueStruct q{param, element};
  return floatFromBits(call(FF_GET_PARAMETER_ELEMENT_VALUE, mixedPtr(&q)).UIntValue);
}

// Every element is sent even after a failure; the result is FF_FAIL if any single call failed, so
// the default count of 1024 always means 1024 calls.
FFResult Instance::setSpectrum(uint32_t param, const float* values, uint32_t count) {
  FFResult result = FF_SUCCESS;
  for (uint32_t i = 0; i < count; ++i) {
    if (setElement(param, i, values[i]) != FF_SUCCESS) result = FF_FAIL;
  }
  return result;
}

FFResult Instance::setBeat(float bpm, float barPhase) {
  SetBeatinfoStruct s{bpm, barPhase};
  return call(FF_SET_BEATINFO, mixedPtr(&s)).UIntValue;
}

FFResult Instance::setSampleRate(uint32_t hz) { return call(FF_SET_SAMPLERATE, mixedU32(hz)).UIntValue; }

FFResult Instance::setHostInfo(const char* name, const char* version) {
  SetHostinfoStruct s{name, version};
  return call(FF_SET_HOSTINFO, mixedPtr(&s)).UIntValue;
}

FFResult Instance::enableCap(uint32_t cap) { return call(FF_ENABLE_PLUGIN_CAP, mixedU32(cap)).UIntValue; }

// The time goes by pointer to a local double, since FFMixed carries no 64-bit float.
FFResult Instance::setTime(double seconds) {
  double t = seconds;
  return call(FF_SET_TIME, mixedPtr(&t)).UIntValue;
}

// viewport_ follows the plug-in only when it accepts the resize.
FFResult Instance::resize(const FFGLViewportStruct& viewport) {
  FFGLViewportStruct vp = viewport;
  FFResult r = call(FF_RESIZE, mixedPtr(&vp)).UIntValue;
  if (r == FF_SUCCESS) viewport_ = viewport;
  return r;
}

FFResult Instance::connect() { return call(FF_CONNECT, mixedU32(0)).UIntValue; }
FFResult Instance::disconnect() { return call(FF_DISCONNECT, mixedU32(0)).UIntValue; }

// Only an answer of 1 counts as in use; FF_FAIL and any other value read as not in use.
bool Instance::inputInUse(uint32_t input) const {
  return call(FF_GET_INPUT_STATUS, mixedU32(input)).UIntValue == 1;
}

// The plug-in wants an array of pointers, so inputs are copied into local storage and pointed at;
// more than 8 inputs are cut to 8, and a null array means none.
FFResult Instance::process(const FFGLTextureStruct* inputs, uint32_t numInputs, uint32_t hostFbo) {
  constexpr uint32_t kMaxInputs = 8;
  FFGLTextureStruct copies[kMaxInputs];
  FFGLTextureStruct* pointers[kMaxInputs] = {};
  numInputs = inputs ? std::min(numInputs, kMaxInputs) : 0;
  for (uint32_t i = 0; i < numInputs; ++i) {
    copies[i] = inputs[i];
    pointers[i] = &copies[i];
  }
  ProcessOpenGLStruct s;
  std::memset(&s, 0, sizeof s);
  s.numInputTextures = numInputs;
  s.inputTextures = numInputs ? pointers : nullptr;
  s.HostFBO = hostFbo;
  return call(FF_PROCESS_OPENGL, mixedPtr(&s)).UIntValue;
}

FFResult Instance::process(const std::vector<FFGLTextureStruct>& inputs, uint32_t hostFbo) {
  return process(inputs.data(), static_cast<uint32_t>(inputs.size()), hostFbo);
}

// The first call, with no buffer, asks only for the count; the second fetches into a buffer of at
// most 4096 entries, and the written count is clamped to that capacity whatever the plug-in
// answers.
std::vector<std::pair<uint32_t, uint64_t>> Instance::collectEvents() {
  std::vector<std::pair<uint32_t, uint64_t>> out;
  GetParamEventsStruct q;
  std::memset(&q, 0, sizeof q);
  if (call(FF_GET_PARAMETER_EVENTS, mixedPtr(&q)).UIntValue != FF_SUCCESS || q.numEvents == 0) {
    return out;
  }
  uint32_t capacity = std::min<uint32_t>(q.numEvents, 4096);
  std::vector<ParamEventStruct> buffer(capacity);
  std::memset(buffer.data(), 0, buffer.size() * sizeof(ParamEventStruct));
  q.numEvents = capacity;
  q.events = buffer.data();
  if (call(FF_GET_PARAMETER_EVENTS, mixedPtr(&q)).UIntValue != FF_SUCCESS) return out;
  uint32_t written = std::min(q.numEvents, capacity);
  out.reserve(written);
  for (uint32_t i = 0; i < written; ++i) out.emplace_back(buffer[i].ParameterNumber, buffer[i].eventFlags);
  return out;
}

// Returns FF_FAIL without calling when already dead or orphaned. Removing itself from live_ keeps
// close() from deinstantiating it twice.
FFResult Instance::deinstantiate() {
  if (!handle_ || !library_) return FF_FAIL;
  FFResult r = library_->call(FF_DEINSTANTIATE_GL, mixedU32(0), handle_).UIntValue;
  auto& live = library_->live_;
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  handle_ = nullptr;
  return r;
}

// ---------------------------------------------------------------------------
const char* pluginTypeName(uint32_t type) {
  // Names for log and report output; any other value reads as "unknown".
  switch (type) {
    case FF_EFFECT: return "effect";
    case FF_SOURCE: return "source";
    case FF_MIXER: return "mixer";
    default: return "unknown";
  }
}

// Human-readable parameter type names; unlisted types read as "unknown".
const char* paramTypeName(uint32_t type) {
  switch (type) {
    case FF_TYPE_BOOLEAN: return "boolean";
    case FF_TYPE_EVENT: return "event";
    case FF_TYPE_RED: return "red";
    case FF_TYPE_GREEN: return "green";
    case FF_TYPE_BLUE: return "blue";
    case FF_TYPE_XPOS: return "x position";
    case FF_TYPE_YPOS: return "y position";
    case FF_TYPE_STANDARD: return "standard";
    case FF_TYPE_OPTION: return "option";
    case FF_TYPE_BUFFER: return "buffer";
    case FF_TYPE_INTEGER: return "integer";
    case FF_TYPE_FILE: return "file";
    case FF_TYPE_TEXT: return "text";
    case FF_TYPE_HUE: return "hue";
    case FF_TYPE_SATURATION: return "saturation";
    case FF_TYPE_BRIGHTNESS: return "brightness";
    case FF_TYPE_ALPHA: return "alpha";
    default: return "unknown";
  }
}

}  // namespace qelhost
