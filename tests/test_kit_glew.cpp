// GLEW is initialised at a library's first instantiation, once: when that
// fails, this and every later instantiation of the library fail. That first
// instantiation leaves the host's OpenGL error flags as they were.
#include "ffgl/FFGLGL.h"
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLPluginInfo.h"
#include "host/gl_context.h"
#include "host/plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

int made = 0;
class Empty : public CFFGLPlugin {
public:
  Empty() { ++made; }
};
FFResult makeEmpty(CFFGLPlugin** out) {
  *out = new Empty();
  return FF_SUCCESS;
}
CFFGLPluginInfo info(makeEmpty, "TSTG", "Glew Probe", 2, 1, 1, 0, FF_SOURCE, "", "");

TEST(KitGlew, FailureWithoutAContextIsFinal) {
  FFGLViewportStruct vp{0, 0, 8, 8};
  FFMixed m;
  m.PointerValue = &vp;
  // No OpenGL context is current yet: GLEW cannot load anything.
  EXPECT_EQ(plugMain(FF_INSTANTIATE_GL, m, nullptr).UIntValue, FF_FAIL);
  qelhost::GLContext context;
  ASSERT_TRUE(context.create(4, 1)) << context.error();
  EXPECT_EQ(plugMain(FF_INSTANTIATE_GL, m, nullptr).UIntValue, FF_FAIL);
  EXPECT_EQ(made, 2);
}

// Each plug-in library carries its own GLEW, so a library loaded here for the
// first time initialises it at the instantiation below. The error flags are
// the host's: a pending error is still there afterwards, and on a clean
// context the instantiation adds none (glewInit raises none on a core profile).
TEST(KitGlew, FirstInstantiationLeavesTheHostsErrorFlagsAlone) {
  qelhost::GLContext context;
  ASSERT_TRUE(context.create(4, 1)) << context.error();
  struct Case {
    const char* library;
    bool hostErrorPending;
  } cases[] = {{"QelGeometry" QEL_PLUGIN_SUFFIX, true}, {"QelStrips" QEL_PLUGIN_SUFFIX, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    qelhost::Library library;
    ASSERT_TRUE(library.load(std::string(QEL_PLUGIN_DIR) + "/" + c.library)) << library.error();
    while (glGetError() != GL_NO_ERROR) {
    }
    if (c.hostErrorPending)
      glEnable(GL_TEXTURE_2D); // no capability of a core profile: GL_INVALID_ENUM
    std::unique_ptr<qelhost::Instance> instance = library.instantiate(64, 64);
    ASSERT_TRUE(instance) << library.error();
    EXPECT_EQ(glGetError(), GLenum(c.hostErrorPending ? GL_INVALID_ENUM : GL_NO_ERROR));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
