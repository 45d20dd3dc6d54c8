// A loop's condition block of a search's shape, `pos: find pos :pattern`: a
// leaf call (leaf_calls.hpp) whose arguments are words holding plain values,
// get-words or values written, alone or set to a word of the global context
// or of a function. unseen_condition_value reads such a block every round
// through the walk's general readers (the head's kind, the native's kind,
// its row, each argument's kind and the operators after it); here the
// block's cells are decoded at the first reading and compared with the
// block's at each, so that a round only reads the words again, checks the
// values against the rows and makes the call. The call may be made by a
// path naming refinements that take no argument (`find/case pos x`), when
// the native has an entry of its own for them (leaf::refined_entries): the
// path's elements are then compared too. Used by while's own rounds and by
// a plan's inner while.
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
    i32 head = 0;      // the native's word's cell, or its path's (1 after a set-word)
    u8 lead = 0;
    Kind kinds[leaf::LEAF_ARGS];
    // A call by a path: the entry's index in leaf::refined_entries (0: a
    // call by a word), the path's elements as first read (the head word,
    // then the refinements' words) and how many, and the datatypes the
    // native's spec takes for each argument.
    u8 refined = 0;
    i32 path_count = 0;
    Cell path_cells[1 + NATIVE_PATH_REFINEMENTS];
    u64 types[leaf::LEAF_ARGS];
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

    [[gnu::noinline]] void look(const Cell* cond) {
        looked = true;
        count = 0;
        refined = 0;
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
        if (TYPE_OF(c + p) == TYPE_PATH) {
            look_refined(c, p, n);
            return;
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

    // look for the path at `c + p` of the condition's `n` cells `c`: its
    // head word holding a native or action of a known row, then words each
    // spelling a refinement of it (as the walk finds them: by their
    // spelling) that takes no argument and that no other names, the call's
    // leading arguments after it, and an entry of the native's own for
    // those refinements. Anything else is left to the walk.
    void look_refined(const Cell* c, i32 p, i32 n) {
        const Cell* path = c + p;
        SeriesBuffer* ps = node_buffer(path->w2);
        const i32 pc = cells_in(ps) - i32(path->w1);
        if (pc < 2 || pc - 1 > NATIVE_PATH_REFINEMENTS) return;
        const Cell* el = series::head_cells(ps) + path->w1;
        for (i32 i = 0; i < pc; i++)
            if (TYPE_OF(el + i) != TYPE_WORD) return;
        const Cell* f = word_slot(el);
        if (!f || (TYPE_OF(f) != TYPE_NATIVE && TYPE_OF(f) != TYPE_ACTION)) return;
        const Cell* cached = series::head_cells(node_buffer(f->w3)) + 1;
        if (TYPE_OF(cached) != TYPE_BLOCK) return;
        const u32 bits = cached->w3;
        if ((bits & (PLAN_KNOWN | PLAN_GENERAL | PLAN_ROW)) != (PLAN_KNOWN | PLAN_ROW)) return;
        const NativePlan& row = native_plans[bits & PLAN_ROW_MASK];
        if (row.literal || row.conditional || row.skip || row.lead == 0 || row.lead > u32(leaf::LEAF_ARGS) ||
            p + 1 + i32(row.lead) != n)
            return;
        SeriesBuffer* cs = node_buffer(cached->w2);
        const Cell* spec = series::head_cells(cs);
        const i32 sn = cells_in(cs);
        i32 ordinals[NATIVE_PATH_REFINEMENTS], at[NATIVE_PATH_REFINEMENTS];
        for (i32 i = 0; i < pc - 1; i++) {
            const Cell* word = el + 1 + i;
            i32 k = 0;
            while (k < sn && (spec[k].w2 != word->w2 || TYPE_OF(spec + k) != TYPE_REFINEMENT)) k++;
            if (k == sn) return;
            const i32 ordinal = i32(spec[k].w3);
            if (ordinal < 1 || ordinal > i32(row.extra) || ordinal > MAX_REFINEMENTS) return;
            for (i32 j = 0; j < i; j++)
                if (ordinals[j] == ordinal) return;
            // (One that takes an argument is the walk's.)
            if (k + 1 < sn && TYPE_OF(spec + k + 1) == TYPE_TYPESET &&
                ((spec[k + 1].header & typeset::ARG_MODE_MASK) >> typeset::ARG_MODE_SHIFT) < 3)
                return;
            ordinals[i] = ordinal;
            at[i] = i32(row.lead);
        }
        const u8 entry = leaf::refined_decider(f, pc - 1, ordinals, at, i32(row.lead));
        if (!entry) return;
        for (i32 k = 0; k < i32(row.lead); k++) {
            const Cell* a = c + p + 1 + k;
            const u32 t = TYPE_OF(a);
            if (t == TYPE_WORD) kinds[k] = WORD;
            else if (t == TYPE_GET_WORD) kinds[k] = GET_WORD;
            else if (LITERAL_TYPES & type_bit(t)) kinds[k] = WRITTEN;
            else return;
            types[k] = row.types[k];
        }
        std::memcpy(static_cast<void*>(cells), c, sizeof(Cell) * size_t(n));
        std::memcpy(static_cast<void*>(path_cells), el, sizeof(Cell) * size_t(pc));
        path_count = pc;
        refined = entry;
        fn = *f;
        head = p;
        lead = u8(row.lead);
        count = n;
    }

    // (Inlined in the loops that read it every round.)
    [[gnu::always_inline]] bool value(const Cell* cond, Cell* out) {
        if (ZIR_UNLIKELY(!looked)) {
            look(cond);
            if (!count) return false;
        }
        if (ZIR_LIKELY(refined ? read_refined(cond, out) : read<false>(cond, out))) return true;
        misses++;
        return false;
    }

    // (Out of line: the loops keep the word's call as it was.)
    [[gnu::noinline]] bool read_refined(const Cell* cond, Cell* out) { return read<true>(cond, out); }

    template <bool Refined>
    [[gnu::always_inline]] bool read(const Cell* cond, Cell* out) {
        SeriesBuffer* b = node_buffer(cond->w2);
        if (cells_in(b) - i32(cond->w1) != count || !same_cells(series::head_cells(b) + cond->w1)) return false;
        // The block's frame and the set-word's, and the leaf call's cells
        // and frames: where they would not fit, the walk raises.
        Cell* const slot = stack::top;
        if (stack::call_top + 2 >= stack::call_limit || slot + 3 + stack::OVERFLOW_MARGIN >= stack::limit ||
            !leaf_room_q(slot, 0))
            return false;
        const NativePlan* row = nullptr;
        const Cell* f;
        if constexpr (Refined) {
            // (The path is compared as its elements: one poked since, say
            // to name another refinement, is the walk's.)
            const Cell* path = cells + head;
            SeriesBuffer* ps = node_buffer(path->w2);
            if (cells_in(ps) - i32(path->w1) != path_count) return false;
            const Cell* el = series::head_cells(ps) + path->w1;
            for (i32 i = 0; i < path_count; i++)
                if (std::memcmp(el + i, path_cells + i, sizeof(Cell)) != 0) return false;
            f = word_slot(path_cells);
            if (!f || std::memcmp(f, &fn, sizeof(Cell)) != 0) return false;
        } else {
            f = word_slot(cells + head);
            if (!f || std::memcmp(f, &fn, sizeof(Cell)) != 0) return false;
            row = known_row(f);
            if (!row || row->leaf != lead) return false;
        }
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
            if (t >= 64 || !(((Refined ? types[k] : row->leaf_types[k]) >> t) & 1)) return false;
            slot[1 + k] = *v;
        }
        Cell result;
        if constexpr (Refined) {
            // (The entry refuses, having done nothing, whatever the full
            // call would do otherwise than it: the walk then makes it.)
            const leaf::RefinedEntry& entry = leaf::refined_entries[refined];
            if (!((entry.first >> (TYPE_OF(slot + 1) & 63)) & 1) || !entry.at(slot + 1, &result)) return false;
        } else if (ZIR_UNLIKELY(row->leaf_no_least)) {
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
