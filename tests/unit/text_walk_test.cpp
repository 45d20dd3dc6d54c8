// The terminal backend's text walk: display widths, line feeds, breaking
// before the character that passes the width, and the two mappings between
// character indexes and places built on it.
#include <gtest/gtest.h>

#include <string>

#include "view/terminal/text_walk.hpp"

namespace zir {
namespace text_walk_test {

using gui::TextPlace;
using gui::TextWalker;

// Places every code point of `text`, as "column,line" words, then the walk's
// widest line and line count.
std::string walk(const std::u32string& text, i32 limit) {
    TextWalker w(limit);
    std::string out;
    for (char32_t c : text) {
        TextPlace p = w.place(u32(c));
        out += std::to_string(p.column) + "," + std::to_string(p.line) + " ";
    }
    return out + "= " + std::to_string(w.widest()) + "x" + std::to_string(w.lines());
}

TEST(TextWalk, PlacesCharactersByDisplayWidth) {
    struct Case {
        std::u32string text;
        i32 limit;
        const char* places;
    } cases[] = {
        {U"", -1, "= 0x1"},
        {U"ab", -1, "0,0 1,0 = 2x1"},
        {U"\u4e2d\u6587a", -1, "0,0 2,0 4,0 = 5x1"},                  // wide characters take two columns
        {U"e\u0301x", -1, "0,0 1,0 1,0 = 2x1"},                       // a combining mark takes none
        {U"ab\ncd", -1, "0,0 1,0 2,0 0,1 1,1 = 2x2"},                 // the line feed sits at its line's end
        {U"a\n", -1, "0,0 1,0 = 1x2"},                               // a final line feed opens a line
        {U"\n\n", -1, "0,0 0,1 = 0x3"},
        {U"abcdefgh", -1, "0,0 1,0 2,0 3,0 4,0 5,0 6,0 7,0 = 8x1"},  // no limit: no break
        {U"abcdef", 5, "0,0 1,0 2,0 3,0 4,0 0,1 = 5x2"},              // breaks before the character past 5
        {U"abcd\u4e2d", 5, "0,0 1,0 2,0 3,0 0,1 = 4x2"},              // a wide character that would pass
        {U"abc\u4e2d", 5, "0,0 1,0 2,0 3,0 = 5x1"},                   // one that just fits
        {U"abcde\n", 5, "0,0 1,0 2,0 3,0 4,0 5,0 = 5x2"},             // a full line ends with its line feed
        {U"\u4e2d\u4e2d", 1, "0,0 0,1 = 2x2"},                        // too wide for any line: one each
        {U"ab", 0, "0,0 0,1 = 1x2"},
        {U"abcde\u0301", 5, "0,0 1,0 2,0 3,0 4,0 5,0 = 5x1"},         // a mark never breaks a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(walk(c.text, c.limit), c.places);
    }
}

// "ab" LF "cdefgh" and a wide character in 5 columns: "ab", "cdefg", "h" and
// the wide character at columns 1-2.
const std::u32string SAMPLE = U"ab\ncdefgh\u4e2d";

TEST(TextWalk, PlaceOfIndex) {
    const i32 n = i32(SAMPLE.size());
    const u32* text = reinterpret_cast<const u32*>(SAMPLE.data());
    struct Case {
        i64 index;
        i32 column, line;
    } cases[] = {{1, 0, 0}, {3, 2, 0},  {4, 0, 1},  {8, 4, 1},  {9, 0, 2},
                 {10, 1, 2}, {11, 3, 2}, {12, 3, 2}, {0, 0, 0}, {-5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TextPlace p = gui::place_of_index(text, n, 5, c.index);
        EXPECT_EQ(p.column, c.column);
        EXPECT_EQ(p.line, c.line);
    }
    TextPlace end = gui::place_of_index(text, 0, 5, 1);
    EXPECT_EQ(end.column, 0);
    EXPECT_EQ(end.line, 0);
}

TEST(TextWalk, IndexAtPlace) {
    const i32 n = i32(SAMPLE.size());
    const u32* text = reinterpret_cast<const u32*>(SAMPLE.data());
    struct Case {
        i32 x, y, index;
    } cases[] = {
        {0, 0, 1},  {1, 0, 2},  {2, 0, 3},   {40, 0, 3},  // past a line's end: its line feed
        {0, 1, 4},  {4, 1, 8},  {5, 1, 9},                // past a broken line: the next line's first
        {0, 2, 9},  {1, 2, 10}, {2, 2, 10},  {3, 2, 11},  // both columns of the wide character
        {0, 3, 11}, {-3, -3, 1}, {-3, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y));
        EXPECT_EQ(gui::index_at_place(text, n, 5, c.x, c.y), c.index);
    }
    EXPECT_EQ(gui::index_at_place(text, 0, 5, 0, 0), 1);
}

// The mappings agree: each character's place maps back to it.
TEST(TextWalk, MappingsAgree) {
    const std::u32string texts[] = {SAMPLE, U"\u4e2d\n\nx\u0301yz\u6587\u6587q", U"abc\ndefghijk"};
    for (const auto& s : texts) {
        const u32* text = reinterpret_cast<const u32*>(s.data());
        for (i32 limit : {-1, 1, 3, 5}) {
            for (i32 i = 1; i <= i32(s.size()); i++) {
                if (s[i - 1] == U'\u0301') continue;  // no columns of its own
                TextPlace p = gui::place_of_index(text, i32(s.size()), limit, i);
                EXPECT_EQ(gui::index_at_place(text, i32(s.size()), limit, p.column, p.line), i)
                    << "limit " << limit << " index " << i;
            }
        }
    }
}

}  // namespace text_walk_test
}  // namespace zir
