// The terminal backend's screen: see screen.hpp.
#include "view/terminal/screen.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
constexpr u32 RIGHT_HALF = 0xFFFFFFFF;   // in the shown copy: the second column of a wide character
constexpr i32 UNKNOWN = -1;              // a cursor column we cannot be sure of

// The terminal's graphic rendition as our escapes leave it: attribute bits
// (bold, dim, reverse, underline, strike, italic) and colours as written (0
// default, basic 0..7 and 10..17, palette, true colour).
struct Pen {
    u32 attrs = 0, fg = 0, bg = 0;
    bool operator==(const Pen&) const = default;
};

// Where the walk of a frame stands at the start or end of a row: the cell
// written last (its look only) and the terminal's pen.
struct RowState {
    ScreenCell previous;
    Pen pen;
    bool operator==(const RowState&) const = default;
};

// What the terminal shows: one ScreenCell per column, the character written
// there (or RIGHT_HALF) with the pen it was written with; and how it came
// to show it: the frame's cells and each row's states at its start and end.
struct Shown {
    i32 width = 0, height = 0;
    bool valid = false;
    std::vector<ScreenCell> cells;
    std::vector<ScreenCell> frame;
    std::vector<RowState> entry, exit;
};
Shown shown;   // what the last flush left on the terminal
Shown next;    // what this flush leaves
std::vector<u8> row_changed;   // per row: its cells may show differently from the last flush
i32 shown_cursor_column = UNKNOWN;
bool painting = false;

Pen pen_of(const ScreenCell& c) { return {c.attrs, c.fg, c.bg}; }

// --- Bytes ------------------------------------------------------------------------

