// What the geometry source tells a host: its record, parameters and presets.
#include "QelGeometry.h"

namespace {

// Makes one new instance per call and hands it back through outInstance.
FFResult pluginFactory(CFFGLPlugin** outInstance) {
  *outInstance = new QelGeometry();
  return FF_SUCCESS;
}

// Registered as a source; the constructor below also allows no inputs.
CFFGLPluginInfo pluginInfo(pluginFactory, "QL09", "Vyn09 Geometry", 2, 1, 1, 0, FF_SOURCE,
                           "Generative 2D geometry loops (tunnel / pass / morph / orbit / grid / spiral) with "
                           "transparent background for overlaying the live feed; calm free-run by default, 10 "
                           "presets, optional audio + BPM",
                           "Qel video tools: generative shape loops to lay over live video");

// Entry e names preset row e, in the same order as kPresetTable.
const char* const kPresetNames[QelGeometry::kPresetRows] = {
    "Slow Drift Tunnel", "Ambient Echo Rings", "Orbit Halo",         "Kinetic Grid Wave",  "Star Spiral",
    "Floating Shapes",   "Gold Hex Bloom",     "Neon Tunnel (Beat)", "Grid Pulse (Beat)", "Star Burst (Beat)",
};
// The element counts here (7, 6, 4 and 2) are repeated as literals in kOptionParams and must
// match, since the constructor reads elements[e] for every e below that count.
const char* const kShapeNames[] = {"Circle", "Triangle", "Square", "Hexagon", "Star", "Bars", "Morph Cycle"};
const char* const kMotionNames[] = {"Tunnel", "Pass Across", "Morph Echo", "Orbit Ring", "Kinetic Grid", "Spiral"};
const char* const kColourNames[] = {"White", "Tint", "Rainbow", "Duo"};
const char* const kBackgroundNames[] = {"Transparent", "Black"};

// Ties an option parameter to its element names; element e is given the value e, so the default is
// an element index.
struct OptionParam {
  QelGeometry::Param index;
  const char* name;
  const char* const* elements;
  uint32_t count;
  float defaultValue;
};
// Declared first, in this order.
const OptionParam kOptionParams[] = {
    {QelGeometry::Preset, "Preset", kPresetNames, QelGeometry::kPresetRows, 0.0f},
    {QelGeometry::Shape, "Shape", kShapeNames, 7, 6.0f},
    {QelGeometry::Motion, "Motion", kMotionNames, 6, 0.0f},
    {QelGeometry::Colour, "Colour", kColourNames, 4, 1.0f},
    {QelGeometry::Background, "Background", kBackgroundNames, 2, 0.0f},
};

// The type chooses how the default is declared: booleans pass it as true or false.
struct ValueParam {
  QelGeometry::Param index;
  const char* name;
  uint32_t type; // standard or boolean
  float defaultValue;
};
// The rest, in index order.
const ValueParam kValueParams[] = {
    {QelGeometry::Count, "Count", FF_TYPE_STANDARD, 0.35f},
    {QelGeometry::Size, "Size", FF_TYPE_STANDARD, 0.4f},
    {QelGeometry::LineWidth, "Line Width", FF_TYPE_STANDARD, 0.3f},
    {QelGeometry::Filled, "Filled", FF_TYPE_BOOLEAN, 0.0f},
    {QelGeometry::Speed, "Speed", FF_TYPE_STANDARD, 0.25f},
    {QelGeometry::Spin, "Spin", FF_TYPE_STANDARD, 0.15f},
    {QelGeometry::Twist, "Twist", FF_TYPE_STANDARD, 0.3f},
    {QelGeometry::Spread, "Spread", FF_TYPE_STANDARD, 0.5f},
    {QelGeometry::Glow, "Glow", FF_TYPE_STANDARD, 0.4f},
    {QelGeometry::Hue, "Hue", FF_TYPE_STANDARD, 0.55f},
    {QelGeometry::BpmSync, "BPM Sync", FF_TYPE_BOOLEAN, 0.0f},
    {QelGeometry::AudioReact, "Audio React", FF_TYPE_STANDARD, 0.0f},
    {QelGeometry::BassToPulse, "Bass > Pulse", FF_TYPE_STANDARD, 0.6f},
    {QelGeometry::HighToFlash, "High > Flash", FF_TYPE_STANDARD, 0.5f},
    {QelGeometry::BpmPump, "BPM Pump", FF_TYPE_STANDARD, 0.0f},
};

// One row per preset: parameters 1 to 19 in index order. Row 0 is the defaults.
const float kPresetTable[QelGeometry::kPresetRows][19] = {
    // Shp Mot Count  Size   Line  Fill Speed  Spin  Twist Spread Glow Col Hue  Bg Sync React B>P  H>F  Pump
    {6, 0, 0.35f, 0.4f, 0.3f, 0, 0.25f, 0.15f, 0.3f, 0.5f, 0.4f, 1, 0.55f, 0, 0, 0, 0.6f, 0.5f, 0},
    {0, 2, 0.2f, 0.35f, 0.2f, 0, 0.2f, 0.1f, 0.5f, 0.55f, 0.35f, 2, 0.6f, 0, 0, 0, 0.6f, 0.5f, 0},
    {3, 3, 0.3f, 0.3f, 0.35f, 0, 0.3f, 0.2f, 0.5f, 0.5f, 0.4f, 3, 0.08f, 0, 0, 0, 0.6f, 0.5f, 0},
    {2, 4, 0.4f, 0.35f, 0.3f, 1, 0.35f, 0.2f, 0.4f, 0.5f, 0.2f, 3, 0.6f, 0, 0, 0, 0.6f, 0.5f, 0},
    {4, 5, 0.55f, 0.35f, 0.35f, 0, 0.3f, 0.3f, 0.4f, 0.55f, 0.45f, 2, 0, 0, 0, 0, 0.6f, 0.5f, 0},
    {6, 1, 0.35f, 0.4f, 0.3f, 0, 0.3f, 0.3f, 0.3f, 0.7f, 0.35f, 0, 0.55f, 0, 0, 0, 0.6f, 0.5f, 0},
    {3, 2, 0.25f, 0.3f, 0.22f, 0, 0.2f, 0.15f, 0.8f, 0.5f, 0.4f, 1, 0.11f, 0, 0, 0, 0.6f, 0.5f, 0},
    {1, 0, 0.45f, 0.4f, 0.4f, 0, 0.45f, 0.3f, 0.5f, 0.5f, 0.55f, 3, 0.9f, 0, 1, 0.8f, 0.7f, 0.5f, 0.6f},
    {0, 4, 0.4f, 0.35f, 0.3f, 1, 0.35f, 0, 0.4f, 0.5f, 0.3f, 2, 0, 0, 1, 0.8f, 0.7f, 0.5f, 0.5f},
    {4, 0, 0.4f, 0.4f, 0.35f, 0, 0.4f, 0.25f, 0.3f, 0.5f, 0.5f, 1, 0.12f, 0, 1, 0.8f, 0.7f, 0.6f, 0.7f},
};

// The selector's value is rounded to the nearest row, halves away from zero.
const qel::PresetRule kRule{&kPresetTable[0][0], QelGeometry::kPresetRows, QelGeometry::kFftIndex,
                            qel::PresetRounding::RoundHalfAway};

} // namespace

