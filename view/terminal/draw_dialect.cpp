// The draw dialect's interpreter: see draw.hpp.
//
// A block is walked from its head: a keyword takes its arguments from the
// values that follow, each checked by datatype (a word stands for its value
// where a colour, an image, a string or an object is expected); a set-word
// is a marker, set to the block after it; a nested block runs with the same
// context. Only the primitives of draw.cpp paint; the other commands are
// checked and ignored. The blocks being run are held on the cycle guard, so
// a block met inside itself is `draw-infinite`.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "boot/system.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "evaluator/natives.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycles.hpp"
#include "runtime/fire.hpp"
#include "view/terminal/draw.hpp"

namespace zir {
namespace gui {

namespace {

// --- Keywords ---------------------------------------------------------------------

// The keywords in the order their symbols are made.
enum Keyword : i32 {
    K_LINE, K_LINE_WIDTH, K_BOX, K_TRIANGLE, K_PEN, K_FILL_PEN, K_POLYGON, K_CIRCLE, K_ANTI_ALIAS, K_FONT,
    K_TEXT, K_ELLIPSE, K_ARC, K_CURVE, K_SPLINE, K_LINE_JOIN, K_LINE_CAP, K_LINE_PATTERN, K_MATRIX, K_APPEND,
    K_PREPEND, K_INVERT_MATRIX, K_RESET_MATRIX, K_PUSH, K_CLIP, K_CROP, K_REPLACE, K_INTERSECT, K_UNION, K_XOR,
    K_EXCLUDE, K_COMPLEMENT, K_ROTATE, K_SCALE, K_TRANSLATE, K_SKEW, K_TRANSFORM, K_SHAPE, K_CURV, K_HLINE,
    K_VLINE, K_MOVE, K_QCURV, K_QCURVE, K_SWEEP, K_LARGE, K_CLOSE, K_OFF, K_CLOSED, K_MITER, K_MITER_BEVEL,
    K_ROUND, K_BEVEL, K_SQUARE, K_FLAT, K_BORDER, K_REPEAT, K_REFLECT, K_LINEAR, K_RADIAL, K_DIAMOND, K_PATTERN,
    K_BITMAP, K_PAD, K_TILE, K_FLIP_X, K_FLIP_Y, K_FLIP_XY, K_CLAMP, K_SHADOW, K_INSET, K_IMAGE, KEYWORDS,
    K_NONE = -1
};

const char* const SPELLINGS[KEYWORDS] = {
    "line", "line-width", "box", "triangle", "pen", "fill-pen", "polygon", "circle", "anti-alias", "font",
    "text", "ellipse", "arc", "curve", "spline", "line-join", "line-cap", "line-pattern", "matrix", "append",
    "prepend", "invert-matrix", "reset-matrix", "push", "clip", "crop", "replace", "intersect", "union", "xor",
    "exclude", "complement", "rotate", "scale", "translate", "skew", "transform", "shape", "curv", "hline",
    "vline", "move", "qcurv", "qcurve", "sweep", "large", "close", "off", "closed", "miter", "miter-bevel",
    "round", "bevel", "square", "flat", "border", "repeat", "reflect", "linear", "radial", "diamond", "pattern",
    "bitmap", "pad", "tile", "flip-x", "flip-y", "flip-xy", "clamp", "shadow", "inset", "image"};

// (symbol, keyword), sorted by symbol.
std::vector<std::pair<i32, Keyword>> keyword_table;

Keyword keyword_by_symbol(i32 s) {
    auto it = std::lower_bound(keyword_table.begin(), keyword_table.end(), std::make_pair(s, K_NONE));
    return it != keyword_table.end() && it->first == s ? it->second : K_NONE;
}

// A word's keyword: by its own spelling (`pen`, made as it is spelt, differs
// from the currency word `PEN` made before it), else by its canonical twin.
Keyword keyword_of(const Cell* c, u32 type = TYPE_WORD) {
    if (!c || TYPE_OF(c) != type) return K_NONE;
    Keyword k = keyword_by_symbol(i32(c->w2));
    return k != K_NONE ? k : keyword_by_symbol(symbol::resolve(i32(c->w2)));
}

// The nesting of draw blocks is bounded below the cycle guard's capacity,
// which other walks share.
constexpr i32 MAX_NESTING = 256;

// A silent stop (`system/view/silent?`): caught by the run.
struct SilentStop {};

// --- Reading a block ---------------------------------------------------------------

struct Walk {
    DrawContext& ctx;
    Cell block;   // the block being walked, from its head
    i32 depth;

