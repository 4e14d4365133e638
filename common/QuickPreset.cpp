/*
 * Converts the selector value to a row with the rule's function. On a change to a row that lies
 * inside the table, it writes that row into parameters 1 to M through the quick-start layer's
 * parameter objects. truncOrMin gives INT32_MIN for any value without a 32-bit conversion; cast to
 * unsigned, that is 2^31, which fails the row-count test unless the table had that many rows.
 */
#include "QuickPreset.h"

#include <climits>
#include <cmath>

namespace qel {

namespace {
int32_t truncOrMin(float x) {
  // NaN fails the comparison; 2^31 is exactly representable as a float.
  if (!(x >= -2147483648.0f && x < 2147483648.0f))
    return INT32_MIN;
  return static_cast<int32_t>(x);
}
} // namespace

int32_t presetRowHalfUp(float value) {
  const float sum = value + 0.5f;
  return truncOrMin(sum);
}

int32_t presetRowTruncate(float value) { return truncOrMin(value); }

void applyQuickPreset(ffglqs::Plugin& plugin, int32_t& lastPreset, const QuickPresetRule& rule, float value) {
  const int32_t row = rule.row(value);
  if (lastPreset != -1 && row != lastPreset && static_cast<uint32_t>(row) < rule.rows) {
    const float* values = rule.table + size_t(row) * rule.written;
    for (uint32_t i = 1; i <= rule.written; ++i) {
      if (ffglqs::Param* param = plugin.GetParam(i))
        param->SetValue(values[i - 1]);
      plugin.RaiseParamEvent(i, FF_EVENT_FLAG_VALUE);
    }
  }
  lastPreset = row;
}

} // namespace qel
