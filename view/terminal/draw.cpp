// The draw context and the primitives that paint cells: see draw.hpp.
#include "view/terminal/draw.hpp"

#include <algorithm>
#include <cmath>

#include "datatypes/context.hpp"
#include "datatypes/series.hpp"

namespace zir {
namespace gui {

namespace {

__extension__ typedef __int128 i128;

constexpr u32 FULL_BLOCK = 0x2588;
constexpr i32 FONT_COLOR_FIELD = 4;

// Writes one narrow cell: a wide character it cuts in two leaves a space on
// the other half. `bg` null keeps the cell's background.
void put(i64 x, i64 y, u32 code, u32 fg, const u32* bg) {
    CellBuffer& b = cell_buffer;
    i32 cx = i32(x), cy = i32(y);
    ScreenCell& c = b.at(cx, cy);
    if ((c.attrs & ATTR_CONTINUATION) && cx > 0) b.at(cx - 1, cy).code = ' ';
    if (cx + 1 < b.width && (b.at(cx + 1, cy).attrs & ATTR_CONTINUATION)) {
        ScreenCell& next = b.at(cx + 1, cy);
        next.code = ' ';
        next.attrs &= ~ATTR_CONTINUATION;
    }
    c.code = code;
    c.fg = fg;
    if (bg) c.bg = *bg;
    c.attrs = 0;
}

// Cells [x1, x2] of row y, cut to the buffer, as spaces on `bg`.
void fill_row(i64 y, i64 x1, i64 x2, u32 bg) {
    if (y < 0 || y >= cell_buffer.height) return;
    x1 = std::max<i64>(x1, 0);
    x2 = std::min<i64>(x2, cell_buffer.width - 1);
    for (i64 x = x1; x <= x2; x++) put(x, y, ' ', cell_buffer.at(i32(x), i32(y)).fg, &bg);
}

void plot(const DrawContext& ctx, i64 x, i64 y) {
    if (x >= 0 && y >= 0 && x < cell_buffer.width && y < cell_buffer.height) put(x, y, FULL_BLOCK, ctx.pen, nullptr);
}

i128 floor_div(i128 a, i128 b) {
    i128 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

i64 draw_cell(double v) {
    if (std::isnan(v)) return 0;
    return i64(std::clamp(std::floor(v), -double(DRAW_LIMIT), double(DRAW_LIMIT)));
}

DrawContext widget_context(Widget* w, i32 x, i32 y, const ClipRect& clip) {
    DrawContext ctx;
    ctx.widget = w;
    ctx.origin_x = x;
    ctx.origin_y = y;
    ctx.clip = clip;
    ctx.clip.x1 = std::max(ctx.clip.x1, 0);
    ctx.clip.y1 = std::max(ctx.clip.y1, 0);
    ctx.clip.x2 = std::min(ctx.clip.x2, cell_buffer.width);
    ctx.clip.y2 = std::min(ctx.clip.y2, cell_buffer.height);
    return ctx;
}

void draw_pen(DrawContext& ctx, const u32* rgba) {
    if (!rgba) {
        ctx.pen_on = false;
        return;
    }
    ctx.pen = rgb_to_256(*rgba);
    if (!ctx.text_colour_set) ctx.text_colour = ctx.pen;
    ctx.pen_on = true;
}

void draw_fill_pen(DrawContext& ctx, const u32* rgba) {
    if (!rgba) {
        ctx.fill_on = false;
        return;
    }
    ctx.fill = rgb_to_256(*rgba);
    ctx.fill_on = true;
}

// The cells of a segment are a function of the step along its major axis:
// from the start, step k of n (the major length, m the minor one) lies
// floor((2mk + n) / 2n) along the minor axis, which is where the error term
// of Bresenham's walk (dx = |x1 - x0|, dy = -|y1 - y0|, err = dx + dy) puts
// it. So the steps whose cells lie inside the buffer are found first (an
// interval, the minor position never going back) and only those are walked.
void draw_line(DrawContext& ctx, i64 x0, i64 y0, i64 x1, i64 y1) {
    if (!ctx.paints || cell_buffer.width <= 0 || cell_buffer.height <= 0) return;
    bool x_major = std::abs(x1 - x0) >= std::abs(y1 - y0);
    i64 p0 = x_major ? x0 : y0, p1 = x_major ? x1 : y1;   // major axis
    i64 q0 = x_major ? y0 : x0, q1 = x_major ? y1 : x1;   // minor axis
    i64 major_size = x_major ? cell_buffer.width : cell_buffer.height;
    i64 minor_size = x_major ? cell_buffer.height : cell_buffer.width;
    i64 n = std::abs(p1 - p0), m = std::abs(q1 - q0);
    i64 s = p1 >= p0 ? 1 : -1, t = q1 >= q0 ? 1 : -1;
    auto minor = [&](i64 k) -> i64 { return n == 0 ? 0 : i64(floor_div(i128(2) * m * k + n, i128(2) * n)); };
    // Steps inside along the major axis: 0 <= p0 + s k < major_size.
    i64 lo = 0, hi = n;
    if (s > 0) {
        lo = std::max(lo, -p0);
        hi = std::min(hi, major_size - 1 - p0);
    } else {
        lo = std::max(lo, p0 - (major_size - 1));
        hi = std::min(hi, p0);
    }
    if (lo > hi) return;
    // Along the minor axis: minor(k) within [need_lo, need_hi].
    i64 need_lo = t > 0 ? -q0 : q0 - (minor_size - 1), need_hi = t > 0 ? minor_size - 1 - q0 : q0;
    if (need_hi < 0 || need_lo > m) return;
    i64 a = lo, b = hi + 1;   // first k in [lo, hi] with minor(k) >= need_lo
    while (a < b) {
        i64 mid = a + (b - a) / 2;
        if (minor(mid) >= need_lo) b = mid;
        else a = mid + 1;
    }
    i64 first = a;
    a = lo - 1, b = hi;   // last k in [lo, hi] with minor(k) <= need_hi
    while (a < b) {
        i64 mid = b - (b - a) / 2;
        if (minor(mid) <= need_hi) a = mid;
        else b = mid - 1;
    }
    for (i64 k = first; k <= a; k++) {
        i64 p = p0 + s * k, q = q0 + t * minor(k);
        if (x_major) plot(ctx, p, q);
        else plot(ctx, q, p);
    }
}

void draw_box(DrawContext& ctx, i64 x0, i64 y0, i64 x1, i64 y1) {
    if (!ctx.paints) return;
    i64 left = std::min(x0, x1) + ctx.origin_x, right = std::max(x0, x1) + ctx.origin_x;
    i64 top = std::min(y0, y1) + ctx.origin_y, bottom = std::max(y0, y1) + ctx.origin_y;
    const ClipRect& c = ctx.clip;
    i64 cx1 = std::max<i64>(left, c.x1), cx2 = std::min<i64>(right, c.x2 - 1);
    i64 cy1 = std::max<i64>(top, c.y1), cy2 = std::min<i64>(bottom, c.y2 - 1);
    if (cx1 > cx2 || cy1 > cy2) return;
    if (ctx.fill_on)
        for (i64 y = cy1; y <= cy2; y++) fill_row(y, cx1, cx2, ctx.fill);
    if (!ctx.pen_on) return;
    for (i64 y = cy1; y <= cy2; y++)
        for (i64 x = cx1; x <= cx2; x++) {
            bool at_top = y == top, at_bottom = y == bottom, at_left = x == left, at_right = x == right;
            u32 code;
            if (at_top && at_left) code = 0x250C;
            else if (at_top && at_right) code = 0x2510;
            else if (at_bottom && at_left) code = 0x2514;
            else if (at_bottom && at_right) code = 0x2518;
            else if (at_top || at_bottom) code = 0x2500;
            else if (at_left || at_right) code = 0x2502;
            else continue;
            put(x, y, code, ctx.pen, nullptr);
        }
}

namespace {

// The column of an edge from (xa, ya) to (xb, yb), ya < yb, at row y,
// rounded to the nearest cell.
i64 edge_at(i64 xa, i64 ya, i64 xb, i64 yb, i64 y) {
    i128 num = i128(xb - xa) * (y - ya), den = yb - ya;
    return xa + i64(floor_div(2 * num + den, 2 * den));
}

}  // namespace

void draw_triangle(DrawContext& ctx, const i64 (&xs)[3], const i64 (&ys)[3]) {
    if (!ctx.paints) return;
    i32 order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](i32 a, i32 b) { return ys[a] < ys[b]; });
    i64 x0 = xs[order[0]], y0 = ys[order[0]], x1 = xs[order[1]], y1 = ys[order[1]], x2 = xs[order[2]],
        y2 = ys[order[2]];
    if (ctx.fill_on) {
        i64 first = std::max<i64>(y0, 0), last = std::min<i64>(y2, cell_buffer.height - 1);
        for (i64 y = first; y <= last; y++) {
            i64 a, b;
            if (y0 == y2) {
                a = std::min({x0, x1, x2});
                b = std::max({x0, x1, x2});
            } else {
                a = edge_at(x0, y0, x2, y2, y);
                if (y < y1) b = edge_at(x0, y0, x1, y1, y);
                else b = y2 > y1 ? edge_at(x1, y1, x2, y2, y) : x1;
            }
            fill_row(y, std::min(a, b), std::max(a, b), ctx.fill);
        }
    }
    if (ctx.pen_on) {
        draw_line(ctx, x0, y0, x1, y1);
        draw_line(ctx, x1, y1, x2, y2);
        draw_line(ctx, x2, y2, x0, y0);
    }
}

// Zingl's midpoint ellipse, its terms in 64 bits: with radii up to
// ELLIPSE_MAX_RADIUS, b^2 (2a + 1) stays below 2^50.
void draw_ellipse(DrawContext& ctx, i64 cx, i64 cy, i64 a, i64 b) {
    if (!ctx.paints || a < 0 || b < 0 || a > ELLIPSE_MAX_RADIUS || b > ELLIPSE_MAX_RADIUS) return;
    i64 x = -a, y = 0;
    i64 dx = b * b * (2 * x + 1), dy = a * a, err = dx + dy;
    i64 filled = -1;   // the last y whose rows were filled: the first x of a row is its widest
    auto points = [&](i64 px, i64 py) {
        if (ctx.fill_on && py != filled) {
            fill_row(cy + py, cx + px + 1, cx - px - 1, ctx.fill);
            if (py != 0) fill_row(cy - py, cx + px + 1, cx - px - 1, ctx.fill);
            filled = py;
        }
        if (!ctx.pen_on) return;
        plot(ctx, cx - px, cy + py);
        plot(ctx, cx + px, cy + py);
        plot(ctx, cx + px, cy - py);
        plot(ctx, cx - px, cy - py);
    };
    while (x <= 0) {
        points(x, y);
        i64 e2 = 2 * err;
        if (e2 >= dx) {
            x++;
            dx += 2 * b * b;
            err += dx;
        }
        if (e2 <= dy) {
            y++;
            dy += 2 * a * a;
            err += dy;
        }
    }
    while (y + 1 < b) {
        y++;
        if (!ctx.pen_on) continue;
        plot(ctx, cx, cy + y);
        plot(ctx, cx, cy - y);
    }
}

void draw_string(DrawContext& ctx, i64 x, i64 y, const Cell* text, bool wrap) {
    if (!ctx.paints || ctx.clip.empty()) return;
    i32 left = i32(std::clamp<i64>(x + ctx.origin_x, -CELL_LIMIT, CELL_LIMIT));
    i32 top = i32(std::clamp<i64>(y + ctx.origin_y, -CELL_LIMIT, CELL_LIMIT));
    u32 fg = ctx.text_colour_set ? ctx.text_colour : ctx.pen_on ? ctx.pen : 0;
    i32 limit = wrap ? std::max(0, ctx.clip.x2 - left) : -1;
    TextState state{{0, 0, fg, 0}, RENDER_ESCAPES, limit};
    draw_text(text, left, top, ctx.clip, state);
}

void draw_font(DrawContext& ctx, const Cell* font) {
    const Cell* color =
        object_field_q(font, FONT_OBJ_PARENT) ? context::value_at(context::cell_of(font->w1), FONT_COLOR_FIELD) : nullptr;
    if (color && TYPE_OF(color) == TYPE_TUPLE) {
        ctx.text_colour = rgb_to_256(tuple_rgb(color));
        ctx.text_colour_set = true;
    } else {
        ctx.text_colour_set = false;
    }
}

}  // namespace gui
}  // namespace zir
