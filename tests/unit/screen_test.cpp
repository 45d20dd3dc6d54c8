// The terminal backend's screen: the bytes of a whole frame, the colour and
// rendition escapes, the 256-colour conversion, and frames written as their
// changes, checked against libvterm: a terminal given one frame and then the
// changes to the next shows exactly what a terminal given the next frame
// whole shows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/char_width.hpp"
#include "unit/eval_support.hpp"
#include "unit/view_support.hpp"
#include "view/terminal/cells.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/terminal.hpp"

namespace zir {
namespace screen_test {

using gui::CellBuffer;
using gui::ScreenCell;
using gui::colour_word;

constexpr u32 BASIC = gui::COLOUR_BASIC, PALETTE = gui::COLOUR_PALETTE, TRUE_COLOUR = gui::COLOUR_TRUE;

// The screen's state as at start, writing into `out`, on a terminal of the
// given size.
void fresh(std::string* out, i32 columns = 80, i32 rows = 24, bool alternate = false) {
    gui::cell_buffer = CellBuffer{};
    gui::write_next_frame_whole();
    gui::screen = gui::ScreenState{};
    gui::screen.sink.memory = out;
    gui::screen.alternate = alternate;
    gui::backend.columns = columns;
    gui::backend.rows = rows;
    gui::backend.cursor_hidden = false;
}

struct Screen : ::testing::Test {
    std::string out;
    void SetUp() override { fresh(&out); }
    void TearDown() override {
        fresh(nullptr);
        gui::frame_output.clear();
    }
};

// A frame of `width` x `height` cells from rows of text (ASCII), cells
// past a row's text left empty.
CellBuffer frame_of(i32 width, std::initializer_list<const char*> rows) {
    CellBuffer f;
    f.resize(width, i32(rows.size()));
    f.clear();
    i32 y = 0;
    for (const char* r : rows) {
        for (i32 x = 0; r[x] && x < width; x++) f.at(x, y).code = u32(u8(r[x]));
        y++;
    }
    return f;
}

// Flushes `f` and answers the bytes written.
std::string flush(std::string& out, const CellBuffer& f, bool caret = false) {
    out.clear();
    gui::cell_buffer = f;
    gui::flush_frame(caret);
    return out;
}

// --- A whole frame, byte for byte ---------------------------------------------------

TEST_F(Screen, WholeFrameBytes) {
    CellBuffer f = frame_of(4, {"ab", "xy"});
    // Equal neighbours write no escape; a coloured row ends with the default
    // background before the line break; the last cell's rendition is reset.
    f.at(0, 0).fg = colour_word(BASIC, 1);
    f.at(1, 0).fg = colour_word(BASIC, 1);
    for (i32 x = 0; x < 4; x++) f.at(x, 0).bg = colour_word(PALETTE, 17);
    f.at(3, 1).attrs = gui::ATTR_BOLD;
    EXPECT_EQ(flush(out, f),
              "\033[?25l\r\033[0J"
              "\033[31m\033[48;5;17mab\033[39m  \033[49m\r\n"
              "xy \033[1m \033[22m");
    EXPECT_EQ(gui::screen.cursor_row, 1);
    EXPECT_TRUE(gui::screen.drawn);
    EXPECT_TRUE(gui::backend.cursor_hidden);

    // Inline, the next whole frame starts at the view's first row.
    gui::write_next_frame_whole();
    EXPECT_EQ(flush(out, frame_of(2, {"a"})), "\r\033[1A\033[0Ja ");
    // On the alternate screen at the terminal's first row.
    gui::write_next_frame_whole();
    gui::screen.alternate = true;
    EXPECT_EQ(flush(out, frame_of(2, {"a"})), "\033[Ha ");
}

TEST_F(Screen, MaskedWideAndUnwritableCells) {
    CellBuffer f = frame_of(8, {""});
    f.at(0, 0) = {U'中', 0, 0, 0};   // a wide character: written once
    f.at(1, 0) = {0, 0, 0, gui::ATTR_CONTINUATION};
    f.at(2, 0) = {'q', 0, 0, gui::ATTR_MASKED};   // masked: "*" whatever its code point
    f.at(3, 0) = {U'中', 0, 0, gui::ATTR_MASKED};   // masked wide: "*" and a space
    f.at(4, 0) = {0, 0, 0, gui::ATTR_CONTINUATION};
    f.at(5, 0) = {0x1B, 0, 0, 0};    // a control character never reaches the terminal
    f.at(6, 0) = {0x301, 0, 0, 0};   // a zero-width mark takes its column as a space
    f.at(7, 0) = {U'中', 0, 0, 0};   // a wide character with no room: a space
    EXPECT_EQ(flush(out, f), "\033[?25l\r\033[0J\xE4\xB8\xAD**    ");

    CellBuffer g = frame_of(3, {""});
    g.at(0, 0).code = 0xD800;   // not characters
    g.at(1, 0).code = 0x110000;
    g.at(2, 0) = {'z', 0, 0, gui::ATTR_CONTINUATION};   // no wide character before it
    gui::write_next_frame_whole();
    EXPECT_EQ(flush(out, g), "\r\033[0J\xEF\xBF\xBD\xEF\xBF\xBD ");
}

TEST_F(Screen, CaretPlacedAndCursorShown) {
    CellBuffer f = frame_of(5, {"abc", "def", "ghi"});
    gui::screen.caret_x = 2;
    gui::screen.caret_y = 0;
    EXPECT_EQ(flush(out, f, true), "\r\033[0Jabc  \033[49m\r\ndef  \033[49m\r\nghi  \r\033[2A\033[2C");
    EXPECT_EQ(gui::screen.cursor_row, 0);
    EXPECT_FALSE(gui::backend.cursor_hidden);

    // Column 0 of the last row: no move but the return.
    gui::write_next_frame_whole();
    gui::screen.caret_x = 0;
    gui::screen.caret_y = 2;
    EXPECT_EQ(flush(out, f, true), "\r\033[0Jabc  \033[49m\r\ndef  \033[49m\r\nghi  \r");
    EXPECT_EQ(gui::screen.cursor_row, 2);

    // A caret below the view is not placed: the cursor hides at the end.
    gui::write_next_frame_whole();
    gui::screen.caret_y = 3;
    std::string bytes = flush(out, f, true);
    EXPECT_EQ(bytes.substr(0, 6), "\033[?25l");
    EXPECT_EQ(bytes.substr(bytes.size() - 5), "ghi  ");
    EXPECT_EQ(gui::screen.cursor_row, 2);

    // Shown again once a caret is placed.
    gui::screen.caret_y = 1;
    EXPECT_EQ(flush(out, f, true), "\033[A\r\033[?25h");
}

TEST_F(Screen, NothingForAnEmptyBuffer) {
    EXPECT_EQ(flush(out, frame_of(0, {"", ""})), "");
    EXPECT_EQ(flush(out, frame_of(3, {})), "");
    EXPECT_FALSE(gui::screen.drawn);
}

TEST_F(Screen, LeavingTheView) {
    // Below the view's last row, then a new line.
    flush(out, frame_of(2, {"a", "b", "c"}));
    gui::screen.cursor_row = 0;
    out.clear();
    gui::leave_view();
    EXPECT_EQ(out, "\033[2B\r\n");
    EXPECT_EQ(gui::cell_buffer.height, 0);
    EXPECT_FALSE(gui::screen.drawn);
    // Nothing when the view is not on the terminal.
    out.clear();
    gui::leave_view();
    EXPECT_EQ(out, "");
}

// --- Escapes ----------------------------------------------------------------------------

TEST_F(Screen, ColourEscapes) {
    struct Case {
        u32 word;
        const char* foreground;
        const char* background;
    } cases[] = {
        {0, "\033[39m", "\033[49m"},
        {colour_word(BASIC, 0), "\033[30m", "\033[40m"},
        {colour_word(BASIC, 7), "\033[37m", "\033[47m"},
        {colour_word(BASIC, 8), "\033[0m", "\033[0m"},
        {colour_word(BASIC, 9), "\033[39m", "\033[49m"},
        {colour_word(BASIC, 10), "\033[90m", "\033[100m"},
        {colour_word(BASIC, 17), "\033[97m", "\033[107m"},
        {colour_word(PALETTE, 208), "\033[38;5;208m", "\033[48;5;208m"},
        {colour_word(TRUE_COLOUR, 0x0A14FF), "\033[38;2;10;20;255m", "\033[48;2;10;20;255m"},
        {colour_word(3, 5), "\033[1m", "\033[1m"},
    };
    for (const Case& c : cases) {
        gui::frame_output.clear();
        gui::write_colour(c.word, true);
        EXPECT_EQ(gui::frame_output, c.foreground) << std::hex << c.word;
        gui::frame_output.clear();
        gui::write_colour(c.word, false);
        EXPECT_EQ(gui::frame_output, c.background) << std::hex << c.word;
    }
}

TEST_F(Screen, AttributeChanges) {
    using namespace gui;
    struct Case {
        u32 from, to;
        const char* bytes;
    } cases[] = {
        {0, ATTR_BOLD | ATTR_UNDERLINE | ATTR_ITALIC | ATTR_STRIKE | ATTR_REVERSE | ATTR_DIM,
         "\033[2m\033[7m\033[1m\033[3m\033[9m\033[4m"},
        {ATTR_BOLD | ATTR_UNDERLINE | ATTR_ITALIC | ATTR_STRIKE | ATTR_REVERSE, 0,
         "\033[27m\033[22m\033[23m\033[29m\033[24m"},
        // The code that ends dim ends bold too: bold again when it stays.
        {ATTR_DIM | ATTR_BOLD, ATTR_BOLD, "\033[22m\033[1m"},
        {ATTR_DIM | ATTR_BOLD, ATTR_DIM, "\033[22m\033[2m"},
        {ATTR_DIM, ATTR_BOLD, "\033[22m\033[1m"},
        {ATTR_DIM | ATTR_BOLD, 0, "\033[22m\033[22m"},
        // Blink, hidden and the flush's own bits are never written.
        {0, ATTR_BLINK | ATTR_HIDDEN | ATTR_MASKED | ATTR_CONTINUATION, ""},
    };
    for (const Case& c : cases) {
        frame_output.clear();
        write_attributes(ScreenCell{'a', 0, 0, c.from}, ScreenCell{'a', 0, 0, c.to});
        EXPECT_EQ(frame_output, c.bytes) << std::hex << c.from << " -> " << c.to;
    }
    // Then the foreground, then the background, each when it differs.
    frame_output.clear();
    write_attributes(ScreenCell{'a', 1, 1, 0}, ScreenCell{'a', colour_word(BASIC, 2), colour_word(BASIC, 3), ATTR_BOLD});
    EXPECT_EQ(frame_output, "\033[1m\033[33m\033[42m");
}

// --- 256 colours --------------------------------------------------------------------------

// The nearest of the palette's levels to each value, ties to the higher
// level: the cube's six per channel, the grey ramp's 24 for the average.
struct Palette {
    i32 level[256];
    i32 grey[256];
    static constexpr i32 CUBE[6] = {0, 95, 135, 175, 215, 255};
    Palette() {
        for (i32 v = 0; v < 256; v++) {
            level[v] = 0;
            for (i32 l = 1; l < 6; l++)
                if (std::abs(CUBE[l] - v) <= std::abs(CUBE[level[v]] - v)) level[v] = l;
            grey[v] = 0;
            for (i32 g = 1; g < 24; g++)
                if (std::abs(8 + 10 * g - v) <= std::abs(8 + 10 * grey[v] - v)) grey[v] = g;
        }
    }
    // The palette index for R, G, B: the nearer of the two candidates by
    // squared distance, the grey on a tie.
    i32 index(i32 r, i32 g, i32 b) const {
        i32 lr = level[r], lg = level[g], lb = level[b], step = grey[(r + g + b) / 3], grey_value = 8 + 10 * step;
        auto sq = [](i32 d) { return d * d; };
        i32 cube_distance = sq(r - CUBE[lr]) + sq(g - CUBE[lg]) + sq(b - CUBE[lb]);
        i32 grey_distance = sq(r - grey_value) + sq(g - grey_value) + sq(b - grey_value);
        return cube_distance < grey_distance ? 16 + 36 * lr + 6 * lg + lb : 232 + step;
    }
};

TEST(ScreenColours, EveryColourTo256) {
    static const Palette palette;
    u32 wrong = 0, first_wrong = 0;
    for (u32 rgb = 0; rgb < 0x1000000; rgb++) {
        i32 r = i32(rgb & 0xFF), g = i32(rgb >> 8 & 0xFF), b = i32(rgb >> 16);
        u32 expected = colour_word(PALETTE, u32(palette.index(r, g, b)));
        if (gui::rgb_to_256(rgb) != expected && !wrong++) first_wrong = rgb;
    }
    EXPECT_EQ(wrong, 0u) << "first at " << std::hex << first_wrong;
    EXPECT_EQ(gui::rgb_to_256(0x808080), colour_word(PALETTE, 244));
    EXPECT_EQ(gui::rgb_to_256(0x0000FF), colour_word(PALETTE, 196));
    // Alpha other than fully transparent changes nothing.
    EXPECT_EQ(gui::rgb_to_256(0x7F0000FF), colour_word(PALETTE, 196));
    EXPECT_EQ(gui::rgb_to_256(0xFE808080), colour_word(PALETTE, 244));
    EXPECT_EQ(gui::rgb_to_256(0xFF0000FF), 0u);
    EXPECT_EQ(gui::rgb_to_256(0xFFFFFFFF), 0u);
}

// --- Changes, through libvterm ---------------------------------------------------------

struct Term {
    VTerm* vt;
    VTermScreen* screen;
    i32 rows, columns;
    Term(i32 r, i32 c) : vt(vterm_new(r, c)), rows(r), columns(c) {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Term() { vterm_free(vt); }
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;
    void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
    VTermPos cursor() const {
        VTermPos p;
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        return p;
    }
};

std::string look(const VTermScreenCell& c) {
    char text[160];
    std::snprintf(text, sizeof text, "[U+%X width %d bold %d underline %d italic %d reverse %d strike %d fg %d:%d,%d,%d bg %d:%d,%d,%d]",
                  c.chars[0], c.width, c.attrs.bold, c.attrs.underline, c.attrs.italic, c.attrs.reverse,
                  c.attrs.strike, c.fg.type, c.fg.rgb.red, c.fg.rgb.green, c.fg.rgb.blue, c.bg.type, c.bg.rgb.red,
                  c.bg.rgb.green, c.bg.rgb.blue);
    return text;
}

// Where the two terminals' screens differ, as text (empty when they agree).
std::string difference(const Term& a, const Term& b) {
    for (i32 row = 0; row < a.rows; row++)
        for (i32 col = 0; col < a.columns; col++) {
            VTermScreenCell x, y;
            VTermPos pos{row, col};
            vterm_screen_get_cell(a.screen, pos, &x);
            vterm_screen_get_cell(b.screen, pos, &y);
            // The second column of a wide character is drawn by the first;
            // libvterm keeps whatever look it had before there.
            if (x.chars[0] == u32(-1) && y.chars[0] == u32(-1)) continue;
            // A cell nothing was written to (past the view's width): libvterm
            // fills lines scrolled in with the whole pen of the moment, where a
            // terminal shows a blank in the default background.
            if (x.chars[0] == 0 && y.chars[0] == 0) continue;
            bool same = x.width == y.width && x.attrs.bold == y.attrs.bold &&
                        x.attrs.underline == y.attrs.underline && x.attrs.italic == y.attrs.italic &&
                        x.attrs.blink == y.attrs.blink && x.attrs.reverse == y.attrs.reverse &&
                        x.attrs.strike == y.attrs.strike && x.fg.type == y.fg.type && x.bg.type == y.bg.type &&
                        vterm_color_is_equal(&x.fg, &y.fg) && vterm_color_is_equal(&x.bg, &y.bg);
            for (i32 i = 0; i < VTERM_MAX_CHARS_PER_CELL && same; i++) {
                same = x.chars[i] == y.chars[i];
                if (!x.chars[i]) break;
            }
            if (!same)
                return "row " + std::to_string(row) + " column " + std::to_string(col) + ": " + look(x) +
                       " against " + look(y);
        }
    return "";
}

// libvterm does not keep dim. This small terminal does, and nothing else of
// the rendition: the characters written, with the dim of the moment; the
// cursor with its pending wrap; the moves, the erase and the SGR codes the
// flush writes.
struct DimTerm {
    struct Spot {
        u32 code = 0;
        bool dim = false;
    };
    i32 rows, columns, row = 0, column = 0;
    bool wrap = false, dim = false;
    std::vector<Spot> grid;
    DimTerm(i32 r, i32 c) : rows(r), columns(c), grid(size_t(r * c)) {}

