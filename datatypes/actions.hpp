// Actions: the 62 polymorphic operations of the language, implemented once
// per datatype and found through the type-action table.
//
// Each slot has one C++ signature, shared by every datatype's implementation
// of it (the typedefs below). Refinement arguments are cell pointers that are
// null when the refinement is absent; refinements without arguments are flags.
// The typed entries here look up the implementation of their first argument's
// datatype and call it; a datatype without the action raises
// `script expect-arg`.
#pragma once

#include "runtime/cell.hpp"
#include "runtime/compare_op.hpp"

namespace zir {

enum ActionSlot : u32 {
    ACT_MAKE = 1, ACT_RANDOM, ACT_REFLECT, ACT_TO, ACT_FORM, ACT_MOLD, ACT_EVAL_PATH, ACT_RESERVED,
    ACT_COMPARE, ACT_ABSOLUTE, ACT_ADD, ACT_DIVIDE, ACT_MULTIPLY, ACT_NEGATE, ACT_POWER, ACT_REMAINDER,
    ACT_ROUND, ACT_SUBTRACT, ACT_EVEN_Q, ACT_ODD_Q, ACT_AND_T, ACT_COMPLEMENT, ACT_OR_T, ACT_XOR_T,
    ACT_APPEND, ACT_AT, ACT_BACK, ACT_CHANGE, ACT_CLEAR, ACT_COPY, ACT_FIND, ACT_HEAD, ACT_HEAD_Q,
    ACT_INDEX_Q, ACT_INSERT, ACT_LENGTH_Q, ACT_MOVE, ACT_NEXT, ACT_PICK, ACT_POKE, ACT_PUT, ACT_REMOVE,
    ACT_REVERSE, ACT_SELECT, ACT_SORT, ACT_SKIP, ACT_SWAP, ACT_TAIL, ACT_TAIL_Q, ACT_TAKE, ACT_TRIM,
    ACT_CREATE, ACT_CLOSE, ACT_DELETE, ACT_MODIFY, ACT_OPEN, ACT_OPEN_Q, ACT_QUERY, ACT_READ, ACT_RENAME,
    ACT_UPDATE, ACT_WRITE,
    ACTION_SLOTS = 62,
};

// Comparison operations: CompareOp (runtime/compare_op.hpp).
constexpr i32 NOT_COMPARABLE = -2;

// An integer comparison (CompareOp 0 to 6).
// Without a branch: bit k of an operation's mask is its answer when `a` is
// below (k = 0), equal to (1) or above (2) `b`; any other operation tests
// equality.
[[gnu::always_inline]] inline bool compare_integers(i32 a, i32 b, i32 op) {
    static_assert(COMP_EQUAL == 0 && COMP_NOT_EQUAL == 1 && COMP_STRICT_EQUAL == 2 && COMP_LESSER == 3 &&
                  COMP_LESSER_EQUAL == 4 && COMP_GREATER == 5 && COMP_GREATER_EQUAL == 6);
    static constexpr u8 masks[7] = {2, 5, 2, 1, 3, 4, 6};
    const u32 mask = u32(op) < 7 ? masks[op] : 2;
    const u32 k = u32((a > b) - (a < b) + 1);
    return (mask >> k) & 1;
}

// The operations that only ask whether two values are equal, and the two that
// ask for an order to sort by.
inline bool equality_op_q(i32 op) {
    return op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_SAME || op == COMP_FIND;
}
inline bool sort_op_q(i32 op) { return op == COMP_SORT || op == COMP_CASE_SORT; }
// The comparison of a datatype whose values are all alike (unset!, none!):
// equal to one of its own kind, unordered otherwise.
inline i32 compare_alike(u32 type, const Cell* other, i32 op) {
    if ((other->header & 0xFF) != type) return NOT_COMPARABLE;
    return equality_op_q(op) || sort_op_q(op) ? 0 : NOT_COMPARABLE;
}

// The operation code every arithmetic core takes (integer, float, pair, tuple,
// vector, money, points, dates); the set operations continue the numbering
// (block_sort.hpp).
enum MathOp : i32 {
    MATH_ADD = 0, MATH_SUBTRACT = 1, MATH_MULTIPLY = 2, MATH_DIVIDE = 3, MATH_REMAINDER = 4,
    MATH_OR = 5, MATH_AND = 6, MATH_XOR = 7,
};

namespace actions {
// The arithmetic core of each datatype that has one (pair!, the points,
// tuple!, date!, money! ...), set by the datatype when it registers: it works
// on the two arguments of the current call, the first being the result slot,
// and answers the result cell. integer! and float! hand an operand of such a
// type to its core after swapping the operands; a null entry raises
// `internal not-done`.
using MathCore = Cell* (*)(i32 op);
extern MathCore math_core[TYPE_TOTAL];
}  // namespace actions

// The part (a budget of code points) of an unlimited mold or form.
constexpr i32 PART_UNLIMITED = 0x7FFFFFFF;

namespace action {

using Generic = void (*)();

// Slot signatures. Results written into a given cell answer that cell.
using Make = Cell* (*)(Cell* proto, Cell* spec, u32 type);                      // make, to
using Random = Cell* (*)(Cell* value, bool seed, bool secure, bool only);
using Reflect = Cell* (*)(Cell* value, i32 field_symbol);
using Form = i32 (*)(const Cell* value, Cell* buffer, const Cell* arg, i32 part);
using Mold = i32 (*)(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg,
                     i32 part, i32 indent);
using EvalPath = Cell* (*)(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grand_parent,
                           Cell* prev_element, i32 index, bool case_, bool get, bool last, bool notify);
using Compare = i32 (*)(const Cell* value, const Cell* other, i32 op);
using Direct = void (*)();                                                       // reads the stack
using Unary = Cell* (*)(Cell* value);                                            // negate, complement, clear ...
using Predicate = bool (*)(const Cell* value);                                   // even?, odd?
using Round = Cell* (*)(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor,
                        bool ceiling, bool half_ceiling);
using Insert = Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, Cell* dup, bool append);
using Change = Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, Cell* dup);
using Copy = Cell* (*)(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
using Find = Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any,
                       Cell* with, Cell* skip, bool last, bool reverse, bool tail, bool match);
