// OpenGL for the kit and the plug-ins: every entry point beyond 1.1 comes from
// GLEW, which the kit initialises at a library's first instantiation.
#pragma once
#include <GL/glew.h>

namespace ffglex {
// Initialises GLEW once for this library; later calls repeat the first answer.
// A context made through EGL has no GLX display: GLEW then still loads every core
// entry point before it reports that, which counts as success when the OpenGL
// 4.1 entry points are present.
bool InitGlewOnce();
} // namespace ffglex
