// The OpenGL state a host expects a plug-in to leave as it found it (or as the
// plug-in conventions say), captured so that tests can compare before/after a
// frame, and a glGetError drain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelhost {

struct GLStateSnapshot {
  int32_t program = 0;
  int32_t activeTextureUnit = 0;          // 0 for GL_TEXTURE0
  int32_t textureBinding2D[4] = {0, 0, 0, 0};  // units 0..3
  int32_t vertexArray = 0;
  int32_t arrayBuffer = 0;
  int32_t renderbuffer = 0;
  int32_t drawFramebuffer = 0;
  int32_t readFramebuffer = 0;
  int32_t viewport[4] = {0, 0, 0, 0};
  bool blend = false;
  int32_t blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
  int32_t blendEquationRgb = 0, blendEquationAlpha = 0;
  bool programPointSize = false;
  bool depthTest = false;
  bool scissorTest = false;
  bool cullFace = false;
  float clearColor[4] = {0, 0, 0, 0};
  bool colorMask[4] = {true, true, true, true};

  // One line per field that differs: "program: 0 -> 7".
  std::vector<std::string> differences(const GLStateSnapshot& after) const;
  std::string toString() const;
  bool operator==(const GLStateSnapshot& other) const { return differences(other).empty(); }
  bool operator!=(const GLStateSnapshot& other) const { return !(*this == other); }
};

// Reads the state of the current context; changes nothing (the active unit is
// switched to read units 0..3 and set back).
GLStateSnapshot captureGLState();

// Pops every pending glGetError code (at most 64), in order.
std::vector<uint32_t> drainGLErrors();
const char* glErrorName(uint32_t code);
// "GL_INVALID_OPERATION, GL_INVALID_VALUE" or "" when the list is empty.
std::string glErrorsToString(const std::vector<uint32_t>& errors);
// Human-readable name of a GL enum used in the snapshot (blend factors and
// equations); the number in hex otherwise.
std::string glEnumName(int32_t value);

}  // namespace qelhost
