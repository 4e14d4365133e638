// GLSL text shared by the full-screen passes: the quad's vertex shader and a
// block of noise and palette functions spliced into sources at a marker line.
#pragma once

#include <string>

extern const char quadVertexShader[];
extern const char commonGlsl[];

namespace qel {
// A copy of source with the first "//COMMON" replaced by commonGlsl; a source
// without the marker comes back unchanged.
std::string InjectCommon(const char* source);
} // namespace qel
