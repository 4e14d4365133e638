// The IMAG stylizer: restyles live video in one fragment-shader pass (contrast,
// tinted duotone, halftone, edge glow, RGB split, slice glitch, scanlines, light
// sweep, grain, beat flash, dry/wet) that the quick-start kit compiles and feeds.
#pragma once

#include "common/QuickPreset.h"
#include "ffgl/ffglqs/FFGLQuickstart.h"

class QelImag : public ffglqs::Effect {
public:
  static constexpr uint32_t kLookCount = 10;
  static constexpr uint32_t kLookWidth = 15; // parameters 1 to 15

  enum ParamIndex : uint32_t {
    Look,
    Amount,
    Contrast,
    Mono,
    Tint,
    TintGreen,
    TintBlue,
    Edges,
    EdgeGlow,
    RgbSplit,
    Halftone,
    Scanlines,
    Glitch,
    Grain,
    BeatFlash,
    Motion,
  };

  QelImag();
  ~QelImag() override;

  FFResult SetFloatParameter(uint32_t index, float value) override;

private:
  int32_t lastPreset;
};
