// The full-screen quad: six vertices as two triangles, clip-space position at
// attribute 0 and texture coordinate at attribute 1.
#pragma once

#include "FFGLGL.h"

class FFGLScreenQuad {
public:
  FFGLScreenQuad();
  ~FFGLScreenQuad();
  FFGLScreenQuad(const FFGLScreenQuad&) = delete;
  FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;

  // Creates the vertex array and buffer. With topLeftOrigin false the texture
  // coordinate (0, 0) is at the bottom-left corner. Leaves the array-buffer and
  // vertex-array bindings at 0. False on failure, with nothing kept.
  bool Initialise(bool topLeftOrigin = false);
  void Release();
  void Draw();
  bool IsReady() const { return vao != 0; }

private:
  GLuint vao = 0;
  GLuint vbo = 0;
};
