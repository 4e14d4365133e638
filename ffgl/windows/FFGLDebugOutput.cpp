/*
 * Sends each non-null line to the Windows debugger output, followed by a newline.
 */
#include "FFGLDebugOutput.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace ffglex {

void WriteDebugOutput(const char* line) {
  if (!line)
    return;
  OutputDebugStringA(line);
  OutputDebugStringA("\n");
}

} // namespace ffglex
