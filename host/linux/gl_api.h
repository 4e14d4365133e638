// OpenGL declarations for the host's own sources. The host calls core entry
// points directly: glvnd's libOpenGL exports every core function, and an EGL
// context makes them usable without a loader. Kept out of the public headers
// so that code including them (tests, tools) may use a loader of its own.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
