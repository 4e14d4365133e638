// Scoped OpenGL bindings: each sets a binding for the length of a scope and
// puts the documented value back at its end.
#pragma once

#include "FFGLGL.h"

namespace ffglex {

// Uses a program; program 0 again at the end.
class ScopedShaderBinding {
public:
  explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
  ~ScopedShaderBinding() { glUseProgram(0); }
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Makes a texture unit active; GL_TEXTURE0 again at the end.
class ScopedSamplerActivation {
public:
  explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
  ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
  ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

// Binds a texture to GL_TEXTURE_2D of the active unit; texture 0 again at the end.
class Scoped2DTextureBinding {
public:
  explicit Scoped2DTextureBinding(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }
  ~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, 0); }
  Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
  Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

// Binds a vertex array; vertex array 0 again at the end.
class ScopedVAOBinding {
public:
  explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
  ~ScopedVAOBinding() { glBindVertexArray(0); }
  ScopedVAOBinding(const ScopedVAOBinding&) = delete;
  ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

// Binds a framebuffer for drawing and reading. In its restoring mode it binds
// the draw and read framebuffers it found again at the end; otherwise 0.
class ScopedFBOBinding {
public:
  enum RestoreBehaviour { RB_ASSUME_DEFAULT, RB_REVERT };
  explicit ScopedFBOBinding(GLuint fbo, RestoreBehaviour behaviour = RB_REVERT) : behaviour(behaviour) {
    if (behaviour == RB_REVERT) {
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
      glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
  }
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
  RestoreBehaviour behaviour;
  GLint previousDraw = 0;
  GLint previousRead = 0;
};

} // namespace ffglex
