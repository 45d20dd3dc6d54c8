// The walk's own pieces that the plan engine (body_plans.cpp) uses: the
// readers the walk's shortcuts decide with, the call plans of natives, and
// the few entry points through which a plan hands a round, a chosen block
// or an exit back to the walk. For the evaluator's own files only.
//
// A plan may only do what the walk does: it decides with these same
// readers (plain_operand, plain_infix_first, fast_math_op, known_row, ...),
// so that what it takes is exactly what the walk's shortcuts would take,
// and gives anything else back through walk_from, conditional_block,
// exit_block and native_statement (see body_plans.hpp for when it must).
#pragma once

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/native.hpp"
#include "datatypes/none.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/typeset.hpp"
#include "evaluator/fast_op.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/leaf_calls.hpp"
#include "evaluator/natives.hpp"

namespace zir {
namespace interpreter {

// --- The machine stack ------------------------------------------------------------------

// The lowest address the interpreter's recursion may reach on the thread that
// runs it: the end of the thread's stack plus a margin for the error's own
// work (building it, a tracer, a sanitizer's report).
extern const char* stack_floor;
// What check_machine_stack compares the machine stack with: the floor, or,
// while a step budget is set, the top of the address space, so that every
// check takes the slow path, which counts the step (one comparison on the
// hot path either way).
extern const char* machine_limit;
// check_machine_stack's slow path: the machine stack below its floor, or a
// step spent (the last one raising limit-hit).
[[gnu::noinline]] void machine_stack_slow();

inline void check_machine_stack() {
    if (ZIR_UNLIKELY(static_cast<const char*>(__builtin_frame_address(0)) < machine_limit)) machine_stack_slow();
}

// --- Reading code ----------------------------------------------------------------------

inline const Cell* cell_at(const Code& code, i32 p) { return block::cell_at(code.node, p); }
// The cells of a buffer of cells (the width is known: no shift to work out).
inline i32 cells_in(const SeriesBuffer* s) { return i32((s->tail - s->offset) >> 4); }

inline void put_result(const Cell* value, bool push) {
    if (push) stack::push(value);
    else stack::set_last_top(value);
}

// The context of the innermost function body being run and the first of
// its values on the stack: its words are read without looking the context
// up. Set by run_body when it points the context at the frame's cells, and
// given back to the caller's on every way out (the caller's context and
// values are put back at the same time), so it is always what the context
// says. The value stack never moves.
extern u32 hot_context;
extern Cell* hot_values;

// Tracing is on but held off by library code being evaluated.
extern bool held;

// Words are read on every step: inlined here (word_value_q for the rest).
[[gnu::always_inline]] inline Cell* word_slot(const Cell* word) {
    u32 ctx = word->w1;
    i32 slot = i32(word->w3);
    // (The global context is never 0; a slot below 0 fails the unsigned test.)
    if (ctx == context::global) {
        const context::GlobalSlots& g = context::global_slots_now();
        return u32(slot) < g.count ? g.cells + slot : nullptr;
    }
    if (ctx == hot_context && slot >= 0) return hot_values + slot;
    if (ZIR_UNLIKELY(!ctx || slot < 0)) return nullptr;
    Cell* c = context::cell_of(ctx);
    if (c->header & context::ON_STACK) {
        Cell* first = context::stack_values(c);
        return first ? first + slot : nullptr;
    }
    if (!c->w2) return nullptr;
    SeriesBuffer* values = node_buffer(c->w2);
    return slot < cells_in(values) ? series::head_cells(values) + slot : nullptr;
}

// The global values as they are now: for a run of reads with nothing that
// may allocate between them, which then look the buffer up once.
struct GlobalValues {
    Cell* cells;
    u32 count;
    u32 context;
};
inline GlobalValues global_values_now() {
    const context::GlobalSlots& g = context::global_slots_now();
    return GlobalValues{g.cells, g.count, context::global};
}
[[gnu::always_inline]] inline Cell* word_slot(const GlobalValues& g, const Cell* word) {
    if (word->w1 == g.context) return word->w3 < g.count ? g.cells + word->w3 : nullptr;
    return word_slot(word);
}

// Whether a block value's series is library code.
inline bool library_q(const Cell* block) { return (node_buffer(block->w2)->flags & SERIES_LIBRARY) != 0; }

// The code of a block value (code_of, inlined for the interpreter's loops).
[[gnu::always_inline]] inline Code block_code(const Cell* block) {
    i32 n = cells_in(node_buffer(block->w2));
    i32 head = i32(block->w1) < n ? i32(block->w1) : n;
    return Code{block->w2, TYPE_OF(block), head, n};
}

// --- Loop rounds -------------------------------------------------------------------------

// The end of every round: the result in the caller's result cell (the
// frame's `arguments`, eval_block's chain), the frame closed by an exit.
[[gnu::always_inline]] inline void finish_round(BodyWalk* walk) {
    *stack::call_top[-1].arguments = *stack::arguments;
    if (ZIR_UNLIKELY(stack::pending != 0)) close_body_walks(walk);
}

// --- Operators that cannot fail nor call anything -------------------------------------------

// The MathOp of each action from ACT_ADD to ACT_XOR_T (-1: none), looked up:
// a chain of different operators (`r * x + y - 0.25`) mispredicted the
// indirect jump a switch compiles to.
static_assert(ACT_DIVIDE == ACT_ADD + 1 && ACT_MULTIPLY == ACT_ADD + 2 && ACT_REMAINDER == ACT_ADD + 5 &&
              ACT_SUBTRACT == ACT_ADD + 7 && ACT_AND_T == ACT_ADD + 10 && ACT_OR_T == ACT_ADD + 12 &&
              ACT_XOR_T == ACT_ADD + 13);
inline constexpr i8 math_of_action[14] = {MATH_ADD, MATH_DIVIDE, MATH_MULTIPLY, -1, -1, MATH_REMAINDER, -1,
                                   MATH_SUBTRACT, -1, -1, MATH_AND, -1, MATH_OR, MATH_XOR};

// An operator's source datatype with, above it, its BUILT_IN bit: the
// operators computed by the interpreter are those made from the runtime's
// own actions and natives (an op! made from one of their slots with
// another spec is called: its arguments must be checked against its spec).
static_assert(native::BUILT_IN == 1u << (op::SOURCE_SHIFT + 8));
constexpr u32 BUILT_IN_SOURCE = native::BUILT_IN >> op::SOURCE_SHIFT;
[[gnu::always_inline]] inline u32 op_source(const Cell* op) { return (op->header >> op::SOURCE_SHIFT) & 0x1FF; }

// The infix operators the interpreter computes itself while tracing is off,
// with the results and errors of the actions and natives they stand for:
// integer and float arithmetic, integer comparison.
[[gnu::always_inline]] inline i32 fast_math_op(const Cell* op) {
    if (op_source(op) != (TYPE_ACTION | BUILT_IN_SOURCE)) return -1;
    u32 k = op->w1 - ACT_ADD;
    return k < 14 ? math_of_action[k] : -1;
}

// The natives numbered 25 to 31 compare: equal?, not-equal?, strict-equal?,
// lesser?, greater?, lesser-or-equal?, greater-or-equal?.
constexpr i32 FIRST_COMPARISON_NATIVE = 25;
inline constexpr i32 comparison_natives[7] = {COMP_EQUAL,   COMP_NOT_EQUAL, COMP_STRICT_EQUAL, COMP_LESSER,
                                      COMP_GREATER, COMP_LESSER_EQUAL, COMP_GREATER_EQUAL};

[[gnu::always_inline]] inline i32 fast_compare_op(const Cell* op) {
    if (op_source(op) != (TYPE_NATIVE | BUILT_IN_SOURCE)) return -1;
    i32 n = i32(op->w1) - FIRST_COMPARISON_NATIVE;
    if (n < 0 || n >= 7 || !natives::table[op->w1 - 1]) return -1;
    return comparison_natives[n];
}

// The cells of a code's series up to the code's end, and the global values,
// read once: for a run of reads with nothing that may allocate between them.
struct Span {
    const Cell* cells;
    i32 end;
    GlobalValues g;
};

[[gnu::always_inline]] inline Span span_of(const Code& code) {
    SeriesBuffer* s = node_buffer(code.node);
    i32 n = cells_in(s);
    return Span{series::head_cells(s), code.tail < n ? code.tail : n, global_values_now()};
}

// The operator a word at `p` holds, when the code goes on with one there;
// null otherwise. Good until the next allocation.
[[gnu::always_inline]] inline const Cell* op_in(const Span& s, i32 p) {
    if (p >= s.end) return nullptr;
    const Cell* c = s.cells + p;
    if (TYPE_OF(c) != TYPE_WORD) return nullptr;
    const Cell* v = word_slot(s.g, c);
    return v && TYPE_OF(v) == TYPE_OP ? v : nullptr;
}

// The operators after the value at `left` that cannot fail nor call
// anything: integer and float arithmetic and integer comparison (see
// fast_math_op, fast_compare_op) whose right operand is a number written,
// held by a word or read by a short path (short_path_value). Answers the
// position of whatever ends the operators, or of the first operator that
// needs more (a call, a right operand to evaluate) as its complement ~p,
// below 0. Nothing here allocates, so the caller's one read of the buffer
// serves the whole run. Only while tracing is off: no events are sent.
// `op` is the operator at `p` when the caller has looked it up (null
// otherwise).
[[gnu::noinline]] i32 plain_infix_in(Cell* left, const Span& s, i32 p, const Cell* op);

// plain_infix_in with its commonest cases first, inlined: one operator
// comparing two integers or doing integer arithmetic other than a quotient,
// the right operand written or held by a word, no operator after it; and a
// right operand missing or not a number (a call, a paren), which ends the
// run at once. Anything else (an overflow included) goes the general way
// from the same operator, nothing changed before that. Where the call stack
// has no room for the operator's frame, none is taken here: the call raises
// the overflow at the operator, as it does while tracing.
[[gnu::always_inline]] inline i32 plain_infix_first(Cell* left, const Span& s, i32 p, const Cell* op) {
    if (p + 1 >= s.end || ZIR_UNLIKELY(stack::call_top >= stack::call_limit)) return ~p;
    const Cell* r = s.cells + p + 1;
    if (TYPE_OF(r) == TYPE_WORD) {
        r = word_slot(s.g, r);
        if (!r) return ~p;
    }
    if (ZIR_LIKELY(TYPE_OF(r) == TYPE_INTEGER && TYPE_OF(left) == TYPE_INTEGER) && !op_in(s, p + 2)) {
        const i32 a = integer::get(left), b = integer::get(r);
        const u32 source = op_source(op);
        if (source == (TYPE_NATIVE | BUILT_IN_SOURCE)) {
            i32 cmp = fast_compare_op(op);
            if (cmp >= 0) {
                cell::store(left, TYPE_LOGIC, fast_op::compare_integers(a, b, cmp), 0, 0);
                return p + 2;
            }
        } else if (source == (TYPE_ACTION | BUILT_IN_SOURCE)) {
            i32 out;
            bool done;
            switch (fast_math_op(op)) {
                case MATH_ADD: done = !__builtin_add_overflow(a, b, &out); break;
                case MATH_SUBTRACT: done = !__builtin_sub_overflow(a, b, &out); break;
                case MATH_MULTIPLY: done = !__builtin_mul_overflow(a, b, &out); break;
                case MATH_REMAINDER:
                    // (The divisors the action refuses go the general way.)
                    done = b != 0 && !(b == -1 && a == INT32_MIN);
                    out = done ? a % b : 0;
                    break;
                case MATH_AND: out = a & b, done = true; break;
                case MATH_OR: out = a | b, done = true; break;
                case MATH_XOR: out = a ^ b, done = true; break;
                default: done = false;
            }
            if (done) {
                cell::store(left, left->header, left->w1, u32(out), left->w3);
                return p + 2;
            }
        }
    } else if (TYPE_OF(r) != TYPE_INTEGER && TYPE_OF(r) != TYPE_FLOAT && TYPE_OF(r) != TYPE_PATH) {
        // Where the general way would stop at once: a right operand that is
        // not a number (a call, a paren), which the caller evaluates.
        return ~p;
    }
    return plain_infix_in(left, s, p, op);
}

// --- Plain operands and blocks ----------------------------------------------------------------

// Sets of datatypes, one bit per type.
constexpr u64 type_bit(u32 t) { return t < 64 ? u64(1) << t : 0; }
static_assert(TYPE_TOTAL <= 64);
constexpr u64 CALLABLE_TYPES =
    type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) | type_bit(TYPE_FUNCTION) | type_bit(TYPE_ROUTINE);
// The values written in code that stand for themselves.
constexpr u64 LITERAL_TYPES = type_bit(TYPE_INTEGER) | type_bit(TYPE_FLOAT) | type_bit(TYPE_STRING) |
                              type_bit(TYPE_BLOCK) | type_bit(TYPE_CHAR) | type_bit(TYPE_LOGIC) |
                              type_bit(TYPE_NONE) | type_bit(TYPE_PERCENT) | type_bit(TYPE_TIME) |
                              type_bit(TYPE_PAIR) | type_bit(TYPE_TUPLE);
// Values written in code that evaluate to themselves without being plain
// operands (plans and plain blocks do not take them), and lit-words, which
// evaluate to their word: the walk's first step puts them at once.
constexpr u64 WRITTEN_TYPES = type_bit(TYPE_LIT_WORD) | type_bit(TYPE_FILE) | type_bit(TYPE_URL) |
                              type_bit(TYPE_REFINEMENT) | type_bit(TYPE_MONEY) | type_bit(TYPE_DATE) |
                              type_bit(TYPE_TAG) | type_bit(TYPE_EMAIL) | type_bit(TYPE_BINARY);

// Whether a value read from a word is its result as it is (no call, no error).
[[gnu::always_inline]] inline bool plain_q(u32 t) { return ((CALLABLE_TYPES | type_bit(TYPE_UNSET) | type_bit(TYPE_OP)) & type_bit(t)) == 0; }

// The value of a plain operand: a value written in the code that stands for
// itself, a word holding such a value, or a short path read without its walk
// (short_path_value). Null for anything else. Good until the next
// allocation.
// (The two cases of a cell that is not a word, and of a word's value.)
[[gnu::always_inline]] inline const Cell* plain_written(const Cell* c) {
    u32 t = TYPE_OF(c);
    if (LITERAL_TYPES & type_bit(t)) return c;
    if (t == TYPE_PATH) return short_path_value(c, false);
    return nullptr;
}
[[gnu::always_inline]] inline const Cell* plain_held(const Cell* v) { return v && plain_q(TYPE_OF(v)) ? v : nullptr; }

[[gnu::always_inline]] inline const Cell* plain_operand(const Cell* c) {
    return TYPE_OF(c) == TYPE_WORD ? plain_held(word_slot(c)) : plain_written(c);
}
// The same, the global values read already.
[[gnu::always_inline]] inline const Cell* plain_operand(const GlobalValues& g, const Cell* c) {
    return TYPE_OF(c) == TYPE_WORD ? plain_held(word_slot(g, c)) : plain_written(c);
}

// The value of a block that holds one expression that cannot fail nor call
// anything: a plain operand (or a get-word holding a plain value) and the
// operators after it that need nothing more (plain_infix_first), taking the
// whole block, copied to `out`. Its
// walk would send no event while tracing is off and not held, and would
// change nothing anyone sees, so it can be skipped: the caller checks both,
// and that check_machine_stack would pass (it counts the steps of a budget).
// False, `out` aside having changed nothing, for any other block.
[[gnu::always_inline]] inline bool plain_block_value(const Cell* block, Cell* out) {
    SeriesBuffer* b = node_buffer(block->w2);
    const i32 n = cells_in(b);
    const i32 head = i32(block->w1);
    // Operands and operators alternate: an odd count of cells.
    if (head >= n || !((n - head) & 1)) return false;
    // A get-word holding a plain value is that value, as its word would be
    // (`either test [f x] [:x]`): the walk reads it and sends nothing more.
    const Cell* c = series::head_cells(b) + head;
    const Cell* v = TYPE_OF(c) == TYPE_GET_WORD ? plain_held(word_slot(c)) : plain_operand(c);
    if (!v) return false;
    *out = *v;
    if (head + 1 == n) return true;
    // (The buffer read once: nothing allocates here.)
    const Span s{series::head_cells(b), n, global_values_now()};
    const Cell* op = op_in(s, head + 1);
    return op && plain_infix_first(out, s, head + 1, op) == s.end;
}

// The set-word of a block or paren of one store, `word: expression`, at
// `head` of `b`, when the cells have that shape (the set-word, then
// operands and operators in turn: an even count) and the stacks have the
// room the full walk's frames (the call's, the set-word's) would need, so
// that the overflow is raised where the walk raises it; null otherwise.
ZIR_WALK_INLINE inline const Cell* plain_store_word(SeriesBuffer* b, i32 head) {
    const i32 n = cells_in(b);
    if (head + 1 >= n || ((n - head) & 1)) return nullptr;
    if (ZIR_UNLIKELY(stack::top + 3 + stack::OVERFLOW_MARGIN >= stack::limit ||
                     stack::call_top + 2 >= stack::call_limit))
        return nullptr;
    const Cell* c = series::head_cells(b) + head;
    return TYPE_OF(c) == TYPE_SET_WORD ? c : nullptr;
}

// The operators after a store's first operand, applied to `value` (that
// operand's copy) as plain_block_value applies them, taking the rest of
// the block: false where they do not.
ZIR_WALK_INLINE inline bool plain_store_rest(SeriesBuffer* b, i32 head, Cell* value) {
    const i32 n = cells_in(b);
    if (head + 2 >= n) return true;
    const Span s{series::head_cells(b), n, global_values_now()};
    const Cell* op = op_in(s, head + 2);
    return op && plain_infix_first(value, s, head + 2, op) == s.end;
}

// The value of a block or paren of one store, `word: expression`, its
// set-word at `head` of `b` (as plain_store_word takes it) and the
// expression plain as plain_block_value takes it, taking the rest of the
// block: the set-word, the value copied to `value`; null, having done
// nothing, for any other shape or room. Nothing in it can fail, call,
// allocate or be seen.
ZIR_WALK_INLINE inline const Cell* plain_store_parts(SeriesBuffer* b, i32 head, Cell* value) {
    const Cell* c = plain_store_word(b, head);
    if (!c) return nullptr;
    const Cell* v = plain_operand(c + 1);
    if (!v) return nullptr;
    *value = *v;
    return plain_store_rest(b, head, value) ? c : nullptr;
}

// A function's body of one store: `field: expression`, the set-word a field
// of an object that nobody hears (context::quiet_field: no owner, no
// handler), as plain_store_parts takes it, its set-word at `head` of `b`.
// Its value is computed, then stored and the word marked changed as
// set_field_expression stores it, and copied to `out`. Nothing before the
// store can fail or be seen, and the store is the last thing done, so a
// call that opens no frame may make it: it is never made twice. False,
// having stored nothing, for any other block or where plain_store_parts
// refuses it. The field is found first: a first operand bound as the
// set-word is (`n: n + k`) is read from it, the same cell its word would
// find, without a second lookup through the object.
[[gnu::noinline]] inline bool plain_store_value(SeriesBuffer* b, i32 head, Cell* out) {
    const Cell* c = plain_store_word(b, head);
    if (!c) return false;
    Cell* field = context::quiet_field(c);
    if (!field) return false;
    const Cell* first = c + 1;
    // (A field is never of the running function's context, whose values
    // are on the stack: the test keeps the two reads the same cell.)
    const Cell* v = TYPE_OF(first) == TYPE_WORD && first->w1 == c->w1 && first->w3 == c->w3 && c->w1 != hot_context
                        ? plain_held(field)
                        : plain_operand(first);
    if (!v) return false;
    Cell value = *v;
    if (!plain_store_rest(b, head, &value)) return false;
    context::mark_changed(c);
    *field = value;
    *out = value;
    return true;
}

// A plain body's value (PLAN_PLAIN_BODY): one plain expression, or one
// store of it into a quiet field.
[[gnu::always_inline]] inline bool plain_body_value(const Cell* block, Cell* out) {
    SeriesBuffer* b = node_buffer(block->w2);
    const i32 head = i32(block->w1);
    if (head < cells_in(b) && TYPE_OF(series::head_cells(b) + head) == TYPE_SET_WORD)
        return plain_store_value(b, head, out);
    return plain_block_value(block, out);
}

// The value of the expression at `p` when it is plain (a plain operand and
// the operators after it that need nothing more), copied to `out`: the
// position after it, or below 0 for anything else (an operator that needs a
// call included), `out` aside having done nothing. Its evaluation could not
// fail, call anything or be seen, and would count no step of a budget; only
// while no trace events are to be sent.
[[gnu::always_inline]] inline i32 plain_expression(const Code& code, i32 p, Cell* out) {
    if (tracing) return -1;
    const Span s = span_of(code);
    if (p >= s.end) return -1;
    const Cell* v = plain_operand(s.g, s.cells + p);
    if (!v) return -1;
    *out = *v;
    if (const Cell* op = op_in(s, p + 1)) return plain_infix_first(out, s, p + 1, op);
    return p + 1;
}

// Whether a block has the shape plain_block_value takes: operands that may
// be plain (a value written, a word, a path) and the words of operators,
// alternating. Read once for a function's plan: the words' values are
// looked at by plain_block_value.

// Whether check_machine_stack would do nothing here.
[[gnu::always_inline]] inline bool machine_stack_fine() {
    return static_cast<const char*>(__builtin_frame_address(0)) >= machine_limit;
}

// Room left on the machine stack by a shortcut that stands for a few levels
// of the interpreter's recursion.
constexpr i32 TYPE_TEST_MACHINE_MARGIN = 64 * 1024;

// The room a type test answered without its call asks for: the frames and
// cells its call and the walk of its body would take, and the machine
// stack's margin for those levels.
[[gnu::always_inline]] inline bool type_test_room_q() {
    return stack::call_top + 5 < stack::call_limit && stack::top + 10 + stack::OVERFLOW_MARGIN < stack::limit &&
           machine_stack_fine() &&
           (!stack_floor ||
            static_cast<const char*>(__builtin_frame_address(0)) >= stack_floor + TYPE_TEST_MACHINE_MARGIN);
}

// --- Call plans ---------------------------------------------------------------------------

constexpr i32 MAX_REFINEMENTS = 64;

// What direct_call needs of an argument cache, worked out once and kept in
// the unused fourth word of the cache's cell in the function's record (a
// new cache comes with that word 0, so it is worked out again): the number
// of entries before the first refinement, the trailing count (a function's
// locals, a native's refinements), and whether the call can be direct at
// all (no literal or get argument among the first entries) and whether a
// function must walk the entries after them (it has refinements).
//
// A native's or action's plan goes further: its argument types are copied
// into a table of the interpreter's, one 64-bit set per argument, and the
// record's word holds the row. A record is made once per native value and
// its cache never changes, so the row stays right for as long as the
// record lives; the call then reads no cell of the cache at all.
constexpr u32 PLAN_KNOWN = 1u << 31;
constexpr u32 PLAN_GENERAL = 1u << 30;
constexpr u32 PLAN_REFINEMENTS = 1u << 29;
constexpr u32 PLAN_ROW = 1u << 28;
// A function's: its body is library code; its record names a built-in entry.
constexpr u32 PLAN_LIBRARY = 1u << 27;
constexpr u32 PLAN_ENTRY = 1u << 26;
// Every leading entry is an evaluated argument. Without PLAN_TYPED_ARGS each
// takes any value but unset! (no type block after its word), and its check
// needs no entry of the cache.
constexpr u32 PLAN_PLAIN_ARGS = 1u << 25;
// A function's, with PLAN_PLAIN_ARGS: some leading argument has a type block.
// Arguments laid out where the frame would hold them are checked against
// the cache's typesets (typed_arguments_fit) before a call without a frame
// trusts them; one they refuse sends the call to the full path, which
// raises the error.
constexpr u32 PLAN_TYPED_ARGS = 1u << 20;
// A function's, with PLAN_PLAIN_ARGS: its body's plan would not run without a
// frame when a direct call looked (plans::frameless_refused). The direct call
// neither asks the plans' cache nor lays out typed arguments for it again; a
// body changed since only misses that shortcut.
constexpr u32 PLAN_FRAMELESS_REFUSED = 1u << 19;
// A function's: its body had the shape of a type test when the plan was made
// (see type_test; the body is checked again at every call).
constexpr u32 PLAN_TYPE_TEST = 1u << 24;
// A function's: its body had the shape of one plain expression, or of one
// store of it into an object's field, when the plan was made (see
// plain_body_shape_q; plain_body_value checks it at each call: only a call
// that opens no frame through plain_call stores; the other readers of a
// plain body refuse a store, and the walk takes it).
constexpr u32 PLAN_PLAIN_BODY = 1u << 23;
// A function's: its body set a word or a path at its top level when the plan
// was made. A call that opens no frame may store nothing (planned_call), so
// it is not tried for such a body; a body changed since only misses that
// shortcut. (Objects made from one prototype each have their own copies of
// its functions: trying them filled the plan cache with bodies that never
// run that way.)
constexpr u32 PLAN_SETS = 1u << 22;
// A function's: its body had the shape of one call by a word whose
// arguments are words and values written in it when the plan was made (see
// native_body_shape_q; native_body_walk checks what it needs at each call).
constexpr u32 PLAN_NATIVE_BODY = 1u << 21;
constexpr u32 PLAN_MAX_LEAD = 0xFF;
constexpr u32 PLAN_MAX_EXTRA = 0x7FF;
constexpr u32 PLAN_ROW_MASK = 0xFFFF;

struct NativePlan {
    u32 lead;
    u32 extra;
    u32 skip;      // bit k: entry k takes no argument (a return: word)
    u32 literal;   // bit k: argument k is taken as written (its mode in modes)
    u8 modes[8];
    u8 conditional;   // a Conditional: the entry is run by the interpreter itself
    u8 block_test;    // a BlockTest: any or all of a block (tested with conditional)
    u8 leaf;          // its calls' arguments when some are leaf calls (leaf_calls.hpp), else 0
    u8 keeps;         // a Keeps: the arguments with which the call changes no block
    u8 leaf_no_least; // the leaf row's no_least
    u64 types[8];
    u64 leaf_types[2];   // the datatypes of a leaf call's arguments: the leaf row's the row takes
};
constexpr i32 NATIVE_PLAN_ARGS = 8;
// Natives made by the program beyond this many use the cache itself.
constexpr i32 NATIVE_PLAN_ROWS = 2048;
extern NativePlan native_plans[NATIVE_PLAN_ROWS];
extern i32 native_plan_count;

// The actions whose call without refinements, on some arguments, evaluates
// nothing and writes no cell of a series it did not make itself (it may
// allocate, and so collect: a collection moves buffers, never their cells).
// KEEPS_SERIES: its first argument a block, paren, string or binary, or a
// map! (whose keys are scalars and texts: finding one compares no value
// that could run code);
// KEEPS_MADE: `make` of one of those series' datatypes by an integer.
// KEEPS_TARGET: the actions that write into their first argument (poke,
// append, insert, change, clear, remove, put) write no cell of any other
// series when it is a block, paren or map! that no object owns (an owned
// series tells its owner's handlers of the change, which may run any
// code): the caller checks that it is none of the blocks it trusts
// (sliced_q; a map's cells are never a block's that code runs). Into a
// string or binary no object owns they write no cell at all when what they
// write (the second argument, when there are two or more) is a text,
// binary, char or integer: nothing of it is formed by code.
enum Keeps : u8 { KEEPS_NOTHING, KEEPS_SERIES, KEEPS_MADE, KEEPS_TARGET };
[[gnu::always_inline]] inline bool keeps_blocks(u8 keeps, const Cell* args, u32 lead) {
    constexpr u64 series = (u64(1) << TYPE_BLOCK) | (u64(1) << TYPE_PAREN) | (u64(1) << TYPE_STRING) |
                           (u64(1) << TYPE_BINARY);
    constexpr u64 looked_up = series | (u64(1) << TYPE_MAP);
    constexpr u64 targets = (u64(1) << TYPE_BLOCK) | (u64(1) << TYPE_PAREN) | (u64(1) << TYPE_MAP);
    constexpr u64 texts = (u64(1) << TYPE_STRING) | (u64(1) << TYPE_BINARY);
    constexpr u64 written = texts | (u64(1) << TYPE_CHAR) | (u64(1) << TYPE_INTEGER);
    static_assert(TYPE_BLOCK < 64 && TYPE_PAREN < 64 && TYPE_STRING < 64 && TYPE_BINARY < 64 && TYPE_MAP < 64 &&
                  TYPE_CHAR < 64 && TYPE_INTEGER < 64);
    const u32 t = TYPE_OF(args);
    if (keeps == KEEPS_SERIES) return t < 64 && ((looked_up >> t) & 1);
    if (keeps == KEEPS_TARGET) {
        // (Only a series' word 2 is a node: the datatype first.)
        if (t >= 64) return false;
        if ((targets >> t) & 1) return !(node_buffer(args->w2)->flags & SERIES_OWNED);
        if (!((texts >> t) & 1) || (node_buffer(args->w2)->flags & SERIES_OWNED)) return false;
        const u32 v = lead >= 2 ? TYPE_OF(args + 1) : TYPE_INTEGER;
        return v < 64 && ((written >> v) & 1);
    }
    return keeps == KEEPS_MADE && t == TYPE_DATATYPE && args->w1 < 64 && ((series >> args->w1) & 1) &&
           TYPE_OF(args + 1) == TYPE_INTEGER;
}

// The refinements of a native called without any: every one unused.
extern i32 no_refinements[MAX_REFINEMENTS];

// The natives whose work is only to choose a block and evaluate it: the
// interpreter does that itself (`conditional_call`) when the native's spec
// is the plain shape (a condition, then blocks only, nothing taken as
// written).
enum Conditional : u8 { NOT_CONDITIONAL, COND_IF, COND_UNLESS, COND_EITHER };
// The slots of if, unless and either (0: not built), from the manifest.
extern i32 conditional_slots[4];
// any and all, whose one argument is a block: the walk takes their call without
// its frame when the block decides within its plain expressions
// (block_test_expression). TEST_UNSEEN: the runtime's own `not`, `negative?`
// and `positive?`, whose call the walk's first step answers without its frame
// when unseen_native_value does (in block_test_expression).
enum BlockTest : u8 { NOT_BLOCK_TEST, TEST_ANY, TEST_ALL, TEST_UNSEEN };
// Their slots (0: not built), from the manifest.
extern i32 block_test_slots[3];

// The plan of the last native or action of each slot whose plan was a row,
// found by its record without reading it: the record node and the plan.
// The native's value is kept here too, as a root: its record cannot be
// freed and its node given to another native while the entry names it.
struct NativeSlot {
    u32 record;
    u32 plan;
};
constexpr i32 NATIVE_SLOTS = natives::NATIVES_SIZE + ACTION_SLOTS;
extern NativeSlot native_slots[NATIVE_SLOTS];
extern Cell native_slot_values[NATIVE_SLOTS];

// The entry of native_slots for a native or action value; -1 when its
// number is out of range.
[[gnu::always_inline]] inline i32 native_slot_of(const Cell* fn) {
    u32 n = fn->w1 - 1;
    if (TYPE_OF(fn) == TYPE_ACTION) return n < u32(ACTION_SLOTS) ? i32(n) + natives::NATIVES_SIZE : -1;
    return n < u32(natives::NATIVES_SIZE) ? i32(n) : -1;
}

inline bool callable_q(u32 t) { return (CALLABLE_TYPES & type_bit(t)) != 0; }

// The row of the native `fn` when its plan is known by its record; null
// otherwise.
// The call plan of the native or action `fn` known by its record, or 0.
[[gnu::always_inline]] inline u32 known_plan(const Cell* fn) {
    const i32 n = native_slot_of(fn);
    return n < 0 || native_slots[n].record != fn->w3 ? 0 : native_slots[n].plan;
}

[[gnu::always_inline]] inline const NativePlan* known_row(const Cell* fn) {
    const i32 n = native_slot_of(fn);
    if (n < 0 || native_slots[n].record != fn->w3 || native_slots[n].plan == 0) return nullptr;
    return &native_plans[native_slots[n].plan & PLAN_ROW_MASK];
}

// A leaf call (leaf_calls.hpp) by the word at `p` of the cells read once
// (`s`), `fn` the native or action the word holds, taken by the walk with
// no frame: each argument a plain operand (a value written, a word holding
// a plain value, a short path, a get-word's value whatever it is, a lit-word
// as its word, the other values written that evaluate to themselves) or,
// one level down, another such leaf call, with the operators after it that
// need nothing more (plain_infix_first), of the datatypes that both the
// leaf row and the native's own row take. Nothing in that can fail, run
// code, allocate or be seen, and nothing runs between the reads, so the
// arguments are laid out from `slot` (above the value stack's top) and the
// entry is called (leaf::call); its value goes to `out`, which may be
// `slot` itself. Answers the position after the call, or -1, having done
// nothing that can be seen, for anything else, the stacks near their limits
// included (with room for the frames and cells of a shortcut around the
// expression: the full walk raises the overflow there). The caller checks
// that tracing is off and not held and that check_machine_stack would pass
// (it counts a step budget's steps).
i32 leaf_value_at(const Span& s, i32 p, const Cell* fn, const NativePlan& row, Cell* slot, i32 depth, Cell* out);

// How deep leaf calls nest in one another's arguments as the walk takes
// them (`pick s length? s` is two).
constexpr i32 LEAF_WALK_DEPTHS = 3;
// Cells and frames that a shortcut around the expression may have left
// unmade (a conditional's native and its arguments, any's block and its
// walk): the room checked is theirs too, so that nothing is taken where the
// full walk would raise the overflow.
constexpr i32 LEAF_SLACK = 4;

// Whether the stacks have room for a leaf call at `slot`, `depth` deep,
// and for what the full walk would open around it there.
[[gnu::always_inline]] inline bool leaf_room_q(const Cell* slot, i32 depth) {
    return slot + 1 + LEAF_SLACK + leaf::LEAF_ARGS + leaf::LEAF_ROOM + stack::OVERFLOW_MARGIN < stack::limit &&
           stack::call_top + LEAF_SLACK + depth < stack::call_limit;
}

// One argument of a leaf call at `q` (see leaf_value_at) into `a`, if it
// is of the datatypes `types`: the position after it and the operators it
// takes, or -1.
[[gnu::always_inline]] inline i32 leaf_argument(const Span& s, i32 q, Cell* a, i32 depth, u64 types) {
    if (q >= s.end) return -1;
    const Cell* c = s.cells + q;
    const u32 ct = TYPE_OF(c);
    if (ct == TYPE_WORD) {
        const Cell* v = word_slot(s.g, c);
        if (!v) return -1;
        const u32 vt = TYPE_OF(v);
        if (ZIR_LIKELY(plain_q(vt))) {
            *a = *v;
            q++;
        } else {
            // Another leaf call, its value in its own function's cell, where
            // the walk leaves it: the cells above are its own.
            const NativePlan* inner = (vt == TYPE_NATIVE || vt == TYPE_ACTION) ? known_row(v) : nullptr;
            if (!inner || !inner->leaf || depth + 1 >= LEAF_WALK_DEPTHS) return -1;
            q = leaf_value_at(s, q, v, *inner, a, depth + 1, a);
            if (q < 0) return -1;
        }
    } else if (const Cell* v = plain_written(c)) {
        *a = *v;
        q++;
    } else if (ct == TYPE_GET_WORD) {
        // Whatever the word holds, as the walk's first step takes it.
        const Cell* w = word_slot(s.g, c);
        if (!w) return -1;
        *a = *w;
        q++;
    } else if (WRITTEN_TYPES & type_bit(ct)) {
        // Put as it is, a lit-word as its word.
        *a = *c;
        if (ct == TYPE_LIT_WORD) cell::set_type(a, TYPE_WORD);
        q++;
    } else {
        return -1;
    }
    if (const Cell* op = op_in(s, q)) {
        q = plain_infix_first(a, s, q, op);
        if (q < 0) return -1;
    }
    const u32 t = TYPE_OF(a);
    return t < 64 && ((types >> t) & 1) ? q : -1;
}

// The value of a call by the word at `q` of the cells `cells` (up to
// `end`) that can neither fail, allocate nor be seen, `fn` the function the
// word holds, into `out`: a type test (a library predicate such as
// `number?`, see PLAN_TYPE_TEST) of a plain operand or a get-word that no
// operator follows, the runtime's own `not`, `negative?` or `positive?` of
// a plain expression or such a type test, of a type its entry takes without
// fail, a leaf call that leaf_value_at takes, or the runtime's own `if`,
// `unless` or `either` whose condition is such an expression and whose
// chosen block holds one (blocks written there, no operator after the
// last: see unseen_conditional_value), or the runtime's own `any` or `all`
// of a block written there that such expressions decide (block_test_run;
// no operator after the block). Answers the position after the call, or
// -1, having done nothing, for anything else (tracing on or held,
// the stacks or the machine stack near their limits included).
i32 unseen_test_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out);
// A type test whose body the runtime's own natives answer (the shape
// type_test_answer takes, its natives built in): the datatype or typeset!
// kind it looks up (0 for any other function), the body's cell and the
// word naming the datatype into `body` and `type_word`.
u32 own_type_test(const Cell* fn, Cell* body, Cell* type_word);
// unseen_test_value of such a type test whose body's cells are known not
// to have changed since own_type_test read them (`body` still the
// function's body): what may have changed since is checked again (the
// function's record, its argument's datatype, the datatype word's value,
// tracing, the stacks' room).
i32 known_type_test_at(const Cell* fn, const Cell* body, const Cell* type_word, u32 kind, const Cell* cells, i32 end,
                       i32 q, Cell* out);
