// Painting of widgets: see render.hpp.
#include "view/terminal/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/image.hpp"
#include "datatypes/image_backend.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/tuple.hpp"
#include "runtime/char_width.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "view/terminal/draw.hpp"

namespace zir {
namespace gui {

using collector::RootCell;

namespace {

constexpr i32 MAX_DEPTH = 256;   // as deep as destroying a view goes
constexpr u32 ESC = 27;
constexpr u32 LOWER_HALF_BLOCK = 0x2584;
constexpr i32 PARAMETER_MAX = 65535;   // a larger SGR parameter reads as this

const Cell* facet(const Cell* face, i32 i) { return context::value_at(context::cell_of(face->w1), i); }

// Para fields by position.
constexpr i32 PARA_OBJ_ALIGN = 3, PARA_OBJ_V_ALIGN = 4, PARA_OBJ_WRAP = 5;
constexpr i32 FONT_OBJ_COLOR = 4;

bool word_is(const Cell* c, i32 canonical) {
    return any_word_q(TYPE_OF(c)) && canonical && symbol::resolve(i32(c->w2)) == canonical;
}

// The colour word of a tuple through the palette; the default colour for
// anything else.
u32 tuple_colour(const Cell* c) { return TYPE_OF(c) == TYPE_TUPLE ? rgb_to_256(tuple_rgb(c)) : 0; }

// A true colour at colour level 4, else its nearest palette colour.
u32 true_colour(u32 r, u32 g, u32 b) {
    if (backend.color_support == 4) return colour_word(COLOUR_TRUE, r << 16 | g << 8 | b);
    return rgb_to_256(r | g << 8 | b << 16);
}

// A pixel word (0xAARRGGBB) as a colour word.
u32 pixel_colour(u32 pixel) { return true_colour(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF); }

// --- Cells of the buffer ------------------------------------------------------------

// Before columns [x1, x2) of row y are written: a wide character cut in two
// by the edge of the range leaves a space on the half outside it, so that no
// row holds a first half without its continuation or the reverse.
void split_wide(i32 x1, i32 x2, i32 y) {
    CellBuffer& b = cell_buffer;
    if (x1 > 0 && x1 < b.width && (b.at(x1, y).attrs & ATTR_CONTINUATION)) b.at(x1 - 1, y).code = ' ';
    if (x2 > 0 && x2 < b.width && (b.at(x2, y).attrs & ATTR_CONTINUATION)) {
        ScreenCell& c = b.at(x2, y);
        c.code = ' ';
        c.attrs &= ~ATTR_CONTINUATION;
    }
}

// Every cell of the rectangle (inside the buffer) a space on `bg`, with no
// attribute left by what was painted there before.
void blank(const ClipRect& r, u32 bg) {
    for (i32 y = r.y1; y < r.y2; y++) {
        split_wide(r.x1, r.x2, y);
        for (i32 x = r.x1; x < r.x2; x++) cell_buffer.at(x, y) = ScreenCell{' ', bg, 0, 0};
    }
}

// Writes a character of display width `width` (1 or 2) at (x, y), keeping
// the cell's background unless `bg` is given.
void put_char(i32 x, i32 y, i32 width, u32 code, u32 fg, u32 attrs, const u32* bg) {
    split_wide(x, x + width, y);
    // The flush writes a code point as it is: a control character would act
    // on the terminal.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) code = ' ';
    for (i32 i = 0; i < width; i++) {
        ScreenCell& c = cell_buffer.at(x + i, y);
        c.code = code;
        c.fg = fg;
        if (bg) c.bg = *bg;
        c.attrs = i == 0 ? attrs : attrs | ATTR_CONTINUATION;
    }
}

// --- Walking text --------------------------------------------------------------------

// The characters of a string from its head, each with its place, escape
// sequences taken out when the flags ask (changing `pen`). `f` answers false
// to stop the walk.
template <typename F>
void walk_text(const Cell* text, i32 limit, u32 flags, ScreenCell* pen, F f) {
    TextWalker walk(limit);
    i32 n = string::zs_abs_length(text);
    for (i32 i = series::head_index(text); i < n; i++) {
        u32 cp = string::get_char_at(text, i);
        if (cp == ESC && (flags & RENDER_ESCAPES)) {
            i32 taken = parse_escape(text, i, pen);
            if (taken > 0) {
                i += taken - 1;
                continue;
            }
        }
        TextPlace at = walk.place(cp);
        if (!f(cp, at)) return;
    }
}

// Where a placed character of width `width` lands in the clip: false when it
// is not drawn there (a line feed, a zero-width mark, outside or cut by the
// clip). `stop` is set once its line is below the clip.
bool cell_of(u32 cp, TextPlace at, i32 x, i32 y, const ClipRect& clip, i32* column, i32* row, i32* width,
             bool* stop) {
    i64 r = i64(y) + at.line;
    if (r >= clip.y2) {
        *stop = true;
        return false;
    }
    if (cp == '\n' || r < clip.y1) return false;
    *width = unicode::char_width(cp);
    if (*width == 0) return false;
    i64 c = i64(x) + at.column;
    if (c < clip.x1 || c + *width > clip.x2) return false;
    *column = i32(c);
    *row = i32(r);
    return true;
}

// --- Escape sequences ------------------------------------------------------------------

// An extended colour at parameters[k] (38 or 48): "5;n" a palette index,
// "2;r;g;b" a true colour. Answers how many parameters after the 38 or 48 it
// took (all that are left when it is cut short).
i32 extended_colour(ScreenCell* pen, const i32* p, i32 k, i32 count) {
    u32* target = p[k] == 38 ? &pen->fg : &pen->bg;
    if (k + 1 >= count) return 0;
    if (p[k + 1] == 5) {
        if (k + 2 >= count) return count - k - 1;
        if (p[k + 2] <= 255) *target = colour_word(COLOUR_PALETTE, u32(p[k + 2]));
        return 2;
    }
    if (p[k + 1] == 2) {
        if (k + 4 >= count) return count - k - 1;
        if (p[k + 2] <= 255 && p[k + 3] <= 255 && p[k + 4] <= 255)
            *target = true_colour(u32(p[k + 2]), u32(p[k + 3]), u32(p[k + 4]));
        return 4;
    }
    return 0;
}

void apply_sgr_list(ScreenCell* pen, const i32* p, i32 count) {
    for (i32 k = 0; k < count; k++) {
        if (p[k] == 38 || p[k] == 48) k += extended_colour(pen, p, k, count);
        else apply_sgr(pen, p[k]);
    }
}

}  // namespace

// --- Cells from floats ----------------------------------------------------------------

i32 whole_cells(float f) {
    if (std::isnan(f)) return 0;
    return i32(std::clamp(std::floor(f), float(-CELL_LIMIT), float(CELL_LIMIT)));
}

i32 add_cells(i32 a, i32 b) { return i32(std::clamp<i64>(i64(a) + b, -CELL_LIMIT, CELL_LIMIT)); }

// --- Flags, colours ---------------------------------------------------------------------

u32 para_flags(const Cell* para) {
    if (!object_field_q(para, PARA_OBJ_PARENT)) return 0;
    u32 flags = 0;
    const Cell* wrap = facet(para, PARA_OBJ_WRAP);
    if (TYPE_OF(wrap) == TYPE_LOGIC && wrap->w1) flags |= PARA_WRAP;
    const Cell* align = facet(para, PARA_OBJ_ALIGN);
    if (word_is(align, backend_symbol("center"))) flags |= PARA_CENTER;
    else if (word_is(align, backend_symbol("right"))) flags |= PARA_RIGHT;
    const Cell* v_align = facet(para, PARA_OBJ_V_ALIGN);
    if (word_is(v_align, backend_symbol("middle"))) flags |= PARA_MIDDLE;
    else if (word_is(v_align, backend_symbol("bottom"))) flags |= PARA_BOTTOM;
    return flags;
}

u32 tuple_rgb(const Cell* tuple) { return tuple->w1; }

u32 font_color(const Cell* font) {
    if (!object_field_q(font, FONT_OBJ_PARENT)) return 0;
    const Cell* color = facet(font, FONT_OBJ_COLOR);
    return TYPE_OF(color) == TYPE_TUPLE ? tuple_rgb(color) : 0;
}

u32 face_font_colour(const Cell* face) {
    const Cell* font = facet(face, FACE_OBJ_FONT);
    return object_field_q(font, FONT_OBJ_PARENT) ? tuple_colour(facet(font, FONT_OBJ_COLOR)) : 0;
}

// --- Image cells --------------------------------------------------------------------------

CellList* alloc_cell_list(i32 count, i32 width) {
    auto* list = static_cast<CellList*>(std::calloc(1, sizeof(CellList) + size_t(count) * sizeof(ScreenCell)));
    if (!list) return nullptr;
    list->count = count;
    list->width = width;
    return list;
}

void make_image_cells(Widget* w) {
    std::free(w->image_cells);
    w->image_cells = nullptr;
    const Cell* image = facet(&w->face, FACE_OBJ_IMAGE);
    if (TYPE_OF(image) != TYPE_IMAGE || image::count_of(image) == 0 || !image_backend::bitmap_of(image->w2)) return;
    i32 columns, rows;
    widget_size(w, &columns, &rows);
    columns = std::min(columns, IMAGE_MAX_COLUMNS);
    rows = std::min(rows, IMAGE_MAX_ROWS);
    if (columns <= 0 || rows <= 0) return;
    // Scaling allocates: the widget's handle keeps it while nothing else
    // does yet (a view being made), the source image is held.
    stack::KeepTop restore;
    push_widget_handle(w);
    RootCell source(*image);
    RootCell scaled;
    image::make_at(scaled.get(), image_backend::scale(source->w2, columns, rows * 2));
    const u32* pixels = image_backend::bitmap_of(scaled->w2)->pixels();
    CellList* list = alloc_cell_list(columns * rows, columns);
    if (!list) {
        image_backend::release(scaled->w2);
        fire(ERR_INTERNAL, "no-memory");
    }
    for (i32 row = 0; row < rows; row++)
        for (i32 column = 0; column < columns; column++) {
            u32 upper = pixels[size_t(2 * row) * size_t(columns) + size_t(column)];
            u32 lower = pixels[size_t(2 * row + 1) * size_t(columns) + size_t(column)];
            ScreenCell& c = list->cells()[size_t(row) * size_t(columns) + size_t(column)];
            if ((upper >> 24) == 0) {
                c = ScreenCell{' ', 0, 0, 0};
                continue;
            }
            c = ScreenCell{LOWER_HALF_BLOCK, pixel_colour(upper), pixel_colour(lower), 0};
        }
    image_backend::release(scaled->w2);
    w->image_cells = list;
}

// --- Escape sequences ---------------------------------------------------------------------

void apply_sgr(ScreenCell* pen, i32 code) {
    // The attribute each of the codes 0..9 sets (6, rapid blink, none).
    static constexpr u32 SETS[10] = {0,          ATTR_BOLD, ATTR_DIM,    ATTR_ITALIC, ATTR_UNDERLINE,
                                     ATTR_BLINK, 0,         ATTR_REVERSE, ATTR_HIDDEN, ATTR_STRIKE};
    if (code == 0) {
        pen->bg = pen->fg = pen->attrs = 0;
    } else if (code >= 1 && code <= 9) {
        pen->attrs |= SETS[code];
    } else if (code >= 21 && code <= 29) {
        pen->attrs &= ~SETS[code - 20];
    } else if ((code >= 30 && code <= 37) || code == 39) {
        pen->fg = colour_word(COLOUR_BASIC, u32(code - 30));
    } else if ((code >= 40 && code <= 47) || code == 49) {
        pen->bg = colour_word(COLOUR_BASIC, u32(code - 40));
    } else if (code >= 90 && code <= 97) {
        pen->fg = colour_word(COLOUR_BASIC, u32(code - 80));
    } else if (code >= 100 && code <= 107) {
        pen->bg = colour_word(COLOUR_BASIC, u32(code - 90));
    }
}

i32 parse_escape(const Cell* text, i32 index, ScreenCell* pen) {
    i32 n = string::zs_abs_length(text);
    if (index + 1 >= n || string::get_char_at(text, index) != ESC || string::get_char_at(text, index + 1) != '[')
        return 0;
    i32 parameters[ESCAPE_PARAMETERS];
    i32 count = 0, value = 0;
    bool plain = true;   // parameters of digits and ';' only
    for (i32 i = index + 2; i < n; i++) {
        u32 c = string::get_char_at(text, i);
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + i32(c - '0'), PARAMETER_MAX);
        } else if (c == ';') {
            if (count < ESCAPE_PARAMETERS) parameters[count] = value;
            count++;
            value = 0;
        } else if (c >= 0x20 && c <= 0x3F) {
            plain = false;   // private parameters (':', '<' .. '?') and intermediates
        } else if (c >= 0x40 && c <= 0x7E) {
            if (count < ESCAPE_PARAMETERS) parameters[count] = value;
            count++;
            if (c == 'm' && plain) apply_sgr_list(pen, parameters, std::min(count, ESCAPE_PARAMETERS));
            return i - index + 1;
        } else {
            return i - index;   // not part of a sequence: it ends before it, without effect
        }
    }
    return n - index;
}

