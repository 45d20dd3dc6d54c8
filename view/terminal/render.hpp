// The terminal backend's painting: the face renderer that paints a widget
// into the cell buffer (cells.hpp), the text it draws with embedded SGR
// sequences, the image cells of a face, the walk over a window's widgets,
// and the geometry the renderer, the event loop and the widgets share
// (sizes, offsets, clip rectangles, hit test).
//
// Positions reach cells through `whole_cells`: a float offset or size that
// is NaN or huge never converts with undefined behaviour.
#pragma once

#include "view/terminal/cells.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/text_walk.hpp"

namespace zir {
namespace gui {

// --- Cells from floats ----------------------------------------------------------

// A coordinate in whole cells: floored, NaN as 0, clamped to +-CELL_LIMIT.
constexpr i32 CELL_LIMIT = 1000000000;
i32 whole_cells(float f);
// a + b clamped to +-CELL_LIMIT: sums along a widget chain never overflow.
i32 add_cells(i32 a, i32 b);

// --- Flags ----------------------------------------------------------------------

// Render flags: the last argument of `render_face`. The low 12 bits are
// attribute bits OR-ed into every text cell.
enum RenderFlag : u32 {
    RENDER_DIM = 0x4,           // the hint of an empty field
    RENDER_REVERSE = 0x8,       // a focused button, check or radio
    RENDER_MASKED = 0x800,      // password text
    RENDER_ESCAPES = 0x1000,    // SGR sequences embedded in the text apply
    RENDER_NO_TEXT = 0x2000,    // the face text is not drawn
    RENDER_ATTRIBUTES = 0xFFF   // the bits given to text cells
};

// Para flags (`para_flags`).
enum ParaFlag : u32 {
    PARA_RIGHT = 0x1,
    PARA_CENTER = 0x2,
    PARA_MIDDLE = 0x4,
    PARA_BOTTOM = 0x8,
    PARA_WRAP = 0x20
};

// A para! object's `align`, `v-align` and `wrap?` as flags; 0 for anything
// that is not a para.
u32 para_flags(const Cell* para);

// --- Cell lists -----------------------------------------------------------------

// Cells kept outside the buffer: a widget's image cells (`width` to a row)
// and a rich-text widget's laid-out text (one cell a character, `width`
// unused). One block of the C heap: the header, then `count` cells.
struct CellList {
    i32 count;
    i32 width;
    u64 pad;   // the cells start 16 bytes in
    ScreenCell* cells() { return reinterpret_cast<ScreenCell*>(this + 1); }
    const ScreenCell* cells() const { return reinterpret_cast<const ScreenCell*>(this + 1); }
};
// A list of `count` zero cells (null when the heap refuses).
CellList* alloc_cell_list(i32 count, i32 width);

// Image cells are made for at most this many columns and rows: more than a
// terminal shows, and a bound on what a huge face size may cost.
constexpr i32 IMAGE_MAX_COLUMNS = 1024;
constexpr i32 IMAGE_MAX_ROWS = 512;

// Makes the widget's image cells again from its face's `image` (the old
// ones freed): the image scaled to the widget's width x twice its height,
// each cell a lower half block U+2584 with the upper pixel as background and
// the lower as foreground, or a space in default colours where the upper
// pixel is fully transparent. No cells for anything but a non-empty image!,
// an image whose pixels were released, or a widget without area.
void make_image_cells(Widget* w);

// --- Text -------------------------------------------------------------------------

// A rectangle of buffer cells, x2 and y2 past the last.
struct ClipRect {
    i32 x1, y1, x2, y2;
    bool empty() const { return x1 >= x2 || y1 >= y2; }
};

// How a text is drawn: the pen (colours and attributes; its code unused),
// the render flags, and the width lines are broken at (-1: only at line
// feeds).
struct TextState {
    ScreenCell pen;
    u32 flags;
    i32 limit;
};

// Applies one SGR code to the pen: 0 resets it, 1..9 set attributes, 21..29
// clear them, 30..37 39 90..97 foreground, 40..47 49 100..107 background
// (basic colour numbers); others change nothing.
void apply_sgr(ScreenCell* pen, i32 code);

// Reads the escape sequence at `index` (absolute, an ESC) of a string: CSI
// sequences only (ESC '['). Answers the code units it takes, 0 when the ESC
// starts no CSI sequence. SGR ('m') applies its parameters in order (at most
// ESCAPE_PARAMETERS; those past are read and ignored): "38;5;n" and
// "48;5;n" as palette colours, "38;2;r;g;b" and "48;2;r;g;b" as true colour
// (through `rgb_to_256` below colour level 4). Every other sequence, cursor
// moves and erasing among them, is read to its final byte without effect; a
// sequence the text cuts short takes what is left of it.
constexpr i32 ESCAPE_PARAMETERS = 16;
i32 parse_escape(const Cell* text, i32 index, ScreenCell* pen);

// The size (widest line, line count) of a string's text as `draw_text`
// places it: broken at `limit` (-1: not), and with RENDER_ESCAPES in
// `flags` the escape sequences taking no place.
TextPlace text_block_size(const Cell* text, i32 limit, u32 flags);

// The offset of a text block inside a box of width x height: centred or
// right-aligned, middle or bottom by the para flags; none along a side the
// text does not fit.
TextPlace align_text(const Cell* text, i32 width, i32 height, u32 para, u32 flags);

// Draws a string's text from its head, its block's top-left at (x, y), into
// the cells of `clip`: each character goes to the place the text walker
// gives it (text_walk.hpp), with the pen's foreground and its attributes OR
// the low bits of the flags; the cells keep their background. A character
// that does not fit whole inside the clip is not drawn; a wide character's
// second cell is its continuation; a control character is drawn as a space
// (the flush writes code points as they are); a zero-width code point takes
// no column and is not stored: a cell holds one code point, so the mark is
// not shown rather than shown on a cell of its own.
void draw_text(const Cell* text, i32 x, i32 y, const ClipRect& clip, TextState& state);
// The same over laid-out cells: each cell's code point placed as a
// character, drawn with the cell's own colours and attributes (OR the low
// bits of the flags).
void draw_cells(const CellList* list, i32 x, i32 y, const ClipRect& clip, const TextState& state);

// --- Geometry -----------------------------------------------------------------------

// The widget's width and height in cells.
void widget_size(const Widget* w, i32* width, i32* height);
// The sums of the offsets of the widget and its ancestors below the window.
void absolute_offset(const Widget* w, i32* x, i32* y);
// A point relative to the widget's window as relative to the widget: minus
// the offsets of the widget and its parents up to (without) the topmost one.
void to_widget_coordinates(const Widget* w, float* x, float* y);
// The child widget under a point relative to `w`: its face's pane walked from
// the last face to the first, faces without a widget of `w`'s and hidden
// widgets passed over; null when none is there.
Widget* hit_test(Widget* w, float x, float y);
// A face's pane: the number of values from its head, and the cell past the
// last one (0 and null when `pane` is not a block). Valid until the next
// allocation.
i32 pane_count(const Cell* face);
const Cell* pane_end(const Cell* face);

// The rectangle a widget at absolute (x, y) paints: its box cut to every
// ancestor's box below the window, then to the buffer.
ClipRect clip_box(i32 x, i32 y, const Widget* w);

// A tuple's first four bytes as one word (R in the low byte; alpha 0 for a
// three-value tuple).
u32 tuple_rgb(const Cell* tuple);
// A font's `color` as such a word, 0 when the font has no tuple colour.
u32 font_color(const Cell* font);
// The foreground of a face's text: its font's `color` as a colour word (black
// included), the default colour (0) without one.
u32 face_font_colour(const Cell* face);

// --- Painting -----------------------------------------------------------------------

// Paints one widget at absolute cell (x, y): its clipped box filled with
// the face's background, its image cells, its ui text, then (unless
// RENDER_NO_TEXT) its text: a rich-text widget's laid-out cells, else the
// face `text` when a non-empty string, else a field's `hint` (an `options`
// entry) dimmed; aligned by the face's para. Answers 0.
i32 render_face(i32 x, i32 y, Widget* w, u32 flags);

// Writes one narrow character into the buffer at (x, y) (nothing outside
// it): the cell keeps its background and, when `fg` is null, its
// foreground, and loses its attributes; a wide character it cuts in two
// leaves a space on its other half.
void put_narrow(i32 x, i32 y, u32 code, const u32* fg);

// The `on_render` of every face type without a renderer of its own:
// render_face with escapes, masked for a password widget.
i32 render_default(Widget* w, i32 x, i32 y);

// Paints a window and every widget below it into `cell_buffer`: hidden
// widgets and their children are skipped; each widget's position is the sum
// of its own and its ancestors' offsets below the window; a widget's
// `on_render` runs, then its pane's widgets in pane order (later ones paint
// over earlier ones).
void paint_window(Widget* window);

}  // namespace gui
}  // namespace zir
