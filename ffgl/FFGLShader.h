// A shader program holder: compile and link, cached uniform locations, and
// setters for the bound program.
#pragma once

#include "FFGLGL.h"

#include <string>
#include <utility>
#include <vector>

class FFGLShader {
public:
  FFGLShader();
  ~FFGLShader();
  FFGLShader(const FFGLShader&) = delete;
  FFGLShader& operator=(const FFGLShader&) = delete;

  // Compiles both stages and links them; true when the program is usable. On
  // failure the log goes to standard output and nothing is kept.
  bool Compile(const char* vertexSource, const char* fragmentSource);
  bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
  bool Compile(const char* vertexSource, const char* geometrySource, const char* fragmentSource);

  bool IsReady() const { return program != 0; }
  GLuint GetGLID() const { return program; }

  // Deletes the program; harmless for a holder without one.
  void FreeGLResources();

  // A uniform's location by name, looked up once per name and then cached;
  // -1 when the program has none (OpenGL ignores sets to -1).
  GLint FindUniform(const char* name);

  // Set a uniform of this program, which must be in use.
  void Set(const char* name, int value);
  void Set(const char* name, float value);
  void Set(const char* name, float x, float y);
  void Set(const char* name, float x, float y, float z);
  void Set(const char* name, float x, float y, float z, float w);

private:
  std::vector<std::pair<std::string, GLint>> uniformCache;
  GLuint program = 0;
};
