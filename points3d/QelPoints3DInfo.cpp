// What the point-cloud plug-in tells a host: its record, parameters and presets.
#include "QelPoints3D.h"

namespace {

// Creation hook named in pluginInfo; every call allocates one new QelPoints3D and reports success.
FFResult pluginFactory(CFFGLPlugin** outInstance) {
  *outInstance = new QelPoints3D();
  return FF_SUCCESS;
}

// QL04 is the code the host identifies this effect by. The numbers are API version 2.1 and plug-in
// version 1.0 in the SDK's argument order.
CFFGLPluginInfo pluginInfo(pluginFactory, "QL04", "Vyn04 Points3D", 2, 1, 1, 0, FF_EFFECT,
                           "Audio-reactive 3D point cloud from 2D video: luma depth, bass pump, mid scatter, "
                           "high sparkle, orbit camera",
                           "Qel video tools: live video as a 3D point cloud");

// Label e belongs to preset value e and row e of kPresetTable; nine of each, sized by kPresetRows.
const char* const kPresetNames[QelPoints3D::kPresetRows] = {
    "Slow Orbit",     "Hologram",    "Depth Heat",        "Source Float",     "Ripple Pool",
    "Dust Sculpture", "Video Ghost", "Bass Cloud (Beat)", "Club Pump (Beat)",
};
// Four colour modes; their order must match the count 4 and the default 3 given to the Colour
// option.
const char* const kColourNames[] = {"Mono White", "Source", "Depth Heat", "Tint"};

// One host-visible float parameter: its enum index, display name, FFGL type and default. The
// constructor both declares it and seeds paramValues from it.
struct FloatParam {
  uint32_t index;
  const char* name;
  uint32_t type;
  float defaultValue;
};
// Every parameter but the two options, the boolean and the buffer, in index order.
const FloatParam kFloatParams[] = {
    {QelPoints3D::Density, "Density", FF_TYPE_STANDARD, 0.55f},
    {QelPoints3D::PointSize, "Point Size", FF_TYPE_STANDARD, 0.45f},
    {QelPoints3D::Depth, "Depth", FF_TYPE_STANDARD, 0.5f},
    {QelPoints3D::Threshold, "Threshold", FF_TYPE_STANDARD, 0.15f},
    {QelPoints3D::DepthSmooth, "Depth Smooth", FF_TYPE_STANDARD, 0.4f},
    {QelPoints3D::Tilt, "Tilt", FF_TYPE_STANDARD, 0.56f},
    {QelPoints3D::Orbit, "Orbit", FF_TYPE_STANDARD, 0.5f},
    {QelPoints3D::AutoSway, "Auto Sway", FF_TYPE_STANDARD, 0.45f},
    {QelPoints3D::Zoom, "Zoom", FF_TYPE_STANDARD, 0.5f},
    {QelPoints3D::AudioReact, "Audio React", FF_TYPE_STANDARD, 0.0f},
    {QelPoints3D::BassToDepth, "Bass > Depth", FF_TYPE_STANDARD, 0.6f},
    {QelPoints3D::MidToScatter, "Mid > Scatter", FF_TYPE_STANDARD, 0.35f},
    {QelPoints3D::HighToSparkle, "High > Sparkle", FF_TYPE_STANDARD, 0.5f},
    {QelPoints3D::Ripple, "Ripple", FF_TYPE_STANDARD, 0.25f},
    {QelPoints3D::BpmPump, "BPM Pump", FF_TYPE_STANDARD, 0.0f},
    {QelPoints3D::Glow, "Glow", FF_TYPE_STANDARD, 0.8f},
    {QelPoints3D::VideoUnder, "Video Under", FF_TYPE_STANDARD, 0.0f},
    {QelPoints3D::TintRed, "Tint", FF_TYPE_RED, 0.6f},
    {QelPoints3D::TintGreen, "Tint G", FF_TYPE_GREEN, 0.85f},
    {QelPoints3D::TintBlue, "Tint B", FF_TYPE_BLUE, 1.0f},
};
// Index 3 in kColourNames, so the option starts on Tint, as the first column of preset row 0 does.
constexpr float kColourDefault = 3.0f; // Tint
constexpr bool kInvertDefault = false;

// 23 - 1 = 22 columns: parameters 1 to 22, everything between Preset (0) and the FFT buffer (23).
constexpr int kRowWidth = int(QelPoints3D::kFftIndex) - 1;

// One row per preset: parameters 1 to 22 in index order. Row 0 is the defaults.
// clang-format off
const float kPresetTable[QelPoints3D::kPresetRows][kRowWidth] = {
    // Col Dens   PtSz   Dep    Thr    Smo   Inv Tilt   Orb    Sway   Zoom   AR    B>D   M>S    H>S   Rip    BPM   Glow   VU     TR     TG     TB
    {3,  0.55f, 0.45f, 0.5f,  0.15f, 0.4f, 0,  0.56f, 0.5f,  0.45f, 0.5f,  0,    0.6f, 0.35f, 0.5f, 0.25f, 0,    0.8f,  0,     0.6f,  0.85f, 1},
    {3,  0.6f,  0.4f,  0.45f, 0.12f, 0.4f, 0,  0.6f,  0.5f,  0.35f, 0.5f,  0,    0.6f, 0.35f, 0.5f, 0.4f,  0,    0.8f,  0.12f, 0.15f, 1,     0.7f},
    {2,  0.55f, 0.4f,  0.7f,  0.15f, 0.5f, 0,  0.62f, 0.6f,  0.3f,  0.45f, 0,    0.6f, 0.35f, 0.5f, 0.2f,  0,    0.7f,  0,     0.2f,  0.8f,  1},
    {1,  0.65f, 0.45f, 0.4f,  0.1f,  0.4f, 0,  0.55f, 0.5f,  0.25f, 0.5f,  0,    0.6f, 0.35f, 0.5f, 0.15f, 0,    0.8f,  0,     0.2f,  0.8f,  1},
    {3,  0.6f,  0.4f,  0.35f, 0.12f, 0.5f, 0,  0.75f, 0.5f,  0.2f,  0.45f, 0,    0.6f, 0.35f, 0.5f, 0.8f,  0,    0.85f, 0,     0.7f,  0.45f, 1},
    {0,  0.9f,  0.25f, 0.6f,  0.15f, 0.4f, 0,  0.58f, 0.45f, 0.4f,  0.55f, 0,    0.6f, 0.35f, 0.5f, 0.15f, 0,    0.9f,  0,     0.2f,  0.8f,  1},
    {1,  0.45f, 0.35f, 0.35f, 0.15f, 0.4f, 0,  0.55f, 0.5f,  0.2f,  0.45f, 0,    0.6f, 0.35f, 0.5f, 0.2f,  0,    0.6f,  0.5f,  0.2f,  0.8f,  1},
    {1,  0.55f, 0.4f,  0.5f,  0.15f, 0.4f, 0,  0.56f, 0.5f,  0.3f,  0.5f,  0.8f, 0.7f, 0.2f,  0.5f, 0.25f, 0.4f, 0.7f,  0,     0.2f,  0.8f,  1},
    {2,  0.55f, 0.4f,  0.5f,  0.15f, 0.4f, 0,  0.58f, 0.55f, 0.3f,  0.5f,  0.6f, 0.8f, 0.3f,  0.7f, 0.3f,  0.9f, 0.65f, 0,     0.2f,  0.8f,  1},
};
// clang-format on

const qel::PresetRule kRule{&kPresetTable[0][0], QelPoints3D::kPresetRows, QelPoints3D::kFftIndex,
                            qel::PresetRounding::TruncateHalfUp};

} // namespace

