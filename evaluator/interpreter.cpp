// The interpreter: blocks, expressions and calls. See interpreter.hpp; paths
// are in interpreter_path.cpp, trace events in interpreter_trace.cpp.
#include "evaluator/body_plans.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/path_read.hpp"
#include "evaluator/walk.hpp"

#include <pthread.h>

#include <cstring>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/block_sort.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/error.hpp"
#include "datatypes/float.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/native.hpp"
#include "datatypes/none.hpp"
#include "datatypes/object.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/word.hpp"
#include "evaluator/fast_op.hpp"
#include "evaluator/leaf_calls.hpp"
#include "evaluator/natives.hpp"
#include "evaluator/natives_control.hpp"
#include "runtime/collector.hpp"
#include "runtime/console.hpp"
#include "runtime/cycles.hpp"
#include "runtime/fault.hpp"
#include "runtime/memory.hpp"
#include "runtime/print_hooks.hpp"

namespace zir {
namespace interpreter {

Routine routines[ROUTINES_SIZE] = {};

namespace {

i32 routine_count = 0;
// A routine's arity has five bits.
constexpr i32 MAX_ROUTINE_ARGS = 32;

// Words the interpreter reads code for.
struct Words {
    i32 system, system_global, set_path, local, return_, any_type;
};
Words words;

// The name of calls made without a word.
Cell anon_word = {TYPE_UNSET, 0, 0, 0};

// --- The machine stack ----------------------------------------------------------------

constexpr size_t MACHINE_MARGIN_MIN = 256 * 1024;

}  // namespace

i64 steps_left = -1;
bool (*more_steps)() = nullptr;
// (See walk.hpp.)
const char* stack_floor = nullptr;
const char* machine_limit = nullptr;

namespace {

// The budget at zero: more from the host, or none.
bool refilled() {
    if (more_steps && more_steps() && steps_left > 0) return true;
    steps_left = 0;
    return false;
}

}  // namespace

void machine_stack_slow() {
    if (static_cast<const char*>(__builtin_frame_address(0)) < stack_floor) {
        cycles::reset();
        fire(ERR_INTERNAL, "stack-overflow");
    }
    if (steps_left < 0) return;
    if (steps_left == 0 && !refilled()) {
        Cell what = *word::load("steps");
        fire(ERR_INTERNAL, "limit-hit", &what);
    }
    steps_left--;
}

namespace {

void arm_machine_limit() {
    machine_limit = steps_left >= 0 ? reinterpret_cast<const char*>(UINTPTR_MAX) : stack_floor;
}

// The machine stack the tracer may use below the floor: half the margin
// (half the smallest one while the margin of the stack in use is unknown).
size_t tracer_machine_room = MACHINE_MARGIN_MIN / 2;
bool in_tracer_room = false;

}  // namespace

TracerRoom::TracerRoom() : taken(!in_tracer_room), saved_floor(stack_floor) {
    if (!taken) return;
    in_tracer_room = true;
    stacks.emplace();
    if (stack_floor) stack_floor -= tracer_machine_room;
    arm_machine_limit();
}

TracerRoom::~TracerRoom() {
    if (!taken) return;
    in_tracer_room = false;
    stack_floor = saved_floor;
    arm_machine_limit();
}

void set_step_budget(i64 steps) {
    steps_left = steps;
    arm_machine_limit();
}

bool spend_step() {
    if (steps_left < 0) return true;
    if (steps_left == 0 && !refilled()) return false;
    steps_left--;
    return true;
}

u32 hot_context = 0;
Cell* hot_values = nullptr;
bool held = false;

namespace {

inline i32 resolved(const Cell* c) { return symbol::resolve(i32(c->w2)); }

using context::global_values;

// Stores a set-word's value: straight into its cell unless the word belongs
// to an object (whose fields track changes and may have handlers) or must
// be looked up first; an unset value is refused as context::set refuses it.
// (An object's field: in place when nobody hears of the change.) True when
// the value went straight into the cell: nothing else was changed or run.
[[gnu::noinline]] void set_field_value(const Cell* word, const Cell* value) {
    if (Cell* cell = context::quiet_field_cell(word)) {
        *cell = *value;
        return;
    }
    word::set_from_stack();
}

inline bool set_word_value(const Cell* word, const Cell* value) {
    Cell* cell = word_slot(word);
    if (ZIR_LIKELY(cell && TYPE_OF(value) != TYPE_UNSET)) {
        if (word->w1 == context::global || context::kind_of(context::cell_of(word->w1)) != context::KIND_OBJECT) {
            *cell = *value;
            return true;
        }
        set_field_value(word, value);
        return false;
    }
    word::set_from_stack();
    return false;
}

// set_word_value for the walk's set-words after a call, the commonest
// stores made in the caller's machine frame: a global word's, and a word of
// the innermost function body being run (hot_context: a function's
// context, never an object's, its values on the stack).
inline bool store_set_word(const Cell* word, const Cell* value) {
    if (ZIR_LIKELY(TYPE_OF(value) != TYPE_UNSET)) {
        const u32 ctx = word->w1;
        if (ctx == context::global) {
            const context::GlobalSlots& g = context::global_slots_now();
            if (word->w3 < g.count) {
                g.cells[word->w3] = *value;
                return true;
            }
        } else if (ctx == hot_context && ctx != 0 && i32(word->w3) >= 0) {
            hot_values[word->w3] = *value;
            return true;
        }
    }
    return set_word_value(word, value);
}

// Saves the tracing state of a block's evaluation and puts it back on every
// way out: library code sends no events, but the user code it evaluates
// does. (Where errors are near is kept by the walk's frame.)
struct BlockScope {
    bool library;
    bool saved_tracing = tracing;
    bool saved_held;
    explicit BlockScope(bool lib);
    ~BlockScope();
};

BlockScope::BlockScope(bool lib) : library(lib), saved_held(held) {
    if (library) {
        if (tracing) {
            tracing = false;
            held = true;
        }
    } else if (held) {
        tracing = true;
        held = false;
    }
}

BlockScope::~BlockScope() {
    tracing = saved_tracing;
    held = saved_held;
}

}  // namespace

Cell* word_value_q(const Cell* word) { return word_slot(word); }

void near_position(Cell* out) {
    for (const stack::Frame* f = stack::call_top; f > stack::call_bottom;) {
        if ((--f)->flags & stack::FRAME_USER_CODE) {
            cell::init(out, TYPE_BLOCK);
            out->w1 = f->position;
            out->w2 = f->code;
            return;
        }
    }
    cell::init(out, TYPE_NONE);
}

// --- Code ----------------------------------------------------------------------------------

Code code_of(const Cell* block) {
    i32 n = block::cell_count(node_buffer(block->w2));
    i32 head = i32(block->w1) < n ? i32(block->w1) : n;
    return Code{block->w2, TYPE_OF(block), head, n};
}

i32 end_of(const Code& code) {
    i32 n = cells_in(node_buffer(code.node));
    return code.tail < n ? code.tail : n;
}

void code_value(const Code& code, Cell* out) {
    cell::init(out, code.type);
    out->w1 = u32(code.head);
    out->w2 = code.node;
}

// --- Blocks ----------------------------------------------------------------------------------

namespace {
ZIR_WALK_INLINE inline i32 expression_at(const Code& code, i32 p, bool prefix_only, bool push, bool fv);
}  // namespace

namespace {


// The expressions of a block walked in the frame just opened for it (the
// frame's series is the code's), the last result left in the frame's result
// cell. `library`: the series is flagged SERIES_LIBRARY (the caller knows it).
// A walk of user code keeps in its frame the position of the expression it
// evaluates: errors are near the innermost such frame's (library code moves
// no `near`).
ZIR_WALK_INLINE inline void walk_code(const Code& code, bool library) {
    // Any code that can change a block runs in a walk: loops trust their
    // plans only while this does not move.
    walk_entries++;
    stack::Frame* frame = stack::call_top - 1;
    frame->code = code.node;
    BlockScope scope(library);
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_ENTER, &code, code.head, nullptr, nullptr);
    i32 p = code.head;
    if (p >= end_of(code)) {
        cell::init(stack::arguments, TYPE_UNSET);
        stack::keep();
    } else {
        if (!library) frame->flags |= stack::FRAME_USER_CODE;
        for (;;) {
            if (!library) frame->position = u32(p);
            p = expression_at(code, p, false, false, false);
            if (ZIR_UNLIKELY(stack::pending != 0)) break;
            if (p >= end_of(code)) break;
            stack::reset();
        }
    }
    if (ZIR_UNLIKELY(tracing) && stack::pending == 0)
        trace_event(EVENT_EXIT, &code, code.tail, nullptr, stack::arguments);
}

// eval_block once the machine stack is checked: the block's own frame, its
// expressions, the result left above the caller's arguments (and with
// `chain` in its result cell).
ZIR_WALK_INLINE inline void walk_block(const Code& code, bool chain, bool library) {
    // The frame keeps the series alive while it is walked, whatever the code
    // does to the cell it came from.
    stack::mark(u32(stack::body_symbol), 0, stack::FLAGS_EVAL_BLOCK);
    walk_code(code, library);
    if (chain) stack::unwind_set_last();
    else stack::unwind_last();
}

}  // namespace

bool body_plans = true;
u64 walk_entries = 0;


void eval_block(const Cell* block, bool chain) {
    check_machine_stack();
    walk_block(block_code(block), chain, library_q(block));
}

namespace {
// Blocks whose plan run_block found not worth running once, by node: walked
// by eval_block_planned from then on without asking (a node given to
// another block since only misses the plan) for a number of runs, then
// asked again, as a plan that failed for the values it met (a zero divisor
// once) may run later ones. Each refusal in a row of the same block
// doubles the wait, so a block whose plan always fails is asked a handful
// of times in a long loop. (Its wait over, a block is asked at each run
// until refused again.)
u32 walked_blocks[1u << 10];
// Until when (a count of walk_entries, which each walk of the block moves)
// a block is walked without asking, and the wait's size as a shift.
u64 walked_until[1u << 10];
u8 walked_shifts[1u << 10];
constexpr u8 WALKED_FIRST_SHIFT = 3, WALKED_LAST_SHIFT = 12;
inline u32 walked_index(u32 node) { return (node * 0x9E3779B1u) >> 22; }

// The block of node `node` (slot `at`) refused by run_block: walked for the
// next runs.
inline void remember_walked(u32 at, u32 node) {
    u8& shift = walked_shifts[at];
    if (walked_blocks[at] != node) shift = WALKED_FIRST_SHIFT;
    else if (shift < WALKED_LAST_SHIFT) shift++;
    walked_blocks[at] = node;
    walked_until[at] = walk_entries + (u64(1) << shift);
}
}  // namespace

namespace {
template <bool chain>
inline bool planned_block(const Cell* block, bool plain) {
    check_machine_stack();
    const u32 at = walked_index(block->w2);
    u32& walked = walked_blocks[at];
    if ((walked == block->w2 && walk_entries < walked_until[at]) || !body_plans || tracing ||
        held || steps_left >= 0 || static_cast<const char*>(__builtin_frame_address(0)) < stack_floor) {
        walk_block(block_code(block), chain, library_q(block));
        return walked != block->w2;
    }
    // A block whose value nobody could see computed: as eval_chosen leaves it.
    Cell value;
    if (plain && stack::call_top + 1 < stack::call_limit && stack::top + 1 + stack::OVERFLOW_MARGIN < stack::limit &&
        plain_block_value(block, &value)) {
        Cell* result = stack::top;
        *result = value;
        stack::top = result + 1;
        if constexpr (chain) *stack::arguments = value;
        return true;
    }
    // The frame eval_block opens, its result cell the caller's.
    stack::mark(u32(stack::body_symbol), 0, stack::FLAGS_EVAL_BLOCK);
    const i32 ran = plans::run_block(block);
    if (ran <= 0) {
        if (ran < 0) remember_walked(at, block->w2);
        walk_code(block_code(block), library_q(block));
    }
    if constexpr (chain) stack::unwind_set_last();
    else stack::unwind_last();
    return ran >= 0;
}

// A function's body in the frame run_body laid out (the machine stack
// checked), as walk_block walks it, or from its plan (run_block's, which
// may call natives): loops and conditionals in a body then run as they do
// in a loop's round. A body whose plan's runs compare its cells again
// after the natives they call, and run no inner loop themselves, is walked
// from then on (run_block's `body`). The library's bodies are not asked:
// run from their plans (extract, replace, rejoin), the comparisons at each
// call's entry and after their natives cost more than their walk saves.
[[gnu::noinline]] void walk_function_body(const Cell* body, bool library) {
    u32& walked = walked_blocks[walked_index(body->w2)];
    if (walked == body->w2 || !body_plans || tracing || held || steps_left >= 0 ||
        static_cast<const char*>(__builtin_frame_address(0)) < stack_floor) {
        walk_block(block_code(body), true, library);
        return;
    }
    stack::mark(u32(stack::body_symbol), 0, stack::FLAGS_EVAL_BLOCK);
    const i32 ran = plans::run_block(body, true);
    if (ran <= 0) {
        if (ran < 0) walked = body->w2;
        walk_code(block_code(body), library);
    }
    stack::unwind_set_last();
}
}  // namespace

bool eval_block_planned(const Cell* block, bool plain) { return planned_block<true>(block, plain); }

void eval_block_planned_alone(const Cell* block) { planned_block<false>(block, false); }

i32 protected_from = -1;

void eval_protected_rest(const Cell* block) {
    const i32 from = protected_from;
    protected_from = -1;
    check_machine_stack();
    Code walked = block_code(block);
    walked.head = from < walked.tail ? from : walked.tail;
    walk_block(walked, true, library_q(block));
}

void walk_from(const Code& code, bool library) { walk_code(code, library); }

i32 walk_statement(const Code& code, i32 p, bool library) {
    walk_entries++;
    stack::Frame* frame = stack::call_top - 1;
    frame->code = code.node;
    BlockScope scope(library);
    if (!library) {
        frame->flags |= stack::FRAME_USER_CODE;
        frame->position = u32(p);
    }
    return expression_at(code, p, false, false, false);
}

void walk_body_round(const Cell* body, BodyWalk* walk) {
    const bool fresh = !walk->open;
    if (walk->open) {
        stack::reset();
    } else {
        stack::keep();
        stack::mark(u32(stack::body_symbol), 0, stack::FLAGS_EVAL_BLOCK);
        walk->open = true;
    }
    walk->alone = false;
    // (An empty body opened anew, as walk_body_again takes it.)
    if (!(tracing | held) && i32(body->w1) >= cells_in(node_buffer(body->w2))) {
        stack::call_top[-1].code = body->w2;
        cell::init(stack::arguments, TYPE_UNSET);
        stack::keep();
        return finish_round(walk);
    }
    if (walk->unplanned || !body_plans || tracing || held ||
        static_cast<const char*>(__builtin_frame_address(0)) < stack_floor || !plans::run_round(body, walk, fresh))
        walk_code(block_code(body), library_q(body));
    finish_round(walk);
}

namespace {

// A round of a body with no plan, its frame open.
[[gnu::noinline]] void walked_round(const Cell* body, BodyWalk* walk) {
    stack::reset();
    walk_code(block_code(body), library_q(body));
    finish_round(walk);
}

}  // namespace

void walk_body_again(const Cell* body, BodyWalk* walk) {
    check_machine_stack();
    // Each way ends the round itself, so that the call is the last thing done.
    // A body with nothing in it (`while [cond] []`), its frame open: the
    // round's value is unset, as its walk leaves it. No code runs, so no
    // walk is counted and nothing a plan trusts can have changed.
    if (walk->open && !(tracing | held) && i32(body->w1) >= cells_in(node_buffer(body->w2))) {
        stack::reset();
        stack::call_top[-1].code = body->w2;
        cell::init(stack::arguments, TYPE_UNSET);
        stack::keep();
        return finish_round(walk);
    }
    if (walk->open && walk->unplanned) return walked_round(body, walk);
    // The commonest planned round: the frame open, the body's plan trusted.
    if (walk->open && walk->plan && !tracing && !held &&
        static_cast<const char*>(__builtin_frame_address(0)) >= stack_floor)
        return plans::planned_round(body, walk);
    walk_body_round(body, walk);
}

bool unseen_block_value(const Cell* block, Cell* out) {
    return !(tracing | held) && machine_stack_fine() && plain_block_value(block, out);
}

i32 next_plain_expression(const Code& code, i32 p) {
    if (stack::call_top + 1 >= stack::call_limit || stack::top + 1 + stack::OVERFLOW_MARGIN >= stack::limit)
        return -1;
    Cell value;
    const i32 after = plain_expression(code, p, &value);
    if (after < 0) return -1;
    Cell* result = stack::top;
    *result = value;
    stack::top = result + 1;
    *stack::arguments = value;
    return after;
}

void eval_chosen(const Cell* block) {
    Cell value;
    // Near a stack's limit the walk raises the overflow: it is left to it.
    // (unseen_block_value inline: every conditional's chosen block comes here.)
    if (stack::call_top + 1 < stack::call_limit && stack::top + 1 + stack::OVERFLOW_MARGIN < stack::limit &&
        !(tracing | held) && machine_stack_fine() && plain_block_value(block, &value)) {
        Cell* result = stack::top;
        *result = value;
        stack::top = result + 1;
        *stack::arguments = value;
        return;
    }
    eval_block(block, true);
}

void close_body_walks(BodyWalk* walk) {
    if (!walk->open) return;
    walk->open = false;
    stack::unwind_set_last();
}

namespace {
ZIR_WALK_INLINE inline const Cell* lone_expression(const Code& code, i32 p);
[[gnu::noinline]] i32 word_call_expression(const Code& code, i32 p, const Cell* c, const Cell* fn);
}  // namespace

i32 push_plain_expressions(const Cell* block, i32 p, i32 tail, i32 most) {
    // Near the call stack's limit eval_next's frame raises; with a step
    // budget it counts each expression.
    if ((tracing | held) || steps_left >= 0 || !machine_stack_fine() || stack::call_top + 1 >= stack::call_limit)
        return p;
    Code code = block_code(block);
    if (tail < code.tail) code.tail = tail;
    // Nothing below allocates nor runs code: one read of the block serves.
    const Span s = span_of(code);
    Cell* top = stack::top;
    for (; most > 0 && p < s.end && top + 1 + stack::OVERFLOW_MARGIN < stack::limit; most--) {
        const Cell* v = plain_operand(s.g, s.cells + p);
        if (!v) break;
        *top = *v;
        i32 after = p + 1;
        if (const Cell* op = op_in(s, after)) {
            after = plain_infix_first(top, s, after, op);
            if (after < 0) break;
        }
        top++;
        p = after;
    }
    stack::top = top;
    return p;
}

i32 eval_next(const Cell* block, i32 position, i32 tail, bool push) {
    // A step of the budget even where the expression is a plain value: the
    // natives that walk a block by this (reduce) may do much work per value.
    check_machine_stack();
    walk_entries++;
    Code code = block_code(block);
    if (tail < code.tail) code.tail = tail;
    if (const Cell* v = lone_expression(code, position)) {
        // Its value as the frame's walk would leave it.
        Cell* result = stack::push(v);
        if (!push) *stack::arguments = *result;
        return position + 1;
    }
    // A plain expression (a word's value, `i + 1`), the same way: the frame
    // could see nothing. A call by a word (neither lone nor plain) opens its
    // frame at once, the word's value as read here (nothing runs before the
    // call reads it). (Near the call stack's limit the frame raises.)
    if (ZIR_LIKELY(!tracing) && stack::call_top + 1 < stack::call_limit) {
        const Span s = span_of(code);
        if (position < s.end) {
            const Cell* c = s.cells + position;
            const Cell* v;
            if (TYPE_OF(c) == TYPE_WORD) {
                const Cell* w = word_slot(s.g, c);
                if (w && callable_q(TYPE_OF(w))) {
                    stack::mark_body(u32(stack::body_symbol), 0);
                    stack::call_top[-1].code = code.node;
                    const i32 p = word_call_expression(code, position, c, w);
                    if (push) stack::unwind_last();
                    else stack::unwind_set_last();
                    return p;
                }
                v = plain_held(w);
            } else {
                v = plain_written(c);
            }
            if (v) {
                Cell value = *v;
                i32 after = position + 1;
                if (const Cell* op = op_in(s, after)) after = plain_infix_first(&value, s, after, op);
                if (after >= 0) {
                    Cell* result = stack::push(&value);
                    if (!push) *stack::arguments = *result;
                    return after;
                }
            }
        }
    }
    stack::mark_body(u32(stack::body_symbol), 0);
    stack::call_top[-1].code = code.node;
    i32 p = position;
    if (p >= end_of(code)) {
        cell::init(stack::arguments, TYPE_UNSET);
        stack::keep();
    } else {
        p = eval_expression(code, p, false, false, false);
    }
    if (push) stack::unwind_last();
    else stack::unwind_set_last();
    return p;
}

i32 eval_do_next(const Cell* block) {
    Code code = code_of(block);
    if (code.head >= end_of(code)) {
        cell::init(stack::arguments, TYPE_UNSET);
        stack::keep();
        return code.head;
    }
    return eval_next(block, code.head, code.tail, false);
}

// --- Expressions -------------------------------------------------------------------------------

namespace {

}  // namespace

// An exit raised from C++ code the expression called (a comparator's break,
// a change handler's return, a tracer's throw) leaves that code as an
// exception; from here it is pending again, with the stacks cut back to
// where the expression began, and every level carries it on as usual.
void exit_left_cpp(const stack::Checkpoint& entry) {
    errors_pend_at = nullptr;
    entry.restore();
    // A frame opened inside the expression and gone now cannot receive it:
    // the code that opened it (a native) had to take it itself.
    if (stack::pending == 0 || stack::pending_target >= entry.call_top) ZIR_FAULT(runtime::FAULT_NO_CATCH);
}

TryTarget try_target;

namespace {

// Whether an error raised now goes to the innermost try as a pending exit:
// no C++ catcher opened since it began, no tracer (whose events differ on
// the two ways out), no exit already pending.
bool try_waits_now() {
    return try_target.catchers == error_catchers && stack::pending == 0 && !tracing && !trace_allowed;
}

// Whether an error raised now may be left pending by the native or action
// `entry`: the try waits for it, the call running is the walk's of that
// entry (its arguments still the stack's), and the try's frame lies below
// the native's.
bool may_pend_now(u32 entry) {
    return errors_pend_at == stack::arguments && errors_pend_entry == entry && try_waits_now() &&
           try_target.frame && try_target.frame < stack::call_top - 1;
}

// The error made the pending exit aimed at the innermost try, as
// error_left_cpp makes it, the stacks left as the native leaves them: the
// walk closes its frame.
bool pend_error_now(LanguageError& e) {
    complete(e);
    if (TYPE_OF(&e.error) != TYPE_ERROR) return false;
    errors_pend_at = nullptr;
    stack::pending_value = e.error;
    cell::init(&stack::pending_name, TYPE_UNSET);
    stack::pending_target = try_target.frame;
    stack::pending = stack::THROW_ERROR;
    return true;
}

// An error the walk raises at the start of an expression, a try waiting for
// it: built and announced as `fire` builds it, then pending (or, its value
// not to be had, thrown as built).
[[gnu::cold]] void pend_walk_error(ErrorCategory cat, const char* id, const Cell* arg1, const Cell* arg2 = nullptr,
                                   const Cell* arg3 = nullptr) {
    LanguageError e(cat, id, arg1, arg2, arg3);
    if (!pend_error_now(e)) throw TryBoundError(e);
}

// Whether an error the walk raises now, where an exit may be pending (at the
// start of an expression, among a call's arguments), goes to the innermost
// try as a pending exit: the try waits for it and its frame lies below the
// frame running.
inline bool walk_may_pend() { return try_waits_now() && try_target.frame && try_target.frame < stack::call_top; }

}  // namespace

// An error the innermost try waits for, caught at the try point of the
// innermost expression: from here it is a pending exit aimed at the try's
// frame, with the stacks cut back to where the expression began, and every
// level closes its frames and returns as for a throw. The error's fields
// (where, near, its stack position) were written where it was raised.
// Should the try no longer wait for it, it goes on as the exception it is.
void error_left_cpp(TryBoundError& e, const stack::Checkpoint& entry) {
    stack::Frame* target = try_target.frame;
    if (!try_waits_now() || !target || target >= entry.call_top) throw;
    // (Raised during a collection, it has no value yet.)
    complete(e);
    if (TYPE_OF(&e.error) != TYPE_ERROR) throw;
    entry.restore();
    stack::pending_value = e.error;
    cell::init(&stack::pending_name, TYPE_UNSET);
    stack::pending_target = target;
    stack::pending = stack::THROW_ERROR;
}


namespace {


const NativePlan* operator_row(const Cell* fn);
i32 infix_by_row(Cell* slot, const Code& code, i32 p, bool push, const Cell* name_in, i32 before,
                 const NativePlan& row);

i32 infix_function_call(Cell* slot, const Code& code, i32 p, bool push, const Cell* name);

// The operator an infix call was made from, given the function call_infix
// put in its place: the operator's cell is the function's with the source
// datatype moved back above the type. (Not the value the operator's word
// holds now: an operand may have rebound it.)
inline Cell operator_of(const Cell* fn) {
    Cell out = *fn;
    out.header = (fn->header & ~(TYPE_MASK | (0xFFu << op::SOURCE_SHIFT))) | TYPE_OP | (TYPE_OF(fn) << op::SOURCE_SHIFT);
    return out;
}

// The infix call of an operator whose left operand is at `left`: the
// operator's function takes the left cell and the left operand moves up.
// A native's or action's by its row (infix_by_row) while tracing is off, a
// function's by its call plan (infix_function_call).
i32 call_infix(Cell* left, const Cell* op, const Code& code, i32 p, bool push, const Cell* name, i32 before) {
    Cell fn = *op;
    fn.header = (op->header & ~(TYPE_MASK | (0xFFu << op::SOURCE_SHIFT))) | ((op->header >> op::SOURCE_SHIFT) & 0xFF);
    for (i32 i = before; i > 0; i--) left[i] = left[i - 1];
    *left = fn;
    stack::top = left + 1 + before;
    // The operands are in place: an exit raised from C++ code the call
    // reaches becomes pending from here.
    return at_try_point(p, [&] {
        if (ZIR_LIKELY(!tracing) && (TYPE_OF(left) == TYPE_NATIVE || TYPE_OF(left) == TYPE_ACTION)) {
            if (const NativePlan* row = operator_row(left)) return infix_by_row(left, code, p, push, name, before, *row);
        } else if (ZIR_LIKELY(!tracing) && TYPE_OF(left) == TYPE_FUNCTION && before == 1) {
            const i32 after = infix_function_call(left, code, p, push, name);
            if (after >= 0) return after;
        }
        return eval_code(left, code, p, push, nullptr, 0, name, left, 0, before);
    });
}

}  // namespace

// The operators after the value at `left` that cannot fail nor call
// anything: integer and float arithmetic and integer comparison (see
// fast_math_op, fast_compare_op) whose right operand is a number written,
// held by a word or read by a short path (short_path_value). Answers the
// position of whatever ends the operators, or of the first operator that
// needs more (a call, a right operand to evaluate) as its complement ~p,
// below 0 (a result in a register, where a flag written through a pointer
// went through memory).
// Nothing here allocates, so the caller's one read of the buffer serves the
// whole run. Only while tracing is off: no events are sent.
// `op` is the operator at `p` when the caller has looked it up (null
// otherwise).
i32 plain_infix_in(Cell* left, const Span& s, i32 p, const Cell* op) {
    const Cell* cells = s.cells;
    const i32 end = s.end;
    const GlobalValues g = s.g;
    bool op_left = false;
    for (; p < end; p += 2, op = nullptr) {
        const Cell* c = cells + p;
        if (!op) {
            if (TYPE_OF(c) != TYPE_WORD) break;
            op = word_slot(g, c);
            if (!op || TYPE_OF(op) != TYPE_OP) break;
        }
        op_left = true;
        if (p + 1 >= end) break;
        const Cell* r = c + 1;
        if (TYPE_OF(r) == TYPE_WORD) {
            r = word_slot(g, r);
            if (!r) break;
        } else if (TYPE_OF(r) == TYPE_PATH) {
            r = short_path_value(r, false);
            if (!r) break;
        }
        u32 lt = TYPE_OF(left), rt = TYPE_OF(r);
        if (rt != TYPE_INTEGER && rt != TYPE_FLOAT) break;
        i32 math = fast_math_op(op);
        if (math >= 0) {
            if (!fast_op::math_in_place(left, r, math)) break;
        } else {
            i32 cmp = fast_compare_op(op);
            if (cmp < 0 || lt != TYPE_INTEGER || rt != TYPE_INTEGER) break;
            bool answer = fast_op::compare_integers(integer::get(left), integer::get(r), cmp);
            cell::store(left, TYPE_LOGIC, answer, 0, 0);
        }
        op_left = false;
    }
    return op_left ? ~p : p;
}

namespace {

i32 call_operand(const Code& code, i32 p, const Cell* fn, const Cell* at, const Cell& name);

// The operators that follow an expression whose result is at `left`.
i32 infix_calls(Cell* left, const Code& code, i32 p) {
    for (;;) {
        const Cell* v = op_at(code, p);
        if (!v) return p;
        const Cell name = *cell_at(code, p);
        const Cell op = *v;
        if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_FETCH, &code, p, &name, &name);
        stack::top = left + 1;
        if (ZIR_LIKELY(!tracing)) {
            i32 math = fast_math_op(&op);
            i32 cmp = math < 0 ? fast_compare_op(&op) : -1;
            u32 lt = TYPE_OF(left);
            bool number = lt == TYPE_INTEGER || (lt == TYPE_FLOAT && math >= 0 && math <= MATH_MULTIPLY);
            // (With no room for the operator's frame, the call below raises
            // the overflow where the full call would.)
            if ((math >= 0 || cmp >= 0) && number && p + 1 < end_of(code) &&
                ZIR_LIKELY(stack::call_top < stack::call_limit)) {
                // The right operand: a number written or held by a word is
                // taken at once (nothing can fail); anything else is
                // evaluated, in a frame named by the operator as the call
                // would fetch it (an error there names the operator).
                const Cell* r = cell_at(code, p + 1);
                const Cell* rv = TYPE_OF(r) == TYPE_WORD   ? word_slot(r)
                                 : TYPE_OF(r) == TYPE_PATH ? short_path_value(r, false)
                                                           : r;
                if (rv && (TYPE_OF(rv) == TYPE_INTEGER || TYPE_OF(rv) == TYPE_FLOAT)) {
                    left[1] = *rv;
                    stack::top = left + 2;
                    p += 2;
                } else if (rv && TYPE_OF(r) == TYPE_WORD && callable_q(TYPE_OF(rv))) {
                    p = call_operand(code, p + 1, rv, r, name);
                    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
                } else {
                    stack::mark_body(name.w2, name.w1);
                    p = eval_expression(code, p + 1, true, true, false);
                    stack::arguments = (--stack::call_top)->arguments;
                    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
                }
                u32 rt = TYPE_OF(left + 1);
                if (math >= 0 && fast_op::math_in_place(left, left + 1, math)) {
                    stack::top = left + 1;
                } else if (cmp >= 0 && lt == TYPE_INTEGER && rt == TYPE_INTEGER) {
                    bool r = fast_op::compare_integers(integer::get(left), integer::get(left + 1), cmp);
                    cell::store(left, TYPE_LOGIC, r, 0, 0);
                    stack::top = left + 1;
                } else {
                    // Both operands are in place: the ordinary call checks and runs them.
                    i32 after = p;
                    call_infix(left, &op, code, after, true, &name, 2);
                    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
                }
                // The operators that need nothing more, at once (unless the
                // call turned tracing on).
                if (ZIR_LIKELY(!tracing)) {
                    const Cell* next = op_at(code, p);
                    if (!next) return p;
                    const Span s = span_of(code);
                    p = plain_infix_first(left, s, p, next);
                    if (p >= 0) return p;
                    p = ~p;
                }
                continue;
            }
        }
        p = call_infix(left, &op, code, p + 1, true, &name, 1);
        if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    }
}

// The same, the operators that need nothing more taken in one run first;
// the loop of calls only when an operator is left.
ZIR_WALK_INLINE inline i32 infix(Cell* left, const Code& code, i32 p) {
    const Cell* op = op_at(code, p);
    if (!op) return p;
    if (ZIR_LIKELY(!tracing)) {
        const Span s = span_of(code);
        p = plain_infix_first(left, s, p, op);
        if (p >= 0) return p;
        p = ~p;
    }
    return infix_calls(left, code, p);
}

// What follows an expression's first operand: the operators after it (unless
// the caller takes a prefix operand only), then, for a statement whose result
// is not pushed, the statement's single result cell and its trace event.
ZIR_WALK_INLINE inline i32 operand_tail(Cell* left, const Code& code, i32 p, bool prefix_only, bool push) {
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    if (!prefix_only) p = infix(left, code, p);
    if (!push) {
        // Whatever the operators left above the result is not the statement's.
        stack::top = stack::arguments + 1;
        if (ZIR_UNLIKELY(tracing) && stack::pending == 0) trace_event(EVENT_EXPR, &code, p, nullptr, stack::arguments);
    }
    return p;
}

}  // namespace

