/*
 * Compiles each stage separately, links the compiled stages into one program, and keeps only that
 * program, sending any failing log through reportLog. Compile refuses to run while a program is
 * held, so FreeGLResources must come first before rebuilding. FindUniform caches locations by
 * name, and the cache is emptied whenever the program changes so that stale locations are never
 * reused. The Set overloads look up the location and write to whichever program is current.
 */
#include "FFGLShader.h"
#include "FFGLDebugOutput.h"

#include <cstdio>
#include <cstring>

namespace {
// A compile or link log goes to the debugger output and the standard output.
void reportLog(const char* prefix, const std::string& log) {
  const std::string line = prefix + log;
  ffglex::WriteDebugOutput(line.c_str());
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

GLuint compileStage(GLenum stage, const char* source, const char* errorPrefix) {
  GLuint shader = glCreateShader(stage);
  // A failed glCreateShader returns 0 without any log.
  if (shader == 0)
    return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminator. At least one byte is kept so that &log[0] is
    // valid even when the length is 0.
    std::string log(length > 0 ? size_t(length) : 1, '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, &log[0]);
    // Passing c_str cuts the log at its first zero byte, which drops the trailing terminator.
    reportLog(errorPrefix, log.c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}
} // namespace

FFGLShader::FFGLShader() = default;
FFGLShader::~FFGLShader() = default; // GL objects are freed by FreeGLResources only

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
  return Compile(vertexSource.c_str(), nullptr, fragmentSource.c_str());
}

bool FFGLShader::Compile(const char* vertexSource, const char* fragmentSource) {
  return Compile(vertexSource, nullptr, fragmentSource);
}

bool FFGLShader::Compile(const char* vertexSource, const char* geometrySource, const char* fragmentSource) {
  // Vertex and fragment sources are both required, while geometry is optional.
  if (program != 0 || !vertexSource || !fragmentSource)
    return false;
  GLuint stages[3] = {0, 0, 0};
  bool ok = true;
  stages[0] = compileStage(GL_VERTEX_SHADER, vertexSource, "Vertex Shader error: ");
  ok = stages[0] != 0;
  // A stage compiles only if every earlier one did, so the first failure stops the chain and
  // leaves later stages at 0.
  if (ok && geometrySource) {
    stages[1] = compileStage(GL_GEOMETRY_SHADER, geometrySource, "Geometry Shader error: ");
    ok = stages[1] != 0;
  }
  if (ok) {
    stages[2] = compileStage(GL_FRAGMENT_SHADER, fragmentSource, "Fragment Shader error: ");
    ok = stages[2] != 0;
  }
  GLuint linked = 0;
  if (ok) {
    linked = glCreateProgram();
    // Zero entries are a skipped geometry stage or stages that were never compiled.
    for (GLuint s : stages)
      if (s)
        glAttachShader(linked, s);
    glLinkProgram(linked);
    GLint status = GL_FALSE;
    glGetProgramiv(linked, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
      GLint length = 0;
      glGetProgramiv(linked, GL_INFO_LOG_LENGTH, &length);
      std::string log(length > 0 ? size_t(length) : 1, '\0');
      glGetProgramInfoLog(linked, GLsizei(log.size()), nullptr, &log[0]);
      reportLog("Program link error: ", log.c_str());
      glDeleteProgram(linked);
      linked = 0;
    } else {
      for (GLuint s : stages)
        if (s)
          glDetachShader(linked, s);
    }
  }
  // The program keeps what it needs once linked; the stage objects go now.
  for (GLuint s : stages)
    if (s)
      glDeleteShader(s);
  program = linked;
  // Locations from an earlier program do not carry over.
  uniformCache.clear();
  return program != 0;
}

void FFGLShader::FreeGLResources() {
  if (program != 0)
    glDeleteProgram(program);
  program = 0;
  uniformCache.clear();
}

GLint FFGLShader::FindUniform(const char* name) {
  if (program == 0 || !name)
    return -1;
  // A linear search by name. A name the program lacks is cached as -1 too, so it is not queried
  // again.
  for (const auto& entry : uniformCache)
    if (std::strcmp(entry.first.c_str(), name) == 0)
      return entry.second;
  GLint location = glGetUniformLocation(program, name);
  uniformCache.emplace_back(name, location);
  return location;
}

// A -1 location from FindUniform is ignored by OpenGL, so an unknown name has no effect.
void FFGLShader::Set(const char* name, int value) { glUniform1i(FindUniform(name), value); }
void FFGLShader::Set(const char* name, float value) { glUniform1f(FindUniform(name), value); }
void FFGLShader::Set(const char* name, float x, float y) { glUniform2f(FindUniform(name), x, y); }
void FFGLShader::Set(const char* name, float x, float y, float z) { glUniform3f(FindUniform(name), x, y, z); }
void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
  glUniform4f(FindUniform(name), x, y, z, w);
}
