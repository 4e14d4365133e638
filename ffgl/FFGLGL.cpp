#include "FFGLGL.h"

namespace ffglex {

namespace {
enum class GlewState { NotTried, Ready, Failed };
GlewState glewState = GlewState::NotTried;

bool coreEntryPointsPresent() {
  return GLEW_VERSION_4_1 && glCreateShader && glUseProgram && glGenVertexArrays && glBindVertexArray &&
         glGenFramebuffers && glBindFramebuffer && glActiveTexture && glUniform1i && glUniformMatrix4fv;
}
} // namespace

bool InitGlewOnce() {
  if (glewState == GlewState::NotTried) {
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    bool ready = result == GLEW_OK;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    if (result == GLEW_ERROR_NO_GLX_DISPLAY)
      ready = true;
#endif
    glewState = ready && coreEntryPointsPresent() ? GlewState::Ready : GlewState::Failed;
    // glewInit may leave an error from its extension probing behind.
    if (glewState == GlewState::Ready)
      while (glGetError() != GL_NO_ERROR) {
      }
  }
  return glewState == GlewState::Ready;
}

} // namespace ffglex