namespace {

i32 expression(const Code& code, i32 p, bool prefix_only, bool push, bool fv);
i32 native_path_expression(const Code& code, i32 p, bool prefix_only, bool push, const Cell* head);
i32 function_path_expression(const Code& code, i32 p, bool prefix_only, bool push, const Cell* head);

}  // namespace

namespace {

// Whether a body has the shape of one plain expression: operands and
// operators in turn. A word of another context than the function's own
// (`own`) is looked at as it is now: one holding a function where an
// operand stands (`pick s 1`, `clear b append b x`), or anything but an
// op! where an operator stands, makes a body that would only be tried and
// walked at every call. (The words may be rebound later: the plan is a
// guess, which plain_body_value checks at each call, and a body missed
// only misses the shortcut.) A set-word first, of a field of an object
// that nobody hears now, makes the body a store of the expression after it
// (a method's `n: n + k`; see plain_store_value).
bool plain_body_shape_q(const Cell* body, u32 own) {
    if (TYPE_OF(body) != TYPE_BLOCK) return false;
    SeriesBuffer* b = node_buffer(body->w2);
    const i32 n = cells_in(b);
    i32 head = i32(body->w1);
    const Cell* c = series::head_cells(b);
    if (head < n && TYPE_OF(c + head) == TYPE_SET_WORD) {
        if (c[head].w1 == own || !context::quiet_field_q(c + head)) return false;
        head++;
    }
    if (head >= n || !((n - head) & 1)) return false;
    for (i32 k = head; k < n; k++) {
        u32 t = TYPE_OF(c + k);
        bool operand = ((k - head) & 1) == 0;
        if (t != TYPE_WORD && !(operand && (t == TYPE_PATH || (LITERAL_TYPES & type_bit(t))))) return false;
        if (t != TYPE_WORD) continue;
        if (c[k].w1 == own) {
            if (!operand) return false;
            continue;
        }
        const Cell* v = word_value_q(c + k);
        if (operand ? v && callable_q(TYPE_OF(v)) : !v || TYPE_OF(v) != TYPE_OP) return false;
    }
    return true;
}

// Whether a body has the shape native_body_walk takes: a word, then at
// most a row's count of words, get-words and values written in code. What the words
// hold is looked at by native_body_walk at each call. A first word of the
// function's own context `own` (an argument or a local) is left to the
// walk: it holds a native only when the caller passed one.
bool native_body_shape_q(const Cell* body, u32 own) {
    if (TYPE_OF(body) != TYPE_BLOCK) return false;
    SeriesBuffer* b = node_buffer(body->w2);
    const i32 n = cells_in(b), head = i32(body->w1);
    if (head >= n || n - head > 1 + NATIVE_PLAN_ARGS) return false;
    const Cell* c = series::head_cells(b);
    if (TYPE_OF(c + head) != TYPE_WORD || c[head].w1 == own) return false;
    constexpr u64 operands = type_bit(TYPE_WORD) | type_bit(TYPE_GET_WORD) | LITERAL_TYPES | WRITTEN_TYPES;
    for (i32 k = head + 1; k < n; k++)
        if (!(operands & type_bit(TYPE_OF(c + k)))) return false;
    return true;
}

// Whether a body sets a word or a path at its top level (see PLAN_SETS),
// other than a word of the function's own context `own` (an argument or a
// local: a frame's cell, which a call without a frame lays out too).
bool sets_q(const Cell* body, u32 own) {
    if (TYPE_OF(body) != TYPE_BLOCK) return false;
    SeriesBuffer* b = node_buffer(body->w2);
    const Cell* c = series::head_cells(b);
    for (i32 k = i32(body->w1), n = cells_in(b); k < n; k++) {
        if (TYPE_OF(c + k) == TYPE_SET_WORD && c[k].w1 != own) return true;
        if (TYPE_OF(c + k) == TYPE_SET_PATH) return true;
    }
    return false;
}

}  // namespace

namespace {

// A cell's value when evaluating it alone could do nothing else: a value
// that stands for itself, or a get-word with its value there, while no
// trace events are to be sent and no step budget counted. Null otherwise.
// Good until the next allocation.
ZIR_WALK_INLINE inline const Cell* lone_cell(const Cell* c) {
    if (tracing || held || steps_left >= 0) return nullptr;
    const u32 t = TYPE_OF(c);
    if (t == TYPE_GET_WORD) return word_slot(c);
    return LITERAL_TYPES & type_bit(t) ? c : nullptr;
}

// The value of the expression at `p` when it is such a cell with no
// operator after it; null otherwise.
ZIR_WALK_INLINE inline const Cell* lone_expression(const Code& code, i32 p) {
    SeriesBuffer* s = node_buffer(code.node);
    if (p >= code.tail || p >= cells_in(s)) return nullptr;
    const Cell* v = lone_cell(series::head_cells(s) + p);
    return v && !op_at(code, p + 1) ? v : nullptr;
}

}  // namespace

const Cell* lone_value(const Cell* block) {
    // One cell: no operator can follow it.
    SeriesBuffer* s = node_buffer(block->w2);
    if (i32(block->w1) + 1 != cells_in(s)) return nullptr;
    return lone_cell(series::head_cells(s) + block->w1);
}

namespace {

// An expression through the whole machinery, with the try point that takes
// exits raised from C++ code it calls.
[[gnu::noinline]] i32 expression_caught(const Code& code, i32 p, bool prefix_only, bool push, bool fv) {
    return at_try_point(p, [&] {
        return expression(code, p, prefix_only, push, fv);
    });
}

// set_word_expression for the field of an object (`n: n + k` in a method)
// whose change nobody hears (context::quiet_field_q): the field is written
// as `set` writes it, marked changed once its value is stored. -1, having
// done nothing, for any other field, or when an operator needs a call: the
// full path then takes the statement from its start (the operators run
// here can neither fail nor call anything, so nothing is done twice).
// set_word_expression hands the code's cells as it read them and the
// value's first operand, `v`, nothing run since.
[[gnu::noinline]] i32 set_field_expression(const Span& s, i32 p, bool push, const Cell* v) {
    const Cell* word_cell = s.cells + p;
    // (Found once: the operators run below allocate nothing, so the cell
    // stays where it is.)
    Cell* field = context::quiet_field(word_cell);
    if (!field) return -1;
    Cell* t = stack::top;
    // Near a stack's limit the full path raises, at the frame this skips or
    // at an operator's above it.
    if (ZIR_UNLIKELY(t + 2 + stack::OVERFLOW_MARGIN >= stack::limit || stack::call_top + 1 >= stack::call_limit))
        return -1;
    t[1] = *v;
    i32 after = p + 2;
    if (const Cell* op = op_in(s, after)) after = plain_infix_first(t + 1, s, after, op);
    if (after < 0) return -1;
    context::mark_changed(word_cell);
    *field = t[1];
    if (push) {
        *t = t[1];
        stack::top = t + 1;
    } else {
        stack::set_last_top(t + 1);
    }
    return after;
}

// The rest of `path: value ...` once the value's operators that need
// nothing more are done (the value above the top) and the operator at `at`
// needs a call: the set-path's frame opened over the value, as the full
// path has it there, with the expression's try point, and the rest as the
// full path goes on.
[[gnu::noinline]] i32 set_path_call(const Code& code, i32 p, i32 at, bool push) {
    const Cell value = stack::top[1];
    return at_try_point(p, [&] {
        check_machine_stack();
        const Cell path = *cell_at(code, p);
        stack::mark_body(u32(words.set_path), 0);
        i32 after = infix_calls(stack::push(&value), code, at);
        if (ZIR_LIKELY(stack::pending == 0)) {
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_SET, &code, after, &path, stack::arguments);
            eval_path(&path, code, p + 1, true, false, false, false, nullptr);
        }
        if (push) stack::unwind_last();
        else stack::unwind_set_last();
        return after;
    });
}

// `path: value ...` whose value begins with a plain operand, and whose path
// short_path_set writes without failing or allocating (a quiet field, a
// map's key it has): the value computed and written with no frame, as
// set_field_expression writes a field; when an operator of the value needs
// a call, the statement goes on from it in the set-path's frame
// (set_path_call). -1, having done nothing, for anything else: the full
// path takes the statement from its start.
[[gnu::noinline]] i32 set_path_expression(const Code& code, i32 p, bool push) {
    const Span s = span_of(code);
    if (p + 1 >= s.end) return -1;
    const Cell* v = plain_operand(s.g, s.cells + p + 1);
    if (!v) return -1;
    Cell* t = stack::top;
    // Near a stack's limit the full path raises, at the frame this skips or
    // at an operator's above it.
    if (ZIR_UNLIKELY(t + 2 + stack::OVERFLOW_MARGIN >= stack::limit || stack::call_top + 1 >= stack::call_limit))
        return -1;
    t[1] = *v;
    i32 after = p + 2;
    if (const Cell* op = op_in(s, after)) after = plain_infix_first(t + 1, s, after, op);
    if (after < 0) return set_path_call(code, p, ~after, push);
    if (!short_path_set(s.cells + p, t + 1, false)) return -1;
    if (push) {
        *t = t[1];
        stack::top = t + 1;
    } else {
        stack::set_last_top(t + 1);
    }
    return after;
}

i32 set_word_leaf(const Code& code, i32 p, bool push, const Cell* fn);

// `word: value ...` while tracing is off, the value beginning with a plain
// operand and the word outside any object (whose fields track changes).
// Answers -1, having done nothing, for anything else. The cells are laid out
// as the full path lays them out: the set-word at the top, the value above
// it. The operators that cannot fail nor call anything are run first; the
// set-word's frame is opened over those cells only when an operator needs a
// call, before anything could see the frame or miss it, and the rest goes
// as in the full path.
ZIR_WALK_INLINE inline i32 set_word_expression(const Code& code, i32 p, bool push) {
    const Span s = span_of(code);
    if (p + 1 >= s.end) return -1;
    const Cell* word_cell = s.cells + p;
    // (plain_operand, the value of a word that is not plain kept: a leaf
    // call's native or action, `n: length? s`, is stored with no frame by
    // set_word_leaf.)
    const Cell* v;
    if (TYPE_OF(word_cell + 1) == TYPE_WORD) {
        const Cell* held = word_slot(s.g, word_cell + 1);
        v = plain_held(held);
        if (!v) return held && leaf::listed_q(held) ? set_word_leaf(code, p, push, held) : -1;
    } else {
        v = plain_written(word_cell + 1);
    }
    if (!v) {
        // A get-word holding a plain value is that value, as its word would
        // be (`x: :arg` is how library code copies an argument that may hold
        // anything); one holding anything else is the full path's. (Looked
        // at here, the plain operands pay nothing for it.)
        if (TYPE_OF(word_cell + 1) != TYPE_GET_WORD) return -1;
        v = plain_held(word_slot(s.g, word_cell + 1));
        if (!v) return -1;
    }
    // (An object's field: its value cell is found there, as quiet_field
    // finds it, or the full path takes the statement.)
    if (word_cell->w1 != context::global && word_cell->w1 != 0 &&
        context::kind_of(context::cell_of(word_cell->w1)) == context::KIND_OBJECT)
        return set_field_expression(s, p, push, v);
    Cell* target = word_slot(s.g, word_cell);
    if (!target) return -1;
    Cell* t = stack::top;
    // Near a stack's limit the full path raises, at the frame this skips or
    // at an operator's above it.
    if (ZIR_UNLIKELY(t + 2 + stack::OVERFLOW_MARGIN >= stack::limit || stack::call_top + 1 >= stack::call_limit))
        return -1;
    t[1] = *v;
    // Nothing allocates until an operator is called: `target` holds.
    i32 after = p + 2;
    if (const Cell* op = op_in(s, after)) after = plain_infix_first(t + 1, s, after, op);
    if (ZIR_LIKELY(after >= 0)) {
        *target = t[1];
        if (push) {
            *t = t[1];
            stack::top = t + 1;
        } else {
            stack::set_last_top(t + 1);
        }
        return after;
    }
    after = ~after;
    const Cell word = *cell_at(code, p);
    stack::top = t;
    stack::mark_body(word.w2, word.w1);
    *t = word;
    stack::top = t + 2;
    after = infix_calls(t + 1, code, after);
    if (ZIR_LIKELY(stack::pending == 0)) {
        store_set_word(stack::arguments, stack::arguments + 1);
        *stack::arguments = stack::arguments[1];
    }
    if (push) stack::unwind_last();
    else stack::unwind_set_last();
    return after;
}


template <bool FunctionOnly = false>
ZIR_WALK_INLINE inline i32 direct_call(Cell* slot, const Code& code, i32 p, bool push, const Cell* word);

// A call of the function, native, action or routine `fn` that the word at
// `p` holds, and the operators after it, while tracing is off: the word's
// case of `expression` without the others, with the same try point.
// `FunctionOnly`: `fn` is a function! (the natives' cases are left out).
// `at` is the code's cell at `p` as the walk's first step read it, nothing
// run since.
template <bool FunctionOnly = false>
[[gnu::noinline]] i32 word_call(const Code& code, i32 p, bool prefix_only, bool push, const Cell* fn,
                                const Cell* at) {
    // A function value written in the code itself is called unnamed.
    const Cell word = TYPE_OF(at) == TYPE_WORD ? *at : anon_word;
    return at_try_point(p, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        Cell* slot = stack::push(fn);
        i32 after = !FunctionOnly && TYPE_OF(slot) == TYPE_ROUTINE
                        ? -1
                        : direct_call<FunctionOnly>(slot, code, p + 1, push, &word);
        if (after < 0) after = eval_code(slot, code, p + 1, push, nullptr, 0, &word, slot, 0, 0);
        return operand_tail(left, code, after, prefix_only, push);
    });
}

// word_call of a native or action whose row is known by its record (below).
// (Conditional: if, unless or either, whose rows conditional_call takes: a
// machine frame of their own, so that every other native's call keeps the
// small one.)
template <bool Conditional>
[[gnu::noinline]] i32 native_word_call(const Code& code, i32 p, bool prefix_only, bool push, const Cell* fn,
                                       const NativePlan& row, const Cell* word);

i32 type_test_word(const Code& code, i32 p, bool push, const Cell* fn, const Cell* cached);

// word_call of a function! (the walk's first step): a type test answered
// first, in a machine frame as small as it needs (nothing in it can fail:
// no try point), any other call through word_call, its frame laid out only
// then.
[[gnu::noinline]] i32 function_word_call(const Code& code, i32 p, bool prefix_only, bool push, const Cell* fn,
                                         const Cell* at) {
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) == TYPE_BLOCK && ZIR_UNLIKELY(cached->w3 & PLAN_TYPE_TEST)) {
        const i32 after = type_test_word(code, p, push, fn, cached);
        if (after >= 0) return after;
    }
    return word_call<true>(code, p, prefix_only, push, fn, at);
}

// A paren! and the operators after it, while tracing is off: the paren's
// case of `expression` without the others, with the same try point.
[[gnu::noinline]] i32 paren_expression(const Code& code, i32 p, bool prefix_only, bool push) {
    return at_try_point(p, [&] {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        const Cell paren = *cell_at(code, p);
        // A paren of one plain expression: its value where the walk would
        // leave it (nothing in it can fail, call anything or be seen).
        // Otherwise the block's own frame is the only one: closed as a push,
        // its result cell is the one pushed; chained, the result lands in
        // the statement's cell.
        Cell value;
        if (!held && plain_block_value(&paren, &value)) put_result(&value, push);
        else walk_block(block_code(&paren), !push, library_q(&paren));
        p++;
        return operand_tail(left, code, p, prefix_only, push);
    });
}

}  // namespace

// Whether a block's first cell is a word holding a native exit_block may
// take (break, continue, return): what most chosen blocks fail, tested
// before the call.
namespace {
inline bool exit_word_first(const Cell* block) {
    SeriesBuffer* b = node_buffer(block->w2);
    if (i32(block->w1) >= cells_in(b)) return false;
    const Cell* c = series::head_cells(b) + block->w1;
    if (TYPE_OF(c) != TYPE_WORD) return false;
    const Cell* v = word_slot(c);
    return v && TYPE_OF(v) == TYPE_NATIVE && (v->w1 == BREAK_SLOT || v->w1 == CONTINUE_SLOT || v->w1 == RETURN_SLOT);
}
}  // namespace

// A chosen block that only leaves: `break` or `continue`, or `return` of one
// plain expression (see plain_block_value), the words holding the runtime's
// natives (their plans known by their records), with a frame to receive the
// exit. Nothing in it can fail, call anything or be seen, so the exit is
// set as the native sets it, without the frames of the block and the call,
// which the exit would close at once. The caller checks, as for
// plain_block_value, that tracing is off and not held and that
// check_machine_stack would pass. False, having done nothing, otherwise.
// With `returned`, for a call that opened no frame: `return` leaves its
// value there and sets no exit; break and continue are not taken.
bool exit_block(const Cell* block, Cell* returned) {
    if (const u32 leave = leave_kind(block)) {
        if (returned) return false;
        stack::Frame* target = stack::loop_target();
        if (!target) return false;
        stack::set_exit(leave, target, nullptr);
        return true;
    }
    SeriesBuffer* b = node_buffer(block->w2);
    const i32 n = cells_in(b), head = i32(block->w1);
    if (head >= n) return false;
    const Cell* c = series::head_cells(b) + head;
    if (TYPE_OF(c) != TYPE_WORD) return false;
    const Cell* v = word_slot(c);
    if (!v || TYPE_OF(v) != TYPE_NATIVE) return false;
    const NativePlan* found = known_row(v);
    if (!found) return false;
    const NativePlan& row = *found;
    if (v->w1 != RETURN_SLOT || row.lead != 1 || row.skip || row.literal || head + 1 >= n) return false;
    const Span s = span_of(block_code(block));
    const Cell* x = plain_operand(s.g, s.cells + head + 1);
    if (!x) return false;
    Cell value = *x;
    if (head + 2 < s.end) {
        const Cell* op = op_in(s, head + 2);
        if (!op || plain_infix_first(&value, s, head + 2, op) != s.end) return false;
    }
    const u32 t = TYPE_OF(&value);
    if (t >= 64 || !((row.types[0] >> t) & 1)) return false;
    if (returned) {
        // As the exit would leave it: with no new-line flag.
        cell::clear_new_line(&value);
        *returned = value;
        return true;
    }
    stack::Frame* target = stack::return_target();
    if (!target) return false;
    stack::set_exit(stack::THROW_RETURN, target, &value);
    return true;
}

namespace {

}  // namespace

// The frame a conditional's call opens as the walk opens it, its `lead`
// arguments in the cells after `slot` (the value stack's top): the name the
// frame shows into `name`; answers the chosen block's cell.
inline Cell open_conditional(const Code& code, i32 p, i32 lead, i32 chosen, Cell* slot, Cell* name) {
    stack::top = slot + 1;
    *name = *cell_at(code, p);
    name->header &= ~FLAG_NEW_LINE;
    stack::mark_body(name->w2, name->w1);
    stack::top = slot + 1 + lead;
    const Cell block = slot[1 + chosen];
    check_machine_stack();
    return block;
}

// The chosen block of a conditional_expression: the call's frame and cells
// as the full call leaves them, the block evaluated in the frame, the
// operators after the call; with the try point of a call by a word.
// The native's value is in the cell at the top already; `shape` holds
// prefix_only (bit 0), push (bit 1), the argument chosen (bits 2-3) and the
// count of arguments (from bit 4): every argument in a register (a value
// passed on the machine stack was read back whole right after being
// written in parts, which stalls). `from`, when not -1: the block is walked
// from that position of its series, the statements before it done already
// (a loop plan ran them).
i32 conditional_block(const Code& code, i32 p, i32 after, u32 shape, i32 from) {
    const bool prefix_only = shape & 1, push = shape & 2;
    const i32 chosen = i32((shape >> 2) & 3), lead = i32(shape >> 4);
    // A block of one plain expression: its value where the call leaves it
    // (no operator follows: conditional_expression looked).
    if (from < 0 && !held && machine_stack_fine()) {
        const Cell* block = stack::top + 1 + chosen;
        Cell value;
        if (plain_block_value(block, &value)) {
            put_result(&value, push);
            return after;
        }
        // (The exit pending, every caller leaves at once.)
        if (exit_word_first(block) && exit_block(block)) return after;
    }
    return at_try_point(p, [&] {
        Cell* left = push ? stack::top : stack::arguments;
        Cell* slot = stack::top;
        Cell name;
        const Cell block = open_conditional(code, p, lead, chosen, slot, &name);
        Code walked = block_code(&block);
        if (from > walked.head) walked.head = from < walked.tail ? from : walked.tail;
        walk_block(walked, true, library_q(&block));
        close_call(slot, code, after, push, &name);
        return operand_tail(left, code, after, prefix_only, push);
    });
}

// The walk's frames of a chosen block (conditional_block's) around a
// native's statement the plan computed the arguments of (the statements
// before it in the block, if any, the plan ran): the statement run at its
// position in the block's frame as walk_code runs it; the block's later
// statements walked in the frame.
i32 chosen_native_block(const Code& code, i32 p, i32 after, u32 shape, NativeStatementEntry enter,
                        const NativeStatement& ns, const Cell* fn, const Cell* args) {
    const i32 chosen = i32((shape >> 2) & 3), lead = i32(shape >> 4);
    return at_try_point(p, [&] {
        Cell* left = stack::arguments;
        Cell* slot = stack::top;
        Cell name;
        const Cell block = open_conditional(code, p, lead, chosen, slot, &name);
        const Code walked = block_code(&block);
        const bool library = library_q(&block);
        stack::mark(u32(stack::body_symbol), 0, stack::FLAGS_EVAL_BLOCK);
        {
            stack::Frame* frame = stack::call_top - 1;
            frame->code = walked.node;
            BlockScope scope(library);
            if (!library) {
                frame->flags |= stack::FRAME_USER_CODE;
                frame->position = u32(ns.at);
            }
            i32 q = enter(walked, ns, fn, args, nullptr);
            while (ZIR_LIKELY(stack::pending == 0) && q < end_of(walked)) {
                // The block has more than the plan saw: the walk's own loop.
                walk_entries++;
                stack::reset();
                if (!library) frame->position = u32(q);
                q = expression_at(walked, q, false, false, false);
            }
        }
        stack::unwind_set_last();
        close_call(slot, code, after, false, &name);
        return operand_tail(left, code, after, false, false);
    });
}