    void down() {
        if (++row < rows) return;
        row = rows - 1;
        grid.erase(grid.begin(), grid.begin() + columns);
        grid.resize(size_t(rows * columns));
    }
    void put(u32 code) {
        i32 w = unicode::char_width(code);
        if (wrap || column + w > columns) {
            column = 0;
            down();
        }
        wrap = false;
        grid[size_t(row * columns + column)] = {code, dim};
        if (w == 2) grid[size_t(row * columns + column + 1)] = {u32(-1), dim};
        column += w;
        if (column >= columns) {
            column = columns - 1;
            wrap = true;
        }
    }
    void sgr(const std::vector<i32>& p) {
        for (size_t i = 0; i < p.size(); i++) {
            if (p[i] == 38 || p[i] == 48) i += p[i + 1] == 5 ? 2 : 4;
            else if (p[i] == 0 || p[i] == 22) dim = false;
            else if (p[i] == 2) dim = true;
        }
    }
    void csi(const std::vector<i32>& p, char final) {
        i32 n = p.empty() || p[0] == 0 ? 1 : p[0];
        wrap = false;
        switch (final) {
        case 'A': row = std::max(0, row - n); break;
        case 'B': row = std::min(rows - 1, row + n); break;
        case 'C': column = std::min(columns - 1, column + n); break;
        case 'D': column = std::max(0, column - n); break;
        case 'G': column = std::min(columns - 1, n - 1); break;
        case 'H':
            row = std::min(rows - 1, n - 1);
            column = p.size() > 1 ? std::min(columns - 1, p[1] - 1) : 0;
            break;
        case 'J': std::fill(grid.begin() + row * columns + column, grid.end(), Spot{}); break;
        case 'm': sgr(p.empty() ? std::vector<i32>{0} : p); break;
        default: ADD_FAILURE() << "unexpected final " << final;
        }
    }
    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            u8 b = u8(bytes[i]);
            if (b == 0x1B) {
                ASSERT_EQ(bytes[i + 1], '[');
                i += 2;
                bool is_private = bytes[i] == '?';
                if (is_private) i++;
                std::vector<i32> p;
                i32 value = 0;
                bool any = false;
                for (; bytes[i] >= '0' && bytes[i] <= ';'; i++) {
                    if (bytes[i] == ';') {
                        p.push_back(value);
                        value = 0;
                    } else {
                        value = value * 10 + (bytes[i] - '0');
                    }
                    any = true;
                }
                if (any) p.push_back(value);
                char final = bytes[i++];
                if (!is_private) csi(p, final);
            } else if (b == '\r') {
                column = 0, wrap = false, i++;
            } else if (b == '\n') {
                down(), wrap = false, i++;
            } else if (b == '\b') {
                column = std::max(0, column - 1), wrap = false, i++;
            } else {
                i32 n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                u32 code = n == 1 ? b : b & (0x3F >> (n - 1));
                for (i32 k = 1; k < n; k++) code = code << 6 | (u8(bytes[i + size_t(k)]) & 0x3F);
                put(code);
                i += size_t(n);
            }
        }
    }
};

// Where the two small terminals' characters or dim differ ("" when nowhere).
std::string dim_difference(const DimTerm& a, const DimTerm& b) {
    for (size_t i = 0; i < a.grid.size(); i++)
        if (a.grid[i].code != b.grid[i].code || a.grid[i].dim != b.grid[i].dim)
            return "row " + std::to_string(i / size_t(a.columns)) + " column " + std::to_string(i % size_t(a.columns));
    return "";
}

// A random cell's look: colours of every kind, any attribute.
u32 random_colour(std::mt19937& rng) {
    switch (rng() % 6) {
    case 0: return 0;
    case 1: return colour_word(BASIC, rng() % 18);
    case 2: return colour_word(PALETTE, rng() % 256);
    case 3: return colour_word(TRUE_COLOUR, rng() & 0xFFFFFF);
    case 4: return rng() % 8 ? colour_word(BASIC, rng() % 8) : colour_word(5, 1);
    default: return colour_word(BASIC, 9);
    }
}

// Characters whose width every terminal agrees on, and a few that cannot be
// written as they stand.
constexpr u32 NARROW[] = {'a', 'Z', '7', '#', 0xE9, 0x416, 0x3B1, 0x20AC, 0};
constexpr u32 WIDE[] = {0x4E2D, 0xD55C, 0x3042};
constexpr u32 ODD[] = {0x7, 0x1B, 0x301, 0x9B, 0xD800, 0x110000};

// Paints random cells: characters, wide ones with their second column, a
// few malformed ones, colours, attributes. `share` of the cells changes.
void scribble(CellBuffer& f, std::mt19937& rng, u32 share_percent) {
    for (i32 y = 0; y < f.height; y++)
        for (i32 x = 0; x < f.width; x++) {
            if (rng() % 100 >= share_percent) continue;
            ScreenCell c{};
            u32 pick = rng() % 20;
            if (pick < 13) c.code = NARROW[rng() % std::size(NARROW)];
            else if (pick < 18) c.code = WIDE[rng() % std::size(WIDE)];
            else c.code = ODD[rng() % std::size(ODD)];
            c.fg = random_colour(rng);
            c.bg = random_colour(rng);
            if (rng() % 2) c.attrs = rng() & 0xB5F;   // every attribute but continuation
            if (rng() % 8) c.attrs &= ~u32(gui::ATTR_MASKED);
            f.at(x, y) = c;
            if (unicode::char_width(c.code) == 2 && x + 1 < f.width && rng() % 10) {
                ScreenCell second = c;
                second.code = 0;
                second.attrs |= gui::ATTR_CONTINUATION;
                f.at(++x, y) = second;
            }
        }
}

// A frame of random cells.
CellBuffer random_frame(i32 width, i32 height, std::mt19937& rng) {
    CellBuffer f;
    f.resize(width, height);
    f.clear();
    scribble(f, rng, 100);
    return f;
}

struct Mode {
    bool alternate;
    i32 start_row;       // inline: the row the view starts at
    i32 extra_columns;   // terminal columns past the view's width
};

// Terminal one: the first frame whole, then the changes to each next one;
// terminal two: the last frame whole. Both from the same start. Each frame
// has its caret (or none) at a random place. Answers the bytes of the last
// changes.
std::string compare_after_changes(const std::vector<CellBuffer>& frames, const Mode& m, std::mt19937& rng) {
    const CellBuffer& last = frames.back();
    // libvterm keeps a pending wrap across a carriage return on a terminal of
    // one column, which no terminal of use has.
    i32 rows = last.height + 4, columns = std::max(last.width + m.extra_columns, 2);
    Term one(rows, columns), two(rows, columns);
    DimTerm dim_one(rows, columns), dim_two(rows, columns);
    std::string start = m.alternate ? "" : std::string(size_t(m.start_row), '\n') + "> ";
    one.feed(start);
    two.feed(start);
    dim_one.feed(start);
    dim_two.feed(start);

    std::string out, changes;
    bool caret = false;
    fresh(&out, columns, rows, m.alternate);
    for (const CellBuffer& f : frames) {
        gui::screen.caret_x = i32(rng() % u32(f.width + 1));
        gui::screen.caret_y = i32(rng() % u32(f.height));
        caret = rng() % 2;
        changes = flush(out, f, caret);
        one.feed(changes);
        dim_one.feed(changes);
    }
    VTermPos at{gui::screen.caret_y, gui::screen.caret_x};

    fresh(&out, columns, rows, m.alternate);
    gui::screen.caret_x = at.col;
    gui::screen.caret_y = at.row;
    std::string whole = flush(out, last, caret);
    two.feed(whole);
    dim_two.feed(whole);

    EXPECT_EQ(difference(one, two), "");
    EXPECT_EQ(dim_difference(dim_one, dim_two), "");
    if (caret) {
        VTermPos p = one.cursor(), q = two.cursor();
        EXPECT_EQ(p.row, q.row);
        EXPECT_EQ(p.col, q.col);
    }
    return changes;
}

TEST_F(Screen, ChangesLeaveTheScreenOfTheWholeFrame) {
    std::mt19937 rng(20261213);
    const Mode modes[] = {{true, 0, 0}, {true, 0, 3}, {false, 0, 0}, {false, 2, 5}, {false, 6, 1}};
    for (i32 round = 0; round < 300; round++) {
        const Mode& m = modes[round % std::size(modes)];
        i32 width = 1 + i32(rng() % 24), height = 1 + i32(rng() % 7);
        std::vector<CellBuffer> frames{random_frame(width, height, rng)};
        // Then one to three frames, each with few cells, many, or every one
        // changed.
        for (u32 n = 1 + rng() % 3; n > 0; n--) {
            frames.push_back(frames.back());
            const u32 shares[] = {2, 30, 100};
            scribble(frames.back(), rng, shares[rng() % 3]);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        compare_after_changes(frames, m, rng);
        if (HasFailure()) break;
    }
}

TEST_F(Screen, UnchangedFrameWritesNothing) {
    std::mt19937 rng(7);
    CellBuffer a = random_frame(30, 6, rng);
    for (bool alternate : {false, true}) {
        fresh(&out, 30, 10, alternate);
        gui::screen.caret_x = 4;
        gui::screen.caret_y = 2;
        EXPECT_NE(flush(out, a, true), "");
        EXPECT_EQ(flush(out, a, true), "");
        EXPECT_EQ(gui::screen.cursor_row, 2);
        EXPECT_EQ(flush(out, a, true), "");
        fresh(&out, 30, 10, alternate);
        EXPECT_NE(flush(out, a), "");
        EXPECT_EQ(flush(out, a), "");
    }
}

TEST_F(Screen, OneChangedCellWritesOneShortRun) {
    std::mt19937 rng(11);
    CellBuffer a = random_frame(40, 8, rng);
    for (const Mode& m : {Mode{true, 0, 0}, Mode{false, 3, 0}}) {
        CellBuffer b = a;
        b.at(17, 5) = {'Q', colour_word(TRUE_COLOUR, 0x123456), colour_word(PALETTE, 99), gui::ATTR_UNDERLINE};
        if (b.at(18, 5).attrs & gui::ATTR_CONTINUATION) b.at(18, 5) = {'R', 0, 0, 0};
        std::string changes = compare_after_changes({a, b}, m, rng);
        EXPECT_EQ(std::count(changes.begin(), changes.end(), 'Q'), 1);
        EXPECT_LE(changes.size(), 60u) << changes;
    }
    // Equal looks: one move, the character, no escape of rendition.
    fresh(&out, 80, 24, true);
    CellBuffer plain = frame_of(10, {"hello", "world"});
    flush(out, plain);
    plain.at(2, 1).code = 'R';
    EXPECT_EQ(flush(out, plain), "\033[8DR");
    // Inline, from the end of the last row.
    fresh(&out);
    flush(out, plain);
    plain.at(9, 1).code = 'x';
    EXPECT_EQ(flush(out, plain), "\bx");
    plain.at(1, 0).code = 'y';
    EXPECT_EQ(flush(out, plain), "\033[A\033[9Dy");
}

TEST_F(Screen, ShortUnchangedGapIsWrittenAgain) {
    fresh(&out, 80, 24, true);
    CellBuffer f = frame_of(20, {"abcdefghijklmnop"});
    flush(out, f);
    f.at(2, 0).code = 'X';
    f.at(4, 0).code = 'Y';
    f.at(14, 0).code = 'Z';
    // "d" again is shorter than a move; the long gap is a move.
    EXPECT_EQ(flush(out, f), "\033[3GXdY\033[9CZ");
}

TEST_F(Screen, FrameAfterEraseOrResizeIsWhole) {
    CellBuffer f = frame_of(6, {"abc", "def"});
    flush(out, f);
    EXPECT_EQ(flush(out, f), "");
    // The print hooks erase the view.
    gui::screen.drawn = false;
    gui::screen.cursor_row = 0;
    EXPECT_EQ(flush(out, f).substr(0, 5), "\r\033[0J");
    gui::write_next_frame_whole();
    EXPECT_EQ(flush(out, f).substr(0, 9), "\r\033[1A\033[0J");
    // Another size.
    EXPECT_EQ(flush(out, frame_of(7, {"abc", "def"})).substr(0, 9), "\r\033[1A\033[0J");
}

// --- Writing to a descriptor --------------------------------------------------------------

TEST_F(Screen, WriteToNonBlockingPipeDeliversEverything) {
    std::mt19937 rng(3);
    CellBuffer big = random_frame(200, 60, rng);
    std::string expected = flush(out, big);
    ASSERT_GT(expected.size(), 65536u * 2);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fds[0], chunk, sizeof chunk)) > 0) received.append(chunk, size_t(n));
    });
    fresh(nullptr, 80, 24);
    gui::screen.sink.fd = fds[1];
    gui::cell_buffer = big;
    EXPECT_TRUE(gui::flush_frame(false));
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(received, expected);
}

