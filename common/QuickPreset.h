// The preset rule of the plug-ins built on the quick-start layer. Parameter 0
// is an option list whose entries are the rows of a constant table; a new row
// writes parameters 1 .. M straight into their parameter objects and raises a
// value-changed event on each. A row outside the table writes nothing but is
// still remembered, so the next value that names a row applies it.
#pragma once

#include "ffgl/ffglqs/FFGLQSPlugin.h"

#include <cstdint>

namespace qel {

// Turns the selector's float into a row number. Anything without a 32-bit
// conversion (NaN, infinities, magnitudes beyond the range) gives INT32_MIN,
// which is never a row.
using PresetRowFn = int32_t (*)(float value);

// trunc(value + 0.5), the sum formed in single precision.
int32_t presetRowHalfUp(float value);
// trunc(value): toward zero, nothing added first.
int32_t presetRowTruncate(float value);

struct QuickPresetRule {
  PresetRowFn row;    // R
  uint32_t rows;      // N, rows of the table
  uint32_t written;   // M, parameters 1 .. M written by a row
  const float* table; // N x M values, row-major
};

// Runs the rule for a value the plug-in has just received on parameter 0.
// lastPreset is -1 until the first value, which is only recorded.
void applyQuickPreset(ffglqs::Plugin& plugin, int32_t& lastPreset, const QuickPresetRule& rule, float value);

} // namespace qel
