// Leaf calls (leaf_calls.hpp) taken by the walk's own steps: see
// leaf_value_at in walk.hpp.
#include "evaluator/leaf_calls.hpp"
#include "evaluator/walk.hpp"

namespace zir {
namespace interpreter {

i32 leaf_value_at(const Span& s, i32 p, const Cell* fn, const NativePlan& row, Cell* slot, i32 depth, Cell* out) {
    if (!leaf_room_q(slot, depth)) return -1;
    const i32 lead = i32(row.leaf);
    i32 q = p + 1;
    for (i32 k = 0; k < lead; k++) {
        q = leaf_argument(s, q, slot + 1 + k, depth, row.leaf_types[k]);
        if (q < 0) return -1;
    }
    if (ZIR_UNLIKELY(row.leaf_no_least)) {
        if (row.leaf_no_least & leaf::DECIDES) return leaf::decide(fn, slot, out) ? q : -1;
        return leaf::call_no_least(fn, slot, lead, row.leaf_no_least, out) ? q : -1;
    }
    leaf::call(fn, slot, lead, out);
    return q;
}

}  // namespace interpreter
}  // namespace zir
