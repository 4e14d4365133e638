// What the line-trace plug-in tells a host: its record, parameters and presets.
// Everything else (shader assembly, uniforms, drawing) is the quick-start kit's.
#include "QelLineTrace.h"

extern const char lineTraceShaderCode[];

namespace {

// Creation hook named in pluginInfo; each call makes one new QelLineTrace and reports success
// unconditionally.
FFResult pluginFactory(CFFGLPlugin** outInstance) {
  *outInstance = new QelLineTrace();
  return FF_SUCCESS;
}

// QL02 is the code the host tells this effect by, distinct from the codes QL01 and QL04 of the
// other effects here. The version numbers follow the SDK's order: API 2.1, plug-in 1.0.
CFFGLPluginInfo pluginInfo(pluginFactory, "QL02", "Vyn02 LineTrace", 2, 1, 1, 0, FF_EFFECT,
                           "Line-art trace: outlines, topographic contours, glow, reveal, scan beam",
                           "Qel video tools: live video redrawn as line art");

// Label i belongs to option value i and to row i of kPresetTable, so the two orders must agree.
const char* const kPresetNames[QelLineTrace::kPresetRows] = {
    "Contour Flow", "Clean Outline", "Video Trace",      "Topo Map",          "Neon Glow",
    "Source Ink",   "Slow Scan",     "Scan Beam (Beat)", "Topo Pulse (Beat)",
};

// One row per preset: parameters 1 to 16 in index order. Row 0 is the defaults.
const float kPresetTable[QelLineTrace::kPresetRows][QelLineTrace::kPresetWidth] = {
    // red  green  blue  outl   thr    thick  cont   dens   flow   glow   video  cfv  reveal scan  sync beamSp
    {0.2f, 0.9f, 1.0f, 1.0f, 0.35f, 0.25f, 0.35f, 0.4f, 0.3f, 0.4f, 0.0f, 0.0f, 1.0f, 0.25f, 0.0f, 0.25f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.35f, 0.15f, 0.0f, 0.4f, 0.2f, 0.25f, 0.0f, 0.0f, 1.0f, 0.15f, 0.0f, 0.15f},
    {0.3f, 1.0f, 0.95f, 1.0f, 0.4f, 0.2f, 0.15f, 0.35f, 0.25f, 0.35f, 0.45f, 0.0f, 1.0f, 0.0f, 0.0f, 0.25f},
    {1.0f, 0.55f, 0.12f, 0.25f, 0.45f, 0.15f, 1.0f, 0.45f, 0.25f, 0.2f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.25f},
    {1.0f, 0.2f, 0.85f, 1.0f, 0.3f, 0.45f, 0.2f, 0.3f, 0.35f, 0.9f, 0.0f, 0.0f, 1.0f, 0.15f, 0.0f, 0.2f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.35f, 0.25f, 0.5f, 0.5f, 0.2f, 0.3f, 0.1f, 1.0f, 1.0f, 0.0f, 0.0f, 0.25f},
    {0.35f, 1.0f, 0.45f, 1.0f, 0.35f, 0.25f, 0.1f, 0.3f, 0.15f, 0.35f, 0.0f, 0.0f, 1.0f, 0.8f, 0.0f, 0.12f},
    {0.2f, 0.9f, 1.0f, 1.0f, 0.35f, 0.25f, 0.15f, 0.4f, 0.2f, 0.45f, 0.0f, 0.0f, 1.0f, 0.9f, 1.0f, 0.25f},
    {1.0f, 0.3f, 0.6f, 0.4f, 0.45f, 0.2f, 1.0f, 0.35f, 0.5f, 0.35f, 0.0f, 0.0f, 1.0f, 0.3f, 1.0f, 0.25f},
};

// The same flat row-major view as the other effects, here 9 rows of 16 floats (144 in all), with
// the mode presetRowHalfUp.
const qel::QuickPresetRule kRule{qel::presetRowHalfUp, QelLineTrace::kPresetRows, QelLineTrace::kPresetWidth,
                                 &kPresetTable[0][0]};

// Name and default of a 0-to-1 slider created in the loop of the constructor.
struct RangeParam {
  const char* name;
  float defaultValue;
};
// Parameters 4 to 14, in index order.
const RangeParam kRangeParams[] = {
    {"outline", 1.0f}, {"threshold", 0.35f}, {"thickness", 0.25f},     {"contours", 0.35f},
    {"density", 0.4f}, {"flow", 0.3f},       {"glow", 0.4f},           {"video", 0.0f},
    {"colorFromVideo", 0.0f}, {"reveal", 1.0f}, {"scanBeam", 0.25f},
};

} // namespace

// lastPreset starts at -1, a value no preset row has, and is handed by reference to
// applyQuickPreset whenever Preset changes.
QelLineTrace::QelLineTrace() : ffglqs::Effect(false), lastPreset(-1) {
  ffglqs::ParamOption::Options presets;
  for (uint32_t i = 0; i < kPresetRows; ++i)
    presets.push_back({kPresetNames[i], static_cast<float>(i)});
  AddParam(ffglqs::ParamOption::Create("preset", presets, 0));

  // The three channels, added right after Preset, take indices 1 to 3. Their defaults 0.2, 0.9 and
  // 1.0 equal the first three columns of row 0.
  AddParam(ffglqs::Param::Create("lineColor", FF_TYPE_RED, 0.2f));
  AddParam(ffglqs::Param::Create("lineColor_green", FF_TYPE_GREEN, 0.9f));
  AddParam(ffglqs::Param::Create("lineColor_blue", FF_TYPE_BLUE, 1.0f));

  // The 11 sliders take indices 4 to 14 because parameters are numbered in the order added.
  for (const RangeParam& p : kRangeParams)
    AddParam(ffglqs::ParamRange::Create(p.name, p.defaultValue, RangeStruct{0.0f, 1.0f}));

  // BeatSync, index 15, is a boolean and so is added apart from the sliders. beamSpeed after it
  // takes index 16, the last table column.
  AddParam(ffglqs::ParamBool::Create("beatSync", false));
  AddParam(ffglqs::ParamRange::Create("beamSpeed", 0.25f, RangeStruct{0.0f, 1.0f}));

  SetFragmentShader(lineTraceShaderCode);
}

// The base call stores the value first; only a Preset change then goes to applyQuickPreset with
// lastPreset and kRule. The base result is returned in either case.
FFResult QelLineTrace::SetFloatParameter(uint32_t index, float value) {
  const FFResult result = ffglqs::Effect::SetFloatParameter(index, value);
  if (index == Preset)
    qel::applyQuickPreset(*this, lastPreset, kRule, value);
  return result;
}
