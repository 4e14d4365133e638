// The parameter store and preset rule of the plug-ins built directly on
// CFFGLPlugin. Parameter 0 picks a preset row; the last parameter is the "FFT"
// buffer. Values are kept exactly as the host sends them; readers convert them
// when they become uniforms.
#pragma once

#include "ffgl/FFGLPluginManager.h"

#include <cstdint>

namespace qel {

// How a plug-in turns the preset selector's value into a row number.
enum class PresetRounding {
  TruncateHalfUp, // (value + 0.5) in single precision, truncated toward zero
  RoundHalfAway,  // nearest, halves away from zero (qel::saturatingRound)
};

struct PresetRule {
  const float* table; // rows x (bufferIndex - 1) values, parameters 1 .. bufferIndex - 1
  int rows;
  uint32_t bufferIndex; // index of the "FFT" buffer, the last parameter
  PresetRounding rounding;
};

// The row a selector value picks, clamped to 0 .. rows - 1. Values whose
// rounding leaves the 32-bit range saturate to the nearest end; a NaN picks no
// row and answers -1.
int presetRow(float value, const PresetRule& rule);

// The setter of the store: index past the buffer fails, the buffer's index is
// accepted and not stored, parameter 0 runs the preset rule before it is
// stored. A new row writes parameters 1 .. bufferIndex - 1 and raises a
// value-changed event on each of them.
FFResult setStoredParameter(CFFGLPluginManager& params, float* paramValues, int& lastPreset,
                            const PresetRule& rule, uint32_t index, float value);

// The getter: the stored value, 0 for the buffer's index and beyond.
float getStoredParameter(const float* paramValues, const PresetRule& rule, uint32_t index);

} // namespace qel
