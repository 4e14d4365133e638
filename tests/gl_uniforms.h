// Reading a program's uniforms back from OpenGL: what a frame really sent.
// Needs a current context and GLEW initialised (the in-process tests have both
// once they instantiated a plug-in).
#pragma once

#include "ffgl/FFGLGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qeltest {

// The value of an active uniform, one float per component (ints, bools and
// samplers converted); empty, with a failure added, when there is none.
inline std::vector<float> uniformValue(GLuint program, const char* name) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint u = 0; u < count; ++u) {
    char uname[64];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(u), sizeof uname, nullptr, &size, &type, uname);
    if (std::strcmp(uname, name) != 0)
      continue;
    const GLint location = glGetUniformLocation(program, name);
    switch (type) {
    case GL_INT:
    case GL_BOOL:
    case GL_SAMPLER_2D:
    case GL_INT_VEC2: {
      GLint ints[2] = {0, 0};
      glGetUniformiv(program, location, ints);
      if (type == GL_INT_VEC2)
        return {float(ints[0]), float(ints[1])};
      return {float(ints[0])};
    }
    default:
      break;
    }
    const int components = type == GL_FLOAT_MAT4   ? 16
                           : type == GL_FLOAT_VEC4 ? 4
                           : type == GL_FLOAT_VEC3 ? 3
                           : type == GL_FLOAT_VEC2 ? 2
                                                   : 1;
    std::vector<float> values(16, 0.0f);
    glGetUniformfv(program, location, values.data());
    values.resize(size_t(components));
    return values;
  }
  ADD_FAILURE() << "no active uniform " << name;
  return {};
}

// Every component of every active uniform of the program is a finite number.
inline void expectFiniteUniforms(GLuint program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint u = 0; u < count; ++u) {
    char name[64];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(u), sizeof name, nullptr, &size, &type, name);
    for (float v : uniformValue(program, name))
      EXPECT_TRUE(std::isfinite(v)) << name << " = " << v;
  }
}

} // namespace qeltest
