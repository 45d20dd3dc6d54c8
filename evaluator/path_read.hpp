// The element a path such as `blk/2`, `blk/:k` or `obj/field` reads, found
// without the path walk: shared by the walk's own shortcut and by loop
// plans, which keep a copy of the path's cells.
#pragma once

#include "datatypes/context.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/series.hpp"
#include "evaluator/interpreter.hpp"
#include "runtime/cell.hpp"

namespace zir {
namespace interpreter {

// The cell of the block `v` that `e` names from the block's head, 1 the
// first, when `e` is an integer or a get-word holding one (its value read as
// the walk reads it); null past the tail or for anything else, which goes
// the walk's way.
[[gnu::always_inline]] inline Cell* block_element(const Cell* v, const Cell* e) {
    if (TYPE_OF(e) == TYPE_GET_WORD) e = word_value_q(e);
    if (!e || TYPE_OF(e) != TYPE_INTEGER) return nullptr;
    SeriesBuffer* b = node_buffer(v->w2);
    const i64 k = i64(v->w1) + integer::get(e) - 1;
    if (integer::get(e) < 1 || k >= i64((b->tail - b->offset) >> 4)) return nullptr;
    return series::head_cells(b) + k;
}

// The cell `v/e` names when the answer is plain: an element within the
// block `v` (`e` an integer, or a get-word holding one: `blk/:k`), a field
// of the object `v` that the word `e` is bound to already (by an earlier
// walk), or the value of the key `e` (or the get-word's value) in the map
// `v`, none's cell when it has none. Null for anything else, an unset!
// value, or (unless `get`) a function, which the walk would call.
[[gnu::always_inline]] inline const Cell* path_element(const Cell* v, const Cell* e, bool get) {
    const Cell* r = nullptr;
    if (TYPE_OF(v) == TYPE_BLOCK && (TYPE_OF(e) == TYPE_INTEGER || TYPE_OF(e) == TYPE_GET_WORD)) {
        r = block_element(v, e);
    } else if (TYPE_OF(v) == TYPE_OBJECT && TYPE_OF(e) == TYPE_WORD && e->w1 == v->w1 && i32(e->w3) >= 0) {
        const Cell* ctx = context::cell_of(v->w1);
        if (ZIR_UNLIKELY(ctx->header & context::ON_STACK)) {
            r = context::value_cell_q(e, false);
        } else {
            SeriesBuffer* values = node_buffer(ctx->w2);
            if (e->w3 < u32((values->tail - values->offset) >> 4)) r = series::head_cells(values) + e->w3;
        }
    } else if (TYPE_OF(v) == TYPE_MAP && TYPE_OF(e) != TYPE_PAREN) {
        if (TYPE_OF(e) == TYPE_GET_WORD) {
            e = word_value_q(e);
            if (!e) return nullptr;
        }
        r = map::path_value_q(v, e);
    }
    if (!r) return nullptr;
    const u32 t = TYPE_OF(r);
    if (t == TYPE_UNSET) return nullptr;
    if (!get && (t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_FUNCTION || t == TYPE_ROUTINE)) return nullptr;
    return r;
}

// The most cells of a path read without its walk (a longer one is walked).
constexpr i32 MAX_SHORT_PATH = 8;

// The value the head word of a path of 2 to MAX_SHORT_PATH cells holds (null
// for any other path or head), its cells and their count.
[[gnu::always_inline]] inline const Cell* short_path_head(const Cell* path, const Cell** cells_out, i32* n_out) {
    SeriesBuffer* s = node_buffer(path->w2);
    i32 head = i32(path->w1);
    const i32 n = i32((s->tail - s->offset) >> 4) - head;
    if (n < 2 || n > MAX_SHORT_PATH) return nullptr;
    const Cell* cells = series::head_cells(s) + head;
    if (TYPE_OF(&cells[0]) != TYPE_WORD) return nullptr;
    *cells_out = cells;
    *n_out = n;
    // A global word (the commonest head) read here; any other the long way.
    if (cells[0].w1 == context::global) {
        const context::GlobalSlots& g = context::global_slots_now();
        return cells[0].w3 < g.count ? g.cells + cells[0].w3 : nullptr;
    }
    return word_value_q(&cells[0]);
}

// The slot of the field a path's word names in the object context `node`
// (`ctx` its context cell), the word bound elsewhere: an object's word list
// holds one word of each symbol and its letter-case twins, so a word of this
// very spelling at the slot the path's word had is the one a lookup by
// symbol finds (objects made from one prototype keep their fields' order).
// -1 when there is no such field.
[[gnu::always_inline]] inline i32 field_slot(u32 node, const Cell* ctx, const Cell* e) {
    const i32 was = i32(e->w3);
    if (was >= 0) {
        SeriesBuffer* words = context::words_buffer(ctx);
        if (was < i32((words->tail - words->offset) >> 4)) {
            const Cell* w = series::head_cells(words) + was;
            if (w->w2 == e->w2) return i32(w->w3);
        }
    }
    return context::find_word(node, i32(e->w2), true);
}

// The field of the object `v` that a set-path's last element `e` names,
// the word bound to it already (by an earlier walk), when nobody hears of
// its change (context::quiet_field): marked changed, as a set-word marks
// it, for the caller to write. Null, nothing marked, otherwise.
[[gnu::always_inline]] inline Cell* bound_quiet_field(const Cell* v, const Cell* e) {
    if (TYPE_OF(e) != TYPE_WORD || v->w3 != 0 || e->w1 != v->w1 || i32(e->w3) < 0) return nullptr;
    return context::quiet_field_cell(e);
}

// Whether `v/e` is a field of an object that the path's word `e` is not
// bound to yet (path_element answers only a word bound already).
inline bool unbound_field_q(const Cell* v, const Cell* e) {
    return TYPE_OF(v) == TYPE_OBJECT && TYPE_OF(e) == TYPE_WORD && (e->w1 != v->w1 || i32(e->w3) < 0);
}

// The function! a method's path (`obj/method`, two cells) reaches: as the
// walk's eval_path reaches it when it calls it by call_without_refinements
// (short_path_value), `out->element` null; or, the element word bound to
// another object than the one the head word holds (a loop's path meeting
// the objects made from one prototype in turn), as rebound_method_call
// finds it, by the word's spelling, with in `out` the element and the
// binding that call gives it. native_statement calls it the same way,
// named by the element (as it was). Null for any other path, or a field
// holding anything but a function!.
struct MethodRebinding {
    Cell* element;   // the path's element, in the path's series
    u32 node;        // the object's context
    u32 slot;        // the field's slot in it
};
// (Inlined: a loop plan's method statement reads it at every call.)
[[gnu::always_inline]] inline const Cell* path_method(const Cell* path, MethodRebinding* out) {
    const Cell* cells;
    i32 n;
    const Cell* v = short_path_head(path, &cells, &n);
    if (!v || n != 2) return nullptr;
    out->element = nullptr;
    if (!unbound_field_q(v, &cells[1])) {
        // Bound to this object already (or not an object's field at all).
        const Cell* r = path_element(v, &cells[1], true);
        return r && TYPE_OF(r) == TYPE_FUNCTION ? r : nullptr;
    }
    const u32 node = v->w1;
    const Cell* ctx = context::cell_of(node);
    if (ctx->header & context::ON_STACK) return nullptr;
    const i32 slot = field_slot(node, ctx, &cells[1]);
    SeriesBuffer* values = node_buffer(ctx->w2);
    if (slot < 0 || slot >= i32((values->tail - values->offset) >> 4)) return nullptr;
    const Cell* field = series::head_cells(values) + slot;
    if (TYPE_OF(field) != TYPE_FUNCTION) return nullptr;
    out->element = const_cast<Cell*>(&cells[1]);
    out->node = node;
    out->slot = u32(slot);
    return field;
}

}  // namespace interpreter
}  // namespace zir
