/*
 * Assembles and drives a shader plug-in from parameter objects and a fragment body. AddParam
 * numbers each parameter and declares it to the host. InitGL builds the source from a fixed
 * header, the base's interface lines, one uniform per planned parameter run and the body, then
 * compiles it with the quad, caches every uniform location and calls Init. Each ProcessOpenGL
 * advances the clock and checks the program, quad and inputs. It then calls Update and, with the
 * program bound, writes the frame and parameter uniforms and calls Render.
 */
#include "FFGLQSPlugin.h"

#include "ffgl/FFGLScoped.h"

#include <cmath>
#include <cstdio>

namespace ffglqs {

namespace {

// The declarations every quick-start fragment shader starts with.
const char kFragmentHeader[] = "#version 410 core\n"
                               "out vec4 fragColor;\n"
                               "uniform vec2 resolution;\n"
                               "uniform float time;\n"
                               "uniform float deltaTime;\n"
                               "uniform int frame;\n"
                               "uniform float bpm;\n"
                               "uniform float phase;\n";

// A plug-in that is not an effect draws the quad with its plain coordinate.
const char kPlainVertexShader[] = "#version 410 core\n"
                                  "layout(location = 0) in vec4 vPosition;\n"
                                  "layout(location = 1) in vec2 vUV;\n"
                                  "out vec2 i_uv;\n"
                                  "void main()\n"
                                  "{\n"
                                  "  gl_Position = vPosition;\n"
                                  "  i_uv = vUV;\n"
                                  "}\n";

// Values are stored as the host sent them; a NaN or an infinity would spread
// through every formula of the body, so the shader gets 0 instead.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// True when the parameters starting at first have exactly these types in this order. The length
// test runs first so the loop never reads past the end: with five parameters and first 4, a
// three-type run gives 4 + 3 > 5 and false.
bool typeRunAt(const std::vector<std::shared_ptr<Param>>& params, size_t first,
               std::initializer_list<uint32_t> types) {
  if (first + types.size() > params.size())
    return false;
  size_t i = first;
  for (uint32_t type : types)
    if (params[i++]->GetType() != type)
      return false;
  return true;
}

} // namespace

const char* GlslTypeName(UniformKind kind) {
  switch (kind) {
  case UniformKind::Bool:
    return "bool";
  case UniformKind::Vec3:
    return "vec3";
  case UniformKind::Vec4:
    return "vec4";
  case UniformKind::Float:
    break;
  }
  return "float";
}

// The hue's fraction picks one of six sectors and f is the position inside it. Hue 1.25 with
// saturation 1 and brightness 1 wraps to 0.25, so h = 1.5, sector 1, f = 0.5, p = 0 and q = 0.5,
// giving (0.5, 1, 0). Negative hues wrap too, -0.25 acting as 0.75, and the default branch takes
// sector 5.
void HsbToRgb(float hue, float saturation, float brightness, float rgb[3]) {
  const float h = (hue - std::floor(hue)) * 6.0f;
  const float sector = std::floor(h);
  const float f = h - sector;
  const float p = brightness * (1.0f - saturation);
  const float q = brightness * (1.0f - saturation * f);
  const float t = brightness * (1.0f - saturation * (1.0f - f));
  const float v = brightness;
  switch (static_cast<int>(sector)) {
  case 0: rgb[0] = v; rgb[1] = t; rgb[2] = p; break;
  case 1: rgb[0] = q; rgb[1] = v; rgb[2] = p; break;
  case 2: rgb[0] = p; rgb[1] = v; rgb[2] = t; break;
  case 3: rgb[0] = p; rgb[1] = q; rgb[2] = v; break;
  case 4: rgb[0] = t; rgb[1] = p; rgb[2] = v; break;
  default: rgb[0] = v; rgb[1] = p; rgb[2] = q; break;
  }
}

// Times reported to the shader count from this construction, not from InitGL.
Plugin::Plugin(bool supportTopLeftTextureOrientation)
    : CFFGLPlugin(supportTopLeftTextureOrientation), vertexShaderSource(kPlainVertexShader),
      constructed(std::chrono::steady_clock::now()) {}

Plugin::~Plugin() = default;

void Plugin::AddParam(std::shared_ptr<Param> param) { declareParam(param); }
void Plugin::AddParam(std::shared_ptr<ParamRange> param) { declareParam(param); }
void Plugin::AddParam(std::shared_ptr<ParamOption> param) { declareParam(param); }

void Plugin::declareParam(const std::shared_ptr<Param>& param) {
  if (!param)
    return;
  // The index is taken before push_back, so the first parameter gets 0; a null parameter has
  // already returned and uses up no index.
  const uint32_t index = static_cast<uint32_t>(params.size());
  params.push_back(param);
  const char* name = param->GetName().c_str();
  if (auto option = std::dynamic_pointer_cast<ParamOption>(param)) {
    const ParamOption::Options& options = option->GetOptions();
    SetOptionParamInfo(index, name, static_cast<uint32_t>(options.size()), option->GetValue());
    // Each entry is declared with its position as its value, not with Option::value, which matches
    // the index that ParamOption stores.
    for (size_t i = 0; i < options.size(); ++i)
      SetParamElementInfo(index, static_cast<uint32_t>(i), options[i].name.c_str(), static_cast<float>(i));
    return;
  }
  SetParamInfo(index, name, param->GetType(), param->GetValue());
  if (auto range = std::dynamic_pointer_cast<ParamRange>(param)) {
    SetParamRange(index, range->GetRange().min, range->GetRange().max);
    // The record keeps a standard default within 0 to 1; with a range of its
    // own the parameter's default is measured in that range instead.
    if (ParamInfo* record = FindParamInfo(index))
      record->defaultValue = param->GetValue();
  }
}

Param* Plugin::GetParam(uint32_t index) const {
  return index < params.size() ? params[index].get() : nullptr;
}

// Runs are tried before single types, so order decides grouping. Types Red, Green, Blue, Hue,
// Saturation, Brightness, Alpha, Boolean, Standard plan a vec3 at 0, a vec4 at 3, a bool at 7 and
// a float at 8, while a lone Red without Green and Blue after it becomes a float.
std::vector<ParamUniform> Plugin::PlanParamUniforms() const {
  std::vector<ParamUniform> plan;
  for (size_t i = 0; i < params.size();) {
    const Param& p = *params[i];
    const uint32_t first = static_cast<uint32_t>(i);
    if (typeRunAt(params, i, {FF_TYPE_RED, FF_TYPE_GREEN, FF_TYPE_BLUE})) {
      plan.push_back({p.GetName(), UniformKind::Vec3, first});
      i += 3;
    } else if (typeRunAt(params, i, {FF_TYPE_HUE, FF_TYPE_SATURATION, FF_TYPE_BRIGHTNESS, FF_TYPE_ALPHA})) {
      plan.push_back({p.GetName(), UniformKind::Vec4, first});
      i += 4;
    } else if (p.GetType() == FF_TYPE_BOOLEAN || p.GetType() == FF_TYPE_EVENT) {
      plan.push_back({p.GetName(), UniformKind::Bool, first});
      ++i;
    } else if (p.GetType() == FF_TYPE_BUFFER) {
      ++i; // buffers reach the shader some other way, if at all
    } else {
      plan.push_back({p.GetName(), UniformKind::Float, first});
      ++i;
    }
  }
  return plan;
}

std::string Plugin::BuildFragmentSource() const {
  std::string source = kFragmentHeader;
  source += interfaceLines;
  for (const ParamUniform& u : PlanParamUniforms()) {
    source += "uniform ";
    source += GlslTypeName(u.kind);
    source += ' ';
    source += u.name;
    source += ";\n";
  }
  source += fragmentShaderBody;
  return source;
}

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
  if (!viewport)
    return FF_FAIL;
  CFFGLPlugin::InitGL(viewport);
  // Anything left from an earlier InitGL is released before compiling, and a failed compile or
  // quad releases again, so a failed InitGL leaves nothing ready and ProcessOpenGL then fails on
  // IsReady.
  releaseGL();
  if (!shader.Compile(vertexShaderSource, BuildFragmentSource()) || !quad.Initialise(false)) {
    releaseGL();
    return FF_FAIL;
  }
  // Every location is looked up here, once; the frames only read them.
  frameLocations.resolution = shader.FindUniform("resolution");
  frameLocations.time = shader.FindUniform("time");
  frameLocations.deltaTime = shader.FindUniform("deltaTime");
  frameLocations.frame = shader.FindUniform("frame");
  frameLocations.bpm = shader.FindUniform("bpm");
  frameLocations.phase = shader.FindUniform("phase");
  for (const std::string& name : interfaceUniforms)
    shader.FindUniform(name.c_str());
  // The plan is rebuilt here, so only parameters added before InitGL get a uniform, and each of
  // them gets its location filled.
  paramUniforms = PlanParamUniforms();
  for (ParamUniform& u : paramUniforms)
    u.location = shader.FindUniform(u.name.c_str());

