/*
 * Gives the host its CPU-side image tools: PNG reading and writing through stb_image, conversion
 * to and from premultiplied alpha, vertical flips between OpenGL's bottom-up rows and top-down
 * Image rows, resampling, simple drawing, and a contact sheet of labelled thumbnails. Images are
 * RGBA8, with the top row first, addressed through Image::at. contactSheet uses most of the rest:
 * it resizes each cell, composites it over a checkerboard so that transparency shows, blits it
 * into the sheet and labels it with the built-in 5x7 bitmap font. That font is drawn as filled
 * rectangles. fillRect and blit clip to the destination bounds, so drawing that runs off the image
 * is cut off rather than rejected.
 */
#include "host/image.h"

#include "common/SafeValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

namespace qelhost {

bool readPng(const std::string& path, Image& out, std::string* error) {
  int width = 0, height = 0, channels = 0;
  // Asking stb for 4 components returns RGBA whatever the file holds, so channels is informational
  // only.
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    if (error) *error = "cannot read " + path + ": " + (why ? why : "unknown reason");
    return false;
  }
  // out is replaced only on success; on failure it keeps its previous contents.
  Image result{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  std::memcpy(result.rgba.data(), pixels, result.rgba.size());
  stbi_image_free(pixels);
  out = std::move(result);
  return true;
}

bool readPngPremultiplied(const std::string& path, Image& out, std::string* error) {
  if (!readPng(path, out, error)) return false;
  // Loaded straight alpha is converted in place, ready for upload as a premultiplied texture.
  premultiply(out);
  return true;
}

bool writePng(const std::string& path, const Image& image, std::string* error) {
  if (image.empty()) {
    if (error) *error = "empty image for " + path;
    return false;
  }
  // The row stride width * 4 is passed to stb as an int, so widths whose stride would overflow int
  // are refused before the casts below.
  if (image.width > uint32_t(INT32_MAX / 4) || image.height > uint32_t(INT32_MAX)) {
    if (error) *error = "image too large for " + path;
    return false;
  }
  const int stride = int(image.width * 4);
  if (!stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, image.rgba.data(), stride)) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

void premultiply(Image& image) {
  // Rounds to nearest: colour 200 with alpha 128 gives (25600 + 127) / 255 = 100. A trailing
  // partial pixel is skipped by the i + 3 bound.
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = static_cast<uint8_t>((image.rgba[i + c] * a + 127) / 255);
  }
}

void unpremultiply(Image& image) {
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Alpha 0 gives black, since the colour cannot be recovered. Rounding loses precision: 100
      // at alpha 128 gives (25500 + 64) / 128 = 199, not the original 200. The min clamps colours
      // that exceed their alpha.
      unsigned v = a ? (image.rgba[i + c] * 255u + a / 2) / a : 0u;
      image.rgba[i + c] = static_cast<uint8_t>(std::min(v, 255u));
    }
  }
}

Image flippedVertically(const Image& image) {
  Image out(image.width, image.height);
  size_t row = size_t(image.width) * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    // Output row y takes source row height-1-y, so the same call converts in either direction.
    std::memcpy(&out.rgba[y * row], &image.rgba[(image.height - 1 - y) * row], row);
  }
  return out;
}

// rgba must hold width * height * 4 bytes with the bottom row first, as read back from OpenGL; the
// result is upright.
Image imageFromBottomUp(const uint8_t* rgba, uint32_t width, uint32_t height) {
  Image out(width, height);
  size_t row = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y) std::memcpy(&out.rgba[y * row], rgba + (height - 1 - y) * row, row);
  return out;
}

