// json::unescape: the escapes of a JSON string decoded in place, at each
// element width, widening only when a code point needs it, from the head on,
// and the text it leaves when an escape is bad.
#include <string>

#include "datatypes/json.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "values.hpp"

namespace zir {
namespace json_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct Unescape : ValueTest {};

u32 unit_of(const Cell* s) { return series::unit_of(node_buffer(s->w2)); }

std::u32string text_of(const Cell* s) {
    std::u32string out;
    for (i32 i = series::head_index(s); i < series::abs_length(node_buffer(s->w2)); i++)
        out += char32_t(string::get_char_at(s, i));
    return out;
}

TEST_F(Unescape, DecodesEveryEscapeAtEveryWidth) {
    struct Case {
        std::u32string in;
        u32 unit;
        std::u32string out;
        u32 out_unit;
    } cases[] = {
        {U"", 1, U"", 1},
        {U"plain", 1, U"plain", 1},
        {U"\\\"\\\\\\/\\b\\f\\n\\r\\t", 1, U"\"\\/\b\f\n\r\t", 1},
        {U"a\\u0041\\u00e9\\u00FFz", 1, U"aA\u00e9\u00ffz", 1},   // below 0x100: no widening
        {U"\\u0000", 1, std::u32string(1, U'\0'), 1},
        {U"ab\\u0101", 1, U"ab\u0101", 2},                       // widened for the last one
        {U"\\u0101ab\\n", 1, U"\u0101ab\n", 2},                  // widened first, then more read
        {U"x\\ud83d\\ude00y", 1, U"x\U0001F600y", 4},            // straight from 1 to 4
        {U"\\u0100\\uDBFF\\uDFFF\\t", 1, U"\u0100\U0010FFFF\t", 4},   // 1 to 2, then 2 to 4
        {U"\\udc00", 1, std::u32string(1, char32_t(0xDC00)), 2},   // a lone low surrogate stays
        {U"\u0101\\n\\u0102", 2, U"\u0101\n\u0102", 2},
        {U"\u0101\\ud83d\\ude00", 2, U"\u0101\U0001F600", 4},
        {U"\U0001F600\\\\\\u00e9", 4, U"\U0001F600\\\u00e9", 4},
    };
    for (const Case& c : cases) {
        Cell* s = text_series(c.in, c.unit);
        json::unescape(s);
        EXPECT_EQ(utf8(text_of(s)), utf8(c.out)) << utf8(c.in);
        EXPECT_EQ(unit_of(s), c.out_unit) << utf8(c.in);
    }
}

TEST_F(Unescape, StartsAtTheHead) {
    Cell* s = at_(text_series(U"\\n\\t\\u00e9\\n", 1), 2);
    json::unescape(s);
    s->w1 = 0;
    EXPECT_EQ(utf8(text_of(s)), utf8(U"\\n\t\u00e9\n"));
}

TEST_F(Unescape, BadEscapesRaiseAndShowTheFaultyEscape) {
    struct Case {
        std::u32string in;
        std::u32string left;   // the string once the error is raised
    } cases[] = {
        {U"ab\\n\\ud83d", U"ab\n\\ud83d"},                  // high surrogate at the end
        {U"\\ud83dxxxxxx", U"\\ud83dxxxxxx"},                // not followed by \u
        {U"\\t\\ud83d\\u0041", U"\t\\ud83d\\u0041"},         // followed by no low surrogate
        {U"\\ud83d\\udbff", U"\\ud83d\\udbff"},
        {U"\\u12", U"\\u12"},                                // too short
        {U"\\u12g4", U"\\u12g4"},                            // no hex digit
        {U"a\\x", U"a\\x"},                                  // not an escape
        {U"a\\", U"a\\"},                                    // a backslash at the end
        {U"\u0101\\n\\q", U"\u0101\n\\q"},
    };
    for (const Case& c : cases) {
        Cell* s = text_series(c.in, c.in[0] > 0xFF ? 2 : 1);
        EXPECT_EQ(error_of([&] { json::unescape(s); }), "script invalid-data") << utf8(c.in);
        EXPECT_EQ(utf8(text_of(s)), utf8(c.left)) << utf8(c.in);
    }
}

// A long run of escapes that widens at its very end: every element read
// after the widening comes from the moved buffer.
TEST_F(Unescape, WidensLateInALongString) {
    std::u32string in, out;
    for (int i = 0; i < 100000; i++) in += U"\\n", out += U"\n";
    in += U"\\u00e9\\ud83d\\ude00!";
    out += U"\u00e9\U0001F600!";
    Cell* s = text_series(in, 1);
    json::unescape(s);
    EXPECT_EQ(unit_of(s), 4u);
    EXPECT_TRUE(text_of(s) == out);
}

}  // namespace json_test
}  // namespace zir
