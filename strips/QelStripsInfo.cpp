// What the strip-curtain plug-in tells a host: its record, parameters and presets.
#include "QelStrips.h"

namespace {

FFResult pluginFactory(CFFGLPlugin** outInstance) {
  *outInstance = new QelStrips();
  return FF_SUCCESS;
}

CFFGLPluginInfo pluginInfo(pluginFactory, "QL21", "Vyn21 Strips", 2, 1, 1, 0, FF_EFFECT,
                           "Any input as a transparent vertical LED pixel-strip curtain (LED curtain look): "
                           "red/white/ice, hot core, LED dots, shimmer, outline chase; 10 presets",
                           "Qel video tools: live video as a curtain of LED pixel strips");

const char* const kPresetNames[QelStrips::kPresetRows] = {
    "White Curtain",     "Red Curtain",         "Ice Fine Mesh",       "True Colour Strips",  "Horizontal Blinds",
    "Neon Sparse",       "See-Through Overlay", "Bass Curtain (Beat)", "Chase Frame (Beat)",  "Sparkle Ice (Beat)",
};
const char* const kColourNames[] = {"Red", "White", "Ice Blue", "Tint"};
const char* const kStripsNames[] = {"Vertical", "Horizontal"};
const char* const kGapsNames[] = {"Black", "Transparent"};

struct StandardParam {
  QelStrips::Param index;
  const char* name;
  float defaultValue;
};
// The standard parameters, in the order they are declared.
const StandardParam kStandardBeforeOutline[] = {
    {QelStrips::StripCount, "Strip Count", 0.5f}, {QelStrips::StripGap, "Strip Gap", 0.5f},
    {QelStrips::PixelPitch, "Pixel Pitch", 0.1f}, {QelStrips::Glow, "Glow", 0.55f},
    {QelStrips::Contrast, "Contrast", 0.4f},      {QelStrips::BlackLevel, "Black Level", 0.06f},
    {QelStrips::HotCore, "Hot Core", 0.7f},       {QelStrips::SourceColour, "Source Colour", 0.0f},
    {QelStrips::Hue, "Hue", 0.0f},
};
const StandardParam kStandardAfterOutline[] = {
    {QelStrips::Mix, "Mix", 1.0f},
    {QelStrips::AudioReact, "Audio React", 0.0f},
    {QelStrips::BassToBoost, "Bass > Boost", 0.6f},
    {QelStrips::HighToSparkle, "High > Sparkle", 0.4f},
    {QelStrips::BpmPump, "BPM Pump", 0.0f},
    {QelStrips::Shimmer, "Shimmer", 0.45f},
};

// One row per preset: parameters 1 to 19 in index order. Row 0 is the defaults.
const float kPresetTable[QelStrips::kPresetRows][19] = {
    // Col Dir Count  Gap    Pitch  Glow   Contr  Black  Core  Src Hue    Out Gaps Mix AR    B>B   H>S    BPM   Shim
    {1, 0, 0.5f,  0.5f,  0.1f,  0.55f, 0.4f,  0.06f, 0.7f, 0, 0,     0, 0, 1, 0,    0.6f, 0.4f,  0,    0.45f},
    {0, 0, 0.35f, 0.55f, 0.1f,  0.6f,  0.45f, 0.06f, 0.7f, 0, 0,     0, 0, 1, 0,    0.6f, 0.4f,  0,    0.3f},
    {2, 0, 0.85f, 0.4f,  0.05f, 0.4f,  0.35f, 0.05f, 0.6f, 0, 0,     0, 0, 1, 0,    0.6f, 0.4f,  0,    0.25f},
    {1, 0, 0.55f, 0.45f, 0.1f,  0.5f,  0.3f,  0.03f, 0.4f, 1, 0,     0, 0, 1, 0,    0.6f, 0.4f,  0,    0.2f},
    {3, 1, 0.3f,  0.5f,  0.08f, 0.55f, 0.35f, 0.06f, 0.7f, 0, 0.58f, 0, 0, 1, 0,    0.6f, 0.4f,  0,    0.3f},
    {3, 0, 0.15f, 0.7f,  0.12f, 0.8f,  0.4f,  0.08f, 0.7f, 0, 0.83f, 0, 0, 1, 0,    0.6f, 0.4f,  0,    0.45f},
    {1, 0, 0.5f,  0.6f,  0.1f,  0.5f,  0.35f, 0.06f, 0.7f, 0, 0,     0, 1, 1, 0,    0.6f, 0.4f,  0,    0.3f},
    {0, 0, 0.35f, 0.55f, 0.1f,  0.6f,  0.45f, 0.06f, 0.7f, 0, 0,     0, 0, 1, 0.9f, 0.8f, 0.15f, 0.4f, 0},
    {1, 0, 0.5f,  0.5f,  0.1f,  0.55f, 0.35f, 0.06f, 0.7f, 0, 0,     1, 0, 1, 0.8f, 0.6f, 0.5f,  0.3f, 0.1f},
    {2, 0, 0.85f, 0.4f,  0.05f, 0.45f, 0.35f, 0.05f, 0.6f, 0, 0,     0, 0, 1, 0.9f, 0.4f, 0.6f,  0.2f, 0.1f},
};

const qel::PresetRule kRule{&kPresetTable[0][0], QelStrips::kPresetRows, QelStrips::kFftIndex,
                            qel::PresetRounding::RoundHalfAway};

} // namespace