// The datatypes below 64 the argument of such a type test takes, read from
// its record once the test is known (0 where known_type_test_at would
// refuse the record); while its record and body have not changed, what
// known_type_test_at answers is what known_type_test_now answers from
// those, looking again only at what plain operations may change (tracing,
// the argument's and the datatype word's values, the word after, the
// stacks' room): -1 where known_type_test_at is to decide.
u64 known_test_arguments(const Cell* fn, const Cell* body);
i32 known_type_test_now(u64 takes, const Cell* type_word, u32 kind, const Cell* cells, i32 end, i32 q, Cell* out);
i32 unseen_native_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out);
constexpr u32 UNSEEN_NOT_SLOT = 33, UNSEEN_NEGATIVE_SLOT = 49, UNSEEN_POSITIVE_SLOT = 50;
// if, unless and either are the natives numbered 1 to 3, any and all 4
// and 5 (their rows say which is which: NativePlan::conditional and
// NativePlan::block_test).
constexpr u32 UNSEEN_FIRST_CONDITIONAL_SLOT = 1, UNSEEN_CONDITIONAL_SLOTS = 3;
constexpr u32 UNSEEN_FIRST_BLOCK_TEST_SLOT = 4, UNSEEN_BLOCK_TEST_SLOTS = 2;
static_assert(UNSEEN_FIRST_BLOCK_TEST_SLOT == UNSEEN_FIRST_CONDITIONAL_SLOT + UNSEEN_CONDITIONAL_SLOTS,
              "the conditionals' and the block tests' slots are one run");
