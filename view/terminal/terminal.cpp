// Terminal GUI backend's modes and print steps: see terminal.hpp.
#include "view/terminal/terminal.hpp"

#include <unistd.h>

#include <cstdio>

#include "console/terminal.hpp"
#include "console/tty.hpp"
#include "runtime/console.hpp"
#include "runtime/print_hooks.hpp"
#include "services/natives_system.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/screen.hpp"

namespace zir {
namespace terminal {

using gui::screen;

bool active = false;
bool mouse_on = false;

namespace {

const int MOUSE_MODES[] = {1000, 1003, 1015, 1006};

// Cursor position queries written and not answered yet, and how long the
// UI waits on leaving for their answers.
int queries_out = 0;
constexpr u64 ANSWER_WAIT_MS = 200;

// Answers found in `bytes` from `*at` on; `*at` moves past the last whole
// sequence (the rest is still coming).
int count_answers(const std::string& bytes, size_t* at) {
    int n = 0;
    const u8* b = reinterpret_cast<const u8*>(bytes.data());
    while (*at < bytes.size()) {
        Decoded d = decode_key(b + *at, bytes.size() - *at, false);
        if (d.used == 0) break;
        if (d.key == KEY_CURSOR_REPORT) n++;
        *at += d.used;
    }
    return n;
}

// The answers to queries still on their way when the UI is left (the view
// printed just before it ended) are read while the terminal is still raw,
// and dropped with the rest of the input: restored to its cooked mode, the
// terminal would echo them to the shell. A terminal that does not answer
// costs ANSWER_WAIT_MS at most.
void await_answers() {
    size_t unread = gui::input_read;
    queries_out -= count_answers(gui::input, &unread);
    std::string got;
    size_t scanned = 0;
    u64 deadline = gui::monotonic_ms() + ANSWER_WAIT_MS;
    while (queries_out > 0) {
        u64 now = gui::monotonic_ms();
        if (now >= deadline || tty::wait_input(int(deadline - now), &got) != tty::WAIT_INPUT) break;
        queries_out -= count_answers(got, &scanned);
    }
    queries_out = 0;
}

// What the shared reset must undo while the UI is on: mouse reporting, the
// alternate screen, a hidden cursor, colours and attributes.
void update_reset() {
    if (!active) {
        tty::set_reset_output(nullptr, 0);
        return;
    }
    std::string undo;
    if (mouse_on)
        for (int m : MOUSE_MODES) undo += "\033[?" + std::to_string(m) + "l";
    if (screen.alternate) undo += "\033[?1049l";
    undo += "\033[?25h\033[0m";
    tty::set_reset_output(undo.data(), undo.size());
}

}  // namespace

void write_bytes(const std::string& bytes) {
    console::flush();   // what was printed before goes first
    gui::write_sink(bytes);
}

bool enter_ui() {
    if (active) return true;
    if (!isatty(0) || !isatty(1) || console::emulate) return false;
    if (!tty::take_raw()) return false;
    gui::get_screen_size(&gui::backend.columns, &gui::backend.rows);
    active = true;
    screen.origin_row = screen.cursor_row = 0;
    screen.drawn = false;
    update_reset();
    if (!gui::backend.alternate_screen) query_cursor();
    return true;
}

void leave_ui() {
    if (!active) return;
    await_answers();
    tty::give_back();
    active = false;
    update_reset();
}

void set_private_mode(int n) { write_bytes("\033[?" + std::to_string(n) + "h"); }
void reset_private_mode(int n) { write_bytes("\033[?" + std::to_string(n) + "l"); }

void set_alternate_screen(bool on) {
    if (on == screen.alternate) return;
    if (on) {
        write_bytes("\033[?1049h\033[2J");
    } else {
        reset_private_mode(1049);
    }
    screen.alternate = on;
    gui::write_next_frame_whole();
    update_reset();
}

void set_mouse_reporting(bool on) {
    if (on == mouse_on) return;
    std::string s;
    for (int m : MOUSE_MODES) s += "\033[?" + std::to_string(m) + (on ? "h" : "l");
    write_bytes(s);
    mouse_on = on;
    update_reset();
}

void hide_cursor() {
    if (gui::backend.cursor_hidden) return;
    reset_private_mode(25);
    gui::backend.cursor_hidden = true;
}

void show_cursor() {
    if (!gui::backend.cursor_hidden) return;
    set_private_mode(25);
    gui::backend.cursor_hidden = false;
}

void cursor_down(int n) {
    if (n >= 1) write_bytes("\033[" + std::to_string(n) + "B");
}

void query_cursor() {
    write_bytes("\033[6n");
    queries_out++;
}

// The view is drawn from column 0 of its first row: the column is not kept.
void cursor_reported(int row, int) {
    if (queries_out > 0) queries_out--;
    screen.origin_row = row > 0 ? row - 1 : 0;
}

void pre_print() {
    if (!active) return;
    if (screen.drawn) {
        std::string erase = "\r";
        if (screen.cursor_row > 0) erase += "\033[" + std::to_string(screen.cursor_row) + "A";
        erase += "\033[0J";
        write_bytes(erase);
    }
    // The next frame is written whole, below what is printed.
    screen.cursor_row = 0;
    screen.drawn = false;
    std::fflush(nullptr);
}

void post_print() {
    if (!active) return;
    gui::backend.redraw = true;
    query_cursor();
}

void install_print_steps() {
    print_hooks::pre_print = pre_print;
    print_hooks::post_print = post_print;
}

void install_backend() {
    gui::install_routines();
    natives::wait_events = gui::wait_events;
}

}  // namespace terminal
}  // namespace zir
