#include "host/gl_context.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gl_api.h"

namespace qelhost {
namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
// WGL_ARB_extensions_string.
using GetExtensionsStringFn = const char*(WINAPI*)(HDC);

const char kWindowClass[] = "QelHostHiddenGLWindow";

// The class is registered once per process; a failure and its Windows error
// are kept for every later create().
struct Registration {
  bool ok;
  DWORD error;
};

const Registration& registerWindowClass() {
  static const Registration registration = [] {
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    SetLastError(ERROR_SUCCESS);
    if (RegisterClassA(&wc) != 0) return Registration{true, ERROR_SUCCESS};
    const DWORD error = GetLastError();
    return Registration{error == ERROR_CLASS_ALREADY_EXISTS, error};
  }();
  return registration;
}

// A WGL entry point of the current context's driver, or null. Some drivers
// answer 1, 2, 3 or -1 instead of null for a function they do not have.
void* wglFunction(const char* name) {
  const auto address = reinterpret_cast<intptr_t>(wglGetProcAddress(name));
  if (address == 0 || address == 1 || address == 2 || address == 3 || address == -1) return nullptr;
  return reinterpret_cast<void*>(address);
}

// Whether a space-separated extension list holds the name as a whole entry
// (WGL_ARB_create_context is also the start of WGL_ARB_create_context_profile).
bool listsExtension(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  for (const char* p = list; *p;) {
    while (*p == ' ') ++p;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    if (size_t(end - p) == length && std::strncmp(p, name, length) == 0) return true;
    p = end;
  }
  return false;
}

}  // namespace

bool GLContext::anyContextCurrent() { return wglGetCurrentContext() != nullptr; }

bool GLContext::fail(const std::string& what, unsigned long code) {
  error_ = what;
  if (code != ERROR_SUCCESS) {
    char buf[48];
    std::snprintf(buf, sizeof buf, " (Windows error %lu)", code);
    error_ += buf;
  }
  destroy();
  return false;
}

// Each checked call starts with the thread's last error cleared, so that the
// code read right after a failure is that call's own or none: calls that
// succeed may leave one behind (wine's CreateWindowExA leaves
// ERROR_INVALID_WINDOW_HANDLE), and a failing WGL call need not set one.
bool GLContext::create(int major, int minor) {
  destroy();
  error_.clear();
  const Registration& registration = registerWindowClass();
  if (!registration.ok) return fail("cannot register the hidden window's class", registration.error);

  // A window that is never shown: WGL needs a device context with a pixel format.
  SetLastError(ERROR_SUCCESS);
  HWND window = CreateWindowExA(0, kWindowClass, "qelhost", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!window) return fail("cannot create the hidden window", GetLastError());
  window_ = window;
  SetLastError(ERROR_SUCCESS);
  HDC dc = GetDC(window);
  if (!dc) return fail("no device context for the hidden window", GetLastError());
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
  SetLastError(ERROR_SUCCESS);
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format == 0 || !SetPixelFormat(dc, format, &pfd))
    return fail("no OpenGL pixel format for the hidden window", GetLastError());

  // The driver's WGL extensions and wglCreateContextAttribsARB are only
  // reachable through a current context, so a plain legacy context comes
  // first and goes again.
  SetLastError(ERROR_SUCCESS);
  HGLRC dummy = wglCreateContext(dc);
  if (!dummy || !wglMakeCurrent(dc, dummy)) {
    const DWORD error = GetLastError();
    if (dummy) wglDeleteContext(dummy);
    return fail("cannot make a first OpenGL context current", error);
  }
  auto getExtensions = reinterpret_cast<GetExtensionsStringFn>(wglFunction("wglGetExtensionsStringARB"));
  const char* extensions = getExtensions ? getExtensions(dc) : nullptr;
  const bool offersCreateContext = extensions && listsExtension(extensions, "WGL_ARB_create_context") &&
                                   listsExtension(extensions, "WGL_ARB_create_context_profile");
  auto createContextAttribs =
      offersCreateContext ? reinterpret_cast<CreateContextAttribsFn>(wglFunction("wglCreateContextAttribsARB"))
                          : nullptr;
  HGLRC context = nullptr;
  DWORD createError = ERROR_SUCCESS;
  if (createContextAttribs) {
    const int attribs[] = {kWglContextMajorVersion, major, kWglContextMinorVersion, minor,
                           kWglContextProfileMask, kWglContextCoreProfileBit, 0};
    SetLastError(ERROR_SUCCESS);
    context = createContextAttribs(dc, nullptr, attribs);
    createError = GetLastError();
  }
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(dummy);
  if (!offersCreateContext)
    return fail("the driver does not offer WGL_ARB_create_context and WGL_ARB_create_context_profile",
                ERROR_SUCCESS);
  if (!createContextAttribs) return fail("the driver has no wglCreateContextAttribsARB", ERROR_SUCCESS);
  if (!context)
    return fail("wglCreateContextAttribsARB for OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                    " core failed",
                createError);
  context_ = context;
  SetLastError(ERROR_SUCCESS);
  if (!wglMakeCurrent(dc, context)) return fail("cannot make the OpenGL core context current", GetLastError());

  // The host's own entry points beyond OpenGL 1.1 come through GLEW. On a
  // fresh 4.1 core context glewInit raises no OpenGL error: measured with
  // Mesa under EGL on Linux and under WGL in wine. The error flags are left
  // as they are, so none the host raises later is hidden.
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK || !GLEW_VERSION_4_1)
    return fail("GLEW cannot load the OpenGL 4.1 entry points", ERROR_SUCCESS);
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

}  // namespace qelhost
