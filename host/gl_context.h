// An OpenGL 4.1 core context that the host makes for itself, with no window on
// screen: on Linux EGL on Mesa's surfaceless platform, made current with no
// surface; on Windows WGL on a hidden window. Rendering goes into framebuffer
// objects that the host creates itself. Each platform has its own source file
// for making the context; what is the same everywhere is in gl_context.cpp.
#pragma once

#include <string>

namespace qelhost {

class GLContext {
 public:
  GLContext() = default;
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // Creates the context and makes it current on the calling thread. On
  // failure returns false, leaves nothing behind and explains why in error().
  bool create(int major = 4, int minor = 1);
  void destroy();
  bool makeCurrent() const;

  bool valid() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }
  // GL_RENDERER / GL_VERSION of the current context (empty before create()).
  std::string renderer() const;
  std::string version() const;

 private:
  // Records what failed with the platform's error code (an EGL error, or a
  // Windows error where 0 means none was given), read right after the failed
  // call, then takes down whatever was made so far.
  bool fail(const std::string& what, unsigned long code);
  // Whether the calling thread has an OpenGL context current; the platform's.
  static bool anyContextCurrent();

  void* display_ = nullptr;  // EGLDisplay, or the hidden window's HDC
  void* context_ = nullptr;  // EGLContext, or HGLRC
  void* window_ = nullptr;   // the hidden window's HWND (Windows only)
  bool initialised_ = false;
  std::string error_;
};

}  // namespace qelhost