// The decimal digits of n into `text`; answers how many.
size_t decimal(u32 n, char* text) {
    char digits[10];
    size_t i = 0, size = 0;
    do {
        digits[i++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (i) text[size++] = digits[--i];
    return size;
}

void put_number(std::string& out, u32 n) {
    char text[10];
    out.append(text, decimal(n, text));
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

// The parameters of one SGR escape, collected before it is written.
struct Codes {
    char text[128];
    size_t size = 0;
    void add(const char* t) {
        while (*t) text[size++] = *t++;
    }
    void number(u32 n) {
        size += decimal(n, text + size);
        text[size++] = ';';
    }
};

// The codes of a pen's colour as written (a colour the pen holds).
void pen_colour(Codes& out, u32 word, bool foreground) {
    u32 value = colour_value(word);
    switch (colour_kind(word)) {
    case COLOUR_BASIC: out.number((value <= 7 ? (foreground ? 30 : 40) : (foreground ? 80 : 90)) + value); break;
    case COLOUR_PALETTE:
        out.add(foreground ? "38;5;" : "48;5;");
        out.number(value);
        break;
    case COLOUR_TRUE:
        out.add(foreground ? "38;2;" : "48;2;");
        out.number(value >> 16);
        out.number(value >> 8 & 0xFF);
        out.number(value & 0xFF);
        break;
    default: out.add(foreground ? "39;" : "49;"); break;
    }
}

void on_codes(Codes& out, u32 attrs) {
    static constexpr struct { u32 bit; const char* code; } ON[] = {
        {ATTR_BOLD, "1;"}, {ATTR_DIM, "2;"}, {ATTR_ITALIC, "3;"}, {ATTR_UNDERLINE, "4;"}, {ATTR_REVERSE, "7;"},
        {ATTR_STRIKE, "9;"}};
    for (const auto& a : ON)
        if (attrs & a.bit) out.add(a.code);
}

// One escape taking the terminal from pen `from` to pen `to`: the codes of
// what changed, or a reset and the codes of `to`, whichever is shorter.
void put_pen(std::string& out, Pen& from, const Pen& to) {
    if (from == to) return;
    Codes changed, reset;
    // From the current pen: 22 ends bold and dim together.
    u32 attrs = from.attrs;
    u32 off = attrs & ~to.attrs;
    if (off & (ATTR_BOLD | ATTR_DIM)) {
        changed.add("22;");
        attrs &= ~(ATTR_BOLD | ATTR_DIM);
    }
    if (off & ATTR_ITALIC) changed.add("23;");
    if (off & ATTR_UNDERLINE) changed.add("24;");
    if (off & ATTR_REVERSE) changed.add("27;");
    if (off & ATTR_STRIKE) changed.add("29;");
    attrs &= to.attrs;
    on_codes(changed, to.attrs & ~attrs);
    if (from.fg != to.fg) pen_colour(changed, to.fg, true);
    if (from.bg != to.bg) pen_colour(changed, to.bg, false);
    // From the reset pen.
    reset.add("0;");
    on_codes(reset, to.attrs);
    if (to.fg) pen_colour(reset, to.fg, true);
    if (to.bg) pen_colour(reset, to.bg, false);
    const Codes& best = reset.size < changed.size ? reset : changed;
    out += "\033[";
    out.append(best.text, best.size - 1);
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
    if (code >= 0x20 && code < 0x7F) return code;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return ' ';
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
    int w = unicode::char_width(code);
    if (w == 0) return ' ';
    if (w == 2) {
        if (x + 1 >= width || !(row[x + 1].attrs & ATTR_CONTINUATION)) return ' ';
        *columns = 2;
    }
    return code;
}

// Walks a row as the whole flush writes it, from the state `s`: each cell
// with the changes of rendition from the previously written cell. Fills
// `shows` with what the terminal then shows; with Emit the bytes are
// appended to `out`. Answers the state at the row's end.
template <bool Emit>
RowState walk_row(std::string& out, const ScreenCell* row, ScreenCell* shows, i32 width, RowState s) {
    Rendition<Emit> r{out, s.pen};
    for (i32 x = 0; x < width; x++) {
        const ScreenCell& c = row[x];
        i32 columns;
        u32 g = glyph_of(row, x, width, &columns);
        r.changes(s.previous, c);
        s.previous = c;
        if (Emit) put_utf8(out, g);
        shows[x] = {g, r.pen.bg, r.pen.fg, r.pen.attrs};
        if (columns == 2) shows[++x] = {RIGHT_HALF, r.pen.bg, r.pen.fg, r.pen.attrs};
    }
    s.previous.code = 0;
    s.pen = r.pen;
    return s;
}

// Walks the frame as the whole flush writes it: the rows, "\033[49m\r\n"
// between them, a reset after the last; fills `next` with what the terminal
// then shows. With Emit the bytes are appended to `out`. Without, a row
// whose cells and starting state are those of the last flush shows as it
// did: it is copied, not walked, and `row_changed` says so.
template <bool Emit>
void walk_frame(std::string& out, const CellBuffer& frame) {
    i32 width = frame.width, height = frame.height;
    size_t count = size_t(width) * size_t(height);
    next.width = width;
    next.height = height;
    next.cells.resize(count);
    next.frame.assign(frame.cells.begin(), frame.cells.begin() + ptrdiff_t(count));
    next.entry.resize(size_t(height));
    next.exit.resize(size_t(height));
    row_changed.assign(size_t(height), 1);
    RowState s{};
    for (i32 y = 0; y < height; y++) {
        size_t base = size_t(y) * size_t(width);
        const ScreenCell* row = frame.cells.data() + base;
        next.entry[size_t(y)] = s;
        if (!Emit && shown.entry[size_t(y)] == s &&
            std::equal(row, row + width, shown.frame.data() + base)) {
            std::copy_n(shown.cells.data() + base, width, next.cells.data() + base);
            s = shown.exit[size_t(y)];
            row_changed[size_t(y)] = 0;
        } else {
            s = walk_row<Emit>(out, row, next.cells.data() + base, width, s);
        }
        next.exit[size_t(y)] = s;
        if (y < height - 1) {
            s.previous.bg = 0;
            s.pen.bg = 0;
            if (Emit) out += "\033[49m\r\n";
        }
    }
    Rendition<Emit> r{out, s.pen};
    r.changes(s.previous, ScreenCell{});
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
    // From the row's start; or to the column by its number, which is also
    // the move from a column we cannot be sure of: a terminal may keep a
    // pending wrap across a carriage return there (libvterm after a wide
    // character in the last column).
    auto from_start = [&](const std::string& prefix) {
        if (at.column != UNKNOWN) {
            candidate = prefix;
            candidate += '\r';
            if (column > 0) put_move(candidate, u32(column), 'C');
            consider();
        }
        candidate = prefix;
        candidate += "\033[";
        if (column > 0) put_number(candidate, u32(column + 1));
        candidate += 'G';
        consider();
    };
    if (at.row == row) {
        if (at.column != UNKNOWN) {
            horizontal(at.column);
            consider();
            // The unchanged characters between, written again.
            const ScreenCell* shows = next.cells.data() + size_t(row) * size_t(width);
            if (column > at.column && column <= width && shows[at.column].code != RIGHT_HALF) {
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
        from_start("");
    } else {
        std::string vertical;
        if (row > at.row) put_move(vertical, u32(row - at.row), 'B');
        else put_move(vertical, u32(at.row - row), 'A');
        if (at.column != UNKNOWN) {
            candidate = vertical;
            horizontal(at.column);
            consider();
        }
        from_start(vertical);
        if (at.column != UNKNOWN && row > at.row && row - at.row <= 4) {
            candidate += '\r';
            candidate.append(size_t(row - at.row), '\n');
            if (column > 0) put_move(candidate, u32(column), 'C');
            consider();
        }
    }
    out += best;
    at = {row, column};
}

// The changes from the shown copy to `next`, run by run.
void write_changes(std::string& out, Cursor& at, Pen& pen, i32 width, i32 height) {
    const ScreenCell* old = shown.cells.data();
    const ScreenCell* now = next.cells.data();
    for (i32 y = 0; y < height; y++) {
        if (!row_changed[size_t(y)]) continue;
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


// The last column of the frame `next` holds the second half of a wide character.
bool ends_in_wide_character(i32 width, i32 height) {
    return next.cells[size_t(height) * size_t(width) - 1].code == RIGHT_HALF;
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
        // After a wide character in the terminal's last column some terminals
        // keep the pending wrap across a carriage return (libvterm): the
        // caret's column is then taken as unknown, and the next move sets it
        // by number.
        bool wide_at_end = at.column == UNKNOWN && ends_in_wide_character(width, height);
        if (place_caret) {
            out += '\r';
            if (height - (cy + 1) > 0) put_count(out, u32(height - (cy + 1)), 'A');
            if (cx > 0) put_count(out, u32(cx), 'C');
            at = {cy, wide_at_end ? UNKNOWN : std::min(cx, backend.columns - 1)};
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
    std::swap(shown, next);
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
        terminal::refresh_reset();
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
    next = Shown{};
    frame_output = std::string{};
    screen.drawn = false;
    screen.cursor_row = 0;
}

}  // namespace gui
}  // namespace zir