namespace {

Image shrink(const Image& src, uint32_t w, uint32_t h) {
  // Each output pixel averages the source area it covers, weighting the
  // partly covered source pixels at its borders by their coverage.
  Image out(w, h);
  // sx and sy are source pixels per output pixel. With a source 5 wide and w = 2, sx = 2.5: output
  // column 0 covers [0, 2.5), taking source columns 0 and 1 at weight 1 and column 2 at weight
  // 0.5.
  double sx = double(src.width) / w, sy = double(src.height) / h;
  for (uint32_t oy = 0; oy < h; ++oy) {
    double y0 = oy * sy, y1 = y0 + sy;
    for (uint32_t ox = 0; ox < w; ++ox) {
      double x0 = ox * sx, x1 = x0 + sx;
      double acc[4] = {0, 0, 0, 0}, total = 0;
      for (uint32_t y = uint32_t(y0); y < src.height && y < y1; ++y) {
        double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (uint32_t x = uint32_t(x0); x < src.width && x < x1; ++x) {
          double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
          double wgt = wx * wy;
          const uint8_t* p = src.at(x, y);
          for (int c = 0; c < 4; ++c) acc[c] += p[c] * wgt;
          total += wgt;
        }
      }
      uint8_t* o = out.at(ox, oy);
      // The total > 0 guard avoids dividing by zero when no source pixel contributes.
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(qel::roundHalfAway(total > 0 ? acc[c] / total : 0));
    }
  }
  return out;
}

Image enlarge(const Image& src, uint32_t w, uint32_t h) {
  Image out(w, h);
  for (uint32_t oy = 0; oy < h; ++oy) {
    // Maps pixel centres, then clamps to the edge. Enlarging 2 to 4: output 1 maps to 0.25 and
    // blends 75% of source 0 with 25% of source 1, while output 3 maps to 1.25 and is clamped to
    // 1.
    double fy = std::clamp((oy + 0.5) * src.height / h - 0.5, 0.0, double(src.height - 1));
    // At the last row y1 equals y0, so the edge is repeated rather than read past.
    uint32_t y0 = uint32_t(fy), y1 = std::min(y0 + 1, src.height - 1);
    double ty = fy - y0;
    for (uint32_t ox = 0; ox < w; ++ox) {
      double fx = std::clamp((ox + 0.5) * src.width / w - 0.5, 0.0, double(src.width - 1));
      uint32_t x0 = uint32_t(fx), x1 = std::min(x0 + 1, src.width - 1);
      double tx = fx - x0;
      uint8_t* o = out.at(ox, oy);
      for (int c = 0; c < 4; ++c) {
        double top = src.at(x0, y0)[c] * (1 - tx) + src.at(x1, y0)[c] * tx;
        double bottom = src.at(x0, y1)[c] * (1 - tx) + src.at(x1, y1)[c] * tx;
        o[c] = static_cast<uint8_t>(qel::roundHalfAway(top * (1 - ty) + bottom * ty));
      }
    }
  }
  return out;
}

}  // namespace

Image resized(const Image& source, uint32_t width, uint32_t height) {
  // An empty source or a zero target size yields a freshly constructed Image of the requested
  // size, without sampling.
  if (source.empty() || width == 0 || height == 0) return Image(width, height);
  if (width == source.width && height == source.height) return source;
  if (width <= source.width && height <= source.height) return shrink(source, width, height);
  if (width >= source.width && height >= source.height) return enlarge(source, width, height);
  // Mixed: shrink the one axis first, then enlarge the other.
  Image half = shrink(source, std::min(width, source.width), std::min(height, source.height));
  return enlarge(half, width, height);
}

// Composites premultiplied pixels "over" a grey checkerboard, colour = src + bg * (255 - alpha) /
// 255. Cells alternate between 40 and 64, and a cell size of 0 falls back to 8 to avoid dividing
// by zero. Every output pixel is opaque.
Image overCheckerboard(const Image& premultiplied, uint32_t cell) {
  Image out(premultiplied.width, premultiplied.height);
  if (cell == 0) cell = 8;
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      unsigned bg = ((x / cell + y / cell) & 1) ? 64 : 40;
      const uint8_t* s = premultiplied.at(x, y);
      uint8_t* d = out.at(x, y);
      unsigned inv = 255u - s[3];
      // The min keeps the sum within a byte when the premultiplied colour exceeds its alpha.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255u, s[c] + (bg * inv + 127) / 255));
      d[3] = 255;
    }
  }
  return out;
}

void fillRect(Image& image, int x, int y, int w, int h, const uint8_t rgba[4]) {
  // Clips the rectangle to the image. Parts outside are dropped, and a zero or negative w or h
  // draws nothing.
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min<int>(image.width, x + w), y1 = std::min<int>(image.height, y + h);
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) std::memcpy(image.at(xx, yy), rgba, 4);
  }
}

void blit(Image& dst, const Image& src, int x, int y) {
  for (uint32_t sy = 0; sy < src.height; ++sy) {
    int dy = y + int(sy);
    if (dy < 0 || dy >= int(dst.height)) continue;
    // The visible column span is the same for every row: source columns sx0..sx1-1 land at x+sx0
    // onward. Rows that fall outside the destination, and fully hidden spans, are skipped.
    int sx0 = std::max(0, -x);
    int sx1 = std::min<int>(src.width, int(dst.width) - x);
    if (sx1 <= sx0) continue;
    std::memcpy(dst.at(x + sx0, dy), src.at(sx0, sy), size_t(sx1 - sx0) * 4);
  }
}