namespace {

// if, unless or either at `p` (`fn` its value, `row` its row) while tracing
// is off, when the condition is a plain operand with the operators that
// need nothing more, and every other argument a block written in the code
// with no operator after it: nothing in that can fail or be seen, so the
// condition is taken with no frame, and the result is none at once when no
// block is chosen. A chosen block is evaluated in the frame and cells the
// full call makes (conditional_block). Answers -1, having done nothing that
// can be seen, for anything else (the full call then takes it from the
// start). The condition's first operand is read first: one that is not
// plain (a call: `if not x [...]`, `either series? b [...] [...]`, the
// library's conditions mostly) is refused before anything else is read.
[[gnu::noinline]] i32 conditional_expression(const Code& code, i32 p, bool prefix_only, bool push,
                                             const Cell* fn, const NativePlan& row) {
    // Nothing allocates until a block is evaluated: the buffer holds.
    SeriesBuffer* buffer = node_buffer(code.node);
    const i32 n = cells_in(buffer);
    const i32 end = code.tail < n ? code.tail : n;
    i32 q = p + 1;
    if (q >= end) return -1;
    const Cell* first = series::head_cells(buffer) + q;
    // The word's value looked up once: a plain one is the condition, a call
    // that can neither fail nor be seen (unseen_call_value) gives its
    // answer and the code after its argument, any other call is refused.
    Cell tested;
    i32 next = q + 1;
    const Cell* v;
    if (TYPE_OF(first) == TYPE_WORD) {
        v = word_slot(first);
        if (!v) return -1;
        if (!plain_q(TYPE_OF(v))) {
            if (!unseen_call_q(v)) return -1;
            next = unseen_call_value(v, series::head_cells(buffer), end, q, &tested);
            if (next < 0) return -1;
            v = &tested;
        }
    } else {
        v = plain_written(first);
        if (!v) return -1;
    }
    const i32 lead = i32(row.lead);
    // The cells go where the full call puts them: the native at the top,
    // its arguments above it. Near a stack's limit, the full call raises.
    Cell* slot = stack::top;
    if (ZIR_UNLIKELY(slot + 1 + lead + stack::OVERFLOW_MARGIN >= stack::limit)) return -1;
    if (ZIR_UNLIKELY(stack::call_top + 1 >= stack::call_limit)) return -1;
    const Span s{series::head_cells(buffer), end, global_values_now()};
    Cell* cond = slot + 1;
    *cond = *v;
    q = next;
    if (const Cell* op = op_in(s, q)) {
        q = plain_infix_first(cond, s, q, op);
        if (q < 0) return -1;
    }
    u32 t = TYPE_OF(cond);
    if (t >= 64 || !((row.types[0] >> t) & 1)) return -1;
    for (i32 k = 1; k < lead; k++, q++) {
        if (q >= s.end) return -1;
        const Cell* b = s.cells + q;
        if (TYPE_OF(b) != TYPE_BLOCK || op_in(s, q + 1)) return -1;
        cond[k] = *b;
    }
    i32 chosen;
    if (row.conditional == COND_EITHER) {
        // (An unset condition is the native's error.)
        if (t == TYPE_UNSET) return -1;
        chosen = logic::falsy_q(cond) ? 2 : 1;
    } else {
        chosen = logic::falsy_q(cond) == (row.conditional == COND_IF) ? 0 : 1;
    }
    if (chosen) {
        *slot = *fn;
        return conditional_block(code, p, q, u32(prefix_only) | u32(push) << 1 | u32(chosen) << 2 | u32(lead) << 4);
    }
    Cell none;
    cell::init(&none, TYPE_NONE);
    put_result(&none, push);
    // No operator follows (looked at above), nothing is pending, tracing is
    // off: operand_tail would leave it all as it is.
    return q;
}

// any or all at `p` (`row` its row) while tracing is off, its block written
// in the code with no operator after it, when the block's plain expressions
// from its head (plain_or_unseen_at) decide the answer: any meets a true
// value, all a false one, or the block ends. Nothing in them can fail,
// call anything or be seen, as the native's entry itself takes them
// (any_all), so the call's frame and cells are not made: its result goes
// where the call leaves it. Answers -1, having done nothing that can be
// seen, for anything else (the full call then takes it from the start),
// the stacks near their limits included, where the full call raises.
[[gnu::noinline]] i32 block_test_expression(const Code& code, i32 p, bool push, const NativePlan& row) {
    // Nothing allocates here: the buffers hold. The commonest refusals
    // first: no block written there, or a block whose first expression is
    // a call that is not plain (a native's or action's, a function's that
    // is no type test).
    SeriesBuffer* buffer = node_buffer(code.node);
    const i32 n = cells_in(buffer);
    const i32 end = code.tail < n ? code.tail : n;
    const i32 q = p + 1;
    if (q >= end) return -1;
    const Cell* cells = series::head_cells(buffer);
    if (ZIR_UNLIKELY(row.block_test == TEST_UNSEEN)) {
        // The runtime's own `not`, `negative?` or `positive?` (the word's
        // value, read by the first step with nothing run since), when
        // unseen_native_value answers its call (an argument that is a plain
        // expression or a type test, of a type the entry takes without
        // fail): its value where the call would leave it, with no try
        // point, frame or cells. The operators after the argument were the
        // argument's: none follows the call.
        const Cell* fn = word_slot(cells + p);
        Cell value;
        const i32 after = fn ? unseen_native_value(fn, cells, end, p, &value) : -1;
        if (after < 0) return -1;
        put_result(&value, push);
        return after;
    }
    const Cell* block = cells + q;
    if (TYPE_OF(block) != TYPE_BLOCK) return -1;
    SeriesBuffer* b = node_buffer(block->w2);
    const i32 inner_end = cells_in(b);
    const Cell* inner = series::head_cells(b);
    const i32 head = i32(block->w1) < inner_end ? i32(block->w1) : inner_end;
    if (head < inner_end && TYPE_OF(inner + head) == TYPE_WORD) {
        const Cell* v = word_slot(inner + head);
        if (!v || (callable_q(TYPE_OF(v)) && !unseen_call_q(v))) return -1;
    }
    if (held || !machine_stack_fine()) return -1;
    // The native, its block and the block's copy above them, its frame.
    if (ZIR_UNLIKELY(stack::top + 3 + stack::OVERFLOW_MARGIN >= stack::limit)) return -1;
    if (ZIR_UNLIKELY(stack::call_top + 2 >= stack::call_limit)) return -1;
    const GlobalValues g = global_values_now();
    if (op_in(Span{cells, end, g}, q + 1)) return -1;
    Cell value;
    if (!block_test_run(Span{inner, inner_end, g}, head, row.block_test == TEST_ANY, &value)) return -1;
    put_result(&value, push);
    // No operator follows (looked at above), nothing is pending, tracing is
    // off: operand_tail would leave it all as it is.
    return q + 1;
}

// A leaf call by the word at `p` (`fn` its value, `row` its row), while
// tracing is off: its value where the call leaves it (leaf_value_at, the
// first depth inline). No operator follows: the last argument took those
// after it, and a leaf call rebinds no word. -1, having done nothing, for
// anything else.
[[gnu::noinline]] i32 leaf_expression(const Code& code, i32 p, bool push, const Cell* fn, const NativePlan& row) {
    const Span s = span_of(code);
    if (ZIR_UNLIKELY(row.leaf_no_least & leaf::DECIDES) && decider_refuses_q(fn, s.cells, s.end, p)) return -1;
    Cell* slot = stack::top;
    if (held || !machine_stack_fine() || !leaf_room_q(slot, 0)) return -1;
    const i32 lead = i32(row.leaf);
    p = leaf_argument(s, p + 1, slot + 1, 0, row.leaf_types[0]);
    if (p < 0) return -1;
    if (lead > 1) {
        p = leaf_argument(s, p, slot + 2, 0, row.leaf_types[1]);
        if (p < 0) return -1;
    }
    // Where put_result leaves it.
    Cell* out = push ? slot : stack::arguments;
    if (ZIR_UNLIKELY(row.leaf_no_least)) {
        if (row.leaf_no_least & leaf::DECIDES) {
            if (!leaf::decide(fn, slot, out)) return -1;
            stack::top = out + 1;
            return p;
        }
        if (!leaf::call_no_least(fn, slot, lead, row.leaf_no_least, out)) return -1;
        stack::top = out + 1;
        return p;
    }
    leaf::call(fn, slot, lead, out);
    stack::top = out + 1;
    return p;
}

// `word: call ...` whose call by the word at `p + 1` (`fn`, a native or
// action leaf::listed_q finds) is a leaf call, the word outside any object:
// the call made as leaf_expression makes it, its value
// where the full path's set-word frame would have it, with no frame. The
// frame only names where an error of the value happened, and a leaf call
// raises none, runs no user code and sees no frame; short of the room the
// full path would need for its frame and the leaf's cells (the machine
// stack's included), it steps aside. -1, having stored nothing, when the
// call is refused or its value is unset! (refused by the store) or an op!
// (the full path looks for an operator after it): the full path then makes
// the call again, which changes nothing.
[[gnu::noinline]] i32 set_word_leaf(const Code& code, i32 p, bool push, const Cell* fn) {
    const u32 plan = known_plan(fn);
    if (!plan) return -1;
    const NativePlan& row = native_plans[plan & PLAN_ROW_MASK];
    const Cell* word = cell_at(code, p);
    if (!row.leaf || row.conditional ||
        (word->w1 != context::global && word->w1 != 0 &&
         context::kind_of(context::cell_of(word->w1)) == context::KIND_OBJECT))
        return -1;
    Cell* target = word_slot(word);
    if (!target) return -1;
    Cell* t = stack::top;
    if (!leaf_room_q(t + 1, 1) ||
        (stack_floor &&
         static_cast<const char*>(__builtin_frame_address(0)) < stack_floor + TYPE_TEST_MACHINE_MARGIN))
        return -1;
    stack::top = t + 1;
    const i32 after = leaf_expression(code, p + 1, true, fn, row);
    stack::top = t;
    if (after < 0 || TYPE_OF(t + 1) == TYPE_UNSET || TYPE_OF(t + 1) == TYPE_OP) return -1;
    // (The leaf call allocates nothing: `target` holds.)
    *target = t[1];
    if (push) {
        *t = t[1];
        stack::top = t + 1;
    } else {
        stack::set_last_top(t + 1);
    }
    return after;
}

// `word: value` that set_word_expression leaves, while tracing is off: the
// set-word's case of `expression` without the others, with the same try
// point. (The code it runs may turn tracing on: the events are tested.)
[[gnu::noinline]] i32 set_word_call(const Code& code, i32 p, bool prefix_only, bool push) {
    return at_try_point(p, [&] {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        const Cell word = *cell_at(code, p);
        // (The set-word's own frame is open when a value is missing: the
        // error names the word as where it happened.)
        stack::mark_body(word.w2, word.w1);
        stack::push(&word);
        if (p + 1 >= end_of(code)) fire(ERR_SCRIPT, "need-value", &word);
        i32 after = expression_at(code, p + 1, false, true, false);
        // The value's expression took the operators after it: the code at
        // `after` holds none, and holds none still when the store changed
        // nothing but the set-word's cell, to a value that is no operator.
        bool looked = false;
        if (ZIR_LIKELY(stack::pending == 0)) {
            if (ZIR_UNLIKELY(tracing)) {
                trace_event(EVENT_SET, &code, after, &word, stack::arguments + 1);
                set_word_value(stack::arguments, stack::arguments + 1);
            } else {
                looked = store_set_word(stack::arguments, stack::arguments + 1) &&
                         TYPE_OF(stack::arguments + 1) != TYPE_OP;
            }
            *stack::arguments = stack::arguments[1];
        }
        if (push) stack::unwind_last();
        else stack::unwind_set_last();
        return operand_tail(left, code, after, prefix_only || looked, push);
    });
}

// The call of a native or action by the word `c` at `p` whose row is known
// (`fn` the word's value), while tracing is off: a conditional's by its
// own way, a leaf call's or a type test's of a block without a frame when
// they can be, any other by native_word_call.
ZIR_WALK_INLINE inline i32 known_native_call(const Code& code, i32 p, bool prefix_only, bool push, const Cell* fn,
                                             const NativePlan& row, const Cell* c) {
    if (row.conditional | row.block_test | row.leaf) {
        if (row.conditional) {
            i32 after = conditional_expression(code, p, prefix_only, push, fn, row);
            if (after >= 0) return after;
            return native_word_call<true>(code, p, prefix_only, push, fn, row, c);
        }
        // (not and the signs are both: a leaf call refused, their argument
        // may still be a type test.)
        i32 after = row.leaf ? leaf_expression(code, p, push, fn, row) : -1;
        if (after < 0 && row.block_test) after = block_test_expression(code, p, push, row);
        if (after >= 0) return after;
    }
    return native_word_call<false>(code, p, prefix_only, push, fn, row, c);
}

// An operator's right operand that is a call by the word `at` at `p`
// (`fn` its value, a function, native, action or routine), while tracing
// is off, `name` the operator's word: made as infix_calls evaluates any
// right operand, in a frame named by the operator, its value pushed (the
// walk's first step for such a word, inline). A leaf call is made before
// that frame is opened: the frame only names where an error of the operand
// happened, and a leaf call raises none, runs no user code and sees no
// frame.
[[gnu::noinline]] i32 call_operand(const Code& code, i32 p, const Cell* fn, const Cell* at, const Cell& name) {
    if (TYPE_OF(fn) == TYPE_NATIVE || TYPE_OF(fn) == TYPE_ACTION) {
        if (const u32 plan = known_plan(fn)) {
            const NativePlan& row = native_plans[plan & PLAN_ROW_MASK];
            if (row.leaf && !row.conditional) {
                const i32 after = leaf_expression(code, p, true, fn, row);
                if (after >= 0) return after;
            }
            stack::mark_body(name.w2, name.w1);
            p = known_native_call(code, p, true, true, fn, row, at);
            stack::arguments = (--stack::call_top)->arguments;
            return p;
        }
    }
    stack::mark_body(name.w2, name.w1);
    p = TYPE_OF(fn) == TYPE_FUNCTION ? function_word_call(code, p, true, true, fn, at)
                                     : word_call(code, p, true, true, fn, at);
    stack::arguments = (--stack::call_top)->arguments;
    return p;
}

// The call by the word at `p` (its code cell `c`) of the function, native,
// action or routine `fn` the word holds, read with nothing run since.
ZIR_WALK_INLINE inline i32 called_word(const Code& code, i32 p, bool prefix_only, bool push, const Cell* c,
                                       const Cell* fn) {
    if (TYPE_OF(fn) == TYPE_NATIVE || TYPE_OF(fn) == TYPE_ACTION) {
        if (const u32 plan = known_plan(fn))
            return known_native_call(code, p, prefix_only, push, fn, native_plans[plan & PLAN_ROW_MASK], c);
    } else if (TYPE_OF(fn) == TYPE_FUNCTION) {
        return function_word_call(code, p, prefix_only, push, fn, c);
    }
    return word_call(code, p, prefix_only, push, fn, c);
}

// The commonest expressions at once: a plain operand with the operators
// after it, a set-word, a call by a word; everything else through the
// machinery.
// expression_at while tracing is off, `c` the code's cell at `p` read by
// the caller with nothing run since (`held`, when not null, the value of
// the word `c` as word_slot finds it).
ZIR_WALK_INLINE inline i32 expression_cell(const Code& code, i32 p, const Cell* c, bool prefix_only, bool push,
                                                  bool fv, const Cell* held = nullptr) {
    {
        // A plain operand, and the operators that may follow it: nothing in
        // that can leave the expression but an operator's call, which takes
        // exits raised from C++ code itself (call_infix).
        const Cell* v;
        Cell written;
        if (TYPE_OF(c) == TYPE_WORD) {
            v = held ? held : word_slot(c);
            if (!v) return expression_caught(code, p, prefix_only, push, fv);
            if (callable_q(TYPE_OF(v))) return called_word(code, p, prefix_only, push, c, v);
            if (!plain_q(TYPE_OF(v))) return expression_caught(code, p, prefix_only, push, fv);
        } else if (TYPE_OF(c) == TYPE_GET_WORD) {
            // Whatever the word holds, unset! and functions included.
            v = word_slot(c);
            if (!v) return expression_caught(code, p, prefix_only, push, fv);
        } else if (callable_q(TYPE_OF(c)) && !fv) {
            // A function value put into the code (as the library's
            // templates do): called unnamed, as the full path calls it.
            return word_call(code, p, prefix_only, push, c, c);
        } else if (TYPE_OF(c) == TYPE_PATH) {
            // A path read as a plain value; else, when its head word holds a
            // native or action, its call.
            const ShortPathRead r = short_path_read(c);
            v = r.value;
            if (!v && r.head && (TYPE_OF(r.head) == TYPE_NATIVE || TYPE_OF(r.head) == TYPE_ACTION))
                return native_path_expression(code, p, prefix_only, push, r.head);
            if (!v && r.head && TYPE_OF(r.head) == TYPE_FUNCTION)
                return function_path_expression(code, p, prefix_only, push, r.head);
        } else {
            v = plain_operand(c);
            // A lit-word and the other values written in code that the full
            // path puts as they are (a lit-word as its word): taken here when
            // the machine stack's check would pass (it counts a step budget's
            // steps), the operators after them as after a plain operand.
            if (!v && (WRITTEN_TYPES & type_bit(TYPE_OF(c))) && machine_stack_fine()) {
                written = *c;
                if (TYPE_OF(c) == TYPE_LIT_WORD) cell::set_type(&written, TYPE_WORD);
                v = &written;
            }
        }
        if (v) {
            Cell* left = push ? stack::top : stack::arguments;
            put_result(v, push);
            if (prefix_only) return p + 1;
            p = infix(left, code, p + 1);
            if (!push) stack::top = stack::arguments + 1;
            return p;
        }
        if (TYPE_OF(c) == TYPE_SET_WORD) {
            i32 after = set_word_expression(code, p, push);
            if (after >= 0) return after;
            return set_word_call(code, p, prefix_only, push);
        }
        if (TYPE_OF(c) == TYPE_SET_PATH) {
            i32 after = set_path_expression(code, p, push);
            if (after >= 0) return after;
        }
        if (TYPE_OF(c) == TYPE_PAREN) return paren_expression(code, p, prefix_only, push);
    }
    return expression_caught(code, p, prefix_only, push, fv);
}

// The expression at `p` (not pushed) whose code cell `c` is a word holding
// the function, native, action or routine `fn`, read with nothing run since:
// expression_cell's call by a word.
[[gnu::noinline]] i32 word_call_expression(const Code& code, i32 p, const Cell* c, const Cell* fn) {
    return called_word(code, p, false, false, c, fn);
}

ZIR_WALK_INLINE inline i32 expression_at(const Code& code, i32 p, bool prefix_only, bool push, bool fv) {
    if (ZIR_LIKELY(!tracing)) return expression_cell(code, p, cell_at(code, p), prefix_only, push, fv);
    return expression_caught(code, p, prefix_only, push, fv);
}

}  // namespace

i32 eval_expression(const Code& code, i32 p, bool prefix_only, bool push, bool fv) {
    return expression_at(code, p, prefix_only, push, fv);
}

namespace {

i32 expression(const Code& code, i32 p, bool prefix_only, bool push, bool fv) {
    check_machine_stack();
    // The result lies at `left` in either mode.
    Cell* left = push ? stack::top : stack::arguments;
    const Cell value = *cell_at(code, p);
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_FETCH, &code, p, &value, &value);
    switch (TYPE_OF(&value)) {
        case TYPE_WORD: {
            const Cell* v = word_slot(&value);
            if (ZIR_UNLIKELY(!v)) v = context::get(&value);
            switch (TYPE_OF(v)) {
                case TYPE_UNSET:
                    // Nothing is pushed yet: the error may be left pending
                    // here, as the expression's try point would leave it.
                    if (walk_may_pend()) {
                        pend_walk_error(ERR_SCRIPT, "no-value", &value);
                        return p;
                    }
                    fire(ERR_SCRIPT, "no-value", &value);
                case TYPE_NATIVE:
                case TYPE_ACTION:
                case TYPE_FUNCTION:
                case TYPE_ROUTINE: {
                    Cell* slot = stack::push(v);
                    p = eval_code(slot, code, p + 1, push, nullptr, 0, &value, slot, 0, 0);
                    break;
                }
                case TYPE_OP:
                    fire(ERR_SCRIPT, "no-op-arg", &value);
                default:
                    put_result(v, push);
                    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, left);
                    p++;
            }
            break;
        }
        case TYPE_SET_WORD: {
            // Here while tracing, or for a value that is not a plain operand
            // (set_word_expression takes the rest).
            stack::mark_body(value.w2, value.w1);
            stack::push(&value);
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, &value);
            if (p + 1 >= end_of(code)) fire(ERR_SCRIPT, "need-value", &value);
            p = eval_expression(code, p + 1, false, true, false);
            if (ZIR_LIKELY(stack::pending == 0)) {
                if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_SET, &code, p, &value, stack::arguments + 1);
                set_word_value(stack::arguments, stack::arguments + 1);
                *stack::arguments = stack::arguments[1];
            }
            if (push) stack::unwind_last();
            else stack::unwind_set_last();
            break;
        }
        case TYPE_GET_WORD: {
            put_result(context::get(&value), push);
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, left);
            p++;
            break;
        }
        case TYPE_LIT_WORD: {
            Cell w = value;
            cell::set_type(&w, TYPE_WORD);
            put_result(&w, push);
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, left);
            p++;
            break;
        }
        case TYPE_PAREN: {
            // As paren_expression: the block's frame only.
            eval_block(&value, !push);
            p++;
            break;
        }
        case TYPE_PATH:
            p = eval_path(&value, code, p + 1, false, false, push, false, nullptr);
            break;
        case TYPE_GET_PATH:
            p = eval_path(&value, code, p + 1, false, true, push, false, nullptr);
            break;
        case TYPE_SET_PATH: {
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, &value);
            if (p + 1 >= end_of(code)) fire(ERR_SCRIPT, "need-value", &value);
            stack::mark_body(u32(words.set_path), 0);
            i32 after = eval_expression(code, p + 1, false, true, false);
            if (ZIR_LIKELY(stack::pending == 0)) {
                if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_SET, &code, after, &value, stack::arguments);
                eval_path(&value, code, p + 1, true, false, false, false, nullptr);
            }
            p = after;
            if (push) stack::unwind_last();
            else stack::unwind_set_last();
            break;
        }
        case TYPE_LIT_PATH: {
            Cell path = value;
            cell::set_type(&path, TYPE_PATH);
            path.w3 = 0;
            put_result(&path, push);
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, left);
            p++;
            break;
        }
        case TYPE_OP:
            fire(ERR_INTERNAL, "not-done");
        case TYPE_NATIVE:
        case TYPE_ACTION:
        case TYPE_FUNCTION:
        case TYPE_ROUTINE:
            if (fv) {
                put_result(&value, push);
                if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, left);
                p++;
            } else {
                Cell* slot = stack::push(&value);
                p = eval_code(slot, code, p + 1, push, nullptr, 0, nullptr, slot, 0, 0);
            }
            break;
        case TYPE_ISSUE:
            if (p + 1 < end_of(code) && TYPE_OF(cell_at(code, p + 1)) == TYPE_BLOCK &&
                (resolved(&value) == words.system || resolved(&value) == words.system_global))
                fire(ERR_INTERNAL, "zir-system");
            [[fallthrough]];
        default:
            put_result(&value, push);
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p, &value, left);
            p++;
    }
    return operand_tail(left, code, p, prefix_only, push);
}

}  // namespace

// --- Calls ---------------------------------------------------------------------------------------

namespace {


// call_function for a function value that stays where it is meanwhile (a
// stack cell).
void run_function(const Cell* fn, u32 owner_ctx, const Cell* name_in, i32 callback_bit);

// The state of one call while its arguments are gathered.
struct Call {
    Cell* fn;          // the function value, a stack cell
    u32 type;
    bool native;       // native! or action!: refinements as positions
    u32 cache;
    i32 count;         // cells of the cache
    Code code;         // where the arguments come from
    i32 start;         // where the arguments begin
    i32 p;             // the next argument's position
    Cell name;         // the call's name, a word
    bool infix;        // the right operand of an operator: no look-ahead
    u32 mode;          // block mode bits (apply)
    i32 nrefs = 0;
    i32 locals = 0;
    i32 refs[MAX_REFINEMENTS];
};

inline const Cell* cache_cell(const Call& c, i32 k) { return block::cell_at(c.cache, k); }
inline u32 arg_mode(const Cell* ts) { return (ts->header & typeset::ARG_MODE_MASK) >> typeset::ARG_MODE_SHIFT; }

// The n-th argument or refinement word of a function's spec.
void argument_word(const Cell* fn, i32 n, Cell* out) {
    cell::init(out, TYPE_NONE);
    u32 spec = fn->w2;
    for (i32 i = 0; i < block::cell_count(node_buffer(spec)); i++) {
        const Cell* item = block::cell_at(spec, i);
        u32 t = TYPE_OF(item);
        if (t != TYPE_WORD && t != TYPE_LIT_WORD && t != TYPE_GET_WORD && t != TYPE_REFINEMENT) continue;
        if (n-- == 0) {
            *out = *item;
            out->header &= ~FLAG_NEW_LINE;
            return;
        }
    }
}

[[noreturn, gnu::cold]] void no_arg(const Cell* fn, const Cell* name, i32 k) {
    Cell word;
    argument_word(fn, k, &word);
    fire(ERR_SCRIPT, "no-arg", name, &word);
}
[[noreturn]] void no_arg(const Call& c, i32 k) { no_arg(c.fn, &c.name, k); }

// An argument of a type its argument list refuses. A try waiting for the error gets
// it as a pending exit (and this returns): the call's arguments are being
// gathered, and every caller stops at a pending exit there, as after an
// argument that throws. Otherwise it is raised.
[[gnu::cold]] void expect_arg(const Cell* fn, const Cell* name, i32 k, u32 type) {
    Cell datatype, word;
    datatype::make_at(&datatype, type);
    argument_word(fn, k, &word);
    if (walk_may_pend()) return pend_walk_error(ERR_SCRIPT, "expect-arg", name, &datatype, &word);
    fire(ERR_SCRIPT, "expect-arg", name, &datatype, &word);
}
void expect_arg(const Call& c, i32 k, u32 type) { expect_arg(c.fn, &c.name, k, type); }

// Checks an argument; a refused one may leave the error pending.
inline void check(const Call& c, i32 k, const Cell* value) {
    if (ZIR_UNLIKELY(!typeset::has_q(cache_cell(c, k), TYPE_OF(value)))) expect_arg(c, k, TYPE_OF(value));
}

// Pushes one argument taken as written (get-word! and lit-word! arguments).
// Pushes a literal (mode 2) or get (mode 1) argument from the code at `p`;
// answers the position after it.
i32 fetch_literal_at(const Code& code, i32 p, u32 mode) {
    const Cell v = *cell_at(code, p);
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_FETCH, &code, p, &v, &v);
    p++;
    if (mode == 2) {
        switch (TYPE_OF(&v)) {
            case TYPE_PAREN:
                stack::mark_body(u32(stack::anon_symbol), 0);
                eval_block(&v, true);
                stack::unwind_last();
                return p;
            case TYPE_GET_WORD:
                stack::push(context::get(&v));
                return p;
            case TYPE_GET_PATH:
                return eval_path(&v, code, p, false, true, true, false, nullptr);
            default:
                break;
        }
    }
    stack::push(&v);
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &code, p - 1, &v, &v);
    return p;
}

void fetch_literal(Call& c, u32 mode, const Code& code) { c.p = fetch_literal_at(code, c.p, mode); }

// Pushes the argument of cache cell k from the code. A quoted argument that
// allows unset! may be left out at the end of the block (`help` alone): it
// is unset; any other missing argument is an error.
ZIR_WALK_INLINE inline void fetch(Call& c, i32 k, u32 mode) {
    if (c.p >= end_of(c.code)) {
        if (mode == 0 || !typeset::has_q(cache_cell(c, k), TYPE_UNSET)) no_arg(c, k);
        stack::push(&unset::value);
        return;
    }
    if (mode == 0) c.p = expression_at(c.code, c.p, c.infix, true, false);
    else fetch_literal(c, mode, c.code);
}

// An argument from the block of `apply`: one cell's worth with `safer`; a
// missing one is none! (unset! for an optional literal argument).
void fetch_applied(Call& c, i32 k, u32 mode) {
    if (c.p >= end_of(c.code)) {
        bool optional = mode == 2 && typeset::has_q(cache_cell(c, k), TYPE_UNSET);
        stack::push(optional ? &unset::value : &none::value);
        return;
    }
    Code code = c.code;
    if (c.mode & APPLY_SAFER) code.tail = c.p + 1;
    if (mode == 0) c.p = eval_expression(code, c.p, false, true, false);
    else fetch_literal(c, mode, code);
}

// Skips one argument of an inactive refinement in the block of `apply`.
void skip_applied(Call& c, i32 k, u32 mode) {
    if (c.mode & APPLY_SAFER) {
        if (c.p < end_of(c.code)) c.p++;
        return;
    }
    Cell* keep = stack::top;
    fetch_applied(c, k, mode);
    stack::top = keep;
}

// The cache index of a refinement named by a path element or an applied
// refinement!, or `script no-refine`.
i32 find_refinement(const Call& c, const Cell* element) {
    i32 slot = i32(element->w3);
    if (!c.native && element->w1 == c.fn->w1 && slot >= 0 && slot < c.count &&
        TYPE_OF(cache_cell(c, slot)) == TYPE_REFINEMENT)
        return slot;
    // The word as it is spelt first: an argument list names no refinement twice, in
    // any case, so the first refinement of that spelling is the only one.
    SeriesBuffer* s = node_buffer(c.cache);
    const Cell* cells = series::head_cells(s);
    const i32 count = block::cell_count(s);
    for (i32 k = 0; k < count; k++)
        if (cells[k].w2 == element->w2 && TYPE_OF(cells + k) == TYPE_REFINEMENT) return k;
    i32 sym = resolved(element);
    for (i32 k = 0; k < count; k++) {
        const Cell* e = cells + k;
        if (TYPE_OF(e) == TYPE_REFINEMENT && resolved(e) == sym) return k;
    }
    const Cell el = *element;
    fire(ERR_SCRIPT, "no-refine", &c.name, &el);
}

// Whether cache cell j is an argument of the refinement before it.
inline bool refinement_arg_q(const Call& c, i32 j) {
    if (j >= c.count) return false;
    const Cell* e = cache_cell(c, j);
    return TYPE_OF(e) == TYPE_TYPESET && arg_mode(e) < 3;
}

// Turns on the refinement at cache index k (unless `active` is false) and
// takes its arguments with `take` (which pushes one); an inactive
// refinement's arguments are dropped (`skip` when given).
template <typename Take, typename Skip>
void activate(Call& c, i32 k, bool active, const Cell* path, Take take, Skip skip) {
    if (!c.native) {
        Cell* flag = stack::arguments + k;
        if (TYPE_OF(flag) == TYPE_LOGIC && flag->w1) fire(ERR_SCRIPT, "dup-refine", path);
        if (active) logic::make_at(flag, true);
        for (i32 j = k + 1; refinement_arg_q(c, j); j++) {
            if (!active) {
                skip(j);
                if (ZIR_UNLIKELY(stack::pending != 0)) return;
                continue;
            }
            take(j);
            if (ZIR_UNLIKELY(stack::pending != 0)) return;
            check(c, j, stack::top - 1);
            if (ZIR_UNLIKELY(stack::pending != 0)) return;
            stack::arguments[j] = stack::top[-1];
            stack::pop(1);
        }
        return;
    }
    i32 ordinal = i32(cache_cell(c, k)->w3);
    if (ordinal < 1 || ordinal > c.nrefs) fire(ERR_SCRIPT, "bad-func-def", path);
    if (c.refs[ordinal - 1] >= 0) fire(ERR_SCRIPT, "dup-refine", path);
    if (active) c.refs[ordinal - 1] = i32(stack::top - stack::arguments);
    for (i32 j = k + 1; refinement_arg_q(c, j); j++) {
        if (!active) {
            skip(j);
        } else {
            take(j);
            if (ZIR_UNLIKELY(stack::pending == 0)) check(c, j, stack::top - 1);
        }
        if (ZIR_UNLIKELY(stack::pending != 0)) return;
    }
}

// The arguments in spec order, up to the first refinement; the cells of the
// refinements (false, none!) and the count of locals or refinements.
void fetch_spec_order(Call& c, i32 before) {
    bool collecting = true;
    i32 given = 0;
    for (i32 k = 0; k < c.count; k++) {
        const Cell* e = cache_cell(c, k);
        switch (TYPE_OF(e)) {
            case TYPE_TYPESET: {
                u32 mode = arg_mode(e);
                if (mode == 3) break;
                if (!collecting) {
                    if (!c.native) stack::push(&none::value);
                    break;
                }
                if (given < before) {
                    check(c, k, stack::arguments + given);
                    if (ZIR_UNLIKELY(stack::pending != 0)) return;
                    given++;
                    break;
                }
                // The typeset is read now: fetching may move the cache.
                const Cell types = *e;
                if (c.mode) fetch_applied(c, k, mode);
                else fetch(c, k, mode);
                if (ZIR_UNLIKELY(stack::pending != 0)) return;
                if (ZIR_UNLIKELY(!typeset::has_q(&types, stack::top_type()))) return expect_arg(c, k, stack::top_type());
                break;
            }
            case TYPE_REFINEMENT:
                if (!c.native) stack::push(&logic::false_value);
                collecting = false;
                break;
            case TYPE_INTEGER:
                if (c.native) c.nrefs = integer::get(e);
                else c.locals = integer::get(e);
                break;
            default:
                break;
        }
    }
    if (c.nrefs > MAX_REFINEMENTS) fire(ERR_SCRIPT, "bad-func-def", c.fn);
    // A native's entry reads the refinements of its slot, which a native
    // made with a shorter spec block does not have: those read as unused too.
    for (i32 i = 0, n = c.native ? MAX_REFINEMENTS : c.nrefs; i < n; i++) c.refs[i] = -1;
}