// Whether `fn` may be such a call (a function!, a native in one of those
// slots, or a native or action some of whose calls are leaf calls): the
// look before the call.
[[gnu::always_inline]] inline bool unseen_call_q(const Cell* fn) {
    const u32 t = TYPE_OF(fn);
    if (t == TYPE_FUNCTION) return true;
    if (t == TYPE_NATIVE &&
        (fn->w1 == UNSEEN_NOT_SLOT || fn->w1 == UNSEEN_NEGATIVE_SLOT || fn->w1 == UNSEEN_POSITIVE_SLOT ||
         fn->w1 - UNSEEN_FIRST_CONDITIONAL_SLOT < UNSEEN_CONDITIONAL_SLOTS + UNSEEN_BLOCK_TEST_SLOTS))
        return true;
    // (A leaf call's row is looked at by unseen_native_value.)
    return leaf::listed_q(fn);
}
// Whether the call of `fn` at `q` is one of an action whose own leaf entry
// decides (leaf::DECIDES: select of a map!, find of a string; both mostly called
// on blocks) that shows at a glance a first argument of a datatype its row
// refuses: a word holding a plain value, or a value written, with no
// operator after it. The walk's readers of leaf calls then leave the call
// to the full way before they look at anything else.
[[gnu::always_inline]] inline bool decider_refuses_q(const Cell* fn, const Cell* cells, i32 end, i32 q) {
    if (ZIR_LIKELY(TYPE_OF(fn) != TYPE_ACTION || !leaf::deciders.at[fn->w1]) || q + 1 >= end) return false;
    const Cell* c = cells + q + 1;
    const Cell* v = c;
    if (TYPE_OF(c) == TYPE_WORD) {
        v = word_slot(c);
        if (!v || !plain_q(TYPE_OF(v))) return false;
    } else if (!(LITERAL_TYPES & type_bit(TYPE_OF(c)))) {
        return false;
    }
    if (leaf::deciders.first[fn->w1] & type_bit(TYPE_OF(v))) return false;
    if (q + 2 >= end || TYPE_OF(cells + q + 2) != TYPE_WORD) return true;
    const Cell* after = word_slot(cells + q + 2);
    return !after || TYPE_OF(after) != TYPE_OP;
}

