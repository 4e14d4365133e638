/*
 * Wraps the host's own GL objects. Texture holds an RGBA8 picture inside a texture that may be
 * larger and padded. Target pairs a texture with a framebuffer to render into and read back as
 * bytes, floats or an Image. CopyPass draws the picture region of an FFGL texture over the whole
 * viewport. The guards save texture, framebuffer and pixel-store state when built and put it back
 * when destroyed, so uploads and reads leave the caller's state as it was; Target::bind,
 * Target::clear and CopyPass's target draw leave the target bound. Every call needs a current
 * context.
 */
#include "host/gl_resources.h"

#include "common/SafeValues.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gl_api.h"

namespace qelhost {
namespace {

// Keeps the texture bound to the active unit as it was.
class TextureBindingGuard {
 public:
  // Reads the binding of whichever texture unit is active and rebinds it there on destruction, so
  // the active unit must not change in between.
  TextureBindingGuard() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_); }
  ~TextureBindingGuard() { glBindTexture(GL_TEXTURE_2D, GLuint(previous_)); }

 private:
  GLint previous_ = 0;
};

// Saves the draw and read bindings separately, because binding GL_FRAMEBUFFER, as Target::create
// does, replaces both.
class FramebufferBindingGuard {
 public:
  FramebufferBindingGuard() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
  }
  ~FramebufferBindingGuard() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_));
  }

 private:
  GLint draw_ = 0, read_ = 0;
};

// A non-mipmap minifying filter is needed: these textures have only level 0, and the default
// mipmap filter would leave them incomplete for sampling.
void setSampling() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Pixel transfer with tightly packed rows, whatever the caller's pack/unpack
// state; restored afterwards.
class PixelStoreGuard {
 public:
  // Alignment 4 with row length 0 gives tight rows for RGBA data: a 3-pixel RGBA8 row is 12 bytes,
  // already a multiple of 4. Unbinding the pixel buffers makes the data pointers client memory
  // rather than buffer offsets.
  PixelStoreGuard() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRow_);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &packRow_);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
  ~PixelStoreGuard() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_);
    glPixelStorei(GL_PACK_ALIGNMENT, pack_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRow_);
    glPixelStorei(GL_PACK_ROW_LENGTH, packRow_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer_));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer_));
  }

 private:
  GLint unpack_ = 4, pack_ = 4, unpackRow_ = 0, packRow_ = 0, unpackBuffer_ = 0, packBuffer_ = 0;
};

}  // namespace

// ---- Texture -----------------------------------------------------------------
Texture::~Texture() { destroy(); }

// Built through the move assignment, which takes other's texture name and leaves other with none.
Texture::Texture(Texture&& other) noexcept { *this = std::move(other); }

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    destroy();
    // After destroy this object holds 0, so the swap leaves other empty; the sizes are copied, not
    // cleared.
    std::swap(texture_, other.texture_);
    width_ = other.width_;
    height_ = other.height_;
    hwWidth_ = other.hwWidth_;
    hwHeight_ = other.hwHeight_;
  }
  return *this;
}

bool Texture::create(uint32_t width, uint32_t height, uint32_t hardwareWidth, uint32_t hardwareHeight,
                     const uint8_t padColor[4]) {
  destroy();
  // Starts with destroy, so a zero size leaves the object empty and returns false.
  if (width == 0 || height == 0) return false;
  // The allocated size is never below the picture: a hardware size of 0 x 0 for a 640 x 480
  // picture becomes 640 x 480.
  if (hardwareWidth < width) hardwareWidth = width;
  if (hardwareHeight < height) hardwareHeight = height;

  TextureBindingGuard keep;
  PixelStoreGuard store;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  setSampling();
  // Sized in size_t because 65536 x 65536 x 4 bytes would not fit in 32 bits.
  std::vector<uint8_t> fill(size_t(hardwareWidth) * hardwareHeight * 4, 0);
  // The pad colour fills the whole texture, picture area too, until an upload covers the picture's
  // corner.
  if (padColor && (hardwareWidth > width || hardwareHeight > height)) {
    for (size_t i = 0; i < fill.size(); i += 4) std::copy(padColor, padColor + 4, &fill[i]);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(hardwareWidth), GLsizei(hardwareHeight), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, fill.data());
  texture_ = tex;
  width_ = width;
  height_ = height;
  hwWidth_ = hardwareWidth;
  hwHeight_ = hardwareHeight;
  // The result is GL's error flag; on error the name is still kept, and destroy frees it.
  return glGetError() == GL_NO_ERROR;
}

