// Calls that nobody can see: a native's or action's call whose arguments
// are of datatypes with which its entry can neither raise an error, run
// code of the language, allocate (and so collect) nor send a trace event.
// Such a call changes nothing but its own result cell; its frame, its try
// point, the error's pending cell and the walk's steps around it exist only
// for what could be seen, so a caller that has its arguments at hand (and
// checked them against the native's own row) may run the entry without
// them. The pairs (native, argument datatypes) that qualify are data, read
// from the entries' own code: see leaf_calls.cpp.
#pragma once

#include "datatypes/actions.hpp"
#include "datatypes/stack.hpp"
#include "evaluator/natives.hpp"
#include "runtime/base.hpp"
#include "runtime/cell.hpp"

namespace zir {
namespace leaf {

// The most arguments a leaf call takes.
constexpr i32 LEAF_ARGS = 2;

// A native or action whose calls are leaf calls for the argument datatypes
// `types` (one set per argument, bit t for datatype t), but for an integer!
// argument k at the least integer when bit k of `no_least` is set (the
// entry raises the overflow for it: absolute). Bit DECIDES of `no_least`:
// the values decide too, by the action's own leaf entry (`deciders`), which
// then looks at everything itself: such a row sets no other bit there.
constexpr u8 DECIDES = 0x80;
struct Row {
    u8 lead;
    u8 no_least;
    u64 types[LEAF_ARGS];
};

// Whether `args` (`lead` of them) hold no integer! that bits `no_least`
// refuse.
[[gnu::always_inline]] inline bool within(u8 no_least, const Cell* args, i32 lead) {
    for (i32 k = 0; k < lead; k++)
        if (((no_least >> k) & 1) && TYPE_OF(args + k) == TYPE_INTEGER && i32(args[k].w2) == INT32_MIN) return false;
    return true;
}

// The row of a native or action value (a built-in native, or an action by
// its slot), or null when no call of it is one.
const Row* row_of(const Cell* fn);

// Whether row_of finds a row for `fn`, by its slot alone (the look before
// anything else is read).
// (Each slot's row in the table, plus one; 0: none.)
struct SlotIndex {
    u8 actions[ACTION_SLOTS + 1];
    u8 natives[natives::NATIVES_SIZE + 1];
};
extern const SlotIndex slot_index;
[[gnu::always_inline]] inline bool listed_q(const Cell* fn) {
    const u32 n = fn->w1;
    if (TYPE_OF(fn) == TYPE_ACTION) return n <= u32(ACTION_SLOTS) && slot_index.actions[n];
    return TYPE_OF(fn) == TYPE_NATIVE && n <= u32(natives::NATIVES_SIZE) && slot_index.natives[n];
}

// Whether `args` (the row's count of them) are of the datatypes the row
// takes. (The caller checks them against the native's own argument list
// too: a native made with a narrower one refuses what its entry would take.)
[[gnu::always_inline]] inline bool fits(const Row& row, const Cell* args) {
    for (i32 k = 0; k < i32(row.lead); k++) {
        const u32 t = TYPE_OF(args + k);
        if (t >= 64 || !((row.types[k] >> t) & 1)) return false;
    }
    return !row.no_least || within(row.no_least, args, i32(row.lead));
}

// Cells a leaf call may use above its arguments (an entry's own slot).
constexpr i32 LEAF_ROOM = 4;

// An action whose leaf calls are decided by the values as well as their
// datatypes has its own leaf entry (by its slot; its row's `no_least` has
// bit DECIDES): it
// answers true with the call's value in `out`, or false, having written
// nothing, when only the full call can decide (a map! whose probe meets a
// stored text only the comparison action compares). It reads its
// arguments before it writes `out`, which may be the cell before them.
using Decide = bool (*)(const Cell* args, Cell* out);
struct Deciders {
    Decide at[ACTION_SLOTS + 1];
    u64 first[ACTION_SLOTS + 1];   // the datatypes its row takes for the first argument
};
extern const Deciders deciders;

// The call of `fn` (whose row fits its arguments) without a frame: its
// arguments in the cells after `slot`, with LEAF_ROOM cells of room on the
// value stack above them (the caller checks it). The entry runs with them
// as its arguments, the stacks as they were around it; the result goes to
// `out`. A row with bit DECIDES is called by `decide` instead, which may
// answer false, having done nothing, when the action's own leaf entry
// leaves the call to the full way: the caller then takes it as it takes
// arguments the row refuses. (Callers look at the bit where they look at
// `no_least`'s others, on a way rows without them do not take.)
//
// (row_of found the slot in range and its entry built: the tables are
// filled at start-up, before any call.)
extern const i32 unused_refinements[64];
// An action's answer for the commonest datatypes its row takes, made
// without its stack entry (pick of a block by an integer, length? of a
// series): its arguments at `args`, the value written to `out` (after they
// are read), exactly as the stack entry would leave it; false, having
// written nothing, for any other call, which the stack entry then makes.
// Null where the stack entry is the only way.
struct Answers {
    Decide at[ACTION_SLOTS + 1];
};
extern const Answers answers;
[[gnu::always_inline]] inline void call(const Cell* fn, Cell* slot, i32 lead, Cell* out) {
    const u32 n = fn->w1;
    if (TYPE_OF(fn) == TYPE_ACTION) {
        if (const Decide answer = answers.at[n]; answer && answer(slot + 1, out)) return;
    }
    Cell* const arguments = stack::arguments;
    Cell* const top = stack::top;
    *slot = *fn;
    stack::arguments = slot + 1;
    stack::top = slot + 1 + lead;
    if (TYPE_OF(fn) == TYPE_ACTION) reinterpret_cast<action::StackEntry>(actions::table[n - 1])(unused_refinements);
    else reinterpret_cast<natives::Entry>(natives::table[n - 1])(0, unused_refinements);
    *out = slot[1];
    stack::arguments = arguments;
    stack::top = top;
}

// The leaf call of `fn` whose row has least-integer bits (`no_least`, no
// DECIDES) as `call` makes it, or false, having done nothing, where `args`
// hold an integer those bits refuse. negate and absolute, the rows with such
// bits, run the entry of their argument's datatype on the argument's own
// cell, as their action's stack entry runs it, with no frame of the action
// around it: that entry reads its one argument (from `stack::arguments`
// for absolute) and writes only its answer, which goes to `out`.
// (Out of line at its callers: only those rows take it.)
[[gnu::always_inline]] inline bool call_no_least(const Cell* fn, Cell* slot, i32 lead, u8 no_least, Cell* out) {
    if (!within(no_least, slot + 1, lead)) return false;
    Cell* const arg = slot + 1;
    if (TYPE_OF(fn) == TYPE_ACTION && lead == 1) {
        if (fn->w1 == ACT_NEGATE) {
            *out = *actions::get<action::Unary>(arg, ACT_NEGATE)(arg);
            return true;
        }
        if (fn->w1 == ACT_ABSOLUTE) {
            Cell* const arguments = stack::arguments;
            stack::arguments = arg;
            actions::get<action::Direct>(arg, ACT_ABSOLUTE)();
            stack::arguments = arguments;
            *out = *arg;
            return true;
        }
    }
    call(fn, slot, lead, out);
    return true;
}

// The call of `fn` whose row has bit DECIDES, as `call` makes it: by the
// action's own leaf entry, false when that leaves it to the full call.
[[nodiscard, gnu::always_inline]] inline bool decide(const Cell* fn, Cell* slot, Cell* out) {
    return deciders.at[fn->w1](slot + 1, out);
}

// A native's or action's call by a path naming refinements that nobody can
// see for the values given: an entry of its own (by the native and the
// refinements the path names, see refined_decider) that either makes the
// call as the full call's entry would, with nothing raised, run, allocated
// or notified, its value in `out`, or answers false having done nothing.
// Unlike a leaf call it may write into the series it is given (a change
// in place, which no owner watches): a plan that makes it writes no block.
// `args` holds the leading arguments, then each refinement's, as the
// path's call lays them out.
using RefinedDecide = bool (*)(const Cell* args, Cell* out);
// The entry for `fn` called by a path naming `named` refinements, in the
// path's order its refinements `ordinals[i]` (1 for its first), whose
// arguments start at `at[i]` among the `lead` laid out (`at` null: none),
// and the datatypes of the first argument it may take (bit t for datatype
// t: the entry refuses every other, which its callers need not ask).
// With `stores`, the entry writes one cell into the block it is given
// (append/only, insert/only): its step refuses a block the plan copied and
// counts the call as a native's that keeps its blocks (in_place_step's way).
struct RefinedEntry {
    RefinedDecide at;
    u64 first;
    bool stores = false;
};
// By its index in `refined_entries` (0: none, whose `first` is empty), so
// that a plan's record of the call keeps its size.
extern const RefinedEntry refined_entries[7];
u8 refined_decider(const Cell* fn, i32 named, const i32* ordinals, const i32* at, i32 lead);

// make, copy and reduce whose whole work is a new series (no refinement):
// `copy` of a block or a narrow text, `make` of a block's or a text's
// datatype by an integer, `reduce` of a block of plain expressions (words'
// values, values written, arithmetic on them). When its allocation is the fast kind, which collects
// nothing, moves nothing and raises nothing (memory::try_alloc_series),
// such a call is seen only in its answer, a series nothing holds yet.
// made_kind names such a call by its native and count of arguments (0:
// none); made_series makes it into `out`, or answers false having done
// nothing, for the full call.
constexpr u8 MADE_COPY = 1, MADE_MAKE = 2, MADE_REDUCE = 3;
u8 made_kind(const Cell* fn, i32 lead);
bool made_series(u8 kind, const Cell* args, Cell* out);
// Whether copy with no refinement of a value of this type is the series'
// own copy (made_series' copy: copy_star's case).
bool series_copy_q(u32 type);

// Whether the stacks have room for a leaf call's cells at `slot`, and for
// the frames the full call would open there: near a limit the full call
// raises the overflow, and only it may.
[[gnu::always_inline]] inline bool room_q(const Cell* slot) {
    return slot + 1 + LEAF_ARGS + LEAF_ROOM + stack::OVERFLOW_MARGIN < stack::limit &&
           stack::call_top + 2 < stack::call_limit;
}

}  // namespace leaf
}  // namespace zir