// (`fn` passed unseen_call_q.)
[[gnu::always_inline]] inline i32 unseen_call_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    if (TYPE_OF(fn) == TYPE_FUNCTION) return unseen_test_value(fn, cells, end, q, out);
    return decider_refuses_q(fn, cells, end, q) ? -1 : unseen_native_value(fn, cells, end, q, out);
}

// The operator at `p` of the cells read once (`s`), after the value at
// `left`, when its right operand is a call that can neither fail nor be
// seen (unseen_call_value: `a + r = either up [a + b] [a - b]`, `n < length?
// b`) and the operator needs nothing more once that value is there: integer
// and float arithmetic (fast_op::math_in_place) and integer comparison, as
// the walk's infix_calls computes them after evaluating such an operand.
// The operators after it likewise. Answers the position after them, or -1,
// `left` aside having done nothing, for anything else (an operator the walk
// would call, a result it would raise on).
[[gnu::noinline]] i32 unseen_operand_infix(Cell* left, const Span& s, i32 p);

// The value of the plain expression at `p` of the cells read once (`s`):
// the position after it, below 0 when it is not plain (a call that cannot
// fail nor be seen counts as plain: unseen_call_value, as a first operand
// or an operator's right operand).
[[gnu::always_inline]] inline i32 plain_or_unseen_at(const Span& s, i32 p, Cell* out) {
    const Cell* v = plain_operand(s.g, s.cells + p);
    if (!v) {
        // A call that can neither fail nor be seen is as plain: its answer.
        const Cell* c = s.cells + p;
        if (TYPE_OF(c) != TYPE_WORD) return -1;
        const Cell* fn = word_slot(s.g, c);
        if (!fn || !unseen_call_q(fn)) return -1;
        return unseen_call_value(fn, s.cells, s.end, p, out);
    }
    *out = *v;
    if (const Cell* op = op_in(s, p + 1)) {
        const i32 r = plain_infix_first(out, s, p + 1, op);
        return r >= 0 ? r : unseen_operand_infix(out, s, ~r);
    }
    return p + 1;
}

