/*
 * Supplies default behaviour for every plug-in operation the kit forwards. Host values (time,
 * beat, host name, sample rate, viewport) are stored in protected fields for subclasses. Parameter
 * access and rendering fail or return empty until a subclass overrides them. GetParameterDisplay
 * reads the parameter table inherited from the manager and takes the value from GetFloatParameter,
 * so its text follows whatever the subclass reports.
 */
#include "FFGLPlugin.h"

#include <cstdio>

CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation) {
  supportsTopLeft = supportTopLeftTextureOrientation;
}

CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
  if (viewport)
    currentViewport = *viewport;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
  const ParamInfo* p = FindParamInfo(index);
  // Buffer, text and file parameters have no display text here, and an undeclared index also gives
  // null.
  if (!p || p->type == FF_TYPE_BUFFER || p->type == FF_TYPE_TEXT || p->type == FF_TYPE_FILE)
    return nullptr;
  float v = GetFloatParameter(index);
  if (p->type == FF_TYPE_OPTION) {
    for (const ParamElementInfo& e : p->elements) {
      // The match is an exact float comparison, so an option value with no matching element falls
      // through to the numeric format below.
      if (e.value == v) {
        std::snprintf(displayBuffer, sizeof displayBuffer, "%s", e.name.c_str());
        return displayBuffer;
      }
    }
  }
  if (p->type == FF_TYPE_BOOLEAN || p->type == FF_TYPE_EVENT)
    std::snprintf(displayBuffer, sizeof displayBuffer, "%s", v != 0.0f ? "On" : "Off");
  else
    std::snprintf(displayBuffer, sizeof displayBuffer, "%.3f", double(v));
  return displayBuffer;
}

FFResult CFFGLPlugin::SetFloatParameter(uint32_t, float) { return FF_FAIL; }
FFResult CFFGLPlugin::SetTextParameter(uint32_t, const char*) { return FF_FAIL; }
float CFFGLPlugin::GetFloatParameter(uint32_t) { return 0.0f; }
char* CFFGLPlugin::GetTextParameter(uint32_t) { return nullptr; }
FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) { return FF_FAIL; }

FFResult CFFGLPlugin::SetTime(double time) {
  hostTime = time;
  return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
  bpm = newBpm;
  barPhase = newBarPhase;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
  hostName = name ? name : "";
  hostVersion = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(uint32_t rate) { sampleRate = rate; }

uint32_t CFFGLPlugin::GetInputStatus(uint32_t index) {
  // A negative maximum counts as zero. With a maximum of 1, index 0 gives 1 and index 1 gives 0.
  return index < static_cast<uint32_t>(GetMaxInputs() > 0 ? GetMaxInputs() : 0) ? 1u : 0u;
}

const char* CFFGLPlugin::GetShortName() { return nullptr; }

FFResult CFFGLPlugin::Connect() {
  connected = true;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::Disconnect() {
  connected = false;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
  // Unlike InitGL, a null viewport is a failure here, and the stored viewport is kept.
  if (!viewport)
    return FF_FAIL;
  currentViewport = *viewport;
  return FF_SUCCESS;
}
