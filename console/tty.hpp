// The terminal as the line editor and the terminal view share it: its input
// mode, the signals that must leave it as it was found, window-size changes,
// and the wait for input.
//
// Raw input is taken and given back by each user (an edit, the view's event
// loop); the mode found by the first taker is saved once and put back by the
// last one to give it back, so a line read from inside a view leaves the
// view's mode on. Raw input here: no echo, no line buffering, no signals from
// keys, no translation of CR, 8-bit characters; output post-processing stays
// on, so a line feed written is still a new line at column 0.
//
// One reset puts everything back on every abrupt way out: SIGTERM, SIGHUP and
// SIGINT (handlers installed by the first user, before the signal's own
// action), the fault report, `quit-return` and the program's end all reach it
// through `runtime::before_fault_report`. It is async-signal-safe: the saved
// mode is set again, and while a view owns the screen one precomputed write
// undoes the view's modes (set_reset_output).
//
// SIGWINCH writes a byte to a self-pipe that `wait_input` polls with the
// terminal, so a window-size change wakes a wait at once.
#pragma once

#include <cstddef>
#include <string>

namespace zir {
namespace tty {

// Puts standard input in raw mode for one more user; the first one saves the
// mode found. False, with nothing changed, when standard input is no
// terminal (or refuses the mode).
bool take_raw();
// One user fewer; the last one sets the saved mode again (after output
// already written has gone out: keys typed ahead stay).
void give_back();
// Whether a user holds the terminal raw.
bool raw_q();
// While held: echo and line buffering off, signals and output as saved (the
// line editor while a completion runs in the language); `set_raw` goes
// back to raw.
void set_quiet();
void set_raw();
// Drops the input the terminal holds and nobody read.
void discard_input();

// The bytes the reset writes to standard output while they are set (a view
// owns the screen); none for n = 0. Not for a signal handler.
void set_reset_output(const char* bytes, size_t n);
// Sets the saved mode again and writes the reset output: async-signal-safe.
void reset();

// Installs the signal handlers and the window-size pipe, once, and points
// `runtime::before_fault_report` at `reset`.
void install_handlers();

// What `wait_input` saw.
enum Wait : int {
    WAIT_HANG_UP = -1,   // the terminal hung up or could not be read
    WAIT_TIMEOUT = 0,
    WAIT_INPUT = 1,      // bytes were appended
    WAIT_RESIZE = 2,     // the window changed size
};
// Waits up to `timeout_ms` (-1: no limit) for input on standard input (read
// and appended to `into`) or a window-size change. With `into` null the
// terminal is not polled: only the time-out and a size change end the wait.
int wait_input(int timeout_ms, std::string* into);

}  // namespace tty
}  // namespace zir
