// The terminal backend's screen cells: what one cell of a painted frame
// holds, the colour words, and the cell buffer a frame is painted into.
//
// Painting (the face renderer, the widgets, the draw primitives) writes
// cells; the flush turns a buffer into terminal output. The buffer is the
// size of the current window cut to the terminal.
#pragma once

#include <algorithm>
#include <vector>

#include "runtime/cell.hpp"

namespace zir {
namespace gui {

// Attribute bits of a screen cell.
enum CellAttr : u32 {
    ATTR_BLINK = 0x1,
    ATTR_BOLD = 0x2,
    ATTR_DIM = 0x4,
    ATTR_REVERSE = 0x8,
    ATTR_UNDERLINE = 0x10,
    ATTR_STRIKE = 0x40,
    ATTR_ITALIC = 0x100,
    ATTR_HIDDEN = 0x200,
    ATTR_CONTINUATION = 0x400,   // second column of a wide character: never written
    ATTR_MASKED = 0x800          // written as "*"
};

// A colour word: the kind in the top byte, the value in the low 24 bits.
//   default: the terminal's own colour;
//   basic: colour number 0..7 normal, 8 reset, 9 default, 10..17 bright;
//   palette: an index of the 256-colour palette;
//   true colour: R in bits 16..23, G in 8..15, B in 0..7.
enum ColourKind : u32 { COLOUR_DEFAULT = 0, COLOUR_BASIC = 1, COLOUR_PALETTE = 2, COLOUR_TRUE = 4 };
constexpr u32 colour_word(u32 kind, u32 value) { return kind << 24 | (value & 0xFFFFFF); }
constexpr u32 colour_kind(u32 word) { return word >> 24; }
constexpr u32 colour_value(u32 word) { return word & 0xFFFFFF; }

// One cell: code point (0 = empty, shown as a space), colours, attributes.
struct ScreenCell {
    u32 code;
    u32 bg;
    u32 fg;
    u32 attrs;
    bool operator==(const ScreenCell&) const = default;
};

// width x height cells in rows. Storage grows when a larger size is asked
// and is otherwise reused.
struct CellBuffer {
    i32 width = 0, height = 0;
    std::vector<ScreenCell> cells;

    ScreenCell* row(i32 y) { return cells.data() + size_t(y) * size_t(width); }
    ScreenCell& at(i32 x, i32 y) { return cells[size_t(y) * size_t(width) + size_t(x)]; }
    bool inside(i32 x, i32 y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    void resize(i32 w, i32 h) {
        width = w > 0 ? w : 0;
        height = h > 0 ? h : 0;
        cells.resize(size_t(width) * size_t(height));
    }
    void clear() { std::fill(cells.begin(), cells.end(), ScreenCell{}); }
    // Each cell of the rectangle, cut to the buffer, becomes a space on `bg`
    // (foreground and attributes untouched).
    void fill(i32 x, i32 y, i32 w, i32 h, u32 bg) {
        i64 x2 = std::min<i64>(i64(x) + w, width), y2 = std::min<i64>(i64(y) + h, height);
        for (i64 j = y < 0 ? 0 : y; j < y2; j++)
            for (i64 i = x < 0 ? 0 : x; i < x2; i++) {
                ScreenCell& c = at(i32(i), i32(j));
                c.code = ' ';
                c.bg = bg;
            }
    }
};

// The buffer the current frame is painted into.
extern CellBuffer cell_buffer;

// An RGBA colour (R in the low byte, then G, B, alpha) as the nearest colour
// of the 256-colour palette (a palette colour word); 0, the default colour,
// for a fully transparent one (alpha 0xFF). The nearest of the colour cube
// and the grey ramp by squared distance; a tie goes to the grey.
u32 rgb_to_256(u32 colour);

}  // namespace gui
}  // namespace zir
