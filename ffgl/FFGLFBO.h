// A framebuffer with one colour texture (linear filtering, clamp to edge) and a
// depth renderbuffer.
#pragma once

#include "FFGL.h"
#include "FFGLGL.h"

class FFGLFBO {
public:
  FFGLFBO();
  ~FFGLFBO();
  FFGLFBO(const FFGLFBO&) = delete;
  FFGLFBO& operator=(const FFGLFBO&) = delete;

  // Creates the framebuffer, its colour texture and depth renderbuffer and
  // checks completeness. Refuses (false, nothing changed) when this holder
  // already has a framebuffer; on any other failure deletes what it made and
  // reports 0 x 0. Leaves the caller's framebuffer, texture, renderbuffer and
  // pixel-unpack buffer bindings as they were (the renderbuffer binding at 0).
  bool Initialise(GLuint width, GLuint height, GLenum internalFormat = GL_RGBA8);
  void Release();

  // The driver's answer, through a proxy texture, to whether it would make a
  // colour texture of this size and format: no object is made, no binding
  // changes and no error is raised. A yes does not promise the memory; a no
  // lets the caller keep what it has instead of releasing it for an allocation
  // that cannot succeed. NoAnswer means the query itself did not go through,
  // so nothing is known about the size: it is no reason to refuse it.
  enum class SizeAnswer { Yes, No, NoAnswer };
  static SizeAnswer CanInitialise(GLuint width, GLuint height, GLenum internalFormat = GL_RGBA8);

  GLuint GetWidth() const { return width; }
  GLuint GetHeight() const { return height; }
  GLuint GetFBOHandle() const { return fbo; }
  FFGLTextureStruct GetTextureInfo() const;

private:
  GLuint fbo = 0;
  GLuint colour = 0;
  GLuint depth = 0;
  GLuint width = 0;
  GLuint height = 0;
};
