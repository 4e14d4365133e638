// plugMain: the one door through which a host reaches the library. Every call
// is checked (null pointers, unknown instances, indices out of range) and
// nothing thrown crosses it.
#include "FFGL.h"
#include "FFGLGL.h"
#include "FFGLPlugin.h"
#include "FFGLPluginInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

FFLogCallback hostLog = nullptr; // stored, never called: the plug-ins log nothing

CFFGLPlugin* prototype = nullptr;       // answers the static parameter queries
// Every instance handle a host passes is looked up here before it is used, and deinstantiate
// removes it, so a handle that was never handed out, or was already torn down, is refused.
std::vector<CFFGLPlugin*> liveInstances; // instances handed to the host

FFMixed fromUInt(uint32_t v) {
  FFMixed m;
  m.PointerValue = nullptr; // zero all eight bytes first
  m.UIntValue = v;
  return m;
}

FFMixed fromPointer(const void* p) {
  FFMixed m;
  m.PointerValue = const_cast<void*>(p);
  return m;
}

// Floats travel as their bit pattern in the 32-bit member. memcpy moves the bits without a numeric
// conversion, so 0.5f crosses as its bits rather than being truncated to 0.
FFMixed fromFloat(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return fromUInt(bits);
}

// The reverse of fromFloat: reads the 32-bit member of the union as a float's bit pattern.
float toFloat(FFMixed m) {
  float f;
  std::memcpy(&f, &m.UIntValue, sizeof f);
  return f;
}

// Built once, when the library loads; each return copies them.
const FFMixed kFail = fromUInt(FF_FAIL);
const FFMixed kSuccess = fromUInt(FF_SUCCESS);
const FFMixed kNull = fromPointer(nullptr);

FFMixed result(FFResult r) { return fromUInt(r); }

// Makes the prototype lazily, on the first static query, through the registered factory, and keeps
// it until FF_DEINITIALISE. A failed factory call deletes anything it handed back and leaves
// prototype null, so the next query tries again.
CFFGLPlugin* getPrototype() {
  if (prototype)
    return prototype;
  const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
  if (!info || !info->GetFactoryMethod())
    return nullptr;
  CFFGLPlugin* made = nullptr;
  if (info->GetFactoryMethod()(&made) != FF_SUCCESS || !made) {
    delete made;
    return nullptr;
  }
  prototype = made;
  return prototype;
}

// A linear search of the handed-out instances. A null or unknown id answers null, so a host's
// pointer is only cast and compared, never dereferenced, until it is found in the list.
CFFGLPlugin* liveInstance(void* id) {
  if (!id)
    return nullptr;
  auto it = std::find(liveInstances.begin(), liveInstances.end(), static_cast<CFFGLPlugin*>(id));
  return it == liveInstances.end() ? nullptr : *it;
}

// Static queries read the prototype's records. The answer is null when there is no prototype or no
// parameter at the index.
const ParamInfo* prototypeParam(uint32_t index) {
  CFFGLPlugin* p = getPrototype();
  return p ? p->FindParamInfo(index) : nullptr;
}

// The parameter records of an instance, or of the prototype for a global call.
CFFGLPluginManager* paramOwner(void* instanceID) {
  // A non-zero id that is not live gives null, rather than falling back to the prototype.
  if (instanceID)
    return liveInstance(instanceID);
  return getPrototype();
}

