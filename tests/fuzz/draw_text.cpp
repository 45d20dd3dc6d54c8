// Fuzz target: text drawn into cells by the face renderer, embedded escape
// sequences read on the way.
//
// The input's first three bytes choose the drawing: the render flags
// (escapes, masked, dim), wrapping, the block's position and the clip's
// right edge; the rest is UTF-8 text (bytes it refuses are skipped as the
// loader skips them). Drawn into a small buffer, the cells must hold:
// nothing outside the clip; no control character (the flush writes code
// points as they are); every continuation cell right after the first half
// of the same wide character; every character inside the block the text
// measures (`text_block_size`, which alignment uses). Anything else aborts.
//
// Seeds: tests/fuzz/seeds/draw_text.
#include <cstdlib>
#include <vector>

#include "datatypes/string.hpp"
#include "fuzz_support.hpp"
#include "runtime/char_width.hpp"
#include "runtime/fire.hpp"
#include "runtime/unicode.hpp"
#include "view/terminal/render.hpp"

using namespace zir;

namespace {

constexpr i32 WIDTH = 12, HEIGHT = 5;

bool control_q(u32 cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void check(const gui::ClipRect& clip, i32 x, i32 y, gui::TextPlace size) {
    const gui::CellBuffer& b = gui::cell_buffer;
    for (i32 row = 0; row < HEIGHT; row++)
        for (i32 column = 0; column < WIDTH; column++) {
            const gui::ScreenCell& c = b.cells[size_t(row) * WIDTH + size_t(column)];
            if (c.code == 0) continue;
            bool inside = column >= clip.x1 && column < clip.x2 && row >= clip.y1 && row < clip.y2;
            if (!inside || control_q(c.code)) std::abort();
            if (column - x >= size.column || row - y >= size.line) std::abort();
            if (c.attrs & gui::ATTR_CONTINUATION) {
                const gui::ScreenCell& first = b.cells[size_t(row) * WIDTH + size_t(column) - 1];
                if (column == 0 || first.code != c.code || (first.attrs & gui::ATTR_CONTINUATION) ||
                    unicode::char_width(c.code) != 2)
                    std::abort();
            } else if (unicode::char_width(c.code) == 2) {
                if (column + 1 >= WIDTH || !(b.cells[size_t(row) * WIDTH + size_t(column) + 1].attrs &
                                             gui::ATTR_CONTINUATION))
                    std::abort();
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_runtime();
    if (size < 3) return 0;
    u32 flags = (data[0] & 1 ? gui::RENDER_ESCAPES : 0u) | (data[0] & 2 ? gui::RENDER_MASKED : 0u) |
                (data[0] & 4 ? gui::RENDER_DIM : 0u);
    bool wrap = data[0] & 8;
    gui::backend.color_support = data[0] & 16 ? 4 : 2;
    i32 x = i32(data[1] % 16) - 4, y = i32(data[1] / 16 % 8) - 2;
    gui::ClipRect clip{1, 1, 1 + data[2] % WIDTH, HEIGHT - 1};
    std::vector<u8> text(data + 3, data + size);
    try {
        i32 remainder = -1;
        collector::RootNode node(unicode::load_utf8(text.data(), i64(text.size()), 0, &remainder, false));
        Cell str;
        cell::init(&str, TYPE_STRING);
        str.w2 = node;
        i32 limit = wrap ? clip.x2 - x : -1;
        gui::cell_buffer.resize(WIDTH, HEIGHT);
        gui::cell_buffer.clear();
        gui::TextState state{{0, 0, 0, 0}, flags, limit};
        gui::draw_text(&str, x, y, clip, state);
        check(clip, x, y, gui::text_block_size(&str, limit, flags));
    } catch (const LanguageError&) {
        // Refused UTF-8.
    }
    return 0;
}
