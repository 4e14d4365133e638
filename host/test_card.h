// The built-in animated input picture.
#pragma once

#include <cstdint>

#include "host/image.h"

namespace qelhost {

// A premultiplied RGBA8 test card for time t (seconds), top row first:
//  - top 30%: eight 75% colour bars (white, yellow, cyan, green, magenta,
//    red, blue, black);
//  - then a grey ramp (black to white, left to right) above a hue sweep;
//  - lower 46%, left to right: a dark area (near black, with a dim grid), a
//    black-and-white checkerboard, a semi-transparent orange area (alpha 50%)
//    and a fully transparent area (alpha 0);
//  - moving bright shapes with hard edges on top of everything: a white disc
//    gliding left and right across the lower band, a yellow square circling
//    the centre, and a thin cyan bar sweeping up and down.
// The layout scales with the size; the motion repeats every 4 seconds.
Image testCard(uint32_t width, uint32_t height, double t);

}  // namespace qelhost
