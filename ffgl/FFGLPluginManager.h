// The parameter table of a plug-in: the records the host queries (names, types,
// defaults, ranges, option and buffer elements), the input counts, and the
// pending parameter events the host collects.
#pragma once

#include "FFGL.h"

#include <string>
#include <vector>

struct ParamElementInfo {
  std::string name;
  float value = 0.0f; // option: the element's value; buffer: the current sample
  float defaultValue = 0.0f;
};

struct ParamInfo {
  uint32_t index = 0;
  std::string name;
  uint32_t type = FF_TYPE_STANDARD;
  float defaultValue = 0.0f;
  RangeStruct range{0.0f, 1.0f};
  uint32_t usage = FF_USAGE_STANDARD;
  std::vector<ParamElementInfo> elements;
  uint64_t pendingEvents = 0;
  bool visible = true;
  std::string group;
  bool declared = false; // false for a gap left by declaring a higher index first
};

class CFFGLPluginManager {
public:
  CFFGLPluginManager();
  virtual ~CFFGLPluginManager();

  uint32_t GetNumParams() const { return static_cast<uint32_t>(params.size()); }
  int GetMinInputs() const { return minInputs; }
  int GetMaxInputs() const { return maxInputs; }

  // The record of a parameter, or null for an index with no declared parameter.
  const ParamInfo* FindParamInfo(uint32_t index) const;
  ParamInfo* FindParamInfo(uint32_t index);

  // How many parameters have pending events (events null), or hand over up to
  // capacity of them in the order the parameters were declared (which may
  // differ from index order) and clear what was handed over.
  uint32_t CollectParamEvents(ParamEventStruct* events, uint32_t capacity);

  bool SetParamElementValue(uint32_t index, uint32_t element, float value);
  bool IsTopLeftTextureOrientationSupported() const { return supportsTopLeft; }

protected:
  void SetMinInputs(int count) { minInputs = count; }
  void SetMaxInputs(int count) { maxInputs = count; }

  void SetParamInfo(uint32_t index, const char* name, uint32_t type, float defaultValue);
  void SetParamInfo(uint32_t index, const char* name, uint32_t type, bool defaultValue);
  void SetOptionParamInfo(uint32_t index, const char* name, uint32_t numElements, float defaultValue);
  void SetParamElementInfo(uint32_t index, uint32_t elementIndex, const char* elementName, float value);
  void SetBufferParamInfo(uint32_t index, const char* name, uint32_t numElements, uint32_t usage);
  void SetParamRange(uint32_t index, float min, float max);
  void SetParamVisibility(uint32_t index, bool visible, bool raiseEvent);

public:
  // ORs flags into the parameter's pending events (see CollectParamEvents).
  void RaiseParamEvent(uint32_t index, uint64_t flags);

protected:
  bool supportsTopLeft = false;

private:
  ParamInfo& recordAt(uint32_t index);

  std::vector<ParamInfo> params;
  std::vector<uint32_t> declarationOrder;
  int minInputs = 0;
  int maxInputs = 0;
};
