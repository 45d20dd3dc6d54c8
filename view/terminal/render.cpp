// Painting of widgets: see render.hpp.
#include "view/terminal/render.hpp"

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/series.hpp"
#include "runtime/collector.hpp"
#include "view/terminal/cells.hpp"

namespace zir {
namespace gui {

using collector::RootCell;

namespace {

constexpr i32 MAX_DEPTH = 256;   // as deep as destroying a view goes

void paint(Widget* w, i32 x, i32 y, i32 depth) {
    if (depth > MAX_DEPTH || (w->flags & WIDGET_FLAG_HIDDEN)) return;
    w->on_render(w, x, y);
    RootCell face(w->face);
    Cell* pane = context::value_at(context::cell_of(face->w1), FACE_OBJ_PANE);
    if (TYPE_OF(pane) != TYPE_BLOCK) return;
    RootCell list(*pane);
    // The pane is read again at every child: a renderer may run code.
    for (i32 i = series::head_index(list.get());; i++) {
        if (i >= block::cell_count(series::buffer_of(list.get()))) break;
        Cell child_face = *block::cell_at(list->w2, i);
        if (!face_q(&child_face)) continue;
        Widget* child = face_handle_q(&child_face);
        if (!child || child->parent != w) continue;
        paint(child, x + i32(child->x1), y + i32(child->y1), depth + 1);
    }
}

}  // namespace

void paint_window(Widget* window) {
    if (window) paint(window, 0, 0, 0);
}

}  // namespace gui
}  // namespace zir
