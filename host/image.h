// CPU-side RGBA8 pictures: PNG reading and writing, premultiplication,
// resampling, compositing over a checkerboard and contact sheets.
// Rows are stored top row first (as in a PNG file); OpenGL's bottom-up row
// order is converted where pixels cross to or from the GPU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelhost {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first

  Image() = default;
  Image(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
  bool empty() const { return width == 0 || height == 0; }
  uint8_t* at(uint32_t x, uint32_t y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Reads any PNG as 8-bit straight-alpha RGBA.
bool readPng(const std::string& path, Image& out, std::string* error = nullptr);
// Reads a PNG and premultiplies it: what the host feeds plug-ins.
bool readPngPremultiplied(const std::string& path, Image& out, std::string* error = nullptr);
// Writes the bytes as they are, as an 8-bit RGBA PNG. Creates no directories.
bool writePng(const std::string& path, const Image& image, std::string* error = nullptr);

void premultiply(Image& image);
void unpremultiply(Image& image);
Image flippedVertically(const Image& image);
// Rows bottom-up as OpenGL reads them -> Image (top row first).
Image imageFromBottomUp(const uint8_t* rgba, uint32_t width, uint32_t height);

// Area-averaging when shrinking, bilinear when enlarging. Works on
// premultiplied pixels, where averaging is correct.
Image resized(const Image& source, uint32_t width, uint32_t height);
// A premultiplied picture laid over a dark grey checkerboard: opaque result.
Image overCheckerboard(const Image& premultiplied, uint32_t cell = 8);

void fillRect(Image& image, int x, int y, int w, int h, const uint8_t rgba[4]);
// Copies src into dst with its top-left corner at (x, y), clipped.
void blit(Image& dst, const Image& src, int x, int y);
// A small built-in 5 x 7 pixel font: digits, letters (shown upper case) and
// common punctuation; other characters are drawn as a box.
void drawText(Image& image, int x, int y, const std::string& text, const uint8_t rgba[4], int scale = 1);
int textWidth(const std::string& text, int scale = 1);
constexpr int kGlyphHeight = 7;

struct SheetCell {
  Image image;  // premultiplied
  std::string label;
};
// A grid of thumbnails over a checkerboard, labelled underneath.
Image contactSheet(const std::vector<SheetCell>& cells, uint32_t thumbWidth, uint32_t thumbHeight,
                   uint32_t columns, const std::string& title = std::string());

}  // namespace qelhost