// Exposes the same rule that SetFloatParameter and GetFloatParameter pass to the shared helpers.
const qel::PresetRule& QelPoints3D::presetRule() { return kRule; }

// paramValues{} zeroes all 24 slots before any default is written.
QelPoints3D::QelPoints3D() : CFFGLPlugin(false), paramValues{}, fftBins() {
  // Exactly one input, matching ProcessOpenGL, which reads only inputTextures[0].
  SetMinInputs(1);
  SetMaxInputs(1);

  // Nine presets starting at 0; element e is given the value e.
  SetOptionParamInfo(Preset, "Preset", kPresetRows, 0.0f);
  for (int e = 0; e < kPresetRows; ++e)
    SetParamElementInfo(Preset, e, kPresetNames[e], float(e));
  SetOptionParamInfo(Colour, "Colour", 4, kColourDefault);
  for (int e = 0; e < 4; ++e)
    SetParamElementInfo(Colour, e, kColourNames[e], float(e));
  // Declared in index order: the boolean sits between "Depth Smooth" and "Tilt".
  for (const FloatParam& p : kFloatParams) {
    // Tilt (8) is the sixth entry, right after Depth Smooth (6), so this fires once and
    // InvertDepth (7) gets its declaration between them.
    if (p.index == Tilt)
      SetParamInfo(InvertDepth, "Invert Depth", FF_TYPE_BOOLEAN, kInvertDefault);
    SetParamInfo(p.index, p.name, p.type, p.defaultValue);
  }
  // The FFT buffer sits at kFftIndex, 23, the last of the 24 parameters.
  SetBufferParamInfo(Fft, "FFT", 1024, FF_USAGE_FFT);

  // paramValues mirrors every default declared above, because GetFloatParameter answers from this
  // array and a value not seeded here would read back as 0.
  paramValues[Preset] = 0.0f;
  paramValues[Colour] = kColourDefault;
  paramValues[InvertDepth] = kInvertDefault ? 1.0f : 0.0f;
  for (const FloatParam& p : kFloatParams)
    paramValues[p.index] = p.defaultValue;
  paramValues[Fft] = 0.0f;

  // The spectrum working buffer gets its full qel::kSpectrumBins size, all zero, before the first
  // frame.
  fftBins.assign(qel::kSpectrumBins, 0.0f);
}

QelPoints3D::~QelPoints3D() = default;

// Storing, preset application and lastPreset tracking all happen in the shared helper, driven by
// kRule.
FFResult QelPoints3D::SetFloatParameter(uint32_t index, float value) {
  return qel::setStoredParameter(*this, paramValues, lastPreset, kRule, index, value);
}

// Reads come back from paramValues through the same rule.
float QelPoints3D::GetFloatParameter(uint32_t index) { return qel::getStoredParameter(paramValues, kRule, index); }
