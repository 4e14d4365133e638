// The debugger output: where a developer attached to the host sees the kit's
// shader compile and link logs. Each platform has its own source file.
#pragma once

namespace ffglex {

// Sends one line of text (without its line end) to the debugger output.
void WriteDebugOutput(const char* line);

} // namespace ffglex