    i32 tail() const { return block::cell_count(series::buffer_of(&block)); }
    // The value at position i, null past the tail.
    const Cell* at(i32 i) const { return i < tail() ? block::cell_at(block.w2, i) : nullptr; }

    // The draw error at position i: the block from there.
    [[noreturn]] void fail(i32 i, bool cycle = false) const {
        const Cell* silent = boot::system_field({"view", "silent?"});
        if (silent && TYPE_OF(silent) == TYPE_LOGIC && logic::get(silent)) throw SilentStop{};
        Cell rest = block;
        rest.w1 = u32(std::min(i, tail()));
        cell::clear_new_line(&rest);
        fire(ERR_SCRIPT, cycle ? "draw-infinite" : "draw-invalid", &rest);
    }

    // The value a word stands for (read, never evaluated), or the value itself.
    // (A word not looked up yet is looked up in a copy: the block is not
    // written.) Null for a word without a value here.
    static const Cell* value_of(const Cell* c) {
        if (!c || TYPE_OF(c) != TYPE_WORD) return c;
        if (const Cell* v = context::value_cell_q(c, false)) return v;
        if (c->w1 == 0 || i32(c->w3) >= 0) return nullptr;
        i32 slot = context::find_word(c->w1, i32(c->w2), true);
        if (slot < 0) return nullptr;
        Cell probe = *c;
        probe.w3 = u32(slot);
        return context::value_cell_q(&probe, false);
    }
    bool point_q(i32 i) const {
        const Cell* c = at(i);
        return c && (TYPE_OF(c) == TYPE_PAIR || TYPE_OF(c) == TYPE_POINT2D);
    }
    bool number_q(i32 i) const {
        const Cell* c = at(i);
        return c && (TYPE_OF(c) == TYPE_INTEGER || TYPE_OF(c) == TYPE_FLOAT);
    }
    bool of_type_q(i32 i, u32 type) const {
        const Cell* c = value_of(at(i));
        return c && TYPE_OF(c) == type;
    }
    bool colour_q(i32 i) const { return of_type_q(i, TYPE_TUPLE); }
    // A value of the type as it stands (no word read).
    bool literal_q(i32 i, u32 type) const {
        const Cell* c = at(i);
        return c && TYPE_OF(c) == type;
    }
    bool is(i32 i, Keyword k) const { return keyword_of(at(i)) == k; }
    bool one_of(i32 i, std::initializer_list<Keyword> ks) const {
        Keyword k = keyword_of(at(i));
        return k != K_NONE && std::find(ks.begin(), ks.end(), k) != ks.end();
    }

    // Required arguments: the position after them, or the draw error.
    i32 point(i32 i) const {
        if (!point_q(i)) fail(i);
        return i + 1;
    }
    i32 number(i32 i) const {
        if (!number_q(i)) fail(i);
        return i + 1;
    }
    i32 of_type(i32 i, u32 type) const {
        if (!of_type_q(i, type)) fail(i);
        return i + 1;
    }
    i32 word(i32 i) const {
        const Cell* c = at(i);
        if (!c || TYPE_OF(c) != TYPE_WORD) fail(i);
        return i + 1;
    }
    // At least `least` and at most `most` points.
    i32 points(i32 i, i32 least, i32 most = 1 << 30) const {
        i32 n = 0;
        while (n < most && point_q(i + n)) n++;
        if (n < least) fail(i + n);
        return i + n;
    }
    i32 optional(i32 i, Keyword k) const { return is(i, k) ? i + 1 : i; }
    i32 optional_pen(i32 i) const { return one_of(i, {K_PEN, K_FILL_PEN}) ? i + 1 : i; }