// --- Text ---------------------------------------------------------------------------------

TextPlace text_block_size(const Cell* text, i32 limit, u32 flags) {
    ScreenCell pen{};
    TextWalker walk(limit);
    walk_text(text, limit, flags, &pen, [&](u32 cp, TextPlace) {
        walk.place(cp);
        return true;
    });
    return {walk.widest(), walk.lines()};
}

TextPlace align_text(const Cell* text, i32 width, i32 height, u32 para, u32 flags) {
    TextPlace size = text_block_size(text, (para & PARA_WRAP) ? std::max(width, 0) : -1, flags);
    TextPlace offset{0, 0};
    if (size.column < width) {
        if (para & PARA_CENTER) offset.column = (width - size.column) / 2;
        else if (para & PARA_RIGHT) offset.column = width - size.column;
    }
    if (size.line < height) {
        if (para & PARA_MIDDLE) offset.line = (height - size.line) / 2;
        else if (para & PARA_BOTTOM) offset.line = height - size.line;
    }
    return offset;
}

void draw_text(const Cell* text, i32 x, i32 y, const ClipRect& clip, TextState& state) {
    ScreenCell& pen = state.pen;
    u32 low = state.flags & RENDER_ATTRIBUTES;
    bool stop = false;
    walk_text(text, state.limit, state.flags, &pen, [&](u32 cp, TextPlace at) {
        i32 column, row, width;
        if (cell_of(cp, at, x, y, clip, &column, &row, &width, &stop))
            put_char(column, row, width, cp, pen.fg, pen.attrs | low, nullptr);
        return !stop;
    });
}

