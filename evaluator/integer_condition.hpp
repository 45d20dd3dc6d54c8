// A loop's condition block of the commonest shape, `a op b`: two integers
// compared by one of the runtime's comparison operators, each operand
// written there or held by a word, read without the general reading of a
// plain block. Used by while's own rounds and by a plan's inner while.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "datatypes/integer.hpp"
#include "datatypes/stack.hpp"
#include "evaluator/fast_op.hpp"
#include "evaluator/walk.hpp"

namespace zir {
namespace interpreter {

// Its three cells are copied at the first reading and compared with the
// block's at each (the loop's body may change the block, or the loop may be
// given another block of other cells), and the operator's word must still
// hold the operator first read. `truth` answers the condition's truth as
// plain_block_value reads it (0 or 1), or -1 where it cannot say, having
// changed nothing (the caller reads the block the general way). The caller
// has checked that tracing is off and not held and that the machine stack
// is fine. A word copied is looked up only once the block's cells are found
// equal to the copy: the block, live, keeps its words' contexts alive.
struct IntegerCondition {
    Cell cells[3];
    u32 op_header = 0, op_w1 = 0;
    i32 cmp = -1;   // -1: the block was not of the shape when first read
    bool looked = false;

    static bool operand_q(const Cell* c) { return TYPE_OF(c) == TYPE_WORD || TYPE_OF(c) == TYPE_INTEGER; }

    bool same_cells(const Cell* c) const {
        const auto at = [](const Cell* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
        const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(at(c), at(cells)),
                                                         _mm_cmpeq_epi8(at(c + 1), at(cells + 1))),
                                           _mm_cmpeq_epi8(at(c + 2), at(cells + 2)));
        return _mm_movemask_epi8(same) == 0xFFFF;
    }

    // Whether the condition was of the shape when first read (or has not
    // been read yet): any other is read the general way from then on.
    bool worth() const { return !looked || cmp >= 0; }

    void look(const Cell* cond) {
        looked = true;
        cmp = -1;
        SeriesBuffer* b = node_buffer(cond->w2);
        if (cells_in(b) - i32(cond->w1) != 3) return;
        const Cell* c = series::head_cells(b) + cond->w1;
        if (!operand_q(c) || TYPE_OF(c + 1) != TYPE_WORD || !operand_q(c + 2)) return;
        const Cell* op = word_slot(c + 1);
        if (!op || TYPE_OF(op) != TYPE_OP) return;
        const i32 k = fast_compare_op(op);
        if (k < 0) return;
        std::memcpy(cells, c, sizeof cells);
        op_header = op->header;
        op_w1 = op->w1;
        cmp = k;
    }

    // (Inlined in the loops that read it every round.)
    [[gnu::always_inline]] i32 truth(const Cell* cond) {
        if (ZIR_UNLIKELY(!looked)) {
            look(cond);
            if (cmp < 0) return -1;
        }
        SeriesBuffer* b = node_buffer(cond->w2);
        const i32 head = i32(cond->w1);
        if (cells_in(b) - head != 3 || !same_cells(series::head_cells(b) + head)) return -1;
        // (Where the operator's frame would not fit, its call raises.)
        if (ZIR_UNLIKELY(stack::call_top >= stack::call_limit)) return -1;
        // (The same header and native number: the same comparison.)
        const Cell* op = word_slot(cells + 1);
        if (!op || op->header != op_header || op->w1 != op_w1) return -1;
        const Cell* a = TYPE_OF(cells) == TYPE_WORD ? word_slot(cells) : cells;
        const Cell* z = TYPE_OF(cells + 2) == TYPE_WORD ? word_slot(cells + 2) : cells + 2;
        if (!a || !z || TYPE_OF(a) != TYPE_INTEGER || TYPE_OF(z) != TYPE_INTEGER) return -1;
        return compare_integers(integer::get(a), integer::get(z), cmp);
    }
};

}  // namespace interpreter
}  // namespace zir
