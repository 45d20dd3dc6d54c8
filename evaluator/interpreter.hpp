// The interpreter: evaluates blocks of values expression by expression.
//
// Code is a series of cells (a block!, a paren!, or a path's elements for
// its refinements) walked by position. Positions are cell indexes into the
// series' buffer, never addresses: any allocation may move the buffer, and
// the code being run may be changed by the code itself (a function that
// clears its own body). Every read goes through the node and stops at the
// series' current tail. The series walked is kept alive by the frame that
// walks it (stack::Frame::code).
//
// Results travel on the value stack (datatypes/stack.hpp). Each routine takes
// a `push` flag: with it, the result is pushed as a new cell (arguments being
// gathered); without it, it is written into the first cell at
// `stack::arguments` and the top is set just above (a statement's result).
//
// Infix operators bind left to right without precedence: the right operand of
// an operator is one value or prefix call, the arguments of a prefix call are
// whole expressions. `1 + 2 * 3` is 9; `add 1 2 * 3` is 7.
//
// break, continue, return, exit and throw are pending exits (datatypes/stack.hpp): the
// loops here test `stack::pending` after every step and leave at once.
// Errors are C++ exceptions (runtime/fire.hpp).
//
// Tracing: while `tracing` is set, each step reports an event to the tracer,
// a function! of the language (interpreter_trace.cpp). Code of the library
// (series flagged SERIES_LIBRARY) runs untraced and does not move the `near`
// position errors report; the user code it evaluates is traced.
#pragma once

#include <optional>

#include "datatypes/stack.hpp"
#include "runtime/cell.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace interpreter {

// --- State -------------------------------------------------------------------------

// The user code expression being evaluated, where errors are `near`: a
// block! whose head is the expression's start, or none! when no user code
// runs (library code moves no position).
void near_position(Cell* out);

// Tracing (see interpreter_trace.cpp).
extern bool tracing;          // events are sent
extern bool trace_allowed;    // a tracer is installed: functions flagged TRACE turn tracing on
// Whether events reach the tracer at all: `trace off` inside a trace clears
// it. Unlike `tracing`, no scope puts it back; each `do/trace` sets it.
extern bool delivering;
extern Cell tracer;           // the tracer function!, or none!
extern u32 trace_mask;        // the events the tracer asked for
extern i32 tracer_locals;     // the cells of its /local refinement and locals

// The integer of `system/state/callbacks/bits`, which says for which
// callbacks tracing stays on; null (no system object yet): none.
extern i32 (*callback_bits)();

// The innermost `try` running: the frame it opened and the count of C++
// catchers (`error_catchers`) open when it began. An error raised while
// that count is unchanged, no tracer installed and no exit pending is
// raised as a `TryBoundError` and carried on as a pending exit aimed at
// the frame. A try that must catch its errors as C++ exceptions
// (`try/keep`, which builds the call trace while the frames of the error
// are there; any try while a tracer is installed) counts no catchers (~0u),
// and hides the trys below it.
struct TryTarget {
    stack::Frame* frame = nullptr;
    u32 catchers = ~0u;
};
extern TryTarget try_target;
// The scope of a try whose frame is the newest: it is the innermost until
// the scope ends, however it ends.
struct TryScope {
    TryTarget saved = try_target;
    TryScope(bool pending_errors) {
        try_target.frame = stack::call_top - 1;
        try_target.catchers = pending_errors && !trace_allowed ? error_catchers : ~0u;
    }
    ~TryScope() { try_target = saved; }
    TryScope(const TryScope&) = delete;
    TryScope& operator=(const TryScope&) = delete;
};

// --- Code ------------------------------------------------------------------------

// A series being walked: its node, datatype, head and the tail the walk stops
// at (it stops earlier when the series has become shorter).
struct Code {
    u32 node;
    u32 type;
    i32 head;
    i32 tail;
};

// The code of a block value, its head clamped to the tail.
Code code_of(const Cell* block);
// Where a walk must stop now: the tail, or the series' current end.
i32 end_of(const Code& code);
// The code as a series value (head at the code's head).
void code_value(const Code& code, Cell* out);