using Select = Cell* (*)(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any,
                         Cell* with, Cell* skip, bool last, bool reverse);
using Length = i32 (*)(const Cell* series);
using Move = Cell* (*)(Cell* origin, Cell* target, Cell* part);
using Pick = Cell* (*)(Cell* series, i32 index, Cell* boxed);
using Poke = Cell* (*)(Cell* series, i32 index, Cell* data, Cell* boxed);
using Put = Cell* (*)(Cell* series, Cell* key, Cell* value, bool case_);
using Remove = Cell* (*)(Cell* series, Cell* part, Cell* key);
using Reverse = Cell* (*)(Cell* series, Cell* part, Cell* skip);
using Sort = Cell* (*)(Cell* series, bool case_, Cell* skip, Cell* comparator, Cell* part, bool all,
                       bool reverse, bool stable);
using Swap = Cell* (*)(Cell* series1, Cell* series2);
using Take = Cell* (*)(Cell* series, Cell* part, bool deep, bool last);
using Trim = Cell* (*)(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with);
using Modify = Cell* (*)(Cell* target, i32 field_symbol, Cell* value, bool case_);
// The port and file actions. /allow and /as take their argument cell; /seek
// and /part theirs, as everywhere.
using Open = Cell* (*)(Cell* spec, bool new_, bool read, bool write, bool seek, Cell* allow);
using Read = Cell* (*)(Cell* source, Cell* part, Cell* seek, bool binary, bool lines, bool info, Cell* as);
using Rename = Cell* (*)(Cell* from, Cell* to);
using Write = Cell* (*)(Cell* destination, Cell* data, bool binary, bool lines, bool info, bool append,
                        Cell* part, Cell* seek, Cell* allow, Cell* as);

}  // namespace action

namespace action {
// The stack-level entry of an action slot, the one the action table holds:
// the arguments are the cells from `stack::arguments` on, in spec order;
// `refinements` holds one integer per refinement of the spec, in spec order:
// -1 when absent, else the position (in cells from `stack::arguments`) of its
// first argument (for a refinement without arguments, where that argument
// would be). The result goes to the first argument cell. The path entry (slot
// 7) reads one integer, whether a set-value is the third cell; the
// comparison entry (slot 9) one, the comparison operation.
using StackEntry = void (*)(const i32* refinements);
}  // namespace action

