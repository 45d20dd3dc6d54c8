// Console writer: see console.hpp.
#include "runtime/console.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/fault.hpp"
#include "runtime/print_hooks.hpp"
#include "runtime/unicode.hpp"

namespace zir {
namespace console {

// Set by init: whether descriptor 1 is a terminal.
bool is_terminal = false;
// True only when descriptor 1 is a terminal and TERM is exactly "dumb"; set_emulate may change it
// later. While it is set, write hands each ESC unit to parse_csi.
bool emulate = false;

namespace {

// Encoded UTF-8 waiting for the sink. put_code_point flushes once more than 1,020 bytes wait, so
// each encode starts at 1,020 or fewer and a four-byte sequence still ends within the 1,024.
u8 out_buffer[OUTPUT_BUFFER_SIZE];
int out_pos = 0;

Sink sink = write_out;

// --- The dumb terminal as a screen device: it can show text and nothing more,
// so the effects of the sequences are dropped; the report tells its size.

void dumb_info(ScreenInfo* info) {
    // Asks the kernel for descriptor 1's window, and uses 80 by 24 when that fails or reports a
    // zero side. The cursor is always 0,0 and the window is the whole buffer.
    winsize ws{};
    int w = 80, h = 24;
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        w = ws.ws_col;
        h = ws.ws_row;
    }
    *info = ScreenInfo{w, h, 0, 0, 0x07, 0, 0, w - 1, h - 1, w, h};
}
// The dumb terminal cannot move its cursor, fill cells or colour them, so its sequences are only
// swallowed.
void dumb_cursor(int, int) {}
void dumb_fill(int, int, int, u32, u16) {}
void dumb_attribute(u16) {}

const ScreenDevice dumb_device = {dumb_info, dumb_cursor, dumb_fill, dumb_attribute};
const ScreenDevice* screen = &dumb_device;

// Read from the device by init_attributes, which is called after set_device to read that device;
// SGR 0 returns to it and every erase fills with it.
u16 start_attribute = 0x07;
int saved_x = 0, saved_y = 0;

// Assembled little-endian: the bytes 5B 01 read as unit 2 give 0x015B. Both callers check the unit
// before calling.
inline u32 read_unit(const u8* p, u32 unit) {
    switch (unit) {
        case 1: return *p;
        case 2: return u32(p[0]) | (u32(p[1]) << 8);
        case 4: return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
        default: ZIR_FAULT(runtime::FAULT_NO_SWITCH);
    }
}

inline void put_code_point(u32 cp) {
    out_pos += unicode::cp_to_utf8(cp, out_buffer + out_pos);
    if (out_pos > OUTPUT_FLUSH_AT) flush();
}

// --- Escape interpretation -------------------------------------------------

u16 apply_sgr(u16 a, u32 code) {
    static const u8 fore[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static const u8 back[8] = {0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70};
    // Codes 30-37 keep all but the low three bits and put fore's entry there; 40-47 clear bits 4
    // to 6 and put back's entry there. For example, 0x07 with code 41 gives (0x07 & 0x8F) | 0x40 =
    // 0x47.
    if (code == 0) return start_attribute;
    if (code == 1) return u16(a | 0x88);
    if (code == 4) return u16(a | 0x8000);
    // Swaps the two low nibbles and drops any higher bits: 0x1E gives 0xE1.
    if (code == 7) return u16(((a & 0x0F) << 4) | ((a & 0xF0) >> 4));
    if (code >= 30 && code <= 37) return u16((a & 0xF8) | fore[code - 30]);
    if (code == 39) return u16(a | 0x08);
    if (code >= 40 && code <= 47) return u16((a & 0x8F) | back[code - 40]);
    if (code == 49) return u16(a | 0x80);
    return a;  // other codes leave the attribute as it is
}

// Fills with spaces in the start-up attribute, not the current one. A count of zero or less fills
// nothing, as when the cursor is at or past the row's width.
void erase(int x, int y, int count) {
    if (count > 0) screen->fill(x, y, count, ' ', start_attribute);
}

void print_hex8(char* out, u32 v) {
    std::snprintf(out, 9, "%08X", v);
}

// Answers ESC[? with the size, the cursor, both attributes (current first, then start-up), the
// window and the maximum size. It goes through write_c_string, so it follows the flushed text and
// also reaches the byte hooks.
void screen_report() {
    ScreenInfo i;
    screen->get_info(&i);
    char line[128];
    char a[9], b[9];
    print_hex8(a, i.attribute);
    print_hex8(b, start_attribute);
    write_c_string("Screen buffer info:\n");
    std::snprintf(line, sizeof line, "   size______ %dx%d\n", i.width, i.height);
    write_c_string(line);
    std::snprintf(line, sizeof line, "   cursor____ %dx%d\n", i.x, i.y);
    write_c_string(line);
    std::snprintf(line, sizeof line, "   attribute_ %s %s\n", a, b);
    write_c_string(line);
    std::snprintf(line, sizeof line, "   left______ %d top: %d\n", i.left, i.top);
    write_c_string(line);
    std::snprintf(line, sizeof line, "   right_____ %d bottom: %d\n", i.right, i.bottom);
    write_c_string(line);
    std::snprintf(line, sizeof line, "   max_______ %dx%d\n", i.max_width, i.max_height);
    write_c_string(line);
}

}  // namespace

void init() {
    is_terminal = isatty(1) != 0;
    const char* term = std::getenv("TERM");
    emulate = is_terminal && term && std::strcmp(term, "dumb") == 0;
    // Bytes still waiting are dropped, not written.
    out_pos = 0;
}

void init_attributes() {
    ScreenInfo i;
    screen->get_info(&i);
    start_attribute = i.attribute;
}

// A partial write advances the pointer and EINTR retries. EAGAIN waits in poll with no timeout.
// Any other error ends the program in stdout_failed, which does not return.
void write_out(const u8* bytes, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(1, bytes, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {   // a descriptor shared in non-blocking mode: wait until it takes more
                pollfd out = {1, POLLOUT, 0};
                poll(&out, 1, -1);
                continue;
            }
            stdout_failed(errno);
        }
        if (w == 0) stdout_failed(EIO);   // nothing taken: trying again would spin
        bytes += w;
        n -= size_t(w);
    }
}

void stdout_failed(int error) {
    if (runtime::before_fault_report) runtime::before_fault_report();
    if (error == EPIPE) {
        // Dying of the signal tells the shell what happened, and it says
        // nothing about it: the way every program of a pipeline ends.
        signal(SIGPIPE, SIG_DFL);
        // SIGPIPE is reset to its default above and unblocked here, because with an ignored or
        // blocked SIGPIPE raise would return. _exit with 128 + SIGPIPE, the status a shell shows
        // for that signal, covers a process that still lives.
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
        raise(SIGPIPE);
        _exit(128 + SIGPIPE);
    }
    char line[200];
    // snprintf answers the length it wanted, which may exceed the buffer, hence the cap at sizeof
    // line - 1. The line goes straight to descriptor 2.
    int n = std::snprintf(line, sizeof line, "*** Cannot write to standard output: %s\n", std::strerror(error));
    if (n > 0) {
        ssize_t ignored = ::write(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
        (void)ignored;
    }
    _exit(1);
}

// A null argument restores the default, so sink and screen are never null.
void set_sink(Sink s) { sink = s ? s : write_out; }
void set_device(const ScreenDevice* d) { screen = d ? d : &dumb_device; }
const ScreenDevice* device() { return screen; }
void set_emulate(bool on) { emulate = on; }
u16 startup_attribute() { return start_attribute; }

void flush() {
    if (out_pos > 0) {
        sink(out_buffer, size_t(out_pos));
        out_pos = 0;
    }
}

void write(const u8* text, u32 size, u32 unit, bool new_line) {
    if (unit != 1 && unit != 2 && unit != 4) ZIR_FAULT(runtime::FAULT_NO_SWITCH);
    const u8* end = text + size;
    // Only whole units are read: unit 4 with size 7 reads one unit and ignores the last three
    // bytes.
    for (const u8* p = text; p + unit <= end;) {
        u32 cp = read_unit(p, unit);
        if (cp == 27 && emulate) {
            // Text before the ESC reaches the sink before the device acts on the sequence, so the
            // two keep their order.
            flush();
            u32 k = parse_csi(p, end, unit);
            // 0 means no '[' follows, and the ESC is then written as an ordinary code point.
            if (k > 0) {
                p += k;
                continue;
            }
        }
        put_code_point(cp);
        p += unit;
    }
    if (new_line) put_code_point('\n');
    flush();
}

void write_ucs4(const u8* text, u32 size) { write(text, size, 4, false); }
void write_ucs4_line(const u8* text, u32 size) { write(text, size, 4, true); }

void write_unit(u16 unit) {
    put_code_point(unit);
    flush();
}

void write_c_string(const char* text) {
    // Waiting text goes out first to keep the order. The string then reaches the sink as raw
    // bytes, without escape handling or UTF-8 encoding.
    flush();
    size_t n = std::strlen(text);
    sink(reinterpret_cast<const u8*>(text), n);
    print_hooks::call_byte_hooks(reinterpret_cast<const u8*>(text), u32(n), false);
}

u32 parse_csi(const u8* p, const u8* end, u32 unit) {
    if (unit != 1 && unit != 2 && unit != 4) ZIR_FAULT(runtime::FAULT_NO_SWITCH);
    // Whole units are compared: in wide text a character whose low byte
    // happens to be '[' or a digit (U+015B, U+0131 ...) is not one.
    if (p + 2 * unit > end || read_unit(p + unit, unit) != '[') return 0;
    // consumed counts the ESC and '['. S1 is before any digit, S2 inside the first number, S3
    // after its ';' and S4 inside the second number. For unit 1 and "ESC[1;31m": '1' goes to S2,
    // ';' to S3 and "31" to S4, then 'm' applies 1, then 31, and answers 7.
    u32 consumed = 2 * unit;
    const u8* q = p + consumed;
    u32 p1 = 0, p2 = 0;
    bool have_attr = false;
    u16 attr = 0;
    // The device's attribute is read at most once per sequence, so codes chained with ';' build on
    // one another.
    auto working = [&]() -> u16& {
        if (!have_attr) {
            ScreenInfo i;
            screen->get_info(&i);
            attr = i.attribute;
            have_attr = true;
        }
        return attr;
    };
    auto cursor = [&](ScreenInfo* i) { screen->get_info(i); };
    enum { S1, S2, S3, S4 } state = S1;

    while (q + unit <= end) {
        u32 unit_value = read_unit(q, unit);
        // A unit above 0x7F becomes 0, which no state accepts: it ends the sequence and is
        // consumed with it.
        u8 c = unit_value < 0x80 ? u8(unit_value) : 0;   // 0 matches no state
        q += unit;
        consumed += unit;
        bool digit = c >= '0' && c <= '9';
        ScreenInfo i;
        switch (state) {
            case S1:
                if (digit) {
                    // Kept modulo 65535: "70000" leaves 4465.
                    p1 = (p1 * 10 + (c - '0')) % 65535;
                    state = S2;
                    continue;
                }
                if (c == ';') continue;
                switch (c) {
                    case 's':
                        cursor(&i);
                        saved_x = i.x;
                        saved_y = i.y;
                        break;
                    case 'u': screen->set_cursor(saved_x, saved_y); break;
                    case 'K':
                        cursor(&i);
                        erase(i.x, i.y, i.width - i.x);
                        break;
                    // Erases from the start of the cursor's row, not from the cursor, to the end
                    // of the buffer.
                    case 'J':
                        cursor(&i);
                        erase(0, i.y, (i.height - i.y) * i.width);
                        break;
                    case 'H':
                    case 'f': screen->set_cursor(0, 0); break;
                    case '?': screen_report(); break;
                    default: break;
                }
                return consumed;
            case S2:
                if (digit) {
                    p1 = (p1 * 10 + (c - '0')) % 65535;
                    continue;
                }
                if (c == ';') {
                    state = S3;
                    continue;
                }
                switch (c) {
                    case 'm': {
                        u16& a = working();
                        a = apply_sgr(a, p1);
                        screen->set_attribute(a);
                        break;
                    }
                    // The moves clamp to the buffer: up and left stop at 0, down and right at the
                    // last row and column.
                    case 'A':
                        cursor(&i);
                        screen->set_cursor(i.x, i.y - int(p1) < 0 ? 0 : i.y - int(p1));
                        break;
                    case 'B':
                        cursor(&i);
                        screen->set_cursor(i.x, i.y + int(p1) >= i.height ? i.height - 1 : i.y + int(p1));
                        break;
                    case 'C':
                        cursor(&i);
                        screen->set_cursor(i.x + int(p1) >= i.width ? i.width - 1 : i.x + int(p1), i.y);
                        break;
                    case 'D':
                        cursor(&i);
                        screen->set_cursor(i.x - int(p1) < 0 ? 0 : i.x - int(p1), i.y);
                        break;
                    case 'J':
                        cursor(&i);
                        // 1 erases the rows above the cursor's row, and 2 erases everything and
                        // homes the cursor. Any other number, 0 included, does nothing.
                        if (p1 == 1) {
                            erase(0, 0, i.y * i.width);
                        } else if (p1 == 2) {
                            erase(0, 0, i.width * i.height);
                            screen->set_cursor(0, 0);
                        }
                        break;
                    case 'K':
                        cursor(&i);
                        if (p1 == 1) {
                            erase(0, i.y, i.x);
                            screen->set_cursor(0, i.y);
                        } else if (p1 == 2) {
                            erase(0, i.y, i.width);
                            screen->set_cursor(0, i.y);
                        }
                        break;
                    default: break;
                }
                return consumed;
            case S3:
                if (digit) {
                    p2 = (p2 * 10 + (c - '0')) % 65535;
                    state = S4;
                    continue;
                }
                if (c == ';') continue;
                return consumed;
            case S4:
                if (digit) {
                    p2 = (p2 * 10 + (c - '0')) % 65535;
                    continue;
                }
                if (c == 'm' || c == ';') {
                    u16& a = working();
                    // A ';' restarts at S1 with the attribute kept. "ESC[1;31;44m" applies 1 and
                    // 31, then 44 from S2, and sets the device once, at the 'm'.
                    a = apply_sgr(apply_sgr(a, p1), p2);
                    if (c == 'm') {
                        screen->set_attribute(a);
                        return consumed;
                    }
                    p1 = p2 = 0;
                    state = S1;
                    continue;
                }
                // The first number is passed as x and the second as y, as given and unclamped.
                if (c == 'H' || c == 'f') screen->set_cursor(int(p1), int(p2));
                return consumed;
        }
    }
    return consumed;  // cut off by the end of the text: dropped without effect
}

}  // namespace console
}  // namespace zir
