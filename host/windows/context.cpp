#include "host/gl_context.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "gl_api.h"

namespace qelhost {
namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const char kWindowClass[] = "QelHostHiddenGLWindow";

bool registerWindowClass() {
  static bool registered = [] {
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

std::string glString(GLenum name) {
  if (!wglGetCurrentContext()) return {};
  const GLubyte* s = glGetString(name);
  return s ? reinterpret_cast<const char*>(s) : std::string();
}

}  // namespace

GLContext::~GLContext() { destroy(); }

bool GLContext::fail(const std::string& what) {
  char buf[48];
  std::snprintf(buf, sizeof buf, " (Windows error %lu)", static_cast<unsigned long>(GetLastError()));
  error_ = what + buf;
  destroy();
  return false;
}

bool GLContext::create(int major, int minor) {
  destroy();
  error_.clear();
  if (!registerWindowClass()) return fail("cannot register the hidden window's class");

  // A window that is never shown: WGL needs a device context with a pixel format.
  HWND window = CreateWindowExA(0, kWindowClass, "qelhost", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!window) return fail("cannot create the hidden window");
  window_ = window;
  HDC dc = GetDC(window);
  if (!dc) return fail("no device context for the hidden window");
  display_ = dc;

  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.cDepthBits = 24;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format == 0 || !SetPixelFormat(dc, format, &pfd)) return fail("no OpenGL pixel format for the hidden window");

  // wglCreateContextAttribsARB is only reachable through a current context,
  // so a plain legacy context comes first and goes again.
  HGLRC dummy = wglCreateContext(dc);
  if (!dummy || !wglMakeCurrent(dc, dummy)) {
    if (dummy) wglDeleteContext(dummy);
    return fail("cannot make a first OpenGL context current");
  }
  auto createContextAttribs =
      reinterpret_cast<CreateContextAttribsFn>(reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  HGLRC context = nullptr;
  if (createContextAttribs) {
    const int attribs[] = {kWglContextMajorVersion, major, kWglContextMinorVersion, minor,
                           kWglContextProfileMask, kWglContextCoreProfileBit, 0};
    context = createContextAttribs(dc, nullptr, attribs);
  }
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(dummy);
  if (!createContextAttribs) return fail("the driver has no wglCreateContextAttribsARB");
  if (!context)
    return fail("wglCreateContextAttribsARB for OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                " core failed");
  context_ = context;
  if (!wglMakeCurrent(dc, context)) return fail("cannot make the OpenGL core context current");

  // The host's own entry points beyond OpenGL 1.1 come through GLEW. Its
  // extension probing may leave an error flag on a core context; this context
  // is the host's own and has done nothing else yet, so the flags are cleared.
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK || !GLEW_VERSION_4_1) return fail("GLEW cannot load the OpenGL 4.1 entry points");
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  initialised_ = true;
  return true;
}

bool GLContext::makeCurrent() const {
  if (!context_) return false;
  return wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_)) == TRUE;
}

void GLContext::destroy() {
  if (context_) {
    if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context_));
    context_ = nullptr;
  }
  if (display_) {
    ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(display_));
    display_ = nullptr;
  }
  if (window_) {
    DestroyWindow(static_cast<HWND>(window_));
    window_ = nullptr;
  }
  initialised_ = false;
}

std::string GLContext::renderer() const { return context_ ? glString(GL_RENDERER) : std::string(); }
std::string GLContext::version() const { return context_ ? glString(GL_VERSION) : std::string(); }

}  // namespace qelhost
