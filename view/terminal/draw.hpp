// The draw dialect of the terminal backend: the draw context a run paints
// through, the primitives that paint cells (pen and fill colours, line, box,
// triangle, ellipse, text, font), the interpreter that walks a command block
// and checks every command's arguments, and the rich-text widget's laid-out
// cells with their styles.
//
// A run has one context: its target (a widget, or none for an image, which
// has no cells: the commands are then checked and nothing is painted), the
// origin and clip rectangle in buffer cells, and the pen state. Line and
// triangle points and the ellipse centre are buffer cells; box and text
// positions are offset by the origin. Every coordinate reaches a cell
// through a checked conversion (`draw_cell`), and every primitive cuts what
// it paints to the buffer before it steps, so a huge or NaN point costs
// nothing and writes nothing outside.
//
// The walk runs no language code: words are read, never evaluated, and a
// set-word marker is written without change handlers. A draw error raises
// `script draw-invalid` (or `draw-infinite` for a block met inside itself)
// with the command block from the offending value; with
// `system/view/silent?` on, the run stops there without a word.
#pragma once

#include "view/terminal/cells.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/render.hpp"

namespace zir {
namespace gui {

struct DrawContext {
    Widget* widget = nullptr;   // the target, or null
    bool paints = true;         // false: the commands are only checked
    i32 origin_x = 0, origin_y = 0;
    ClipRect clip{0, 0, 0, 0};
    bool pen_on = true;
    u32 pen = 0;                // colour words
    bool fill_on = false;
    u32 fill = 0;
    bool text_colour_set = false;   // by `font`
    u32 text_colour = 0;
};

// A context on a widget painted at absolute (x, y) with its clip rectangle.
DrawContext widget_context(Widget* w, i32 x, i32 y, const ClipRect& clip);

// --- Primitives -------------------------------------------------------------------

// A coordinate or a radius as a whole number of cells: floored, NaN as 0,
// clamped to +-DRAW_LIMIT, so that sums and products of a few of them stay
// well inside 64 bits.
constexpr i64 DRAW_LIMIT = i64(1) << 32;
i64 draw_cell(double v);

// Radii above this draw nothing (the midpoint ellipse's terms then stay
// within 64 bits).
constexpr i64 ELLIPSE_MAX_RADIUS = 65535;

// `pen`: null for `off`, else the RGBA word of a colour.
void draw_pen(DrawContext& ctx, const u32* rgba);
void draw_fill_pen(DrawContext& ctx, const u32* rgba);
// A segment of full blocks in the pen colour, Bresenham's cells, drawn
// whether the pen is on or off; only the part inside the buffer is stepped.
void draw_line(DrawContext& ctx, i64 x0, i64 y0, i64 x1, i64 y1);
// A box with the corners as given (any order), both included, offset by the
// origin and cut to the clip: filled with spaces on the fill colour when the
// fill is on, outlined with box-drawing characters when the pen is on.
void draw_box(DrawContext& ctx, i64 x0, i64 y0, i64 x1, i64 y1);
// A triangle: each row filled between its edges (fill on), the edges as
// lines (pen on).
void draw_triangle(DrawContext& ctx, const i64 (&x)[3], const i64 (&y)[3]);
// The midpoint ellipse around (cx, cy) with radii a and b: its outline in
// full blocks (pen on), the cells between on each row spaces on the fill
// colour (fill on). Nothing for a negative radius or one above
// ELLIPSE_MAX_RADIUS.
void draw_ellipse(DrawContext& ctx, i64 cx, i64 cy, i64 a, i64 b);
// A string's text at origin + (x, y) inside the clip, wrapped at the clip's
// right edge when `wrap`, escapes read; in the text colour, else the pen's.
void draw_string(DrawContext& ctx, i64 x, i64 y, const Cell* text, bool wrap);
// `font`: its `color` as the text colour when a tuple, else none set.
void draw_font(DrawContext& ctx, const Cell* font);

// --- The dialect ---------------------------------------------------------------------

// Makes the keyword symbols (start-up, while the library boots).
void draw_start_up();

// Runs a command block in the context. Draw errors are raised; a silent
// stop ends the run quietly.
void run_draw(DrawContext& ctx, const Cell* block);

// Step 9 of the face renderer: the face's `draw` block, when a non-empty
// block, run on the widget painted at (x, y). A failure is printed as the
// console prints errors, once: again only after the face's `draw` changes
// (printing marks the view for redraw, and the next frame would fail
// again); the rest of the frame is painted.
void draw_face_facet(Widget* w, i32 x, i32 y, const ClipRect& clip);

// `draw-image`'s part: the commands checked against an image (nothing
// painted), errors raised to the caller.
void check_draw(const Cell* block);

// --- Rich text ------------------------------------------------------------------------

// The rich-text widget's update: its laid-out cells made again from the face
// `text` (one cell a character from the text's position, on the face colour)
// and its `data` styles applied.
i32 layout_rich_text(Widget* w);
// The styles of a style block over laid-out cells: each range (a pair of
// 1-based start and length, in characters, cut to the text) followed by its
// values: a colour, `backdrop` and a colour, `bold`, `italic`, `underline`,
// `strike`, and `border`, a font name or size (which do nothing). Any other
// value is the draw error.
void apply_rich_text_styles(CellList* cells, const Cell* styles);

}  // namespace gui
}  // namespace zir
