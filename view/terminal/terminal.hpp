// Terminal GUI backend: the terminal's modes while a view owns it, the
// sequences that switch them, and the steps that plain output takes around
// itself while a view is shown.
//
// The UI is entered by the outermost event loop when standard input and
// output are both terminals that perform escape sequences (not "dumb"):
// input goes raw (console/tty.hpp, the line editor's mode, saved once),
// output keeps its post-processing, so printing while the view is shown
// switches no mode. The view's modes (alternate screen, mouse reporting, a
// hidden cursor) are set by writing their private-mode sequences, each as
// one write; while any is on, the shared terminal reset (tty::reset, run on
// signals, faults and exits) is given the sequences that undo them all.
#pragma once

#include <cstddef>
#include <string>

namespace zir {
namespace terminal {

extern bool active;   // the UI owns the terminal

// Mouse reporting is on (the alternate screen and the view's place on the
// terminal are the screen's: gui::screen, screen.hpp).
extern bool mouse_on;

// The shared reset's output made again after a frame: an inline view's
// place decides how far down the reset moves the cursor.
void refresh_reset();

// Writes the bytes where the screen's frames go (gui::screen.sink), after
// what was printed before. Write failures are ignored.
void write_bytes(const std::string& bytes);

// Takes the terminal for the UI when it is not taken yet: raw input, the
// terminal size read again, and inline (no alternate screen requested) the
// cursor position query. Answers whether the UI is active; nothing is
// changed when either standard stream is no terminal or the terminal is
// dumb.
bool enter_ui();
// Gives the terminal's input mode back (the view's modes are switched off
// by the loop before).
void leave_ui();

// "\033[?Nh" and "\033[?Nl".
void set_private_mode(int n);
void reset_private_mode(int n);
// The alternate screen (1049, then a clear when switched on; the next frame
// is written whole either way); mouse
// reporting (1000, 1003, 1015 and 1006 in that order, both ways); the cursor
// (25), each written only when it changes something.
void set_alternate_screen(bool on);
void set_mouse_reporting(bool on);
void hide_cursor();
void show_cursor();
// "\033[NB" for n >= 1.
void cursor_down(int n);
// "\033[6n": the answer comes as input and is decoded by the loop.
void query_cursor();
// The answer to the query: the view's first row (row and column from 1).
void cursor_reported(int row, int column);

// Before plain output: erase the inline view. Nothing when the UI is off.
void pre_print();
// After plain output: the view is drawn again below it, at the next frame.
// Nothing when the UI is off.
void post_print();

// Hands the two steps above to the runtime's console printer
// (print_hooks::pre_print, post_print): called once at start-up.
void install_print_steps();

// Hands the backend's routines to start-up and its wait to the `wait`
// native: called once, before the library is loaded.
void install_backend();

}  // namespace terminal
}  // namespace zir
