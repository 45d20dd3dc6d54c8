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

}  // namespace interpreter
}  // namespace zir
