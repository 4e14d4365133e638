#include "FFGLDebugOutput.h"

namespace ffglex {

// Linux has no debugger output channel of its own: a debugger attached to the
// host sees the standard output, where the kit writes the same line.
void WriteDebugOutput(const char*) {}

} // namespace ffglex
