/*
 * Captures a fixed set of OpenGL bindings and render state into a GLStateSnapshot, turns two
 * snapshots into readable per-field difference lines, and drains and names glGetError codes.
 * captureGLState only queries the context. It switches the active texture unit briefly to read
 * units 0 to 3 and then sets it back. differences and toString share the small formatters in the
 * anonymous namespace, which print flags as on/off, arrays in parentheses and blend enums by name
 * through glEnumName. The intended use is a capture before and after some GL work, comparing the
 * two captures and draining errors.
 */
#include "host/gl_state.h"

#include <cstdio>
#include <sstream>

#include "gl_api.h"

namespace qelhost {

GLStateSnapshot captureGLState() {
  GLStateSnapshot s;
  GLint v = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &v);
  s.program = v;
  // The unit is stored as an index rather than an enum, so GL_TEXTURE2 becomes 2.
  GLint active = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  s.activeTextureUnit = active - GL_TEXTURE0;
  // Texture bindings are per unit, so each of units 0..3 must be made active in turn to be
  // queried. The original unit is restored before anything else is read, so taking the snapshot
  // leaves the active unit unchanged.
  for (int unit = 0; unit < 4; ++unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    s.textureBinding2D[unit] = v;
  }
  glActiveTexture(GLenum(active));
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &v);
  s.vertexArray = v;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &v);
  s.arrayBuffer = v;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &v);
  s.renderbuffer = v;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v);
  s.drawFramebuffer = v;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &v);
  s.readFramebuffer = v;
  // Written straight into the four ints x, y, width, height.
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.blendSrcRgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.blendDstRgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blendSrcAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blendDstAlpha);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.blendEquationRgb);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.blendEquationAlpha);
  s.programPointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE) == GL_TRUE;
  s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  s.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  s.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor);
  // Preset to all true so the array holds defined values whatever the query writes; each channel
  // is then turned into a bool.
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int i = 0; i < 4; ++i) s.colorMask[i] = mask[i] == GL_TRUE;
  return s;
}

// GL_ZERO and GL_ONE are 0 and 1, so a zero-initialised blend field prints as GL_ZERO. Unlisted
// values print as hex with at least four digits, e.g. 0x1234 gives "0x1234". A negative value is
// cast to unsigned, so -1 gives "0xFFFFFFFF", which still fits the 16-byte buffer.
std::string glEnumName(int32_t value) {
  switch (value) {
    case GL_ZERO: return "GL_ZERO";
    case GL_ONE: return "GL_ONE";
    case GL_SRC_COLOR: return "GL_SRC_COLOR";
    case GL_ONE_MINUS_SRC_COLOR: return "GL_ONE_MINUS_SRC_COLOR";
    case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
    case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
    case GL_DST_ALPHA: return "GL_DST_ALPHA";
    case GL_ONE_MINUS_DST_ALPHA: return "GL_ONE_MINUS_DST_ALPHA";
    case GL_DST_COLOR: return "GL_DST_COLOR";
    case GL_ONE_MINUS_DST_COLOR: return "GL_ONE_MINUS_DST_COLOR";
    case GL_SRC_ALPHA_SATURATE: return "GL_SRC_ALPHA_SATURATE";
    case GL_CONSTANT_COLOR: return "GL_CONSTANT_COLOR";
    case GL_ONE_MINUS_CONSTANT_COLOR: return "GL_ONE_MINUS_CONSTANT_COLOR";
    case GL_CONSTANT_ALPHA: return "GL_CONSTANT_ALPHA";
    case GL_ONE_MINUS_CONSTANT_ALPHA: return "GL_ONE_MINUS_CONSTANT_ALPHA";
    case GL_FUNC_ADD: return "GL_FUNC_ADD";
    case GL_FUNC_SUBTRACT: return "GL_FUNC_SUBTRACT";
    case GL_FUNC_REVERSE_SUBTRACT: return "GL_FUNC_REVERSE_SUBTRACT";
    case GL_MIN: return "GL_MIN";
    case GL_MAX: return "GL_MAX";
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
      return buf;
    }
  }
}

namespace {

// Generic formatter through operator<<, used for ints and floats in their default stream form.
template <typename T>
std::string str(const T& v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// For a bool argument, this non-template overload wins over str<bool>, so flags and colour-mask
// entries read on/off rather than 1/0.
std::string str(bool v) { return v ? "on" : "off"; }

// Formats a fixed-size array as "(a, b, c, d)", e.g. a viewport as (0, 0, 640, 480).
template <typename T, size_t N>
std::string list(const T (&a)[N]) {
  std::string out = "(";
  for (size_t i = 0; i < N; ++i) out += (i ? ", " : "") + str(a[i]);
  return out + ")";
}

// Compares with ==, so float fields such as the clear colour must match exactly. The line reads
// "name: before -> after".
template <typename T>
void compare(std::vector<std::string>& out, const char* name, const T& a, const T& b) {
  if (!(a == b)) out.push_back(std::string(name) + ": " + str(a) + " -> " + str(b));
}

// Emits one line with both whole arrays at the first differing element, so a resized viewport
// gives a single entry such as "viewport: (0, 0, 640, 480) -> (0, 0, 320, 240)".
template <typename T, size_t N>
void compareArray(std::vector<std::string>& out, const char* name, const T (&a)[N], const T (&b)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (!(a[i] == b[i])) {
      out.push_back(std::string(name) + ": " + list(a) + " -> " + list(b));
      return;
    }
  }
}

// Like compare, but both sides go through glEnumName, e.g. "blend src rgb: GL_ONE ->
// GL_SRC_ALPHA".
void compareEnum(std::vector<std::string>& out, const char* name, int32_t a, int32_t b) {
  if (a != b) out.push_back(std::string(name) + ": " + glEnumName(a) + " -> " + glEnumName(b));
}

}  // namespace