// The value cell of a word, without raising: null when the word is unbound,
// not looked up yet, or its function is not running (context::get then says
// why). Good until the next allocation.
Cell* word_value_q(const Cell* word);
// What evaluating a paren or block of one get-word, or of one value that
// stands for itself, answers, where the evaluation could do nothing else:
// no trace events to send, no step budget to count, the word's value there.
// Null otherwise: the block is to be evaluated. Good until the next
// allocation.
const Cell* lone_value(const Cell* block);
// The value a path of a word and up to seven elements reaches, read without
// the walk of eval_path: each element an element within a block (an integer
// or a get-word holding one), the field of an object the element word is
// bound to already, or a key of a map (the element, or the get-word's
// value). Null for any other path, or when a value reached is
// unset! or (unless `get`, and then only the last) a function. Good until
// the next allocation.
const Cell* short_path_value(const Cell* path, bool get);
// short_path_value (not `get`) with the value of the path's head word, read
// on the way: null when the path is no short path or its head no word
// with a value.
struct ShortPathRead {
    const Cell* value;
    const Cell* head;
};
ShortPathRead short_path_read(const Cell* path);
// A set-path written without the walk of eval_path, as the walk writes it:
// its steps but the last those of a short path, the last a field of an
// object (its word bound to it already) whose change nobody hears, an
// element within a block no owner hears of, or a key of a map. Answers `value`, or null, having done nothing, for any other
// path, or (unless `may_add`) a key the map has not that map::add_absent
// cannot add. With `may_add` false nothing fails, collects, moves a buffer
// or runs (a new key's text is copied by the allocator's fast way).
const Cell* short_path_set(const Cell* path, Cell* value, bool may_add);
// short_path_set in two halves, for a caller that looks at the head word's
// value before anything is written: the head's value, the container the
// last element selects in (null, with `head` perhaps set, when the path is
// no short path) and that element; then the store into that container,
// answering as short_path_set does. Nothing may run between the halves.
struct ShortPathTarget {
    const Cell* head;
    const Cell* container;
    const Cell* last;
};
ShortPathTarget short_path_target(const Cell* path);
const Cell* short_path_store(const ShortPathTarget& target, Cell* value, bool may_add);

// --- Blocks and expressions ---------------------------------------------------------

// Evaluates every expression of a block in a frame of its own; the last result
// stays as one cell where the frame was opened (unset! for an empty block).
// With `chain` it is also copied into the caller's result cell.
void eval_block(const Cell* block, bool chain);
// eval_block(block, true) for the block of a native that only runs code
// and is met again and again (catch's, try's, while's condition): its
// statements run from the block's plan when it has one, as a loop's round.
// False when the block is known not to be worth its plan: a caller that
// runs it again may call eval_block. `plain`: a block of one plain
// expression is taken with no frame (a caller that found the block is not
// one passes false).
bool eval_block_planned(const Cell* block, bool plain = true);
// Where catch's or try's block is to be walked from, when a plan ran the
// block's first statements itself and gave the rest to the walk
// (protected_block); else -1, and the native runs its block whole.
extern i32 protected_from;
// catch's or try's block walked from protected_from, which it clears
// before anything runs.
void eval_protected_rest(const Cell* block);
// eval_block(block, false) as eval_block_planned runs it, for a block met
// again and again whose result the caller takes from where eval_block
// leaves it, its own result cell untouched (a parse paren's).
void eval_block_planned_alone(const Cell* block);
// A loop body evaluated again and again, as eval_block with `chain` would,
// but in one frame that stays open from one evaluation to the next while
// nothing runs between them: the loop saves the frame's opening and closing
// on every round. `open` is the loop's own state, the frame closed at first; an exit
// left pending closes the frame (the next evaluation opens it again), and
// close_body_walks closes it once the loop is done. Code that may run
// language code between two evaluations (a change handler, a condition)
// closes the frame first: the frames it sees must be the usual ones.
struct BodyWalk {
    bool open = false;
    bool unplanned = false;   // no plan for the body in this loop
    void* plan = nullptr;     // the body's plan as last found
    bool alone = false;       // the last round was run by the plan alone
    u64 checked = 0;          // walk_entries when this loop last compared the plan with the body
    // The loop takes a continue aimed at it as the end of a round whose
    // value is unset, and nothing else (while, loop, repeat, forever,
    // foreach, forall; not until, which tests the value, nor remove-each):
    // a plan that meets such a continue ends the round so, the frame open.
    bool continues = false;
};
// How many times the walk has been entered (a block walked): code can have
// changed a block only if this moved. A loop trusts its plan while the count
// is what it was when the loop compared the plan with the body.
extern u64 walk_entries;
void walk_body_again(const Cell* body, BodyWalk* open);
// Rounds `i` to `n` of a counting loop whose body's frame is open and whose
// plan is trusted, each with the counter and the loop word's value cell
// (`word_value`, written plainly) given the round's number, as the loop
// would run them through walk_body_again; stops after a round that walked
// any code or left an exit pending. After a round that called a native,
// the word's value cell is looked up again from `word` (a collection may
// have moved it). Answers the last round run (i - 1: none,
// the loop then goes on its usual way). Worth a call after a round that
// walk_body_again left `alone`. A loop with no counter nor word (loop,
// forever) passes null for the three.
i32 planned_rounds(const Cell* body, BodyWalk* walk, Cell* counter, Cell* word_value, const Cell* word, i32 i,
                   i32 n);
