// The base class of every plug-in instance: the virtual operations the kit
// calls on behalf of the host, and the host values it keeps for the plug-in.
#pragma once

#include "FFGLPluginManager.h"
#include "FFGLPluginInfo.h"

#include <string>

// Inherits the parameter table and input counts, so each instance owns its own parameter records.
class CFFGLPlugin : public CFFGLPluginManager {
public:
  // The flag feeds the manager's supportsTopLeft, which reports support only. Whether the
  // orientation is in use is a separate flag that only EnableTopLeftTextureOrientation sets.
  explicit CFFGLPlugin(bool supportTopLeftTextureOrientation = false);
  virtual ~CFFGLPlugin();

  virtual FFResult InitGL(const FFGLViewportStruct* viewport);
  virtual FFResult DeInitGL();
  // The returned text is owned by the instance and is overwritten by the next call.
  virtual char* GetParameterDisplay(uint32_t index);
  virtual FFResult SetFloatParameter(uint32_t index, float value);
  virtual FFResult SetTextParameter(uint32_t index, const char* value);
  virtual float GetFloatParameter(uint32_t index);
  virtual char* GetTextParameter(uint32_t index);
  virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL);
  virtual FFResult SetTime(double time);
  virtual void SetBeatInfo(float bpm, float barPhase);
  virtual void SetHostInfo(const char* hostName, const char* hostVersion);
  virtual void SetSampleRate(uint32_t sampleRate);
  virtual uint32_t GetInputStatus(uint32_t index);
  virtual const char* GetShortName();
  virtual FFResult Connect();
  virtual FFResult Disconnect();
  virtual FFResult Resize(const FFGLViewportStruct* viewport);

  bool IsConnected() const { return connected; }
  void EnableTopLeftTextureOrientation() { topLeftTextureOrientation = true; }
  bool IsTopLeftTextureOrientationEnabled() const { return topLeftTextureOrientation; }

protected:
  // Replaced by InitGL when it is given a viewport, and by Resize.
  FFGLViewportStruct currentViewport{0, 0, 0, 0};
  // Stays at 120 until the host calls SetBeatInfo.
  float bpm = 120.0f;
  float barPhase = 0.0f;
  uint32_t sampleRate = 0;
  double hostTime = 0.0;
  // Set to empty, not left null, when the host passes null.
  std::string hostName;
  std::string hostVersion;

private:
  bool connected = false;
  bool topLeftTextureOrientation = false;
  char displayBuffer[32] = {};
};