// Only a picture of the created size is taken; it lands at texel (0, 0) with its first row at the
// bottom, and the padding is left as it was.
bool Texture::uploadBottomUp(const uint8_t* rgba, uint32_t width, uint32_t height) {
  if (!texture_ || width != width_ || height != height_ || !rgba) return false;
  TextureBindingGuard keep;
  PixelStoreGuard store;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return true;
}

bool Texture::upload(const Image& premultiplied) {
  if (premultiplied.width != width_ || premultiplied.height != height_) return false;
  // Flipped so the rows arrive in the bottom-up order that uploadBottomUp writes.
  Image flipped = flippedVertically(premultiplied);
  return uploadBottomUp(flipped.rgba.data(), flipped.width, flipped.height);
}

// Zeroes the name and sizes whether or not a texture existed, so a second call deletes nothing.
void Texture::destroy() {
  if (texture_) {
    GLuint tex = texture_;
    glDeleteTextures(1, &tex);
  }
  texture_ = 0;
  width_ = height_ = hwWidth_ = hwHeight_ = 0;
}

// ---- Target ------------------------------------------------------------------
Target::~Target() { destroy(); }

Target::Target(Target&& other) noexcept { *this = std::move(other); }

Target& Target::operator=(Target&& other) noexcept {
  if (this != &other) {
    destroy();
    std::swap(fbo_, other.fbo_);
    std::swap(texture_, other.texture_);
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
  }
  return *this;
}

bool Target::create(uint32_t width, uint32_t height, TargetFormat format) {
  destroy();
  if (width == 0 || height == 0) return false;
  TextureBindingGuard keepTexture;
  FramebufferBindingGuard keepFramebuffer;

  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  setSampling();
  // RGBA16F is allocated as floats and RGBA8 as bytes; neither gets data, so the contents start
  // undefined.
  if (format == TargetFormat::RGBA16F) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_FLOAT, nullptr);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
  }
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // The names are stored before the status check so that destroy frees both on an incomplete
  // framebuffer.
  fbo_ = fbo;
  texture_ = tex;
  width_ = width;
  height_ = height;
  format_ = format;
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    destroy();
    return false;
  }
  // The new framebuffer is still bound, so this clears the undefined texture to transparent black.
  const GLfloat transparent[4] = {0, 0, 0, 0};
  glClearBufferfv(GL_COLOR, 0, transparent);
  return true;
}

void Target::destroy() {
  if (fbo_) {
    GLuint f = fbo_;
    glDeleteFramebuffers(1, &f);
  }
  if (texture_) {
    GLuint t = texture_;
    glDeleteTextures(1, &t);
  }
  fbo_ = texture_ = 0;
  width_ = height_ = 0;
}

void Target::bind() const {
  // Binds for both drawing and reading and sets the viewport to the whole target; nothing restores
  // either.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, GLsizei(width_), GLsizei(height_));
}

void Target::clear(float r, float g, float b, float a) const {
  // Leaves this target bound with its viewport, restoring only the mask and scissor it changed.
  bind();
  // glClearBuffer leaves the clear colour alone; only the colour mask and the
  // scissor test apply, so make sure they do not get in the way.
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  const GLfloat colour[4] = {r, g, b, a};
  glClearBufferfv(GL_COLOR, 0, colour);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

std::vector<float> Target::readFloats() const {
  // Rows come bottom row first, width x height x 4 floats; without a framebuffer the zero-filled
  // vector of the recorded size is returned.
  std::vector<float> out(size_t(width_) * height_ * 4);
  if (!fbo_) return out;
  FramebufferBindingGuard keep;
  PixelStoreGuard store;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_FLOAT, out.data());
  return out;
}