const qel::PresetRule& QelGeometry::presetRule() { return kRule; }

// paramValues{} zeroes all 21 values first; the two tables then set indices 0 to 19, each once,
// and Fft is set last.
QelGeometry::QelGeometry() : CFFGLPlugin(false), paramValues{}, fftBins() {
  // A source: no inputs at all.
  SetMinInputs(0);
  SetMaxInputs(0);

  // The defaults Shape 6 ("Morph Cycle") and Colour 1 ("Tint") match preset row 0, which the table
  // calls the defaults.
  for (const OptionParam& p : kOptionParams) {
    SetOptionParamInfo(p.index, p.name, p.count, p.defaultValue);
    for (uint32_t e = 0; e < p.count; ++e)
      SetParamElementInfo(p.index, e, p.elements[e], float(e));
  }
  // A boolean's default is passed as defaultValue != 0, so 0.0f declares it off; Filled and BPM
  // Sync both start off.
  for (const ValueParam& p : kValueParams) {
    if (p.type == FF_TYPE_BOOLEAN)
      SetParamInfo(p.index, p.name, FF_TYPE_BOOLEAN, p.defaultValue != 0.0f);
    else
      SetParamInfo(p.index, p.name, FF_TYPE_STANDARD, p.defaultValue);
  }
  // Index 20 takes the host's FFT as a buffer of 1024 values.
  SetBufferParamInfo(Fft, "FFT", 1024, FF_USAGE_FFT);

  // Stored defaults are written by index from the same tables, so table order does not affect
  // them.
  for (const OptionParam& p : kOptionParams)
    paramValues[p.index] = p.defaultValue;
  for (const ValueParam& p : kValueParams)
    paramValues[p.index] = p.defaultValue;
  paramValues[Fft] = 0.0f;

  // Sized to qel::kSpectrumBins and zeroed; ProcessOpenGL passes it to qel::copySpectrum each
  // frame.
  fftBins.assign(qel::kSpectrumBins, 0.0f);
}

QelGeometry::~QelGeometry() = default;

// Writes go through the shared store with lastPreset, which starts at -1 (no row's index), and
// kRule's half-away rounding of the selector.
FFResult QelGeometry::SetFloatParameter(uint32_t index, float value) {
  return qel::setStoredParameter(*this, paramValues, lastPreset, kRule, index, value);
}

// Reads back what the store holds for the index, under the same rule.
float QelGeometry::GetFloatParameter(uint32_t index) { return qel::getStoredParameter(paramValues, kRule, index); }