// planned_rounds for foreach of one word over a block (`series`, the
// loop's cell): each round the word's value cell given the element at the
// series' head, which moves on, until the block's tail. Answers how many
// rounds were run (0: none, the loop goes on its usual way).
i32 planned_elements(const Cell* body, BodyWalk* walk, Cell* series, Cell* word_value, const Cell* word);
// planned_rounds for while, its condition (the block `cond`) read before
// each round as while reads one of two integers compared (`compared`) or
// a search (`search`): the rounds run while it is true. `last` tells how
// the run ended: 0, the condition read false (the loop is over); -1, it
// could not be read so, nothing done (the loop reads it its own way); 1,
// as planned_rounds' runs end, or no run. Answers how many rounds were run.
struct IntegerCondition;
struct LeafCondition;
i32 planned_while_rounds(const Cell* body, BodyWalk* walk, IntegerCondition* compared, LeafCondition* search,
                         const Cell* cond, i32* last);
// A loop's entry into its rounds: the body's frame opened in `walk` (closed
// before) as a first round opens it, and the body's plan found and compared
// with its cells, so that the rounds from the first on may be run by
// planned_rounds or planned_elements (true) rather than the first one alone
// by walk_body_again. False, the frame left open or not, where the rounds
// are to go the usual way (walk_body_again then takes the next one as a
// round of an open frame, its plan as found here).
bool open_planned_rounds(const Cell* body, BodyWalk* walk);
// Whether loop bodies run from their plans (see the interpreter); off, every
// round is walked. For tests that compare the two.
extern bool body_plans;
void close_body_walks(BodyWalk* open);
// A round of a loop body that a plan began and gave up part-way (an inner
// loop run by an outer loop's plan, see the interpreter).
struct PartRound;
// Opens the body's frame in `walk` (its loop frame open) and finishes the
// round: the walk takes it over where the plan gave it up.
void finish_part_round(BodyWalk* walk, PartRound* part);
// The value of a block of one expression whose evaluation nobody could see
// (a plain operand and the operators that need nothing more: it cannot
// fail, call anything or allocate), taken without a frame or a walk, while
// no trace events are to be sent and the machine stack's check would pass
// (a step budget makes it fail: budgets count the walk's steps). False,
// having done nothing that can be seen, otherwise: the block is to be
// evaluated.
bool unseen_block_value(const Cell* block, Cell* out);
// The same for a loop's condition block of one expression that may hold
// calls nobody sees (a leaf call, a type test, `not` of one: `not tail? s`,
// `i <= length? b`), or of such an expression set to a word outside any
// object (`pos: find pos x`), stored as the walk's set-word stores it; the
// stacks must have room for the frames its walk would open (the block's, the
// set-word's, the calls' own), or the walk is left to raise the overflow.
// False, having stored nothing, otherwise.
bool unseen_condition_value(const Cell* block, Cell* out);
// eval_block(block, true) for a block a native chose to run (a branch of a
// conditional, a case of switch or case): a block of one plain expression
// that nobody could see walked (unseen_block_value) has its value left
// where the walk leaves it, its result cell above the caller's arguments
// and the result in the caller's own, with no frame and no walk.
void eval_chosen(const Cell* block);
// One expression at `p` of a block a native walks, when it is plain (a plain
// operand and the operators after it that need nothing more): its value
// left where a <body> frame's walk of it leaves it (above the caller's
// arguments, and in the caller's result cell), with no frame, and the
// position after it; -1, having done nothing, for anything else or near a
// stack's limit.
i32 next_plain_expression(const Code& code, i32 p);
// The values of the plain expressions (see next_plain_expression) from `p`
// on, before `tail` (or the block's current tail), pushed one after another
// as eval_next with `push` leaves each, at most `most` of them: the position
// after the last one taken, `p` when none is. Nothing could see them taken
// (no trace events are to be sent, no step budget is counted, no code runs),
// so one read of the block serves them all; the first expression that is not
// plain, a stack's limit or a budget stops the run, leaving it to eval_next.
i32 push_plain_expressions(const Cell* block, i32 p, i32 tail, i32 most);