  // Init runs after every location is known; if it fails, the program and quad are released as
  // well.
  if (Init() != FF_SUCCESS) {
    releaseGL();
    return FF_FAIL;
  }
  return FF_SUCCESS;
}

void Plugin::releaseGL() {
  shader.FreeGLResources();
  quad.Release();
  paramUniforms.clear();
  frameLocations = FrameUniformLocations{};
}

FFResult Plugin::DeInitGL() {
  // Clean runs first, while the shader and quad still exist.
  Clean();
  releaseGL();
  return FF_SUCCESS;
}

char* Plugin::GetParameterDisplay(uint32_t index) {
  const auto* option = dynamic_cast<const ParamOption*>(GetParam(index));
  if (option) {
    const int chosen = option->GetCurrentOptionIndex();
    if (chosen >= 0) {
      // snprintf cuts a long entry name to 63 characters and always terminates the text held in
      // the object; a value naming no entry falls back to the base's display.
      std::snprintf(displayText, sizeof displayText, "%s", option->GetOptions()[size_t(chosen)].name.c_str());
      return displayText;
    }
  }
  return CFFGLPlugin::GetParameterDisplay(index);
}

FFResult Plugin::SetFloatParameter(uint32_t index, float value) {
  if (index >= params.size())
    return FF_FAIL;
  // The value goes to the object unclamped; only an option parameter replaces a value naming no
  // entry with 0.
  params[index]->SetValue(value);
  return FF_SUCCESS;
}

