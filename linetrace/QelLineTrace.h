// The line-trace effect: redraws its input as line art (edge outlines,
// contour lines of the blurred brightness, glow, reveal wipe, scan beam) in one
// fragment shader that the quick-start kit compiles and feeds.
#pragma once

#include "common/QuickPreset.h"
#include "ffgl/ffglqs/FFGLQuickstart.h"

class QelLineTrace : public ffglqs::Effect {
public:
  static constexpr uint32_t kPresetRows = 9;
  static constexpr uint32_t kPresetWidth = 16; // parameters 1 to 16

  enum ParamIndex : uint32_t {
    Preset,
    LineColor,
    LineColorGreen,
    LineColorBlue,
    Outline,
    Threshold,
    Thickness,
    Contours,
    Density,
    Flow,
    Glow,
    Video,
    ColorFromVideo,
    Reveal,
    ScanBeam,
    BeatSync,
    BeamSpeed,
  };

  QelLineTrace();

  FFResult SetFloatParameter(uint32_t index, float value) override;

private:
  int32_t lastPreset;
};