// Text and file parameters take and give strings through the pointer member; every other type goes
// as a float.
bool isTextType(uint32_t type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

// Creates an instance, gives it its defaults, initialises GLEW and then the instance's GL state.
// Only when all of that succeeds does it record the raw pointer and hand it to the host. Any
// failure before the hand-over destroys the instance through the unique_ptr.
FFMixed instantiate(const FFGLViewportStruct* viewport) {
  if (!viewport)
    return kFail;
  const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
  if (!info || !info->GetFactoryMethod())
    return kFail;
  CFFGLPlugin* made = nullptr;
  FFResult created = info->GetFactoryMethod()(&made);
  // Owned here until it is handed to the host, so a throw on the way frees it.
  std::unique_ptr<CFFGLPlugin> instance(made);
  if (created != FF_SUCCESS || !instance)
    return kFail;
  // Every default goes in through the plug-in's own setter, in index order.
  for (uint32_t i = 0; i < instance->GetNumParams(); ++i) {
    const ParamInfo* p = instance->FindParamInfo(i);
    if (!p || isTextType(p->type))
      continue;
    // A setter that refuses its own default fails the whole instantiation.
    if (instance->SetFloatParameter(i, p->defaultValue) != FF_SUCCESS)
      return kFail;
  }
  // InitGlewOnce repeats its first answer, so after a failed load every later instantiation fails
  // here as well.
  if (!ffglex::InitGlewOnce())
    return kFail;
  // Room for the handle first: once GL is initialised nothing may fail.
  liveInstances.reserve(liveInstances.size() + 1);
  FFResult initialised = FF_FAIL;
  // An exception from InitGL counts as a failure, so DeInitGL still runs before the instance is
  // destroyed.
  try {
    initialised = instance->InitGL(viewport);
  } catch (...) {
    initialised = FF_FAIL;
  }
  if (initialised != FF_SUCCESS) {
    instance->DeInitGL();
    return kFail;
  }
  liveInstances.push_back(instance.get());
  // release() hands ownership to the host; from here only deinstantiate deletes the instance.
  return fromPointer(instance.release());
}

// Drops the handle first, so the id is refused even while teardown runs. It then disconnects a
// connected instance before calling DeInitGL and deleting it.
FFMixed deinstantiate(CFFGLPlugin* instance) {
  liveInstances.erase(std::remove(liveInstances.begin(), liveInstances.end(), instance), liveInstances.end());
  if (instance->IsConnected())
    instance->Disconnect();
  instance->DeInitGL();
  delete instance;
  return kSuccess;
}

// Copies at most maxToWrite - 1 bytes and always writes the terminator. For example, a 4-byte
// buffer receives the first three characters of a longer name followed by a NUL. A buffer size of
// 0 is refused.
FFMixed copyString(GetStringStruct* query, const std::string& text) {
  if (!query || !query->stringBuffer.address || query->stringBuffer.maxToWrite == 0)
    return kFail;
  size_t n = std::min<size_t>(text.size(), query->stringBuffer.maxToWrite - 1);
  std::memcpy(query->stringBuffer.address, text.data(), n);
  query->stringBuffer.address[n] = '\0';
  return kSuccess;
}

// Handles the global and static codes first, which need no instance, then the instance codes,
// which need a handle found in liveInstances.
FFMixed dispatch(uint32_t code, FFMixed input, void* instanceID) {
  // Instance calls: a handle the library did not hand out is refused.
  CFFGLPlugin* instance = liveInstance(instanceID);

  switch (code) {
  case FF_GET_INFO: {
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    return info ? fromPointer(info->GetPluginInfo()) : kNull;
  }
  // Succeeds exactly when a plug-in has registered its info.
  case FF_INITIALISE_V2:
    return CFFGLPluginInfo::Registered() ? kSuccess : kFail;
  // Deleting the prototype leaves live instances untouched; a later static query builds a new one.
  case FF_DEINITIALISE:
    delete prototype;
    prototype = nullptr;
    return kSuccess;
  case FF_GET_EXTENDED_INFO: {
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    return info ? fromPointer(info->GetPluginExtendedInfo()) : kNull;
  }
  // The short name comes only from the optional hook; without the hook the host gets null.
  case FF_GET_PLUGIN_SHORT_NAME: {
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    if (info && info->GetShortNameHook())
      return fromPointer(info->GetShortNameHook()());
    return kNull;
  }
  // Counts come from the prototype, which is made on demand.
  case FF_GET_NUM_PARAMETERS: {
    CFFGLPlugin* p = getPrototype();
    return p ? fromUInt(p->GetNumParams()) : kFail;
  }
  case FF_GET_PLUGIN_CAPS: {
    CFFGLPlugin* p = getPrototype();
    if (!p)
      return kFail;
    switch (input.UIntValue) {
    case FF_CAP_SET_TIME:
      return fromUInt(FF_SUPPORTED);
    // A negative count from the plug-in is reported as 0.
    case FF_CAP_MINIMUM_INPUT_FRAMES:
      return fromUInt(uint32_t(std::max(0, p->GetMinInputs())));
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
      return fromUInt(uint32_t(std::max(0, p->GetMaxInputs())));
    case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
      return fromUInt(p->IsTopLeftTextureOrientationSupported() ? FF_SUPPORTED : FF_UNSUPPORTED);
    default:
      return fromUInt(FF_UNSUPPORTED);
    }
  }
  case FF_GET_PARAMETER_NAME: {
    const ParamInfo* p = prototypeParam(input.UIntValue);
    return p ? fromPointer(p->name.c_str()) : kNull;
  }
  case FF_GET_PARAMETER_TYPE: {
    const ParamInfo* p = prototypeParam(input.UIntValue);
    return p ? fromUInt(p->type) : kFail;
  }
  // Text and file defaults answer an empty string literal, whose storage outlives the call.
  case FF_GET_PARAMETER_DEFAULT: {
    const ParamInfo* p = prototypeParam(input.UIntValue);
    if (!p)
      return kFail;
    if (isTextType(p->type))
      return fromPointer("");
    return fromFloat(p->defaultValue);
  }
  case FF_GET_PARAMETER_USAGE: {
    const ParamInfo* p = prototypeParam(input.UIntValue);
    return p ? fromUInt(p->usage) : kFail;
  }
  case FF_GET_RANGE: {
    auto* query = static_cast<GetRangeStruct*>(input.PointerValue);
    if (!query)
      return kFail;
    const ParamInfo* p = prototypeParam(query->parameterNumber);
    if (!p)
      return kFail;
    query->range = p->range;
    return kSuccess;
  }
  // With an id, the instance's own records answer, so a visibility the instance changed is what
  // the host sees. An id that is not live fails instead of falling back to the prototype.
  case FF_GET_PARAMETER_VISIBILITY: {
    const ParamInfo* p = instanceID ? (instance ? instance->FindParamInfo(input.UIntValue) : nullptr)
                                    : prototypeParam(input.UIntValue);
    return p ? fromUInt(p->visible ? 1u : 0u) : kFail;
  }
  case FF_GET_PARAMETER_GROUP: {
    auto* query = static_cast<GetStringStruct*>(input.PointerValue);
    if (!query)
      return kFail;
    const ParamInfo* p = prototypeParam(query->parameterNumber);
    return p ? copyString(query, p->group) : kFail;
  }
  // Element counts and values come from the instance when an id is given, otherwise from the
  // prototype.
  case FF_GET_NUM_PARAMETER_ELEMENTS: {
    CFFGLPluginManager* owner = paramOwner(instanceID);
    const ParamInfo* p = owner ? owner->FindParamInfo(input.UIntValue) : nullptr;
    return p ? fromUInt(uint32_t(p->elements.size())) : kFail;
  }
  case FF_GET_PARAMETER_ELEMENT_NAME: {
    auto* query = static_cast<GetParameterElementNameStruct*>(input.PointerValue);
    CFFGLPluginManager* owner = paramOwner(instanceID);
    const ParamInfo* p = query && owner ? owner->FindParamInfo(query->ParameterNumber) : nullptr;
    // A missing query, an unknown parameter or an element number past the list all answer null.
    if (!p || query->ElementNumber >= p->elements.size())
      return kNull;
    return fromPointer(p->elements[query->ElementNumber].name.c_str());
  }
  case FF_GET_PARAMETER_ELEMENT_VALUE: {
    auto* query = static_cast<GetParameterElementValueStruct*>(input.PointerValue);
    CFFGLPluginManager* owner = paramOwner(instanceID);
    const ParamInfo* p = query && owner ? owner->FindParamInfo(query->ParameterNumber) : nullptr;
    if (!p || query->ElementNumber >= p->elements.size())
      return kFail;
    const ParamElementInfo& e = p->elements[query->ElementNumber];
    // An instance answers the current element value; the prototype answers the default.
    return fromFloat(instanceID ? e.value : e.defaultValue);
  }
  // Without a thumbnail hook, the size fields are zeroed so the host reads no image.
  case FF_GET_THUMBNAIL: {
    auto* query = static_cast<GetThumbnailStruct*>(input.PointerValue);
    if (!query)
      return kFail;
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    if (info && info->GetThumbnailHook())
      return result(info->GetThumbnailHook()(query));
    query->width = 0;
    query->height = 0;
    return kFail;
  }
  // A known index answers 0 extensions or separators; an unknown index fails.
  case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
  case FF_GET_NUM_ELEMENT_SEPARATORS:
    return prototypeParam(input.UIntValue) ? fromUInt(0) : kFail;
  case FF_GET_FILE_PARAMETER_EXTENSION:
    return kNull;
  case FF_GET_SEPARATOR_ELEMENT_INDEX:
    return kFail;
  // Instantiation needs no instance, so it is handled before the live-instance check.
  case FF_INSTANTIATE_GL:
    return instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
  default:
    break;
  }

  // Everything below needs a live instance.
  if (!instance)
    return code == FF_GET_PARAMETER_DISPLAY ? kNull : kFail;

  // From here on, instance is a live handle.
  switch (code) {
  case FF_DEINSTANTIATE_GL:
    return deinstantiate(instance);
  // An index without a record answers null, without asking the plug-in.
  case FF_GET_PARAMETER_DISPLAY: {
    if (!instance->FindParamInfo(input.UIntValue))
      return kNull;
    return fromPointer(instance->GetParameterDisplay(input.UIntValue));
  }
  case FF_SET_PARAMETER: {
    auto* set = static_cast<SetParameterStruct*>(input.PointerValue);
    if (!set)
      return kFail;
    const ParamInfo* p = instance->FindParamInfo(set->ParameterNumber);
    // The parameter's type decides which member of the value union is read. An index without a
    // record goes to the float setter, which decides for itself whether to accept it.
    if (p && isTextType(p->type))
      return result(instance->SetTextParameter(set->ParameterNumber,
                                               static_cast<const char*>(set->NewParameterValue.PointerValue)));
    return result(instance->SetFloatParameter(set->ParameterNumber, toFloat(set->NewParameterValue)));
  }
  case FF_GET_PARAMETER: {
    // The plug-in answers every index itself: past its last parameter its
    // getter gives 0, which a host reads as a value, not as a failure.
    const ParamInfo* p = instance->FindParamInfo(input.UIntValue);
    if (p && isTextType(p->type))
      return fromPointer(instance->GetTextParameter(input.UIntValue));
    return fromFloat(instance->GetFloatParameter(input.UIntValue));
  }
  case FF_SET_PARAMETER_ELEMENT_VALUE: {
    auto* set = static_cast<SetParameterElementValueStruct*>(input.PointerValue);
    if (!set)
      return kFail;
    return instance->SetParamElementValue(set->ParameterNumber, set->ElementNumber,
                                          toFloat(set->NewParameterValue))
               ? kSuccess
               : kFail;
  }
  case FF_GET_INPUT_STATUS:
    // Indices at or past the maximum input count fail. A negative maximum counts as 0, so then
    // every index fails.
    if (input.UIntValue >= uint32_t(std::max(0, instance->GetMaxInputs())))
      return kFail;
    return fromUInt(instance->GetInputStatus(input.UIntValue));
  case FF_PROCESS_OPENGL: {
    auto* gl = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
    // A non-zero input count with a null texture array is refused before the plug-in sees it.
    if (!gl || (gl->numInputTextures > 0 && !gl->inputTextures))
      return kFail;
    // An instance that never received FF_CONNECT is connected on its first processed frame.
    if (!instance->IsConnected())
      instance->Connect();
    return result(instance->ProcessOpenGL(gl));
  }
  case FF_SET_TIME: {
    // The time arrives as a pointer to a double, not as a value inside the union.
    auto* time = static_cast<const double*>(input.PointerValue);
    if (!time)
      return kFail;
    return result(instance->SetTime(*time));
  }
  case FF_CONNECT:
    return result(instance->Connect());
  case FF_DISCONNECT:
    return result(instance->Disconnect());
  case FF_RESIZE: {
    auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
    // The host's viewport struct is passed on as is; only a null pointer fails here.
    if (!viewport)
      return kFail;
    return result(instance->Resize(viewport));
  }
  case FF_SET_BEATINFO: {
    auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
    if (!beat)
      return kFail;
    instance->SetBeatInfo(beat->bpm, beat->barPhase);
    return kSuccess;
  }
  case FF_SET_HOSTINFO: {
    auto* host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
    if (!host)
      return kFail;
    instance->SetHostInfo(host->name, host->version);
    return kSuccess;
  }
  // The rate is passed on unchecked, 0 included.
  case FF_SET_SAMPLERATE:
    instance->SetSampleRate(input.UIntValue);
    return kSuccess;
  case FF_GET_PARAMETER_EVENTS: {
    auto* query = static_cast<GetParamEventsStruct*>(input.PointerValue);
    if (!query)
      return kFail;
    // A null event array passes a capacity of 0; numEvents is then overwritten with the plug-in's
    // answer.
    query->numEvents = instance->CollectParamEvents(query->events, query->events ? query->numEvents : 0);
    return kSuccess;
  }
  case FF_ENABLE_PLUGIN_CAP:
    // Only top-left texture orientation can be enabled, and only on a plug-in that reports support
    // for it.
    if (input.UIntValue == FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION && instance->IsTopLeftTextureOrientationSupported()) {
      instance->EnableTopLeftTextureOrientation();
      return kSuccess;
    }
    return kFail;
  case FF_GET_PARAMETER_DISPLAY_NAME: {
    auto* query = static_cast<GetStringStruct*>(input.PointerValue);
    if (!query)
      return kFail;
    const ParamInfo* p = instance->FindParamInfo(query->parameterNumber);
    return p ? copyString(query, p->name) : kFail;
  }
  default:
    return kFail; // unknown and retired codes
  }
}

} // namespace

extern "C" {

// Every exception is caught at this boundary, and the host sees FF_FAIL, even for codes whose
// success answer would be a pointer.
FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID) {
  try {
    return dispatch(functionCode, inputValue, instanceID);
  } catch (...) {
    return kFail;
  }
}

// Replaces any earlier callback; a null callback is stored as well.
FF_EXPORT void FF_CALL SetLogCallback(FFLogCallback logCallback) { hostLog = logCallback; }
}
