// One headless OpenGL context per test program, made on first use.
#pragma once

#include "host/egl_context.h"

#include <gtest/gtest.h>

namespace qeltest {

inline qelhost::GLContext& context() {
  static qelhost::GLContext ctx;
  static bool tried = false;
  if (!tried) {
    tried = true;
    ctx.create(4, 1);
  }
  return ctx;
}

#define QEL_REQUIRE_GL()                                                                               \
  do {                                                                                                 \
    ASSERT_TRUE(::qeltest::context().valid()) << "no headless OpenGL context: " << ::qeltest::context().error(); \
    ASSERT_TRUE(::qeltest::context().makeCurrent());                                                   \
  } while (0)

} // namespace qeltest
