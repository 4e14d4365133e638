// The parts of GLContext that are the same on every platform. Making, making
// current and destroying the context are the platform's, in linux/context.cpp
// or windows/context.cpp.
#include "host/gl_context.h"

#include "gl_api.h"

namespace qelhost {
namespace {

std::string currentGLString(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : std::string();
}

}  // namespace

GLContext::~GLContext() { destroy(); }

// glGetString must not be called with no context current.
std::string GLContext::renderer() const {
  return context_ && anyContextCurrent() ? currentGLString(GL_RENDERER) : std::string();
}
std::string GLContext::version() const {
  return context_ && anyContextCurrent() ? currentGLString(GL_VERSION) : std::string();
}

}  // namespace qelhost