void on_alarm(int) {}

TEST_F(Screen, WriteInterruptedBySignalsDeliversEverything) {
    std::mt19937 rng(5);
    CellBuffer big = random_frame(200, 60, rng);
    std::string expected = flush(out, big);

    // A blocking pipe, full when the frame comes and read late, and a timer
    // whose signal interrupts the write (no restart): EINTR while nothing
    // is taken, short writes after.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    std::string filler(4096, 'f');
    size_t filled = 0;
    for (ssize_t n; (n = write(fds[1], filler.data(), filler.size())) > 0;) filled += size_t(n);
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
    struct sigaction alarm_action {}, old{};
    alarm_action.sa_handler = on_alarm;
    sigaction(SIGALRM, &alarm_action, &old);
    std::string received;
    std::thread reader([&] {
        sigset_t alarm_only;
        sigemptyset(&alarm_only);
        sigaddset(&alarm_only, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
        usleep(20000);
        char chunk[4096];
        ssize_t n;
        while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
            received.append(chunk, size_t(n));
            usleep(200);
        }
    });
    itimerval every{{0, 2000}, {0, 2000}}, off{};
    setitimer(ITIMER_REAL, &every, nullptr);
    fresh(nullptr, 80, 24);
    gui::screen.sink.fd = fds[1];
    gui::cell_buffer = big;
    bool written = gui::flush_frame(false);
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(written);
    ASSERT_EQ(received.size(), filled + expected.size());
    EXPECT_EQ(received.substr(filled), expected);
}

