// The line editor's key decoder and layout.
#include <gtest/gtest.h>

#include <string>

#include "console/terminal.hpp"

namespace zir {
namespace line_editor_test {

using terminal::decode_key;

terminal::Decoded decode(const std::string& bytes, bool final = false) {
    return decode_key(reinterpret_cast<const u8*>(bytes.data()), bytes.size(), final);
}

TEST(KeyDecoder, SequencesInTheirSeveralForms) {
    struct Case {
        const char* bytes;
        i32 key;
        size_t used;
    } cases[] = {
        {"\x1b[A", terminal::KEY_UP, 3},        {"\x1bOB", terminal::KEY_DOWN, 3},
        {"\x1b[C", terminal::KEY_RIGHT, 3},     {"\x1b[1;5D", terminal::KEY_LEFT, 6},
        {"\x1b[H", terminal::KEY_HOME, 3},      {"\x1bOH", terminal::KEY_HOME, 3},
        {"\x1b[1~", terminal::KEY_HOME, 4},     {"\x1b[7~", terminal::KEY_HOME, 4},
        {"\x1b[F", terminal::KEY_END, 3},       {"\x1b[4~", terminal::KEY_END, 4},
        {"\x1b[8~", terminal::KEY_END, 4},      {"\x1b[2~", terminal::KEY_INSERT, 4},
        {"\x1b[3~", terminal::KEY_DELETE, 4},   {"\x1b[5~", terminal::KEY_PAGE_UP, 4},
        {"\x1b[6~", terminal::KEY_PAGE_DOWN, 4}, {"\x1b[16~", terminal::KEY_UNKNOWN, 5},
        {"\x1b[200~x", terminal::KEY_UNKNOWN, 6}, {"\x1b[3;2~", terminal::KEY_DELETE, 6},
        {"\x1bx", 27, 1},                        {"a\x1b[A", 'a', 1},
        {"\r", 13, 1},                           {"\x7f", 127, 1},
    };
    for (const Case& c : cases) {
        terminal::Decoded d = decode(c.bytes);
        EXPECT_EQ(d.key, c.key) << c.bytes + 1;
        EXPECT_EQ(d.used, c.used) << c.bytes + 1;
    }
}

// The function keys in the forms terminals send them, Shift-Tab, and what
// gives nothing: an SS3 pair outside the table, an unknown final.
TEST(KeyDecoder, FunctionKeysAndBackTab) {
    struct Case {
        const char* bytes;
        i32 key;
        size_t used;
    } cases[] = {
        {"\x1bOP", -31, 3},   {"\x1bOQ", -32, 3},   {"\x1bOR", -33, 3},   {"\x1bOS", -34, 3},
        {"\x1b[15~", -35, 5}, {"\x1b[17~", -36, 5}, {"\x1b[18~", -37, 5}, {"\x1b[19~", -38, 5},
        {"\x1b[20~", -39, 5}, {"\x1b[21~", -40, 5}, {"\x1b[23~", -41, 5}, {"\x1b[24~", -42, 5},
        {"\x1b[15;5~", -35, 7}, {"\x1b[[A", -31, 4}, {"\x1b[[E", -35, 4},  {"\x1b[[Z", terminal::KEY_UNKNOWN, 4},
        {"\x1b[22~", terminal::KEY_UNKNOWN, 5}, {"\x1bOx", terminal::KEY_UNKNOWN, 3},
        {"\x1b[Q", terminal::KEY_UNKNOWN, 3},
    };
    for (const Case& c : cases) {
        terminal::Decoded d = decode(c.bytes);
        EXPECT_EQ(d.key, c.key) << c.bytes + 1;
        EXPECT_EQ(d.used, c.used) << c.bytes + 1;
        EXPECT_EQ(d.modifiers, 0u) << c.bytes + 1;
    }
    terminal::Decoded back = decode("\x1b[Zx");
    EXPECT_EQ(back.key, 9);
    EXPECT_EQ(back.used, 3u);
    EXPECT_EQ(back.modifiers, terminal::KEY_SHIFT);
    EXPECT_EQ(decode("\t").modifiers, 0u);
}

// SGR mouse reports: button code, column, row; M a press or a move, m a
// release. Any other shape is no report.
TEST(KeyDecoder, MouseReports) {
    struct Case {
        const char* bytes;
        i32 key, button, column, row;
        size_t used;
    } cases[] = {
        {"\x1b[<0;10;5M", terminal::KEY_MOUSE_PRESS, 0, 10, 5, 10},
        {"\x1b[<0;10;5m", terminal::KEY_MOUSE_RELEASE, 0, 10, 5, 10},
        {"\x1b[<32;1;1Mz", terminal::KEY_MOUSE_PRESS, 32, 1, 1, 10},
        {"\x1b[<35;200;60M", terminal::KEY_MOUSE_PRESS, 35, 200, 60, 13},
        {"\x1b[<64;3;4M", terminal::KEY_MOUSE_PRESS, 64, 3, 4, 10},
        {"\x1b[<65;3;4M", terminal::KEY_MOUSE_PRESS, 65, 3, 4, 10},
        {"\x1b[<20;3;4M", terminal::KEY_MOUSE_PRESS, 20, 3, 4, 10},
        {"\x1b[<0;99999999;2M", terminal::KEY_MOUSE_PRESS, 0, 999999, 2, 16},   // held within bounds
        {"\x1b[<0;1M", terminal::KEY_UNKNOWN, 0, 0, 0, 7},
        {"\x1b[<0;1;2;3M", terminal::KEY_UNKNOWN, 0, 0, 0, 11},
        {"\x1b[<1;2R", terminal::KEY_UNKNOWN, 0, 0, 0, 7},
        {"\x1b[<0;1;2A", terminal::KEY_UNKNOWN, 0, 0, 0, 9},
    };
    for (const Case& c : cases) {
        terminal::Decoded d = decode(c.bytes);
        EXPECT_EQ(d.key, c.key) << c.bytes + 1;
        EXPECT_EQ(d.used, c.used) << c.bytes + 1;
        if (c.key == terminal::KEY_UNKNOWN) continue;
        EXPECT_EQ(d.button, c.button) << c.bytes + 1;
        EXPECT_EQ(d.column, c.column) << c.bytes + 1;
        EXPECT_EQ(d.row, c.row) << c.bytes + 1;
    }
    EXPECT_EQ(decode("\x1b[<0;10;").used, 0u);   // the rest is still coming
}

// Reports of a terminal without the SGR form: ESC [ M and three bytes, each
// its value plus 32; a release is the button code 3 (which button is not
// said), a move without a button 35.
TEST(KeyDecoder, MouseReportsInBytes) {
    struct Case {
        const char* bytes;
        i32 key, button, column, row;
    } cases[] = {
        {"\x1b[M !\"x", terminal::KEY_MOUSE_PRESS, 0, 1, 2},
        {"\x1b[M#*+", terminal::KEY_MOUSE_RELEASE, 0, 10, 11},
        {"\x1b[M'!!", terminal::KEY_MOUSE_RELEASE, 4, 1, 1},   // shift kept
        {"\x1b[MC!!", terminal::KEY_MOUSE_PRESS, 35, 1, 1},
        {"\x1b[M@!!", terminal::KEY_MOUSE_PRESS, 32, 1, 1},    // a drag
        {"\x1b[Ma!!", terminal::KEY_MOUSE_PRESS, 65, 1, 1},
        {"\x1b[M\x22\xff\xff", terminal::KEY_MOUSE_PRESS, 2, 223, 223},
        {"\x1b[M\x22\x62\x03", terminal::KEY_MOUSE_PRESS, 2, 66, 0},   // bytes below 32 count as 0
        {"\x1b[M\x1f\x1f\x01", terminal::KEY_MOUSE_PRESS, 0, 0, 0},
    };
    for (const Case& c : cases) {
        terminal::Decoded d = decode(c.bytes);
        EXPECT_EQ(d.key, c.key) << c.bytes + 1;
        EXPECT_EQ(d.used, 6u) << c.bytes + 1;
        EXPECT_EQ(d.button, c.button) << c.bytes + 1;
        EXPECT_EQ(d.column, c.column) << c.bytes + 1;
        EXPECT_EQ(d.row, c.row) << c.bytes + 1;
    }
    EXPECT_EQ(decode("\x1b[M !").used, 0u);   // the rest is still coming
    terminal::Decoded cut = decode("\x1b[M !", true);
    EXPECT_EQ(cut.key, terminal::KEY_UNKNOWN);
    EXPECT_EQ(cut.used, 5u);
}

// Device control and operating-system strings are skipped whole, cut in
// the middle they wait, and an Esc that starts something else ends them.
TEST(KeyDecoder, TerminalStringsAreSkipped) {
    struct Case {
        const char* bytes;
        size_t used;   // 0: waits for more
    } cases[] = {
        {"\x1bP1$r0m\x1b\\a", 9},   {"\x1b]11;rgb:0/0/0\x1b\\", 16}, {"\x1b]0;title\x07" "b", 10},
        {"\x1bPzz\x1b[A", 4},       {"\x1bP", 0},                    {"\x1b]11;rgb", 0},
        {"\x1bPabc\x1b", 0},        {"\x1bP\x07", 0},
    };
    for (const Case& c : cases) {
        terminal::Decoded d = decode(c.bytes);
        EXPECT_EQ(d.used, c.used) << c.bytes + 1;
        if (c.used) {
            EXPECT_EQ(d.key, terminal::KEY_UNKNOWN) << c.bytes + 1;
        }
        terminal::Decoded f = decode(c.bytes, true);   // nothing more is coming: dropped
        EXPECT_EQ(f.key, terminal::KEY_UNKNOWN) << c.bytes + 1;
        EXPECT_GT(f.used, 0u) << c.bytes + 1;
    }
    // A string delivered in pieces decodes once its end is there.
    std::string s = "\x1b]10;rgb:ffff/ffff/ffff\x1b\\x";
    for (size_t cut = 1; cut < s.size() - 1; cut++) EXPECT_EQ(decode(s.substr(0, cut)).used, 0u) << cut;
    EXPECT_EQ(decode(s).used, s.size() - 1);
}

// The answer to the cursor position query: two decimal parameters and "R".
// Anything else ending in "R" is no report.
TEST(KeyDecoder, CursorPositionReports) {
    struct Case {
        const char* bytes;
        i32 key, row, column;
        size_t used;
    } cases[] = {
        {"\x1b[12;40R", terminal::KEY_CURSOR_REPORT, 12, 40, 8},
        {"\x1b[1;1Rx", terminal::KEY_CURSOR_REPORT, 1, 1, 6},
        {"\x1b[999999999;3R", terminal::KEY_CURSOR_REPORT, 999999, 3, 14},   // held within bounds
        {"\x1b[5R", terminal::KEY_UNKNOWN, 0, 0, 4},
        {"\x1b[1;2;3R", terminal::KEY_UNKNOWN, 0, 0, 8},
        {"\x1b[?1;2R", terminal::KEY_UNKNOWN, 0, 0, 7},
    };
    for (const Case& c : cases) {
        terminal::Decoded d = decode(c.bytes);
        EXPECT_EQ(d.key, c.key) << c.bytes + 1;
        EXPECT_EQ(d.used, c.used) << c.bytes + 1;
        if (c.key == terminal::KEY_CURSOR_REPORT) {
            EXPECT_EQ(d.row, c.row) << c.bytes + 1;
            EXPECT_EQ(d.column, c.column) << c.bytes + 1;
        }
    }
    EXPECT_EQ(decode("\x1b[12;4").used, 0u);   // cut off: waits for the rest
}

TEST(KeyDecoder, ALoneEscWaitsThenIsEsc) {
    for (const char* partial : {"\x1b", "\x1b[", "\x1bO", "\x1b[1;"}) {
        EXPECT_EQ(decode(partial).used, 0u) << partial + 1;   // more may come
        terminal::Decoded d = decode(partial, true);
        EXPECT_GT(d.used, 0u) << partial + 1;                 // the time-out passed: taken as it is
    }
    EXPECT_EQ(decode("\x1b", true).key, 27);
}

TEST(KeyDecoder, Utf8AndBadBytes) {
    EXPECT_EQ(decode("\xe4\xb8\xad").key, 0x4E2D);
    EXPECT_EQ(decode("\xf0\x9f\x98\x80").key, 0x1F600);
    EXPECT_EQ(decode("\xe4\xb8").used, 0u);                   // the rest is on its way
    terminal::Decoded cut = decode("\xe4\xb8", true);
    EXPECT_EQ(cut.key, 0xFFFD);
    struct Case {
        const char* bytes;
        size_t used;
    } bad[] = {{"\x80z", 1}, {"\xff", 1}, {"\xc0\x80", 2}, {"\xed\xa0\x80", 3}, {"\xe4z", 1}, {"\xf4\x90\x80\x80", 4}};
    for (const Case& c : bad) {
        terminal::Decoded d = decode(c.bytes);
        EXPECT_EQ(d.key, 0xFFFD) << c.bytes;
        EXPECT_EQ(d.used, c.used) << c.bytes;
    }
}

i64 lay(const std::u32string& text, i64 pos, int columns, bool prompt, bool hidden, std::string* out) {
    return terminal::fill_output(text, 0, text.size(), pos, columns, prompt, hidden, out);
}

TEST(Layout, WidthsTabsAndControls) {
    std::string out;
    EXPECT_EQ(lay(U"a\u4e2d\tb", 0, 80, false, false, &out), 8);
    EXPECT_EQ(out, "a\xe4\xb8\xad    b");
    out.clear();
    EXPECT_EQ(lay(U"a\x01\x1b", 0, 80, false, false, &out), 5);   // control characters shown as ^X
    EXPECT_EQ(out, "a^A^[");
    out.clear();
    EXPECT_EQ(lay(U"\u4e2d\t", 0, 80, false, true, &out), 2);      // hidden: one "*" each
    EXPECT_EQ(out, "**");
    EXPECT_EQ(lay(U"\U0001F320", 0, 80, false, false, nullptr), 2);
}

TEST(Layout, PromptEscapesTakeNoCell) {
    std::string out;
    std::u32string prompt = U"\x1b[1;31m>> \x1b[0m";
    EXPECT_EQ(lay(prompt, 0, 80, true, false, &out), 3);
    EXPECT_EQ(out, "\x1b[1;31m>> \x1b[0m");
}

TEST(Layout, WideCharacterAtTheLastColumnWraps) {
    // On 10 columns: 9 narrow cells, then a wide character that cannot fit
    // in the last one: it starts the next row.
    EXPECT_EQ(lay(U"123456789\u4e2d", 0, 10, false, false, nullptr), 12);
    EXPECT_EQ(lay(U"12345678\u4e2d", 0, 10, false, false, nullptr), 10);
    EXPECT_EQ(lay(U"\u4e2d", 19, 10, false, false, nullptr), 22);
    EXPECT_EQ(lay(U"x", 5, 10, false, false, nullptr), 6);
}

}  // namespace
}  // namespace zir
