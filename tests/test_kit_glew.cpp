// GLEW is initialised at a library's first instantiation, once: when that
// fails, this and every later instantiation of the library fail.
#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLPluginInfo.h"
#include "host/gl_context.h"

#include <gtest/gtest.h>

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

} // namespace
