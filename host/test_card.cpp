/*
 * Builds the test card pixel by pixel. background picks a straight-alpha colour from the
 * normalised position (u, v) and, for the grid and checkerboard, from the pixel coordinates.
 * testCard then paints the disc, square and bar over that colour, where a later shape wins, and
 * premultiplies and rounds the result into RGBA8. All motion comes from one phase that turns once
 * every 4 seconds; the bar moves at twice that rate.
 */
#include "host/test_card.h"

#include "common/SafeValues.h"

#include <algorithm>
#include <cmath>

namespace qelhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgba {
  double r, g, b, a;  // straight alpha, 0..1
};

// A piecewise-linear colour wheel: h = 0 gives red (1, 0, 0), h = 1/3 gives green (0, 1, 0) and h
// = 2/3 gives blue.
Rgba hue(double h) {
  // h in [0,1): a full saturated colour wheel.
  double r = std::clamp(std::fabs(h * 6.0 - 3.0) - 1.0, 0.0, 1.0);
  double g = std::clamp(2.0 - std::fabs(h * 6.0 - 2.0), 0.0, 1.0);
  double b = std::clamp(2.0 - std::fabs(h * 6.0 - 4.0), 0.0, 1.0);
  return {r, g, b, 1.0};
}

Rgba background(double u, double v, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (v < 0.3) {
    // 75% bars, as on broadcast cards: bright but leaving headroom for
    // effects that add light.
    const double k = 0.75;
    static const Rgba bars[8] = {{k, k, k, 1}, {k, k, 0, 1}, {0, k, k, 1}, {0, k, 0, 1},
                                 {k, 0, k, 1}, {k, 0, 0, 1}, {0, 0, k, 1}, {0, 0, 0, 1}};
    // u is below 1 here, so int(u * 8) is 0..7; the min keeps the index inside the eight bars.
    return bars[std::min(7, int(u * 8.0))];
  }
  // The bands are: grey ramp for v in 0.3..0.42, hue sweep for 0.42..0.54, and the four-part lower
  // band below that.
  if (v < 0.42) return {u, u, u, 1.0};
  if (v < 0.54) return hue(u);
  // Lower band.
  if (u < 0.25) {
    // Dark area with a faint grid so that it is not perfectly flat.
    uint32_t cell = std::max<uint32_t>(4, height / 18);
    bool line = (x % cell == 0) || (y % cell == 0);
    double d = line ? 0.09 : 0.03;
    return {d, d, d, 1.0};
  }
  if (u < 0.5) {
    // Checker cells are at least 2 px: a width of 640 gives 13 px cells.
    uint32_t cell = std::max<uint32_t>(2, width / 48);
    bool on = ((x / cell) + (y / cell)) & 1;
    return on ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
  }
  // Straight alpha; the premultiply below halves each colour channel of this area.
  if (u < 0.75) return {1.0, 0.5, 0.1, 0.5};
  return {0, 0, 0, 0};
}

}  // namespace

Image testCard(uint32_t width, uint32_t height, double t) {
  Image img(width, height);
  // Returns early on an empty image, before the divisions by width and height.
  if (img.empty()) return img;
  // Horizontal distances are scaled by the aspect ratio so the disc stays round and sizes follow
  // the height.
  const double aspect = double(width) / double(height);
  const double phase = 2.0 * kPi * t / 4.0;

  // Shapes in (u, v) with v growing downwards; sizes relative to the height.
  const double discU = 0.5 + 0.35 * std::sin(phase);
  const double discV = 0.72;
  const double discR = 0.12;
  const double squareU = 0.5 + 0.3 * std::cos(phase);
  const double squareV = 0.5 + 0.25 * std::sin(phase);
  const double squareHalf = 0.07;
  const double barV = 0.5 + 0.45 * std::sin(phase * 2.0);
  // The bar's half-height is at least 1.5 rows, so it never falls between pixel centres. At 1080
  // rows 0.008 wins (about 17 rows); at 100 rows 0.015 wins (3 rows).
  const double barHalf = std::max(1.5 / height, 0.008);

  for (uint32_t y = 0; y < height; ++y) {
    double v = (y + 0.5) / height;
    for (uint32_t x = 0; x < width; ++x) {
      double u = (x + 0.5) / width;
      Rgba c = background(u, v, x, y, width, height);

      double dx = (u - discU) * aspect, dy = v - discV;
      if (dx * dx + dy * dy < discR * discR) c = {1, 1, 1, 1};
      if (std::fabs((u - squareU) * aspect) < squareHalf && std::fabs(v - squareV) < squareHalf) {
        c = {1.0, 0.85, 0.1, 1.0};
      }
      // Paint order gives the bar priority over the square, and the square over the disc.
      if (std::fabs(v - barV) < barHalf) c = {0.2, 1.0, 1.0, 1.0};

      uint8_t* p = img.at(x, y);
      // Premultiplied: each colour channel is scaled by alpha, so the transparent area comes out
      // all zero.
      p[0] = uint8_t(qel::roundHalfAway(c.r * c.a * 255.0));
      p[1] = uint8_t(qel::roundHalfAway(c.g * c.a * 255.0));
      p[2] = uint8_t(qel::roundHalfAway(c.b * c.a * 255.0));
      p[3] = uint8_t(qel::roundHalfAway(c.a * 255.0));
    }
  }
  return img;
}

}  // namespace qelhost