TEST_F(Screen, WriteErrorEndsTheFrameAndTheNextIsWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    fresh(nullptr);
    gui::screen.sink.fd = fds[1];
    gui::cell_buffer = frame_of(5, {"abc"});
    EXPECT_FALSE(gui::flush_frame(false));
    sigaction(SIGPIPE, &old, nullptr);
    close(fds[1]);
    // Whatever reached the terminal, the next frame is written whole.
    gui::screen.sink = gui::Sink{-1, &out};
    out.clear();
    gui::flush_frame(false);
    EXPECT_EQ(out.substr(0, 5), "\r\033[0J");
    // A closed descriptor fails at once.
    gui::screen.sink = gui::Sink{};
    gui::screen.sink.fd = 1000;
    gui::write_next_frame_whole();
    EXPECT_FALSE(gui::flush_frame(false));
}

// --- The repaint of a frame ---------------------------------------------------------------

// What the test renderer paints: its text at the widget's place, the caret
// after the first character when the widget has the focus.
std::string painted = "hi";
i32 paint_calls = 0;
bool nest_a_frame = false, shrink_the_buffer = false;

i32 paint_text(gui::Widget* w, i32 x, i32 y) {
    paint_calls++;
    for (size_t i = 0; i < painted.size(); i++)
        if (gui::cell_buffer.inside(x + i32(i), y)) gui::cell_buffer.at(x + i32(i), y).code = u32(u8(painted[i]));
    if (gui::has_focus_q(w)) {
        gui::screen.caret_x = x + 1;
        gui::screen.caret_y = y;
    }
    // Code run by a renderer may run a frame or change the buffer.
    if (nest_a_frame) {
        gui::backend.redraw = true;
        gui::render_frame();
    }
    if (shrink_the_buffer) gui::cell_buffer.resize(3, 2);
    return 0;
}