// How many values reduce holds on the stack before it makes its block (its
// native, and the plans' frameless reduce, gather by the same count).
constexpr i32 REDUCE_GATHERED = 64;
// Evaluates one expression from `position` (an index into the block's
// series) up to `tail`, in a frame of its own; answers the position after it.
i32 eval_next(const Cell* block, i32 position, i32 tail, bool push);
// `do/next`: the expression at the block's head into the result cell;
// answers the index after it, or the head unchanged at the tail (unset!).
i32 eval_do_next(const Cell* block);
// Evaluates the expression at `p` with the infix operators that follow it
// (unless `prefix_only`); a function value met in the code is taken as a
// value with `functions_as_values`. Answers the position after it.
i32 eval_expression(const Code& code, i32 p, bool prefix_only, bool push, bool functions_as_values);

// --- Calls -----------------------------------------------------------------------------

// Block modes of `apply` (eval_code's `mode`): the arguments come from a block.
constexpr u32 APPLY_POSITIONAL = 1;   // refinements as logic! values in spec order
constexpr u32 APPLY_NAMED = 2;        // refinement! values each with its activation
constexpr u32 APPLY_SAFER = 4;        // one cell per argument

// Calls the function value in `slot` (a stack cell; the cells above it are
// the call's): its arguments are read from `code` at `position`; `path`
// (null: none) gives refinements from its element `path_index` on; `name`
// names the call (null: the cell before `position`); `owner` is the value
// that held the function in a path. `before` arguments are already on the
// stack above the slot (1 for an infix call: its left operand). The result
// replaces the slot (push), or goes to the result cell. Answers the position
// after the arguments.
i32 eval_code(Cell* slot, const Code& code, i32 position, bool push, const Cell* path, i32 path_index,
              const Cell* name, const Cell* owner, u32 mode, i32 before);
