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
    // glewInit's extension probing leaves an error behind on a core context.
    if (glewState == GlewState::Ready)
      for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
      }
  }
  return glewState == GlewState::Ready;
}

} // namespace ffglex
