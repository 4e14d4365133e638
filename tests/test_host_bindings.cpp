// Every plug-in library under bindings a host leaves in place when it calls a
// plug-in: the plug-ins' own calls must not depend on them, and must leave
// them as the host set them.
#include "ffgl/FFGLGL.h"
#include "gl_test_env.h"
#include "host/gl_context.h"
#include "host/gl_state.h"
#include "host/plugin.h"
#include "host/render.h"
#include "host_unpack_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const char* const kPlugins[] = {"QelFire", "QelPoints3D", "QelLineTrace", "QelGeometry", "QelImag", "QelStrips"};

// Hosts upload video through pixel-unpack buffers, and some leave one bound
// while they call a plug-in. Each library plays six frames in a context of
// its own, new, so no earlier query of another test has left anything in it:
// the first two frames (the first one makes whatever a plug-in makes lazily)
// under a 16-byte buffer of the host's, the rest without it. Every frame
// renders, raises no error and leaves the host's binding as it was.
TEST(EveryPlugin, RendersUnderAHostsPixelUnpackBuffer) {
  // The program's shared context stays alive beside the new ones, so the
  // driver stays loaded between them.
  QEL_REQUIRE_GL();
  for (const char* name : kPlugins) {
    SCOPED_TRACE(name);
    qelhost::GLContext context;
    ASSERT_TRUE(context.create(4, 1)) << context.error();
    ASSERT_TRUE(ffglex::InitGlewOnce());
    const qeltest::HostUnpackBuffer hostBuffer;

    qelhost::Library library;
    ASSERT_TRUE(library.load(std::string(QEL_PLUGIN_DIR) + "/" + name + QEL_PLUGIN_SUFFIX)) << library.error();
    qelhost::RenderOptions options;
    options.width = 160;
    options.height = 90;
    options.frames = 6;
    const auto boundFor = [&](int frame) { return frame < 2 ? hostBuffer.name() : 0u; };
    options.beforeFrame = [&](int frame, qelhost::Instance&, const qelhost::Target&) {
      qelhost::drainGLErrors();
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, boundFor(frame));
    };
    options.afterFrame = [&](int frame, FFResult result, qelhost::Instance&, const qelhost::Target&) {
      SCOPED_TRACE(testing::Message() << "frame " << frame << (boundFor(frame) ? ", host's buffer bound" : ""));
      EXPECT_EQ(result, FF_SUCCESS);
      EXPECT_EQ(qelhost::glErrorsToString(qelhost::drainGLErrors()), "");
      EXPECT_EQ(qeltest::unpackBufferBinding(), boundFor(frame));
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    };
    const qelhost::RenderResult rendered = qelhost::renderPlugin(library, options);
    EXPECT_TRUE(rendered.ok) << rendered.error;
    EXPECT_TRUE(std::any_of(rendered.image.rgba.begin(), rendered.image.rgba.end(), [](uint8_t v) { return v != 0; }))
        << "the last frame drew into the host's cleared framebuffer";
    library.close();
  }
}

} // namespace