// The value of `any` (any true) or `all` of the block's cells read once
// (`t`, its expressions from `head`) into `out`, when its plain expressions
// (plain_or_unseen_at) decide it: any meets a true value, all a false one,
// or the block ends. Nothing in them can fail, call anything or be seen.
// False, `out` aside, for a block that holds anything else before it is
// decided: the native's full call must then run it from its head.
[[gnu::always_inline]] inline bool block_test_run(const Span& t, i32 head, bool any, Cell* out) {
    i32 r = head;
    bool decided = false;
    while (r < t.end) {
        r = plain_or_unseen_at(t, r, out);
        if (r < 0) return false;
        // any: a true value decides; all: a false one.
        if (logic::falsy_q(out) != any) {
            decided = true;
            break;
        }
    }
    // any: the true value, none when nothing was; all: the last value,
    // none when one was false or the block is empty.
    if (decided != any || (!any && head >= t.end)) cell::init(out, TYPE_NONE);
    return true;
}

// Whether an any's or all's block may be decided without the native's
// call now: tracing off and not held, the stacks with room for what the
// call would open (its cells and frame).
[[gnu::always_inline]] inline bool block_test_room() {
    return !held && !tracing && machine_stack_fine() && stack::top + 3 + stack::OVERFLOW_MARGIN < stack::limit &&
           stack::call_top + 2 < stack::call_limit;
}

// block_test_run of the block `code` as the native's call would run it,
// where block_test_room says so: false, having done nothing that can be
// seen, otherwise, or where the block is not decided so.
inline bool block_test_value(const Code& code, bool any, Cell* out) {
    if (!block_test_room()) return false;
    const Span t = span_of(code);
    return block_test_run(t, code.head, any, out);
}

// The row of if, unless or either when `fn` is one of them and its plan is
// known by its record; null otherwise.
[[gnu::always_inline]] inline const NativePlan* conditional_row(const Cell* fn) {
    if (TYPE_OF(fn) != TYPE_NATIVE) return nullptr;
    const NativePlan* row = known_row(fn);
    return row && row->conditional ? row : nullptr;
}

// The slots of break, continue and return in the natives table.
constexpr u32 BREAK_SLOT = 77;
constexpr u32 CONTINUE_SLOT = 78;
constexpr u32 RETURN_SLOT = 80;
// while's, loop's, repeat's, forever's and foreach's.
constexpr u32 WHILE_SLOT = 6, LOOP_SLOT = 8, REPEAT_SLOT = 9, FOREVER_SLOT = 10, FOREACH_SLOT = 11;
// while, until, loop, repeat, forever, foreach, forall, try and catch: the
// natives whose own work writes no cell of any block (see body_plans.cpp).
constexpr u32 CODE_ONLY_FIRST_SLOT = 6, CODE_ONLY_LAST_SLOT = 12, TRY_SLOT = 70, CATCH_SLOT = 82;
// reduce and compose: called without refinements, they write no cell but
// of the block they make.
constexpr u32 REDUCE_SLOT = 35, COMPOSE_SLOT = 36;
// uppercase and lowercase: a text changed in place (see body_plans.cpp).
constexpr u32 UPPERCASE_SLOT = 71, LOWERCASE_SLOT = 72;

