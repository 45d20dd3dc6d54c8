// The terminal backend's screen: see screen.hpp.
#include "view/terminal/screen.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "runtime/char_width.hpp"
#include "runtime/console.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/terminal.hpp"

namespace zir {
namespace gui {

ScreenState screen;
std::string frame_output;

namespace {

constexpr size_t OUTPUT_CAPACITY = 2000;
constexpr u32 WRITTEN_ATTRS = ATTR_BOLD | ATTR_DIM | ATTR_REVERSE | ATTR_UNDERLINE | ATTR_STRIKE | ATTR_ITALIC;
constexpr u32 RIGHT_HALF = 0xFFFFFFFF;   // in the shown copy: the second column of a wide character
constexpr i32 UNKNOWN = -1;              // a cursor column we cannot be sure of

// The terminal's graphic rendition as our escapes leave it: attribute bits
// (WRITTEN_ATTRS) and colours as written (0 default, basic 0..7 and 10..17,
// palette, true colour).
struct Pen {
    u32 attrs = 0, fg = 0, bg = 0;
    bool operator==(const Pen&) const = default;
};

// What the terminal shows: one ScreenCell per column, the character written
// there (or RIGHT_HALF) with the pen it was written with.
struct Shown {
    i32 width = 0, height = 0;
    bool valid = false;
    std::vector<ScreenCell> cells;
};
Shown shown;                  // what the last flush left on the terminal
std::vector<ScreenCell> image;   // what this frame leaves, built by each flush
i32 shown_cursor_column = UNKNOWN;
bool painting = false;

Pen pen_of(const ScreenCell& c) { return {c.attrs, c.fg, c.bg}; }

// --- Bytes ------------------------------------------------------------------------

void put_number(std::string& out, u32 n) {
    char digits[10];
    int i = 0;
    do {
        digits[i++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (i) out += digits[--i];
}

void put_utf8(std::string& out, u32 c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

i32 utf8_length(u32 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// "\033[" n final: the moves of a whole frame, and the move below the view.
void put_count(std::string& out, u32 n, char final) {
    out += "\033[";
    put_number(out, n);
    out += final;
}

// The same, n left out when it is 1: the moves between changed cells.
void put_move(std::string& out, u32 n, char final) {
    out += "\033[";
    if (n != 1) put_number(out, n);
    out += final;
}

// --- Renditions -------------------------------------------------------------------

// A sink of escapes that also follows their effect on the terminal's pen.
// With Emit false only the pen is followed (the flush of a changed frame
// walks the frame as a whole flush would, to learn how each cell is drawn).
template <bool Emit>
struct Rendition {
    std::string& out;
    Pen pen;

    void code(u32 n) {
        if (Emit) {
            out += "\033[";
            put_number(out, n);
            out += 'm';
        }
        switch (n) {
        case 0: pen = Pen{}; break;
        case 1: pen.attrs |= ATTR_BOLD; break;
        case 2: pen.attrs |= ATTR_DIM; break;
        case 3: pen.attrs |= ATTR_ITALIC; break;
        case 4: pen.attrs |= ATTR_UNDERLINE; break;
        case 7: pen.attrs |= ATTR_REVERSE; break;
        case 9: pen.attrs |= ATTR_STRIKE; break;
        case 22: pen.attrs &= ~(ATTR_BOLD | ATTR_DIM); break;
        case 23: pen.attrs &= ~ATTR_ITALIC; break;
        case 24: pen.attrs &= ~ATTR_UNDERLINE; break;
        case 27: pen.attrs &= ~ATTR_REVERSE; break;
        case 29: pen.attrs &= ~ATTR_STRIKE; break;
        default: break;
        }
    }

    void colour(u32 word, bool foreground) {
        u32 value = colour_value(word);
        switch (colour_kind(word)) {
        case COLOUR_DEFAULT: return plain(foreground ? 39 : 49, foreground, 0);
        case COLOUR_BASIC:
            if (value <= 7) return plain((foreground ? 30 : 40) + value, foreground, word);
            if (value == 8) return code(0);
            if (value == 9) return plain(foreground ? 39 : 49, foreground, 0);
            if (value <= 17) return plain((foreground ? 90 : 100) + value - 10, foreground, word);
            return code(1);
        case COLOUR_PALETTE:
            if (Emit) {
                out += foreground ? "\033[38;5;" : "\033[48;5;";
                put_number(out, value & 0xFF);
                out += 'm';
            }
            return set(foreground, colour_word(COLOUR_PALETTE, value & 0xFF));
        case COLOUR_TRUE:
            if (Emit) {
                out += foreground ? "\033[38;2;" : "\033[48;2;";
                put_number(out, value >> 16);
                out += ';';
                put_number(out, value >> 8 & 0xFF);
                out += ';';
                put_number(out, value & 0xFF);
                out += 'm';
            }
            return set(foreground, word);
        default: return code(1);
        }
    }

    void plain(u32 n, bool foreground, u32 written) {
        if (Emit) {
            out += "\033[";
            put_number(out, n);
            out += 'm';
        }
        set(foreground, written);
    }
    void set(bool foreground, u32 written) { (foreground ? pen.fg : pen.bg) = written; }

    // The changes from the previously written cell p to c, in the order dim,
    // reverse, bold, italic, strike, underline, foreground, background. The
    // one code that ends both bold and dim is followed by the other again
    // when the cell keeps it.
    void changes(const ScreenCell& p, const ScreenCell& c) {
        u32 d = p.attrs ^ c.attrs;
        if (d & ATTR_DIM) {
            if (c.attrs & ATTR_DIM) {
                code(2);
            } else {
                code(22);
                if (c.attrs & p.attrs & ATTR_BOLD) code(1);
            }
        }
        if (d & ATTR_REVERSE) code(c.attrs & ATTR_REVERSE ? 7 : 27);
        if (d & ATTR_BOLD) {
            if (c.attrs & ATTR_BOLD) {
                code(1);
            } else {
                code(22);
                if (c.attrs & ATTR_DIM) code(2);
            }
        }
        if (d & ATTR_ITALIC) code(c.attrs & ATTR_ITALIC ? 3 : 23);
        if (d & ATTR_STRIKE) code(c.attrs & ATTR_STRIKE ? 9 : 29);
        if (d & ATTR_UNDERLINE) code(c.attrs & ATTR_UNDERLINE ? 4 : 24);
        if (p.fg != c.fg) colour(c.fg, true);
        if (p.bg != c.bg) colour(c.bg, false);
    }
};

// The codes of a pen's colour as written (a colour the pen holds).
void put_pen_colour(std::string& out, u32 word, bool foreground) {
    u32 value = colour_value(word);
    switch (colour_kind(word)) {
    case COLOUR_BASIC: put_number(out, (value <= 7 ? (foreground ? 30 : 40) : (foreground ? 80 : 90)) + value); break;
    case COLOUR_PALETTE:
        out += foreground ? "38;5;" : "48;5;";
        put_number(out, value);
        break;
    case COLOUR_TRUE:
        out += foreground ? "38;2;" : "48;2;";
        put_number(out, value >> 16);
        out += ';';
        put_number(out, value >> 8 & 0xFF);
        out += ';';
        put_number(out, value & 0xFF);
        break;
    default: out += foreground ? "39" : "49"; break;
    }
}

void put_on_codes(std::string& out, u32 attrs) {
    static constexpr struct { u32 bit; const char* code; } ON[] = {
        {ATTR_BOLD, "1;"}, {ATTR_DIM, "2;"}, {ATTR_ITALIC, "3;"}, {ATTR_UNDERLINE, "4;"}, {ATTR_REVERSE, "7;"},
        {ATTR_STRIKE, "9;"}};
    for (const auto& a : ON)
        if (attrs & a.bit) out += a.code;
}

// One escape taking the terminal from pen `from` to pen `to`: the codes of
// what changed, or a reset and the codes of `to`, whichever is shorter.
void put_pen(std::string& out, Pen& from, const Pen& to) {
    if (from == to) return;
    std::string changed, reset;
    // From the current pen: 22 ends bold and dim together.
    u32 attrs = from.attrs;
    u32 off = attrs & ~to.attrs;
    if (off & (ATTR_BOLD | ATTR_DIM)) {
        changed += "22;";
        attrs &= ~(ATTR_BOLD | ATTR_DIM);
    }
    if (off & ATTR_ITALIC) changed += "23;";
    if (off & ATTR_UNDERLINE) changed += "24;";
    if (off & ATTR_REVERSE) changed += "27;";
    if (off & ATTR_STRIKE) changed += "29;";
    attrs &= to.attrs;
    put_on_codes(changed, to.attrs & ~attrs);
    if (from.fg != to.fg) {
        put_pen_colour(changed, to.fg, true);
        changed += ';';
    }
    if (from.bg != to.bg) {
        put_pen_colour(changed, to.bg, false);
        changed += ';';
    }
    // From the reset pen.
    reset = "0;";
    put_on_codes(reset, to.attrs);
    if (to.fg) {
        put_pen_colour(reset, to.fg, true);
        reset += ';';
    }
    if (to.bg) {
        put_pen_colour(reset, to.bg, false);
        reset += ';';
    }
    const std::string& best = reset.size() < changed.size() ? reset : changed;
    out += "\033[";
    out.append(best, 0, best.size() - 1);
    out += 'm';
    from = to;
}

// --- Cells to characters --------------------------------------------------------

// The character written for cell x of a row, and the columns it takes.
u32 glyph_of(const ScreenCell* row, i32 x, i32 width, i32* columns) {
    const ScreenCell& c = row[x];
    *columns = 1;
    if (c.attrs & ATTR_CONTINUATION) return ' ';   // no wide character before it
    if (c.attrs & ATTR_MASKED) return '*';
    u32 code = c.code;
    if (code == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) return ' ';
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
    int w = unicode::char_width(code);
    if (w == 0) return ' ';
    if (w == 2) {
        if (x + 1 >= width || !(row[x + 1].attrs & ATTR_CONTINUATION)) return ' ';
        *columns = 2;
    }
    return code;
}

// Walks the frame as the whole flush writes it: each row's cells with the
// changes of rendition from the previously written cell, "\033[49m\r\n"
// between rows, a reset after the last. Fills `image` with what the terminal
// then shows. With Emit the bytes are appended to `out`.
template <bool Emit>
void walk_frame(std::string& out, const CellBuffer& frame) {
    i32 width = frame.width, height = frame.height;
    image.resize(size_t(width) * size_t(height));
    Rendition<Emit> r{out, Pen{}};
    ScreenCell previous{};
    for (i32 y = 0; y < height; y++) {
        const ScreenCell* row = frame.cells.data() + size_t(y) * size_t(width);
        ScreenCell* shows = image.data() + size_t(y) * size_t(width);
        for (i32 x = 0; x < width; x++) {
            const ScreenCell& c = row[x];
            i32 columns;
            u32 g = glyph_of(row, x, width, &columns);
            r.changes(previous, c);
            previous = c;
            if (Emit) put_utf8(out, g);
            shows[x] = {g, r.pen.bg, r.pen.fg, r.pen.attrs};
            if (columns == 2) shows[++x] = {RIGHT_HALF, r.pen.bg, r.pen.fg, r.pen.attrs};
        }
        if (y < height - 1) {
            previous.bg = 0;
            r.pen.bg = 0;
            if (Emit) out += "\033[49m\r\n";
        }
    }
    r.changes(previous, ScreenCell{});
    // A colour word of no known kind sets bold, which no change to an empty
    // cell takes back.
    if (r.pen != Pen{}) r.code(0);
}

// --- Cursor moves -----------------------------------------------------------------

struct Cursor {
    i32 row, column;   // in the view; column UNKNOWN after the last column was written
};

// Where the cursor is after writing up to column `end` of a row.
i32 column_after(i32 end) { return end >= backend.columns ? UNKNOWN : end; }

// The shortest bytes that move the cursor from `at` to (row, column), with
// the pen `pen`: an absolute move on the alternate screen; relative moves; or,
// on the same row, the unchanged characters in between written again when
// they are drawn with the pen as it is.
void move_to(std::string& out, Cursor& at, const Pen& pen, i32 row, i32 column, i32 width) {
    if (at.row == row && at.column == column) return;
    std::string best, candidate;
    auto consider = [&] {
        if (best.empty() || candidate.size() < best.size()) best.swap(candidate);
        candidate.clear();
    };
    if (screen.alternate) {
        candidate += "\033[";
        if (row > 0 || column > 0) put_number(candidate, u32(row + 1));
        if (column > 0) {
            candidate += ';';
            put_number(candidate, u32(column + 1));
        }
        candidate += 'H';
        consider();
    }
    auto horizontal = [&](i32 from) {
        if (column > from) put_move(candidate, u32(column - from), 'C');
        else if (column < from && from - column <= 3) candidate.append(size_t(from - column), '\b');
        else if (column < from) put_move(candidate, u32(from - column), 'D');
    };
    auto from_start = [&] {
        candidate += '\r';
        if (column > 0) put_move(candidate, u32(column), 'C');
    };
    if (at.row == row) {
        if (at.column != UNKNOWN) {
            horizontal(at.column);
            consider();
            // The unchanged characters between, written again.
            if (column > at.column && column <= width && image[size_t(row) * size_t(width) + size_t(at.column)].code != RIGHT_HALF) {
                const ScreenCell* shows = image.data() + size_t(row) * size_t(width);
                bool same_pen = true;
                size_t cost = 0;
                for (i32 x = at.column; x < column && same_pen && cost < best.size(); x++) {
                    if (shows[x].code == RIGHT_HALF) continue;
                    same_pen = pen_of(shows[x]) == pen;
                    cost += size_t(utf8_length(shows[x].code));
                }
                if (same_pen && cost < best.size()) {
                    for (i32 x = at.column; x < column; x++)
                        if (shows[x].code != RIGHT_HALF) put_utf8(candidate, shows[x].code);
                    consider();
                }
            }
        }
        from_start();
        consider();
    } else {
        std::string vertical;
        if (row > at.row) put_move(vertical, u32(row - at.row), 'B');
        else put_move(vertical, u32(at.row - row), 'A');
        if (at.column != UNKNOWN) {
            candidate = vertical;
            horizontal(at.column);
            consider();
        }
        candidate = vertical;
        from_start();
        consider();
        if (row > at.row && row - at.row <= 4) {
            candidate += '\r';
            candidate.append(size_t(row - at.row), '\n');
            if (column > 0) put_move(candidate, u32(column), 'C');
            consider();
        }
    }
    out += best;
    at = {row, column};
}

// The changes from the shown copy to `image`, run by run.
void write_changes(std::string& out, Cursor& at, Pen& pen, i32 width, i32 height) {
    const ScreenCell* old = shown.cells.data();
    const ScreenCell* now = image.data();
    for (i32 y = 0; y < height; y++) {
        size_t base = size_t(y) * size_t(width);
        i32 x = 0;
        while (x < width) {
            if (old[base + x] == now[base + x]) {
                x++;
                continue;
            }
            // A run covers whole characters of both the old and the new row.
            i32 a = x, b = x + 1;
            while (a > 0 && (old[base + a].code == RIGHT_HALF || now[base + a].code == RIGHT_HALF)) a--;
            for (;;) {
                while (b < width && !(old[base + b] == now[base + b])) b++;
                if (b < width && (old[base + b].code == RIGHT_HALF || now[base + b].code == RIGHT_HALF)) {
                    b++;
                    continue;
                }
                break;
            }
            move_to(out, at, pen, y, a, width);
            for (i32 i = a; i < b; i++) {
                const ScreenCell& c = now[base + i];
                if (c.code == RIGHT_HALF) continue;
                put_pen(out, pen, pen_of(c));
                put_utf8(out, c.code);
            }
            at.column = column_after(b);
            x = b;
        }
    }
}

// --- Output -----------------------------------------------------------------------

// All of the bytes to the sink; false when the descriptor refused them.
bool write_sink(const std::string& bytes) {
    if (screen.sink.memory) {
        screen.sink.memory->append(bytes);
        return true;
    }
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        ssize_t w = ::write(screen.sink.fd, p, n);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor in non-blocking mode: wait until it takes more.
            pollfd out = {screen.sink.fd, POLLOUT, 0};
            int ready = poll(&out, 1, -1);
            if (ready < 0 && errno != EINTR) return false;
            if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
            continue;
        }
        return false;   // an error, or nothing taken
    }
    return true;
}

bool shows_caret(const Widget* focused) { return focused && (focused->flags & WIDGET_FLAG_EDITABLE); }

// A size in cells from a rectangle's float extent, cut to [0, limit].
i32 cells_of(float extent, i32 limit) {
    if (!(extent > 0)) return 0;
    return extent >= float(limit) ? limit : i32(extent);
}

}  // namespace

// --- Interfaces -------------------------------------------------------------------

void resize_buffer(const WindowRecord* r) {
    if (!terminal::active || !r) return;
    cell_buffer.resize(cells_of(r->x2 - r->x1, backend.columns), cells_of(r->y2 - r->y1, backend.rows));
}

void clear_buffer() { cell_buffer.clear(); }

void fill_cells(i32 x, i32 y, i32 width, i32 height, u32 bg) { cell_buffer.fill(x, y, width, height, bg); }

void write_colour(u32 word, bool foreground) {
    Rendition<true> r{frame_output, Pen{}};
    r.colour(word, foreground);
}

void write_attributes(const ScreenCell& previous, const ScreenCell& cell) {
    Rendition<true> r{frame_output, Pen{}};
    r.changes(previous, cell);
}

void write_next_frame_whole() { shown.valid = false; }

bool flush_frame(bool caret) {
    const CellBuffer& frame = cell_buffer;
    i32 width = frame.width, height = frame.height;
    if (width < 1 || height < 1) return true;
    std::string& out = frame_output;
    out.clear();
    if (out.capacity() < OUTPUT_CAPACITY) out.reserve(OUTPUT_CAPACITY);

    i32 cx = screen.caret_x, cy = screen.caret_y;
    bool place_caret = caret && cx >= 0 && cy >= 0 && cy < height;
    if (!place_caret && !backend.cursor_hidden) {
        out += "\033[?25l";
        backend.cursor_hidden = true;
    }
    bool whole = !screen.drawn || !shown.valid || shown.width != width || shown.height != height;
    Cursor at{};
    if (whole) {
        if (screen.alternate) {
            out += "\033[H";
        } else {
            out += '\r';
            if (screen.cursor_row > 0) put_count(out, u32(screen.cursor_row), 'A');
            out += "\033[0J";
        }
        walk_frame<true>(out, frame);
        at = {height - 1, column_after(width)};
        if (place_caret) {
            out += '\r';
            if (height - (cy + 1) > 0) put_count(out, u32(height - (cy + 1)), 'A');
            if (cx > 0) put_count(out, u32(cx), 'C');
            at = {cy, std::min(cx, backend.columns - 1)};
        }
    } else {
        std::string scratch;
        walk_frame<false>(scratch, frame);
        at = {screen.cursor_row, shown_cursor_column};
        Pen pen;
        write_changes(out, at, pen, width, height);
        Pen plain;
        put_pen(out, pen, plain);
        if (place_caret) move_to(out, at, pen, cy, std::min(cx, backend.columns - 1), width);
    }
    if (place_caret && backend.cursor_hidden) {
        out += "\033[?25h";
        backend.cursor_hidden = false;
    }
    shown.cells.swap(image);
    shown.width = width;
    shown.height = height;
    shown.valid = true;
    screen.cursor_row = at.row;
    shown_cursor_column = at.column;
    screen.drawn = true;
    bool written = out.empty() || write_sink(out);
    if (!written) shown.valid = false;
    out.clear();
    return written;
}

void render_frame() {
    if (painting) return;   // a renderer's code ran a frame of its own
    if (screen.alternate) screen.origin_row = 0;
    else if (screen.origin_row + cell_buffer.height > backend.rows)
        screen.origin_row = std::max(0, backend.rows - cell_buffer.height);
    if (!backend.redraw) return;
    WindowRecord* r = backend.current;
    if (r) {
        painting = true;
        try {
            resize_buffer(r);
            clear_buffer();
            screen.caret_x = screen.caret_y = -1;
            paint_window(r->window);
        } catch (...) {
            painting = false;
            throw;
        }
        painting = false;
        console::flush();
        flush_frame(shows_caret(backend.focused));
    }
    backend.redraw = false;
}

void leave_view() {
    if (screen.drawn && cell_buffer.height > 0) {
        std::string out;
        i32 below = cell_buffer.height - 1 - screen.cursor_row;
        if (below > 0) put_count(out, u32(below), 'B');
        out += "\r\n";
        write_sink(out);
    }
    cell_buffer = CellBuffer{};
    shown = Shown{};
    image = std::vector<ScreenCell>{};
    frame_output = std::string{};
    screen.drawn = false;
    screen.cursor_row = 0;
}

}  // namespace gui
}  // namespace zir
