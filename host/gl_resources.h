// The GL objects a host owns: input textures, the output framebuffer, and a
// plain copy pass used as the benchmark's yardstick. Needs a current context.
// Creating or filling these objects leaves the caller's texture, framebuffer,
// program and vertex-array bindings as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"
#include "host/image.h"

namespace qelhost {

// An RGBA8 input texture, linear filtered, clamped to edge. The picture can
// sit in the lower-left corner of a larger "hardware" texture, as with hosts
// that round texture sizes up; MaxUV = size / hardware size then.
class Texture {
 public:
  Texture() = default;
  ~Texture();
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Allocates storage. hardware sizes of 0 mean "same as the picture". The
  // area outside the picture is filled with padColor (RGBA8).
  bool create(uint32_t width, uint32_t height, uint32_t hardwareWidth = 0, uint32_t hardwareHeight = 0,
              const uint8_t padColor[4] = nullptr);
  // Uploads a picture of exactly width x height (top row first; it is stored
  // bottom-up as OpenGL expects, so texture coordinate (0,0) is its lower left).
  bool upload(const Image& premultiplied);
  // Uploads rows that are already bottom-up.
  bool uploadBottomUp(const uint8_t* rgba, uint32_t width, uint32_t height);
  void destroy();

  uint32_t handle() const { return texture_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t hardwareWidth() const { return hwWidth_; }
  uint32_t hardwareHeight() const { return hwHeight_; }
  FFGLTextureStruct ffgl() const { return FFGLTextureStruct{width_, height_, hwWidth_, hwHeight_, texture_}; }

 private:
  uint32_t texture_ = 0;
  uint32_t width_ = 0, height_ = 0, hwWidth_ = 0, hwHeight_ = 0;
};

enum class TargetFormat { RGBA8, RGBA16F };

// The host's output framebuffer with one colour texture.
class Target {
 public:
  Target() = default;
  ~Target();
  Target(Target&& other) noexcept;
  Target& operator=(Target&& other) noexcept;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  bool create(uint32_t width, uint32_t height, TargetFormat format = TargetFormat::RGBA8);
  void destroy();

  // Binds the framebuffer as draw and read framebuffer and sets the viewport
  // to cover it: what a host does before calling a plug-in.
  void bind() const;
  // Clears to the given colour without changing the clear-colour state. Binds.
  void clear(float r = 0, float g = 0, float b = 0, float a = 0) const;

  // Read-back, rows bottom-up as OpenGL gives them. RGBA8 targets are read as
  // bytes; half-float targets as floats (readBytes converts those on the CPU).
  std::vector<uint8_t> readBytes() const;
  std::vector<float> readFloats() const;
  // Upright picture of the premultiplied contents.
  Image readImage() const;

  uint32_t fbo() const { return fbo_; }
  uint32_t texture() const { return texture_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  TargetFormat format() const { return format_; }
  // The target's colour texture described as a plug-in input.
  FFGLTextureStruct ffgl() const { return FFGLTextureStruct{width_, height_, width_, height_, texture_}; }

 private:
  uint32_t fbo_ = 0, texture_ = 0;
  uint32_t width_ = 0, height_ = 0;
  TargetFormat format_ = TargetFormat::RGBA8;
};

// A minimal full-screen pass of the host's own: samples a texture (through
// MaxUV) into whatever framebuffer is bound. Restores program, vertex array,
// active unit and unit 0's texture binding afterwards.
class CopyPass {
 public:
  CopyPass() = default;
  ~CopyPass();
  CopyPass(const CopyPass&) = delete;
  CopyPass& operator=(const CopyPass&) = delete;

  bool init(std::string* error = nullptr);
  void destroy();
  // Draws into the currently bound draw framebuffer at the current viewport.
  void draw(const FFGLTextureStruct& input) const;
  // Binds the target (framebuffer + viewport) and draws.
  void draw(const FFGLTextureStruct& input, const Target& target) const;

 private:
  uint32_t program_ = 0, vao_ = 0;
  int maxUvLocation_ = -1, inputLocation_ = -1;
};

}  // namespace qelhost