struct RenderFrame : test::EvalTest {
    std::string out;
    gui::Widget* window = nullptr;
    gui::Widget* field = nullptr;
    void SetUp() override {
        EvalTest::SetUp();
        gui::start_up();
        fresh(&out, 30, 8);
        terminal::active = true;
        painted = "hi";
        paint_calls = 0;
        nest_a_frame = shrink_the_buffer = false;
        // A window larger than the terminal, with a field at 2x1.
        Cell win = test::face("type: 'window size: 20x10 pane: copy []");
        test::set_global("win", &win);
        window = test::show(win, nullptr);
        Cell f = test::face("type: 'field offset: 2x1 size: 5x1");
        test::set_global("f", &f);
        test::eval("append win/pane f");
        field = test::show(f, window);
        field->on_render = paint_text;
        field->flags |= gui::WIDGET_FLAG_EDITABLE;
        // The window's rectangle, as a change of its size sets it, and its
        // caret widget counted, as make-view counts a widget made with one.
        gui::WindowRecord* r = gui::window_record_of(window);
        r->carets++;
        r->x1 = r->y1 = 0;
        r->x2 = 20;
        r->y2 = 10;
        gui::os_show_window(window);
        gui::change_focus(field);
    }
    void TearDown() override {
        terminal::active = false;
        gui::reset();
        fresh(nullptr);
        EvalTest::TearDown();
    }
};

