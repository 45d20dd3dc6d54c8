// The one walk of text over terminal cells. Measuring, the rich-text metrics
// and drawing all place characters through it, so that a measured size and
// the cells drawn never disagree: each character takes its display width
// (unicode::char_width), a line feed ends the line, and with a width limit a
// line is broken before the character that would pass the limit.
#pragma once

#include "runtime/base.hpp"

namespace zir {
namespace gui {

// Where a character lands: its left edge's column and its line, from 0.
struct TextPlace {
    i32 column;
    i32 line;
};

class TextWalker {
public:
    // limit < 0: lines are never broken but by line feeds.
    explicit TextWalker(i32 limit) : limit_(limit) {}

    // Places the next character and answers its place. A line feed is placed
    // at the end of its line (width 0); the next character starts a new line.
    // A character wider than the whole limit still takes a line of its own
    // rather than none.
    TextPlace place(u32 cp);

    // Where the next character would go when it does not break the line.
    TextPlace here() const { return {column_, line_}; }

    // The widest line in columns and the number of lines (at least 1).
    i32 widest() const { return widest_; }
    i32 lines() const { return line_ + 1; }

private:
    i32 limit_;
    i32 column_ = 0;
    i32 line_ = 0;
    i32 widest_ = 0;
};

// Over a text of `count` code points broken at `limit` (as TextWalker):

// The place of character `index` (from 1; past the last, the place after the
// text; below 1, the first character's).
TextPlace place_of_index(const u32* text, i32 count, i32 limit, i64 index);

// The index (from 1) of the character at column x of line y: the first
// character on a later line, or on that line at or past the column (a line
// feed takes the rest of its line); count + 1 when the point lies at or past
// the end of the text.
i32 index_at_place(const u32* text, i32 count, i32 limit, i32 x, i32 y);

}  // namespace gui
}  // namespace zir
