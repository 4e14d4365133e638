/*
 * Implements the store's setter and getter over a caller-owned float array. Parameter 0 picks a
 * row of a constant table, and that row overwrites parameters 1 to bufferIndex - 1. lastPreset
 * starts at -1, so the first selector value only records its row; a later, different row is the
 * one that gets applied.
 */
#include "PresetStore.h"
#include "SafeValues.h"

#include <climits>
#include <cmath>

namespace qel {


int presetRow(float value, const PresetRule& rule) {
  if (std::isnan(value))
    return -1;
  int32_t row;
  if (rule.rounding == PresetRounding::TruncateHalfUp) {
    float sum = value + 0.5f;
    row = saturatingTrunc(sum);
  } else {
    row = saturatingRound(value);
  }
  if (row < 0)
    row = 0;
  if (row > rule.rows - 1)
    row = rule.rows - 1;
  return row;
}

FFResult setStoredParameter(CFFGLPluginManager& params, float* paramValues, int& lastPreset,
                            const PresetRule& rule, uint32_t index, float value) {
  if (index > rule.bufferIndex)
    return FF_FAIL;
  if (index == rule.bufferIndex)
    return FF_SUCCESS;
  if (index == 0) {
    int row = presetRow(value, rule);
    if (row >= 0) {
      if (lastPreset != -1 && row != lastPreset) {
        // Each row holds one value per parameter between the selector and the buffer. For example,
        // bufferIndex 5 gives rows of 4 values, and row 2 starts at table[8].
        const uint32_t width = rule.bufferIndex - 1;
        const float* values = rule.table + size_t(row) * width;
        for (uint32_t i = 1; i < rule.bufferIndex; ++i) {
          paramValues[i] = values[i - 1];
          params.RaiseParamEvent(i, FF_EVENT_FLAG_VALUE);
        }
      }
      lastPreset = row;
    }
  }
  paramValues[index] = value;
  return FF_SUCCESS;
}

float getStoredParameter(const float* paramValues, const PresetRule& rule, uint32_t index) {
  if (index >= rule.bufferIndex)
    return 0.0f;
  return paramValues[index];
}

} // namespace qel