void draw_cells(const CellList* list, i32 x, i32 y, const ClipRect& clip, const TextState& state) {
    TextWalker walk(state.limit);
    u32 low = state.flags & RENDER_ATTRIBUTES;
    bool stop = false;
    for (i32 i = 0; i < list->count && !stop; i++) {
        const ScreenCell& c = list->cells()[i];
        i32 column, row, width;
        if (cell_of(c.code, walk.place(c.code), x, y, clip, &column, &row, &width, &stop))
            put_char(column, row, width, c.code, c.fg, c.attrs | low, &c.bg);
    }
}

// --- Geometry -------------------------------------------------------------------------------

void widget_size(const Widget* w, i32* width, i32* height) {
    *width = whole_cells(w->x2 - w->x1);
    *height = whole_cells(w->y2 - w->y1);
}

void absolute_offset(const Widget* w, i32* x, i32* y) {
    *x = *y = 0;
    for (i32 depth = 0; w && !window_q(w) && depth <= MAX_DEPTH; w = w->parent, depth++) {
        *x = add_cells(*x, whole_cells(w->x1));
        *y = add_cells(*y, whole_cells(w->y1));
    }
}

void to_widget_coordinates(const Widget* w, float* x, float* y) {
    for (i32 depth = 0; w && w->parent && depth <= MAX_DEPTH; w = w->parent, depth++) {
        *x -= w->x1;
        *y -= w->y1;
    }
}