namespace actions {

// --- Dispatch ---------------------------------------------------------------------

// The action table: the stack entries of the 62 actions, which dispatch on
// their first argument's datatype. An action! value holds its slot number
// (from 1); entry slot - 1 is null until the evaluator fills it at start-up
// (actions::register_, evaluator/action_entries.hpp; slot 8 stays
// null).
extern action::Generic table[ACTION_SLOTS];

// The implementation of a slot for a type, or null when not supported.
action::Generic lookup(u32 type, u32 slot);
// The implementation of a slot for a type and a value of it. A port! whose
// actor is a handle! takes slots 25 to 62 from the handle's table (`access
// no-port-action` when the table lacks one); otherwise a missing entry
// raises `script expect-arg` naming the caller, the datatype and the
// caller's first argument.
action::Generic get_action(u32 type, const Cell* value, u32 slot);
// The implementation for a value's type.
action::Generic get_action_of(const Cell* value, u32 slot);
// The implementation for the first argument of the current call.
action::Generic get_action_first(u32 slot);
// The path action of a value: a value without one raises `script
// bad-path-type` (the selector, the datatype, the path up to `index`) when a
// path is given, else `script bad-path-type2`.
action::Generic get_action_checked(const Cell* value, u32 slot, const Cell* path, const Cell* selector, i32 index);

// The entry of a port's actor for a slot: the handle's table's when the
// actor is a handle! (port::native_entry), null otherwise. A variable so
// that tests can stand in for it.
extern action::Generic (*port_actor_entry)(const Cell* port, u32 slot);

}  // namespace actions
namespace datatype {
extern action::Generic table[TYPE_TOTAL][ACTION_SLOTS];
}  // namespace datatype
namespace actions {

// get_action_of with its common case inline: a type's own entry, read from
// its row; a port (whose actor may route the slot) and a missing entry go
// the called way.
template <typename F>
[[gnu::always_inline]] inline F get(const Cell* value, u32 slot) {
    const u32 t = TYPE_OF(value);
    if (ZIR_LIKELY(t != TYPE_PORT)) {
        if (action::Generic f = datatype::table[t][slot - 1]; ZIR_LIKELY(f != nullptr)) return reinterpret_cast<F>(f);
    }
    return reinterpret_cast<F>(get_action_of(value, slot));
}

// --- Comparison -------------------------------------------------------------------

// The raw comparison: negative, 0, positive, or NOT_COMPARABLE.
i32 compare_typed(const Cell* value, const Cell* other, i32 op);
// The comparison mapped to a truth value; ordering values that cannot be
// compared raises `script invalid-compare`; an unknown operation is a fault.
bool compare(const Cell* value, const Cell* other, i32 op);
// Compares the first two argument cells and writes the logic! answer into
// the first.
void compare_op(i32 op);

// --- Typed entries ------------------------------------------------------------------
// Each calls the implementation of its first argument's datatype with its
// own arguments; absent refinement arguments are null.

// make and to: a datatype! first argument dispatches on the datatype it
// denotes, which the implementation is given.
Cell* make(Cell* type, Cell* spec);
Cell* to(Cell* type, Cell* spec);
Cell* random(Cell* value, bool seed, bool secure, bool only);
Cell* reflect(Cell* value, i32 field_symbol);
i32 form(const Cell* value, Cell* buffer, const Cell* arg, i32 part);
i32 mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg, i32 part, i32 indent);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grand_parent, Cell* prev_element,
                i32 index, bool case_, bool get, bool last, bool notify);
Cell* negate(Cell* value);
Cell* round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
            bool half_ceiling);
bool even_q(const Cell* value);
bool odd_q(const Cell* value);
Cell* complement(Cell* value);
Cell* append(Cell* series, Cell* value, Cell* part, bool only, Cell* dup);
Cell* insert(Cell* series, Cell* value, Cell* part, bool only, Cell* dup);
Cell* change(Cell* series, Cell* value, Cell* part, bool only, Cell* dup);
Cell* clear(Cell* series);
Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types);
Cell* find(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
           Cell* skip, bool last, bool reverse, bool tail, bool match);
i32 length_q(const Cell* series);
Cell* move(Cell* origin, Cell* target, Cell* part);
Cell* pick(Cell* series, i32 index, Cell* boxed);
Cell* poke(Cell* series, i32 index, Cell* data, Cell* boxed);
Cell* put(Cell* series, Cell* key, Cell* value, bool case_);
Cell* remove(Cell* series, Cell* part, Cell* key);
Cell* reverse(Cell* series, Cell* part, Cell* skip);
Cell* select(Cell* series, Cell* value, Cell* part, bool only, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse);
Cell* sort(Cell* series, bool case_, Cell* skip, Cell* comparator, Cell* part, bool all, bool reverse, bool stable);
Cell* swap(Cell* series1, Cell* series2);
Cell* take(Cell* series, Cell* part, bool deep, bool last);
Cell* trim(Cell* series, bool head, bool tail, bool auto_, bool lines, bool all, Cell* with);
Cell* create(Cell* port);
Cell* close(Cell* port);
Cell* delete_(Cell* file);
Cell* modify(Cell* target, i32 field_symbol, Cell* value, bool case_);
Cell* open(Cell* port, bool new_, bool read, bool write, bool seek, Cell* allow);
Cell* open_q(Cell* port);
Cell* query(Cell* target);
Cell* read(Cell* source, Cell* part, Cell* seek, bool binary, bool lines, bool info, Cell* as);
Cell* rename(Cell* from, Cell* to);
Cell* update(Cell* port);
Cell* write(Cell* destination, Cell* data, bool binary, bool lines, bool info, bool append, Cell* part, Cell* seek,
            Cell* allow, Cell* as);

// The index argument of pick and poke as an integer: true 1, false 2, a
// char! or integer! its value, anything else 0.
i32 index_of(const Cell* index);

}  // namespace actions
}  // namespace zir
