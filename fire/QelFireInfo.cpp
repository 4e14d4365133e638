// What the fire plug-in tells a host: its record, parameters and presets.
#include "QelFire.h"

namespace {

// Makes one new instance per call and hands it back through outInstance; pluginInfo below carries
// this factory.
FFResult pluginFactory(CFFGLPlugin** outInstance) {
  *outInstance = new QelFire();
  return FF_SUCCESS;
}

// Built at namespace scope, so it exists before any host call; it joins the factory to the record
// and the two texts, and marks the plug-in as an effect.
CFFGLPluginInfo pluginInfo(pluginFactory, "QL05", "Vyn05 Fire", 2, 1, 1, 0, FF_EFFECT,
                           "fire + embers from the input: curl-noise flame sim, GPU sparks, glow, smoke, audio flare",
                           "Qel video tools: fire grown from live video");

// Entry e names preset row e and is given the value e by the constructor, so this order must match
// kPresetTable.
const char* const kPresetNames[QelFire::kPresetRows] = {
    "Calm Flames", "Blue Spirit", "Plasma Aura",    "Toxic Smoke",    "White Ghost",
    "Ember Drift", "Motion Burn", "Fire Only",      "Inferno (Beat)", "Bass Flare (Beat)",
};
// The constructor declares 5 palettes and 4 emit sources by literal counts, so these two lists and
// those counts must change together.
const char* const kPaletteNames[] = {"Fire", "Blue Flame", "Plasma", "Toxic", "White"};
const char* const kEmitNames[] = {"Edges", "Bright", "Alpha Key", "Motion"};

// One standard parameter's name and default; the constructor hands these out to indices in array
// order.
struct StandardParam {
  const char* name;
  float defaultValue;
};
// Parameters 3 to 19, in index order.
const StandardParam kStandardParams[] = {
    {"Threshold", 0.35f},  {"Intensity", 0.55f},   {"Flame Height", 0.5f},  {"Rise Speed", 0.4f},
    {"Turbulence", 0.45f}, {"Turb Scale", 0.45f},  {"Wind", 0.5f},          {"Embers", 0.3f},
    {"Ember Size", 0.35f}, {"Smoke", 0.3f},        {"Glow", 0.45f},         {"Video Mix", 1.0f},
    {"Detail", 0.5f},      {"Audio React", 0.0f},  {"Bass > Flare", 0.6f},  {"High > Embers", 0.5f},
    {"BPM Flare", 0.0f},
};

// One row per preset: parameters 1 to 19 in index order. Row 0 is the defaults.
const float kPresetTable[QelFire::kPresetRows][19] = {
    // Pal Emit Thr   Int   Hgt   Rise  Turb  TSc   Wind  Emb   ESz   Smk   Glow  Mix  Det  AR   B>F  H>E  BPM
    {0, 0, 0.35f, 0.55f, 0.5f, 0.4f, 0.45f, 0.45f, 0.5f, 0.3f, 0.35f, 0.3f, 0.45f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {1, 0, 0.35f, 0.55f, 0.6f, 0.35f, 0.4f, 0.4f, 0.5f, 0.25f, 0.3f, 0.2f, 0.55f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {2, 0, 0.35f, 0.6f, 0.6f, 0.45f, 0.55f, 0.5f, 0.5f, 0.35f, 0.3f, 0.15f, 0.6f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {3, 0, 0.35f, 0.5f, 0.65f, 0.35f, 0.6f, 0.35f, 0.55f, 0.15f, 0.3f, 0.7f, 0.4f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {4, 0, 0.3f, 0.65f, 0.6f, 0.3f, 0.35f, 0.4f, 0.5f, 0.15f, 0.3f, 0.45f, 0.65f, 0.8f, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 1, 0.5f, 0.35f, 0.4f, 0.35f, 0.4f, 0.5f, 0.6f, 0.9f, 0.45f, 0.1f, 0.5f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 3, 0.3f, 0.7f, 0.55f, 0.5f, 0.5f, 0.45f, 0.5f, 0.4f, 0.35f, 0.3f, 0.5f, 1, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 0, 0.35f, 0.65f, 0.6f, 0.45f, 0.5f, 0.45f, 0.5f, 0.4f, 0.35f, 0.25f, 0.55f, 0, 0.5f, 0, 0.6f, 0.5f, 0},
    {0, 0, 0.3f, 0.75f, 0.7f, 0.6f, 0.6f, 0.45f, 0.5f, 0.5f, 0.35f, 0.3f, 0.55f, 1, 0.5f, 0.8f, 0.7f, 0.6f, 0.5f},
    {2, 0, 0.35f, 0.6f, 0.6f, 0.5f, 0.55f, 0.5f, 0.5f, 0.4f, 0.35f, 0.15f, 0.6f, 1, 0.5f, 0.9f, 0.9f, 0.6f, 0.3f},
};

// Built like the geometry source's rule; only the rounding mode differs, here TruncateHalfUp.
const qel::PresetRule kRule{&kPresetTable[0][0], QelFire::kPresetRows, QelFire::kFftIndex,
                            qel::PresetRounding::TruncateHalfUp};

} // namespace

const qel::PresetRule& QelFire::presetRule() { return kRule; }

// paramValues{} zeroes all 21 values before the lines below set each one.
QelFire::QelFire() : CFFGLPlugin(false), paramValues{}, fftBins() {
  // Takes exactly one input, since the minimum and the maximum are both 1.
  SetMinInputs(1);
  SetMaxInputs(1);

  SetOptionParamInfo(Preset, "Preset", kPresetRows, 0.0f);
  for (int e = 0; e < kPresetRows; ++e)
    SetParamElementInfo(Preset, e, kPresetNames[e], float(e));
  SetOptionParamInfo(Palette, "Palette", 5, 0.0f);
  for (int e = 0; e < 5; ++e)
    SetParamElementInfo(Palette, e, kPaletteNames[e], float(e));
  SetOptionParamInfo(EmitFrom, "Emit From", 4, 0.0f);
  for (int e = 0; e < 4; ++e)
    SetParamElementInfo(EmitFrom, e, kEmitNames[e], float(e));

  // index starts at Threshold (3) and steps once per entry; the 17 entries end on BpmFlare (19),
  // so the array must keep exactly that order and length.
  uint32_t index = Threshold;
  for (const StandardParam& p : kStandardParams)
    SetParamInfo(index++, p.name, FF_TYPE_STANDARD, p.defaultValue);
  // The last index, 20, is a buffer parameter of 1024 values fed with the host's FFT.
  SetBufferParamInfo(Fft, "FFT", 1024, FF_USAGE_FFT);

  paramValues[Preset] = 0.0f;
  paramValues[Palette] = 0.0f;
  paramValues[EmitFrom] = 0.0f;
  // Stored defaults come from the same table as the declared ones, so the two cannot disagree.
  index = Threshold;
  for (const StandardParam& p : kStandardParams)
    paramValues[index++] = p.defaultValue;
  paramValues[Fft] = 0.0f;

  // Sized to qel::kSpectrumBins and zeroed before any frame.
  fftBins.assign(qel::kSpectrumBins, 0.0f);
}

QelFire::~QelFire() = default;

// Every write goes through the shared store together with lastPreset, which starts at -1, an index
// no preset row has.
FFResult QelFire::SetFloatParameter(uint32_t index, float value) {
  return qel::setStoredParameter(*this, paramValues, lastPreset, kRule, index, value);
}

float QelFire::GetFloatParameter(uint32_t index) { return qel::getStoredParameter(paramValues, kRule, index); }