// A word holding `break` or `continue` (the runtime's natives, their plans
// known by their records): its exit (stack::THROW_BREAK or THROW_CONTINUE),
// else 0.
[[gnu::always_inline]] inline u32 leave_word_kind(const Cell* c) {
    const Cell* v = word_slot(c);
    if (!v || TYPE_OF(v) != TYPE_NATIVE || (v->w1 != BREAK_SLOT && v->w1 != CONTINUE_SLOT)) return 0;
    const NativePlan* row = known_row(v);
    if (!row || row->lead != 0) return 0;
    return v->w1 == BREAK_SLOT ? stack::THROW_BREAK : stack::THROW_CONTINUE;
}

// The exit of a block's series whose last cell is at `at` and a word
// holding `break` or `continue` (leave_word_kind), else 0.
[[gnu::always_inline]] inline u32 leave_at_kind(const Cell* block, i32 at) {
    SeriesBuffer* b = node_buffer(block->w2);
    if (at + 1 != cells_in(b) || at < i32(block->w1)) return 0;
    const Cell* c = series::head_cells(b) + at;
    if (TYPE_OF(c) != TYPE_WORD) return 0;
    return leave_word_kind(c);
}

// `break` or `continue` alone in a block, as exit_block takes them: its exit
// (stack::THROW_BREAK or THROW_CONTINUE); 0 for any other block.
[[gnu::always_inline]] inline u32 leave_kind(const Cell* block) { return leave_at_kind(block, i32(block->w1)); }

// The end of a direct call: the frame closed, the result where the call
// leaves it.
[[gnu::always_inline]] inline void close_call(Cell* slot, const Code& code, i32 p, bool push, const Cell* name) {
    if (push) stack::unwind_last();
    else stack::unwind_set_last();
    if (ZIR_UNLIKELY(tracing) && stack::pending == 0) trace_event(EVENT_RETURN, &code, p, name, slot + 1);
    if (push) {
        *slot = slot[1];
        stack::top = slot + 1;
    } else {
        stack::top = stack::arguments + 1;
    }
}

// Whether an argument cache's entry takes a cell of the frame: an argument
// or a refinement (a `return:` entry takes none).
[[gnu::always_inline]] inline bool frame_entry_q(const Cell* e) {
    const u32 t = TYPE_OF(e);
    return t == TYPE_REFINEMENT ||
           (t == TYPE_TYPESET && ((e->header & typeset::ARG_MODE_MASK) >> typeset::ARG_MODE_SHIFT) != 3);
}

// The count of a function's frame cells after its `lead` leading arguments,
// by its call plan and argument cache: its refinements with their arguments,
// then its locals.
[[gnu::always_inline]] inline i32 frame_tail(u32 plan, u32 cache, i32 lead) {
    i32 extra = i32((plan >> 8) & PLAN_MAX_EXTRA);
    if (!(plan & PLAN_REFINEMENTS)) return extra;
    SeriesBuffer* s = node_buffer(cache);
    const i32 count = i32((s->tail - s->offset) >> 4);
    const Cell* e = series::head_cells(s);
    for (i32 k = lead; k < count; k++) extra += frame_entry_q(e + k);
    return extra;
}

// The frame cells after the leading arguments of a function with
// refinements, as a call naming none leaves them: false for each
// refinement, none for each of their arguments, then the locals as
// function::push_unused_refinement pushes them. Answers the cell after
// the last one laid out.
[[gnu::always_inline]] inline Cell* lay_out_refinements(Cell* out, u32 cache, i32 lead) {
    SeriesBuffer* b = node_buffer(cache);
    const Cell* e = series::head_cells(b);
    const i32 count = i32((b->tail - b->offset) >> 4);
    for (i32 k = lead; k < count; k++) {
        if (TYPE_OF(e + k) == TYPE_INTEGER && i32(e[k].w2) > 0) {
            *out++ = logic::false_value;
            for (i32 j = 1; j < i32(e[k].w2); j++) *out++ = none::value;
        } else if (frame_entry_q(e + k)) {
            *out++ = TYPE_OF(e + k) == TYPE_REFINEMENT ? logic::false_value : none::value;
        }
    }
    return out;
}

// One argument of a call that opens no frame, at `q` of the span: a plain
// operand with the operators that need nothing more, its value put in
// `out`; the position after it, or -1.
[[gnu::always_inline]] inline i32 plain_argument(const Span& s, i32 q, Cell* out) {
    if (q >= s.end) return -1;
    const Cell* v = plain_operand(s.g, s.cells + q);
    if (!v) return -1;
    *out = *v;
    if (const Cell* op = op_in(s, ++q)) q = plain_infix_first(out, s, q, op);
    return q;
}

// The leading arguments `values` of a function whose argument cache is
// `cache`, each of a type its typeset takes.
[[gnu::always_inline]] inline bool typed_arguments_fit(const Cell* values, i32 lead, u32 cache) {
    const Cell* e = series::head_cells(node_buffer(cache));
    for (i32 k = 0; k < lead; k++)
        if (!typeset::has_q(e + k, TYPE_OF(values + k))) return false;
    return true;
}

// The arguments of a call that opens no frame, laid out from `slot` + 1
// where the frame would have them (plain operands with the operators that
// need nothing more), then the locals as push_unused_refinement lays them
// out, with room for a result cell above: the position after the
// arguments, or -1, having changed nothing anyone sees, when the call must
// open its frame (tracing, a call traced or not, an argument of any other
// kind, the stack short). A function with refinements names its argument
// cache in `refined`: its cells after the leading arguments are laid out as
// a call naming no refinement leaves them (false for each refinement, none
// for each of their arguments), the locals after them; `extra` counts them
// all. A function with PLAN_TYPED_ARGS names its argument cache in `typed`:
// its arguments are checked against it (-1 when one is refused).
[[gnu::always_inline]] inline i32 plain_arguments(Cell* slot, const Code& code, i32 p, i32 lead, i32 extra,
                                                  u32 refined = 0, u32 typed = 0) {
    if ((tracing | held) || !machine_stack_fine() ||
        (slot->header & (function::TRACE | function::NO_TRACE)))
        return -1;
    Cell* values = slot + 1;
    if (values + lead + extra + 1 + stack::OVERFLOW_MARGIN >= stack::limit) return -1;
    // Nothing allocates here: the buffer holds.
    const Span s = span_of(code);
    i32 q = p;
    for (i32 k = 0; k < lead && q >= 0; k++) q = plain_argument(s, q, values + k);
    if (q < 0 || (typed && !typed_arguments_fit(values, lead, typed))) return -1;
    if (refined) {
        lay_out_refinements(values + lead, refined, lead);
    } else if (extra > 0) {
        values[lead] = logic::false_value;
        for (i32 k = 1; k < extra; k++) values[lead + k] = none::value;
    }
    return q;
}

// --- Entry points of the walk -------------------------------------------------------------------