// Refinements named by the path's elements from `index` on. Under `apply`
// they come after the block's own, their arguments taken from what the
// block holds next (none when it holds no more).
void path_refinements(Call& c, const Cell* path, i32 index) {
    Code pc = code_of(path);
    for (i32 i = pc.head + index; i < end_of(pc); i++) {
        const Cell e = *block::cell_at(pc.node, i);
        u32 t = TYPE_OF(&e);
        if (t != TYPE_WORD && t != TYPE_GET_WORD) fire(ERR_SCRIPT, "bad-refine", &e);
        bool active = true;
        if (t == TYPE_GET_WORD) active = logic::truthy_q(context::get(&e), false, &e);
        i32 k = find_refinement(c, &e);
        if (c.mode) {
            activate(
                c, k, active, path, [&](i32 j) { fetch_applied(c, j, arg_mode(cache_cell(c, j))); },
                [&](i32 j) { skip_applied(c, j, arg_mode(cache_cell(c, j))); });
            if (ZIR_UNLIKELY(stack::pending != 0)) return;
            continue;
        }
        activate(
            c, k, active, path, [&](i32 j) { fetch(c, j, arg_mode(cache_cell(c, j))); },
            [&](i32 j) {
                Cell* keep = stack::top;
                fetch(c, j, arg_mode(cache_cell(c, j)));
                if (stack::pending == 0) stack::top = keep;
            });
        if (ZIR_UNLIKELY(stack::pending != 0)) return;
    }
}

// The block modes of `apply`.
void fetch_applied_refinements(Call& c) {
    auto take = [&](i32 j) { fetch_applied(c, j, arg_mode(cache_cell(c, j))); };
    auto skip = [&](i32 j) { skip_applied(c, j, arg_mode(cache_cell(c, j))); };
    if (c.mode & APPLY_NAMED) {
        bool seen = false;
        while (c.p < end_of(c.code)) {
            const Cell item = *cell_at(c.code, c.p);
            if (TYPE_OF(&item) != TYPE_REFINEMENT) {
                if (!seen) break;
                fire(ERR_SCRIPT, "bad-refine", &item);
            }
            seen = true;
            c.p++;
            i32 k = find_refinement(c, &item);
            Cell* keep = stack::top;
            fetch_applied(c, k, 0);
            if (ZIR_UNLIKELY(stack::pending != 0)) return;
            bool active = logic::truthy_q(stack::top - 1, false, &item);
            stack::top = keep;
            activate(c, k, active, &item, take, skip);
            if (ZIR_UNLIKELY(stack::pending != 0)) return;
        }
        return;
    }
    // Positional: each refinement takes a logic! value, then its arguments.
    for (i32 k = 0; k < c.count; k++) {
        const Cell* e = cache_cell(c, k);
        if (TYPE_OF(e) != TYPE_REFINEMENT) continue;
        bool active = false;
        if (c.p < end_of(c.code)) {
            Cell* keep = stack::top;
            fetch_applied(c, k, 0);
            if (ZIR_UNLIKELY(stack::pending != 0)) return;
            if (TYPE_OF(stack::top - 1) != TYPE_LOGIC) return expect_arg(c, k, TYPE_OF(stack::top - 1));
            active = stack::top[-1].w1 != 0;
            stack::top = keep;
        }
        const Cell refinement = *cache_cell(c, k);
        activate(c, k, active, &refinement, take, skip);
        if (ZIR_UNLIKELY(stack::pending != 0)) return;
    }
}


// Gathers the arguments of a call and, for a native or action, runs it.
i32 fetch_args(Call& c, const Cell* path, i32 path_index, i32 before) {
    c.cache = arg_cache(c.fn);
    c.count = block::cell_count(node_buffer(c.cache));
    fetch_spec_order(c, before);
    if (ZIR_UNLIKELY(stack::pending != 0)) return c.p;
    if (c.mode) fetch_applied_refinements(c);
    if (path && stack::pending == 0) path_refinements(c, path, path_index);
    if (ZIR_UNLIKELY(stack::pending != 0)) return c.p;
    // The cache was checked against the function's context when it was
    // built: these are one cell per word of the context.
    if (!c.native) function::push_unused_refinement(c.locals);
    if (ZIR_UNLIKELY(tracing)) {
        // An operator is reported as the operator called, not as the
        // function it was made from.
        const Cell fn = before > 0 ? operator_of(c.fn) : *c.fn;
        trace_event(EVENT_CALL, &c.code, c.mode ? -1 : c.start, &c.name, &fn);
    }
    if (c.native) call_entry(c.fn, c.refs);
    return c.p;
}

}  // namespace

i32 eval_code(Cell* slot, const Code& code, i32 position, bool push, const Cell* path, i32 path_index,
              const Cell* name, const Cell* owner, u32 mode, i32 before) {
    check_machine_stack();
    // (The owner, an object holding the function, named the context of
    // built-in entries; they take none now.)
    (void)owner;
    Call c;
    c.fn = slot;
    c.type = TYPE_OF(slot);
    c.native = c.type == TYPE_NATIVE || c.type == TYPE_ACTION;
    c.code = code;
    c.start = c.p = position;
    c.infix = before == 1;
    c.mode = mode;
    if (name) c.name = *name;
    else if (position > code.head && position - 1 < end_of(code)) c.name = *cell_at(code, position - 1);
    else cell::init(&c.name, TYPE_NONE);
    if (!any_word_q(TYPE_OF(&c.name))) c.name = anon_word;
    c.name.header = (c.name.header & ~FLAG_NEW_LINE);
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_OPEN, &code, position, &c.name, &c.name);
    stack::top = slot + 1;
    switch (c.type) {
        case TYPE_FUNCTION: {
            const Cell* body = function::record_cell(slot, function::RECORD_BODY);
            bool library = TYPE_OF(body) == TYPE_BLOCK && (node_buffer(body->w2)->flags & SERIES_LIBRARY);
            // Library functions leave the frames compiled code left.
            stack::mark(c.name.w2, c.name.w1, library ? stack::FRAME_FUNCTION : stack::FLAGS_CALL);
            stack::top = slot + 1 + before;
            fetch_args(c, path, path_index, before);
            if (ZIR_LIKELY(stack::pending == 0)) {
                // run_function without a callback: tracing stays as it is
                // (eval_function gives it back), a built-in entry aside.
                const Cell* entry = function::record_cell(slot, function::RECORD_CODE);
                if (TYPE_OF(entry) == TYPE_INTEGER && integer::get(entry) != 0) {
                    run_function(slot, 0, &c.name, 0);
                } else {
                    const Cell body_now = *function::record_cell(slot, function::RECORD_BODY);
                    eval_function(slot, &body_now, &c.name);
                }
            }
            break;
        }
        case TYPE_ROUTINE:
            stack::mark_body(c.name.w2, c.name.w1);
            stack::top = slot + 1 + before;
            fetch_args(c, path, path_index, before);
            if (ZIR_LIKELY(stack::pending == 0)) exec_routine(slot);
            break;
        case TYPE_NATIVE:
        case TYPE_ACTION:
            stack::mark_body(c.name.w2, c.name.w1);
            stack::top = slot + 1 + before;
            fetch_args(c, path, path_index, before);
            break;
        default:
            ZIR_FAULT(runtime::FAULT_NO_SWITCH);
    }
    if (push) stack::unwind_last();
    else stack::unwind_set_last();
    if (ZIR_UNLIKELY(tracing) && stack::pending == 0) trace_event(EVENT_RETURN, &code, c.p, &c.name, slot + 1);
    if (push) {
        *slot = slot[1];
        stack::top = slot + 1;
    } else {
        stack::top = stack::arguments + 1;
    }
    return c.p;
}

// --- The argument cache ------------------------------------------------------------------------

u32 arg_cache(const Cell* fn) {
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (ZIR_LIKELY(TYPE_OF(cached) == TYPE_BLOCK)) return cached->w2;
    return make_arg_cache(fn);
}

u32 make_arg_cache(const Cell* fn_in) {
    stack::KeepTop restore;
    if (TYPE_OF(fn_in) == TYPE_FUNCTION) {
        if (const Cell* kept = function::kept_arguments(fn_in)) {
            *(series::head_cells(node_buffer(fn_in->w3)) + 1) = *kept;
            return kept->w2;
        }
    }
    Cell* fn = stack::push(fn_in);
    bool native = TYPE_OF(fn) == TYPE_NATIVE || TYPE_OF(fn) == TYPE_ACTION;
    Cell* cache = stack::push_slot();
    cell::init(cache, TYPE_UNSET);
    block::make_at(cache, 8);
    Cell spec;
    cell::init(&spec, TYPE_BLOCK);
    spec.w2 = fn->w2;
    i32 n = block::cell_count(node_buffer(spec.w2));
    i32 ordinal = 0, locals = -1, named = 0;
    // The context the function was made with names the same words in the
    // same order; a spec changed since would put values in the wrong cells.
    Cell ctx;
    ctx = TYPE_OF(fn) == TYPE_FUNCTION || TYPE_OF(fn) == TYPE_ROUTINE ? *context::cell_of(fn->w1)
                                                                      : *series::head_cells(node_buffer(fn->w3));
    auto matches = [&](const Cell* word) {
        if (named >= context::word_count(&ctx)) return false;
        return symbol::resolve(i32(context::word_at(&ctx, named)->w2)) == resolved(word);
    };
    for (i32 i = 0; i < n; i++) {
        const Cell item = *block::cell_at(spec.w2, i);
        u32 t = TYPE_OF(&item);
        if (locals >= 0) {
            if (t == TYPE_SET_WORD) break;
            if (t == TYPE_WORD) locals++;
            continue;
        }
        switch (t) {
            case TYPE_WORD:
            case TYPE_GET_WORD:
            case TYPE_LIT_WORD:
            case TYPE_SET_WORD: {
                u32 mode = t == TYPE_WORD ? 0 : t == TYPE_GET_WORD ? 1 : t == TYPE_LIT_WORD ? 2 : 3;
                if (mode == 3 && resolved(&item) != words.return_) fire(ERR_SCRIPT, "bad-func-def", &item);
                if (mode != 3) {
                    if (!matches(&item)) fire(ERR_SCRIPT, "bad-func-def", &spec);
                    named++;
                }
                Cell* ts;
                if (i + 1 < n && TYPE_OF(block::cell_at(spec.w2, i + 1)) == TYPE_BLOCK &&
                    block::zs_length_q(block::cell_at(spec.w2, i + 1)) > 0) {
                    const Cell types = *block::cell_at(spec.w2, i + 1);
                    ts = typeset::make_from_spec_in(cache, &types);
                } else {
                    ts = typeset::make_default_in(cache);
                }
                ts->header = (ts->header & ~typeset::ARG_MODE_MASK) | (mode << typeset::ARG_MODE_SHIFT);
                break;
            }
            case TYPE_REFINEMENT: {
                if (resolved(&item) == words.local) {
                    locals = 1;
                    if (!matches(&item)) fire(ERR_SCRIPT, "bad-func-def", &spec);
                    break;
                }
                if (!matches(&item)) fire(ERR_SCRIPT, "bad-func-def", &spec);
                named++;
                Cell r = item;
                r.header = TYPE_REFINEMENT;
                if (native) r.w3 = u32(++ordinal);
                block::zs_append(cache, &r);
                break;
            }
            default:
                break;
        }
    }
    // Every word of the context is named, locals included.
    if (named + (locals > 0 ? locals : 0) != context::word_count(&ctx)) fire(ERR_SCRIPT, "bad-func-def", &spec);
    if (locals >= 0 || ordinal > 0) {
        Cell count;
        integer::make_at(&count, native ? ordinal : locals);
        block::zs_append(cache, &count);
    }
    Cell* slot = series::head_cells(node_buffer(fn->w3)) + 1;
    *slot = *cache;
    if (TYPE_OF(fn) == TYPE_FUNCTION) function::keep_arguments(fn, cache);
    return cache->w2;
}

// --- Running functions ---------------------------------------------------------------------------

namespace {

// What eval_function changes, put back on every way out.
struct FunctionScope {
    u32 ctx;
    u32 saved_values;
    bool saved_tracing;
    stack::Frame* frame;
    u32 saved_hot_context = hot_context;
    Cell* saved_hot_values = hot_values;
    ~FunctionScope() {
        context::cell_of(ctx)->w2 = saved_values;
        hot_context = saved_hot_context;
        hot_values = saved_hot_values;
        tracing = saved_tracing;
        frame->flags &= ~stack::FRAME_RETURN_BOUNDARY;
    }
};

}  // namespace

namespace {

// The prolog or epilog event of a call, the body as its code.
[[gnu::cold, gnu::noinline]] void frame_event(u32 event, const Cell* fn, const Cell* body, const Cell* name) {
    if (TYPE_OF(body) != TYPE_BLOCK) return trace_event(event, nullptr, -1, name, fn);
    Code b = code_of(body);
    trace_event(event, &b, -1, name, fn);
}

// The walk of a function's body whose first expression is a call of a
// native or action by its word (known by its row), tracing off and not
// held, no step budget counted, not near the machine stack's floor (where
// the walk raises what it raises): the body's frame and its walk as
// walk_block opens them, the first expression's call made at once. A
// body that is that call alone, each argument a plain operand its row takes
// (a value written in the body, or a word holding a value that is its own
// result: no function, op! or unset!; a get-word's value, whatever it is; a
// lit-word as its word), no conditional and every argument
// evaluated, is walked without its steps through the code: nothing runs
// between the arguments' reads, so they are read before any frame is
// written, and the native's frame, its cells, the try point and the result
// are native_word_call's. Answers false, having done nothing, when the first
// word holds anything else, and for a user body that is not such a call
// alone unless its plan was refused (walked_blocks).
[[gnu::noinline]] bool native_body_walk(const Cell* body, bool library) {
    if ((tracing | held) || !machine_stack_fine() ||
        (stack_floor &&
         static_cast<const char*>(__builtin_frame_address(0)) < stack_floor + TYPE_TEST_MACHINE_MARGIN))
        return false;
    SeriesBuffer* b = node_buffer(body->w2);
    const i32 n = cells_in(b), head = i32(body->w1);
    if (head >= n) return false;
    const Cell* c = series::head_cells(b) + head;
    const i32 lead = n - head - 1;
    if (TYPE_OF(c) != TYPE_WORD) return false;
    const Cell* fn = word_slot(c);
    if (!fn || (TYPE_OF(fn) != TYPE_NATIVE && TYPE_OF(fn) != TYPE_ACTION)) return false;
    const u32 plan = known_plan(fn);
    if (!plan) return false;
    const NativePlan& row = native_plans[plan & PLAN_ROW_MASK];
    const Cell* args[NATIVE_PLAN_ARGS];
    Cell words[NATIVE_PLAN_ARGS];
    bool plain = i32(row.lead) == lead && !row.skip && !row.literal && !row.conditional;
    for (i32 k = 0; plain && k < lead; k++) {
        const Cell* a = c + 1 + k;
        const u32 at = TYPE_OF(a);
        const Cell* v;
        if (at == TYPE_WORD) {
            v = plain_held(word_slot(a));
        } else if (at == TYPE_GET_WORD) {
            // Whatever the word holds, functions included.
            v = word_slot(a);
        } else if (LITERAL_TYPES & type_bit(at)) {
            v = a;
        } else if (WRITTEN_TYPES & type_bit(at)) {
            // Put as it is, a lit-word as its word.
            words[k] = *a;
            if (at == TYPE_LIT_WORD) cell::set_type(&words[k], TYPE_WORD);
            v = &words[k];
        } else {
            v = nullptr;
        }
        const u32 t = v ? TYPE_OF(v) : TYPE_UNSET;
        plain = v && t < 64 && ((row.types[k] >> t) & 1);
        args[k] = v;
    }
    // A body that is more than that one call, or whose call is not plain,
    // is a user body's plan's to run (walk_function_body), as any other
    // body: a conditional or a call first, then statements of its own.
    // One its plan refused is walked here, its first call made at once.
    if (!plain && !library && walked_blocks[walked_index(body->w2)] != body->w2) return false;
    // A leaf call (leaf_calls.hpp) is the body's value, as a plain
    // expression's: nothing is walked, no frame opened, what run_body's
    // plain case leaves.
    if (plain && lead > 0 && lead <= leaf::LEAF_ARGS) {
        if (const leaf::Row* lr = leaf::row_of(fn); lr && i32(lr->lead) == lead) {
            Cell* slot = stack::top;
            if (leaf::room_q(slot)) {
                for (i32 k = 0; k < lead; k++) slot[1 + k] = *args[k];
                Cell value;
                if (leaf::fits(*lr, slot + 1) && (lr->no_least & leaf::DECIDES ? leaf::decide(fn, slot, &value)
                                                                               : (leaf::call(fn, slot, lead, &value), true))) {
                    *slot = value;
                    *stack::arguments = value;
                    stack::top = slot + 1;
                    return true;
                }
            }
        }
    }
    // walk_block and walk_code: the block's frame written whole, its
    // series, its user code flag and position with it.
    const Code code{body->w2, TYPE_BLOCK, head, n};
    if (ZIR_UNLIKELY(stack::call_top >= stack::call_limit)) stack::overflow();
    stack::Frame* frame = stack::call_top++;
    *frame = stack::Frame{library ? stack::FLAGS_EVAL_BLOCK : stack::FLAGS_EVAL_BLOCK | stack::FRAME_USER_CODE,
                          u32(stack::body_symbol),
                          stack::arguments,
                          0,
                          0,
                          {library ? 0 : u32(head)},
                          code.node};
    stack::arguments = stack::top;
    walk_entries++;
    {
        // (Tracing is off and not held, as BlockScope finds it: on every
        // way out both are put back so.)
        struct Untraced {
            ~Untraced() { tracing = held = false; }
        } scope;
        i32 p;
        if (plain) {
            // native_word_call's, the statement's result not pushed.
            Cell name = *c;
            name.header &= ~FLAG_NEW_LINE;
            const Cell native = *fn;
            p = at_try_point(head, [&]() ZIR_WALK_INLINE_LAMBDA {
                Cell* left = stack::arguments;
                Cell* slot = stack::push(&native);
                stack::mark_body(name.w2, name.w1);
                for (i32 k = 0; k < lead; k++) stack::push(args[k]);
                call_entry(slot, no_refinements);
                close_call(slot, code, n, false, &name);
                return operand_tail(left, code, n, false, false);
            });
        } else {
            // The walk's first step.
            if (row.conditional) {
                p = conditional_expression(code, head, false, false, fn, row);
                if (p < 0) p = native_word_call<true>(code, head, false, false, fn, row, c);
            } else {
                p = native_word_call<false>(code, head, false, false, fn, row, c);
            }
        }
        for (;;) {
            if (ZIR_UNLIKELY(stack::pending != 0)) break;
            if (p >= end_of(code)) break;
            stack::reset();
            if (!library) frame->position = u32(p);
            p = eval_expression(code, p, false, false, false);
        }
        if (ZIR_UNLIKELY(tracing) && stack::pending == 0)
            trace_event(EVENT_EXIT, &code, code.tail, nullptr, stack::arguments);
    }
    stack::unwind_set_last();
    return true;
}

// eval_function, inlined into the direct call.
// `library`: the body is library code (the caller knows it). `checked`: the
// caller has checked the machine stack and opened no machine frame of any
// size since (the direct call, whose word_call checks it).
ZIR_WALK_INLINE inline void run_body(const Cell* fn_in, const Cell* body_in, const Cell* name, bool library,
                                            bool checked = false, bool plain_shape = true,
                                            bool native_shape = false) {
    const Cell fn = *fn_in;
    const Cell body = *body_in;
    stack::Frame* frame = stack::call_top - 1;
    Cell* ctx = context::cell_of(fn.w1);
    FunctionScope scope{fn.w1, ctx->w2, tracing, frame};
    context::set_stack_values(ctx, stack::arguments);
    hot_context = fn.w1;
    hot_values = stack::arguments;
    frame->flags |= stack::FRAME_RETURN_BOUNDARY;
    if (ZIR_UNLIKELY(fn.header & (function::TRACE | function::NO_TRACE)))
        tracing = (fn.header & function::TRACE) ? trace_allowed : false;
    // A library function's call shows no body: no prolog or epilog either.
    if (ZIR_UNLIKELY(tracing) && !library) frame_event(EVENT_PROLOG, &fn, &body, name);
    if (ZIR_LIKELY(TYPE_OF(&body) == TYPE_BLOCK)) {
        Cell value;
        if (plain_shape && !(tracing | held) && machine_stack_fine() && plain_block_value(&body, &value)) {
            // What the walk leaves: its result cell above the function's
            // values, and the result in the function's own.
            Cell* result = stack::top;
            *result = value;
            *stack::arguments = value;
            stack::top = result + 1;
        } else if (!native_shape || !native_body_walk(&body, library)) {
            if (!checked) check_machine_stack();
            // (The library's bodies, and a body found not worth its plan,
            // are walked at once: see walk_function_body.)
            if (library || walked_blocks[walked_index(body.w2)] == body.w2) walk_block(block_code(&body), true, library);
            else walk_function_body(&body, library);
        }
    } else {
        cell::init(stack::arguments, TYPE_NONE);
        stack::keep();
    }
    if (ZIR_UNLIKELY(stack::target_q(frame))) {
        u32 code = stack::take_pending();
        if (code == stack::THROW_RETURN) *stack::arguments = stack::pending_value;
        else cell::init(stack::arguments, TYPE_UNSET);
        stack::keep();
    }
    // Sent even while an exit leaves the function (the tracer sees it with
    // the exit set aside).
    if (ZIR_UNLIKELY(tracing) && !library) frame_event(EVENT_EPILOG, &fn, &body, name);
}

}  // namespace

void eval_function(const Cell* fn, const Cell* body, const Cell* name) {
    run_body(fn, body, name, TYPE_OF(body) == TYPE_BLOCK && library_q(body));
}

void call_function(const Cell* fn_in, u32 owner_ctx, const Cell* name_in, i32 callback_bit) {
    collector::RootCell fn(*fn_in);
    run_function(fn.get(), owner_ctx, name_in, callback_bit);
}