std::vector<uint8_t> Target::readBytes() const {
  std::vector<uint8_t> out(size_t(width_) * height_ * 4);
  if (!fbo_) return out;
  if (format_ == TargetFormat::RGBA16F) {
    // Reading half floats as bytes is very slow on llvmpipe; convert here.
    std::vector<float> f = readFloats();
    for (size_t i = 0; i < f.size(); ++i) {
      // NaN is caught first because std::clamp returns it unchanged. Example: 0.5 becomes 127.5
      // and rounds to 128; 1.7 clamps to 255 and -0.2 to 0.
      float v = std::isnan(f[i]) ? 0.0f : std::clamp(f[i], 0.0f, 1.0f);
      out[i] = static_cast<uint8_t>(qel::roundHalfAway(v * 255.0f));
    }
    return out;
  }
  FramebufferBindingGuard keep;
  PixelStoreGuard store;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

Image Target::readImage() const {
  std::vector<uint8_t> bytes = readBytes();
  return imageFromBottomUp(bytes.data(), width_, height_);
}

// ---- CopyPass ----------------------------------------------------------------
namespace {

// gl_VertexID 0, 1 and 2 give p = (0,0), (2,0) and (0,2): one triangle whose clip corners (-1,-1),
// (3,-1) and (-1,3) cover the viewport, with uv 0 to 1 on the visible part. No vertex data is
// read.
const char* kCopyVertex = R"(#version 410 core
out vec2 uv;
void main() {
  // One triangle covering the viewport.
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// MaxUV limits sampling to the picture inside a larger texture: a picture 1280 texels wide in a
// texture 2048 wide gives 0.625.
const char* kCopyFragment = R"(#version 410 core
uniform sampler2D InputTexture;
uniform vec2 MaxUV;
in vec2 uv;
out vec4 fragColor;
void main() {
  fragColor = texture(InputTexture, uv * MaxUV);
}
)";

// Returns 0 on a compile error, with the log, cut to 1023 characters, written to error when one is
// given.
GLuint compile(GLenum stage, const char* source, std::string* error) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    if (error) *error = std::string("copy pass shader: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

CopyPass::~CopyPass() { destroy(); }

bool CopyPass::init(std::string* error) {
  destroy();
  GLuint vs = compile(GL_VERTEX_SHADER, kCopyVertex, error);
  if (!vs) return false;
  GLuint fs = compile(GL_FRAGMENT_SHADER, kCopyFragment, error);
  if (!fs) {
    glDeleteShader(vs);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // The linked program keeps what it needs, so the shader objects can go at once.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    if (error) *error = std::string("copy pass link: ") + log;
    glDeleteProgram(program);
    return false;
  }
  program_ = program;
  maxUvLocation_ = glGetUniformLocation(program, "MaxUV");
  inputLocation_ = glGetUniformLocation(program, "InputTexture");
  GLuint vao = 0;
  // An empty vertex array: the core profile needs one bound to draw, though the shader reads no
  // attributes.
  glGenVertexArrays(1, &vao);
  vao_ = vao;
  return true;
}

void CopyPass::destroy() {
  if (program_) glDeleteProgram(program_);
  if (vao_) {
    GLuint v = vao_;
    glDeleteVertexArrays(1, &v);
  }
  program_ = vao_ = 0;
}

void CopyPass::draw(const FFGLTextureStruct& input) const {
  if (!program_) return;
  // Saves the program, vertex array, active unit and unit 0's texture; the target and viewport are
  // whatever the caller has bound.
  GLint program = 0, vao = 0, unit = 0, texture = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);

  glUseProgram(program_);
  glBindTexture(GL_TEXTURE_2D, input.Handle);
  glUniform1i(inputLocation_, 0);
  // A hardware size of 0 gives 1.0 instead of a division by zero.
  float maxU = input.HardwareWidth ? float(input.Width) / float(input.HardwareWidth) : 1.0f;
  float maxV = input.HardwareHeight ? float(input.Height) / float(input.HardwareHeight) : 1.0f;
  glUniform2f(maxUvLocation_, maxU, maxV);
  glBindVertexArray(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);

  // Unit 0's texture is restored before the active unit is switched back, because it was read on
  // unit 0.
  glBindVertexArray(GLuint(vao));
  glBindTexture(GL_TEXTURE_2D, GLuint(texture));
  glActiveTexture(GLenum(unit));
  glUseProgram(GLuint(program));
}

void CopyPass::draw(const FFGLTextureStruct& input, const Target& target) const {
  target.bind();
  draw(input);
}

}  // namespace qelhost