// The whole first frame of the fixture's window: 20 x 8 cells (cut to the
// terminal), "hi" at 2x1.
std::string first_frame(const char* caret) {
    std::string blank(20, ' ');
    std::string bytes = "\r\033[0J" + blank + "\033[49m\r\n" + "  hi" + std::string(16, ' ') + "\033[49m\r\n";
    for (i32 y = 2; y < 7; y++) bytes += blank + "\033[49m\r\n";
    return bytes + blank + caret;
}

TEST_F(RenderFrame, PaintsTheCurrentWindowOnlyWhenAsked) {
    gui::backend.redraw = false;
    gui::render_frame();
    EXPECT_EQ(out, "");
    EXPECT_EQ(paint_calls, 0);

    gui::backend.redraw = true;
    gui::render_frame();
    EXPECT_EQ(gui::cell_buffer.width, 20);
    EXPECT_EQ(gui::cell_buffer.height, 8);
    EXPECT_EQ(out, first_frame("\r\033[6A\033[3C"));
    EXPECT_EQ(gui::screen.cursor_row, 1);
    EXPECT_FALSE(gui::backend.redraw);

    // Painted again, nothing changed: nothing written.
    out.clear();
    gui::backend.redraw = true;
    gui::render_frame();
    EXPECT_EQ(paint_calls, 2);
    EXPECT_EQ(out, "");

    // Another text, and the focus gone: the cursor hides, the changes follow.
    painted = "ho";
    gui::change_focus(window);
    gui::backend.redraw = true;
    gui::render_frame();
    EXPECT_EQ(out, "\033[?25lo");
    EXPECT_TRUE(gui::backend.cursor_hidden);
}