// this is the earlier state and b the later one. Lines follow field order, and an empty result
// means every field matched, which is exactly what operator== tests.
std::vector<std::string> GLStateSnapshot::differences(const GLStateSnapshot& b) const {
  std::vector<std::string> d;
  compare(d, "program", program, b.program);
  compare(d, "active texture unit", activeTextureUnit, b.activeTextureUnit);
  for (int unit = 0; unit < 4; ++unit) {
    // Each unit gets its own name, so a change on unit 2 reads "texture 2D on unit 2: 0 -> 5".
    std::string name = "texture 2D on unit " + std::to_string(unit);
    compare(d, name.c_str(), textureBinding2D[unit], b.textureBinding2D[unit]);
  }
  compare(d, "vertex array", vertexArray, b.vertexArray);
  compare(d, "array buffer", arrayBuffer, b.arrayBuffer);
  compare(d, "renderbuffer", renderbuffer, b.renderbuffer);
  compare(d, "draw framebuffer", drawFramebuffer, b.drawFramebuffer);
  compare(d, "read framebuffer", readFramebuffer, b.readFramebuffer);
  compareArray(d, "viewport", viewport, b.viewport);
  compare(d, "blend", blend, b.blend);
  compareEnum(d, "blend src rgb", blendSrcRgb, b.blendSrcRgb);
  compareEnum(d, "blend dst rgb", blendDstRgb, b.blendDstRgb);
  compareEnum(d, "blend src alpha", blendSrcAlpha, b.blendSrcAlpha);
  compareEnum(d, "blend dst alpha", blendDstAlpha, b.blendDstAlpha);
  compareEnum(d, "blend equation rgb", blendEquationRgb, b.blendEquationRgb);
  compareEnum(d, "blend equation alpha", blendEquationAlpha, b.blendEquationAlpha);
  compare(d, "program point size", programPointSize, b.programPointSize);
  compare(d, "depth test", depthTest, b.depthTest);
  compare(d, "scissor test", scissorTest, b.scissorTest);
  compare(d, "cull face", cullFace, b.cullFace);
  compareArray(d, "clear colour", clearColor, b.clearColor);
  compareArray(d, "colour mask", colorMask, b.colorMask);
  return d;
}

// Prints every field on one line, in the same order as differences, for logging a whole snapshot.
std::string GLStateSnapshot::toString() const {
  std::ostringstream o;
  o << "program " << program << ", active unit " << activeTextureUnit << ", textures " << list(textureBinding2D)
    << ", vertex array " << vertexArray << ", array buffer " << arrayBuffer << ", renderbuffer " << renderbuffer
    << ", draw/read framebuffer " << drawFramebuffer << "/" << readFramebuffer << ", viewport " << list(viewport)
    << ", blend " << str(blend) << " (" << glEnumName(blendSrcRgb) << ", " << glEnumName(blendDstRgb) << ", "
    << glEnumName(blendSrcAlpha) << ", " << glEnumName(blendDstAlpha) << "; " << glEnumName(blendEquationRgb)
    << ", " << glEnumName(blendEquationAlpha) << ")"
    << ", program point size " << str(programPointSize) << ", depth test " << str(depthTest) << ", scissor test "
    << str(scissorTest) << ", cull face " << str(cullFace) << ", clear colour " << list(clearColor)
    << ", colour mask " << list(colorMask);
  return o.str();
}

// Stops at the first GL_NO_ERROR. The cap of 64 bounds the loop even if glGetError keeps returning
// codes.
std::vector<uint32_t> drainGLErrors() {
  std::vector<uint32_t> errors;
  for (int i = 0; i < 64; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    errors.push_back(e);
  }
  return errors;
}

// Any code outside this list maps to one fixed text without its number.
const char* glErrorName(uint32_t code) {
  switch (code) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    default: return "unknown GL error";
  }
}

// Joins the names with ", "; an empty list gives an empty string.
std::string glErrorsToString(const std::vector<uint32_t>& errors) {
  std::string out;
  for (size_t i = 0; i < errors.size(); ++i) out += (i ? ", " : "") + std::string(glErrorName(errors[i]));
  return out;
}

}  // namespace qelhost
