// The rich-text widget's laid-out cells and the styles painted on them: see
// draw.hpp. The face renderer draws the cells in place of the face text.
#include <algorithm>
#include <cstdlib>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/fire.hpp"
#include "view/terminal/draw.hpp"

namespace zir {
namespace gui {

namespace {

// The facet at index `i` of a face: the value at that index in the context that the face cell's
// `w1` refers to.
const Cell* facet(const Cell* face, i32 i) { return context::value_at(context::cell_of(face->w1), i); }

// True only for a word! whose resolved symbol is the backend's symbol of `spelling`; a lit-word,
// set-word or any other type never matches.
bool word_is(const Cell* c, const char* spelling) {
    return TYPE_OF(c) == TYPE_WORD && symbol::resolve(i32(c->w2)) == backend_symbol(spelling);
}

// Fires `script draw-invalid` with a copy of the styles block whose `w1` is set to `i` and whose
// new-line marker is cleared. `fire` does not return, so callers need no path after it.
[[noreturn]] void style_error(const Cell* styles, i32 i) {
    Cell rest = *styles;
    rest.w1 = u32(i);
    cell::clear_new_line(&rest);
    fire(ERR_SCRIPT, "draw-invalid", &rest);
}

}  // namespace

// Walks the styles from their head. A pair opens a range of cells, and each style after it paints
// that range until the next pair. Before the first pair the range is empty (0 to 0), so leading
// styles change nothing. Example: 3x4 over 5 cells gives `from` 2 and `to` 5 (6 clamped to the
// count).
void apply_rich_text_styles(CellList* list, const Cell* styles) {
    i64 from = 0, to = 0;   // the cells of the current range
    i32 n = block::cell_count(series::buffer_of(styles));
    for (i32 i = series::head_index(styles); i < n; i++) {
        const Cell* v = block::cell_at(styles->w2, i);
        u32 t = TYPE_OF(v);
        auto each = [&](auto f) {
            for (i64 k = from; k < to; k++) f(list->cells()[k]);
        };
        if (t == TYPE_PAIR) {
            // Characters, as the language counts them in the text.
            from = std::clamp<i64>(i64(pair::x_of(v)) - 1, 0, list->count);
            to = std::clamp<i64>(i64(pair::x_of(v)) - 1 + pair::y_of(v), from, list->count);
        } else if (t == TYPE_TUPLE) {
            u32 fg = rgb_to_256(tuple_rgb(v));
            each([fg](ScreenCell& c) { c.fg = fg; });
        } else if (word_is(v, "backdrop")) {
            // `backdrop` needs a tuple right after it. Without one, the error points at the
            // missing colour's index. The `i++` below skips the colour so it is not read again as
            // a foreground.
            const Cell* colour = i + 1 < n ? block::cell_at(styles->w2, i + 1) : nullptr;
            if (!colour || TYPE_OF(colour) != TYPE_TUPLE) style_error(styles, i + 1);
            u32 bg = rgb_to_256(tuple_rgb(colour));
            each([bg](ScreenCell& c) { c.bg = bg; });
            i++;
        } else if (t == TYPE_WORD && (word_is(v, "bold") || word_is(v, "italic") || word_is(v, "underline") ||
                                      word_is(v, "strike"))) {
            u32 bit = word_is(v, "bold") ? ATTR_BOLD : word_is(v, "italic") ? ATTR_ITALIC
                      : word_is(v, "underline")                          ? ATTR_UNDERLINE
                                                                         : ATTR_STRIKE;
            each([bit](ScreenCell& c) { c.attrs |= bit; });
        } else if (!(word_is(v, "border") || t == TYPE_STRING || t == TYPE_INTEGER || t == TYPE_FLOAT)) {
            style_error(styles, i);
        }
    }
}

// Rebuilds the widget's cell list from its face `text` and `data`. A face whose text is not a
// string keeps its old list. Answers 0.
i32 layout_rich_text(Widget* w) {
    const Cell* text = facet(&w->face, FACE_OBJ_TEXT);
    if (TYPE_OF(text) != TYPE_STRING) return 0;
    i32 count = std::max(series::rest_length(text), 0);
    CellList* list = alloc_cell_list(count, 0);
    // The new list is allocated before the old one is freed, so a refused allocation fires while
    // `w->data` still holds a valid list.
    if (!list) fire(ERR_INTERNAL, "no-memory");
    std::free(reinterpret_cast<void*>(w->data));
    w->data = reinterpret_cast<uintptr_t>(list);
    const Cell* colour = facet(&w->face, FACE_OBJ_COLOR);
    // Every cell starts with the face `color` as background, or the default (0) when that is not a
    // tuple. The foreground and attributes start at 0.
    u32 bg = TYPE_OF(colour) == TYPE_TUPLE ? rgb_to_256(tuple_rgb(colour)) : 0;
    for (i32 k = 0, head = series::head_index(text); k < count; k++)
        list->cells()[k] = ScreenCell{string::get_char_at(text, head + k), bg, 0, 0};
    const Cell* styles = facet(&w->face, FACE_OBJ_DATA);
    if (TYPE_OF(styles) == TYPE_BLOCK) apply_rich_text_styles(list, styles);
    return 0;
}

}  // namespace gui
}  // namespace zir
