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
    // No glGetError here: the error flags belong to the host. GLEW 2.2 lists
    // the extensions of a core context through glGetStringi and raises no error
    // doing so, so there is nothing of ours to take away, while any error the
    // host left pending must still be there when the instantiation returns.
  }
  return glewState == GlewState::Ready;
}

} // namespace ffglex