i32 pane_count(const Cell* face) {
    if (!face_q(face)) return 0;
    const Cell* pane = facet(face, FACE_OBJ_PANE);
    return TYPE_OF(pane) == TYPE_BLOCK ? std::max(series::rest_length(pane), 0) : 0;
}

const Cell* pane_end(const Cell* face) {
    if (!face_q(face)) return nullptr;
    const Cell* pane = facet(face, FACE_OBJ_PANE);
    if (TYPE_OF(pane) != TYPE_BLOCK) return nullptr;
    return block::cell_at(pane->w2, block::cell_count(series::buffer_of(pane)));
}

Widget* hit_test(Widget* w, float x, float y) {
    i32 count = pane_count(&w->face);
    const Cell* end = pane_end(&w->face);
    for (i32 i = 1; i <= count; i++) {
        Widget* child = face_handle_q(end - i);
        // A face shown under another parent has its box relative to that one.
        if (!child || child->parent != w || (child->flags & WIDGET_FLAG_HIDDEN)) continue;
        if (child->x1 <= x && x < child->x2 && child->y1 <= y && y < child->y2) return child;
    }
    return nullptr;
}

ClipRect clip_box(i32 x, i32 y, const Widget* w) {
    i32 width, height;
    widget_size(w, &width, &height);
    ClipRect r{x, y, add_cells(x, width), add_cells(y, height)};
    auto cut = [&r](i32 x1, i32 y1, i32 x2, i32 y2) {
        r.x1 = std::max(r.x1, x1);
        r.y1 = std::max(r.y1, y1);
        r.x2 = std::min(r.x2, x2);
        r.y2 = std::min(r.y2, y2);
    };
    // Each ancestor's absolute position is the child's less the child's offset.
    i32 ax = x, ay = y;
    i32 depth = 0;
    for (const Widget* c = w; c->parent && !window_q(c->parent) && depth <= MAX_DEPTH; c = c->parent, depth++) {
        ax = add_cells(ax, -whole_cells(c->x1));
        ay = add_cells(ay, -whole_cells(c->y1));
        widget_size(c->parent, &width, &height);
        cut(ax, ay, add_cells(ax, width), add_cells(ay, height));
    }
    cut(0, 0, cell_buffer.width, cell_buffer.height);
    return r;
}