TEST_F(RenderFrame, AnchorsTheInlineView) {
    gui::backend.redraw = true;
    gui::render_frame();
    gui::screen.origin_row = 5;   // 5 + 8 rows pass the terminal's 8
    gui::render_frame();
    EXPECT_EQ(gui::screen.origin_row, 0);
    gui::backend.rows = 20;
    gui::screen.origin_row = 15;
    gui::render_frame();
    EXPECT_EQ(gui::screen.origin_row, 12);
    gui::screen.origin_row = 3;
    gui::render_frame();
    EXPECT_EQ(gui::screen.origin_row, 3);
    gui::screen.alternate = true;
    gui::render_frame();
    EXPECT_EQ(gui::screen.origin_row, 0);
}

TEST_F(RenderFrame, NothingWhileTheUiIsNotActive) {
    terminal::active = false;
    gui::backend.redraw = true;
    gui::render_frame();
    EXPECT_EQ(out, "");
    EXPECT_FALSE(gui::backend.redraw);
}

TEST_F(RenderFrame, RendererThatRunsAFrameOrResizesTheBuffer) {
    nest_a_frame = true;
    gui::backend.redraw = true;
    gui::render_frame();
    EXPECT_EQ(paint_calls, 1) << "no frame inside a frame";
    EXPECT_EQ(out, first_frame("\r\033[6A\033[3C"));

    // The buffer is flushed at the size the painting left.
    nest_a_frame = false;
    shrink_the_buffer = true;
    out.clear();
    gui::backend.redraw = true;
    gui::render_frame();
    EXPECT_EQ(out, "\r\033[1A\033[0J   \033[49m\r\n   \r\033[3C");
}

TEST_F(RenderFrame, LeavingMovesBelowTheView) {
    gui::backend.redraw = true;
    gui::render_frame();
    out.clear();
    gui::leave_view();
    EXPECT_EQ(out, "\033[6B\r\n");
}

}  // namespace screen_test
}  // namespace zir