const qel::PresetRule& QelStrips::presetRule() { return kRule; }

QelStrips::QelStrips() : CFFGLPlugin(false), paramValues{}, fftBins() {
  SetMinInputs(1);
  SetMaxInputs(1);

  // The options first ("Gaps" with them), then the standard parameters with
  // the boolean in its place, then the spectrum buffer. The kit finds every
  // parameter by its index, so this order changes no index.
  SetOptionParamInfo(Preset, "Preset", kPresetRows, 0.0f);
  for (uint32_t e = 0; e < uint32_t(kPresetRows); ++e)
    SetParamElementInfo(Preset, e, kPresetNames[e], float(e));
  SetOptionParamInfo(Colour, "Colour", 4, 1.0f);
  for (uint32_t e = 0; e < 4; ++e)
    SetParamElementInfo(Colour, e, kColourNames[e], float(e));
  SetOptionParamInfo(Strips, "Strips", 2, 0.0f);
  for (uint32_t e = 0; e < 2; ++e)
    SetParamElementInfo(Strips, e, kStripsNames[e], float(e));
  SetOptionParamInfo(Gaps, "Gaps", 2, 0.0f);
  for (uint32_t e = 0; e < 2; ++e)
    SetParamElementInfo(Gaps, e, kGapsNames[e], float(e));
  for (const StandardParam& p : kStandardBeforeOutline)
    SetParamInfo(p.index, p.name, FF_TYPE_STANDARD, p.defaultValue);
  SetParamInfo(OutlineChase, "Outline Chase", FF_TYPE_BOOLEAN, false);
  for (const StandardParam& p : kStandardAfterOutline)
    SetParamInfo(p.index, p.name, FF_TYPE_STANDARD, p.defaultValue);
  SetBufferParamInfo(Fft, "FFT", 1024, FF_USAGE_FFT);

  // The store starts at the declared defaults; the buffer's slot stays 0.
  for (uint32_t i = 0; i < kFftIndex; ++i)
    paramValues[i] = FindParamInfo(i)->defaultValue;
  paramValues[Fft] = 0.0f;

  fftBins.assign(qel::kSpectrumBins, 0.0f);
}

QelStrips::~QelStrips() = default;

FFResult QelStrips::SetFloatParameter(uint32_t index, float value) {
  return qel::setStoredParameter(*this, paramValues, lastPreset, kRule, index, value);
}

float QelStrips::GetFloatParameter(uint32_t index) { return qel::getStoredParameter(paramValues, kRule, index); }
