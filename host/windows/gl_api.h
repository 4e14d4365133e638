// OpenGL declarations for the host's own sources on Windows: opengl32.dll
// exports only OpenGL 1.1, so the host loads the rest through GLEW once its
// context is current (see context.cpp).
#pragma once

#include <GL/glew.h>