// The statements of `code` from its head walked in the frame at the top
// (whose series is the code's), the last result left in the frame's result
// cell; `library`: the series is library code.
void walk_from(const Code& code, bool library);
// The one statement at `p` walked as walk_from walks it (not traced): where
// it ended.
i32 walk_statement(const Code& code, i32 p, bool library);
// A round of walk_body_again past its first check: the frame opened or
// reset, the round run from the body's plan or walked.
[[gnu::noinline]] void walk_body_round(const Cell* body, BodyWalk* walk);
// An exit raised from C++ code the expression called (a comparator's break,
// a change handler's return, a tracer's throw) leaves that code as an
// exception; from here it is pending again, with the stacks cut back to
// where the expression began, and every level carries it on as usual.
[[gnu::cold]] void exit_left_cpp(const stack::Checkpoint& entry);
// An error a try waits for, caught at an expression's try point: pending
// from here, aimed at the try's frame (rethrown when the try no longer waits).
[[gnu::cold]] void error_left_cpp(TryBoundError& e, const stack::Checkpoint& entry);
// A chosen block that only leaves: `break` or `continue`, or `return` of one
// plain expression (see plain_block_value), the words holding the runtime's
// natives, with a frame to receive the exit: the exit set as the native sets
// it. False, having done nothing, otherwise. With `returned`, for a call
// that opened no frame: `return` leaves its value there and sets no exit;
// break and continue are not taken.
[[gnu::noinline]] bool exit_block(const Cell* block, Cell* returned = nullptr);
// The chosen block of a conditional at `p` of `code`, ending at `after`: the
// call's frame and cells as the full call leaves them (the native's value at
// the top, its arguments above it), the block evaluated in the frame, the
// operators after the call. `shape`: prefix_only (bit 0), push (bit 1), the
// argument chosen (bits 2-3), the count of arguments (from bit 4).
[[gnu::noinline]] i32 conditional_block(const Code& code, i32 p, i32 after, u32 shape, i32 from = -1);
// `catch [...]` or `try [...]` at `p` of `code`, ending at `after`, whose
// block a plan ran up to its statement at `from`: the native's cells (its
// value at the top, the block above it) and frame as the full call lays
// them out, the native called, its block walked from `from`
// (eval_protected), the operators after the call.
[[gnu::noinline]] i32 protected_block(const Code& code, i32 p, i32 after, i32 from);
// A statement whose value is the call of a native or action (or a
// function, below) by its word, as a plan takes it: `native args`
// (NATIVE_ALONE), `word: native args` (NATIVE_SET) or `word: left op native args` (NATIVE_OPERAND, `left` the
// value the operators before `op` left), or either of the last two set to a
// path (`to_path`), its arguments plain expressions
// the plan computed (`args`, their types checked against the native's row)
// and the native `fn` the word holds now, its row known. The walk's frames
// and cells for the statement are laid out as its own path lays them out,
// the entry called with that path's try point, and the rest of the
// statement (what follows the call, the operator, the store) run by the
// walk's own code. Answers the position after the statement. Only at a
// statement's start in the frame of a walk whose result cell is the
// arguments, with nothing above it, tracing off and not held and the
// machine stack's check passing; the caller checked the room on the stacks.
enum NativeShape : u8 { NATIVE_ALONE, NATIVE_SET, NATIVE_OPERAND };
// The most refinements a native's path may name for a plan to call it.
constexpr i32 NATIVE_PATH_REFINEMENTS = 3;
// NativeStatement::refined: the count in bits 0-1, then nine bits a
// refinement: its ordinal less one (six bits), its first argument's
// position (three).
struct RefinedLayout {
    static i32 count(u32 r) { return i32(r & 3); }
    static i32 ordinal(u32 r, i32 i) { return i32((r >> (2 + 9 * i)) & 63) + 1; }
    static i32 at(u32 r, i32 i) { return i32((r >> (8 + 9 * i)) & 7); }
    static u32 with(u32 r, i32 i, i32 ordinal, i32 at) {
        return r | u32(ordinal - 1) << (2 + 9 * i) | u32(at) << (8 + 9 * i);
    }
};
struct NativeStatement {
    i32 at;      // the statement's start
    i32 word;    // the native's word
    i32 after;   // the position after its arguments
    i32 op;      // the operator's word (NATIVE_OPERAND)
    u8 shape;
    u8 lead;
    u8 callee;   // a NativeCallee: what is called
    // The target is a set-path (`path: native args`, `path: left op native
    // args`): the set-path's frame in place of the set-word's, the value
    // stored by the walk's eval_path once the call is over.
    bool to_path;
    // A native's call by a path naming refinements (CALLEE_REFINED,
    // `copy/part b 3`): how many it names, and for each, in the path's
    // order, its ordinal among the native's refinements and the position
    // among `args` of its first argument (the leading arguments come first,
    // then each refinement's), packed (RefinedLayout); `word` is the path's
    // cell and `name` its head word. The call is the walk's path call: the
    // path's cell kept on the stack under the native's, the frame named by
    // the head word. (Four bytes: the statement is copied whole by a
    // method's call.)
    u32 refined;
    // The cells of the native's word (its new-line flag cleared, as the
    // call names its frame), the set-word and the operator's word, as the
    // code holds them while the plan matches it: a native's call
    // (CALLEE_NATIVE) names its frames from these without reading the code.
    Cell name, target, op_name;
    // A native's or action's call by its word as an argument of a
    // native's (CALLEE_NATIVE, not to a path): `append out form x`,
    // `uppercase copy line`. `inner_lead` of the computed arguments (the
    // last ones of `args`, after the `lead` laid out for the outer call)
    // are its own; its word at `inner_word`, `inner_fn` the native it
    // holds, `inner_name` that word as its frame is named, `inner_entry`
    // the outer row's entry its value is checked against. 0: none. Made
    // in the walk's frames, the outer native's below, as row_arguments
    // makes an argument that is a call (native_nested_statement).
    // `inner_trail`: the outer row's evaluated arguments after the inner
    // call's (`insert copy b 0`, `append form x "-"`), gathered from the
    // code after it as the walk gathers them, since the inner call may
    // change what they read.
    // `inner_after`: where the inner call ends.
    u8 inner_lead = 0, inner_entry = 0, inner_trail = 0;
    i32 inner_word = 0, inner_after = 0;
    Cell inner_fn, inner_name;
};
// A native or action; a function! (statement_function_entries); a path's
// call run as the walk's own operand (path_call_arity); a native's or
// action's by a path naming refinements (NativeStatement::refined).
enum NativeCallee : u8 { CALLEE_NATIVE, CALLEE_FUNCTION, CALLEE_WALKED, CALLEE_REFINED };
i32 native_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                     const Cell* left);
// native_statement of a native's call by its word (callee CALLEE_NATIVE,
// not to a path), alone (NATIVE_ALONE) or set to a word (NATIVE_SET): the
// same call (`left` unused), by an entry of the shape's own.
i32 native_alone_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                           const Cell* left);
i32 native_set_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                         const Cell* left);

// An expression's try point around `body`, which answers the position
// after the expression: an exit or an error a try waits for, raised from
// C++ code inside, is pending from here, the stacks cut back to where the
// expression began, and the answer is `p` as it is then (the body may have
// moved it on).
template <class F>
ZIR_WALK_INLINE inline i32 at_try_point(const i32& p, F&& body) {
    stack::Checkpoint entry;
    try {
        return body();
    } catch (const stack::PendingExit&) {
        exit_left_cpp(entry);
        return p;
    } catch (TryBoundError& e) {
        error_left_cpp(e, entry);
        return p;
    }
}

// Calls a native's or action's entry with its refinement positions. While
// it runs, errors it raises at its own level may be left pending
// (`errors_pend_at`, see fire.hpp); the callers below test `pending` after
// every entry.
ZIR_WALK_INLINE inline void call_entry(const Cell* fn, const i32* refs) {
    u32 n = fn->w1;
    if (TYPE_OF(fn) == TYPE_ACTION) {
        action::Generic entry = n >= 1 && n <= ACTION_SLOTS ? actions::table[n - 1] : nullptr;
        if (!entry) fire(ERR_INTERNAL, "not-done");
        errors_pend_at = stack::arguments;
        errors_pend_entry = n;
        guard_memory([&] { reinterpret_cast<action::StackEntry>(entry)(refs); });
    } else {
        action::Generic entry = n >= 1 && n <= u32(natives::NATIVES_SIZE) ? natives::table[n - 1] : nullptr;
        if (!entry) fire(ERR_INTERNAL, "not-done");
        errors_pend_at = stack::arguments;
        errors_pend_entry = PEND_NATIVE + n;
        guard_memory([&] { reinterpret_cast<natives::Entry>(entry)(0, refs); });
    }
    errors_pend_at = nullptr;
}

// Copies a plan's `lead` computed arguments to the frame at `a`: four at
// most commonly (a refined call's own arguments may make more), each
// copied without a loop's count and test.
ZIR_WALK_INLINE inline void lay_arguments(Cell* a, const Cell* args, u8 lead) {
    switch (lead) {
        case 4: a[3] = args[3]; [[fallthrough]];
        case 3: a[2] = args[2]; [[fallthrough]];
        case 2: a[1] = args[1]; [[fallthrough]];
        case 1: a[0] = args[0]; [[fallthrough]];
        case 0: break;
        default:
            for (i32 k = 0; k < i32(lead); k++) a[k] = args[k];
    }
}

// The op! held by the word at `p` of the code, if any.
ZIR_WALK_INLINE inline const Cell* op_at(const Code& code, i32 p) {
    SeriesBuffer* s = node_buffer(code.node);
    if (p >= code.tail || p >= cells_in(s)) return nullptr;
    const Cell* c = series::head_cells(s) + p;
    if (TYPE_OF(c) != TYPE_WORD) return nullptr;
    const Cell* v = word_slot(c);
    return v && TYPE_OF(v) == TYPE_OP ? v : nullptr;
}

// What follows a statement's call alone (native_alone_statement's, its
// frame closed and nothing pending): the operators after it and the
// statement's trace event, as the walk ends an expression. Out of line:
// the callers look for an operator first.
i32 statement_operators(Cell* left, const Code& code, i32 p);

// A native's or action's frame over `slot` as a plan's statement makes
// it: the native's cell there, its arguments laid out already after it,
// the frame named from the statement, the entry called, the frame closed
// (the value pushed at `slot` with `push`, else in the caller's result
// cell).
ZIR_WALK_INLINE inline void native_frame_in_place(Cell* slot, const Code& code, const NativeStatement& ns,
                                                  const Cell* fn, bool push) {
    *slot = *fn;
    *stack::call_top++ = stack::Frame{stack::FLAGS_BODY, ns.name.w2, stack::arguments, ns.name.w1, 0, {0}, 0};
    Cell* a = slot + 1;
    stack::arguments = a;
    stack::top = a + ns.lead;
    call_entry(slot, no_refinements);
    close_call(slot, code, ns.after, push, &ns.name);
}

// The set-word's frame of a statement set to a word, over the stack's top:
// the word's cell there, the value to come above it. Answers that cell.
ZIR_WALK_INLINE inline Cell* open_set_word_frame(const NativeStatement& ns) {
    Cell* word = stack::top;
    *stack::call_top++ = stack::Frame{stack::FLAGS_BODY, ns.target.w2, stack::arguments, ns.target.w1, 0, {0}, 0};
    stack::arguments = word;
    *word = ns.target;
    stack::top = word + 1;
    return word;
}