namespace {

void run_function(const Cell* fn, u32 owner_ctx, const Cell* name_in, i32 callback_bit) {
    // The name is a cell of the caller's that stays put meanwhile.
    const Cell& name = name_in ? *name_in : none::value;
    bool saved = tracing;
    struct Restore {
        bool saved;
        ~Restore() { tracing = saved; }
    } restore{saved};
    bool callback_traced = false;
    if (tracing && callback_bit) {
        i32 bits = callback_bits ? callback_bits() : 0;
        if (bits & callback_bit) callback_traced = true;
        else tracing = false;
    }
    const Cell code = *function::record_cell(fn, function::RECORD_CODE);
    if (TYPE_OF(&code) == TYPE_INTEGER && integer::get(&code) != 0) {
        // A built-in entry: a routine given the frame's cells.
        i32 index = integer::get(&code);
        if (index < 1 || index > routine_count || !routines[index - 1]) fire(ERR_INTERNAL, "not-done");
        (void)owner_ctx;
        i32 count = context::word_count(context::cell_of(fn->w1));
        if (count > MAX_ROUTINE_ARGS) fire(ERR_INTERNAL, "not-done");
        RoutineValue args[MAX_ROUTINE_ARGS];
        for (i32 i = 0; i < count; i++) args[i].cell = stack::arguments + i;
        RoutineValue r = routines[index - 1](args, count);
        if (r.cell && r.cell != stack::arguments) *stack::arguments = *r.cell;
        stack::keep();
        return;
    }
    if (callback_traced) trace_call(&name, fn);
    const Cell body = *function::record_cell(fn, function::RECORD_BODY);
    eval_function(fn, &body, &name);
    if (callback_traced) trace_return(&name);
}

// The entry of a native or action whose arguments are in place, none of its
// `refinements` used.
[[gnu::noinline]] void native_entry(Cell* slot, const Code& code, i32 start, const Cell* name, i32 refinements) {
    if (ZIR_UNLIKELY(refinements > MAX_REFINEMENTS)) fire(ERR_SCRIPT, "bad-func-def", slot);
    i32 refs[MAX_REFINEMENTS];
    // (All of them: the entry reads every refinement of its slot, and the
    // native's own argument block may name fewer.)
    for (i32 i = 0; i < MAX_REFINEMENTS; i++) refs[i] = -1;
    if (ZIR_UNLIKELY(tracing)) {
        Cell fn = *slot;
        trace_event(EVENT_CALL, &code, start, name, &fn);
    }
    call_entry(slot, refs);
}


static_assert(TYPE_TOTAL <= 64, "an argument's types fit one 64-bit set");

// --- Type tests ---
//
// The library's type predicates (`integer?` and the like) are functions whose
// body is `equal? <word> type? :value` with the runtime's equal? and type?
// natives put in as values; those of the standard typesets (`series?` and
// the like) have `find <word> type? :value`, find the action put in as a
// value. Such a body cannot fail, call anything else nor allocate while the
// word holds a datatype! (a typeset! for find), so a call of one, tracing
// off, answers without walking it: the frames it would open are all closed
// again before anything could see them.

// The slots of the two natives in the natives table.
constexpr u32 EQUAL_SLOT = 25;
constexpr u32 TYPE_SLOT = 34;

// The cells of a type test's body, or null.
inline const Cell* type_test_cells(const Cell* body) {
    if (TYPE_OF(body) != TYPE_BLOCK) return nullptr;
    SeriesBuffer* s = node_buffer(body->w2);
    if (cells_in(s) - i32(body->w1) != 4) return nullptr;
    const Cell* c = series::head_cells(s) + body->w1;
    const bool test = TYPE_OF(c) == TYPE_NATIVE ? c[0].w1 == EQUAL_SLOT : TYPE_OF(c) == TYPE_ACTION && c[0].w1 == ACT_FIND;
    if (!test || TYPE_OF(c + 1) != TYPE_WORD || TYPE_OF(c + 2) != TYPE_NATIVE || TYPE_OF(c + 3) != TYPE_GET_WORD ||
        c[2].w1 != TYPE_SLOT)
        return nullptr;
    return c;
}

inline bool type_test_shape_q(const Cell* body) { return type_test_cells(body) != nullptr; }

// The row of a native whose call gathers `lead` arguments, each evaluated,
// and nothing more before its refinements; null for any other native, or one
// whose row is not made yet. What its entry does is its slot's, and what it
// takes is its row's (a record's row never changes).
inline const NativePlan* evaluating_row(const Cell* native, u32 lead) {
    const Cell* cached = series::head_cells(node_buffer(native->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return nullptr;
    u32 plan = cached->w3;
    if ((plan & (PLAN_KNOWN | PLAN_ROW)) != (PLAN_KNOWN | PLAN_ROW)) return nullptr;
    const NativePlan* row = &native_plans[plan & PLAN_ROW_MASK];
    return row->lead == lead && !row->skip && !row->literal && !row->conditional ? row : nullptr;
}

inline bool takes_q(const NativePlan* row, u32 k, u32 type) { return type < 64 && ((row->types[k] >> type) & 1); }

// The answer of a type test of the function `fn` whose body is `body`, the
// function's values being the `count` cells from `values`: 1 or 0, or -1,
// having done nothing, for any other body, a word not holding a datatype!,
// natives that would refuse or take their arguments otherwise, or stacks too
// near their limits for the walk to be sure of not overflowing (the full
// walk then raises what it raises).
[[gnu::noinline]] i32 type_test_answer(const Cell* fn, const Cell* body, const Cell* values, u32 count) {
    // (Tracing held off by library code is on again in the body's walk.)
    if (ZIR_UNLIKELY(tracing || held) || (fn->header & (function::TRACE | function::NO_TRACE))) return -1;
    const Cell* c = type_test_cells(body);
    if (!c) return -1;
    // equal?'s row, or find's, and type?'s. The runtime's own (BUILT_IN)
    // take what the test gives them, whatever the value: any-type! values,
    // find a typeset! (their specs in native_specs.cpp and action_specs.cpp);
    // the rows of others made on the same slots are read.
    const bool own = (c[0].header & native::BUILT_IN) && (c[2].header & native::BUILT_IN);
    const NativePlan* test = nullptr;
    const NativePlan* type_of = nullptr;
    if (!own) {
        test = evaluating_row(c, 2);
        type_of = evaluating_row(c + 2, 1);
        if (!test || !type_of) return -1;
    }
    // The value is one of the function's own; the datatype's word is not (the
    // context is not pointed at this call's values yet: it would read another
    // call's).
    u32 slot = c[3].w3;
    if (c[3].w1 != fn->w1 || slot >= count || c[1].w1 == fn->w1) return -1;
    // equal? compares two datatypes; find looks the datatype up in a typeset
    // (typeset!'s own find, which answers a logic!).
    const u32 kind = TYPE_OF(c) == TYPE_ACTION ? TYPE_TYPESET : TYPE_DATATYPE;
    const Cell* type = word_slot(c + 1);
    if (!type || TYPE_OF(type) != kind) return -1;
    u32 t = TYPE_OF(values + slot);
    if (!own && (!takes_q(type_of, 0, t) || !takes_q(test, 0, kind) || !takes_q(test, 1, TYPE_DATATYPE))) return -1;
    // The call and the walk open four frames and push eight cells at most.
    if (stack::call_top + 5 >= stack::call_limit || stack::top + 10 + stack::OVERFLOW_MARGIN >= stack::limit ||
        (stack_floor &&
         static_cast<const char*>(__builtin_frame_address(0)) < stack_floor + TYPE_TEST_MACHINE_MARGIN))
        return -1;
    return kind == TYPE_TYPESET ? typeset::has_q(type, t) : type->w1 == t;
}

// The type test of a running function's body, answered in its frame's
// result cell; false, having done nothing, where type_test_answer says so.
[[gnu::noinline]] bool type_test(const Cell* fn, const Cell* body) {
    i32 r = type_test_answer(fn, body, stack::arguments, u32(stack::top - stack::arguments));
    if (r < 0) return false;
    cell::store(stack::arguments, TYPE_LOGIC, u32(r), 0, 0);
    stack::keep();
    return true;
}

// A call of a type test of one argument (no refinement, no local, no
// built-in entry in place of the body) given a
// plain operand or a get-word that no operator follows: the argument cannot fail, nor can
// the body, so the call opens no frame at all. Answers the position after
// the operand, the result where the call leaves it (`slot`, pushed; else
// the statement's cell), or -1, having done nothing.
[[gnu::noinline]] i32 type_test_call(const Cell* fn, Cell* slot, const Code& code, i32 p, bool push, u32 plan,
                                     u32 cache, const Cell* body) {
    if ((plan & (PLAN_MAX_LEAD | (PLAN_MAX_EXTRA << 8) | PLAN_REFINEMENTS | PLAN_ENTRY)) != 1) return -1;
    if (p >= end_of(code)) return -1;
    // A plain operand, or a get-word's value whatever it is.
    const Cell* a = cell_at(code, p);
    const Cell* v = TYPE_OF(a) == TYPE_GET_WORD ? word_slot(a) : plain_operand(a);
    if (!v || op_at(code, p + 1)) return -1;
    const Cell* e = block::cell_at(cache, 0);
    if (TYPE_OF(e) != TYPE_TYPESET || arg_mode(e) != 0 || !typeset::has_q(e, TYPE_OF(v))) return -1;
    i32 r = type_test_answer(fn, body, v, 1);
    if (r < 0) return -1;
    Cell* out = push ? slot : stack::arguments;
    cell::store(out, TYPE_LOGIC, u32(r), 0, 0);
    stack::top = out + 1;
    return p + 1;
}

}  // namespace

namespace {

// A type test at `q` whose argument is a leaf call (`series? pick b 1`),
// the predicate's argument cache `cached`: the call's value made as the
// walk's reader makes one, its cells above those the test's full call
// would lay out, one frame deeper; then the test answered of it as
// type_test_at answers one of a plain operand. -1, having done nothing
// that can be seen, for anything else.
[[gnu::noinline]] i32 leaf_type_test_at(const Cell* fn, const Cell* cached, const Cell* cells, i32 end, i32 q,
                                        Cell* out) {
    const Cell* a = cells + q + 1;
    if (TYPE_OF(a) != TYPE_WORD || (tracing | held)) return -1;
    const Cell* inner = word_slot(a);
    if (!inner || TYPE_OF(inner) == TYPE_FUNCTION || !leaf::listed_q(inner)) return -1;
    const NativePlan* row = known_row(inner);
    if (!row || !row->leaf) return -1;
    const Span s{cells, end, global_values_now()};
    Cell v;
    const i32 next = leaf_value_at(s, q + 1, inner, *row, stack::top + 2, 1, &v);
    if (next < 0) return -1;
    if (next < end && TYPE_OF(cells + next) == TYPE_WORD) {
        const Cell* after = word_slot(cells + next);
        if (after && TYPE_OF(after) == TYPE_OP) return -1;
    }
    const Cell* e = block::cell_at(cached->w2, 0);
    if (TYPE_OF(e) != TYPE_TYPESET || arg_mode(e) != 0 || !typeset::has_q(e, TYPE_OF(&v))) return -1;
    const Cell body = cached[function::RECORD_BODY - 1];
    const i32 r = type_test_answer(fn, &body, &v, 1);
    if (r < 0) return -1;
    cell::store(out, TYPE_LOGIC, u32(r), 0, 0);
    return next;
}

// The answer of a type test (type_test_condition) at `q`, into `out`: the
// position after its operand (a plain one, or a leaf call's value), or -1.
inline i32 type_test_at(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK || !(cached->w3 & PLAN_TYPE_TEST)) return -1;
    if ((cached->w3 & (PLAN_MAX_LEAD | (PLAN_MAX_EXTRA << 8) | PLAN_REFINEMENTS | PLAN_ENTRY)) != 1) return -1;
    if (q + 1 >= end || !machine_stack_fine()) return -1;
    const Cell* a = cells + q + 1;
    const Cell* v = TYPE_OF(a) == TYPE_GET_WORD ? word_slot(a) : plain_operand(a);
    if (!v) return leaf_type_test_at(fn, cached, cells, end, q, out);
    if (q + 2 < end && TYPE_OF(cells + q + 2) == TYPE_WORD) {
        const Cell* after = word_slot(cells + q + 2);
        if (after && TYPE_OF(after) == TYPE_OP) return -1;
    }
    const Cell* e = block::cell_at(cached->w2, 0);
    if (TYPE_OF(e) != TYPE_TYPESET || arg_mode(e) != 0 || !typeset::has_q(e, TYPE_OF(v))) return -1;
    const Cell body = cached[function::RECORD_BODY - 1];
    const i32 r = type_test_answer(fn, &body, v, 1);
    if (r < 0) return -1;
    cell::store(out, TYPE_LOGIC, u32(r), 0, 0);
    return q + 2;
}

constexpr u32 NOT_SLOT = UNSEEN_NOT_SLOT;
constexpr u32 NEGATIVE_SLOT = UNSEEN_NEGATIVE_SLOT;
constexpr u32 POSITIVE_SLOT = UNSEEN_POSITIVE_SLOT;

// The runtime's own `not`, `negative?` or `positive?` at `q` (`fn`), its
// argument a plain expression or a type test of a plain operand: for
// `not` any such value, for the signs an integer! or a float!, none of
// which its entry can refuse or fail on. Into `out`: the position after
// the argument, or -1, having done nothing.
inline i32 sign_or_not_at(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    const u32 slot = fn->w1;
    if (!(fn->header & native::BUILT_IN) || (slot != NOT_SLOT && slot != NEGATIVE_SLOT && slot != POSITIVE_SLOT))
        return -1;
    // The native's frame and its argument's cell, where the full call would
    // open them: near a limit, the full call raises.
    if (q + 1 >= end || (tracing | held) || !machine_stack_fine() || stack::call_top + 2 >= stack::call_limit ||
        stack::top + 4 + stack::OVERFLOW_MARGIN >= stack::limit)
        return -1;
    const Span s{cells, end, global_values_now()};
    Cell arg;
    i32 after;
    const Cell* c = cells + q + 1;
    if (const Cell* v = plain_operand(s.g, c)) {
        arg = *v;
        after = q + 2;
        if (const Cell* op = op_in(s, after)) {
            after = plain_infix_first(&arg, s, after, op);
            if (after < 0) return -1;
        }
    } else {
        if (TYPE_OF(c) != TYPE_WORD) return -1;
        const Cell* test = word_slot(s.g, c);
        if (!test || TYPE_OF(test) != TYPE_FUNCTION) return -1;
        after = type_test_at(test, cells, end, q + 1, &arg);
        if (after < 0) return -1;
    }
    const u32 t = TYPE_OF(&arg);
    bool answer;
    if (slot == NOT_SLOT) {
        answer = t == TYPE_NONE || (t == TYPE_LOGIC && !logic::get(&arg));
    } else {
        i32 sign;
        if (t == TYPE_INTEGER) {
            const i32 n = integer::get(&arg);
            sign = (n > 0) - (n < 0);
        } else if (t == TYPE_FLOAT) {
            const double d = float_::get(&arg);
            sign = (d > 0.0) - (d < 0.0);
        } else {
            return -1;
        }
        answer = slot == NEGATIVE_SLOT ? sign < 0 : sign > 0;
    }
    cell::store(out, TYPE_LOGIC, answer, 0, 0);
    return after;
}

}  // namespace

// (See walk.hpp.)
u32 own_type_test(const Cell* fn, Cell* body, Cell* type_word) {
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return 0;
    *body = cached[function::RECORD_BODY - 1];
    const Cell* c = type_test_cells(body);
    if (!c || !(c[0].header & native::BUILT_IN) || !(c[2].header & native::BUILT_IN)) return 0;
    if (c[3].w1 != fn->w1 || c[3].w3 != 0 || c[1].w1 == fn->w1) return 0;
    *type_word = c[1];
    return TYPE_OF(c) == TYPE_ACTION ? TYPE_TYPESET : TYPE_DATATYPE;
}

namespace {

// The part of known_type_test_at that the code run since its test became
// known may have changed: the argument's value (its word is set by any
// store), the word after it (an operator there makes the test its left
// operand), the datatype word's value, the stacks' room. `takes` says
// whether the function's argument takes a value of a datatype.
template <class Takes>
[[gnu::always_inline]] inline i32 type_test_now(Takes takes, const Cell* type_word, u32 kind, const Cell* cells,
                                                i32 end, i32 q, Cell* out) {
    if (q + 1 >= end) return -1;
    const Cell* a = cells + q + 1;
    const Cell* v = TYPE_OF(a) == TYPE_GET_WORD ? word_slot(a) : plain_operand(a);
    if (!v) return -1;
    if (q + 2 < end && TYPE_OF(cells + q + 2) == TYPE_WORD) {
        const Cell* after = word_slot(cells + q + 2);
        if (after && TYPE_OF(after) == TYPE_OP) return -1;
    }
    const u32 t = TYPE_OF(v);
    if (!takes(t)) return -1;
    const Cell* type = word_slot(type_word);
    if (!type || TYPE_OF(type) != kind) return -1;
    if (!type_test_room_q()) return -1;
    cell::store(out, TYPE_LOGIC, kind == TYPE_TYPESET ? typeset::has_q(type, t) : type->w1 == t, 0, 0);
    return q + 2;
}

// The argument typeset of a type test's function, once its record says
// what known_type_test_at asks of it (null otherwise).
const Cell* known_test_typeset(const Cell* fn, const Cell* body) {
    if (fn->header & (function::TRACE | function::NO_TRACE)) return nullptr;
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK || !(cached->w3 & PLAN_TYPE_TEST)) return nullptr;
    if ((cached->w3 & (PLAN_MAX_LEAD | (PLAN_MAX_EXTRA << 8) | PLAN_REFINEMENTS | PLAN_ENTRY)) != 1) return nullptr;
    const Cell* now = cached + function::RECORD_BODY - 1;
    if (std::memcmp(now, body, sizeof(Cell)) != 0) return nullptr;
    const Cell* e = block::cell_at(cached->w2, 0);
    if (TYPE_OF(e) != TYPE_TYPESET || arg_mode(e) != 0) return nullptr;
    return e;
}

}  // namespace

// (See walk.hpp.)
[[gnu::noinline]] i32 known_type_test_at(const Cell* fn, const Cell* body, const Cell* type_word, u32 kind,
                                         const Cell* cells, i32 end, i32 q, Cell* out) {
    if (ZIR_UNLIKELY(tracing || held)) return -1;
    const Cell* e = known_test_typeset(fn, body);
    if (!e) return -1;
    return type_test_now([e](u32 t) { return typeset::has_q(e, t); }, type_word, kind, cells, end, q, out);
}

// (See walk.hpp.)
u64 known_test_arguments(const Cell* fn, const Cell* body) {
    const Cell* e = known_test_typeset(fn, body);
    if (!e) return 0;
    // Bit t of the answer is typeset::has_q(e, t): datatype t is bit
    // 0x80 >> (t & 7) of the payload's byte t >> 3, so each of the first
    // eight bytes is taken with its bits the other way round. (Read at every
    // test a plan's reader answers: a loop over the 64 datatypes cost some
    // 800 instructions a test.)
    const u8* bytes = reinterpret_cast<const u8*>(&e->w1);
    u64 takes = 0;
    for (u32 k = 0; k < 8; k++) {
        u32 b = bytes[k];
        b = (b & 0xF0) >> 4 | (b & 0x0F) << 4;
        b = (b & 0xCC) >> 2 | (b & 0x33) << 2;
        b = (b & 0xAA) >> 1 | (b & 0x55) << 1;
        takes |= u64(b) << (8 * k);
    }
    return takes;
}

// (See walk.hpp.)
[[gnu::noinline]] i32 known_type_test_now(u64 takes, const Cell* type_word, u32 kind, const Cell* cells, i32 end,
                                          i32 q, Cell* out) {
    if (ZIR_UNLIKELY(tracing || held)) return -1;
    return type_test_now([takes](u32 t) { return t < 64 && ((takes >> t) & 1); }, type_word, kind, cells, end, q,
                         out);
}

// (See walk.hpp.)
[[gnu::noinline]] i32 unseen_test_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    return type_test_at(fn, cells, end, q, out);
}

namespace {

// A leaf call at `q`, no operator after it (unseen_native_value).
[[gnu::noinline]] i32 unseen_leaf_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    const NativePlan* row = known_row(fn);
    if (!row || !row->leaf || (tracing | held) || !machine_stack_fine()) return -1;
    const Span s{cells, end, global_values_now()};
    const i32 after = leaf_value_at(s, q, fn, *row, stack::top, 0, out);
    return after < 0 || op_in(s, after) ? -1 : after;
}

}  // namespace

namespace {

// How deep conditionals read by unseen_conditional_value are in one
// another's conditions, blocks and operands: the reader's recursion ends
// here (a block may hold itself), and the walk takes the rest.
i32 unseen_conditional_depth = 0;
constexpr i32 UNSEEN_CONDITIONAL_DEPTHS = 3;

// The frames and cells the full walk would open around a conditional read
// here (the native's frame and cells, an operator's or an expression's
// frame around it, the same again for one nested in it, a leaf call's
// arguments at the bottom): near a stack's limit the reader takes nothing,
// and the walk raises the overflow where it does.
constexpr i32 UNSEEN_CONDITIONAL_FRAMES = 4 * UNSEEN_CONDITIONAL_DEPTHS + LEAF_SLACK + LEAF_WALK_DEPTHS;
constexpr i32 UNSEEN_CONDITIONAL_CELLS =
    8 * UNSEEN_CONDITIONAL_DEPTHS + LEAF_SLACK + leaf::LEAF_ARGS + leaf::LEAF_ROOM + 4 * LEAF_WALK_DEPTHS;

// if, unless or either at `q` (`fn`, the runtime's native, its row a
// Conditional), as its full call evaluates it: the condition an
// expression plain_or_unseen_at takes, of a type the native takes (either's
// unset is its error), then its blocks written there with no operator
// after any (an operator would take the block as its left operand); none
// when no block is chosen, else the chosen block's value when it holds
// one expression that plain_block_value or plain_or_unseen_at takes whole.
// Nothing in that can fail, call anything, allocate or be seen, so its
// value is the call's. Into `out`: the position after the last block, or
// -1, having done nothing, for anything else.
[[gnu::noinline]] i32 unseen_conditional_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    const NativePlan* row = known_row(fn);
    if (!row || !row->conditional || (tracing | held) || !machine_stack_fine() ||
        unseen_conditional_depth >= UNSEEN_CONDITIONAL_DEPTHS ||
        stack::call_top + UNSEEN_CONDITIONAL_FRAMES >= stack::call_limit ||
        stack::top + UNSEEN_CONDITIONAL_CELLS + stack::OVERFLOW_MARGIN >= stack::limit)
        return -1;
    const i32 lead = i32(row->lead);
    if (q + lead >= end) return -1;
    // Nothing below allocates: the cells and the global values hold.
    const Span s{cells, end, global_values_now()};
    Cell cond;
    unseen_conditional_depth++;
    i32 r = plain_or_unseen_at(s, q + 1, &cond);
    unseen_conditional_depth--;
    if (r < 0) return -1;
    const u32 t = TYPE_OF(&cond);
    if (t >= 64 || !((row->types[0] >> t) & 1)) return -1;
    const i32 blocks = r;
    for (i32 k = 1; k < lead; k++, r++) {
        if (r >= s.end || TYPE_OF(s.cells + r) != TYPE_BLOCK || op_in(s, r + 1)) return -1;
    }
    i32 chosen;
    if (row->conditional == COND_EITHER) {
        if (t == TYPE_UNSET) return -1;
        chosen = logic::falsy_q(&cond) ? 2 : 1;
    } else {
        chosen = logic::falsy_q(&cond) == (row->conditional == COND_IF) ? 0 : 1;
    }
    if (!chosen) {
        cell::init(out, TYPE_NONE);
        return r;
    }
    const Cell* block = s.cells + blocks + chosen - 1;
    if (plain_block_value(block, out)) return r;
    // One call nobody sees, or an expression with one, taking the block.
    const Span b = span_of(block_code(block));
    const i32 head = i32(block->w1);
    if (head >= b.end) return -1;
    unseen_conditional_depth++;
    const i32 done = plain_or_unseen_at(b, head, out);
    unseen_conditional_depth--;
    return done == b.end ? r : -1;
}

// any or all at `q` (`fn`, the runtime's native, its row a BlockTest), as
// its full call evaluates it: its block written there, no operator after
// it, decided by the plain expressions from its head (block_test_run, whose
// calls are read as a conditional's are, in the same count of depths).
// Nothing in that can fail, call anything, allocate or be seen, so its
// value is the call's. Into `out`: the position after the block, or -1,
// having done nothing, for anything else.
[[gnu::noinline]] i32 unseen_block_test_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    const NativePlan* row = known_row(fn);
    if (!row || (row->block_test != TEST_ANY && row->block_test != TEST_ALL) || (tracing | held) ||
        !machine_stack_fine() || unseen_conditional_depth >= UNSEEN_CONDITIONAL_DEPTHS ||
        stack::call_top + UNSEEN_CONDITIONAL_FRAMES >= stack::call_limit ||
        stack::top + UNSEEN_CONDITIONAL_CELLS + stack::OVERFLOW_MARGIN >= stack::limit)
        return -1;
    if (q + 1 >= end) return -1;
    const Cell* block = cells + q + 1;
    if (TYPE_OF(block) != TYPE_BLOCK) return -1;
    // Nothing below allocates: the cells and the global values hold.
    const GlobalValues g = global_values_now();
    if (op_in(Span{cells, end, g}, q + 2)) return -1;
    SeriesBuffer* b = node_buffer(block->w2);
    const i32 inner_end = cells_in(b);
    const i32 head = i32(block->w1) < inner_end ? i32(block->w1) : inner_end;
    unseen_conditional_depth++;
    const bool decided = block_test_run(Span{series::head_cells(b), inner_end, g}, head,
                                        row->block_test == TEST_ANY, out);
    unseen_conditional_depth--;
    return decided ? q + 2 : -1;
}

}  // namespace

bool unseen_condition_value(const Cell* block, Cell* out) {
    // Nothing below allocates: the cells, the global values and the word's
    // cell hold from the look to the store.
    SeriesBuffer* b = node_buffer(block->w2);
    const i32 n = cells_in(b);
    i32 p = i32(block->w1);
    if (p >= n) return false;
    const Cell* cells = series::head_cells(b);
    const Cell* word = TYPE_OF(cells + p) == TYPE_SET_WORD ? cells + p : nullptr;
    if (word && ++p >= n) return false;
    // (A path, a paren or a get-word at the head is the walk's at once.)
    if (TYPE_OF(cells + p) != TYPE_WORD && !plain_written(cells + p)) return false;
    // (The block's frame and the set-word's; each call read below checks
    // the room its own frames would take.)
    if ((tracing | held) || !machine_stack_fine() || stack::call_top + 2 >= stack::call_limit ||
        stack::top + 3 + stack::OVERFLOW_MARGIN >= stack::limit)
        return false;
    const Span s{cells, n, global_values_now()};
    Cell* target = nullptr;
    if (word) {
        // set_word_value's plain store: a global word or a function's; an
        // object's field (which may be heard) and an unbound word are the
        // walk's.
        if (word->w1 == 0 ||
            (word->w1 != context::global && context::kind_of(context::cell_of(word->w1)) == context::KIND_OBJECT))
            return false;
        target = word_slot(s.g, word);
        if (!target) return false;
    }
    Cell value;
    if (plain_or_unseen_at(s, p, &value) != s.end) return false;
    if (target) {
        if (TYPE_OF(&value) == TYPE_UNSET) return false;
        *target = value;
    }
    *out = value;
    return true;
}

i32 unseen_operand_infix(Cell* left, const Span& s, i32 p) {
    while (p + 1 < s.end) {
        const Cell* op = op_in(s, p);
        const Cell* c = s.cells + p + 1;
        if (!op || TYPE_OF(c) != TYPE_WORD || tracing) return -1;
        const Cell* fn = word_slot(s.g, c);
        if (!fn || !unseen_call_q(fn)) return -1;
        const i32 math = fast_math_op(op);
        const i32 cmp = math < 0 ? fast_compare_op(op) : -1;
        if (math < 0 && cmp < 0) return -1;
        // The operand is evaluated in a frame the operator names.
        if (stack::call_top + 1 >= stack::call_limit) return -1;
        Cell right;
        const i32 after = unseen_call_value(fn, s.cells, s.end, p + 1, &right);
        if (after < 0) return -1;
        const u32 lt = TYPE_OF(left), rt = TYPE_OF(&right);
        if (rt != TYPE_INTEGER && rt != TYPE_FLOAT) return -1;
        if (math >= 0) {
            if (!fast_op::math_in_place(left, &right, math)) return -1;
        } else {
            if (lt != TYPE_INTEGER || rt != TYPE_INTEGER) return -1;
            cell::store(left, TYPE_LOGIC, fast_op::compare_integers(integer::get(left), integer::get(&right), cmp),
                        0, 0);
        }
        const Cell* next = op_in(s, after);
        if (!next) return after;
        p = plain_infix_first(left, s, after, next);
        if (p >= 0) return p;
        p = ~p;
    }
    return -1;
}

[[gnu::noinline]] i32 unseen_native_value(const Cell* fn, const Cell* cells, i32 end, i32 q, Cell* out) {
    if (TYPE_OF(fn) == TYPE_NATIVE && (fn->w1 == NOT_SLOT || fn->w1 == NEGATIVE_SLOT || fn->w1 == POSITIVE_SLOT)) {
        const i32 after = sign_or_not_at(fn, cells, end, q, out);
        if (after >= 0) return after;
    }
    if (TYPE_OF(fn) == TYPE_NATIVE && fn->w1 - UNSEEN_FIRST_CONDITIONAL_SLOT < UNSEEN_CONDITIONAL_SLOTS)
        return unseen_conditional_value(fn, cells, end, q, out);
    if (TYPE_OF(fn) == TYPE_NATIVE && fn->w1 - UNSEEN_FIRST_BLOCK_TEST_SLOT < UNSEEN_BLOCK_TEST_SLOTS)
        return unseen_block_test_value(fn, cells, end, q, out);
    return unseen_leaf_value(fn, cells, end, q, out);
}

namespace {

// The type test `fn` called by its word at `p` (function_word_call), its
// record's cached cell `cached`, the result where word_call would leave it,
// and no operator after it (type_test_call looked): what word_call's try
// point, frame and operators would do, without them. -1, having done
// nothing, where type_test_call refuses or the machine stack's check would
// not pass (it counts a step budget's steps).
i32 type_test_word(const Code& code, i32 p, bool push, const Cell* fn, const Cell* cached) {
    if (!machine_stack_fine()) return -1;
    const Cell body = cached[function::RECORD_BODY - 1];
    return type_test_call(fn, stack::top, code, p + 1, push, cached->w3, cached->w2, &body);
}

}  // namespace

u32 make_call_plan(Cell* cached, bool native, const Cell* fn) {
    SeriesBuffer* s = node_buffer(cached->w2);
    i32 count = cells_in(s);
    const Cell* e = series::head_cells(s);
    i32 lead = 0, extra = 0;
    u32 plan = PLAN_KNOWN;
    bool literal = false;
    for (; lead < count; lead++) {
        u32 t = TYPE_OF(e + lead);
        if (t != TYPE_TYPESET) break;
        if (arg_mode(e + lead) == 1 || arg_mode(e + lead) == 2) literal = true;
    }
    // A function's `return:` entries after its arguments take no cell of the
    // frame and no argument: its leading arguments end before them (a
    // native's row skips them in place).
    if (!native)
        while (lead > 0 && arg_mode(e + lead - 1) == 3) lead--;
    for (i32 k = lead; k < count; k++) {
        if (TYPE_OF(e + k) == TYPE_REFINEMENT) plan |= PLAN_REFINEMENTS;
        if (TYPE_OF(e + k) == TYPE_INTEGER) extra = integer::get(e + k);
    }
    if (!native) {
        // The record never changes once made: its body and entry stay.
        const Cell* body = cached - 1 + function::RECORD_BODY;
        const Cell* entry = cached - 1 + function::RECORD_CODE;
        if (TYPE_OF(body) == TYPE_BLOCK && (node_buffer(body->w2)->flags & SERIES_LIBRARY)) plan |= PLAN_LIBRARY;
        if (TYPE_OF(entry) == TYPE_INTEGER && integer::get(entry) != 0) plan |= PLAN_ENTRY;
        bool plain = true, typed = false;
        for (i32 k = 0; plain && k < lead; k++) {
            plain = arg_mode(e + k) == 0;
            for (u32 t = 0; plain && !typed && t < TYPE_TOTAL; t++)
                typed = typeset::has_q(e + k, t) != (t != TYPE_UNSET);
        }
        if (type_test_shape_q(body)) plan |= PLAN_TYPE_TEST;
        // (A type test's body calls natives: it never runs without a frame,
        // and its typed argument, any-type!, would only be laid out in vain.)
        if (plain && !typed) plan |= PLAN_PLAIN_ARGS;
        else if (plain && !(plan & PLAN_TYPE_TEST)) plan |= PLAN_PLAIN_ARGS | PLAN_TYPED_ARGS;
        if (plain_body_shape_q(body, fn->w1)) plan |= PLAN_PLAIN_BODY;
        if (sets_q(body, fn->w1)) plan |= PLAN_SETS;
        if (native_body_shape_q(body, fn->w1)) plan |= PLAN_NATIVE_BODY;
    }
    if (u32(lead) > PLAN_MAX_LEAD || extra < 0 || u32(extra) > PLAN_MAX_EXTRA) {
        plan |= PLAN_GENERAL;
    } else if (native && lead <= NATIVE_PLAN_ARGS && extra <= MAX_REFINEMENTS &&
               native_plan_count < NATIVE_PLAN_ROWS) {
        NativePlan& row = native_plans[native_plan_count];
        row.lead = u32(lead);
        row.extra = u32(extra);
        row.skip = row.literal = 0;
        for (i32 k = 0; k < lead; k++) {
            u32 mode = arg_mode(e + k);
            row.modes[k] = u8(mode);
            if (mode == 3) row.skip |= 1u << k;
            if (mode == 1 || mode == 2) row.literal |= 1u << k;
            u64 types = 0;
            for (u32 t = 0; t < TYPE_TOTAL; t++)
                if (typeset::has_q(e + k, t)) types |= u64(1) << t;
            row.types[k] = types;
        }
        row.conditional = NOT_CONDITIONAL;
        row.keeps = KEEPS_NOTHING;
        row.block_test = NOT_BLOCK_TEST;
        // A leaf row that the row's own arguments match (a `return:` entry
        // after them takes none).
        row.leaf = row.leaf_no_least = 0;
        row.leaf_types[0] = row.leaf_types[1] = 0;
        if (const leaf::Row* lr = leaf::row_of(fn); lr && row.literal == 0) {
            const u32 skipped = row.skip & ((1u << lr->lead) - 1);
            if (!skipped && u32(lead) - u32(std::popcount(row.skip)) == lr->lead) {
                row.leaf = lr->lead;
                row.leaf_no_least = lr->no_least;
                for (i32 k = 0; k < i32(lr->lead); k++) row.leaf_types[k] = lr->types[k] & row.types[k];
            }
        }
        if (TYPE_OF(fn) == TYPE_ACTION) {
            const u32 act = fn->w1;
            if (act == ACT_COPY || act == ACT_LENGTH_Q || act == ACT_PICK || act == ACT_SELECT || act == ACT_FIND)
                row.keeps = KEEPS_SERIES;
            else if (act == ACT_MAKE && lead == 2)
                row.keeps = KEEPS_MADE;
            else if (act == ACT_POKE || act == ACT_APPEND || act == ACT_INSERT || act == ACT_CHANGE ||
                     act == ACT_CLEAR || act == ACT_REMOVE || act == ACT_PUT)
                row.keeps = KEEPS_TARGET;
        }
        if (TYPE_OF(fn) == TYPE_NATIVE && row.skip == 0 && row.literal == 0) {
            for (u8 kind = COND_IF; kind <= COND_EITHER; kind++) {
                if (conditional_slots[kind] == 0 || fn->w1 != u32(conditional_slots[kind])) continue;
                bool shape = lead == (kind == COND_EITHER ? 3 : 2);
                for (i32 k = 1; shape && k < lead; k++) shape = row.types[k] == (u64(1) << TYPE_BLOCK);
                if (shape) row.conditional = kind;
            }
            for (u8 kind = TEST_ANY; kind <= TEST_ALL; kind++) {
                if (block_test_slots[kind] != 0 && fn->w1 == u32(block_test_slots[kind]) && lead == 1 &&
                    row.types[0] == (u64(1) << TYPE_BLOCK))
                    row.block_test = kind;
            }
        }
        // (negative? and positive? have a `return:` entry, which the row skips.)
        if (TYPE_OF(fn) == TYPE_NATIVE && (fn->header & native::BUILT_IN) && row.literal == 0 &&
            (fn->w1 == UNSEEN_NOT_SLOT || fn->w1 == UNSEEN_NEGATIVE_SLOT || fn->w1 == UNSEEN_POSITIVE_SLOT))
            row.block_test = TEST_UNSEEN;
        plan |= PLAN_ROW | u32(native_plan_count++);
        if (i32 n = native_slot_of(fn); n >= 0) {
            native_slots[n] = NativeSlot{fn->w3, plan};
            native_slot_values[n] = *fn;
        }
    } else if (literal) {
        plan |= PLAN_GENERAL;
    } else {
        plan |= u32(lead) | (u32(extra) << 8);
    }
    cached->w3 = plan;
    return plan;
}

