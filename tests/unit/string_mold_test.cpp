// string!: form and mold. Mold writes what the lexer reads back: quotes or
// braces by what the text holds, caret escapes, braces escaped when they do
// not balance.
#include <random>

#include "datatypes/actions.hpp"
#include "datatypes/string.hpp"
#include "runtime/unicode.hpp"
#include "values.hpp"

namespace zir {
namespace string_mold_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct StringMold : ValueTest {};

// Fifty code points is the line between quotes and braces. A double quote forces braces. Two line
// feeds still fit in quotes, but three choose braces.
TEST_F(StringMold, DelimitersFollowLengthQuotesAndLineFeeds) {
    struct Case {
        std::u32string text;
        // A null expected means the text has nothing to escape, so the result is worked out from
        // its length alone.
        const char* expected;
    } cases[] = {
        {U"", "\"\""},
        {std::u32string(49, U'x'), nullptr},   // quotes
        {std::u32string(50, U'x'), nullptr},   // braces
        {U"a\"b", "{a\"b}"},
        {U"a\nb\nc", "\"a^/b^/c\""},
        {U"a\nb\nc\nd", "{a^/b^/c^/d}"},
        {U"tab\there", "\"tab^-here\""},
        {U"caret^", "\"caret^^\""},
        {U"\"^\t", "{\"^^^-}"},
    };
    for (const Case& c : cases) {
        // For the derived cases, 49 x's are below 50 and stay quoted, while 50 x's reach the limit
        // and are braced.
        std::string expected = c.expected ? c.expected
                               : c.text.size() < 50 ? "\"" + utf8(c.text) + "\""
                                                    : "{" + utf8(c.text) + "}";
        // Each text is stored at one, two and four bytes per code unit, and the mold must come out
        // the same at every width.
        for (u32 unit : {1u, 2u, 4u}) EXPECT_MOLD(text_series(c.text, unit), expected) << unit;
    }
    // The head counts: what lies before it is not molded.
    EXPECT_MOLD(at_(text_series(U"a\"bc", 1), 2), "\"bc\"");
}

TEST_F(StringMold, TextsAroundTheShortCopyMoldAlike) {
    // Escapes at both ends of texts just below, at and above the length
    // copied on the machine stack; molded into themselves too.
    for (size_t n : {62u, 63u, 64u, 65u, 66u, 200u}) {
        // The text is exactly n code points long: one caret, n - 3 e-acutes, a tab and one CJK
        // character. So every n here is at least 50 and picks braces.
        std::u32string text = U"^" + std::u32string(n - 3, U'\u00E9') + U"\t\u4E2D";
        std::string inside = "^^" + utf8(std::u32string(n - 3, U'\u00E9')) + "^-\u4E2D";
        for (u32 unit : {2u, 4u}) {
            EXPECT_MOLD(text_series(text, unit), "{" + inside + "}") << n << " " << unit;
            // Here the source is also the output, so the molded form is appended after the
            // original text. The mold must read only the text as it stood, never what it is
            // writing.
            Cell* self = text_series(text, unit);
            string::mold(self, self, false, false, false, nullptr, PART_UNLIMITED, 0);
            EXPECT_EQ(string::to_std(self), utf8(text) + "{" + inside + "}") << n << " " << unit;
        }
    }
}

// Each code point is molded alone, both plainly and with the all flag. Controls without a short
// caret name and 0x80 to 0x9F become ^(hex). From 0xA0 up, code points are written as they are
// unless all is set.
TEST_F(StringMold, Escapes) {
    struct Case {
        char32_t cp;
        const char* plain;
        const char* all;
    } cases[] = {
        {0x00, "^@", "^@"},      {0x01, "^A", "^A"},       {0x09, "^-", "^-"},      {0x0A, "^/", "^/"},
        {0x0D, "^M", "^M"},      {0x1B, "^[", "^["},       {0x1C, "^\\", "^\\"},    {0x1D, "^]", "^]"},
        {0x1E, "^(1E)", "^(1E)"}, {0x1F, "^_", "^_"},      {0x22, "{\"}", "{\"}"}, {0x5E, "^^", "^^"},
        {0x7E, "~", "~"},        {0x7F, "^~", "^~"},       {0x80, "^(80)", "^(80)"}, {0x85, "^(85)", "^(85)"},
        {0x9F, "^(9F)", "^(9F)"}, {0xA0, "\u00A0", "^(A0)"}, {0xE9, "é", "^(E9)"},  {0x4E2D, "中", "^(4E2D)"},
        {0x1F600, "😀", "^(1F600)"},
    };
    for (const Case& c : cases) {
        for (u32 unit : {1u, 2u, 4u}) {
            // This skips widths too narrow to hold the code point.
            if (string::unit_for(u32(c.cp)) > unit) continue;
            Cell* s = text_series(std::u32string(1, c.cp), unit);
            // A lone double quote switches to braces, and its plain column already holds them, so
            // no quotes are added around it.
            bool braces = c.cp == 0x22;
            std::string open = braces ? "" : "\"", close = braces ? "" : "\"";
            EXPECT_MOLD(s, open + c.plain + close) << std::hex << u32(c.cp);
            EXPECT_EQ(test::mold(s, {.all = true}), open + c.all + close) << std::hex << u32(c.cp);
        }
    }
}

TEST_F(StringMold, BraceBalancing) {
    // A double quote puts each text in brace mode.
    struct Case {
        std::u32string text;
        const char* expected;
    } cases[] = {
        {U"\"{a}", "{\"{a}}"},
        {U"\"{a", "{\"^{a}"},
        {U"\"a}", "{\"a^}}"},
        {U"\"}{", "{\"^}^{}"},
        {U"\"{{a}}", "{\"{{a}}}"},
        {U"\"{a}}", "{\"{a}^}}"},
        {U"\"{ {a}", "{\"^{ ^{a^}}"},           // once one brace has no partner, every later one is escaped
        {U"\"{a}{", "{\"{a}^{}"},
        {U"\"{a}{b}{", "{\"{a}{b}^{}"},
        {U"\"{^}", "{\"{^^}}"},
    };
    // Each case runs at every unit width, so balancing must not depend on storage.
    for (const Case& c : cases)
        for (u32 unit : {1u, 2u, 4u}) EXPECT_MOLD(text_series(c.text, unit), c.expected) << utf8(c.text);
    // In quotes braces are written as they are.
    EXPECT_MOLD(text_series(U"{a", 1), "\"{a\"");
}

// The text's own description of brace mode: each `{` scans forward for its
// partner. A model, quadratic, to check the one-pass balancing against.
std::u32string model_braces(const std::u32string& span) {
    std::u32string out;
    // Once one `{` has no partner, this stays false for the rest of the text.
    bool balancing = true;
    int open = 0;
    for (size_t i = 0; i < span.size(); i++) {
        char32_t c = span[i];
        if (c == U'{') {
            if (balancing) {
                // For "{ {a}", depth goes 1, 2, then back to 1 and ends there. The brace is not
                // closed, so it and every later `{` are escaped.
                int depth = 0;
                bool closed = false;
                for (size_t j = i; j < span.size() && !closed; j++) {
                    if (span[j] == U'{') depth++;
                    else if (span[j] == U'}' && --depth == 0) closed = true;
                }
                if (!closed) balancing = false;
            }
            if (balancing) {
                open++;
                out += U"{";
            } else {
                out += U"^{";
            }
        } else if (c == U'}') {
            // A `}` passes only while an accepted `{` is still open; otherwise it is escaped.
            out += open > 0 ? U"}" : U"^}";
            if (open > 0) open--;
        } else {
            out += c;
        }
    }
    return out;
}

TEST_F(StringMold, BalancingAgreesWithAForwardScanOnRandomTexts) {
    // A fixed seed makes each run draw the same 400 texts.
    std::mt19937 random(7);
    // Braces fill four of the five slots, so unbalanced runs come up often.
    const char32_t alphabet[] = {U'{', U'}', U'a', U'{', U'}'};
    for (int round = 0; round < 400; round++) {
        // The leading double quote puts every text in brace mode whatever its length.
        std::u32string text = U"\"";
        int n = int(random() % 40);
        for (int i = 0; i < n; i++) text += alphabet[random() % 5];
        std::string expected = "{" + utf8(model_braces(text)) + "}";
        // The shift cycles the unit width through 1, 2 and 4.
        EXPECT_MOLD(text_series(text, 1 << (round % 3)), expected) << utf8(text);
    }
}

TEST_F(StringMold, PartLimitsTheSpan) {
    Cell* s = text_series(U"abcdefgh\"", 1);
    // A part of 5 covers the opening quote plus four letters, and the cut happens before the
    // closing quote.
    EXPECT_EQ(test::mold(s, {.part = 5}), "\"abcd") << "the quote past the span does not choose braces";
    EXPECT_EQ(test::mold(s, {.part = 20}), "{abcdefgh\"}");
    // Sixty x's are braced even though only three fit in the part.
    EXPECT_EQ(test::mold(text_series(std::u32string(60, U'x'), 1), {.part = 4}), "{xxx")
        << "the whole length chooses braces";
    EXPECT_EQ(test::mold(s, {.part = 0}), "");
    // A part used up before the string (inside a block) leaves an empty span.
    Cell* out = str("");
    Cell arg;
    cell::init(&arg, TYPE_INTEGER);
    arg.w2 = 3;
    // The part is already used up at -2, so the span is empty. Only the two quotes are written,
    // and the answer is -2 - 2 = -4.
    EXPECT_EQ(string::mold(s, out, false, false, false, &arg, -2, 0), -4);
    EXPECT_EQ(string::to_std(out), "\"\"");
}

TEST_F(StringMold, AnswersThePartLeftAfterWhatItWrote) {
    Cell* out = str("");
    // The output "a^/b" with its quotes is six characters, so 94 is left.
    EXPECT_EQ(string::mold(text_series(U"a\nb", 1), out, false, false, false, nullptr, 100, 0), 100 - 6);
    EXPECT_EQ(string::to_std(out), "\"a^/b\"");
    // With this flag set, e-acute becomes "^(E9)" in quotes. That is seven characters, leaving 93,
    // and the output stays one byte wide.
    EXPECT_EQ(string::mold(text_series(U"\u00E9", 1), out, false, true, false, nullptr, 100, 0), 100 - 7);
    EXPECT_EQ(series::unit_of(node_buffer(out->w2)), 1u) << "all-ASCII output";
    string::mold(text_series(U"\u00E9", 1), out, false, false, false, nullptr, 100, 0);
    EXPECT_EQ(series::unit_of(node_buffer(out->w2)), 2u) << "the mold writer widens at 0x80";
}

TEST_F(StringMold, FormCopiesTheTextAndAnswersPartLessTheWholeLength) {
    for (u32 unit : {1u, 2u, 4u}) {
        Cell* s = text_series(U"ab\"c\nd\u00E9f", unit);
        EXPECT_FORM(s, "ab\"c\ndéf");
        Cell* out = str("");
        Cell arg;
        cell::init(&arg, TYPE_INTEGER);
        arg.w2 = 3;
        // Form copies only three code points, "ab\"". Yet it answers 10 minus the whole length of
        // 8, not minus the 3 it wrote.
        EXPECT_EQ(string::form(s, out, &arg, 10), 10 - 8);
        EXPECT_EQ(string::to_std(out), "ab\"");
        // From index 5 the text is "déf", three code points long. It is appended after the earlier
        // output.
        EXPECT_EQ(string::form(at_(s, 5), out, nullptr, 10), 10 - 3);
        EXPECT_EQ(string::to_std(out), "ab\"déf");
    }
    EXPECT_EQ(test::form(str("abcdef"), 4), "abcd");
}

TEST_F(StringMold, NestedInABlock) {
    Cell* b = test::block({str("a b"), str("x\"y"), test::block({str("")})});
    // Each string inside the block picks its own delimiters.
    EXPECT_MOLD(b, "[\"a b\" {x\"y} [\"\"]]");
    // Form joins items with spaces. The nested empty string adds nothing, which leaves a trailing
    // space.
    EXPECT_FORM(b, "a b x\"y ");
}

}  // namespace
}  // namespace zir
