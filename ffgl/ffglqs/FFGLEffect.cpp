/*
 * Specialises the plug-in for one input texture. The constructor fixes the input count at one and
 * supplies the vertex shader, the interface lines and their uniform names. Render binds the input
 * to unit 0, sets the sampler and UV scale, and draws the quad. The vertex shader scales quad
 * coordinates by maxUV so that sampling stays within the used part of a texture whose hardware
 * size is larger.
 */
#include "FFGLEffect.h"

#include "ffgl/FFGLScoped.h"

namespace ffglqs {

namespace {

const char kEffectInterface[] = "in vec2 i_uv;\n"
                                "uniform sampler2D inputTexture;\n";

const char kEffectVertexShader[] = "#version 410 core\n"
                                   "uniform vec2 maxUV;\n"
                                   "layout(location = 0) in vec4 vPosition;\n"
                                   "layout(location = 1) in vec2 vUV;\n"
                                   "out vec2 i_uv;\n"
                                   "void main()\n"
                                   "{\n"
                                   "  gl_Position = vPosition;\n"
                                   "  i_uv = vUV * maxUV;\n"
                                   "}\n";

float sideRatio(uint32_t size, uint32_t hardwareSize) {
  // A width of 640 on a hardware width of 1024 gives 0.625, and a hardware size of 0 gives 1.
  return hardwareSize > 0 ? static_cast<float>(size) / static_cast<float>(hardwareSize) : 1.0f;
}

} // namespace

Effect::Effect(bool supportTopLeftTextureOrientation) : Plugin(supportTopLeftTextureOrientation) {
  SetMinInputs(1);
  SetMaxInputs(1);
  interfaceLines = kEffectInterface;
  vertexShaderSource = kEffectVertexShader;
  interfaceUniforms = {"inputTexture", "maxUV"};
}

Effect::~Effect() = default;

void Effect::MaxUV(const FFGLTextureStruct& texture, float& u, float& v) {
  u = sideRatio(texture.Width, texture.HardwareWidth);
  v = sideRatio(texture.Height, texture.HardwareHeight);
}

FFResult Effect::Render(ProcessOpenGLStruct* pGL) {
  // Any missing input, null pointer or zero texture handle fails before any GL state is changed.
  if (!pGL || pGL->numInputTextures < 1 || !pGL->inputTextures || !pGL->inputTextures[0] ||
      pGL->inputTextures[0]->Handle == 0)
    return FF_FAIL;
  const FFGLTextureStruct& input = *pGL->inputTextures[0];
  float u, v;
  MaxUV(input, u, v);

  // The two scopes end in reverse order: texture 0 is bound on unit 0 first, and then unit 0 is
  // left active.
  ffglex::ScopedSamplerActivation unit(0);
  ffglex::Scoped2DTextureBinding texture(input.Handle);
  // Set writes to the current program, and Render does not make the shader current itself.
  shader.Set("inputTexture", 0);
  shader.Set("maxUV", u, v);
  quad.Draw();
  return FF_SUCCESS;
}

} // namespace ffglqs
