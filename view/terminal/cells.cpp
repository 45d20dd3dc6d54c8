// Screen cells: see cells.hpp.
#include "view/terminal/cells.hpp"

namespace zir {
namespace gui {

CellBuffer cell_buffer;

namespace {

// The level of one channel on the colour cube 0, 95, 135, 175, 215, 255.
i32 cube_level(i32 c) { return c < 48 ? 0 : c <= 114 ? 1 : (c - 35) / 40; }
constexpr i32 CUBE[6] = {0, 95, 135, 175, 215, 255};

i32 distance(i32 r, i32 g, i32 b, i32 pr, i32 pg, i32 pb) {
    return (r - pr) * (r - pr) + (g - pg) * (g - pg) + (b - pb) * (b - pb);
}

}  // namespace

u32 rgb_to_256(u32 colour) {
    if ((colour >> 24) == 0xFF) return 0;
    i32 r = i32(colour & 0xFF), g = i32(colour >> 8 & 0xFF), b = i32(colour >> 16 & 0xFF);
    i32 lr = cube_level(r), lg = cube_level(g), lb = cube_level(b);
    // The cube index is 16 + 36r + 6g + b over the 6x6x6 levels; mid grey (128, 128, 128) has
    // level 2 on each channel, giving index 102, whose channels are 135.
    i32 cube = 16 + 36 * lr + 6 * lg + lb;
    i32 average = (r + g + b) / 3;
    // Grey ramp step 0..23 stands for grey 8 + 10 step at palette 232 + step; an average of 128
    // gives step 12 and grey 128, which lies nearer than the cube's 135, so the result is 244.
    i32 step = average > 238 ? 23 : (average - 3) / 10;
    if (step < 0) step = 0;
    i32 grey = 8 + 10 * step;
    bool cube_nearer = distance(r, g, b, CUBE[lr], CUBE[lg], CUBE[lb]) < distance(r, g, b, grey, grey, grey);
    return colour_word(COLOUR_PALETTE, u32(cube_nearer ? cube : 232 + step));
}

}  // namespace gui
}  // namespace zir