// --- Painting -----------------------------------------------------------------------------------

namespace {

// `hint` in a face's `options` block with a string after it (null when not).
const Cell* hint_of(const Cell* face) {
    const Cell* options = facet(face, FACE_OBJ_OPTIONS);
    if (TYPE_OF(options) != TYPE_BLOCK) return nullptr;
    i32 hint = backend_symbol("hint");
    i32 n = block::cell_count(series::buffer_of(options));
    for (i32 i = series::head_index(options); i + 1 < n; i++)
        if (word_is(block::cell_at(options->w2, i), hint)) {
            const Cell* value = block::cell_at(options->w2, i + 1);
            return TYPE_OF(value) == TYPE_STRING ? value : nullptr;
        }
    return nullptr;
}

void draw_image_cells(const CellList* list, i32 x, i32 y, const ClipRect& clip) {
    if (list->width <= 0) return;
    i32 rows = list->count / list->width;
    for (i32 j = std::max(0, clip.y1 - y); j < rows && i64(y) + j < clip.y2; j++) {
        i32 first = std::max(0, clip.x1 - x), last = std::min(list->width, clip.x2 - x);
        if (first >= last) return;
        split_wide(x + first, x + last, y + j);
        const ScreenCell* row = list->cells() + size_t(j) * size_t(list->width);
        for (i32 i = first; i < last; i++) cell_buffer.at(x + i, y + j) = row[i];
    }
}

}  // namespace