    // Cells of the values (a pair's integers, a point's floats, checked).
    void xy(i32 i, i64* x, i64* y) const {
        const Cell* c = at(i);
        if (TYPE_OF(c) == TYPE_PAIR) {
            *x = pair::x_of(c);
            *y = pair::y_of(c);
        } else {
            *x = draw_cell(point2D::x_of(c));
            *y = draw_cell(point2D::y_of(c));
        }
    }
    void two_points(i32 i, i64* x0, i64* y0, i64* x1, i64* y1) const {
        xy(i, x0, y0);
        xy(i + 1, x1, y1);
    }
    double num(i32 i) const {
        const Cell* c = at(i);
        return TYPE_OF(c) == TYPE_INTEGER ? double(integer::get(c)) : float_::get(c);
    }
};

void draw_block(DrawContext& ctx, const Cell* block, i32 depth);

// A nested draw block at position i of the walk: refused when it is being
// run already (or nested too deep).
void run_nested(const Walk& w, i32 i, DrawContext& ctx) {
    const Cell* c = w.at(i);
    if (cycles::find_q(c->w2)) w.fail(i, true);
    if (w.depth >= MAX_NESTING) w.fail(i);
    Cell nested = *c;
    draw_block(ctx, &nested, w.depth + 1);
}

i32 optional_nested(const Walk& w, i32 i) {
    if (!w.literal_q(i, TYPE_BLOCK)) return i;
    run_nested(w, i, w.ctx);
    return i + 1;
}

// A block checked as draw commands without painting (a pattern's): the
// context's pen is not its.
void check_nested(const Walk& w, i32 i) {
    DrawContext checking = w.ctx;
    checking.paints = false;
    run_nested(w, i, checking);
}

// --- Pens ---------------------------------------------------------------------------

i32 colour_stops(const Walk& w, i32 i) {
    i32 stops = 0;
    while (w.colour_q(i)) {
        i++;
        stops++;
        if (w.literal_q(i, TYPE_FLOAT)) i++;
    }
    if (stops < 2) w.fail(i);
    return i;
}

i32 gradient(const Walk& w, i32 i, Keyword kind) {
    if (w.point_q(i)) {
        // The older form: offset, start and stop, up to three numbers, colours.
        for (i32 n = 1; n <= 2; n++)
            if (!w.literal_q(i + n, TYPE_INTEGER)) w.fail(i + n);
        i += 3;
        for (i32 n = 0; n < 3 && w.number_q(i); n++) i++;
        i32 colours = 0;
        while (w.colour_q(i)) i++, colours++;
        if (colours < 2) w.fail(i);
        return i;
    }
    i = colour_stops(w, i);
    if (kind == K_LINEAR) i = w.points(i, 1, 2);
    else if (kind == K_RADIAL) {
        if (w.point_q(i)) i++;
        i = w.number(i);
        if (w.point_q(i)) i++;
    } else {
        i = w.points(i, 1, 3);
    }
    return w.one_of(i, {K_PAD, K_REPEAT, K_REFLECT}) ? i + 1 : i;
}

i32 pen_form(const Walk& w, i32 i, bool fill) {
    if (w.is(i, K_OFF)) {
        if (fill) draw_fill_pen(w.ctx, nullptr);
        else draw_pen(w.ctx, nullptr);
        return i + 1;
    }
    if (w.colour_q(i)) {
        u32 rgba = tuple_rgb(Walk::value_of(w.at(i)));
        if (fill) draw_fill_pen(w.ctx, &rgba);
        else draw_pen(w.ctx, &rgba);
        return i + 1;
    }
    Keyword k = keyword_of(w.at(i));
    if (k == K_LINEAR || k == K_RADIAL || k == K_DIAMOND) return gradient(w, i + 1, k);
    auto mode = [&](i32 j) { return w.one_of(j, {K_TILE, K_FLIP_X, K_FLIP_Y, K_FLIP_XY, K_CLAMP}) ? j + 1 : j; };
    if (k == K_PATTERN) {
        i = mode(w.points(w.point(i + 1), 0, 2));
        if (!w.literal_q(i, TYPE_BLOCK)) w.fail(i);
        check_nested(w, i);
        return i + 1;
    }
    if (k == K_BITMAP) return mode(w.points(w.of_type(i + 1, TYPE_IMAGE), 0, 2));
    w.fail(i);
}

// --- Shapes -------------------------------------------------------------------------

// The shape sub-dialect: commands, each also as a lit-word (relative form).
void check_shape(const Walk& outer, i32 at) {
    Walk w{outer.ctx, *outer.at(at), outer.depth};
    for (i32 i = series::head_index(&w.block); i < w.tail();) {
        const Cell* c = w.at(i);
        Keyword k = keyword_of(c, TYPE_OF(c) == TYPE_LIT_WORD ? TYPE_LIT_WORD : TYPE_WORD);
        switch (k) {
        case K_MOVE: i = w.point(i + 1); break;
        case K_LINE:
        case K_CURVE:
        case K_CURV:
        case K_QCURVE:
        case K_QCURV: i = w.points(i + 1, 1); break;
        case K_HLINE:
        case K_VLINE: i = w.number(i + 1); break;
        case K_ARC:
            i = w.number(w.number(w.number(w.point(i + 1))));
            i = w.optional(w.optional(i, K_SWEEP), K_LARGE);
            break;
        case K_CLOSE: i++; break;
        default: w.fail(i);
        }
    }
}

// --- Commands -----------------------------------------------------------------------

// Runs the command at position i (a keyword); answers the position after it.
i32 command(const Walk& w, i32 i, Keyword k) {
    DrawContext& ctx = w.ctx;
    i32 a = i + 1;   // the first argument
    switch (k) {
    case K_PEN:
    case K_FILL_PEN: return pen_form(w, a, k == K_FILL_PEN);
    case K_BOX: {
        i32 next = w.point(w.point(a));
        if (w.number_q(next)) next++;   // the corner radius: ignored
        i64 x0, y0, x1, y1;
        w.two_points(a, &x0, &y0, &x1, &y1);
        draw_box(ctx, x0, y0, x1, y1);
        return next;
    }
    case K_LINE: {
        i32 next = w.points(a, 2);
        for (i32 j = a; j + 1 < next; j++) {
            i64 x0, y0, x1, y1;
            w.two_points(j, &x0, &y0, &x1, &y1);
            draw_line(ctx, x0, y0, x1, y1);
        }
        return next;
    }
    case K_TRIANGLE: {
        i32 next = w.points(a, 3, 3);
        i64 xs[3], ys[3];
        for (i32 j = 0; j < 3; j++) w.xy(a + j, &xs[j], &ys[j]);
        draw_triangle(ctx, xs, ys);
        return next;
    }
    case K_CIRCLE: {
        i32 next = w.number(w.point(a));
        if (w.number_q(next)) next++;   // a second radius: ignored
        i64 cx, cy;
        w.xy(a, &cx, &cy);
        i64 r = draw_cell(w.num(a + 1));
        if (r > 0) draw_ellipse(ctx, cx, cy, 2 * r, r);
        return next;
    }
    case K_ELLIPSE: {
        i32 next = w.point(w.point(a));
        i64 x, y;
        w.xy(a, &x, &y);
        const Cell* size = w.at(a + 1);
        double width = TYPE_OF(size) == TYPE_PAIR ? pair::x_of(size) : point2D::x_of(size);
        double height = TYPE_OF(size) == TYPE_PAIR ? pair::y_of(size) : point2D::y_of(size);
        if (width >= 1 && height >= 1) {
            i64 rx = draw_cell((width + 0.5) / 2), ry = draw_cell((height + 0.5) / 2);
            draw_ellipse(ctx, x + rx, y + ry, rx, ry);
        }
        return next;
    }
    case K_FONT: {
        i32 next = w.of_type(a, TYPE_OBJECT);
        draw_font(ctx, Walk::value_of(w.at(a)));
        return next;
    }
    case K_TEXT: {
        i32 next = w.point(a);
        const Cell* what = Walk::value_of(w.at(next));
        if (!what || (TYPE_OF(what) != TYPE_STRING && TYPE_OF(what) != TYPE_OBJECT)) w.fail(next);
        i64 x, y;
        w.xy(a, &x, &y);
        if (TYPE_OF(what) == TYPE_STRING) {
            draw_string(ctx, x, y, what, true);
        } else if (face_q(what)) {
            // A face's text, wrapped as its para says.
            Cell text = *context::value_at(context::cell_of(what->w1), FACE_OBJ_TEXT);
            u32 para = para_flags(context::value_at(context::cell_of(what->w1), FACE_OBJ_PARA));
            if (TYPE_OF(&text) == TYPE_STRING) draw_string(ctx, x, y, &text, (para & PARA_WRAP) != 0);
        }
        return next + 1;
    }
    case K_LINE_WIDTH: return w.number(a);
    case K_LINE_JOIN:
    case K_LINE_CAP:
    case K_ANTI_ALIAS: return w.word(a);
    case K_LINE_PATTERN: {
        while (w.literal_q(a, TYPE_INTEGER)) a++;
        return a;
    }
    case K_POLYGON: return w.points(a, 3);
    case K_ARC: return w.optional(w.number(w.number(w.point(w.point(a)))), K_CLOSED);
    case K_CURVE: return w.points(a, 3, 4);
    case K_SPLINE: return w.optional(w.points(a, 2), K_CLOSED);
    case K_IMAGE: {
        i32 j = w.points(w.of_type(a, TYPE_IMAGE), 0, 2);
        if (w.colour_q(j)) j++;
        j = w.optional(j, K_BORDER);
        if (w.is(j, K_CROP)) j = w.point(w.point(j + 1));
        return j;
    }
    case K_SHADOW: {
        if (w.is(a, K_OFF)) return a + 1;
        i32 j = w.point(a);
        for (i32 n = 0; n < 2 && w.number_q(j); n++) j++;
        if (w.colour_q(j)) j++;
        return w.optional(j, K_INSET);
    }
    case K_CLIP: {
        i32 j;
        if (w.point_q(a)) {
            j = w.point(a + 1);
        } else {
            if (!w.literal_q(a, TYPE_BLOCK)) w.fail(a);
            check_shape(w, a);
            j = a + 1;
        }
        if (w.one_of(j, {K_REPLACE, K_INTERSECT, K_UNION, K_XOR, K_EXCLUDE})) j++;
        return optional_nested(w, j);
    }
    case K_SHAPE:
        if (!w.literal_q(a, TYPE_BLOCK)) w.fail(a);
        check_shape(w, a);
        return a + 1;
    case K_ROTATE: {
        i32 j = w.number(w.optional_pen(a));
        if (w.point_q(j)) j++;
        return optional_nested(w, j);
    }
    case K_SCALE: return optional_nested(w, w.number(w.number(w.optional_pen(a))));
    case K_TRANSLATE: return optional_nested(w, w.point(w.optional_pen(a)));
    case K_SKEW: {
        i32 j = w.number(w.optional_pen(a));
        if (w.number_q(j)) j++;
        return optional_nested(w, j);
    }
    case K_TRANSFORM: {
        i32 j = w.optional_pen(a);
        if (w.point_q(j)) j++;
        return optional_nested(w, w.point(w.number(w.number(w.number(j)))));
    }
    case K_PUSH:
        if (!w.literal_q(a, TYPE_BLOCK)) w.fail(a);
        run_nested(w, a, ctx);
        return a + 1;
    case K_MATRIX: {
        i32 j = w.optional_pen(a);
        if (!w.literal_q(j, TYPE_BLOCK)) w.fail(j);
        const Cell* m = w.at(j);
        Walk six{ctx, *m, w.depth};
        i32 head = series::head_index(m);
        if (six.tail() - head != 6) w.fail(j);
        for (i32 n = head; n < head + 6; n++)
            if (!six.number_q(n)) w.fail(j);
        return j + 1;
    }
    case K_RESET_MATRIX:
    case K_INVERT_MATRIX: return w.optional_pen(a);
    default: w.fail(i);
    }
}

void draw_block(DrawContext& ctx, const Cell* block, i32 depth) {
    Walk w{ctx, *block, depth};
    collector::RootCell hold(w.block);
    cycles::Guard guard(w.block.w2);
    for (i32 i = series::head_index(&w.block); i < w.tail();) {
        const Cell* c = w.at(i);
        switch (TYPE_OF(c)) {
        case TYPE_WORD: {
            Keyword k = keyword_of(c);
            if (k == K_NONE) w.fail(i);
            i = command(w, i, k);
            break;
        }
        case TYPE_SET_WORD: {
            if (c->w1 == 0) w.fail(i);
            Cell marker = w.block;
            marker.w1 = u32(i + 1);
            cell::clear_new_line(&marker);
            Cell word = *c;
            context::set_in(&word, &marker, word.w1, false);
            i++;
            break;
        }
        case TYPE_BLOCK:
            run_nested(w, i, ctx);
            i++;
            break;
        default: w.fail(i);
        }
    }
}

}  // namespace

// --- Runs ------------------------------------------------------------------------------

void draw_start_up() {
    keyword_table.clear();
    for (i32 k = 0; k < KEYWORDS; k++) {
        // `pen` keeps its own spelling; the others name their twin of any case.
        i32 id = k == K_PEN ? symbol::make(SPELLINGS[k]) : symbol::make_case_insensitive(SPELLINGS[k]);
        keyword_table.emplace_back(k == K_PEN ? id : symbol::resolve(id), Keyword(k));
    }
    std::sort(keyword_table.begin(), keyword_table.end());
}

void run_draw(DrawContext& ctx, const Cell* block) {
    if (TYPE_OF(block) != TYPE_BLOCK || series::rest_length(block) <= 0) return;
    try {
        draw_block(ctx, block, 0);
    } catch (const SilentStop&) {
    }
}

void check_draw(const Cell* block) {
    DrawContext ctx;
    ctx.paints = false;
    run_draw(ctx, block);
}

void draw_face_facet(Widget* w, i32 x, i32 y, const ClipRect& clip) {
    Cell draw = *context::value_at(context::cell_of(w->face.w1), FACE_OBJ_DRAW);
    if (TYPE_OF(&draw) != TYPE_BLOCK || series::rest_length(&draw) <= 0) return;
    DrawContext ctx = widget_context(w, x, y, clip);
    try {
        CatchesErrors catching;
        run_draw(ctx, &draw);
    } catch (const LanguageError& e) {
        // Printing marks the view for redraw: shown once for the block that failed.
        if (w->draw_error_shown == draw.w2) return;
        w->draw_error_shown = draw.w2;
        LanguageError error = e;
        error::print_error(error.category, error.id, error.argc > 0 ? &error.args[0] : nullptr,
                           error.argc > 1 ? &error.args[1] : nullptr, error.argc > 2 ? &error.args[2] : nullptr);
    }
}

}  // namespace gui
}  // namespace zir
