/*
 * Keeps parameter records in a vector indexed by parameter number, growing it on declaration and
 * marking filler entries undeclared so that lookups treat them as absent. The protected declarers
 * create or overwrite records. The lookup-based setters change only records already declared and
 * silently ignore any other index. Pending event flags accumulate per record and are drained by
 * CollectParamEvents in first-declaration order.
 */
#include "FFGLPluginManager.h"

#include <algorithm>
#include <cmath>

CFFGLPluginManager::CFFGLPluginManager() = default;
CFFGLPluginManager::~CFFGLPluginManager() = default;

ParamInfo& CFFGLPluginManager::recordAt(uint32_t index) {
  if (index >= params.size()) {
    size_t old = params.size();
    // Declaring index 5 on an empty table creates entries 0 to 5, and only 5 becomes declared.
    // Growth can move the records, so a pointer from FindParamInfo must not be kept across a later
    // declaration.
    params.resize(size_t(index) + 1);
    for (size_t i = old; i < params.size(); ++i)
      params[i].index = static_cast<uint32_t>(i);
  }
  ParamInfo& p = params[index];
  // A redeclared parameter keeps its first position in the declaration order.
  if (!p.declared)
    declarationOrder.push_back(index);
  p.declared = true;
  return p;
}

const ParamInfo* CFFGLPluginManager::FindParamInfo(uint32_t index) const {
  if (index >= params.size() || !params[index].declared)
    return nullptr;
  return &params[index];
}

ParamInfo* CFFGLPluginManager::FindParamInfo(uint32_t index) {
  if (index >= params.size() || !params[index].declared)
    return nullptr;
  return &params[index];
}

void CFFGLPluginManager::SetParamInfo(uint32_t index, const char* name, uint32_t type, float defaultValue) {
  ParamInfo& p = recordAt(index);
  p.name = name ? name : "";
  p.type = type;
  // A standard parameter's default lies within its 0 to 1 range.
  if (type == FF_TYPE_STANDARD && std::isfinite(defaultValue))
    defaultValue = std::min(1.0f, std::max(0.0f, defaultValue));
  // A standard default of 1.5 becomes 1 and -0.2 becomes 0, while NaN and infinities are kept as
  // given. On redeclaration, range, usage, visibility and pending events stay as they were.
  p.defaultValue = defaultValue;
  p.elements.clear();
}

void CFFGLPluginManager::SetParamInfo(uint32_t index, const char* name, uint32_t type, bool defaultValue) {
  SetParamInfo(index, name, type, defaultValue ? 1.0f : 0.0f);
}

void CFFGLPluginManager::SetOptionParamInfo(uint32_t index, const char* name, uint32_t numElements,
                                            float defaultValue) {
  ParamInfo& p = recordAt(index);
  p.name = name ? name : "";
  p.type = FF_TYPE_OPTION;
  p.defaultValue = defaultValue;
  // Elements start with values 0, 1, 2 and so on, and SetParamElementInfo can then rename and
  // revalue them.
  p.elements.assign(numElements, ParamElementInfo{});
  for (uint32_t e = 0; e < numElements; ++e) {
    p.elements[e].value = static_cast<float>(e);
    p.elements[e].defaultValue = static_cast<float>(e);
  }
  // With 4 elements the range is 0 to 3; with none it is 0 to 0.
  p.range = RangeStruct{0.0f, numElements > 0 ? float(numElements - 1) : 0.0f};
}

void CFFGLPluginManager::SetParamElementInfo(uint32_t index, uint32_t elementIndex, const char* elementName,
                                             float value) {
  ParamInfo* p = FindParamInfo(index);
  // Works on any declared parameter that has elements, including buffers. An out-of-range element
  // index is ignored.
  if (!p || elementIndex >= p->elements.size())
    return;
  p->elements[elementIndex].name = elementName ? elementName : "";
  p->elements[elementIndex].value = value;
  p->elements[elementIndex].defaultValue = value;
}

void CFFGLPluginManager::SetBufferParamInfo(uint32_t index, const char* name, uint32_t numElements,
                                            uint32_t usage) {
  ParamInfo& p = recordAt(index);
  p.name = name ? name : "";
  p.type = FF_TYPE_BUFFER;
  p.defaultValue = 0.0f;
  p.usage = usage;
  // The range is left as it was, and each element starts at value 0.
  p.elements.assign(numElements, ParamElementInfo{});
}

void CFFGLPluginManager::SetParamRange(uint32_t index, float min, float max) {
  if (ParamInfo* p = FindParamInfo(index))
    p->range = RangeStruct{min, max};
}

void CFFGLPluginManager::SetParamVisibility(uint32_t index, bool visible, bool raiseEvent) {
  ParamInfo* p = FindParamInfo(index);
  if (!p)
    return;
  p->visible = visible;
  if (raiseEvent)
    p->pendingEvents |= FF_EVENT_FLAG_VISIBILITY;
}

void CFFGLPluginManager::RaiseParamEvent(uint32_t index, uint64_t flags) {
  if (ParamInfo* p = FindParamInfo(index))
    p->pendingEvents |= flags;
}

bool CFFGLPluginManager::SetParamElementValue(uint32_t index, uint32_t element, float value) {
  ParamInfo* p = FindParamInfo(index);
  // Only buffer parameters take per-element values; any other type returns false.
  if (!p || p->type != FF_TYPE_BUFFER || element >= p->elements.size())
    return false;
  p->elements[element].value = value;
  return true;
}

uint32_t CFFGLPluginManager::CollectParamEvents(ParamEventStruct* events, uint32_t capacity) {
  uint32_t count = 0;
  for (uint32_t index : declarationOrder) {
    ParamInfo& p = params[index];
    if (p.pendingEvents == 0)
      continue;
    // With a null array nothing is cleared and capacity is ignored, so the result counts every
    // pending parameter.
    if (events) {
      // With three pending and a capacity of 2, two are written and cleared, and the third stays
      // pending for the next call.
      if (count >= capacity)
        break;
      events[count].ParameterNumber = p.index;
      events[count].eventFlags = p.pendingEvents;
      p.pendingEvents = 0;
    }
    ++count;
  }
  return count;
}