namespace {

// One evaluated argument of the call of `slot` by `name`, its `k`th, at `p`
// of `code` (p is before the code's end), pushed and checked by `takes` (its
// type): answers the position after it (an exit may be pending). The code
// is read once for it: a plain operand (a value written that stands for
// itself, a word holding a value that is no function) is pushed as
// expression_at pushes it, nothing run between the read and the look for an
// operator after it, and with no operator its type checked as read; any
// other expression goes on from the cell read, the word's value found
// handed over. (row_arguments does the same inline, a literal argument
// between the end's check and the rest, with no check of a pending exit
// after a plain argument: sharing this one cost its callers.)
template <typename Takes>
ZIR_WALK_INLINE inline i32 code_argument(Cell* slot, const Code& code, i32 p, SeriesBuffer* buffer, i32 end,
                                                const Cell* name, i32 k, Takes takes) {
    const Cell* c = series::head_cells(buffer) + p;
    if (ZIR_UNLIKELY(tracing)) {
        p = expression_caught(code, p, false, true, false);
    } else {
        const Cell* v = nullptr;
        const Cell* held = nullptr;
        if (TYPE_OF(c) == TYPE_WORD) {
            held = word_slot(c);
            v = plain_held(held);
        } else if (LITERAL_TYPES & type_bit(TYPE_OF(c))) {
            v = c;
        }
        if (v) {
            const u32 t = TYPE_OF(v);
            Cell* left = stack::push(v);
            p++;
            const Cell* op = p < end && TYPE_OF(c + 1) == TYPE_WORD ? word_slot(c + 1) : nullptr;
            if (!op || TYPE_OF(op) != TYPE_OP) {
                // Nothing ran: the value pushed is the argument.
                if (ZIR_UNLIKELY(!takes(t))) expect_arg(slot, name, k, t);
                return p;
            }
            const Span s{series::head_cells(buffer), end, global_values_now()};
            p = plain_infix_first(left, s, p, op);
            if (p < 0) p = infix_calls(left, code, ~p);
        } else {
            p = expression_cell(code, p, c, false, true, false, held);
        }
    }
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    const u32 t = stack::top_type();
    if (ZIR_UNLIKELY(!takes(t))) expect_arg(slot, name, k, t);
    return p;
}

// The arguments of a native or action by its row, pushed and checked against
// the row's types; answers the position after them (an exit may be pending).
// `evaluated`: the caller knows every argument is evaluated (no skipped or
// literal one), which leaves their tests out.
ZIR_WALK_INLINE inline i32 row_arguments(Cell* slot, const Code& code, i32 p, const Cell* name,
                                                const NativePlan& row, bool evaluated) {
    const i32 lead = i32(row.lead);
    // The code's cells and end, read again only after an argument that ran
    // something: pushing a plain operand moves no buffer and changes no
    // series, so the next argument is read where the last one was.
    const Cell* cells = nullptr;
    i32 end = 0;
    for (i32 k = 0; k < lead; k++) {
        if (!evaluated && (row.skip & (1u << k))) continue;
        // The code read once for the argument: a plain operand (a value
        // written that stands for itself, a word holding a value that is
        // no function) is pushed as expression_at pushes it, nothing run
        // between the read and the look for an operator after it; any
        // other expression goes on from the cell read.
        if (!cells) {
            SeriesBuffer* buffer = node_buffer(code.node);
            const i32 n = cells_in(buffer);
            end = code.tail < n ? code.tail : n;
            cells = series::head_cells(buffer);
        }
        if (ZIR_UNLIKELY(p >= end)) no_arg(slot, name, k);
        const Cell* c = cells + p;
        if (!evaluated && ZIR_UNLIKELY(row.literal & (1u << k))) {
            p = fetch_literal_at(code, p, row.modes[k]);
        } else if (ZIR_UNLIKELY(tracing)) {
            p = expression_caught(code, p, false, true, false);
        } else {
            const Cell* v = nullptr;
            const Cell* held = nullptr;
            if (TYPE_OF(c) == TYPE_WORD) {
                held = word_slot(c);
                v = plain_held(held);
            } else if (LITERAL_TYPES & type_bit(TYPE_OF(c))) {
                v = c;
            }
            if (v) {
                const u32 t = TYPE_OF(v);
                Cell* left = stack::push(v);
                p++;
                const Cell* op = p < end && TYPE_OF(c + 1) == TYPE_WORD ? word_slot(c + 1) : nullptr;
                if (!op || TYPE_OF(op) != TYPE_OP) {
                    // Nothing ran: the value pushed is the argument.
                    if (ZIR_UNLIKELY(t >= 64 || !((row.types[k] >> t) & 1))) {
                        expect_arg(slot, name, k, t);
                        return p;
                    }
                    continue;
                }
                const Span s{cells, end, global_values_now()};
                p = plain_infix_first(left, s, p, op);
                if (p < 0) p = infix_calls(left, code, ~p);
            } else {
                p = expression_cell(code, p, c, false, true, false, held);
            }
        }
        cells = nullptr;
        if (ZIR_UNLIKELY(stack::pending != 0)) return p;
        u32 t = stack::top_type();
        if (ZIR_UNLIKELY(t >= 64 || !((row.types[k] >> t) & 1))) {
            expect_arg(slot, name, k, t);
            return p;
        }
    }
    return p;
}

// The entry of a native or action called by its row, its arguments in
// place, no refinement used.
ZIR_WALK_INLINE inline void row_entry(const Cell* slot) { call_entry(slot, no_refinements); }

// The row of a native or action called as an operator, its call plan made
// if it was not; null when it has none (a literal argument, a conditional,
// no room for rows, the argument cache not built yet).
const NativePlan* operator_row(const Cell* fn) {
    if (const NativePlan* row = known_row(fn)) return row->conditional ? nullptr : row;
    Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return nullptr;
    u32 plan = cached->w3;
    if (!(plan & PLAN_KNOWN)) plan = make_call_plan(cached, true, fn);
    if ((plan & (PLAN_GENERAL | PLAN_ROW)) != PLAN_ROW) return nullptr;
    const NativePlan* row = &native_plans[plan & PLAN_ROW_MASK];
    return row->conditional ? nullptr : row;
}

// eval_code for an operator's native or action by its row, tracing off at
// the start: the `before` operands in place above `slot` are checked
// against the row's types, the others evaluated as prefix operands (the
// right operand of an operator) and checked, in the order, frames and
// errors of fetch_spec_order; then the entry. A literal argument goes to
// eval_code.
i32 infix_by_row(Cell* slot, const Code& code, i32 p, bool push, const Cell* name_in, i32 before,
                 const NativePlan& row) {
    const i32 lead = i32(row.lead);
    if (row.literal & ((1u << lead) - 1)) return eval_code(slot, code, p, push, nullptr, 0, name_in, slot, 0, before);
    check_machine_stack();
    Cell name = any_word_q(TYPE_OF(name_in)) ? *name_in : anon_word;
    name.header &= ~FLAG_NEW_LINE;
    const i32 start = p;
    stack::top = slot + 1;
    stack::mark_body(name.w2, name.w1);
    stack::top = slot + 1 + before;
    i32 given = 0;
    for (i32 k = 0; k < lead && stack::pending == 0; k++) {
        if (row.skip & (1u << k)) continue;
        const Cell* value;
        if (given < before) {
            value = stack::arguments + given++;
        } else {
            if (ZIR_UNLIKELY(p >= end_of(code))) no_arg(slot, &name, k);
            p = expression_at(code, p, before == 1, true, false);
            if (ZIR_UNLIKELY(stack::pending != 0)) break;
            value = stack::top - 1;
        }
        const u32 t = TYPE_OF(value);
        if (ZIR_UNLIKELY(t >= 64 || !((row.types[k] >> t) & 1))) expect_arg(slot, &name, k, t);
    }
    if (ZIR_LIKELY(stack::pending == 0)) {
        if (ZIR_UNLIKELY(tracing)) {
            // An operand turned tracing on: the call event names the
            // operator its word holds, as fetch_args names it.
            Cell fn = *slot;
            const Cell* op = before == 1 && TYPE_OF(&name) == TYPE_WORD ? word_slot(&name) : nullptr;
            if (op && TYPE_OF(op) == TYPE_OP) fn = *op;
            trace_event(EVENT_CALL, &code, start, &name, &fn);
        }
        row_entry(slot);
    }
    close_call(slot, code, p, push, &name);
    return p;
}

// A native or action by its row: the arguments gathered against the row's
// types, then its entry called straight away.
ZIR_WALK_INLINE inline i32 native_by_row(Cell* slot, const Code& code, i32 p, const Cell* name,
                                               const NativePlan& row) {
    const i32 start = p;
    p = row_arguments(slot, code, p, name, row, false);
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    if (ZIR_UNLIKELY(tracing)) {
        Cell fn = *slot;
        trace_event(EVENT_CALL, &code, start, name, &fn);
    }
    row_entry(slot);
    return p;
}

// The arguments of if, unless or either called in full (row_arguments'
// work): the condition through the walk, then each block written in the
// code with no operator after it pushed as it is, as the walk's step would
// push it (nothing in that can fail, call anything or be seen while
// tracing is off); anything else, near the stack's limit included, through
// row_arguments' loop from that argument on.
ZIR_WALK_INLINE inline i32 conditional_arguments(Cell* slot, const Code& code, i32 p, const Cell* name,
                                                        const NativePlan& row) {
    const i32 lead = i32(row.lead);
    if (ZIR_UNLIKELY(p >= end_of(code))) no_arg(slot, name, 0);
    p = expression_at(code, p, false, true, false);
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    u32 t = stack::top_type();
    if (ZIR_UNLIKELY(t >= 64 || !((row.types[0] >> t) & 1))) {
        expect_arg(slot, name, 0, t);
        return p;
    }
    i32 k = 1;
    if (ZIR_LIKELY(!tracing)) {
        // The condition's call may have moved the code: read it now. Nothing
        // below allocates.
        const Span s = span_of(code);
        Cell* top = stack::top;
        if (top + lead + stack::OVERFLOW_MARGIN < stack::limit) {
            for (; k < lead && p < s.end; k++, p++) {
                const Cell* b = s.cells + p;
                if (TYPE_OF(b) != TYPE_BLOCK || !((row.types[k] >> TYPE_BLOCK) & 1) || op_in(s, p + 1)) break;
                *top++ = *b;
            }
            stack::top = top;
        }
    }
    for (; k < lead; k++) {
        if (ZIR_UNLIKELY(p >= end_of(code))) no_arg(slot, name, k);
        p = expression_at(code, p, false, true, false);
        if (ZIR_UNLIKELY(stack::pending != 0)) return p;
        t = stack::top_type();
        if (ZIR_UNLIKELY(t >= 64 || !((row.types[k] >> t) & 1))) {
            expect_arg(slot, name, k, t);
            return p;
        }
    }
    return p;
}

// if, unless and either called by a word, their frame open: the arguments
// gathered and checked as native_by_row does, then the block chosen is
// evaluated as the native's entry would evaluate it, in the native's frame.
ZIR_WALK_INLINE inline i32 conditional_call(Cell* slot, const Code& code, i32 p, const Cell* name,
                                                   const NativePlan& row) {
    const i32 start = p;
    p = conditional_arguments(slot, code, p, name, row);
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    if (ZIR_UNLIKELY(tracing)) {
        // An argument turned tracing on: the call event, then the entry.
        Cell fn = *slot;
        trace_event(EVENT_CALL, &code, start, name, &fn);
        call_entry(slot, no_refinements);
        return p;
    }
    const Cell* cond = stack::arguments;
    const Cell* chosen;
    if (row.conditional == COND_EITHER) {
        if (ZIR_UNLIKELY(TYPE_OF(cond) == TYPE_UNSET)) fire(ERR_SCRIPT, "no-return");
        chosen = logic::falsy_q(cond) ? cond + 2 : cond + 1;
    } else if (logic::falsy_q(cond) == (row.conditional == COND_IF)) {
        stack::box_scalar(TYPE_NONE);
        return p;
    } else {
        chosen = cond + 1;
    }
    // As the native's entry runs it: a block of one plain expression is not
    // walked (eval_chosen); a block that only leaves (exit_block) sets its
    // exit as the walk would, when the frames its walk opens would fit.
    const Cell block = *chosen;
    if (!held && stack::call_top + 3 < stack::call_limit && stack::top + 3 + stack::OVERFLOW_MARGIN < stack::limit &&
        machine_stack_fine()) {
        Cell value;
        if (plain_block_value(&block, &value)) {
            Cell* result = stack::top;
            *result = value;
            stack::top = result + 1;
            *stack::arguments = value;
            return p;
        }
        if (exit_word_first(&block) && exit_block(&block)) return p;
    }
    eval_block(&block, true);
    return p;
}

// The call of a function whose leading arguments are all evaluated taking
// any value but unset! and that has no refinement, given arguments that are
// plain expressions (a plain operand and the operators that need nothing
// more), whose body is one too (plain_block_value): nothing in the call can
// fail, call anything or be seen, so its frame is not opened. The arguments
// and locals are laid out where the frame would have them, the function's
// context points there while the body's value is taken, and the result goes
// where close_call leaves it. Answers the position after the arguments, or
// -1, having done nothing, for anything else.
[[gnu::noinline]] i32 plain_call(Cell* slot, const Code& code, i32 p, bool push, i32 lead, i32 extra,
                                 const Cell* body, u32 refined = 0, i32 laid = -1) {
    const i32 q = laid >= 0 ? laid : plain_arguments(slot, code, p, lead, extra, refined);
    if (q < 0) return -1;
    Cell* values = slot + 1;
    Cell* ctx = context::cell_of(slot->w1);
    const u32 saved_values = ctx->w2, saved_context = hot_context;
    Cell* const saved_hot = hot_values;
    Cell* const saved_top = stack::top;
    stack::top = values + lead + extra;
    context::set_stack_values(ctx, values);
    hot_context = slot->w1;
    hot_values = values;
    Cell result;
    const bool done = plain_body_value(body, &result);
    ctx->w2 = saved_values;
    hot_context = saved_context;
    hot_values = saved_hot;
    stack::top = saved_top;
    if (!done) return -1;
    if (push) {
        *slot = result;
        stack::top = slot + 1;
    } else {
        stack::set_last_top(&result);
    }
    return q;
}

// The leading arguments of a direct call (those before its first
// refinement), pushed and checked against the cache's typesets; answers the
// position after them (an exit may be pending).
ZIR_WALK_INLINE inline i32 lead_arguments(Cell* slot, const Code& code, i32 p, const Cell* name, u32 plan,
                                                 u32 cache) {
    const i32 lead = i32(plan & PLAN_MAX_LEAD);
    // Each argument's code read once (code_argument), again for each one:
    // the one before may have moved or changed the code.
    if ((plan & (PLAN_PLAIN_ARGS | PLAN_TYPED_ARGS)) == PLAN_PLAIN_ARGS) {
        for (i32 k = 0; k < lead; k++) {
            SeriesBuffer* buffer = node_buffer(code.node);
            const i32 n = cells_in(buffer);
            const i32 end = code.tail < n ? code.tail : n;
            if (ZIR_UNLIKELY(p >= end)) no_arg(slot, name, k);
            p = code_argument(slot, code, p, buffer, end, name, k, [](u32 t) { return t != TYPE_UNSET; });
            if (ZIR_UNLIKELY(stack::pending != 0)) return p;
        }
        return p;
    }
    for (i32 k = 0; k < lead; k++) {
        // Read before the argument is evaluated: that may move the cache.
        const Cell e = *block::cell_at(cache, k);
        if (arg_mode(&e) == 3) continue;
        SeriesBuffer* buffer = node_buffer(code.node);
        const i32 n = cells_in(buffer);
        const i32 end = code.tail < n ? code.tail : n;
        if (ZIR_UNLIKELY(p >= end)) no_arg(slot, name, k);
        p = code_argument(slot, code, p, buffer, end, name, k, [&e](u32 t) { return typeset::has_q(&e, t); });
        if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    }
    return p;
}

// The cells of a function's refinements as a call that names none leaves
// them: false for each refinement, none for each of its arguments.
ZIR_WALK_INLINE inline void unused_refinements(u32 cache, i32 lead) {
    SeriesBuffer* s = node_buffer(cache);
    const i32 count = block::cell_count(s);
    const Cell* e = series::head_cells(s);
    for (i32 k = lead; k < count; k++) {
        if (TYPE_OF(e + k) == TYPE_REFINEMENT) stack::push(&logic::false_value);
        else if (TYPE_OF(e + k) == TYPE_TYPESET && arg_mode(e + k) != 3) stack::push(&none::value);
    }
}

// The frame cells after a function's `lead` leading arguments, pushed as a
// call that names no refinement leaves them: its refinements'
// (unused_refinements), then its locals (function::push_unused_refinement).
// The value stack's room is looked at once, for a bound on the count (each
// entry of the cache after the leading ones takes a cell at most, the
// locals' count among them); short of it, the cells are pushed one at a
// time as before, so that an overflow is raised at the very same cell.
ZIR_WALK_INLINE inline void push_frame_tail(u32 plan, u32 cache, i32 lead) {
    const i32 extra = i32((plan >> 8) & PLAN_MAX_EXTRA);
    Cell* const t = stack::top;
    if (plan & PLAN_REFINEMENTS) {
        const i32 bound = block::cell_count(node_buffer(cache)) - lead + extra;
        if (ZIR_LIKELY(t + bound + stack::OVERFLOW_MARGIN < stack::limit)) {
            stack::top = lay_out_refinements(t, cache, lead);
            return;
        }
        unused_refinements(cache, lead);
        function::push_unused_refinement(extra);
        return;
    }
    if (extra <= 0) return;
    if (ZIR_UNLIKELY(t + extra + stack::OVERFLOW_MARGIN >= stack::limit)) return function::push_unused_refinement(extra);
    t[0] = logic::false_value;
    for (i32 k = 1; k < extra; k++) t[k] = none::value;
    stack::top = t + extra;
}

// A call by a word while tracing is off, of a function!, native! or action!
// whose arguments before its first refinement are all evaluated: the
// function case of eval_code with fetch_args and eval_function merged, and
// their general cases left out (paths and refinements, apply's blocks,
// literal arguments, an operator's left operand, open and call events), with
// the same frames, cells, errors and exits. Answers -1, having done nothing,
// when the argument cache is not built yet or asks for a literal argument.
// (Its plans: see "Call plans".)
template <bool FunctionOnly>
ZIR_WALK_INLINE inline i32 direct_call(Cell* slot, const Code& code, i32 p, bool push, const Cell* word) {
    u32 cache, plan;
    const bool native = !FunctionOnly && TYPE_OF(slot) != TYPE_FUNCTION;
    Cell body;
    if (native) {
        // A native or action whose plan is known by its record: the record
        // is not read.
        i32 n = native_slot_of(slot);
        if (n >= 0 && native_slots[n].record == slot->w3 && native_slots[n].plan != 0) {
            plan = native_slots[n].plan;
            Cell name = *word;
            name.header &= ~FLAG_NEW_LINE;
            stack::mark_body(name.w2, name.w1);
            const NativePlan& row = native_plans[plan & PLAN_ROW_MASK];
            if (row.conditional) p = conditional_call(slot, code, p, &name, row);
            else p = native_by_row(slot, code, p, &name, row);
            close_call(slot, code, p, push, &name);
            return p;
        }
    }
    {
        Cell* cached = series::head_cells(node_buffer(slot->w3)) + 1;
        if (TYPE_OF(cached) != TYPE_BLOCK) return -1;
        cache = cached->w2;
        plan = cached->w3;
        if (ZIR_UNLIKELY(!(plan & PLAN_KNOWN))) plan = make_call_plan(cached, native, slot);
        if (ZIR_UNLIKELY(plan & PLAN_GENERAL)) return -1;
        // (A native's record has no body: the cell is not read then.)
        body = cached[function::RECORD_BODY - 1];
    }
    Cell name = *word;
    name.header &= ~FLAG_NEW_LINE;
    if (!FunctionOnly && (plan & PLAN_ROW)) {
        stack::mark_body(name.w2, name.w1);
        const NativePlan& row = native_plans[plan & PLAN_ROW_MASK];
        if (row.conditional) p = conditional_call(slot, code, p, &name, row);
        else p = native_by_row(slot, code, p, &name, row);
        goto close;
    }
    // (A function called by the walk's first step had its type test tried
    // by function_word_call.)
    if (!FunctionOnly && ZIR_UNLIKELY(plan & PLAN_TYPE_TEST)) {
        i32 after = type_test_call(slot, slot, code, p, push, plan, cache, &body);
        if (after >= 0) return after;
    }
    if ((plan & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY)) == (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS)) {
        // A function with refinements, none named: their cells are laid out
        // from the cache, before the locals.
        const u32 refined = (plan & PLAN_REFINEMENTS) ? cache : 0;
        const i32 lead = i32(plan & PLAN_MAX_LEAD);
        const i32 extra = frame_tail(plan, cache, lead);
        // Typed arguments are laid out and checked here, the call taking them.
        const i32 laid =
            (plan & PLAN_TYPED_ARGS) ? plain_arguments(slot, code, p, lead, extra, refined, cache) : -1;
        if (laid >= 0 || !(plan & PLAN_TYPED_ARGS)) {
            i32 after = plain_call(slot, code, p, push, lead, extra, &body, refined, laid);
            if (after >= 0) return after;
        }
    } else if ((plan & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY | PLAN_SETS | PLAN_FRAMELESS_REFUSED)) ==
                   PLAN_PLAIN_ARGS &&
               body_plans) {
        const u32 refined = (plan & PLAN_REFINEMENTS) ? cache : 0;
        const i32 lead = i32(plan & PLAN_MAX_LEAD);
        const i32 extra = frame_tail(plan, cache, lead);
        // Typed arguments are laid out and checked here, the call taking them.
        const i32 laid = (plan & PLAN_TYPED_ARGS) ? plain_arguments(slot, code, p, lead, extra, refined, cache) : -1;
        if (laid >= 0 || !(plan & PLAN_TYPED_ARGS)) {
            i32 after = plans::planned_call(slot, code, p, push, lead, extra, &body, refined, laid);
            if (after >= 0) return after;
            // A body known not to run without a frame is not tried again for
            // this function: the plans' cache is asked once here, after a
            // refusal, rather than before every call. (A plan that gave up
            // may have run code: the record is marked only as it was read.)
            Cell* cached = series::head_cells(node_buffer(slot->w3)) + 1;
            if (TYPE_OF(cached) == TYPE_BLOCK && cached->w3 == plan && plans::frameless_refused(&body))
                cached->w3 = plan | PLAN_FRAMELESS_REFUSED;
        }
    }
    {
        const i32 lead = i32(plan & PLAN_MAX_LEAD);
        i32 extra = i32((plan >> 8) & PLAN_MAX_EXTRA);
        if (native) {
            stack::mark_body(name.w2, name.w1);
        } else {
            // Library functions leave the frames compiled code left.
            stack::mark(name.w2, name.w1, (plan & PLAN_LIBRARY) ? stack::FRAME_FUNCTION : stack::FLAGS_CALL);
        }
        const i32 start = p;
        p = lead_arguments(slot, code, p, &name, plan, cache);
        if (ZIR_UNLIKELY(stack::pending != 0)) goto close;
        if (native) {
            native_entry(slot, code, start, &name, extra);
        } else {
            // A function's refinements are unused: false, their arguments
            // none; then its locals.
            push_frame_tail(plan, cache, lead);
            if (ZIR_UNLIKELY(tracing)) {
                Cell fn = *slot;
                trace_event(EVENT_CALL, &code, start, &name, &fn);
            }
            if (ZIR_UNLIKELY(plan & PLAN_ENTRY)) run_function(slot, 0, &name, 0);
            else if (!(plan & PLAN_TYPE_TEST) || !type_test(slot, &body))
                run_body(slot, &body, &name, (plan & PLAN_LIBRARY) != 0, true, (plan & PLAN_PLAIN_BODY) != 0,
                         (plan & PLAN_NATIVE_BODY) != 0);
        }
    }
close:
    close_call(slot, code, p, push, &name);
    return p;
}

// word_call of a native or action whose row is known by its record (`row`):
// the direct call's native case alone, so that the commonest call of the
// walk is a machine frame of its own size.
template <bool Conditional>
[[gnu::noinline]] i32 native_word_call(const Code& code, i32 p, bool prefix_only, bool push, const Cell* fn,
                                       const NativePlan& row, const Cell* word) {
    // `word` is the code's cell at `p`, read by the walk's first step with
    // nothing run since: copied before anything can move the code.
    Cell name = *word;
    return at_try_point(p, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        name.header &= ~FLAG_NEW_LINE;
        Cell* slot = stack::push(fn);
        stack::mark_body(name.w2, name.w1);
        i32 after;
        if constexpr (Conditional) after = conditional_call(slot, code, p + 1, &name, row);
        else after = native_by_row(slot, code, p + 1, &name, row);
        close_call(slot, code, after, push, &name);
        return operand_tail(left, code, after, prefix_only, push);
    });
}

}  // namespace

i32 call_without_refinements(Cell* slot, const Code& code, i32 position, const Cell* name) {
    check_machine_stack();
    Cell word = any_word_q(TYPE_OF(name)) ? *name : anon_word;
    word.header &= ~FLAG_NEW_LINE;
    if (ZIR_LIKELY(!tracing) && TYPE_OF(slot) != TYPE_ROUTINE) {
        const i32 after = direct_call(slot, code, position, true, &word);
        if (after >= 0) return after;
    }
    return eval_code(slot, code, position, true, nullptr, 0, &word, slot, 0, 0);
}

namespace {

// word_call of a native or action whose row is known (and is no
// conditional's), its `lead` arguments computed already: plain expressions,
// whose walk would have changed nothing but the cells they are pushed to,
// their types the row's. The same frames, cells, try point and result.
i32 given_native_call(const Code& code, i32 p, bool prefix_only, bool push, const Cell* fn, const Cell* args,
                      i32 lead, i32 after) {
    return at_try_point(p, [&] {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        Cell name = *cell_at(code, p);
        Cell* slot = stack::push(fn);
        name.header &= ~FLAG_NEW_LINE;
        stack::mark_body(name.w2, name.w1);
        for (i32 k = 0; k < lead; k++) stack::push(args + k);
        row_entry(slot);
        close_call(slot, code, after, push, &name);
        return operand_tail(left, code, after, prefix_only, push);
    });
}

// given_function_call's call of a function whose body is plain (plain_call's
// shape), `given` leading arguments given and nothing else: they are laid
// out where the frame would hold them (the function's value at `slot`, the
// top above it), the refinements and locals after them, and the body's
// value taken with no frame, as the walk's direct call takes it. False,
// nothing anyone sees changed, where the full call must run (tracing, a
// traced function, a step budget, typed arguments refused, short of room).
[[gnu::noinline]] bool given_plain_call(Cell* slot, const Cell* args, i32 given, u32 plan, u32 cache,
                                        const Cell* body, bool push, i32 after) {
    if ((tracing | held) || !machine_stack_fine() || (slot->header & (function::TRACE | function::NO_TRACE)))
        return false;
    const i32 extra = frame_tail(plan, cache, given);
    Cell* values = slot + 1;
    if (values + given + extra + 1 + stack::OVERFLOW_MARGIN >= stack::limit) return false;
    for (i32 k = 0; k < given; k++) values[k] = args[k];
    if ((plan & PLAN_TYPED_ARGS) && !typed_arguments_fit(values, given, cache)) return false;
    const u32 refined = (plan & PLAN_REFINEMENTS) ? cache : 0;
    if (refined) {
        lay_out_refinements(values + given, refined, given);
    } else if (extra > 0) {
        values[given] = logic::false_value;
        for (i32 k = 1; k < extra; k++) values[given + k] = none::value;
    }
    const Code none_code{};
    return plain_call(slot, none_code, after, push, given, extra, body, refined, after) >= 0;
}

// given_native_call of a function! (statement_function_entries took it, and
// its arguments fit it): the direct call's framed way, its arguments pushed
// into the frame as lead_arguments would leave them. `named`: the word that
// names a method's call when the caller bound its path's element anew (as
// rebound_method_call names it: the element as it was), else the path.
i32 given_function_call(const Code& code, i32 p, bool prefix_only, bool push, const Cell* fn, const Cell* args,
                        i32 given, i32 after, const Cell* named) {
    return at_try_point(p, [&] {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        // A method's path (path_method took it) names the call by its
        // element, as eval_path names it.
        const Cell* at = cell_at(code, p);
        Cell name = TYPE_OF(at) != TYPE_PATH         ? *at
                    : any_word_q(TYPE_OF(named)) ? *named
                                                 : series::head_cells(node_buffer(at->w2))[at->w1 + 1];
        if (!any_word_q(TYPE_OF(&name))) name = anon_word;
        Cell* slot = stack::push(fn);
        name.header &= ~FLAG_NEW_LINE;
        const Cell* cached = series::head_cells(node_buffer(slot->w3)) + 1;
        const u32 cache = cached->w2, plan = cached->w3;
        const Cell body = cached[function::RECORD_BODY - 1];
        if ((plan & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY)) == (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS) &&
            given == i32(plan & PLAN_MAX_LEAD) && given_plain_call(slot, args, given, plan, cache, &body, push, after))
            return operand_tail(left, code, after, prefix_only, push);
        // Library functions leave the frames compiled code left.
        stack::mark(name.w2, name.w1, (plan & PLAN_LIBRARY) ? stack::FRAME_FUNCTION : stack::FLAGS_CALL);
        for (i32 k = 0; k < given; k++) stack::push(args + k);
        push_frame_tail(plan, cache, i32(plan & PLAN_MAX_LEAD));
        // (The machine stack was checked above, no machine frame opened
        // since: the body's walk need not check it again.)
        if (!(plan & PLAN_TYPE_TEST) || !type_test(slot, &body))
            run_body(slot, &body, &name, (plan & PLAN_LIBRARY) != 0, true, (plan & PLAN_PLAIN_BODY) != 0,
                     (plan & PLAN_NATIVE_BODY) != 0);
        close_call(slot, code, after, push, &name);
        return operand_tail(left, code, after, prefix_only, push);
    });
}

