/*
 * Creates a desktop OpenGL core-profile context with no surface on EGL's surfaceless Mesa platform
 * and makes it current on the calling thread. create() releases any earlier state, then finds the
 * display, initialises it, binds the OpenGL API, picks an RGBA8 config, creates the context and
 * makes it current. Every failure goes through fail(), which records the message with the EGL code
 * and then calls destroy(), so a failed create holds nothing. A file-wide counter tracks how many
 * GLContexts initialised the shared display, and destroy() terminates it only when that count
 * drops to zero.
 */
#include "host/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace qelhost {
namespace {

// Turns an EGL error code into its constant's name for messages; any code not listed reads as
// "unknown EGL error".
const char* eglErrorName(EGLint code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// The surfaceless display is one per process and shared by every GLContext;
// it is terminated only when the last context that initialised it goes away.
int gDisplayUsers = 0;

}  // namespace

// Asks EGL about the calling thread only, so it also sees contexts made current by code other than
// GLContext.
bool GLContext::anyContextCurrent() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

// Formats the code as at least four upper-case hex digits (12 becomes "0x000C") followed by its
// name. It always returns false, so callers can write return fail(...).
bool GLContext::fail(const std::string& what, unsigned long code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " (0x%04lX ", code);
  error_ = what + buf + eglErrorName(static_cast<EGLint>(code)) + ")";
  destroy();
  return false;
}

// Calling destroy() first lets create() be called again on the same object without leaking the
// earlier context or display use.
bool GLContext::create(int major, int minor) {
  destroy();
  error_.clear();

  // EGL 1.5 has eglGetPlatformDisplay; older libraries only the EXT form.
  // Both take the same arguments for this platform.
  EGLDisplay dpy = EGL_NO_DISPLAY;
  // Either lookup may return null when the library lacks the function, so each is checked before
  // it is called.
  auto getPlatformDisplayExt = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplayExt) {
    dpy = getPlatformDisplayExt(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (dpy == EGL_NO_DISPLAY) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(
        eglGetProcAddress("eglGetPlatformDisplay"));
    if (getPlatformDisplay) {
      dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
  }
  if (dpy == EGL_NO_DISPLAY) {
    return fail("no EGL display on the surfaceless platform (is libgl1-mesa-dri installed?)", eglGetError());
  }
  display_ = dpy;

  EGLint eglMajor = 0, eglMinor = 0;
  // The flag and the shared counter change together, right after eglInitialize succeeds, so
  // destroy() decrements only for a display this object really initialised, even when a later step
  // fails.
  if (!eglInitialize(dpy, &eglMajor, &eglMinor)) return fail("eglInitialize failed", eglGetError());
  initialised_ = true;
  ++gDisplayUsers;
  // The context created below is for the currently bound API, so desktop OpenGL must be bound
  // before eglCreateContext.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI(EGL_OPENGL_API) failed", eglGetError());

  // Pbuffer-capable RGBA8 configs are what Mesa offers here; fall back to any
  // OpenGL-renderable config, since the context never gets a surface anyway.
  EGLConfig config = nullptr;
  // numConfigs stays 0 when every pass fails, which is what the check after the loop tests.
  EGLint numConfigs = 0;
  const EGLint surfaceTypes[] = {EGL_PBUFFER_BIT, 0};
  for (EGLint surfaceType : surfaceTypes) {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, surfaceType,
                              EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                              EGL_ALPHA_SIZE, 8, EGL_NONE};
    if (eglChooseConfig(dpy, attribs, &config, 1, &numConfigs) && numConfigs > 0) break;
  }
  if (numConfigs < 1) return fail("no EGL config renders with desktop OpenGL", eglGetError());

  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, major,
                                   EGL_CONTEXT_MINOR_VERSION, minor,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    return fail("eglCreateContext for OpenGL " + std::to_string(major) + "." +
                std::to_string(minor) + " core failed", eglGetError());
  }
  context_ = ctx;
  // With no draw or read surface there is no default framebuffer, so rendering goes to framebuffer
  // objects.
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    return fail("eglMakeCurrent without a surface failed", eglGetError());
  }
  return true;
}

// Re-binds this context on the calling thread, which is needed after another context was made
// current; returns false when there is no context.
bool GLContext::makeCurrent() const {
  if (!context_) return false;
  return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(context_)) == EGL_TRUE;
}

// Each step checks its own flag, so this works after a partial create() and when called twice.
void GLContext::destroy() {
  auto dpy = static_cast<EGLDisplay>(display_);
  if (context_) {
    // The context is unbound first only when it is current on this thread, so EGL can release it
    // now instead of deferring until it is no longer current.
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) {
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(dpy, static_cast<EGLContext>(context_));
    context_ = nullptr;
  }
  if (initialised_) {
    // eglTerminate would invalidate every context on the shared display, so only the last user
    // calls it.
    if (--gDisplayUsers == 0) eglTerminate(dpy);
    initialised_ = false;
  }
  display_ = nullptr;
}

}  // namespace qelhost
