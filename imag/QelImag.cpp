// What the stylizer tells a host: its record, parameters and looks. Everything
// else (shader assembly, uniforms, drawing) is the quick-start kit's.
#include "QelImag.h"

extern const char imagShaderCode[];

namespace {

// Creation hook named in pluginInfo: each call allocates one new QelImag, passes it out through
// outInstance and reports success, with no failure path.
FFResult pluginFactory(CFFGLPlugin** outInstance) {
  *outInstance = new QelImag();
  return FF_SUCCESS;
}

// The host tells effects apart by the four-character code QL01. In the SDK's argument order, the
// numbers after the name are API version 2.1 and plug-in version 1.0.
CFFGLPluginInfo pluginInfo(pluginFactory, "QL01", "Vyn01 Imag", 2, 1, 1, 0, FF_EFFECT,
                           "IMAG stylizer: duotone, edge glow, halftone, RGB split, glitch, looks",
                           "Qel video tools: a one-pass stylizer for live video");

// Entry i labels look i. Through the value float(i) that the constructor gives it, it also selects
// row i of kLookTable, so both arrays must keep the same order.
const char* const kLookNames[QelImag::kLookCount] = {
    "IMAG Subtle",      "Neon Edge", "Red Duotone", "Gold Halftone", "Cyber Glitch",
    "Mono Ink",         "Red Pulse (Beat)", "Ice Blue", "Warm Film", "Glitch Hit (Beat)",
};

// One row per look: parameters 1 to 15 in index order. Row 0 is the defaults.
const float kLookTable[QelImag::kLookCount][QelImag::kLookWidth] = {
    // amt  contr  mono   tint   tint_g tint_b edges  eGlow  split  halft  scan   glitch grain  flash  motion
    {1.0f, 0.25f, 0.35f, 1.0f, 0.78f, 0.55f, 0.15f, 0.3f, 0.12f, 0.0f, 0.12f, 0.0f, 0.06f, 0.0f, 0.4f},
    {1.0f, 0.5f, 1.0f, 0.1f, 0.9f, 1.0f, 0.8f, 0.8f, 0.3f, 0.0f, 0.3f, 0.0f, 0.1f, 0.0f, 0.5f},
    {1.0f, 0.6f, 1.0f, 1.0f, 0.1f, 0.15f, 0.3f, 0.3f, 0.5f, 0.0f, 0.4f, 0.0f, 0.2f, 0.0f, 0.4f},
    {1.0f, 0.4f, 1.0f, 1.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f},
    {1.0f, 0.5f, 0.8f, 0.7f, 0.2f, 1.0f, 0.6f, 0.6f, 1.0f, 0.0f, 0.5f, 0.3f, 0.3f, 0.0f, 0.6f},
    {1.0f, 0.7f, 1.0f, 0.85f, 0.85f, 0.85f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f, 0.25f},
    {1.0f, 0.55f, 1.0f, 1.0f, 0.05f, 0.4f, 0.55f, 0.7f, 0.4f, 0.0f, 0.2f, 0.0f, 0.15f, 0.8f, 0.3f},
    {1.0f, 0.45f, 1.0f, 0.45f, 0.8f, 1.0f, 0.35f, 0.5f, 0.2f, 0.0f, 0.2f, 0.0f, 0.15f, 0.0f, 0.5f},
    {1.0f, 0.2f, 0.9f, 1.0f, 0.7f, 0.42f, 0.0f, 0.0f, 0.06f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f, 0.35f},
    {1.0f, 0.55f, 0.7f, 0.95f, 0.15f, 0.85f, 0.45f, 0.55f, 0.8f, 0.0f, 0.35f, 0.35f, 0.2f, 0.7f, 0.5f},
};

// &kLookTable[0][0] views the 10 by 15 table as one flat run of 150 floats, with row r starting at
// r * 15. The rule also carries the mode presetRowTruncate.
const qel::QuickPresetRule kRule{qel::presetRowTruncate, QelImag::kLookCount, QelImag::kLookWidth,
                                 &kLookTable[0][0]};

// Name and default of a slider whose range is 0 to 1; both lists below keep the defaults of look
// row 0.
struct RangeParam {
  const char* name;
  float defaultValue;
};
// Parameters 1 to 3.
const RangeParam kToneParams[] = {{"amount", 1.0f}, {"contrast", 0.25f}, {"mono", 0.35f}};
// Parameters 7 to 15.
const RangeParam kStageParams[] = {
    {"edges", 0.15f},    {"edgeGlow", 0.3f}, {"rgbSplit", 0.12f}, {"halftone", 0.0f}, {"scanlines", 0.12f},
    {"glitch", 0.0f},    {"grain", 0.06f},   {"beatFlash", 0.0f}, {"motion", 0.4f},
};

} // namespace

// lastPreset starts at -1, which no look index equals, and is handed by reference to
// applyQuickPreset on each Look change.
QelImag::QelImag() : ffglqs::Effect(false), lastPreset(-1) {
  ffglqs::ParamOption::Options looks;
  for (uint32_t i = 0; i < kLookCount; ++i)
    looks.push_back({kLookNames[i], static_cast<float>(i)});
  // Parameters are numbered in the order they are added. Look must therefore come first and the
  // rest must follow ParamIndex, which SetFloatParameter compares against.
  AddParam(ffglqs::ParamOption::Create("look", looks, 0));

  const RangeStruct unit{0.0f, 1.0f};
  for (const RangeParam& p : kToneParams)
    AddParam(ffglqs::ParamRange::Create(p.name, p.defaultValue, unit));

  // Three consecutive red, green and blue parameters; their defaults 1.0, 0.78 and 0.55 equal
  // parameters 4 to 6 of look row 0.
  AddParam(ffglqs::Param::Create("tint", FF_TYPE_RED, 1.0f));
  AddParam(ffglqs::Param::Create("tint_green", FF_TYPE_GREEN, 0.78f));
  AddParam(ffglqs::Param::Create("tint_blue", FF_TYPE_BLUE, 0.55f));

  for (const RangeParam& p : kStageParams)
    AddParam(ffglqs::ParamRange::Create(p.name, p.defaultValue, unit));

  SetFragmentShader(imagShaderCode);
}

QelImag::~QelImag() = default;

// The kit's base call stores the value first, and only a Look change then goes on to
// applyQuickPreset. The base call's result is returned either way. A Look value of 4, for example,
// is the option Cyber Glitch and row 4.
FFResult QelImag::SetFloatParameter(uint32_t index, float value) {
  const FFResult result = ffglqs::Effect::SetFloatParameter(index, value);
  if (index == Look)
    qel::applyQuickPreset(*this, lastPreset, kRule, value);
  return result;
}