// native_alone_statement's call, its arguments laid out already in the
// cells above the statement's result cell, which is the stack's top (the
// caller checked the room for them and for the frame): its try point, the
// frame, the entry, the frame closed, then the operators after it
// (statement_operators, only when the code holds one there or a trace is
// on). Made in the caller's machine frame.
ZIR_WALK_INLINE inline i32 alone_call_in_place(const Code& code, const NativeStatement& ns, const Cell* fn) {
    return at_try_point(ns.word, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        Cell* left = stack::arguments;
        native_frame_in_place(stack::top, code, ns, fn, false);
        if (ZIR_UNLIKELY(stack::pending != 0)) return ns.after;
        if (ZIR_UNLIKELY(tracing) || op_at(code, ns.after)) return statement_operators(left, code, ns.after);
        stack::top = stack::arguments + 1;
        return ns.after;
    });
}

// The operators after a call's value pushed at `left` (a call set to a
// word), as the walk looks after an operand. Out of line: the callers look
// for an operator first.
i32 value_operators(Cell* left, const Code& code, i32 p);
// The walk's store of a set-word after a call (any word, any context):
// true when it was a plain store, which changed no word an operator's look
// after the call read.
bool set_word_after_call(const Cell* word, const Cell* value);

// native_set_statement's call as alone_call_in_place makes the call alone:
// the set-word's frame over the stack's top, the native's above it, the
// arguments laid out already in the cells above the native's, the word set
// (a global word's store inline, any other by set_word_after_call), then
// the operators after the statement (statement_operators, only when the
// store may have changed what the look reads, the code holds one there or
// a trace is on).
ZIR_WALK_INLINE inline i32 set_call_in_place(const Code& code, const NativeStatement& ns, const Cell* fn) {
    return at_try_point(ns.at, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        Cell* left = stack::arguments;
        Cell* word = open_set_word_frame(ns);
        Cell* slot = word + 1;
        const i32 after = at_try_point(ns.word, [&]() ZIR_WALK_INLINE_LAMBDA {
            check_machine_stack();
            native_frame_in_place(slot, code, ns, fn, true);
            if (ZIR_UNLIKELY(stack::pending != 0)) return ns.after;
            if (ZIR_UNLIKELY(tracing) || op_at(code, ns.after)) return value_operators(slot, code, ns.after);
            return ns.after;
        });
        bool looked = false;
        if (ZIR_LIKELY(stack::pending == 0)) {
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_SET, &code, after, &ns.target, slot);
            const u32 t = TYPE_OF(slot);
            bool plain;
            const context::GlobalSlots& g = context::global_slots_now();
            if (ZIR_LIKELY(word->w1 == context::global && word->w3 < g.count && t != TYPE_UNSET)) {
                g.cells[word->w3] = *slot;
                plain = true;
            } else {
                plain = set_word_after_call(word, slot);
            }
            looked = plain && t != TYPE_OP && !tracing;
            *word = *slot;
        }
        stack::unwind_set_last();
        if (looked) {
            stack::top = stack::arguments + 1;
            return after;
        }
        return statement_operators(left, code, after);
    });
}
// native_statement of a native's call by its word right of an operator,
// set to a word (NATIVE_OPERAND, CALLEE_NATIVE, not to a path).
i32 native_operand_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                             const Cell* left);
// native_statement of a native's call alone by a path naming refinements
// (NATIVE_ALONE, CALLEE_REFINED, not to a path).
i32 native_refined_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                             const Cell* left);
// The same set to a word (NATIVE_SET), and right of an operator set to a
// word (NATIVE_OPERAND), not to a path.
i32 native_refined_set_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                                 const Cell* left);
i32 native_refined_operand_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                                     const Cell* left);
// native_statement of a native's call by its word whose last argument is
// another native's call by its word (NativeStatement::inner_lead), alone,
// set to a word or right of an operator set to a word (not to a path).
i32 native_nested_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                            const Cell* left);
// The same whose outer call takes arguments after the inner call's value
// (NativeStatement::inner_trail).
i32 native_nested_trail_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                                  const Cell* left);
using NativeStatementEntry = i32 (*)(const Code&, const NativeStatement&, const Cell*, const Cell*, const Cell*);
// conditional_block (shape: the argument chosen, bits 2-3, and the count
// of arguments, from bit 4; not pushed, no prefix) of a chosen block whose
// first statement is a native's call that a plan made ready: the call's and
// the block's frames as the walk opens them, that statement run by `enter`
// in the block's frame, any statements after it walked there.
[[gnu::noinline]] i32 chosen_native_block(const Code& code, i32 p, i32 after, u32 shape, NativeStatementEntry enter,
                                          const NativeStatement& ns, const Cell* fn, const Cell* args);
// native_statement takes a function! too, called the direct call's framed
// way: one whose call plan is known and general enough (every leading
// argument evaluated, no built-in entry). Writes the entries of its
// argument cache that take an argument (at most `most`) to `entries` and
// its call plan to `plan`; answers their count, or -1 for a function it
// does not take.
i32 statement_function_entries(const Cell* fn, u8* entries, i32 most, u32* plan);
// A path that calls a function (`f/ref args`, `obj/method/ref args`, a
// method whose element is bound to another object), `head` the value its
// head word holds: how many arguments the call takes as the function found
// now takes them (its leading ones, then those of each refinement the
// path names), or -1 for any other path. A plan takes such a statement as
// a native's whose call is the walk's own operand (CALLEE_WALKED: the path and
// its arguments evaluated by expression_caught, as the walk evaluates
// them); the count is only its guess of where the statement ends, which
// the walk decides.
i32 path_call_arity(const Cell* path, const Cell* head);

// The call plan of a function, native or action (see "Call plans"), worked
// out and kept in the argument cache's cell `cached`.
[[gnu::noinline]] u32 make_call_plan(Cell* cached, bool native, const Cell* fn);

// Whether the function's call plan is still `plan` and `args` fit the
// types of its entries at `entries`.
[[gnu::always_inline]] inline bool statement_function_fits(const Cell* fn, const Cell* args, const u8* entries, i32 n, u32 plan) {
    // (A record's cache and call plan, once made, are never made again but
    // for PLAN_FRAMELESS_REFUSED: the same plan is the same cache.)
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK || ((cached->w3 ^ plan) & ~PLAN_FRAMELESS_REFUSED)) return false;
    if ((plan & (PLAN_PLAIN_ARGS | PLAN_TYPED_ARGS)) == PLAN_PLAIN_ARGS) {
        for (i32 k = 0; k < n; k++)
            if (TYPE_OF(args + k) == TYPE_UNSET) return false;
        return true;
    }
    const Cell* e = series::head_cells(node_buffer(cached->w2));
    for (i32 k = 0; k < n; k++)
        if (!typeset::has_q(e + entries[k], TYPE_OF(args + k))) return false;
    return true;
}

// The call of a function whose call plan says a plain body and plain
// arguments (PLAN_PLAIN_BODY, PLAN_PLAIN_ARGS, no entry of the runtime's)
// given its `given` leading arguments, made as the walk's direct call makes
// it with no frame: the values laid out above the top where the frame
// would hold them, the body's value (plain_body_value: one plain
// expression, or its store into a quiet field) put in `out`, the stacks
// as they were. It runs no code, raises nothing and writes no block. False,
// nothing anyone sees changed, where the full call must be made.
// given_plain_call's way, made here in one piece: the function's value in
// the slot at the top, its arguments and frame cells above it, the body's
// value read straight into `out`. (Nothing in it allocates, so the record
// and the body's cell are read once. Inlined into the plan's step that
// makes it, which checked the call plan just before.)
[[gnu::always_inline]] inline bool plain_body_call(const Cell* fn, const Cell* args, i32 given, Cell* out) {
    if ((tracing | held) || !machine_stack_fine() || (fn->header & (function::TRACE | function::NO_TRACE)))
        return false;
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    const u32 plan = cached->w3, cache = cached->w2;
    if ((plan & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY)) != (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS) ||
        given != i32(plan & PLAN_MAX_LEAD))
        return false;
    Cell* const slot = stack::top;
    Cell* const values = slot + 1;
    const i32 extra = frame_tail(plan, cache, given);
    if (values + given + extra + 1 + stack::OVERFLOW_MARGIN >= stack::limit) return false;
    for (i32 k = 0; k < given; k++) values[k] = args[k];
    if ((plan & PLAN_TYPED_ARGS) && !typed_arguments_fit(values, given, cache)) return false;
    if (plan & PLAN_REFINEMENTS) {
        lay_out_refinements(values + given, cache, given);
    } else if (extra > 0) {
        values[given] = logic::false_value;
        for (i32 k = 1; k < extra; k++) values[given + k] = none::value;
    }
    *slot = *fn;
    const Cell body = cached[function::RECORD_BODY - 1];
    Cell* ctx = context::cell_of(fn->w1);
    const u32 saved_values = ctx->w2, saved_context = hot_context;
    Cell* const saved_hot = hot_values;
    stack::top = values + given + extra;
    context::set_stack_values(ctx, values);
    hot_context = fn->w1;
    hot_values = values;
    const bool done = plain_body_value(&body, out);
    ctx->w2 = saved_values;
    hot_context = saved_context;
    hot_values = saved_hot;
    stack::top = slot;
    return done;
}

}  // namespace interpreter
}  // namespace zir
