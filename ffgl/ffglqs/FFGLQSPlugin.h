// The quick-start plug-in base: parameters as objects, one fragment-shader body
// that the kit wraps with its declarations, and a frame loop that feeds the
// frame values and every parameter to that shader as uniforms.
#pragma once

#include "FFGLParams.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLScreenQuad.h"
#include "ffgl/FFGLShader.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

// How a run of parameters reaches the shader.
enum class UniformKind {
  Float, // any single parameter not covered below, option parameters included
  Bool,  // boolean and event parameters: true for any nonzero value
  Vec3,  // red, green, blue in a row: one vec3 named after the red one
  Vec4,  // hue, saturation, brightness, alpha in a row: RGB of the HSB and the alpha
};

struct ParamUniform {
  std::string name;   // the uniform's name: the name of the run's first parameter
  UniformKind kind;
  uint32_t firstParam; // index of the run's first parameter
  GLint location = -1; // filled when the program is built
};

// GLSL type of a uniform kind ("float", "bool", "vec3", "vec4").
const char* GlslTypeName(UniformKind kind);

// RGB of a hue (wrapped into 0 to 1), saturation and brightness.
void HsbToRgb(float hue, float saturation, float brightness, float rgb[3]);

class Plugin : public CFFGLPlugin {
public:
  explicit Plugin(bool supportTopLeftTextureOrientation = false);
  ~Plugin() override;

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  char* GetParameterDisplay(uint32_t index) override;
  FFResult SetFloatParameter(uint32_t index, float value) override;
  float GetFloatParameter(uint32_t index) override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;
  void SetSampleRate(uint32_t sampleRate) override;

  // Hooks around the kit's own work, in the order they run: Init at the end of
  // InitGL (failing it fails InitGL), Update every frame before the uniforms
  // are set, Render with the program bound to draw, Clean in DeInitGL.
  virtual FFResult Init();
  virtual void Update();
  virtual FFResult Render(ProcessOpenGLStruct* inputTextures);
  virtual void Clean();

  // The parameter object at an index, or null past the last one.
  Param* GetParam(uint32_t index) const;
  uint32_t GetParamObjectCount() const { return static_cast<uint32_t>(params.size()); }

  // The parameter uniforms in declaration order, as the shader gets them.
  std::vector<ParamUniform> PlanParamUniforms() const;
  // The whole fragment source InitGL compiles: header, the base's interface
  // lines, one declaration per parameter uniform, then the body.
  std::string BuildFragmentSource() const;
  const std::string& GetVertexShaderSource() const { return vertexShaderSource; }

protected:
  // Each parameter takes the next index and declares its record to the host.
  void AddParam(std::shared_ptr<Param> param);
  void AddParam(std::shared_ptr<ParamRange> param);
  void AddParam(std::shared_ptr<ParamOption> param);
  void SetFragmentShader(std::string body) { fragmentShaderBody = std::move(body); }

  // Set by the kind of plug-in (effect, source): declarations placed after the
  // header, the vertex shader, and the uniform names it sets itself (looked up
  // once when the program is built).
  std::string interfaceLines;
  std::string vertexShaderSource;
  std::vector<std::string> interfaceUniforms;

  FFGLShader shader;
  FFGLScreenQuad quad;

  // Frame values, advanced at the start of every ProcessOpenGL.
  float timeSeconds = 0.0f;
  float deltaTimeSeconds = 0.0f;
  int frameCount = 0;

private:
  void declareParam(const std::shared_ptr<Param>& param);
  void releaseGL();
  void advanceClock();
  void setFrameUniforms();
  void setParamUniforms();
  bool hasRequiredInputs(const ProcessOpenGLStruct* pGL) const;

  std::vector<std::shared_ptr<Param>> params;
  std::string fragmentShaderBody;
  std::vector<ParamUniform> paramUniforms; // built in InitGL, read every frame

  struct FrameUniformLocations {
    GLint resolution = -1, time = -1, deltaTime = -1, frame = -1, bpm = -1, phase = -1;
  } frameLocations;

  std::chrono::steady_clock::time_point constructed;
  char displayText[64] = {};
};

} // namespace ffglqs
