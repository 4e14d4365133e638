/*
 * Owns one vertex array and one buffer holding a two-triangle quad that covers clip space.
 * Initialise creates them, Draw binds and draws, and Release deletes them. Nothing is deleted
 * automatically, so Release must run while the GL context is current.
 */
#include "FFGLScreenQuad.h"

#include <cstddef>

FFGLScreenQuad::FFGLScreenQuad() = default;
FFGLScreenQuad::~FFGLScreenQuad() = default; // GL objects are freed by Release only

bool FFGLScreenQuad::Initialise(bool topLeftOrigin) {
  // A second call on a ready quad fails without touching the existing objects.
  if (vao != 0)
    return false;
  // With topLeftOrigin false the bottom edge (y = -1) gets v = 0; with true it gets v = 1.
  const float v0 = topLeftOrigin ? 1.0f : 0.0f;
  const float v1 = topLeftOrigin ? 0.0f : 1.0f;
  // x, y, z, w, u, v
  const float vertices[6][6] = {
      {-1, -1, 0, 1, 0, v0}, {1, -1, 0, 1, 1, v0}, {1, 1, 0, 1, 1, v1},
      {-1, -1, 0, 1, 0, v0}, {1, 1, 0, 1, 1, v1},  {-1, 1, 0, 1, 0, v1},
  };
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  if (vao == 0 || vbo == 0) {
    Release();
    return false;
  }
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // Each vertex is six floats (24 bytes), with position at offset 0 and the texture coordinate at
  // offset 16.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                        reinterpret_cast<const void*>(4 * sizeof(float)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

void FFGLScreenQuad::Release() {
  if (vbo != 0)
    glDeleteBuffers(1, &vbo);
  if (vao != 0)
    glDeleteVertexArrays(1, &vao);
  // Zeroing both handles makes repeated Release calls harmless.
  vao = vbo = 0;
}

void FFGLScreenQuad::Draw() {
  if (vao == 0)
    return;
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindVertexArray(0);
}