// eval_code for a call named by `name` (a word; anything else names it
// <anon>) that takes no refinement from a path: the result pushed in place
// of the function's cell `slot`, the top just above it. While tracing is off
// it goes the way a call by a word goes.
i32 call_without_refinements(Cell* slot, const Code& code, i32 position, const Cell* name);
// The call of a function! (`slot`, the stack's top cell) by a path naming
// refinements from its element `index` on, while tracing is off: the
// frames, cells, errors and exits of eval_code's, its general cases (apply,
// an operator's left operand, literal leading arguments, built-in entries)
// left out. The result replaces the slot. Answers -1, having done nothing,
// for a call it does not fit.
i32 refined_call(Cell* slot, const Code& code, i32 position, const Cell* name, const Cell* path, i32 index);
// The argument cache of a function value (a block node), built on its first
// call: one typeset per argument (its mode in typeset::ARG_MODE bits: 0
// evaluated, 1 get-word, 2 lit-word, 3 `return:`), a refinement! per
// refinement (for natives and actions its ordinal in word 3), and a final
// integer!: the /local cells of a function, the refinements of a native.
u32 arg_cache(const Cell* fn);
// Builds the cache from the spec; a set-word other than `return:` raises
// `script bad-func-def`, and so does a spec changed since the function was
// made so that it no longer names the words of its context.
u32 make_arg_cache(const Cell* fn);
// Runs a function! whose frame is open and whose arguments and locals are
// the cells from `stack::arguments` on; the result goes to the first one.
// `callback_bit` (0: none) says which callback it is, for tracing.
void call_function(const Cell* fn, u32 owner_ctx, const Cell* name, i32 callback_bit);
// Runs a trace callback of the lexer (a function! or routine!) on the cells
// from `args` to the top; the answer goes to args[0]. The lexer's
// call_callback, set by the lexer at start-up.
void run_lexer_callback(const Cell* callback, Cell* args);
// Runs an interpreted body: the function's values are the frame's cells, the
// frame is the return boundary.
void eval_function(const Cell* fn, const Cell* body, const Cell* name);
// Calls a routine! whose arguments are in place (see `routines`).
void exec_routine(const Cell* routine);
// Whether the cell on top of the value stack is a function! or routine!.
inline bool top_callable_q() {
    u32 t = stack::top_type();
    return t == TYPE_FUNCTION || t == TYPE_ROUTINE;
}
// Pushes the cells a function's frame needs after the `given` arguments
// already pushed: false for refinements, none! for their arguments and the
// locals (callbacks called from C++ give only the arguments). Given cells
// past the function's own arguments are dropped first.
void fill_frame(const Cell* fn, i32 given);

// --- Routines ----------------------------------------------------------------------------
// A routine! is a C++ function in this table, named by its index from 1 (the
// integer in its record). Its arguments arrive converted: logic! as 0 or 1,
// integer! as 32 bits, float! as a double, anything else as the address of
// its cell; a routine with POINTER_ARGS receives every argument as a cell
// address. A routine that declares no result type answers the address of
// its result cell (null for unset); one that declares logic!, integer! or
// float! answers a machine value that is converted. A function! whose
// record holds a non-zero entry runs the routine of that index in place of
// its body, its arguments as cell addresses.
union RoutineValue {
    i32 i;
    double f;
    Cell* cell;
};
using Routine = RoutineValue (*)(const RoutineValue* args, i32 count);
constexpr i32 ROUTINES_SIZE = 256;
extern Routine routines[ROUTINES_SIZE];
// Adds a routine and answers its index (from 1).
i32 add_routine(Routine entry);

// --- Paths -----------------------------------------------------------------------------

// Where a path's target lives (the locator form of eval_path). Its cells are
// collector roots while it lives: keep it as a local of the code that walks.
struct Locator {
    i32 count = 0;                // index + 1 of the element where the walk stopped, 0 when none
    i32 kind = 4;                 // 0 the head word's value, 1 a cell of the value stack, 2 an element
                                  // of a series or map!, 3 a field of an object, error or port, 4 none
    collector::RootCell value;    // the value reached
    collector::RootCell container;   // where it came from
    i32 index = 0;                // its index in the series or context
};

// Evaluates a path (plain, `get` or `set` form); in set form the value to
// store is the first cell at `stack::arguments`. A function reached is called
// with its arguments from `code` at `position`. Answers the position after
// the path expression. With a locator the walk stops at the first paren!
// element (count 0) or resumes after the recorded element (count > 0).
i32 eval_path(const Cell* path, const Code& code, i32 position, bool set, bool get, bool push, bool pass,
              Locator* locator);
