#include "FFGLFBO.h"

FFGLFBO::FFGLFBO() = default;
FFGLFBO::~FFGLFBO() = default; // GL objects are freed by Release only

namespace {
GLenum pixelTypeFor(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_RGBA16F:
  case GL_RGBA32F:
  case GL_RGB16F:
  case GL_RGB32F:
    return GL_FLOAT;
  default:
    return GL_UNSIGNED_BYTE;
  }
}

// Hosts upload video through pixel-unpack buffers and may leave one bound when
// they call a plug-in. glTexImage2D would then take its null data pointer as
// offset 0 into that buffer: it reads the host's buffer, and fails when the
// buffer is smaller than the image. The buffer is set aside for the texture
// calls and the host's binding put back at the end of the scope.
class HostUnpackBufferSetAside {
public:
  HostUnpackBufferSetAside() {
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &hostBuffer);
    if (hostBuffer != 0)
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  ~HostUnpackBufferSetAside() {
    if (hostBuffer != 0)
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(hostBuffer));
  }
  HostUnpackBufferSetAside(const HostUnpackBufferSetAside&) = delete;
  HostUnpackBufferSetAside& operator=(const HostUnpackBufferSetAside&) = delete;

private:
  GLint hostBuffer = 0;
};

// The width the proxy texture holds after a glTexImage2D on it.
GLint proxyWidth(GLuint w, GLuint h, GLenum internalFormat) {
  glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(w), GLsizei(h), 0, GL_RGBA,
               pixelTypeFor(internalFormat), nullptr);
  GLint width = -1;
  glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  return width;
}
} // namespace

bool FFGLFBO::Initialise(GLuint w, GLuint h, GLenum internalFormat) {
  if (fbo != 0)
    return false;
  GLint maxTexture = 0, maxRenderbuffer = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  if (w == 0 || h == 0 || w > GLuint(maxTexture) || h > GLuint(maxTexture) || w > GLuint(maxRenderbuffer) ||
      h > GLuint(maxRenderbuffer))
    return false;

  GLint previousDraw = 0, previousRead = 0, previousTexture = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);

  glGenFramebuffers(1, &fbo);
  glGenTextures(1, &colour);
  glGenRenderbuffers(1, &depth);

  glBindTexture(GL_TEXTURE_2D, colour);
  {
    HostUnpackBufferSetAside unpack;
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(w), GLsizei(h), 0, GL_RGBA,
                 pixelTypeFor(internalFormat), nullptr);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));

  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, GLsizei(w), GLsizei(h));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);

  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  // Storage that could not be allocated leaves an attachment without an image,
  // which makes the framebuffer incomplete; the host's error flags stay its own.
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));

  if (!ok) {
    Release();
    return false;
  }
  width = w;
  height = h;
  return true;
}

FFGLFBO::SizeAnswer FFGLFBO::CanInitialise(GLuint w, GLuint h, GLenum internalFormat) {
  // Past the largest side the answer is no without asking; Mesa 22.3 even
  // overruns its stack on a proxy of some two billion texels a side.
  GLint maxTexture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  if (w == 0 || h == 0 || w > GLuint(maxTexture) || h > GLuint(maxTexture))
    return SizeAnswer::No;
  HostUnpackBufferSetAside unpack;
  // A proxy call that fails leaves the proxy as it was, and reading that as
  // the answer would take an old query's result (or the zero of a context that
  // never asked) for a refusal of this size. So the proxy is first given a
  // size every driver holds and that differs from the one asked about: after
  // the real query it reads 0 only when the driver refused, the asked width
  // only when it accepted, and anything else when the query did not go through.
  const GLuint known = w == 1 ? 2 : 1;
  if (proxyWidth(known, 1, internalFormat) != GLint(known))
    return SizeAnswer::NoAnswer;
  const GLint answer = proxyWidth(w, h, internalFormat);
  if (answer == GLint(w))
    return SizeAnswer::Yes;
  return answer == 0 ? SizeAnswer::No : SizeAnswer::NoAnswer;
}

void FFGLFBO::Release() {
  if (fbo != 0)
    glDeleteFramebuffers(1, &fbo);
  if (colour != 0)
    glDeleteTextures(1, &colour);
  if (depth != 0)
    glDeleteRenderbuffers(1, &depth);
  fbo = colour = depth = 0;
  width = height = 0;
}

FFGLTextureStruct FFGLFBO::GetTextureInfo() const {
  FFGLTextureStruct t{};
  t.Width = t.HardwareWidth = width;
  t.Height = t.HardwareHeight = height;
  t.Handle = colour;
  return t;
}
