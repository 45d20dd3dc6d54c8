// A loop's condition block of a search's shape, `pos: find pos :pattern`: a
// leaf call (leaf_calls.hpp) whose arguments are words holding plain values,
// get-words or values written, alone or set to a word of the global context
// or of a function. unseen_condition_value reads such a block every round
// through the walk's general readers (the head's kind, the native's kind,
// its row, each argument's kind and the operators after it); here the
// block's cells are decoded at the first reading and compared with the
// block's at each, so that a round only reads the words again, checks the
// values against the rows and makes the call. Used by while's own rounds
// and by a plan's inner while.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "datatypes/stack.hpp"
#include "evaluator/leaf_calls.hpp"
#include "evaluator/walk.hpp"

namespace zir {
namespace interpreter {

// `value` answers what unseen_condition_value would answer for the block,
// having done what it does (the word set), or false having done nothing
// (the caller then reads the block the general way, which answers for any
// case refused here). The caller has checked that tracing is off and not
// held and that the machine stack is fine. A word copied is looked up only
// once the block's cells are found equal to the copy: the block, live,
// keeps its words' contexts alive.
struct LeafCondition {
    // A set-word, the native's word, up to leaf::LEAF_ARGS arguments.
    static constexpr i32 MOST = 2 + leaf::LEAF_ARGS;
    enum Kind : u8 { WORD, GET_WORD, WRITTEN };
    Cell cells[MOST];
    Cell fn;           // the native or action its word held when first read
    i32 count = 0;     // cells of the shape; 0: not of the shape when first read
    i32 head = 0;      // the native's word's cell (1 after a set-word)
    u8 lead = 0;
    Kind kinds[leaf::LEAF_ARGS];
    bool looked = false;
    // Rounds refused: past MISSES the condition is left to the general
    // reading for good (a search of a block, say, which only the full call
    // makes).
    u8 misses = 0;
    static constexpr u8 MISSES = 4;

    bool worth() const { return !looked || (count > 0 && misses < MISSES); }

    bool same_cells(const Cell* c) const {
        const auto at = [](const Cell* x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)); };
        __m128i same = _mm_cmpeq_epi8(at(c), at(cells));
        for (i32 k = 1; k < count; k++) same = _mm_and_si128(same, _mm_cmpeq_epi8(at(c + k), at(cells + k)));
        return _mm_movemask_epi8(same) == 0xFFFF;
    }

    void look(const Cell* cond) {
        looked = true;
        count = 0;
        SeriesBuffer* b = node_buffer(cond->w2);
        const i32 n = cells_in(b) - i32(cond->w1);
        if (n < 2 || n > MOST) return;
        const Cell* c = series::head_cells(b) + cond->w1;
        i32 p = 0;
        if (TYPE_OF(c) == TYPE_SET_WORD) {
            // (unseen_condition_value's stores: an object's field, which may
            // be heard, and an unbound word are the walk's.)
            if (c->w1 == 0 ||
                (c->w1 != context::global && context::kind_of(context::cell_of(c->w1)) == context::KIND_OBJECT))
                return;
            p = 1;
        }
        if (TYPE_OF(c + p) != TYPE_WORD) return;
        const Cell* f = word_slot(c + p);
        if (!f || !leaf::listed_q(f)) return;
        // (The natives the unseen readers take their own ways.)
        if (TYPE_OF(f) == TYPE_NATIVE &&
            (f->w1 == UNSEEN_NOT_SLOT || f->w1 == UNSEEN_NEGATIVE_SLOT || f->w1 == UNSEEN_POSITIVE_SLOT ||
             f->w1 - UNSEEN_FIRST_CONDITIONAL_SLOT < UNSEEN_CONDITIONAL_SLOTS + UNSEEN_BLOCK_TEST_SLOTS))
            return;
        const NativePlan* row = known_row(f);
        if (!row || !row->leaf || p + 1 + i32(row->leaf) != n) return;
        for (i32 k = 0; k < i32(row->leaf); k++) {
            const Cell* a = c + p + 1 + k;
            const u32 t = TYPE_OF(a);
            if (t == TYPE_WORD) kinds[k] = WORD;
            else if (t == TYPE_GET_WORD) kinds[k] = GET_WORD;
            else if (LITERAL_TYPES & type_bit(t)) kinds[k] = WRITTEN;
            else return;
        }
        std::memcpy(static_cast<void*>(cells), c, sizeof(Cell) * size_t(n));
        fn = *f;
        head = p;
        lead = row->leaf;
        count = n;
    }

    // (Inlined in the loops that read it every round.)
    [[gnu::always_inline]] bool value(const Cell* cond, Cell* out) {
        if (ZIR_UNLIKELY(!looked)) {
            look(cond);
            if (!count) return false;
        }
        if (ZIR_LIKELY(read(cond, out))) return true;
        misses++;
        return false;
    }

    [[gnu::always_inline]] bool read(const Cell* cond, Cell* out) {
        SeriesBuffer* b = node_buffer(cond->w2);
        if (cells_in(b) - i32(cond->w1) != count || !same_cells(series::head_cells(b) + cond->w1)) return false;
        // The block's frame and the set-word's, and the leaf call's cells
        // and frames: where they would not fit, the walk raises.
        Cell* const slot = stack::top;
        if (stack::call_top + 2 >= stack::call_limit || slot + 3 + stack::OVERFLOW_MARGIN >= stack::limit ||
            !leaf_room_q(slot, 0))
            return false;
        const Cell* f = word_slot(cells + head);
        if (!f || std::memcmp(f, &fn, sizeof(Cell)) != 0) return false;
        const NativePlan* row = known_row(f);
        if (!row || row->leaf != lead) return false;
        Cell* target = nullptr;
        if (head) {
            // (Looked at again: a plan's copy outlives the block it was
            // read from, and another block may bind the same cells anew.)
            if (cells[0].w1 != context::global &&
                context::kind_of(context::cell_of(cells[0].w1)) == context::KIND_OBJECT)
                return false;
            target = word_slot(cells);
            if (!target) return false;
        }
        for (i32 k = 0; k < i32(lead); k++) {
            const Cell* c = cells + head + 1 + k;
            const Cell* v = c;
            if (kinds[k] != WRITTEN) {
                v = word_slot(c);
                // (A word holding an operator, as well as a call, is the
                // walk's: the value before it would be its left operand.)
                if (!v || (kinds[k] == WORD && !plain_q(TYPE_OF(v)))) return false;
            }
            const u32 t = TYPE_OF(v);
            if (t >= 64 || !((row->leaf_types[k] >> t) & 1)) return false;
            slot[1 + k] = *v;
        }
        Cell result;
        if (ZIR_UNLIKELY(row->leaf_no_least)) {
            if (row->leaf_no_least & leaf::DECIDES) {
                // (A first argument the action's own leaf entry never takes
                // is left to the walk before anything is read, as
                // decider_refuses_q leaves it.)
                if (!(leaf::deciders.first[f->w1] & type_bit(TYPE_OF(slot + 1)))) return false;
                if (!leaf::decide(f, slot, &result)) return false;
            } else if (!leaf::call_no_least(f, slot, i32(lead), row->leaf_no_least, &result)) {
                return false;
            }
        } else {
            leaf::call(f, slot, i32(lead), &result);
        }
        if (target) {
            if (TYPE_OF(&result) == TYPE_UNSET) return false;
            *target = result;
        }
        *out = result;
        return true;
    }
};

}  // namespace interpreter
}  // namespace zir
