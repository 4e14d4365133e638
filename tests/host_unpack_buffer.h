// A pixel-unpack buffer as a host leaves one bound when it uploads video
// through buffers: 16 bytes, far less than any texture a plug-in makes, so a
// texture call that took its data from it would fail. Made unbound; the test
// binds it where the host would. Needs GLEW loaded on the current context.
#pragma once

#include "ffgl/FFGLGL.h"

namespace qeltest {

class HostUnpackBuffer {
public:
  HostUnpackBuffer() {
    glGenBuffers(1, &name_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, name_);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  ~HostUnpackBuffer() { glDeleteBuffers(1, &name_); }
  HostUnpackBuffer(const HostUnpackBuffer&) = delete;
  HostUnpackBuffer& operator=(const HostUnpackBuffer&) = delete;

  GLuint name() const { return name_; }

private:
  GLuint name_ = 0;
};

// The buffer bound to GL_PIXEL_UNPACK_BUFFER now.
inline GLuint unpackBufferBinding() {
  GLint binding = -1;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &binding);
  return GLuint(binding);
}

} // namespace qeltest