// call_infix of an operator made from a function (`//`, an op! the program
// made of its own function), its left operand at slot + 1, while tracing is
// off: eval_code's function case with the call plan read in place of the
// argument cache's walk (fetch_args), the same frames, cells, checks, errors
// and events. -1, having done nothing, unless the plan says two evaluated
// leading arguments and no entry of the runtime's.
namespace {

// The call of an operator's function whose body runs without a frame
// (plans::planned_call): the left operand in place above the function, the
// right one a plain operand (an operator takes one operand, with no
// operator after it) laid out after it, then the refinements and locals as
// a call naming none leaves them, the typed operands checked. -1, having
// done nothing that can be seen, where the full call is to be made.
[[gnu::noinline]] i32 frameless_infix(Cell* slot, const Code& code, i32 p, bool push, u32 plan, Cell* cached) {
    const Cell body = cached[function::RECORD_BODY - 1];
    if (plans::frameless_refused(&body)) {
        cached->w3 = plan | PLAN_FRAMELESS_REFUSED;
        return -1;
    }
    if ((tracing | held) || !machine_stack_fine() || (slot->header & (function::TRACE | function::NO_TRACE)))
        return -1;
    const u32 cache = cached->w2;
    const u32 refined = (plan & PLAN_REFINEMENTS) ? cache : 0;
    const i32 extra = frame_tail(plan, cache, 2);
    Cell* values = slot + 1;
    if (values + 2 + extra + 1 + stack::OVERFLOW_MARGIN >= stack::limit) return -1;
    // Nothing allocates until the call: the buffer holds.
    const Span s = span_of(code);
    if (p >= s.end) return -1;
    const Cell* right = plain_operand(s.g, s.cells + p);
    if (!right) return -1;
    values[1] = *right;
    if (refined) {
        lay_out_refinements(values + 2, refined, 2);
    } else if (extra > 0) {
        values[2] = logic::false_value;
        for (i32 k = 1; k < extra; k++) values[2 + k] = none::value;
    }
    if ((plan & PLAN_TYPED_ARGS) && !typed_arguments_fit(values, 2, cache)) return -1;
    return plans::planned_call(slot, code, p, push, 2, extra, &body, refined, p + 1);
}

}  // namespace

i32 infix_function_call(Cell* slot, const Code& code, i32 p, bool push, const Cell* name) {
    Cell* cached = series::head_cells(node_buffer(slot->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return -1;
    u32 plan = cached->w3;
    if (ZIR_UNLIKELY(!(plan & PLAN_KNOWN))) plan = make_call_plan(cached, false, slot);
    if ((plan & (PLAN_GENERAL | PLAN_ENTRY | PLAN_TYPE_TEST | PLAN_PLAIN_ARGS)) != PLAN_PLAIN_ARGS ||
        (plan & PLAN_MAX_LEAD) != 2)
        return -1;
    if (!(plan & (PLAN_PLAIN_BODY | PLAN_SETS | PLAN_FRAMELESS_REFUSED)) && body_plans) {
        const i32 after = frameless_infix(slot, code, p, push, plan, cached);
        if (after >= 0) return after;
    }
    check_machine_stack();
    const u32 cache = cached->w2;
    // (The record never changes once made: its body is the one the call runs.)
    const Cell body = cached[function::RECORD_BODY - 1];
    Cell word = any_word_q(TYPE_OF(name)) ? *name : anon_word;
    word.header &= ~FLAG_NEW_LINE;
    const i32 start = p;
    stack::top = slot + 1;
    // Library functions leave the frames compiled code left.
    stack::mark(word.w2, word.w1, (plan & PLAN_LIBRARY) ? stack::FRAME_FUNCTION : stack::FLAGS_CALL);
    stack::top = slot + 2;
    // The left operand checked where it is, then the right one: one operand
    // from the code (no operator after it), checked against the typeset
    // read before it is evaluated (that may move the cache).
    if (const Cell e = *block::cell_at(cache, 0); ZIR_UNLIKELY(!typeset::has_q(&e, TYPE_OF(slot + 1))))
        expect_arg(slot, &word, 0, TYPE_OF(slot + 1));
    if (ZIR_LIKELY(stack::pending == 0)) {
        const Cell types = *block::cell_at(cache, 1);
        if (ZIR_UNLIKELY(p >= end_of(code))) no_arg(slot, &word, 1);
        p = expression_at(code, p, true, true, false);
        if (ZIR_LIKELY(stack::pending == 0) && ZIR_UNLIKELY(!typeset::has_q(&types, stack::top_type())))
            expect_arg(slot, &word, 1, stack::top_type());
    }
    if (ZIR_LIKELY(stack::pending == 0)) {
        // A function's refinements are unused: false, their arguments none.
        push_frame_tail(plan, cache, 2);
        if (ZIR_UNLIKELY(tracing)) {
            // An operand turned tracing on: the call is reported as the
            // operator called.
            const Cell fn = operator_of(slot);
            trace_event(EVENT_CALL, &code, start, &word, &fn);
        }
        run_body(slot, &body, &word, (plan & PLAN_LIBRARY) != 0, false, (plan & PLAN_PLAIN_BODY) != 0,
                 (plan & PLAN_NATIVE_BODY) != 0);
    }
    if (push) stack::unwind_last();
    else stack::unwind_set_last();
    if (ZIR_UNLIKELY(tracing) && stack::pending == 0) trace_event(EVENT_RETURN, &code, p, &word, slot + 1);
    if (push) {
        *slot = slot[1];
        stack::top = slot + 1;
    } else {
        stack::top = stack::arguments + 1;
    }
    return p;
}


// The call of a native's path naming refinements (CALLEE_REFINED), as
// native_path_expression makes it: the path's try point, the path's cell
// under the native's, the frame named by the path's head word, the
// arguments the plan computed laid out (the leading ones, then each
// refinement's in the path's order), the entry told where each
// refinement's arguments start, the result where the walk leaves it in
// place of both cells, then the operators after it. The caller checked
// the room on the stacks, as for planned_native_call.
// (Written out in the entries of a refined call's own shapes, called out of
// line by the others.)
ZIR_WALK_INLINE inline i32 path_call_made(const Code& code, const NativeStatement& ns, bool prefix_only, bool push,
                                          const Cell* fn, const Cell* args) {
    return at_try_point(ns.word, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        Cell* base = stack::top;
        const Cell path = *cell_at(code, ns.word);
        const i32 first = i32(path.w1), n = cells_in(node_buffer(path.w2)) - first;
        *base = path;
        Cell* slot = base + 1;
        *slot = *fn;
        *stack::call_top++ = stack::Frame{stack::FLAGS_BODY, ns.name.w2, stack::arguments, ns.name.w1, 0, {0}, 0};
        Cell* a = slot + 1;
        stack::arguments = a;
        lay_arguments(a, args, ns.lead);
        stack::top = a + ns.lead;
        i32 refs[MAX_REFINEMENTS];
        for (i32 i = 0; i < MAX_REFINEMENTS; i++) refs[i] = -1;
        for (i32 i = 0; i < RefinedLayout::count(ns.refined); i++)
            refs[RefinedLayout::ordinal(ns.refined, i) - 1] = RefinedLayout::at(ns.refined, i);
        call_entry(slot, refs);
        close_call(slot, code, ns.after, true, &ns.name);
        if (ZIR_UNLIKELY(stack::pending != 0)) return ns.after;
        const Cell result = *slot;
        stack::top = base;
        put_result(&result, push);
        if (ZIR_UNLIKELY(tracing)) {
            // (The entry turned tracing on: the walk's last event.)
            const Code pc{path.w2, TYPE_OF(&path), first, first + n};
            trace_event(EVENT_EXIT, &pc, -1, nullptr, nullptr);
        }
        return operand_tail(left, code, ns.after, prefix_only, push);
    });
}

[[gnu::noinline]] i32 planned_path_call(const Code& code, const NativeStatement& ns, bool prefix_only, bool push,
                                        const Cell* fn, const Cell* args) {
    return path_call_made(code, ns, prefix_only, push, fn, args);
}

// The call of a native's statement: a path's is the walk's own operand
// unless the plan made it a native's (CALLEE_REFINED).
ZIR_WALK_INLINE inline i32 given_call(const Code& code, const NativeStatement& ns, i32 p, bool prefix_only,
                                             bool push, const Cell* fn, const Cell* args) {
    if (ZIR_LIKELY(ns.callee == CALLEE_NATIVE))
        return given_native_call(code, p, prefix_only, push, fn, args, ns.lead, ns.after);
    if (ZIR_LIKELY(ns.callee == CALLEE_FUNCTION))
        return given_function_call(code, p, prefix_only, push, fn, args, ns.lead, ns.after, &ns.name);
    if (ns.callee == CALLEE_REFINED) return planned_path_call(code, ns, prefix_only, push, fn, args);
    // CALLEE_WALKED.
    const Cell* at = cell_at(code, p);
    const Cell* head = nullptr;
    if (ZIR_LIKELY(!tracing) && TYPE_OF(at) == TYPE_PATH) {
        SeriesBuffer* s = node_buffer(at->w2);
        const Cell* first = series::head_cells(s) + at->w1;
        if (cells_in(s) - i32(at->w1) >= 2 && TYPE_OF(first) == TYPE_WORD) head = word_slot(first);
    }
    if (head && (TYPE_OF(head) == TYPE_NATIVE || TYPE_OF(head) == TYPE_ACTION))
        return native_path_expression(code, p, prefix_only, push, head);
    if (head && TYPE_OF(head) == TYPE_FUNCTION) return function_path_expression(code, p, prefix_only, push, head);
    return expression_caught(code, p, prefix_only, push, false);
}

}  // namespace

i32 statement_function_entries(const Cell* fn, u8* entries, i32 most, u32* plan_out) {
    if (TYPE_OF(fn) != TYPE_FUNCTION) return -1;
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return -1;
    const u32 plan = cached->w3;
    if (!(plan & PLAN_KNOWN) || (plan & (PLAN_GENERAL | PLAN_ENTRY | PLAN_ROW))) return -1;
    const i32 lead = i32(plan & PLAN_MAX_LEAD);
    SeriesBuffer* s = node_buffer(cached->w2);
    if (lead > cells_in(s)) return -1;
    const Cell* e = series::head_cells(s);
    i32 n = 0;
    for (i32 k = 0; k < lead; k++) {
        const u32 mode = arg_mode(e + k);
        if (mode == 3) continue;
        if (mode != 0 || n == most) return -1;
        entries[n++] = u8(k);
    }
    *plan_out = plan;
    return n;
}

i32 path_call_arity(const Cell* path, const Cell* head) {
    if (TYPE_OF(path) != TYPE_PATH || !head) return -1;
    SeriesBuffer* ps = node_buffer(path->w2);
    const i32 n = cells_in(ps) - i32(path->w1);
    const Cell* e = series::head_cells(ps) + path->w1;
    const Cell* fn = head;
    i32 k = 1;
    if (TYPE_OF(head) == TYPE_OBJECT && n >= 2 && TYPE_OF(e + 1) == TYPE_WORD) {
        const Cell* ctx = context::cell_of(head->w1);
        if (ctx->header & context::ON_STACK) return -1;
        const i32 slot = context::find_word(head->w1, i32(e[1].w2), true);
        if (slot < 0 || slot >= context::word_count(ctx)) return -1;
        fn = context::value_at(ctx, slot);
        k = 2;
    }
    const u32 t = TYPE_OF(fn);
    if ((t != TYPE_FUNCTION && t != TYPE_NATIVE && t != TYPE_ACTION) || n < k) return -1;
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK || !(cached->w3 & PLAN_KNOWN) || (cached->w3 & (PLAN_GENERAL | PLAN_ENTRY)))
        return -1;
    // A native's call by its row (a conditional's aside).
    if (t != TYPE_FUNCTION &&
        (!(cached->w3 & PLAN_ROW) || native_plans[cached->w3 & PLAN_ROW_MASK].conditional != NOT_CONDITIONAL))
        return -1;
    SeriesBuffer* cs = node_buffer(cached->w2);
    const i32 count = cells_in(cs);
    const Cell* c = series::head_cells(cs);
    i32 args = 0;
    for (i32 j = 0; j < count && TYPE_OF(c + j) == TYPE_TYPESET; j++)
        if (arg_mode(c + j) == 0) args++;
    // Each refinement named, by its symbol: its arguments after it.
    for (; k < n; k++) {
        if (TYPE_OF(e + k) != TYPE_WORD) return -1;
        i32 j = 0;
        while (j < count && !(TYPE_OF(c + j) == TYPE_REFINEMENT && c[j].w2 == e[k].w2)) j++;
        if (j == count) return -1;
        for (j++; j < count && TYPE_OF(c + j) == TYPE_TYPESET; j++) {
            if (arg_mode(c + j) != 0) return -1;
            args++;
        }
    }
    return args;
}

namespace {

// given_native_call as a plan makes it: the native's frame named from the
// statement, its arguments above its value at the top, the entry called,
// the frame closed and the operators after the call taken, in the caller's
// machine frame. The caller checked the room for these cells and frames
// (three frames and eight cells at most for a statement), so nothing here
// checks for an overflow that cannot come.
// (`Nested`: the last argument is another native's call, made here as
// row_arguments makes it: see inner_native_call.)
template <int Nested = 0>
ZIR_WALK_INLINE inline i32 planned_native_call(const Code& code, const NativeStatement& ns, bool prefix_only,
                                                      bool push, const Cell* fn, const Cell* args);

// The outer arguments after a nest's inner call (NativeStatement::
// inner_trail), from `p` on: the inner call may have changed the code or any
// word they read, so they are read now, as row_arguments reads them.
ZIR_WALK_INLINE inline i32 trailing_arguments(Cell* outer, const Code& code, i32 p, const NativeStatement& ns,
                                              const NativePlan& row) {
    for (i32 k = ns.inner_entry + 1; k <= ns.inner_entry + ns.inner_trail; k++) {
        SeriesBuffer* buffer = node_buffer(code.node);
        const i32 n = cells_in(buffer), end = code.tail < n ? code.tail : n;
        if (ZIR_UNLIKELY(p >= end)) no_arg(outer, &ns.name, k);
        const u64 types = row.types[k];
        p = code_argument(outer, code, p, buffer, end, &ns.name, k,
                          [types](u32 at) { return at < 64 && ((types >> at) & 1); });
        if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    }
    return p;
}

// The inner call of a nested native statement (NativeStatement::
// inner_lead): the inner native's call as the walk's native_word_call makes
// it at `slot`, above the outer call's frame and the arguments laid out
// before it (its try point, frame, arguments, entry, the frame closed, the
// operators after it), its value then checked against the outer row's entry
// as row_arguments checks an argument, then the outer arguments after it
// (NativeStatement::inner_trail) gathered from the code as row_arguments
// gathers them. Answers the position after them.
// (`Trail`: the statement has such arguments.)
template <bool Trail>
[[gnu::noinline]] i32 inner_native_call(Cell* slot, const Code& code, const NativeStatement& ns, const Cell* args,
                                        Cell* outer) {
    i32 p = at_try_point(ns.inner_word, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        *slot = ns.inner_fn;
        *stack::call_top++ =
            stack::Frame{stack::FLAGS_BODY, ns.inner_name.w2, stack::arguments, ns.inner_name.w1, 0, {0}, 0};
        Cell* a = slot + 1;
        stack::arguments = a;
        lay_arguments(a, args, ns.inner_lead);
        stack::top = a + ns.inner_lead;
        row_entry(slot);
        close_call(slot, code, ns.inner_after, true, &ns.inner_name);
        return operand_tail(slot, code, ns.inner_after, false, true);
    });
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    const u32 t = stack::top_type();
    const NativePlan* row = known_row(outer);
    if (ZIR_UNLIKELY(!row || t >= 64 || !((row->types[ns.inner_entry] >> t) & 1))) {
        expect_arg(outer, &ns.name, ns.inner_entry, t);
        return p;
    }
    if constexpr (Trail) {
        p = trailing_arguments(outer, code, p, ns, *row);
        if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    }
    if (ZIR_UNLIKELY(tracing)) {
        // (The inner call turned tracing on: native_by_row's call event.)
        Cell f = *outer;
        trace_event(EVENT_CALL, &code, ns.word + 1, &ns.name, &f);
    }
    return p;
}

template <int Nested>
ZIR_WALK_INLINE inline i32 planned_native_call(const Code& code, const NativeStatement& ns, bool prefix_only,
                                                      bool push, const Cell* fn, const Cell* args) {
    return at_try_point(ns.word, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        Cell* slot = stack::top;
        Cell* left = push ? slot : stack::arguments;
        *slot = *fn;
        *stack::call_top++ = stack::Frame{stack::FLAGS_BODY, ns.name.w2, stack::arguments, ns.name.w1, 0, {0}, 0};
        Cell* a = slot + 1;
        stack::arguments = a;
        lay_arguments(a, args, ns.lead);
        stack::top = a + ns.lead;
        i32 p = ns.after;
        if constexpr (Nested) {
            p = inner_native_call<Nested == 2>(stack::top, code, ns, args + ns.lead, slot);
            if (ZIR_LIKELY(stack::pending == 0)) row_entry(slot);
        } else {
            row_entry(slot);
        }
        close_call(slot, code, p, push, &ns.name);
        return operand_tail(left, code, p, prefix_only, push);
    });
}

// The first round of infix_calls for a statement's call right of an
// operator, once the operator's frame is open over `left`: the call made
// as the right operand, the frame closed, the operator applied (integers
// and floats in place, as infix_calls does; `op`, `math`, `cmp` and `lt`
// read before the call, as the walk reads them), then the operators after
// it.
// (`native`: the caller knows the callee a native's or action's;
// `refined`: a native's by a path naming refinements, CALLEE_REFINED.)
template <bool native = false, bool refined = false, int nested = 0>
ZIR_WALK_INLINE inline i32 operand_call_round(const Code& code, const NativeStatement& ns, const Cell* fn,
                                                     const Cell* args, Cell* left, const Cell& op, i32 math, i32 cmp,
                                                     u32 lt) {
    i32 p = refined ? path_call_made(code, ns, true, true, fn, args)
            : native || ZIR_LIKELY(ns.callee == CALLEE_NATIVE)
                ? planned_native_call<nested>(code, ns, true, true, fn, args)
                : given_call(code, ns, ns.word, true, true, fn, args);
    stack::arguments = (--stack::call_top)->arguments;
    if (ZIR_LIKELY(stack::pending == 0)) {
        if (math >= 0 && fast_op::math_in_place(left, left + 1, math)) {
            stack::top = left + 1;
        } else if (cmp >= 0 && lt == TYPE_INTEGER && TYPE_OF(left + 1) == TYPE_INTEGER) {
            bool r = fast_op::compare_integers(integer::get(left), integer::get(left + 1), cmp);
            cell::store(left, TYPE_LOGIC, r, 0, 0);
            stack::top = left + 1;
        } else {
            call_infix(left, &op, code, p, true, &ns.op_name, 2);
        }
        // The operators after it, as infix_calls goes on.
        if (ZIR_LIKELY(stack::pending == 0)) p = infix_calls(left, code, p);
    }
    return p;
}

// A native's or action's call set to a word (NATIVE_SET, CALLEE_NATIVE, no
// set-path): the set-word's frame, the call in it, the word set.
// (`refined`: the call by a path naming refinements, CALLEE_REFINED, whose
// call, as native_path_expression's, leaves its value where a native's
// does.)
template <bool refined = false, int nested = 0>
ZIR_WALK_INLINE inline i32 planned_native_set(const Code& code, const NativeStatement& ns, const Cell* fn,
                                              const Cell* args) {
    return at_try_point(ns.at, [&]() ZIR_WALK_INLINE_LAMBDA {
        check_machine_stack();
        Cell* left = stack::arguments;
        Cell* word = open_set_word_frame(ns);
        const i32 after = refined ? path_call_made(code, ns, false, true, fn, args)
                                  : planned_native_call<nested>(code, ns, false, true, fn, args);
        bool looked = false;
        if (ZIR_LIKELY(stack::pending == 0)) {
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_SET, &code, after, &ns.target, word + 1);
            // A plain store of a value that is no op! changes no word
            // the call's own look for an operator after it read. (A
            // global word's and a local's of the function being run, the
            // commonest, inline.)
            const u32 t = TYPE_OF(word + 1);
            looked = store_set_word(word, word + 1) && t != TYPE_OP && !tracing;
            *word = word[1];
        }
        stack::unwind_set_last();
        if (looked) {
            stack::top = stack::arguments + 1;
            return after;
        }
        return operand_tail(left, code, after, false, false);
    });
}

// native_statement of a native or action, and of any call right of an
// operator: the walk's frames of the statement (the set-word's, the
// operator's, the native's) written in one machine frame, each with the
// try point the walk gives it.
// (`native`: the caller knows the shape NATIVE_OPERAND and the callee a
// native's or action's; `refined` with it: a native's by a path naming
// refinements.)
template <bool native = false, bool refined = false, int nested = 0>
ZIR_WALK_INLINE inline i32 planned_native_statement(const Code& code, const NativeStatement& ns,
                                                           const Cell* fn, const Cell* args, const Cell* left_value) {
    if (!native && ns.shape == NATIVE_ALONE) return planned_native_call<nested>(code, ns, false, false, fn, args);
    if (!native && ns.shape == NATIVE_SET) return planned_native_set<false, nested>(code, ns, fn, args);
    // set_word_expression's way when an operator needs a call: the
    // set-word's frame over its cells, then the first round of infix_calls,
    // the right operand evaluated in a frame named by the operator.
    Cell* t = stack::top;
    t[1] = *left_value;
    *stack::call_top++ = stack::Frame{stack::FLAGS_BODY, ns.target.w2, stack::arguments, ns.target.w1, 0, {0}, 0};
    stack::arguments = t;
    *t = ns.target;
    Cell* left = t + 1;
    const Cell op = *word_slot(&ns.op_name);
    const i32 math = fast_math_op(&op);
    const i32 cmp = math < 0 ? fast_compare_op(&op) : -1;
    const u32 lt = TYPE_OF(left);
    stack::top = left + 1;
    *stack::call_top++ = stack::Frame{stack::FLAGS_BODY, ns.op_name.w2, stack::arguments, ns.op_name.w1, 0, {0}, 0};
    stack::arguments = left + 1;
    i32 p = operand_call_round<native, refined, nested>(code, ns, fn, args, left, op, math, cmp, lt);
    if (ZIR_LIKELY(stack::pending == 0)) {
        set_word_value(stack::arguments, stack::arguments + 1);
        *stack::arguments = stack::arguments[1];
    }
    stack::unwind_set_last();
    return p;
}

// native_statement set to a path: the set-path's frame opened as the walk
// opens it (expression's for `path: native args`, set_path_call's once the
// operators before `op` are done), the call made in it as for a set-word,
// then the store by eval_path, which reads the path's parts after the
// value, as the walk does. The store may run any code (a handler, a
// port's action), or raise: the expression's try point at the set-path.
[[gnu::noinline]] i32 set_path_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                                         const Cell* left_value) {
    return at_try_point(ns.at, [&] {
        check_machine_stack();
        Cell* result = stack::arguments;
        const Cell path = ns.target;
        stack::mark_body(u32(words.set_path), 0);
        i32 p;
        if (ns.shape == NATIVE_SET) {
            p = ZIR_LIKELY(ns.callee == CALLEE_NATIVE) ? planned_native_call(code, ns, false, true, fn, args)
                                                       : given_call(code, ns, ns.word, false, true, fn, args);
        } else {
            // infix_calls' first round (as planned_native_statement makes it
            // for a set-word): the right operand evaluated in a frame named
            // by the operator, then the operators after it.
            Cell* left = stack::push(left_value);
            const Cell op = *word_slot(&ns.op_name);
            const i32 math = fast_math_op(&op);
            const i32 cmp = math < 0 ? fast_compare_op(&op) : -1;
            const u32 lt = TYPE_OF(left);
            stack::mark_body(ns.op_name.w2, ns.op_name.w1);
            p = operand_call_round(code, ns, fn, args, left, op, math, cmp, lt);
        }
        if (ZIR_LIKELY(stack::pending == 0)) {
            if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_SET, &code, p, &path, stack::arguments);
            // (eval_path's own first step, without its call.)
            const Cell* r = ZIR_LIKELY(!tracing) ? short_path_set(&path, stack::arguments, true) : nullptr;
            if (r) {
                const Cell stored = *r;
                stack::set_last_top(&stored);
            } else {
                eval_path(&path, code, ns.at + 1, true, false, false, false, nullptr);
            }
        }
        stack::unwind_set_last();
        // (set_path_call looks for no operator after the statement.)
        return ns.shape == NATIVE_SET ? operand_tail(result, code, p, false, false) : p;
    });
}

}  // namespace

i32 protected_block(const Code& code, i32 p, i32 after, i32 from) {
    return at_try_point(p, [&] {
        Cell* left = stack::arguments;
        Cell* slot = stack::top;
        Cell name;
        open_conditional(code, p, 1, 0, slot, &name);
        // (Cleared however the call ends: an overflow may come before the
        // block is reached.)
        struct Resume {
            explicit Resume(i32 at) { protected_from = at; }
            ~Resume() { protected_from = -1; }
        } resume(from);
        row_entry(slot);
        close_call(slot, code, after, false, &name);
        return operand_tail(left, code, after, false, false);
    });
}

// A native's or action's call alone or set to a word, by its word
// (NATIVE_ALONE or NATIVE_SET, CALLEE_NATIVE, no set-path): entries of
// their own, so that the commonest statements pay for their own frames
// alone, not for the registers and stack the other shapes need.
i32 native_alone_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                           const Cell*) {
    return planned_native_call(code, ns, false, false, fn, args);
}

[[gnu::noinline]] i32 statement_operators(Cell* left, const Code& code, i32 p) {
    return operand_tail(left, code, p, false, false);
}

[[gnu::noinline]] i32 value_operators(Cell* left, const Code& code, i32 p) {
    return operand_tail(left, code, p, false, true);
}

[[gnu::noinline]] bool set_word_after_call(const Cell* word, const Cell* value) { return store_set_word(word, value); }

i32 native_set_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                         const Cell*) {
    return planned_native_set(code, ns, fn, args);
}

// A native's or action's call right of an operator, set to a word
// (NATIVE_OPERAND, CALLEE_NATIVE, no set-path): the same frames as
// native_statement's, by an entry of the shape's own.
i32 native_operand_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                             const Cell* left_value) {
    return planned_native_statement<true>(code, ns, fn, args, left_value);
}

// A native's or action's call alone by a path naming refinements
// (NATIVE_ALONE, CALLEE_REFINED, no set-path): native_statement's call,
// without its tests of the shape and the callee.
i32 native_refined_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                             const Cell*) {
    return path_call_made(code, ns, false, false, fn, args);
}

// The same call set to a word (NATIVE_SET), and right of an operator set to
// a word (NATIVE_OPERAND), no set-path: the frames of native_set_statement
// and native_operand_statement, the call the path's.
i32 native_refined_set_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                                 const Cell*) {
    return planned_native_set<true>(code, ns, fn, args);
}

i32 native_refined_operand_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                                     const Cell* left_value) {
    return planned_native_statement<true, true>(code, ns, fn, args, left_value);
}

i32 native_nested_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                            const Cell* left_value) {
    return planned_native_statement<false, false, 1>(code, ns, fn, args, left_value);
}

i32 native_nested_trail_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                                  const Cell* left_value) {
    return planned_native_statement<false, false, 2>(code, ns, fn, args, left_value);
}

i32 native_statement(const Code& code, const NativeStatement& ns, const Cell* fn, const Cell* args,
                     const Cell* left_value) {
    if (ZIR_UNLIKELY(ns.to_path)) return set_path_statement(code, ns, fn, args, left_value);
    // (A function's or a path's call right of an operator: the same
    // frames, the call the walk's own.)
    if (ZIR_LIKELY(ns.callee == CALLEE_NATIVE) || ns.shape == NATIVE_OPERAND)
        return planned_native_statement(code, ns, fn, args, left_value);
    if (ns.shape == NATIVE_SET) {
        // set_word_call's way (set_word_expression takes no call).
        return at_try_point(ns.at, [&] {
            check_machine_stack();
            Cell* left = stack::arguments;
            const Cell word = *cell_at(code, ns.at);
            stack::mark_body(word.w2, word.w1);
            stack::push(&word);
            const i32 after = given_call(code, ns, ns.word, false, true, fn, args);
            if (ZIR_LIKELY(stack::pending == 0)) {
                if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_SET, &code, after, &word, stack::arguments + 1);
                set_word_value(stack::arguments, stack::arguments + 1);
                *stack::arguments = stack::arguments[1];
            }
            stack::unwind_set_last();
            return operand_tail(left, code, after, false, false);
        });
    }
    return given_call(code, ns, ns.word, false, false, fn, args);
}

