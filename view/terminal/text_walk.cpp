/*
 * Places code points on lines and columns for the text walk, and maps between a 1-based character
 * index and a place by walking the text from its start.
 */
#include "view/terminal/text_walk.hpp"

#include <algorithm>

#include "runtime/char_width.hpp"

namespace zir {
namespace gui {

TextPlace TextWalker::place(u32 cp) {
    if (cp == '\n') {
        TextPlace at{column_, line_};
        column_ = 0;
        line_++;
        return at;
    }
    i32 width = unicode::char_width(cp);
    // Breaks only when the line already holds something: with limit 4, column 3 and width 2, 5 > 4
    // starts a new line.
    if (limit_ >= 0 && column_ > 0 && column_ + width > limit_) {
        column_ = 0;
        line_++;
    }
    TextPlace at{column_, line_};
    column_ += width;
    widest_ = std::max(widest_, column_);
    return at;
}

TextPlace place_of_index(const u32* text, i32 count, i32 limit, i64 index) {
    TextWalker walk(limit);
    // With count 3 and index 9, last is 3, so the answer is the place after the text.
    i64 last = std::clamp<i64>(index, 1, i64(count) + 1) - 1;
    for (i64 i = 0; i < last; i++) walk.place(text[i]);
    return last < count ? walk.place(text[last]) : walk.here();
}

i32 index_at_place(const u32* text, i32 count, i32 limit, i32 x, i32 y) {
    TextWalker walk(limit);
    for (i32 i = 0; i < count; i++) {
        TextPlace at = walk.place(text[i]);
        if (at.line > y) return i + 1;
        if (at.line < y) continue;
        // The first character whose right edge passes x answers.
        if (text[i] == '\n' || x < walk.here().column) return i + 1;
    }
    return count + 1;
}

}  // namespace gui
}  // namespace zir