i32 render_face(i32 x, i32 y, Widget* w, u32 flags) {
    const Cell* face = &w->face;
    ClipRect clip = clip_box(x, y, w);
    if (clip.empty()) return 0;
    u32 bg = tuple_colour(facet(face, FACE_OBJ_COLOR));
    u32 fg = face_font_colour(face);
    u32 para = para_flags(facet(face, FACE_OBJ_PARA));
    i32 width, height;
    widget_size(w, &width, &height);
    i32 limit = (para & PARA_WRAP) ? std::max(width, 0) : -1;

    blank(clip, bg);
    if (w->image_cells) draw_image_cells(static_cast<const CellList*>(w->image_cells), x, y, clip);
    if (w->ui_text) {
        Cell ui;
        cell::init(&ui, TYPE_STRING);
        ui.w2 = w->ui_text;
        TextState state{{0, bg, fg, 0}, flags, limit};
        draw_text(&ui, x, y, clip, state);
    }
    if (!(flags & RENDER_NO_TEXT)) {
        const Cell* type = facet(face, FACE_OBJ_TYPE);
        const Cell* text = facet(face, FACE_OBJ_TEXT);
        u32 text_flags = flags;
        if (word_is(type, backend_symbol("rich-text"))) {
            // Laid out by the rich-text widget (its data), with the styles' colours.
            if (w->data) {
                TextState state{{0, bg, fg, 0}, flags, limit};
                draw_cells(reinterpret_cast<const CellList*>(w->data), x, y, clip, state);
            }
            text = nullptr;
        } else if (TYPE_OF(text) != TYPE_STRING || series::rest_length(text) <= 0) {
            text = hint_of(face);
            // The hint is no secret: a password field shows it as it is.
            text_flags = (flags | RENDER_DIM) & ~RENDER_MASKED;
        }
        if (text) {
            TextPlace offset = align_text(text, width, height, para, text_flags);
            TextState state{{0, bg, fg, 0}, text_flags, limit};
            draw_text(text, add_cells(x, offset.column), add_cells(y, offset.line), clip, state);
        }
    }
    draw_face_facet(w, x, y, clip);
    return 0;
}

void put_narrow(i32 x, i32 y, u32 code, const u32* fg) {
    if (!cell_buffer.inside(x, y)) return;
    split_wide(x, x + 1, y);
    ScreenCell& c = cell_buffer.at(x, y);
    c.code = code;
    if (fg) c.fg = *fg;
    c.attrs = 0;
}

i32 render_default(Widget* w, i32 x, i32 y) {
    return render_face(x, y, w, RENDER_ESCAPES | ((w->flags & WIDGET_FLAG_PASSWORD) ? u32(RENDER_MASKED) : 0u));
}

namespace {

void paint(Widget* w, i32 x, i32 y, i32 depth) {
    if (depth > MAX_DEPTH || (w->flags & WIDGET_FLAG_HIDDEN)) return;
    RootCell face(w->face);
    w->on_render(w, x, y);
    // A renderer that runs code may destroy its own widget.
    if (face_handle_q(face.get()) != w) return;
    // The pane is read again at every child: a renderer may run code.
    for (i32 i = 0; i < pane_count(face.get()); i++) {
        Cell child_face = *(pane_end(face.get()) - pane_count(face.get()) + i);
        Widget* child = face_handle_q(&child_face);
        if (!child || child->parent != w) continue;
        paint(child, add_cells(x, whole_cells(child->x1)), add_cells(y, whole_cells(child->y1)), depth + 1);
        if (face_handle_q(face.get()) != w) return;
    }
}

}  // namespace

void paint_window(Widget* window) {
    if (window) paint(window, 0, 0, 0);
}

}  // namespace gui
}  // namespace zir