// Runs eval_path in locator form on a path, with the locator's four cells
// after `stack::arguments`; answers whether a count was recorded.
bool eval_path_locator(const Cell* path, bool get, bool set, Locator* locator);

// --- Trace events ------------------------------------------------------------------------

enum Event : u32 {
    EVENT_INIT = 1,
    EVENT_END = 2,
    EVENT_PROLOG = 4,
    EVENT_EPILOG = 8,
    EVENT_ENTER = 16,
    EVENT_EXIT = 32,
    EVENT_OPEN = 64,
    EVENT_RETURN = 128,
    EVENT_FETCH = 256,
    EVENT_PUSH = 512,
    EVENT_SET = 1024,
    EVENT_CALL = 2048,
    EVENT_ERROR = 4096,
    EVENT_THROW = 8192,
    EVENT_CATCH = 16384,
    EVENT_EXPR = 32768,
};
constexpr u32 ALL_EVENTS = 0x1FFFF;

// The events a tracer asks for: the words of the block that starts its body,
// or every event.
u32 trace_mask_of(const Cell* tracer_fn);
// Sends an event to the tracer when the mask holds it (callers test
// `tracing` first). `code` may be null; `position` is an index into its
// series; `reference` and `value` may be null (none!).
void trace_event(u32 event, const Code* code, i32 position, const Cell* reference, const Cell* value);
// The room a tracer runs in: the stacks' reserve and part of the machine
// stack's margin, past the limits the traced code meets, so that the tracer
// can still run when the traced code overflows (its error event) or has
// nearly done so. Taken once: a tracer's own trace runs in the same room.
struct TracerRoom {
    bool taken;
    const char* saved_floor;
    std::optional<stack::Reserve> stacks;
    TracerRoom();
    ~TracerRoom();
    TracerRoom(const TracerRoom&) = delete;
    TracerRoom& operator=(const TracerRoom&) = delete;
};
// Installs a tracer (what `do/trace` does) and sends `init`; `stop_tracing`
// sends `end` and removes it.
void start_tracing(const Cell* tracer_fn);
void stop_tracing();
// The single events of the natives and callbacks; each does nothing while
// `tracing` is clear.
void trace_init();
void trace_end();
void trace_throw();
void trace_catch();
void trace_call(const Cell* reference, const Cell* value);
void trace_return(const Cell* reference);
// Start-up: the words of the events.
void init_trace();

// --- Start-up and the top level -------------------------------------------------------------

// Start-up and memory resets: the state, the hooks the datatypes call the
// interpreter through, the machine stack limit of the calling thread.
void init();
// Deep recursion of the interpreter stops with `internal stack-overflow` a
// sixteenth of the stack (at least 256 KiB) above the end of the machine
// stack of the thread that runs it, or of the stack of `size` bytes from
// `low` it was moved onto.
// Answers the previous limit, which `restore_machine_stack` puts back (for
// code that runs the interpreter on a thread of its own).
const char* set_machine_stack();
const char* set_machine_stack(const void* low, size_t size);
void restore_machine_stack(const char* limit);
// A bound on the work of code a host does not trust (the fuzz target's
// programs): while not negative, every expression and block evaluated counts
// it down, and at zero each raises `internal limit-hit` until the host sets
// it again. Negative (the default): no bound. At zero, `more_steps` (when
// set) is asked first: answering true, it has set a new count in
// `steps_left` and the evaluation goes on (a host's bound in time). A
// budget is set, or taken away with -1, by set_step_budget only.
extern i64 steps_left;
extern bool (*more_steps)();
void set_step_budget(i64 steps);
// Spends one step of the budget for work that is not an expression (a
// parse's rounds); false, spending nothing, when none is left.
bool spend_step();
// Prints an error that nothing caught, as the console would, and answers the
// process's exit status for it (-2).
int report_uncaught(const LanguageError& e);

}  // namespace interpreter
}  // namespace zir
