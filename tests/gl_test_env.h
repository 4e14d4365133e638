// One headless OpenGL context per test program, made on first use.
#pragma once

#include "host/gl_context.h"

#include <gtest/gtest.h>

namespace qeltest {

// Kept until the process ends: tearing the driver down at exit would unload
// it before the leak checker can name the driver's own long-lived allocations.
inline qelhost::GLContext& context() {
  static qelhost::GLContext* ctx = [] {
    auto* c = new qelhost::GLContext();
    c->create(4, 1);
    return c;
  }();
  return *ctx;
}

#define QEL_REQUIRE_GL()                                                                               \
  do {                                                                                                 \
    ASSERT_TRUE(::qeltest::context().valid()) << "no headless OpenGL context: " << ::qeltest::context().error(); \
    ASSERT_TRUE(::qeltest::context().makeCurrent());                                                   \
  } while (0)

} // namespace qeltest
