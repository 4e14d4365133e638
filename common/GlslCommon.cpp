/*
 * Splices the shared GLSL block into a shader source in place of its first marker, treating a null
 * source as an empty one.
 */
#include "GlslCommon.h"

namespace qel {

std::string InjectCommon(const char* source) {
  static const char marker[] = "//COMMON";
  std::string text = source ? source : "";
  const size_t at = text.find(marker);
  if (at != std::string::npos)
    text.replace(at, sizeof marker - 1, commonGlsl);
  return text;
}

} // namespace qel