namespace {

// The most refinements a path may name for refined_arguments to lay its
// call out (more go to the full call).
constexpr i32 LAID_REFINEMENTS = 8;

// plain_arguments for a function called by a path naming refinements from
// its element `index` on: the leading arguments and the cells of the
// refinements laid out as a call naming none leaves them, then each
// refinement the path names set, its arguments laid out from the code as
// plain expressions, in the path's order; `*extra` is then the count of the
// frame's cells after the leading arguments (frame_tail's). One pass over
// the argument cache lays the cells out, counts them and finds the
// refinements the path names. -1, having changed nothing anyone sees, where
// the full call must be made: any other element (a get-word, a refinement
// the function has not, one named twice), an argument that is no plain
// expression or of a type its argument list refuses, or what
// plain_arguments refuses.
i32 refined_arguments(Cell* slot, const Code& code, i32 p, i32 lead, u32 plan, u32 cache, const Cell* path,
                      i32 index, bool typed, i32* extra) {
    if ((tracing | held) || !machine_stack_fine() ||
        (slot->header & (function::TRACE | function::NO_TRACE)))
        return -1;
    // Nothing runs here that could move a buffer.
    SeriesBuffer* ps = node_buffer(path->w2);
    const Cell* elements = series::head_cells(ps) + path->w1;
    const i32 named = cells_in(ps) - i32(path->w1) - index;
    if (named > LAID_REFINEMENTS) return -1;
    for (i32 i = 0; i < named; i++)
        if (TYPE_OF(elements + index + i) != TYPE_WORD) return -1;
    SeriesBuffer* cs = node_buffer(cache);
    const Cell* cells = series::head_cells(cs);
    const i32 count = cells_in(cs);
    Cell* values = slot + 1;
    // Each entry after the leading ones takes at most one cell but the
    // count of locals, which takes as many as the plan's.
    const i32 most = count - lead + i32((plan >> 8) & PLAN_MAX_EXTRA);
    if (values + lead + most + 1 + stack::OVERFLOW_MARGIN >= stack::limit) return -1;
    const Span s = span_of(code);
    i32 q = p;
    for (i32 k = 0; k < lead && q >= 0; k++) q = plain_argument(s, q, values + k);
    if (q < 0 || (typed && !typed_arguments_fit(values, lead, cache))) return -1;
    // The refinements' cells and the locals, as lay_out_refinements lays
    // them out; the frame cell and cache entry of each refinement named.
    i32 at[LAID_REFINEMENTS], entry[LAID_REFINEMENTS];
    for (i32 i = 0; i < named; i++) entry[i] = -1;
    Cell* out = values + lead;
    for (i32 k = lead; k < count; k++) {
        const Cell* e = cells + k;
        const u32 t = TYPE_OF(e);
        if (t == TYPE_REFINEMENT) {
            for (i32 i = 0; i < named; i++) {
                if (elements[index + i].w2 != e->w2) continue;
                // Named twice.
                if (entry[i] >= 0) return -1;
                entry[i] = k;
                at[i] = i32(out - values);
            }
            *out++ = logic::false_value;
        } else if (t == TYPE_TYPESET) {
            if (arg_mode(e) != 3) *out++ = none::value;
        } else if (t == TYPE_INTEGER && i32(e->w2) > 0) {
            *out++ = logic::false_value;
            for (i32 j = 1; j < i32(e->w2); j++) *out++ = none::value;
        }
    }
    *extra = i32(out - values) - lead;
    for (i32 i = 0; i < named; i++) {
        const i32 k = entry[i];
        if (k < 0) return -1;
        const i32 a = at[i];
        // (The same refinement spelt twice in the path: set already.)
        if (TYPE_OF(values + a) == TYPE_LOGIC && values[a].w1) return -1;
        values[a] = logic::true_value;
        i32 cell = a + 1;
        for (i32 j = k + 1; j < count && TYPE_OF(cells + j) == TYPE_TYPESET; j++) {
            if (arg_mode(cells + j) != 0) return -1;
            q = plain_argument(s, q, values + cell);
            if (q < 0 || !typeset::has_q(cells + j, TYPE_OF(values + cell))) return -1;
            cell++;
        }
    }
    return q;
}

// The arguments of the refinement at cache cell k of a native's call, as
// activate takes them (fetching may move the cache: it is read again).
[[gnu::noinline]] void native_refinement_arguments(Call& c, i32 k) {
    for (i32 j = k + 1; refinement_arg_q(c, j); j++) {
        const u32 mode = arg_mode(cache_cell(c, j));
        if (mode == 0 && ZIR_LIKELY(!tracing) && c.p < end_of(c.code)) {
            // A value written, a word holding a plain value or a get-word's
            // value, with no operator after it: pushed as expression_at
            // pushes it, nothing run between the reads.
            const Cell* at = cell_at(c.code, c.p);
            const u32 t = TYPE_OF(at);
            const Cell* v = t == TYPE_WORD       ? plain_held(word_slot(at))
                            : t == TYPE_GET_WORD ? word_slot(at)
                            : (LITERAL_TYPES & type_bit(t)) ? at
                                                            : nullptr;
            if (v && !op_at(c.code, c.p + 1)) {
                stack::push(v);
                c.p++;
                check(c, j, stack::top - 1);
                if (ZIR_UNLIKELY(stack::pending != 0)) return;
                continue;
            }
        }
        fetch(c, j, mode);
        if (ZIR_LIKELY(stack::pending == 0)) check(c, j, stack::top - 1);
        if (ZIR_UNLIKELY(stack::pending != 0)) return;
    }
}

// Cells of argument caches where a refinement was found by its spelling,
// by a hash of the spelling and the cache (native_path_refinements).
constexpr u32 REFINEMENT_HINTS = 256;
u16 refinement_hints[REFINEMENT_HINTS];

// path_refinements for a native's call outside `apply`: the same reads,
// order and errors, a refinement found by its spelling inline.
ZIR_WALK_INLINE inline void native_path_refinements(Call& c, const Cell* path, i32 index) {
    const i32 count = block::cell_count(node_buffer(path->w2));
    const i32 head = i32(path->w1) < count ? i32(path->w1) : count;
    const Code pc{path->w2, TYPE_OF(path), head, count};
    for (i32 i = head + index; i < end_of(pc); i++) {
        const Cell e = *block::cell_at(pc.node, i);
        if (TYPE_OF(&e) != TYPE_WORD) {
            // A get-word, or an element that names no refinement.
            path_refinements(c, path, i - head);
            return;
        }
        SeriesBuffer* s = node_buffer(c.cache);
        const Cell* cells = series::head_cells(s);
        const i32 n = cells_in(s);
        // The cell where this spelling was found last in a cache that hashed
        // alike is tried first: an argument list names no refinement twice,
        // so a refinement of this spelling there is the one.
        u16& hint = refinement_hints[((e.w2 * 0x9E3779B1u) ^ c.cache) & (REFINEMENT_HINTS - 1)];
        i32 k = hint;
        if (k >= n || cells[k].w2 != e.w2 || TYPE_OF(cells + k) != TYPE_REFINEMENT) {
            k = 0;
            while (k < n && (cells[k].w2 != e.w2 || TYPE_OF(cells + k) != TYPE_REFINEMENT)) k++;
            if (k == n) {
                // Spelt otherwise.
                path_refinements(c, path, i - head);
                return;
            }
            hint = u16(k);
        }
        const i32 ordinal = i32(cells[k].w3);
        if (ordinal < 1 || ordinal > c.nrefs) fire(ERR_SCRIPT, "bad-func-def", path);
        if (c.refs[ordinal - 1] >= 0) fire(ERR_SCRIPT, "dup-refine", path);
        c.refs[ordinal - 1] = i32(stack::top - stack::arguments);
        if (k + 1 < n && TYPE_OF(cells + k + 1) == TYPE_TYPESET && arg_mode(cells + k + 1) < 3) {
            native_refinement_arguments(c, k);
            if (ZIR_UNLIKELY(stack::pending != 0)) return;
        }
    }
}

// refined_call of a native or action with a row (no literal argument, no
// conditional): the leading arguments gathered against the row, then the
// path's refinements as the full call reads them, then the entry with their
// positions. `cache` is the argument cache of the native's record.
ZIR_WALK_INLINE inline i32 refined_native_run(Cell* slot, const Code& code, i32 position, const Cell* name,
                                                     const Cell* path, i32 index, const NativePlan& row, u32 cache) {
    check_machine_stack();
    Call c;
    c.fn = slot;
    c.type = TYPE_OF(slot);
    c.native = true;
    c.cache = cache;
    c.count = block::cell_count(node_buffer(c.cache));
    c.code = code;
    c.infix = false;
    c.mode = 0;
    c.nrefs = i32(row.extra);
    c.name = any_word_q(TYPE_OF(name)) ? *name : anon_word;
    c.name.header &= ~FLAG_NEW_LINE;
    stack::top = slot + 1;
    stack::mark_body(c.name.w2, c.name.w1);
    i32 p = row_arguments(slot, code, position, &c.name, row, false);
    if (ZIR_LIKELY(stack::pending == 0)) {
        for (i32 i = 0; i < MAX_REFINEMENTS; i++) c.refs[i] = -1;
        c.start = position;
        c.p = p;
        native_path_refinements(c, path, index);
        p = c.p;
    }
    if (ZIR_LIKELY(stack::pending == 0)) {
        if (ZIR_UNLIKELY(tracing)) {
            // An argument turned tracing on.
            Cell fn = *slot;
            trace_event(EVENT_CALL, &code, position, &c.name, &fn);
        }
        call_entry(slot, c.refs);
    }
    close_call(slot, code, p, true, &c.name);
    return p;
}

// The row of a native or action that refined_native_run can call, and its
// argument cache; null when there is none (a literal argument, a
// conditional, the argument cache or the plan not made yet).
ZIR_WALK_INLINE inline const NativePlan* refined_row(const Cell* fn, u32* cache) {
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return nullptr;
    const u32 plan = cached->w3;
    if ((plan & (PLAN_KNOWN | PLAN_GENERAL | PLAN_ROW)) != (PLAN_KNOWN | PLAN_ROW)) return nullptr;
    const NativePlan* row = &native_plans[plan & PLAN_ROW_MASK];
    if (row->literal || row->conditional) return nullptr;
    *cache = cached->w2;
    return row;
}

[[gnu::noinline]] i32 refined_native_call(Cell* slot, const Code& code, i32 position, const Cell* name,
                                          const Cell* path, i32 index) {
    Cell* cached = series::head_cells(node_buffer(slot->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return -1;
    if (ZIR_UNLIKELY(!(cached->w3 & PLAN_KNOWN))) make_call_plan(cached, true, slot);
    u32 cache;
    const NativePlan* row = refined_row(slot, &cache);
    if (!row) return -1;
    return refined_native_run(slot, code, position, name, path, index, *row, cache);
}

// The call of a path at `p` whose head word holds `head` (read by the
// caller with nothing run since), made by `run(slot, base, word)` with the
// path and the callee pushed (`base`, `slot`): the try point, the result
// where the walk leaves it in place of both, the tracer's exit event when an
// argument turned tracing on, then the operators after it.
template <class Run>
ZIR_WALK_INLINE inline i32 path_call_expression(const Code& code, i32 p, bool prefix_only, bool push,
                                                       const Cell* head, Run run) {
    const Cell* at = cell_at(code, p);
    SeriesBuffer* s = node_buffer(at->w2);
    const i32 first = i32(at->w1), n = cells_in(s) - first;
    const Cell fn = *head, path = *at, word = series::head_cells(s)[first];
    return at_try_point(p, [&] {
        check_machine_stack();
        Cell* left = push ? stack::top : stack::arguments;
        Cell* base = stack::push(&path);
        Cell* slot = stack::push(&fn);
        const i32 after = run(slot, base, &word);
        if (ZIR_UNLIKELY(stack::pending != 0)) return after;
        const Cell result = *slot;
        stack::top = base;
        put_result(&result, push);
        if (ZIR_UNLIKELY(tracing)) {
            // (An argument turned tracing on: the walk's last event.)
            const Code pc{path.w2, TYPE_OF(&path), first, first + n};
            trace_event(EVENT_EXIT, &pc, -1, nullptr, nullptr);
        }
        return operand_tail(left, code, after, prefix_only, push);
    });
}

// A path whose head word holds a native or action (`head`, its value, read
// by the caller with nothing run since), met by the walk's first step while
// tracing is off (`copy/part b 3`, `find/case s x`): when the native has a
// row, the call that eval_path makes through refinement_path_call, without
// the expression's general step and the path's look-ups on the way: the
// same try point, the path kept on the stack below the call, the result
// where the walk leaves it, then the operators after it. Otherwise the
// whole machinery. (Loop plans call a native's path statement through here
// too.)
[[gnu::noinline]] i32 native_path_expression(const Code& code, i32 p, bool prefix_only, bool push, const Cell* head) {
    u32 cache = 0;
    const NativePlan* row = refined_row(head, &cache);
    if (!row) return expression_caught(code, p, prefix_only, push, false);
    return path_call_expression(code, p, prefix_only, push, head, [&](Cell* slot, Cell* base, const Cell* word) {
        return refined_native_run(slot, code, p + 1, word, base, 1, *row, cache);
    });
}

// Whether refined_call takes a call of `fn`, a function, while tracing is
// off (its plan made, neither general nor an entry's): it then answers no -1.
ZIR_WALK_INLINE inline bool refined_call_takes(const Cell* fn) {
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return false;
    const u32 plan = cached->w3;
    return (plan & (PLAN_KNOWN | PLAN_GENERAL | PLAN_ENTRY)) == PLAN_KNOWN;
}

// native_path_expression for a path whose head word holds a function
// written in the language (`f/only x`, `replace/all s a b`): the call that
// eval_path makes through refinement_path_call, without the expression's
// general step and the path's look-ups, when refined_call takes it; else
// the whole machinery.
[[gnu::noinline]] i32 function_path_expression(const Code& code, i32 p, bool prefix_only, bool push,
                                               const Cell* head) {
    if (!refined_call_takes(head)) return expression_caught(code, p, prefix_only, push, false);
    return path_call_expression(code, p, prefix_only, push, head, [&](Cell* slot, Cell* base, const Cell* word) {
        return refined_call(slot, code, p + 1, word, base, 1);
    });
}

}  // namespace

i32 refined_call(Cell* slot, const Code& code, i32 position, const Cell* name, const Cell* path, i32 index) {
    if (ZIR_UNLIKELY(tracing)) return -1;
    if (TYPE_OF(slot) == TYPE_NATIVE || TYPE_OF(slot) == TYPE_ACTION)
        return refined_native_call(slot, code, position, name, path, index);
    if (TYPE_OF(slot) != TYPE_FUNCTION) return -1;
    Cell* cached = series::head_cells(node_buffer(slot->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return -1;
    u32 plan = cached->w3;
    if (ZIR_UNLIKELY(!(plan & PLAN_KNOWN))) plan = make_call_plan(cached, false, slot);
    if (plan & (PLAN_GENERAL | PLAN_ENTRY)) return -1;
    check_machine_stack();
    const u32 cache = cached->w2;
    // (The record never changes once made: its body is the one the call runs.)
    const Cell body = cached[function::RECORD_BODY - 1];
    if ((plan & (PLAN_PLAIN_ARGS | PLAN_ENTRY | PLAN_TYPE_TEST)) == PLAN_PLAIN_ARGS) {
        const i32 lead = i32(plan & PLAN_MAX_LEAD);
        i32 extra = 0;
        bool frameless = (plan & PLAN_PLAIN_BODY) != 0;
        if (!frameless && !(plan & (PLAN_SETS | PLAN_FRAMELESS_REFUSED)) && body_plans) {
            // A body known not to run without a frame is remembered in the
            // record (nothing has run since it was read), as the direct call
            // remembers it.
            frameless = !plans::frameless_refused(&body);
            if (!frameless) cached->w3 = plan | PLAN_FRAMELESS_REFUSED;
        }
        i32 q = refined_arguments(slot, code, position, lead, plan, cache, path, index,
                                  (plan & PLAN_TYPED_ARGS) != 0, &extra);
        if (q >= 0 && frameless) {
            // Without a frame, as the direct call makes one naming no refinement.
            const i32 after = (plan & PLAN_PLAIN_BODY)
                                  ? plain_call(slot, code, position, true, lead, extra, &body, cache, q)
                                  : plans::planned_call(slot, code, position, true, lead, extra, &body, cache, q);
            if (after >= 0) return after;
            // (A plan that gave up may have changed the values.)
            q = refined_arguments(slot, code, position, lead, plan, cache, path, index,
                                  (plan & PLAN_TYPED_ARGS) != 0, &extra);
        }
        if (q >= 0) {
            // In its frame, opened over the values laid out: their
            // evaluation could not fail nor be seen, so the frame shows
            // what the full call's would.
            Cell word = any_word_q(TYPE_OF(name)) ? *name : anon_word;
            word.header &= ~FLAG_NEW_LINE;
            stack::top = slot + 1;
            stack::mark(word.w2, word.w1, (plan & PLAN_LIBRARY) ? stack::FRAME_FUNCTION : stack::FLAGS_CALL);
            stack::top = slot + 1 + lead + extra;
            run_body(slot, &body, &word, (plan & PLAN_LIBRARY) != 0, false, (plan & PLAN_PLAIN_BODY) != 0,
                     (plan & PLAN_NATIVE_BODY) != 0);
            close_call(slot, code, q, true, &word);
            return q;
        }
    }
    Call c;
    c.fn = slot;
    c.type = TYPE_FUNCTION;
    c.native = false;
    c.cache = cache;
    c.count = block::cell_count(node_buffer(cache));
    c.code = code;
    c.infix = false;
    c.mode = 0;
    c.name = any_word_q(TYPE_OF(name)) ? *name : anon_word;
    c.name.header &= ~FLAG_NEW_LINE;
    stack::top = slot + 1;
    stack::mark(c.name.w2, c.name.w1, (plan & PLAN_LIBRARY) ? stack::FRAME_FUNCTION : stack::FLAGS_CALL);
    const i32 lead = i32(plan & PLAN_MAX_LEAD);
    i32 p = lead_arguments(slot, code, position, &c.name, plan, cache);
    if (ZIR_LIKELY(stack::pending == 0)) {
        unused_refinements(cache, lead);
        // The path's elements are read only now, as the full call reads
        // them: the arguments may have changed the path.
        c.start = position;
        c.p = p;
        path_refinements(c, path, index);
        p = c.p;
    }
    if (ZIR_LIKELY(stack::pending == 0)) {
        function::push_unused_refinement(i32((plan >> 8) & PLAN_MAX_EXTRA));
        if (ZIR_UNLIKELY(tracing)) {
            // An argument turned tracing on.
            Cell fn = *slot;
            trace_event(EVENT_CALL, &code, position, &c.name, &fn);
        }
        run_body(slot, &body, &c.name, (plan & PLAN_LIBRARY) != 0, false, true, (plan & PLAN_NATIVE_BODY) != 0);
    }
    close_call(slot, code, p, true, &c.name);
    return p;
}

NativePlan native_plans[NATIVE_PLAN_ROWS];
i32 native_plan_count = 0;
i32 no_refinements[MAX_REFINEMENTS];
i32 conditional_slots[4] = {};
i32 block_test_slots[3] = {};
NativeSlot native_slots[NATIVE_SLOTS];
Cell native_slot_values[NATIVE_SLOTS];

void fill_frame(const Cell* fn_in, i32 given) {
    collector::RootCell fn(*fn_in);
    u32 cache = arg_cache(fn.get());
    i32 count = block::cell_count(node_buffer(cache));
    // A function taking fewer arguments than it is handed: the cells past
    // its own arguments are dropped, so that none of them stands in for a
    // refinement or a local.
    i32 own = 0;
    for (i32 k = 0; k < count; k++) {
        const Cell* e = block::cell_at(cache, k);
        if (TYPE_OF(e) != TYPE_TYPESET) break;
        if (arg_mode(e) != 3) own++;
    }
    if (given > own) {
        stack::top -= given - own;
        given = own;
    }
    i32 k = 0, seen = 0;
    for (; k < count; k++) {
        const Cell* e = block::cell_at(cache, k);
        u32 t = TYPE_OF(e);
        if (t == TYPE_INTEGER) {
            function::push_unused_refinement(integer::get(e));
            break;
        }
        if (t == TYPE_TYPESET && arg_mode(e) == 3) continue;
        if (seen++ < given) continue;
        stack::push(t == TYPE_REFINEMENT ? &logic::false_value : &none::value);
    }
    i32 words = context::word_count(context::cell_of(fn->w1));
    while (stack::top - stack::arguments < words) stack::push(&none::value);
}

// --- Routines ------------------------------------------------------------------------------------

// An entry already in the table keeps its index: the library booted again
// (a suite of tests of its own) defines the same routines again.
i32 add_routine(Routine entry) {
    for (i32 i = 0; i < routine_count; i++)
        if (routines[i] == entry) return i + 1;
    if (routine_count >= ROUTINES_SIZE) ZIR_FAULT(runtime::FAULT_OUT_OF_MEMORY);
    routines[routine_count++] = entry;
    return routine_count;
}

void exec_routine(const Cell* routine_in) {
    const Cell r = *routine_in;
    i32 arity = routine::get_arity(&r);
    const Cell* code = function::record_cell(&r, function::RECORD_CODE);
    i32 index = TYPE_OF(code) == TYPE_INTEGER ? integer::get(code) : 0;
    if (index < 1 || index > routine_count || !routines[index - 1]) fire(ERR_INTERNAL, "not-done");
    Routine entry = routines[index - 1];
    RoutineValue args[MAX_ROUTINE_ARGS];
    if (r.header & routine::POINTER_ARGS) {
        for (i32 i = 0; i < arity; i++) args[i].cell = stack::arguments + i;
        stack::mark_native(u32(stack::body_symbol));
        RoutineValue answer = guard_memory([&] { return entry(args, arity); });
        Cell result = answer.cell ? *answer.cell : unset::value;
        stack::unwind_last();
        stack::set_last_top(&result);
        return;
    }
    // The type blocks of the arguments, from the last argument back.
    u32 spec = r.w2;
    i32 n = block::cell_count(node_buffer(spec));
    i32 arg = arity;
    for (i32 i = n - 1; i >= 0; i--) {
        const Cell* item = block::cell_at(spec, i);
        if (TYPE_OF(item) != TYPE_WORD) continue;
        arg--;
        if (arg < 0) break;
        Cell* value = stack::arguments + arg;
        if (i + 1 < n && TYPE_OF(block::cell_at(spec, i + 1)) == TYPE_BLOCK) {
            const Cell types = *block::cell_at(spec, i + 1);
            if (block::zs_length_q(&types) < 1 || TYPE_OF(block::cell_at(types.w2, types.w1)) != TYPE_WORD)
                fire(ERR_SCRIPT, "invalid-type-spec");
            const Cell type_word = *block::cell_at(types.w2, types.w1);
            if (resolved(&type_word) != words.any_type) {
                const Cell* allowed = context::get(&type_word);
                bool ok = TYPE_OF(allowed) == TYPE_TYPESET ? typeset::has_q(allowed, TYPE_OF(value))
                          : TYPE_OF(allowed) == TYPE_DATATYPE ? allowed->w1 == TYPE_OF(value)
                                                               : false;
                if (!ok) {
                    Cell caller, datatype;
                    const Cell word = *item;
                    stack::caller_name(&caller);
                    datatype::make_at(&datatype, TYPE_OF(value));
                    fire(ERR_SCRIPT, "expect-arg", &caller, &datatype, &word);
                }
            }
        }
        switch (TYPE_OF(value)) {
            case TYPE_LOGIC: args[arg].i = value->w1 ? 1 : 0; break;
            case TYPE_INTEGER: args[arg].i = integer::get(value); break;
            case TYPE_FLOAT: args[arg].f = float_::get(value); break;
            default: args[arg].cell = value; break;
        }
    }
    RoutineValue answer = guard_memory([&] { return entry(args, arity); });
    const Cell* returns = function::record_cell(&r, routine::RECORD_RETURN);
    i32 type = TYPE_OF(returns) == TYPE_INTEGER ? integer::get(returns) : routine::RETURNS_NONE;
    switch (type) {
        case routine::RETURNS_LOGIC: logic::make_at(stack::arguments, answer.i != 0); break;
        case routine::RETURNS_INTEGER: integer::make_at(stack::arguments, answer.i); break;
        case TYPE_FLOAT: float_::make_at(stack::arguments, answer.f); break;
        default: {
            // No result type: the entry answers the address of its result
            // cell, or null for unset, as a routine taking cells does.
            Cell result = answer.cell ? *answer.cell : unset::value;
            *stack::arguments = result;
            break;
        }
    }
    stack::keep();
}

// --- The datatypes' entries into the interpreter -----------------------------------------------

namespace {

// A comparator function! of sort, its two arguments pushed in its frame.
void comparator_hook(const Cell* function) {
    collector::RootCell fn(*function);
    fill_frame(fn.get(), 2);
    call_function(fn.get(), 0, &anon_word, 0);
    stack::raise_pending();
}

// A change handler or port actor, its frame complete.
void call_hook(const Cell* function, u32 ctx, const Cell* name, i32 flags) {
    call_function(function, ctx, name, flags);
    stack::raise_pending();
}

// The spec block of make object! and make error!.
void eval_hook(const Cell* block, Cell* result) {
    Cell* mark = stack::top;
    eval_block(block, false);
    stack::raise_pending();
    *result = *mark;
    stack::top = mark;
}

// A trace callback of the lexer: its arguments and locals are the cells
// from `args` to the top; the answer goes to args[0].
void lexer_hook(const Cell* callback, Cell* args) {
    Cell* end = stack::top;
    collector::RootCell fn(*callback);
    stack::top = args;
    if (TYPE_OF(fn.get()) == TYPE_ROUTINE) {
        stack::mark_body(u32(stack::anon_symbol), 0);
        stack::top = end;
        exec_routine(fn.get());
        stack::unwind_last();
    } else {
        if (TYPE_OF(fn.get()) != TYPE_FUNCTION) fire(ERR_SCRIPT, "invalid-arg", fn.get());
        stack::mark_func(u32(stack::anon_symbol), 0, fn->w1);
        stack::top = end;
        // One cell per word of its context, whatever the lexer pushed.
        i32 words = context::word_count(context::cell_of(fn->w1));
        while (stack::top - stack::arguments < words) stack::push(&none::value);
        stack::top = stack::arguments + words;
        call_function(fn.get(), 0, &anon_word, 0);
        stack::unwind_func_last();
    }
    stack::raise_pending();
}

// Where an error happened: `where`, the call-stack position, `near`; and the
// tracer's error event. An error raised while this runs (by the tracer) is
// thrown as it is, without coming back here.
bool reporting = false;

void raise_hook(LanguageError& e, bool fired) {
    if (reporting) return;
    struct Flag {
        Flag() { reporting = true; }
        ~Flag() { reporting = false; }
    } flag;
    Cell* err = &e.error;
    // The caller's word first: finding it may allocate (a global word made
    // for it), so the fields are read after.
    Cell name;
    const bool called = stack::call_top > stack::call_bottom;
    if (called) stack::caller_name(&name);
    Cell* fields = error::field(err, 0);
    if (called && TYPE_OF(fields + error::FIELD_WHERE) == TYPE_NONE) fields[error::FIELD_WHERE] = name;
    stack::record_position_in(fields + error::FIELD_STACK);
    if (TYPE_OF(fields + error::FIELD_NEAR) == TYPE_NONE) near_position(fields + error::FIELD_NEAR);
    if (fired && tracing) trace_event(EVENT_ERROR, nullptr, 0, nullptr, err);
}

void mark_state() {
    collector::mark_values(&tracer, &tracer + 1);
    collector::mark_values(&anon_word, &anon_word + 1);
    collector::mark_values(native_slot_values, native_slot_values + NATIVE_SLOTS);
}

}  // namespace

void run_lexer_callback(const Cell* callback, Cell* args) { lexer_hook(callback, args); }

// --- Start-up and the top level -------------------------------------------------------------

const char* set_machine_stack(const void* low, size_t size) {
    const char* old = stack_floor;
    size_t margin = size / 16 > MACHINE_MARGIN_MIN ? size / 16 : MACHINE_MARGIN_MIN;
    stack_floor = static_cast<const char*>(low) + margin;
    tracer_machine_room = margin / 2;
    arm_machine_limit();
    return old;
}

const char* set_machine_stack() {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        if (pthread_attr_getstack(&attr, &base, &size) != 0) base = nullptr;
        pthread_attr_destroy(&attr);
    }
    if (base) return set_machine_stack(base, size);
    arm_machine_limit();
    return stack_floor;
}

void restore_machine_stack(const char* limit) {
    stack_floor = limit;
    tracer_machine_room = MACHINE_MARGIN_MIN / 2;
    arm_machine_limit();
}

void init() {
    static bool registered = false;
    if (!registered) {
        collector::register_(mark_state);
        registered = true;
    }
    auto w = [](const char* spelling) { return symbol::resolve(symbol::make(spelling)); };
    words = Words{w("system"), w("system-global"), symbol::make("set-path"), w("local"), w("return"), w("any-type!")};
    word::make_at(stack::anon_symbol, &anon_word);
    cell::init(&tracer, TYPE_NONE);
    tracing = trace_allowed = held = false;
    hot_context = 0;
    hot_values = nullptr;
    trace_mask = ALL_EVENTS;
    tracer_locals = 0;
    init_trace();
    plans::init();
    block::call_comparator = comparator_hook;
    object::eval_block = eval_hook;
    object::call_function = call_hook;
    object::fill_frame = fill_frame;
    zir::raise_hook = interpreter::raise_hook;
    zir::try_waits = try_waits_now;
    zir::may_pend = may_pend_now;
    zir::pend_error = pend_error_now;
    if (!stack_floor) set_machine_stack();
    for (i32& r : no_refinements) r = -1;
    for (i32 n = 0; n < NATIVE_SLOTS; n++) {
        native_slots[n] = NativeSlot{0, 0};
        cell::init(&native_slot_values[n], TYPE_UNSET);
    }
    const char* conditional_words[4] = {nullptr, "if", "unless", "either"};
    for (i32 kind = COND_IF; kind <= COND_EITHER; kind++) {
        conditional_slots[kind] = 0;
        for (const natives::Manifest& m : natives::manifest)
            if (std::strcmp(m.word, conditional_words[kind]) == 0) conditional_slots[kind] = m.slot;
    }
    const char* block_test_words[3] = {nullptr, "any", "all"};
    for (i32 kind = TEST_ANY; kind <= TEST_ALL; kind++) {
        block_test_slots[kind] = 0;
        for (const natives::Manifest& m : natives::manifest)
            if (std::strcmp(m.word, block_test_words[kind]) == 0) block_test_slots[kind] = m.slot;
    }
}

int report_uncaught(const LanguageError& e) {
    // When the report itself runs out of memory (or a print hook raises),
    // the error is named as it is, from memory we already have, and the
    // program still ends as the error says.
    auto name_it = [&e] {
        console::write_c_string("*** ");
        console::write_c_string(category_name(e.category));
        console::write_c_string(" error: ");
        console::write_c_string(e.id);
        console::write_c_string("\n");
        console::flush();
    };
    try {
        stack::KeepTop restore;
        Cell* text = stack::push_slot();
        cell::init(text, TYPE_UNSET);
        string::make_at(text, 64, 1);
        if (TYPE_OF(&e.error) == TYPE_ERROR) {
            const Cell error = e.error;
            actions::form(&error, text, nullptr, PART_UNLIMITED);
        } else {
            string::append_literal(text, "*** ");
            string::append_literal(text, category_name(e.category));
            string::append_literal(text, " error: ");
            string::append_literal(text, e.id);
        }
        print_hooks::call_string_hooks(text, true);
    } catch (const LanguageError&) {
        name_it();
    } catch (const std::bad_alloc&) {
        name_it();
    }
    return -2;
}

}  // namespace interpreter
}  // namespace zir
