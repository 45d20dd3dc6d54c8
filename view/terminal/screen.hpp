// The terminal backend's screen: the repaint of a frame and the flush that
// turns the cell buffer (cells.hpp) into terminal output.
//
// The first frame, and the one after the view was erased, resized or moved to
// another screen, is written whole: the view's start, every row, a reset of
// the graphic rendition, the caret. Every later frame writes only the cells
// whose look changed since the last frame, in runs, each reached by the
// shortest cursor move; a frame that changed nothing writes nothing. Either
// way a frame's bytes leave in one write.
//
// The flush keeps a copy of what the terminal shows: for each column the
// character written there and the rendition the terminal drew it with, as
// our own escapes left it. Cells that cannot be written as they stand are
// written so that every row still takes exactly its width in columns: a
// control character, a zero-width mark or the second half of a wide
// character with no first half is a space, a wide character whose second
// column holds something else is a space, a code point that is not a
// character is U+FFFD, a masked cell is "*" (a masked wide character: "*" and
// a space).
#pragma once

#include <string>
#include <vector>

#include "view/terminal/cells.hpp"
#include "view/terminal/gui.hpp"

namespace zir {
namespace gui {

// Where a frame's bytes go: the descriptor `fd`, or when `memory` is set,
// appended to that string (tests, benchmarks).
struct Sink {
    int fd = 1;
    std::string* memory = nullptr;
};

// The view on the terminal. The terminal modes set `alternate` and the origin
// row (from the cursor position report); the print hooks erase the view and
// then reset `cursor_row` and `drawn`.
struct ScreenState {
    bool alternate = false;   // on the alternate screen: the view starts at the terminal's row 0
    i32 origin_row = 0;       // inline: the terminal row of the view's first row
    i32 cursor_row = 0;       // rows the cursor sits below the view's first row after the last flush
    bool drawn = false;       // the view is on the terminal as the last flush left it
    i32 caret_x = -1;         // the caret in buffer cells, placed by the focused widget's renderer
    i32 caret_y = -1;         //   while a frame is painted (-1: none)
    Sink sink;
};
extern ScreenState screen;

// Writes all of the bytes to the sink; false when the descriptor refused
// them.
bool write_sink(const std::string& bytes);

// The frame output buffer: one frame's bytes, written by the flush.
extern std::string frame_output;

// Sizes the cell buffer to the window record's rectangle cut to the terminal;
// nothing unless the UI is active.
void resize_buffer(const WindowRecord* r);
// Every cell of the buffer empty.
void clear_buffer();
// Each cell of the rectangle (cut to the buffer) a space on `bg`.
void fill_cells(i32 x, i32 y, i32 width, i32 height, u32 bg);

// Append to the frame output buffer: the escape of a colour word, and the
// escapes that change the rendition of `previous` into that of `cell`.
void write_colour(u32 word, bool foreground);
void write_attributes(const ScreenCell& previous, const ScreenCell& cell);

// The repaint of a frame, run by the event loop each frame: the view's anchor,
// then, when the redraw flag is set, the current window painted into the
// buffer and flushed with the cursor shown at the focused widget's caret.
void render_frame();

// Writes the cell buffer to the terminal: whole or as the changes since the
// last flush (above), with the caret placed at (screen.caret_x, caret_y) and
// the cursor shown there when `caret` is set, hidden otherwise. Answers false
// when the write failed (the next frame is then written whole).
bool flush_frame(bool caret);

// The next flush writes the frame whole: after the view was erased from the
// terminal, the terminal resized, or the view moved to another screen.
void write_next_frame_whole();

// At the end of the outermost event loop: moves the cursor below the view so
// that later output starts there, and frees the buffer.
void leave_view();

}  // namespace gui
}  // namespace zir