float Plugin::GetFloatParameter(uint32_t index) {
  return index < params.size() ? params[index]->GetValue() : 0.0f;
}

void Plugin::SetSampleRate(uint32_t rate) { CFFGLPlugin::SetSampleRate(rate); }

FFResult Plugin::Init() { return FF_SUCCESS; }
void Plugin::Update() {}
void Plugin::Clean() {}

FFResult Plugin::Render(ProcessOpenGLStruct*) {
  quad.Draw();
  return FF_SUCCESS;
}

void Plugin::advanceClock() {
  const auto now = std::chrono::steady_clock::now();
  // Time is measured from construction: 1,500,000,000 ns gives 1.5 s. The first frame's delta is
  // that whole span, and later frames take the difference from the previous time.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - constructed).count();
  const float seconds = static_cast<float>(ns) / 1000000.0f / 1000.0f;
  deltaTimeSeconds = frameCount == 0 ? seconds : seconds - timeSeconds;
  timeSeconds = seconds;
  ++frameCount;
}

bool Plugin::hasRequiredInputs(const ProcessOpenGLStruct* pGL) const {
  // Callers pass a non-null pGL. With a minimum of 2 inputs, the count must be at least 2, the
  // array must be set, and both of the first two pointers must be set with a nonzero handle.
  const int required = GetMinInputs();
  if (required <= 0)
    return true;
  if (pGL->numInputTextures < static_cast<uint32_t>(required) || !pGL->inputTextures)
    return false;
  for (int i = 0; i < required; ++i)
    if (!pGL->inputTextures[i] || pGL->inputTextures[i]->Handle == 0)
      return false;
  return true;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
  if (!pGL)
    return FF_FAIL;
  // The clock advances before the readiness checks, so a failed frame still moves time and the
  // frame count on.
  advanceClock();
  if (!shader.IsReady() || !quad.IsReady() || !hasRequiredInputs(pGL))
    return FF_FAIL;
  Update();
  ffglex::ScopedShaderBinding program(shader.GetGLID());
  setFrameUniforms();
  setParamUniforms();
  return Render(pGL);
}

void Plugin::setFrameUniforms() {
  glUniform2f(frameLocations.resolution, static_cast<float>(currentViewport.width),
              static_cast<float>(currentViewport.height));
  glUniform1f(frameLocations.time, timeSeconds);
  glUniform1f(frameLocations.deltaTime, deltaTimeSeconds);
  glUniform1i(frameLocations.frame, frameCount);
  glUniform1f(frameLocations.bpm, finiteOrZero(bpm));
  glUniform1f(frameLocations.phase, finiteOrZero(barPhase));
}

void Plugin::setParamUniforms() {
  for (const ParamUniform& u : paramUniforms) {
    if (u.location < 0)
      continue; // declared but optimised away by the compiler
    const uint32_t i = u.firstParam;
    switch (u.kind) {
    case UniformKind::Float:
      glUniform1f(u.location, finiteOrZero(params[i]->GetValue()));
      break;
    case UniformKind::Bool:
      // Any nonzero value is true, NaN included, since NaN compares unequal to 0.
      glUniform1i(u.location, params[i]->GetValue() != 0.0f ? 1 : 0);
      break;
    case UniformKind::Vec3:
      glUniform3f(u.location, finiteOrZero(params[i]->GetValue()), finiteOrZero(params[i + 1]->GetValue()),
                  finiteOrZero(params[i + 2]->GetValue()));
      break;
    // Hue, saturation and brightness are turned into RGB on the CPU; the alpha goes through
    // unchanged.
    case UniformKind::Vec4: {
      float rgb[3];
      HsbToRgb(finiteOrZero(params[i]->GetValue()), finiteOrZero(params[i + 1]->GetValue()),
               finiteOrZero(params[i + 2]->GetValue()), rgb);
      glUniform4f(u.location, rgb[0], rgb[1], rgb[2], finiteOrZero(params[i + 3]->GetValue()));
      break;
    }
    }
  }
}

} // namespace ffglqs