// ---- 5 x 7 font ------------------------------------------------------------
namespace {

struct Glyph {
  char c;
  uint8_t rows[7];  // bit 4 is the leftmost column
};

constexpr Glyph kFont[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'\'', {0x0C, 0x04, 0x08, 0, 0, 0, 0}},
    {'"', {0x0A, 0x0A, 0, 0, 0, 0, 0}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
    {'*', {0, 0x04, 0x15, 0x0E, 0x15, 0x04, 0}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
};

constexpr uint8_t kUnknownGlyph[7] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

// Looks up the character case-folded to upper case by a linear search, so lower-case text draws
// with the upper-case glyphs. Characters not in kFont get kUnknownGlyph.
const uint8_t* glyphRows(char c) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kFont) {
    if (g.c == upper) return g.rows;
  }
  return kUnknownGlyph;
}

}  // namespace

int textWidth(const std::string& text, int scale) {
  // Each character advances 6 * scale (five columns plus a one-column gap), and the trailing gap
  // is not counted. So "AB" at scale 2 is 2 * 12 - 2 = 22 pixels.
  return text.empty() ? 0 : int(text.size()) * 6 * scale - scale;
}

// (x, y) is the top-left of the first glyph, with row 0 of each glyph at y. Each set bit becomes a
// scale x scale square through fillRect, so text that runs off the image is clipped.
void drawText(Image& image, int x, int y, const std::string& text, const uint8_t rgba[4], int scale) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* rows = glyphRows(text[i]);
    int gx = x + int(i) * 6 * scale;
    for (int r = 0; r < 7; ++r) {
      for (int col = 0; col < 5; ++col) {
        if (rows[r] & (0x10 >> col)) fillRect(image, gx + col * scale, y + r * scale, scale, scale, rgba);
      }
    }
  }
}

Image contactSheet(const std::vector<SheetCell>& cells, uint32_t thumbWidth, uint32_t thumbHeight,
                   uint32_t columns, const std::string& title) {
  const int pad = 8;
  const int labelHeight = kGlyphHeight + 6;
  // The title is drawn at scale 2, so it reserves twice the glyph height plus spacing.
  const int titleHeight = title.empty() ? 0 : 2 * kGlyphHeight + 12;
  // Clamps columns to between 1 and the number of cells (1 when there are none), so a short list
  // does not leave empty columns. With 5 cells and 3 columns, rows = ceil(5 / 3) = 2.
  columns = std::max<uint32_t>(1, std::min<uint32_t>(columns, std::max<size_t>(1, cells.size())));
  uint32_t rows = uint32_t((cells.size() + columns - 1) / columns);
  int cellW = int(thumbWidth), cellH = int(thumbHeight) + labelHeight;
  Image sheet(columns * (cellW + pad) + pad, titleHeight + rows * (cellH + pad) + pad);
  const uint8_t background[4] = {24, 24, 24, 255};
  const uint8_t ink[4] = {230, 230, 230, 255};
  fillRect(sheet, 0, 0, int(sheet.width), int(sheet.height), background);
  if (!title.empty()) drawText(sheet, pad, pad, title, ink, 2);

  // Since textWidth(n) = 6n - 1, this is the most characters that fit the thumbnail width. For
  // width 64 it is 65 / 6 = 10 characters, 59 pixels wide.
  int maxChars = std::max(1, (cellW + 1) / 6);
  for (size_t i = 0; i < cells.size(); ++i) {
    int x = pad + int(i % columns) * (cellW + pad);
    int y = titleHeight + pad + int(i / columns) * (cellH + pad);
    // Each image is scaled to exactly thumbWidth x thumbHeight, ignoring its aspect ratio. It is
    // then flattened over the checkerboard, which treats it as premultiplied.
    Image thumb = overCheckerboard(resized(cells[i].image, thumbWidth, thumbHeight), 8);
    blit(sheet, thumb, x, y);
    std::string label = cells[i].label.substr(0, size_t(maxChars));
    drawText(sheet, x, y + int(thumbHeight) + 4, label, ink, 1);
  }
  return sheet;
}

}  // namespace qelhost
