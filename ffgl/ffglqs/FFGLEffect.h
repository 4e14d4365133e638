// The quick-start effect: one input, drawn through the plug-in's fragment body.
// The body reads the input as `inputTexture` at `i_uv`, the part of the texture
// that holds the picture.
#pragma once

#include "FFGLQSPlugin.h"

namespace ffglqs {

class Effect : public Plugin {
public:
  explicit Effect(bool supportTopLeftTextureOrientation = false);
  ~Effect() override;

  // Binds the first input on unit 0, sets `inputTexture` and `maxUV` and draws.
  FFResult Render(ProcessOpenGLStruct* inputTextures) override;

  // (Width / HardwareWidth, Height / HardwareHeight); a side whose hardware
  // size is 0 counts as filling its texture.
  static void MaxUV(const FFGLTextureStruct& texture, float& u, float& v);
};

} // namespace ffglqs
