// The plan engine: loop bodies and function bodies run from plans, a faster
// second route beside the walk (interpreter.cpp) that must leave exactly
// what the walk leaves. See body_plans.hpp for what the walk asks of it and
// what makes running a plan safe; walk.hpp for what it may use of the walk.
#include "evaluator/body_plans.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/native.hpp"
#include "datatypes/none.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "evaluator/fast_op.hpp"
#include "evaluator/integer_condition.hpp"
#include "evaluator/leaf_condition.hpp"
#include "evaluator/action_entries.hpp"
#include "evaluator/leaf_calls.hpp"
#include "evaluator/natives_control.hpp"
#include "evaluator/path_read.hpp"
#include "evaluator/walk.hpp"
#include "runtime/collector.hpp"

namespace zir {
namespace interpreter {

namespace {

// --- Plans ----------------------------------------------------------------------------------
//
// A loop body walked round after round is read once into a plan: the
// statements from its head that the walk takes by its shortcuts (a set-word
// or a plain operand with the operators after it that need nothing more; an
// if, unless or either on such a condition whose chosen block is one such
// statement or only leaves), each decoded into what it reads (a value
// written, a global word's slot, another word, a short path) and which
// operator and native it expects, with a copy of the cells they came from.
// A round runs those statements from the plan, each checking what it reads
// now (the words' values, the operators and natives they hold, the types,
// the room on the stacks) where the shortcut would have decided otherwise,
// and hands the rest of the round to the walk from the first statement it
// cannot take. Nothing in a planned statement can fail, call anything,
// allocate or be seen, so a statement given up is walked from its start as
// though the plan had never looked at it, and a round run wholly by the plan
// leaves what the walk would leave.
//
// The cells are compared with the copy when the body's frame is opened (a
// loop begins, or goes on after code ran between its rounds) and after any
// round in which the walk ran: only code run by the walk can change a block.
// The rounds in between run from the plan alone.

// STEP_RETURN: a chosen block that is `return` of one plain expression.
// STEP_REPEAT: `repeat word count [body]`, `loop count [body]`, `forever
// [body]`, `foreach word series [body]` or `while [condition] [body]` (its
// InnerLoop in `lead`), the inner loop run by the plan from its body's own
// plan (see inner_loop).
// STEP_NATIVE: a call of a native or action by its word, alone, set to a
// word or the right operand of the last operator of one (see PlanNative).
// STEP_SET_PATH: `path: expression` stored as the walk's set_path_expression
// stores it (short_path_set: a quiet field, an element of a block nobody
// hears of, a key the map has), the expression one the plan computes (calls
// without a frame among it). A native's or function's call set to a path is
// a STEP_NATIVE (NativeStatement::to_path).
// STEP_PROTECT: `catch [block]` or `try [block]`, the block's statements
// steps of their own (chosen[0] the first, as a chosen block's), run with
// no frame of the native's: nothing in them can fail, throw or be seen.
// A check failing at the block's first statement gives the walk the whole
// statement; at a later one, the native called in the walk's frames with
// its block walked from there (protected_block).
// STEP_GAP: in a plan of reduce's values (BodyPlan::gather), a statement
// that is not one expression the plan computes: the plan stops there and
// the walk evaluates it (`at` to `end`), then the plan goes on after it.
enum PlanStepKind : u8 {
    STEP_SET, STEP_VALUE, STEP_CONDITIONAL, STEP_RETURN, STEP_REPEAT, STEP_NATIVE, STEP_SET_PATH, STEP_PROTECT,
    STEP_GAP
};
enum InnerLoop : u8 { INNER_REPEAT, INNER_LOOP, INNER_FOREVER, INNER_FOREACH, INNER_WHILE };
// M_REPEAT's `b` once its loop is left to the native's call (other_inner_loop).
constexpr u16 INNER_REFUSED = 0xFFFF;
// How a plan reads a cell of the code: the value written there; a global
// word's slot; any other word (word_slot); a short path; nothing (a cell
// that is no word, where only a word could turn into an operator); the
// result of a call the plan made (a paren, see PlanCall); a short path of a
// global word and one element, whose two cells the plan copied (only
// operations read it: see path_read_op), or two elements, three cells
// (READ_PATH_GLOBAL3); a paren of one plain expression,
// its value taken as the walk's paren_expression takes it (paren_operand);
// the same paren whose cells the plan copied, its expression computed by
// the plan's operations (BodyPlan::parens: see plan_paren_value).
enum PlanRead : u8 {
    READ_WRITTEN, READ_GLOBAL, READ_WORD, READ_PATH, READ_NOTHING, READ_CALL, READ_PATH_GLOBAL, READ_PAREN,
    READ_PAREN_OPS, READ_PATH_GLOBAL3
};
// A chosen block with no step of its own: one that only leaves (exit_block
// decides at each round), or one the walk must take.
constexpr i32 CHOSEN_EXIT = -2;
constexpr i32 CHOSEN_WALK = -1;
// The largest body and chosen block planned, in cells.
constexpr i32 PLAN_BODY_CELLS = 256;
constexpr i32 PLAN_CHOSEN_CELLS = 16;
// How deep conditionals in chosen blocks are planned.
constexpr i32 PLAN_NESTED_DEPTH = 3;
constexpr i32 PLAN_CACHE_SIZE = 1024;
// The most cells a plan copies: room kept from the start, so that the
// spans read from the copy while a plan is made stay where they are.
constexpr size_t PLAN_COPY_CELLS = 512;
// Calls in one statement, arguments and locals of a function called.
constexpr i32 PLAN_STEP_CALLS = 4;
constexpr i32 PLAN_CALL_ARGS = 3;
constexpr i32 PLAN_CALL_LOCALS = 16;
// The most cells a call's arguments are laid out above where an outermost
// call's go (PlanCall::base).
constexpr i32 PLAN_CALL_BASE = 24;
// Refinements a call by a path may name (`f/neg x`, `f/by x 2`); their
// arguments count among the call's PLAN_CALL_ARGS.
constexpr i32 PLAN_PATH_REFINEMENTS = 3;

struct PlanRef {
    i32 at = 0;
    u32 slot = 0;   // a global word's
    u8 read = READ_NOTHING;
};

// An operator of an expression: its word, the value that word held (the
// plan runs it only while it holds the same), its math or comparison, and
// its right operand.
struct PlanOp {
    PlanRef word;
    u32 header, w1;
    i32 math, compare;
    PlanRef right;
};

struct PlanStep {
    u8 kind;
    u8 conditional;   // a Conditional, with its argument count
    u8 lead;
    u8 slice;         // the block whose cells the step reads
    PlanRef target;   // the set-word, or the conditional's word
    PlanRef first;    // the expression's first operand
    i32 ops, op_count;
    PlanRef after[3]; // the cells after the expression and after each block
    u32 header, w1, w3;   // the conditional's native
    u64 types;            // the types its condition takes
    i32 end;
    i32 at;
    i32 chosen[2];    // the step of each block, or CHOSEN_EXIT / CHOSEN_WALK
    i32 blocks;       // where its blocks are
    i32 more;         // a chosen block's first step: how many of its statements follow
    i32 next = -1;    // a chosen block's statement: the step of the block's next one, else -1
    i32 leave_at;     // a chosen block's first step: where a `break` or `continue` ends the block, else 0
    // STEP_REPEAT of loop, forever or foreach: the PlanNative that calls
    // the native where the plan cannot run the loop itself, else -1 (the
    // walk takes the statement).
    i32 fallback = -1;
    i32 native = -1;  // STEP_PROTECT: the native checked, in BodyPlan::kept
};

struct BodyPlan;
struct PlanCall;
bool nested_call(const PlanCall& call, const Cell* fn, Cell* out);
bool plain_nested_call(const PlanCall& call, const Cell* fn, Cell* out);
bool method_enter(const PlanCall& call, const Cell* fn, Cell* out);

// A plain body read once per run (PlanCall::quick): its first operand and
// each operator with its right operand, for a body whose operators are the
// runtime's own integer arithmetic and comparisons and whose operands are
// the function's own words, global words or integers written there.
struct QuickOperand {
    u8 kind;    // QUICK_FRAME, QUICK_GLOBAL, QUICK_WRITTEN
    u32 index;  // the frame's cell or the global slot
    Cell value; // QUICK_WRITTEN: the cell as written
};
enum : u8 { QUICK_FRAME, QUICK_GLOBAL, QUICK_WRITTEN };
constexpr i32 QUICK_STEPS = 3;
struct QuickStep {
    u32 op_index;  // the operator word's global slot
    i32 math;      // its MathOp, or -1 for a comparison
    i32 compare;   // its CompareOp (math -1)
    Cell op;       // the operator it held
    QuickOperand right;
};
struct QuickBody {
    i32 steps = -1;  // -1: not read so (the walk's reader reads it)
    QuickOperand first;
    QuickStep step[QUICK_STEPS];
};

// A call a plan makes without a frame: a function's word and its
// arguments, plain expressions, alone in a paren or written in the
// expression. The function is one planned_call would take, whose body has
// a plan of its own that runs without a frame, or that plain_call would
// take.
struct PlanCall {
    PlanRef word;        // the function's word, in the paren's slice
    u8 slice;            // the paren's
    u8 lead, extra;
    bool plain_body;
    // How the plan makes it: nested_call, or plain_nested_call for a plain
    // body (its own machine frame: nested_call's code is not shared).
    bool (*enter)(const PlanCall& call, const Cell* fn, Cell* out) = nested_call;
    // A function's call among the arguments of another call (a native's
    // statement, a leaf call, a function's): the walk makes it inside the
    // frames that call opens, so the plan makes it only when the stacks
    // have room for those too (a level more than its own is counted: see
    // nested_call). Its arguments are laid out `base` cells above where a
    // call's go (M_ARG), past those of the calls whose arguments are being
    // gathered around it.
    bool walled = false;
    u8 base = 0;
    // A method's call by its path (`obj/method`, M_PATH_CALL): the
    // function is found in the object the head word holds at each call
    // (path_method_callee), `word` the path's cell.
    bool method = false;
    // The `extra` cells after the leading arguments as a call naming no
    // refinement lays them out, read once from the argument cache (never
    // made again while the plan names it): bit j set where cell j is
    // false (a refinement), clear where it is none. -1: laid out from the
    // cache at each call.
    i32 falses = -1;
    // A native choosing a value (see plan_choice_at; 0 for a function):
    // if, unless, either (`fn` the native, its Conditional here), their
    // condition args[0], their blocks `blocks`, the types the condition
    // takes `types`; switch (CHOICE_SWITCH), its value args[0] and its cases
    // blocks[0]; case (CHOICE_CASE), its block blocks[0]. A leaf call
    // (CHOICE_LEAF): `fn` a native or action with a leaf row, its arguments
    // args[0 .. lead), each of the datatypes in leaf_types. A type test
    // (CHOICE_TEST): `fn` a function the walk answers without a call, its
    // argument the cell after its word.
    u8 choice;
    u8 depth;            // a leaf call's nesting in another's arguments
    // any and all whose block's expressions the plan computes itself
    // (plan_block_tests): how many, the first one's step in `parens`; 0
    // for a block read by the walk's reader at each run.
    u8 tests = 0;
    u16 tests_at = 0;
    // if, unless and either whose chosen blocks' expressions the plan
    // computes itself (plan_chosen_values): how many blocks, the first
    // one's step in `parens`; 0 for blocks read at each run (chosen_value).
    u8 chosen_steps = 0;
    u16 chosen_at = 0;
    // if, unless and either whose blocks are each one cell (`[1]`, `[x]`,
    // `["no"]`): where each block's copy lies in the plan's cells, read
    // for the chosen block's value in its place; -1: the block is read.
    i32 single[2] = {-1, -1};
    // The block's copy, and where the expressions the plan does not take
    // start in it (the walk's reader reads them from there at each run,
    // once the ones before decided nothing); -1: none.
    u8 test_slice = 0;
    i32 test_rest = -1;
    // A type test's (CHOICE_TEST): the cells its reader takes, its word's
    // among them.
    u8 reads = 0;
    // A type test of the runtime's own natives (own_type_test) once the
    // reader answered it: code_ran() then (its body's cells cannot have
    // changed while that has not moved: a block is written in a walk, by a
    // native or by a set-path a plan stores, and a walk that called this
    // plan and goes on after it moves it at its next call), its body's cell,
    // the word naming its datatype and the kind of value that word holds.
    // `not` of such a test (`not char? b`, three cells read) keeps the
    // function its second word held in `test_fn`, checked at each run, and
    // the counts in `not_seen` (its known answer is the reader's way out).
    mutable u32 test_kind = 0;
    // The datatypes its function's argument takes, read once it is known
    // (known_test_arguments).
    mutable u64 test_takes = 0;
    mutable u64 test_seen = ~u64(0);
    mutable u64 not_seen = ~u64(0);
    mutable Cell test_body;
    mutable Cell test_type;
    mutable Cell test_fn;
    // Its row's no_least (leaf_calls.hpp), and LEAF_WALLED for a leaf call
    // among the arguments of a native's statement: the walk makes it inside
    // the frames that statement opens, and the plan only when the stacks
    // have room for those too (walled_room_q).
    u8 leaf_no_least;
    u64 types;
    u64 leaf_types[leaf::LEAF_ARGS];
    Cell blocks[2];
    Cell fn;             // the function the word held
    Cell body;           // its body
    Cell cache;          // its argument cache's cell (with the plan's bits)
    PlanStep args[PLAN_CALL_ARGS];
    // A function's with PLAN_TYPED_ARGS: the datatypes each leading entry
    // of its argument cache takes (bit t for datatype t), read once from
    // the cache, which is never made again while the plan names it.
    u64 arg_types[PLAN_CALL_ARGS];
    // A function's call by a path naming refinements (`f/neg x`, `f/by x
    // 2`): how many it names, the path's elements as they were (its head
    // word, then the refinements' words: a path changed since, or its word
    // holding another function, gives the call up), and the frame cells
    // (counted from the first argument's) set once the cells of a call
    // naming none are laid out: `sets` of them, `set_at` each one's, to
    // `set_values`: each refinement named set true, then the arguments
    // those refinements take (ref_args of them). Those are computed after
    // the leading ones, in the path's order, into the cells after them
    // (args[lead] on, their datatypes in arg_types), and taken into
    // set_values before the cells are laid out over them
    // (refinement_arguments): nothing runs in between but nested_call's
    // set-up. The word above is the path's cell.
    u8 named = 0;
    u8 sets = 0;
    u8 set_at[PLAN_PATH_REFINEMENTS + PLAN_CALL_ARGS];
    Cell path_cells[1 + PLAN_PATH_REFINEMENTS];
    // The outermost run in which the function's record and the callee's
    // plan were last found as planned, and that plan: no code runs within a
    // run, so nothing can change them. (Never set for a plain body's call:
    // see plain_nested_call.)
    mutable u64 epoch = ~u64(0);
    mutable BodyPlan* callee = nullptr;
    // A plain body's expression as read in the run `quick_epoch`
    // (quick_body); such a call's `epoch` stays unset.
    mutable QuickBody quick;
    mutable u64 quick_epoch = ~u64(0);
    u8 ref_args = 0;
    // (The last one: where the path was last found to hold path_cells, see
    // path_callee.)
    mutable Cell set_values[PLAN_PATH_REFINEMENTS + PLAN_CALL_ARGS + 1];
    // The `extra` cells as a call by a path naming refinements without
    // arguments lays them out (those of `falses` with each named one true),
    // copied whole. The cells of set_at before `laid_sets` are written
    // there; name_refinements writes the rest. laid_ok false: laid out
    // from the cache at each call.
    bool laid_ok = false;
    u8 laid_sets = 0;
    Cell laid[PLAN_CALL_LOCALS];
};

// PlanCall::epoch of a call whose callee's plan forwards to leaf calls
// (BodyPlan::forward) and which names no refinement: the run's epoch with
// this bit set. nested_call's test of the epoch, which its other calls
// pass, sends such a call out of its common path, to forwarded_call.
constexpr u64 FORWARD_EPOCH = u64(1) << 63;

// PlanCall::falses of a function of call plan `bits` and argument cache
// `cache`, `extra` cells after its `lead` leading arguments: what
// lay_out_refinements (or, with no refinement, a /local's false and its
// locals' none) writes, as a mask; -1 where that is not `extra` cells.
i32 laid_falses(u32 bits, u32 cache, i32 lead, i32 extra) {
    if (extra > 16) return -1;
    if (!(bits & PLAN_REFINEMENTS)) return extra > 0 ? 1 : 0;
    SeriesBuffer* b = node_buffer(cache);
    const Cell* e = series::head_cells(b);
    const i32 count = i32((b->tail - b->offset) >> 4);
    i32 mask = 0, j = 0;
    for (i32 k = lead; k < count; k++) {
        if (TYPE_OF(e + k) == TYPE_INTEGER && i32(e[k].w2) > 0) {
            if (j < 16) mask |= 1 << j;
            j += i32(e[k].w2);
        } else if (frame_entry_q(e + k)) {
            if (j < 16 && TYPE_OF(e + k) == TYPE_REFINEMENT) mask |= 1 << j;
            j++;
        }
    }
    return j == extra ? mask : -1;
}

// PlanCall::laid from its `falses` and the refinements it names (those
// without arguments: set true), where `falses` holds the layout.
void lay_out_laid(PlanCall& call) {
    call.laid_sets = 0;
    call.laid_ok = false;
    if (call.falses < 0 || !(call.cache.w3 & PLAN_REFINEMENTS)) return;
    for (i32 k = 0; k < i32(call.extra); k++)
        call.laid[k] = (call.falses >> k) & 1 ? logic::false_value : none::value;
    i32 i = 0;
    for (; i < i32(call.named); i++) {
        const i32 k = i32(call.set_at[i]) - i32(call.lead);
        if (k < 0 || k >= i32(call.extra)) break;
        call.laid[k] = call.set_values[i];
    }
    call.laid_sets = u8(i);
    call.laid_ok = true;
}

// PlanCall::choice beyond the Conditionals.
constexpr u8 CHOICE_SWITCH = 8;
constexpr u8 CHOICE_CASE = 9;
constexpr u8 CHOICE_LEAF = 10;
constexpr u8 CHOICE_TEST = 11;
// any and all of a block written there: blocks[0] the block, its
// expressions computed by the plan's operations one after the other
// (PlanCall::tests), or else read by the walk's own reader of plain
// expressions at each run (block_test_value).
constexpr u8 CHOICE_ANY = 12;
constexpr u8 CHOICE_ALL = 13;
// try and catch of a block written there (no refinement): blocks[0] the
// block, whose plain value is theirs, as nothing in it can fail or throw.
constexpr u8 CHOICE_TRY = 14;
// Leaf calls nest two deep at most (a leaf call among another's
// arguments), each depth's function cell and arguments above the last's:
// the cells the plan checked room for.
constexpr i32 LEAF_DEPTHS = 2;
constexpr i32 LEAF_STRIDE = 1 + leaf::LEAF_ARGS;
// What the walk has open, beyond the plan's top, when it makes a leaf call
// among a native statement's arguments: the set-word's and the operator's
// frames, the native's, with their cells (the word, the path, the native's
// cell and the arguments before), counted generously.
constexpr i32 WALLED_FRAMES = 3;
constexpr i32 WALLED_CELLS = 16;
// PlanCall::leaf_no_least's bit for such a call (no row's argument bit).
constexpr u8 LEAF_WALLED = 0x40;
static_assert(leaf::LEAF_ARGS < 6 && leaf::DECIDES != LEAF_WALLED);
// The slots of switch and case in the natives table.
constexpr u32 SWITCH_SLOT = 18;
constexpr u32 CASE_SLOT = 19;

// The most arguments of a native call a plan makes.
constexpr i32 PLAN_NATIVE_ARGS = 4;

// The runtime's natives whose own work writes no cell of any block (but of
// a block they make) and runs language code only through the walk (which
// moves walk_entries) or loop plans (whose native calls move
// natives_called): while, until, loop, repeat, forever, foreach, forall,
// try and catch, and reduce and compose called without refinements (the
// plan's call names none), whose plain expressions and lone parens are read
// without running anything. A call of one after which neither count moved
// changed no block. (remove-each removes, so it is not one.)
inline bool counted_native_q(const Cell* v) {
    if (TYPE_OF(v) != TYPE_NATIVE || !(v->header & native::BUILT_IN)) return false;
    const u32 slot = v->w1;
    return (slot >= CODE_ONLY_FIRST_SLOT && slot <= CODE_ONLY_LAST_SLOT) || slot == TRY_SLOT ||
           slot == CATCH_SLOT || slot == REDUCE_SLOT || slot == COMPOSE_SLOT;
}

// A statement of the body that calls a native or action by its word
// (native_statement's shapes): the arguments plain expressions, computed by
// the plan, then the call made in the walk's frames by the walk's own code.
// The words are read at each run from the cells of the copy at `word`,
// `op` and `target`; `fn` is the native the word held (kept alive by the
// plan), `op_value` the operator's header and word 1.
struct PlanNative;
// What a native's step knows of its call when the plan is made (see
// native_step).
enum NativeStepKind {
    STEP_ANY_CALL,
    STEP_WORD_CALL,
    STEP_REFINED_CALL,
    STEP_PLAIN_CALL,
    STEP_ALONE_CALL,
    STEP_SET_CALL,
    STEP_MADE_ALONE,
    STEP_MADE_SET,
    STEP_ALONE_IN_PLACE,
    STEP_SET_IN_PLACE,
    STEP_ALONE_TEXT_IN_PLACE,
    STEP_SET_TEXT_IN_PLACE,
    STEP_REFINED_STORE
};
template <int KIND>
i32 native_step(BodyPlan* plan, const PlanNative& pn, const Cell* args, const Cell* left);
using NativeStep = i32 (*)(BodyPlan*, const PlanNative&, const Cell*, const Cell*);

struct PlanNative {
    NativeStatement walk;
    u32 word, op, target;   // cells of the copy
    Cell fn;
    u64 op_value;
    i32 math;
    PlanStep prefix;        // the operators' left operand (NATIVE_OPERAND)
    PlanStep args[PLAN_NATIVE_ARGS];
    u8 entry[PLAN_NATIVE_ARGS];   // each argument's entry in the row (a `return:` takes none)
    // A native's: the types each argument takes, copied from its row (the
    // row of a record never changes, and `fn` names the record).
    u64 types[PLAN_NATIVE_ARGS];
    u8 lit_words;                 // bit k: argument k is a lit-word written there (its word is passed)
    // A nested statement's (NativeStatement::inner_lead): the arguments
    // computed and checked, the outer call's and the inner's, and the
    // inner native's word (a cell of the copy).
    u8 checked = 0;
    u32 inner_word = 0;
    // Bit k: argument k is a global word or a value written in the code,
    // alone, read by the step itself (native_step, chosen_call)
    // rather than put by the plan's operations: from the global slot at
    // `read_at[k]` (bit k of `read_global`) or the copy's cell there. Bit k
    // of `read_end`: the global word at `end_at[k]`, after the argument,
    // must hold no operator (as M_END_GLOBAL checks it).
    u8 read_args = 0, read_global = 0, read_end = 0;
    u32 read_at[PLAN_NATIVE_ARGS], end_at[PLAN_NATIVE_ARGS];
    // A call by a global word (native_step<STEP_WORD_CALL>): the word's
    // global slot, read straight as a global argument is (the copy's word
    // stays as it is while the plan runs, and the global values only
    // grow); NO_GLOBAL_SLOT for a word of any other context.
    static constexpr u32 NO_GLOBAL_SLOT = ~0u;
    u32 fn_at = NO_GLOBAL_SLOT;
    u32 call_plan;                // the function's call plan
    bool method;                  // reached by a path (path_method)
    u8 keeps;                     // the native's row's Keeps (a native's alone)
    bool counted;                 // a native that only runs code (counted_native_q)
    // A refined call alone or set to a word (STEP_REFINED_CALL) whose native
    // has an entry that makes it without a frame when nobody can see it
    // (leaf::refined_decider, its index in leaf::refined_entries; 0: none):
    // tried first by refined_leaf_step for the datatypes of the first
    // argument that entry takes. (A byte where the record had room.)
    u8 refined_leaf = 0;
    // A call alone or set to a word (STEP_ALONE_CALL, STEP_SET_CALL) of
    // `copy` or `make`, whose answer is a new series (leaf::made_kind; 0:
    // none): tried first without a frame by made_step, in the steps of
    // their own (native_step<STEP_MADE_ALONE>, native_step<STEP_MADE_SET>).
    u8 made = 0;
    // A native's call alone or set to a word whose entry, for some values,
    // only stores into the series it is given, allocating, raising, running
    // and telling nothing (actions::in_place_entry: poke of a block's
    // element, put of a key a map has, append, insert, clear, remove of a
    // quiet series), answering what the entry answers: that store,
    // tried first by in_place_step (native_step<STEP_ALONE_IN_PLACE>,
    // native_step<STEP_SET_IN_PLACE>); uppercase's and lowercase's change of
    // a text's bytes (text_in_place_step, the TEXT_IN_PLACE kinds); null for
    // any other native.
    bool (*in_place)(const Cell* args, Cell* out) = nullptr;
    // The walk's entry that makes the call (not a method's): a native's by
    // its word alone or set to a word (no set-path) has one of its own
    // (native_alone_statement, native_set_statement), and so has one
    // right of an operator set to a word (native_operand_statement); any
    // other goes by native_statement.
    NativeStatementEntry enter = native_statement;
    // The plan's step that checks and makes the call:
    // native_step<STEP_WORD_CALL> for a native's or action's by its word,
    // no lit-word among its arguments, no operator before it (the tests of
    // the other shapes left out); native_step<STEP_ALONE_CALL> and
    // native_step<STEP_SET_CALL> for such a call alone or set to a word
    // (native_alone_statement's, native_set_statement's), made in the step's
    // own machine frame; native_step<STEP_REFINED_CALL> for one by
    // a path naming refinements alike; native_step<STEP_PLAIN_CALL> for a
    // function's or method's whose call plan says a plain body and plain
    // arguments, not right of an operator, no lit-word among its arguments
    // (its call without a frame tried first, inlined);
    // native_step<STEP_ANY_CALL> for any other.
    NativeStep step = native_step<STEP_ANY_CALL>;
    // A native's call by a path naming refinements (NativeStatement::
    // refined): the path's elements as they were, its head word then the
    // refinements' words. A path changed in place since, or its word
    // holding another native, leaves the statement to the walk.
    Cell path_cells[1 + NATIVE_PATH_REFINEMENTS];
};

// The arguments a native's statement computes: its own, and a nested
// statement's inner call's after them.
inline i32 computed_arguments(const PlanNative& pn) { return pn.checked ? i32(pn.checked) : i32(pn.walk.lead); }

// A block whose cells a plan copied: the body, then each chosen block.
struct PlanSlice {
    u32 node;
    i32 head;
    i32 tail;
    i32 copy;   // where its cells start in the plan's copy
};

// An operation of a plan's code (see MicroCode).
struct MicroOp {
    u8 code;
    u8 a;
    u16 b;
    u32 x;
};
static_assert(sizeof(MicroOp) == 8);

struct BodyPlan {
    u32 node = 0;
    u32 type = 0;
    i32 head = 0;
    bool library = false;
    // Rounds of this plan being walked (walk_rest): it is not made again
    // under them, as the code they come back to reads it.
    i32 running = 0;
    i32 statements = 0;   // the body's own steps, first in `steps`
    i32 resume = 0;       // where the walk takes the round over
    // Plans made again for the same cells: a statement the plan stopped at
    // may be taken after a walk (a path's field word is bound by its first
    // walk), so a plan that stopped is made again, twice at most.
    i32 tries = 0;
    // While a loop's plan is made with a try left after it (first_plan,
    // plan_again): a statement waiting for a function's first call may stop
    // the plan rather than hand its paren to the walk (plan_native_as).
    bool may_retry = false;
    // A statement met a case whose conditions read a word holding no value
    // yet (a loop's word before its first round): the plan stops there, to
    // be made again once the word is set (see plan_case_pairs).
    bool wait_set = false;
    // None of the reasons to make the plan again but a change of its cells
    // can come up: it is not to be tried again for a statement it stopped
    // at, waits for no native's or method's first call and makes no call
    // without a frame that may turn stale (settle). Set only where the
    // cache's plans are made; false, every reason is looked at (body_plan,
    // run_block).
    bool settled = false;
    // Plans made again because a call it makes without a frame turned out
    // to need one (stale_calls_q), against a callee's plan that comes and
    // goes in its cache.
    i32 restaled = 0;
    // The plan takes the whole body, stores nothing and walks no chosen
    // block: a call can run it without opening a frame (planned_call).
    bool frameless = false;
    // The plan takes the whole body, and every step of it can run with no
    // frame of the loop's: no call, no block walked, no `return`, no inner
    // loop. An outer loop's plan may run this body's rounds (inner_loop).
    bool nestable = false;
    // A step of the plan runs an inner loop's rounds itself (STEP_REPEAT):
    // a function's body worth running from the plan in its frame
    // (run_block's `body`), where the walk would call the loop's native.
    bool inner_loops = false;
    // Runs of the block for a native that runs it once (run_block) in a
    // row that the walk took part of: past BLOCK_WALKS the block is walked
    // (for a while: see run_block).
    i32 block_walks = 0;
    // The condition of an inner while whose body this plan is
    // (inner_while_rounds), read as while's own rounds read one of the
    // shape `a op b`: checked against the condition block at each reading,
    // so a plan shared by other whiles' bodies stays right; likewise one of
    // a search's shape, `pos: find pos x`.
    IntegerCondition condition;
    LeafCondition search;
    // A plan of reduce's values (gather_values): its statements are the
    // block's expressions each computed alone (STEP_VALUE), the others gaps
    // the walk evaluates; `values` counts the former. `remade`: made again
    // in a row for cells changed since, past GATHER_REMAKES the block is
    // walked.
    bool gather = false;
    i32 values = 0;
    i32 remade = 0;
    // The native slot of a `return` that had no row when the plan was made
    // (plan_return), and its record; -1: none. Made again once it has one.
    i32 waiting = -1;
    u32 waiting_record = 0;
    // The calls of a function whose body's plan waits so, refused: past
    // NATIVE_WAITS the plan stops waiting and the body keeps its frame.
    i32 native_waits = 0;
    // A method met by the plan before its first call (no argument cache,
    // no call plan), kept; unset!: none. The plan is made again at a loop's
    // entry once that method has been called (method_ready_q), at most
    // METHOD_WAITS times for a body.
    Cell waiting_method{};
    i32 method_waits = 0;
    i32 hits = 0;   // planned_call's, against giving its entry to another body
    // Calls: taken while `calls_ok` (not in a call's own arguments). A run
    // that gave up is not tried again for `skip` calls, a span that doubles
    // at each run given up: a call given up deep in a recursion costs the
    // work done down to it, and any call given up is then made again in
    // full. A plan of no call that runs to its end starts its span anew.
    bool calls_ok = false;
    // While a leaf call's arguments are read (calls_ok off): whether a leaf
    // call may stand among them, how deep such calls are nested, and the
    // first of the statement's `temps` they may take (those below hold
    // values the statement's calls made before, still to be read).
    bool leaf_ok = false;
    u8 leaf_depth = 0;
    // While a native statement's arguments are read: the leaf calls among
    // them are walled (LEAF_WALLED).
    bool leaf_walled = false;
    // While the arguments of a call are read (calls_ok off): a function's
    // call made without a frame may stand among them, walled, its own
    // arguments laid out `fn_base` cells above where a call's go, past
    // the cells of the calls around it; -1: none may.
    i32 fn_base = -1;
    // While a conditional's condition is read (calls_ok off): the leaf
    // depth at which a type test may stand in it; -1: none.
    i32 test_depth = -1;
    i32 temps_base = 0;
    std::vector<PlanCall> calls;
    std::vector<PlanNative> natives;
    // The expressions of parens read as operands (READ_PAREN_OPS), each
    // over its paren's slice; `in_paren` while one is read (a paren in it
    // is read as the walk reads it, READ_PAREN).
    std::vector<PlanStep> parens;
    bool in_paren = false;
    // The natives and actions whose identity the plan compares (by their
    // records' nodes), kept alive while it names them: a record freed could
    // be given to another native made on the same slot with another spec.
    // (The functions of `calls` are kept alive the same way.)
    std::vector<Cell> kept;
    i32 skip = 0, span = 0;
    // Runs without a frame given up in a row at a chosen block the plan
    // walks (M_WALK): a body whose walked block is chosen call after call
    // keeps its frame from then on (ends_walked). Above the low byte, the
    // runs of a plan that guessed given up in a row (see `guessed`), so
    // that a run done clears both at once.
    i32 walked = 0;
    // A plan made for a call without a frame reads a local that the body
    // sets to a call's value as holding a number while it is made (its
    // operators over that local are then planned; the value is checked at
    // each run, as an argument's is). A run of such a plan that gives up
    // has the plan made again without that guess (`no_guess`), once:
    // GUESS_GIVE_UPS runs given up in a row (a first run gives up where
    // a callee has no plan yet, whatever the guess).
    bool guessed = false;
    bool no_guess = false;
    bool remake = false;   // made again at its next call (planned_call)
    u64 epoch = 0;        // the outermost run in which the cells were compared
    std::vector<Cell> cells;
    std::vector<PlanSlice> slices;
    std::vector<PlanStep> steps;
    std::vector<PlanOp> ops;
    std::vector<MicroOp> code;   // the steps lowered (lower_plan)
    std::vector<u32> starts;     // where each statement's operations start
    // The operations of a chosen block's statements after its first
    // ([begin, end) of the code) and where each statement starts in the
    // block: one that gives up hands the block to the walk from there.
    struct LaterStatement {
        u32 begin, end;
        i32 at;
    };
    std::vector<LaterStatement> later;
    u32 global_limit = 0;        // above the highest global slot the code reads
    u32 last_at = 0;             // where the last statement starts
    // A body that is one leaf call of its function's own arguments, values
    // written there and at most one leaf call of those among its arguments
    // (`pick s 1`, `length? s`, `pick s length? s`), with nothing after it:
    // a call without a frame makes those leaf calls itself, over the
    // caller's cells, without laying the frame's context out or running
    // the operations (nested_call). `calls` 0: no such body.
    struct Forward {
        static constexpr u8 WRITTEN = 0xFF, INNER = 0xFE;
        u8 calls = 0;                             // 1, or 2: the inner call first
        u8 call[2];                               // each one's index in `calls`
        u8 from[2][leaf::LEAF_ARGS];              // each argument's cell in the frame, WRITTEN or INNER
        u32 context = 0;                          // the frame's context the argument words name
        Cell written[2][leaf::LEAF_ARGS];         // the values written, as the plan's copy holds them
        // The datatypes each argument may hold: the leaf call's, less those
        // a word's value may not hold for the operations to read it (plain_q).
        u64 types[2][leaf::LEAF_ARGS];
        // The words after arguments, which must not hold an op! (M_END):
        // a global slot, or (FRAME_END) a cell of the frame.
        static constexpr u32 FRAME_END = 0x80000000u;
        u8 ends = 0;
        u32 end[2 * leaf::LEAF_ARGS];
        // Each call's native, its global word's slot, its count of
        // arguments and its least-integer bits, as its PlanCall holds them;
        // and the frame's cells read (arguments and words after them): a
        // call with fewer arguments in its frame cannot be forwarded.
        Cell fn[2];
        u32 word_slot[2];
        u8 lead[2];
        u8 no_least[2];
        u8 need = 0;
        // One call, with no word after its arguments to look at and no
        // least integer it refuses: forwarded_call's own short way.
        bool one = false;
        // That call pick's, of the frame's cell by an integer written there
        // (`pick s 1`): a block's element read where it lies, nothing laid
        // out.
        bool pick_written = false;
    } forward;
};

// Where a plan stood before a part of it was read that may be dropped
// whole (a block read as steps of its own): the sizes of its vectors and
// the flags the reading sets. `flags_back` restores the flags once the
// part is read; `back` also drops what the part added.
struct PlanMark {
    size_t calls, slices, ops, cells, parens;
    bool calls_ok, leaf_ok;
    i32 temps_base;
    explicit PlanMark(const BodyPlan& plan)
        : calls(plan.calls.size()), slices(plan.slices.size()), ops(plan.ops.size()),
          cells(plan.cells.size()), parens(plan.parens.size()), calls_ok(plan.calls_ok),
          leaf_ok(plan.leaf_ok), temps_base(plan.temps_base) {}
    void flags_back(BodyPlan& plan) const {
        plan.calls_ok = calls_ok;
        plan.leaf_ok = leaf_ok;
        plan.temps_base = temps_base;
    }
    void back(BodyPlan& plan) const {
        plan.calls.resize(calls);
        plan.slices.resize(slices);
        plan.ops.resize(ops);
        plan.cells.resize(cells);
        plan.parens.resize(parens);
    }
};

BodyPlan* plan_cache[PLAN_CACHE_SIZE];

inline u32 plan_index(u32 node) { return (node * 0x9E3779B1u) >> 22; }
static_assert(PLAN_CACHE_SIZE == 1024);

// The plans of function bodies that planned_call runs, apart from the
// loops' (a loop's state points at its plan).
constexpr i32 CALL_PLANS = 256;
BodyPlan* call_plans[CALL_PLANS];

inline BodyPlan*& call_plan_entry(const Cell* body) { return call_plans[(body->w2 * 0x9E3779B1u) >> 24]; }

// The plans of reduce's blocks (gather_values), apart from the loops' (a
// block may be both). A block whose cells changed at GATHER_REMAKES makings
// in a row is walked.
constexpr i32 GATHER_PLANS = 256;
BodyPlan* gather_plans[GATHER_PLANS];
inline u32 gather_index(u32 node) { return (node * 0x9E3779B1u) >> 24; }
constexpr i32 GATHER_REMAKES = 3;

// Function bodies made at run time (collect's `keep`, a closure made by a
// function at each of its calls): func copies the same block again and
// again, and the copies' plans come out alike. A plan that needs the
// call's frame serves only to refuse the call without one, yet was made in
// full for each copy at its first call. The copies func made, by the
// copy's node, name the block they were copied from (node, head, length
// when copied); the blocks whose last copy planned needed a frame are
// remembered apart, and a copy of one of them gets a plan that only
// refuses, as a plan needing a frame would. Both are forgotten at each
// collection (a node freed may be given to another block). A guess gone
// wrong (the block changed in between, a body planned otherwise for other
// arguments) only costs the call without a frame: the walk's full call is
// what a refusing plan leaves.
struct BodySource {
    u32 copy;
    u32 node;
    i32 head;
    i32 length;
    u32 cycles;
};
constexpr i32 BODY_SOURCES = 256;
BodySource copied_from[BODY_SOURCES];
BodySource framed_sources[BODY_SOURCES];
inline u32 source_index(u32 node) { return (node * 0x9E3779B1u) >> 24; }

// The block the body was copied from, when func copied it since the last
// collection; else null.
inline const BodySource* copied_source(const Cell* body) {
    const BodySource& s = copied_from[source_index(body->w2)];
    return s.copy == body->w2 && s.copy != 0 && s.cycles == collector::stats.cycles ? &s : nullptr;
}

inline bool same_source(const BodySource& a, const BodySource& b) {
    return a.node == b.node && a.head == b.head && a.length == b.length && a.cycles == b.cycles;
}

// Whether the last copy of the block that was planned needed its frame.
inline bool source_framed_q(const BodySource& from) {
    return same_source(framed_sources[source_index(from.node)], from);
}

// Calls made by plans that run without a frame, from the outermost one's
// (planned_call's) on: how deep they are, and the value and call stacks'
// tops below them. Each level counts as more cells and frames than the
// full call would take, so that a run they take never goes deeper than the
// full calls would have gone before overflowing a stack: short of that
// room, the run gives up and the full calls raise as they would.
i32 frameless_depth = 0;
Cell* frameless_top = nullptr;
u64 frameless_epoch = 0;
constexpr i32 FRAMELESS_LEVEL_CELLS = 32;
constexpr i32 FRAMELESS_LEVEL_FRAMES = 8;

// The cells of a slice as the walk's shortcuts read them: the copy, indexed
// as the block's series is.
inline Span plan_span(const BodyPlan& plan, const PlanSlice& slice, const GlobalValues& g) {
    return Span{plan.cells.data() + slice.copy - slice.head, slice.tail, g};
}

// The cells of a block, appended to the plan's copy as a slice; -1 when
// the block is empty or larger than `limit`.
i32 copy_slice(BodyPlan& plan, u32 node, i32 head, i32 limit) {
    SeriesBuffer* b = node_buffer(node);
    const i32 n = cells_in(b);
    if (head >= n || n - head > limit || plan.cells.size() + size_t(n - head) > PLAN_COPY_CELLS) return -1;
    const Cell* c = series::head_cells(b);
    const i32 copy = i32(plan.cells.size());
    plan.cells.insert(plan.cells.end(), c + head, c + n);
    plan.slices.push_back(PlanSlice{node, head, n, copy});
    return i32(plan.slices.size()) - 1;
}

// Whether every slice still holds the cells copied. The body's own slice
// first: while it matches, the chosen blocks it names are alive.
bool plan_matches(const BodyPlan& plan) {
    for (const PlanSlice& slice : plan.slices) {
        SeriesBuffer* b = node_buffer(slice.node);
        if (cells_in(b) != slice.tail) return false;
        if (std::memcmp(series::head_cells(b) + slice.head, plan.cells.data() + slice.copy,
                        size_t(slice.tail - slice.head) * sizeof(Cell)) != 0)
            return false;
    }
    return true;
}

// Whether the plan copied cells of the series `node`.
inline bool sliced_q(const BodyPlan& plan, u32 node) {
    for (const PlanSlice& slice : plan.slices)
        if (slice.node == node) return true;
    return false;
}

// How to read the cell at `p` as an operand (READ_NOTHING: not one the
// shortcuts read without a call).
PlanRef operand_ref(const Span& s, i32 p) {
    const Cell* c = s.cells + p;
    const u32 t = TYPE_OF(c);
    // (A get-word is read through its binding as its word is: where it is
    // an operand, plan_operand took it for one holding a plain value.)
    if (t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_GET_WORD)
        return c->w1 == s.g.context ? PlanRef{p, c->w3, READ_GLOBAL} : PlanRef{p, 0, READ_WORD};
    if (t == TYPE_PATH) return PlanRef{p, 0, READ_PATH};
    if (LITERAL_TYPES & type_bit(t)) return PlanRef{p, 0, READ_WRITTEN};
    return PlanRef{p, 0, READ_NOTHING};
}

// The cell at `p` where an expression ended: a word there is looked at
// again at each round, since it may come to hold an operator.
PlanRef after_ref(const Span& s, i32 p) {
    if (p >= s.end || TYPE_OF(s.cells + p) != TYPE_WORD) return PlanRef{p, 0, READ_NOTHING};
    return operand_ref(s, p);
}

i32 plan_call_expression(BodyPlan& plan, u8 slice, const Span& s, i32 p, PlanStep* step);
bool plan_operators(BodyPlan& plan, const Span& s, i32 p, i32 e, PlanStep* step);

// A plain operand as the shortcuts read it, or a get-word whose word holds
// a plain value: the walk reads that as it reads the word (no call, no
// error, nothing sent), so the plan reads it through its binding like a
// word's, and each run checks the value it reads as it checks a word's (a
// function or unset there gives the statement to the walk). Library
// bodies write `:value` wherever a function passed in must not be called.
inline const Cell* plan_operand(const GlobalValues& g, const Cell* c) {
    return TYPE_OF(c) == TYPE_GET_WORD ? plain_held(word_slot(g, c)) : plain_operand(g, c);
}

// The value plan_expression computed for the expression it last took, when
// it was a plain one (planned_value_known); a call's value is not computed.
Cell planned_value;
bool planned_value_known = false;

// The plan of a body being made for a call without a frame (planned_call),
// whose frame cells are laid out and saved around the making: a statement of
// the body itself that stores a plain expression's value into one of them
// stores it there while the plan is made, so that a later statement reading
// that local is read as the run will meet it (an operator over a local set
// first). The plan checks each value at each run as it checks an
// argument's; the cells are put back once the plan is made.
const BodyPlan* frame_making = nullptr;

// Whether the expression at `p` is one division or remainder of two numbers
// that plain_infix_first refused only for the divisor the right operand
// holds now, zero: a plan made then (a loop's first round divided by zero)
// would otherwise call the operator's native, or give the statement up, at
// every later round. (A zero written as the divisor always fails: the
// walk's way costs less.)
bool zero_divisor_q(const Span& s, i32 p) {
    const Cell* op = op_in(s, p + 1);
    if (!op || p + 2 >= s.end || TYPE_OF(s.cells + p + 2) != TYPE_WORD || op_in(s, p + 3)) return false;
    const i32 math = fast_math_op(op);
    if (math != MATH_DIVIDE && math != MATH_REMAINDER) return false;
    const Cell* a = plan_operand(s.g, s.cells + p);
    const Cell* b = plan_operand(s.g, s.cells + p + 2);
    if (!a || !b || (TYPE_OF(a) != TYPE_INTEGER && TYPE_OF(a) != TYPE_FLOAT)) return false;
    if (TYPE_OF(b) == TYPE_INTEGER) return integer::get(b) == 0;
    return TYPE_OF(b) == TYPE_FLOAT && float_::get(b) == 0.0;
}

// Decodes the expression at `p` into the step if the shortcuts take it as
// the cells and words stand now (a plain operand and the operators after it
// that need nothing more), or, in a plan that makes calls, if it is one
// with calls (plan_call_expression); answers where it ends, -1 otherwise.
// Finding the end computes the value, which changes nothing. `s` reads
// slice `slice`.
i32 plan_expression(BodyPlan& plan, u8 slice, const Span& s, i32 p, PlanStep* step) {
    planned_value_known = false;
    if (p >= s.end) return -1;
    // (A call's arguments are expressions planned in their turn: its own
    // value is not known.)
    const auto call = [&]() {
        const i32 end = plan_call_expression(plan, slice, s, p, step);
        planned_value_known = false;
        return end;
    };
    const Cell* v = plan_operand(s.g, s.cells + p);
    if (!v) return call();
    Cell value = *v;
    i32 e = p + 1;
    if (const Cell* op = op_in(s, e)) e = plain_infix_first(&value, s, e, op);
    if (e < 0) {
        if (!zero_divisor_q(s, p)) return call();
        // Planned as it would be for another divisor: the operation gives
        // the statement to the walk at each run that divides by zero.
        e = p + 3;
        if (!plan_operators(plan, s, p, e, step)) return call();
        step->after[0] = after_ref(s, e);
        return e;
    }
    if (!plan_operators(plan, s, p, e, step)) return -1;
    step->after[0] = after_ref(s, e);
    planned_value = value;
    planned_value_known = true;
    return e;
}

// The first operand at `p` and the operators after it up to `e`, which the
// shortcuts take (plain_infix_first reached `e`), into the step.
bool plan_operators(BodyPlan& plan, const Span& s, i32 p, i32 e, PlanStep* step) {
    step->first = operand_ref(s, p);
    step->ops = i32(plan.ops.size());
    step->op_count = (e - p - 1) / 2;
    for (i32 q = p + 1; q < e; q += 2) {
        const Cell* op = op_in(s, q);
        PlanOp o{operand_ref(s, q), op->header, op->w1, fast_math_op(op), -1, operand_ref(s, q + 1)};
        if (o.math < 0) o.compare = fast_compare_op(op);
        if (o.math < 0 && o.compare < 0) return false;
        if (o.right.read == READ_NOTHING) return false;
        plan.ops.push_back(o);
    }
    return true;
}

// The frame cells, counted from the first argument's, of the refinements
// of the argument cache `cache` (`lead` leading arguments) that the words
// `words` name, into `at`, the cells laid out as lay_out_refinements lays
// them out; then the frame cell of each of their arguments, in the path's
// order, into `given_at` (at most `room`), and the datatypes each takes
// into `types`. Answers how many arguments they take, or -1 where a word
// names no refinement of the function, one is named twice, one's argument
// is not evaluated (a literal or get-argument) or they take more than
// `room` (the full call takes those).
i32 named_refinements(u32 cache, i32 lead, const Cell* words, i32 named, u8* at, u8* given_at, u64* types,
                      i32 room) {
    SeriesBuffer* cs = node_buffer(cache);
    const Cell* cells = series::head_cells(cs);
    const i32 count = cells_in(cs);
    i32 entry[PLAN_PATH_REFINEMENTS];
    for (i32 i = 0; i < named; i++) at[i] = 0xFF;
    i32 out = lead;
    for (i32 k = lead; k < count; k++) {
        const Cell* e = cells + k;
        const u32 t = TYPE_OF(e);
        if (t == TYPE_REFINEMENT) {
            // (Two words naming this refinement: the walk's error.)
            bool seen = false;
            for (i32 i = 0; i < named; i++) {
                if (words[i].w2 != e->w2) continue;
                if (seen || out >= 0xF0) return -1;
                seen = true;
                at[i] = u8(out);
                entry[i] = k;
            }
            out++;
        } else if (t == TYPE_INTEGER && i32(e->w2) > 0) {
            out += i32(e->w2);
        } else if (frame_entry_q(e)) {
            out++;
        }
    }
    i32 n = 0;
    for (i32 i = 0; i < named; i++) {
        if (at[i] == 0xFF) return -1;
        for (i32 k = entry[i] + 1, cell = at[i] + 1; k < count && TYPE_OF(cells + k) == TYPE_TYPESET; k++) {
            // (A refinement's argument takes a frame cell: no `return:` among them.)
            if (((cells[k].header & typeset::ARG_MODE_MASK) >> typeset::ARG_MODE_SHIFT) != 0 || n >= room)
                return -1;
            u64 bits = 0;
            for (u32 t = 0; t < TYPE_TOTAL; t++)
                if (typeset::has_q(cells + k, t)) bits |= u64(1) << t;
            types[n] = bits;
            given_at[n++] = u8(cell++);
        }
    }
    return n;
}

// The call at `p` of slice `slice` (`s` its cells), when a plan can make
// it without a frame: the word of a function that planned_call or
// plain_call takes (its argument cache read once: see make_plan), then as
// many plain expressions as it takes arguments. Answers its index in the
// plan's calls and where it ends, or -1.
i32 plan_call_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32* end, i32 temps, i32 base) {
    if (plan.calls.size() >= 64 || p >= s.end || base > PLAN_CALL_BASE) return -1;
    const Cell* w = s.cells + p;
    const Cell* elements = nullptr;
    const Cell* fn = nullptr;
    i32 named = 0;
    bool method = false;
    if (TYPE_OF(w) == TYPE_PATH) {
        // A path of a word holding the function, then the words of the
        // refinements it names; or a method's, `obj/method`.
        SeriesBuffer* ps = node_buffer(w->w2);
        named = cells_in(ps) - i32(w->w1) - 1;
        if (named < 1 || named > PLAN_PATH_REFINEMENTS) return -1;
        elements = series::head_cells(ps) + w->w1;
        for (i32 i = 0; i <= named; i++)
            if (TYPE_OF(elements + i) != TYPE_WORD) return -1;
        const Cell* head = word_slot(s.g, elements);
        if (head && TYPE_OF(head) == TYPE_OBJECT) {
            if (named != 1) return -1;
            MethodRebinding unused;
            fn = path_method(w, &unused);
            method = true;
            named = 0;
        } else {
            w = elements;
            fn = word_slot(s.g, w);
        }
    } else if (TYPE_OF(w) == TYPE_WORD) {
        fn = word_slot(s.g, w);
    } else {
        return -1;
    }
    if (!fn || TYPE_OF(fn) != TYPE_FUNCTION || (fn->header & (function::TRACE | function::NO_TRACE))) return -1;
    Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return -1;
    // A function not called yet has its call plan made now, as its first
    // call would make it: a loop's plan made before that call would
    // otherwise call it in the walk's frames for as long as the loop runs.
    if (!(cached->w3 & PLAN_KNOWN)) make_call_plan(cached, false, fn);
    const u32 bits = cached->w3;
    // (A body that sets words is not tried: see PLAN_SETS.)
    // (Refinements, none named, are laid out from the cache: see nested_call.)
    const u32 shape = bits & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY | PLAN_GENERAL | PLAN_TYPE_TEST |
                              PLAN_SETS);
    if (shape != PLAN_PLAIN_ARGS && shape != (PLAN_PLAIN_ARGS | PLAN_PLAIN_BODY)) return -1;
    PlanCall call{};
    call.word = operand_ref(s, p);
    call.slice = slice;
    call.lead = u8(bits & PLAN_MAX_LEAD);
    call.extra = u8(std::min<i32>(frame_tail(bits, cached->w2, call.lead), 255));
    call.plain_body = (shape & PLAN_PLAIN_BODY) != 0;
    if (call.plain_body) call.enter = plain_nested_call;
    call.fn = *fn;
    call.body = cached[function::RECORD_BODY - 1];
    call.cache = *cached;
    if (TYPE_OF(&call.body) != TYPE_BLOCK || call.lead > PLAN_CALL_ARGS || call.extra > PLAN_CALL_LOCALS) return -1;
    if (method) {
        // (Only a plain body: the method of another object made from the
        // same prototype is then called alike, see path_method_callee.)
        if (!call.plain_body) return -1;
        call.method = true;
        call.enter = method_enter;
        call.word = PlanRef{p, 0, READ_WRITTEN};
    }
    call.falses = laid_falses(bits, cached->w2, call.lead, call.extra);
    static_assert(TYPE_TOTAL <= 64);
    if (bits & PLAN_TYPED_ARGS) {
        const Cell* e = series::head_cells(node_buffer(cached->w2));
        for (i32 k = 0; k < i32(call.lead); k++) {
            for (u32 t = 0; t < TYPE_TOTAL; t++)
                if (typeset::has_q(e + k, t)) call.arg_types[k] |= u64(1) << t;
        }
    }
    if (named > 0) {
        // The path's cell as written (the plan's copy equals the block's
        // while the plan runs); its elements checked at each run.
        call.word = PlanRef{p, 0, READ_WRITTEN};
        call.named = u8(named);
        for (i32 i = 0; i <= named; i++) call.path_cells[i] = elements[i];
        u8 given_at[PLAN_CALL_ARGS];
        const i32 given = named_refinements(cached->w2, call.lead, elements + 1, named, call.set_at, given_at,
                                            call.arg_types + call.lead, PLAN_CALL_ARGS - call.lead);
        if (given < 0) return -1;
        call.ref_args = u8(given);
        call.sets = u8(named + given);
        for (i32 i = 0; i < named; i++) call.set_values[i] = logic::true_value;
        for (i32 j = 0; j < given; j++) call.set_at[named + j] = given_at[j];
        // (No run seen yet: path_callee.)
        cell::store(call.set_values + PLAN_PATH_REFINEMENTS + PLAN_CALL_ARGS, ~0u, 0, 0, ~0u);
    }
    lay_out_laid(call);
    if (!call.plain_body) {
        // A body known not to run without a frame is not called from here.
        const BodyPlan* known = call_plan_entry(&call.body);
        if (known && known != &plan && known->node == call.body.w2 && known->head == i32(call.body.w1) &&
            !known->frameless)
            return -1;
    }
    // A call laid out above others' arguments names no refinement: the
    // refinements' arguments are read where a call's go (refinement_arguments).
    if (base > 0 && named > 0) return -1;
    call.base = u8(base);
    call.walled = base > 0 || !plan.calls_ok;
    // The arguments: plain expressions, or calls of functions without a
    // frame, laid out above this call's arguments, their values in the
    // statement's temporary cells above this call's own (each argument's
    // taken into its cell before the next one's calls are made). No leaf
    // call: its cells are those a call's arguments take.
    const bool calls_ok = plan.calls_ok, leaf_ok = plan.leaf_ok;
    const i32 fn_base = plan.fn_base, temps_base = plan.temps_base;
    plan.calls_ok = plan.leaf_ok = false;
    plan.fn_base = base + i32(call.lead) + i32(call.ref_args);
    plan.temps_base = temps + 1;
    i32 q = p + 1;
    // (Then the named refinements' arguments, in the path's order, as the
    // walk reads them.)
    for (i32 k = 0; k < i32(call.lead + call.ref_args) && q >= 0; k++)
        q = plan_expression(plan, slice, s, q, &call.args[k]);
    plan.calls_ok = calls_ok;
    plan.leaf_ok = leaf_ok;
    plan.fn_base = fn_base;
    plan.temps_base = temps_base;
    if (q < 0) return -1;
    *end = q;
    plan.calls.push_back(call);
    return i32(plan.calls.size()) - 1;
}

// The call of an operator made from a function at `p` of slice `slice`
// (`s` its cells), as the first operator of an expression whose first
// operand is plain: `a // b`. The walk calls it as infix_function_call
// does: the function's arguments the plain operand before the operator and
// the one after it, nothing else (an operator after them takes the call's
// value as its left operand). The plan makes the call as a function's
// call by its word (M_CALL), the word being the operator's and the value
// it must hold the operator itself (its cell carries the function's
// context and record). Answers its index in the plan's calls and where it
// ends (after the right operand), or -1.
i32 plan_infix_call_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32* end) {
    if (plan.calls.size() >= 64 || p + 2 >= s.end) return -1;
    if (!plain_operand(s.g, s.cells + p) || !plain_operand(s.g, s.cells + p + 2)) return -1;
    const Cell* w = s.cells + p + 1;
    if (TYPE_OF(w) != TYPE_WORD) return -1;
    const Cell* o = word_slot(s.g, w);
    if (!o || TYPE_OF(o) != TYPE_OP || ((o->header >> op::SOURCE_SHIFT) & 0xFF) != TYPE_FUNCTION ||
        (o->header & (function::TRACE | function::NO_TRACE)))
        return -1;
    Cell fn = *o;
    fn.header = (o->header & ~(TYPE_MASK | (0xFFu << op::SOURCE_SHIFT))) | TYPE_FUNCTION;
    Cell* cached = series::head_cells(node_buffer(fn.w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return -1;
    if (!(cached->w3 & PLAN_KNOWN)) make_call_plan(cached, false, &fn);
    const u32 bits = cached->w3;
    const u32 shape = bits & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY | PLAN_GENERAL | PLAN_TYPE_TEST |
                              PLAN_SETS);
    if ((shape != PLAN_PLAIN_ARGS && shape != (PLAN_PLAIN_ARGS | PLAN_PLAIN_BODY)) || (bits & PLAN_MAX_LEAD) != 2)
        return -1;
    PlanCall call{};
    call.word = operand_ref(s, p + 1);
    call.slice = slice;
    call.lead = 2;
    call.extra = u8(std::min<i32>(frame_tail(bits, cached->w2, 2), 255));
    call.plain_body = (shape & PLAN_PLAIN_BODY) != 0;
    if (call.plain_body) call.enter = plain_nested_call;
    call.fn = *o;
    call.body = cached[function::RECORD_BODY - 1];
    call.cache = *cached;
    if (TYPE_OF(&call.body) != TYPE_BLOCK || call.extra > PLAN_CALL_LOCALS) return -1;
    call.falses = laid_falses(bits, cached->w2, 2, call.extra);
    lay_out_laid(call);
    if (bits & PLAN_TYPED_ARGS) {
        const Cell* e = series::head_cells(node_buffer(cached->w2));
        for (i32 k = 0; k < 2; k++) {
            for (u32 t = 0; t < TYPE_TOTAL; t++)
                if (typeset::has_q(e + k, t)) call.arg_types[k] |= u64(1) << t;
        }
    }
    if (!call.plain_body) {
        const BodyPlan* known = call_plan_entry(&call.body);
        if (known && known != &plan && known->node == call.body.w2 && known->head == i32(call.body.w1) &&
            !known->frameless)
            return -1;
    }
    // Each argument one plain operand, no end to check after it: the
    // operator follows the first, and whatever follows the second is the
    // expression's.
    for (i32 k = 0; k < 2; k++) {
        PlanStep& a = call.args[k];
        a.kind = STEP_VALUE;
        a.slice = slice;
        a.first = operand_ref(s, p + 2 * k);
        a.ops = i32(plan.ops.size());
        a.op_count = 0;
        a.after[0] = PlanRef{};
    }
    *end = p + 3;
    plan.calls.push_back(call);
    return i32(plan.calls.size()) - 1;
}

i32 plan_leaf_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32* end, i32 temps);

i32 plan_test_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32* end);

// The call a paren holds, ending the paren: its cells are copied, and the
// plan is compared with them. The calls taken are those the same place
// takes written without the paren (call_operand): where the plan takes
// calls, a function's, an operator's made from one, a leaf call; among a
// native's arguments, a leaf call or type test, or a function's laid out
// above the arguments; among a function's, a function's. A leaf call there
// (`(length? s) - 1`) is walled: the walk makes it inside the paren's own
// frame as well as the statement's, so the plan makes it only when the
// stacks have room for those too. A paren that holds only a paren holds
// its call (`((f x))`), a few levels deep: each one's cells are compared,
// and a function's call is walled for the frames the walk opens for them.
constexpr i32 PAREN_NESTING = 3;
i32 plan_paren_call(BodyPlan& plan, const Cell* paren, i32 temps, i32 depth = 0) {
    const i32 slice = copy_slice(plan, paren->w2, i32(paren->w1), PLAN_CHOSEN_CELLS);
    if (slice < 0) return -1;
    const PlanSlice sl = plan.slices[size_t(slice)];
    i32 end = -1;
    const size_t calls = plan.calls.size();
    const auto span = [&plan, &sl]() { return plan_span(plan, sl, global_values_now()); };
    i32 call = -1;
    const Cell only = plan.cells[size_t(sl.copy)];
    if (slice > 255) {
    } else if (sl.tail - sl.head == 1 && TYPE_OF(&only) == TYPE_PAREN) {
        // (A paren holding itself, however deep, is left to the walk.)
        call = depth + 1 < PAREN_NESTING ? plan_paren_call(plan, &only, temps, depth + 1) : -1;
        if (call >= 0) {
            end = sl.tail;
            plan.calls[size_t(call)].walled = true;
        }
    } else if (plan.calls_ok) {
        call = plan_call_at(plan, u8(slice), span(), sl.head, &end, temps, 0);
        if (call < 0) call = plan_infix_call_at(plan, u8(slice), span(), sl.head, &end);
        if (call < 0) {
            const bool walled = plan.leaf_walled;
            plan.leaf_walled = true;
            call = plan_leaf_at(plan, u8(slice), span(), sl.head, &end, temps);
            plan.leaf_walled = walled;
        }
    } else {
        if (plan.leaf_ok) {
            const bool walled = plan.leaf_walled;
            plan.leaf_walled = true;
            call = plan_leaf_at(plan, u8(slice), span(), sl.head, &end, temps);
            plan.leaf_walled = walled;
            if (call < 0 && plan.test_depth == plan.leaf_depth)
                call = plan_test_at(plan, u8(slice), span(), sl.head, &end);
        }
        if (call < 0 && plan.fn_base >= 0) call = plan_call_at(plan, u8(slice), span(), sl.head, &end, temps, plan.fn_base);
    }
    if (call >= 0 && end == sl.tail) return call;
    // (With the calls among its arguments.)
    plan.calls.resize(calls);
    plan.cells.resize(size_t(sl.copy));
    plan.slices.pop_back();
    return -1;
}

// Whether the block of an `any` or `all` may be decided by its plain
// expressions (block_test_value): no word in it holds a native, action or
// function whose call the walk's reader could not answer without a frame,
// and it holds no paren, set-word or set-path. A look at its shape only: the values are read at each
// run, and a block the reader then refuses gives the statement to the walk.
bool block_test_shape_q(const GlobalValues& g, const Cell* block) {
    SeriesBuffer* b = node_buffer(block->w2);
    const i32 n = cells_in(b);
    const Cell* cells = series::head_cells(b);
    for (i32 i = i32(block->w1); i < n; i++) {
        const Cell* c = cells + i;
        const u32 t = TYPE_OF(c);
        if (t == TYPE_PAREN || t == TYPE_SET_WORD || t == TYPE_SET_PATH) return false;
        if (t != TYPE_WORD) continue;
        const Cell* v = word_slot(g, c);
        if (!v) return false;
        const u32 vt = TYPE_OF(v);
        if ((vt == TYPE_FUNCTION || vt == TYPE_NATIVE || vt == TYPE_ACTION) && !unseen_call_q(v)) return false;
        // A call whose own entry decides (select) of a first argument its
        // row refuses now: the reader would refuse the block at each run
        // while that word keeps a value of that datatype (`select` of a
        // block), and the walk's own shortcut takes the call without the
        // plan's try first.
        if (decider_refuses_q(v, cells, n, i)) return false;
    }
    return true;
}

// A native that chooses a value, at `p` of slice `slice` (`s` its cells),
// as an operand: `if`, `unless` or `either` as the walk's
// conditional_expression takes it (the condition a plain expression, then
// the blocks written there); `switch` on a plain expression, its cases a
// block written there, no refinement; `case` of a block written there, no
// refinement; `try` and `catch` of a block written there, no refinement.
// No operator follows the last block, so the call ends the expression. Its value is taken when nothing in it can fail, call
// anything, allocate or be seen (see chosen_value); anything else gives the
// statement to the walk (nothing of it stored yet). Answers its index in
// the plan's calls and where it ends, or -1.
i32 plan_expression(BodyPlan& plan, u8 slice, const Span& s, i32 p, PlanStep* step);

// The most expressions of an any's or all's block that the plan computes.
constexpr i32 PLAN_BLOCK_TESTS = 8;

// The block of an `any` or `all` call, its value to go to the statement's
// temporary cell `temps`: its cells copied (compared with the block as the
// body is), then each of its expressions planned as an operand over that
// copy, their calls' values in the temporary cells above `temps`. At each
// run the plan computes them in turn and stops at the first that decides
// the block, as the native's call does: the ones after it are not
// computed. Expressions after the first that the plan does not take, in a
// block the walk's reader may read (block_test_shape_q), are left to that
// reader, from the first of them on. False, with everything taken back,
// for a block whose first expression the plan does not take: the reader
// then reads the whole block at each run (CHOICE_ANY, CHOICE_ALL).
bool plan_block_tests(BodyPlan& plan, PlanCall& call, i32 temps) {
    if (plan.parens.size() + 2 * PLAN_BLOCK_TESTS > 0xFFFF) return false;
    const PlanMark mark(plan);
    const i32 slice = copy_slice(plan, call.blocks[0].w2, i32(call.blocks[0].w1), PLAN_CHOSEN_CELLS);
    if (slice < 0) return false;
    const PlanSlice sl = plan.slices[size_t(slice)];
    bool done = slice <= 255;
    plan.calls_ok = true;
    plan.temps_base = temps + 1;
    const Span t = plan_span(plan, sl, global_values_now());
    // (A paren read in one of them adds its own step to `parens` as it is
    // planned: the block's are put there after all of them.)
    PlanStep tests[PLAN_BLOCK_TESTS];
    i32 count = 0;
    i32 q = sl.head;
    while (done && q < sl.tail) {
        if (count >= PLAN_BLOCK_TESTS) {
            done = block_test_shape_q(global_values_now(), &call.blocks[0]);
            if (done) call.test_rest = q;
            break;
        }
        PlanStep st{};
        st.kind = STEP_VALUE;
        st.slice = u8(slice);
        st.at = q;
        st.chosen[0] = st.chosen[1] = CHOSEN_WALK;
        const i32 e = plan_expression(plan, u8(slice), t, q, &st);
        if (e <= q) {
            // The expressions from here on are read by the walk's reader
            // at each run, when it may read them.
            done = count > 0 && block_test_shape_q(global_values_now(), &call.blocks[0]);
            if (done) call.test_rest = q;
            break;
        }
        tests[count++] = st;
        q = e;
    }
    mark.flags_back(plan);
    if (!done) {
        call.test_rest = -1;
        mark.back(plan);
        return false;
    }
    if (plan.parens.size() + size_t(count) > 0xFFFF) {
        call.test_rest = -1;
        return false;
    }
    call.test_slice = u8(slice);
    call.tests = u8(count);
    call.tests_at = u16(plan.parens.size());
    plan.parens.insert(plan.parens.end(), tests, tests + count);
    return true;
}

// How many chosen blocks of conditionals taken as operands are being read
// into a plan, one inside another (plan_chosen_values).
i32 chosen_values_depth = 0;
constexpr i32 PLAN_CHOSEN_VALUES_DEPTH = 4;

// The block `block` copied into the plan and its one expression, taking
// the whole block, planned over that copy into `step` (anything after it
// is the walk's); false where either fails.
bool plan_block_expression(BodyPlan& plan, const Cell& block, PlanStep* step) {
    const i32 slice = copy_slice(plan, block.w2, i32(block.w1), PLAN_CHOSEN_CELLS);
    if (slice < 0 || slice > 255) return false;
    const PlanSlice sl = plan.slices[size_t(slice)];
    *step = PlanStep{};
    step->kind = STEP_VALUE;
    step->slice = u8(slice);
    step->at = sl.head;
    step->chosen[0] = step->chosen[1] = CHOSEN_WALK;
    return plan_expression(plan, u8(slice), plan_span(plan, sl, global_values_now()), sl.head, step) == sl.tail;
}

// The blocks of an if, unless or either taken as an operand when each is
// one cell: copied into the plan, so compared with their series as the
// body is, and where each copy lies noted (PlanCall::single). While the
// plan is trusted a block equals its copy, so the chosen block's value is
// read from the copy's cell as plain_block_value reads it from the block.
// Nothing noted (everything taken back) where one is longer or the plan
// has no room for the copies.
void copy_single_cells(BodyPlan& plan, PlanCall& call, i32 blocks) {
    const PlanMark mark(plan);
    i32 at[2] = {-1, -1};
    for (i32 k = 0; k < blocks; k++) {
        const Cell& block = call.blocks[k];
        if (cells_in(node_buffer(block.w2)) - i32(block.w1) != 1) return mark.back(plan);
        const i32 slice = copy_slice(plan, block.w2, i32(block.w1), 1);
        if (slice < 0) return mark.back(plan);
        at[k] = plan.slices[size_t(slice)].copy;
    }
    call.single[0] = at[0];
    call.single[1] = at[1];
}

// The blocks of an if, unless or either taken as an operand, its value to
// go to the statement's temporary cell `temps`, when each block holds one
// expression the plan takes as an operand: each block's cells copied
// (compared with the block as the body is), its expression planned over
// that copy, its calls' values in the temporary cells above `temps`. At
// each run the plan decides the condition, then computes the chosen
// block's expression alone, as the native's call evaluates that block
// alone. False, with everything taken back, for any other blocks, and for
// blocks each plain now: they are then read at each run (chosen_value).
bool plan_chosen_values(BodyPlan& plan, PlanCall& call, i32 blocks, i32 temps) {
    if (call.word.read != READ_GLOBAL || chosen_values_depth >= PLAN_CHOSEN_VALUES_DEPTH ||
        plan.parens.size() + 2 > 0xFFFF)
        return false;
    // (Blocks each of one plain expression are read at each run for less.)
    bool plain = true;
    for (i32 k = 0; k < blocks && plain; k++) {
        Cell value;
        plain = plain_block_value(&call.blocks[k], &value);
    }
    if (plain) {
        copy_single_cells(plan, call, blocks);
        return false;
    }
    const PlanMark mark(plan);
    plan.calls_ok = true;
    plan.temps_base = temps + 1;
    chosen_values_depth++;
    PlanStep steps[2];
    bool done = true;
    for (i32 k = 0; k < blocks && done; k++) done = plan_block_expression(plan, call.blocks[k], steps + k);
    chosen_values_depth--;
    mark.flags_back(plan);
    if (!done) {
        mark.back(plan);
        return false;
    }
    call.chosen_steps = u8(blocks);
    call.chosen_at = u16(plan.parens.size());
    plan.parens.insert(plan.parens.end(), steps, steps + blocks);
    return true;
}

// Whether a word of the block `block` holds no value now.
bool unset_word_in(const Cell& block) {
    SeriesBuffer* b = node_buffer(block.w2);
    const Cell* c = series::head_cells(b);
    for (i32 k = i32(block.w1); k < cells_in(b); k++) {
        if (TYPE_OF(c + k) != TYPE_WORD) continue;
        const Cell* v = word_slot(c + k);
        if (v && TYPE_OF(v) == TYPE_UNSET) return true;
    }
    return false;
}

// The most pairs of a case's block that the plan computes.
constexpr i32 PLAN_CASE_PAIRS = 8;

// The block of a case taken as an operand, its value to go to the
// statement's temporary cell `temps`, when it is pairs of a condition the
// plan takes as an operand and a block holding one such expression: the
// case's block and each guarded block copied (compared with their series
// as the body is), each condition and value planned over its copy, their
// calls' values in the temporary cells above `temps`. At each run the plan
// computes the conditions in turn and the value after the first true one
// alone, as the native's call does; none when none is true. False, with
// everything taken back, for any other block: it is then read at each run
// (chosen_value).
bool plan_case_pairs(BodyPlan& plan, PlanCall& call, i32 temps) {
    if (call.word.read != READ_GLOBAL || chosen_values_depth >= PLAN_CHOSEN_VALUES_DEPTH ||
        plan.parens.size() + 2 * PLAN_CASE_PAIRS > 0xFFFF)
        return false;
    const PlanMark mark(plan);
    const i32 slice = copy_slice(plan, call.blocks[0].w2, i32(call.blocks[0].w1), 2 * PLAN_CHOSEN_CELLS);
    if (slice < 0 || slice > 255) {
        mark.back(plan);
        return false;
    }
    const PlanSlice sl = plan.slices[size_t(slice)];
    plan.calls_ok = true;
    plan.temps_base = temps + 1;
    chosen_values_depth++;
    const Span t = plan_span(plan, sl, global_values_now());
    PlanStep steps[2 * PLAN_CASE_PAIRS];
    i32 count = 0;
    bool done = true;
    i32 q = sl.head;
    while (done && q < sl.tail) {
        if (count >= 2 * PLAN_CASE_PAIRS) {
            done = false;
            break;
        }
        PlanStep st{};
        st.kind = STEP_VALUE;
        st.slice = u8(slice);
        st.at = q;
        st.chosen[0] = st.chosen[1] = CHOSEN_WALK;
        const i32 e = plan_expression(plan, u8(slice), t, q, &st);
        // (A condition with nothing after it raises, and a value other
        // than a block is read as an expression: the walk does both.)
        if (e <= q || e >= sl.tail || TYPE_OF(t.cells + e) != TYPE_BLOCK) {
            done = false;
            break;
        }
        steps[count++] = st;
        done = plan_block_expression(plan, t.cells[e], steps + count);
        count++;
        q = e + 1;
    }
    chosen_values_depth--;
    mark.flags_back(plan);
    if (!done || count == 0) {
        mark.back(plan);
        return false;
    }
    call.chosen_steps = u8(count);
    call.chosen_at = u16(plan.parens.size());
    plan.parens.insert(plan.parens.end(), steps, steps + count);
    return true;
}

i32 plan_choice_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32* end, i32 temps) {
    if (plan.calls.size() >= 64 || p >= s.end) return -1;
    const Cell* v = word_slot(s.g, s.cells + p);
    if (!v || TYPE_OF(v) != TYPE_NATIVE) return -1;
    const NativePlan* row = known_row(v);
    if (!row || row->literal || row->skip) return -1;
    PlanCall call{};
    i32 blocks;   // the blocks written after the expression (if any)
    if (row->conditional) {
        if (row->lead < 2 || row->lead > 3) return -1;
        call.choice = row->conditional;
        blocks = i32(row->lead) - 1;
    } else if (v->w1 == SWITCH_SLOT && row->lead == 2 && (row->types[1] >> TYPE_BLOCK) & 1) {
        call.choice = CHOICE_SWITCH;
        blocks = 1;
    } else if (v->w1 == CASE_SLOT && row->lead == 1 && (row->types[0] >> TYPE_BLOCK) & 1) {
        call.choice = CHOICE_CASE;
        blocks = 1;
    } else if ((row->block_test == TEST_ANY || row->block_test == TEST_ALL) && row->lead == 1 &&
               (row->types[0] >> TYPE_BLOCK) & 1) {
        // (Its block is looked at below: a block the reader would refuse at
        // every run is left to the walk's own shortcut.)
        call.choice = row->block_test == TEST_ANY ? CHOICE_ANY : CHOICE_ALL;
        blocks = 1;
    } else if ((v->w1 == TRY_SLOT || v->w1 == CATCH_SLOT) && (v->header & native::BUILT_IN) && row->lead == 1 &&
               (row->types[0] >> TYPE_BLOCK) & 1) {
        call.choice = CHOICE_TRY;
        blocks = 1;
    } else {
        return -1;
    }
    call.word = operand_ref(s, p);
    call.slice = slice;
    call.lead = u8(row->lead);
    call.types = row->types[0];
    call.fn = *v;
    i32 q = p + 1;
    // (What the condition added is taken back when the call is refused.)
    const PlanMark mark(plan);
    if (call.choice != CHOICE_CASE && call.choice != CHOICE_ANY && call.choice != CHOICE_ALL &&
        call.choice != CHOICE_TRY) {
        // The condition or value: an expression whose operands may be
        // calls, as a chosen block's (`either empty? b`), leaf calls and
        // type tests (`either tail? b`, `either vector? s`), their values in
        // the temporary cells above the call's. The walk makes those inside
        // the native's frame: a leaf call is walled.
        const i32 test_depth = plan.test_depth;
        const bool walled = plan.leaf_walled;
        plan.calls_ok = true;
        plan.leaf_ok = plan.leaf_depth < LEAF_DEPTHS;
        plan.leaf_walled = true;
        plan.test_depth = plan.leaf_depth;
        plan.temps_base = temps + 1;
        q = plan_expression(plan, slice, s, q, &call.args[0]);
        mark.flags_back(plan);
        plan.leaf_walled = walled;
        plan.test_depth = test_depth;
    }
    for (i32 k = 0; k < blocks && q >= 0; k++, q++) {
        if (q >= s.end || TYPE_OF(s.cells + q) != TYPE_BLOCK || op_in(s, q + 1)) {
            q = -1;
            break;
        }
        call.blocks[k] = s.cells[q];
    }
    if (q < 0) {
        mark.back(plan);
        return -1;
    }
    if (row->conditional) plan_chosen_values(plan, call, blocks, temps);
    // (A condition reading a word not set yet, a loop's word before its
    // first round, stops the plan, to be made again once it is set, as a
    // condition of if or either reading it does.)
    if (call.choice == CHOICE_CASE && !plan_case_pairs(plan, call, temps) && plan.may_retry &&
        unset_word_in(call.blocks[0]))
        plan.wait_set = true;
    if ((call.choice == CHOICE_ANY || call.choice == CHOICE_ALL) && !plan_block_tests(plan, call, temps) &&
        !block_test_shape_q(s.g, &call.blocks[0]))
        return -1;
    // (Nor is a try's or catch's block that is not plain now, which would
    // give the statement to the walk at every run: `catch [throw 1]` is the
    // native's call.)
    if (call.choice == CHOICE_TRY) {
        Cell value;
        if (!plain_block_value(&call.blocks[0], &value) && !unseen_block_value(&call.blocks[0], &value)) return -1;
    }
    *end = q;
    plan.calls.push_back(call);
    return i32(plan.calls.size()) - 1;
}

// The row of the native or action `v`. One not called yet has its row made
// now, as its first call makes it, when its argument cache is there; else
// the plan is made again once it has been called (ready_q). Null when it
// has none now.
const NativePlan* row_made(BodyPlan& plan, const Cell* v) {
    if (const NativePlan* row = known_row(v)) return row;
    const i32 k = native_slot_of(v);
    if (k < 0) return nullptr;
    Cell* cached = series::head_cells(node_buffer(v->w3)) + 1;
    if (TYPE_OF(cached) == TYPE_BLOCK && !(cached->w3 & PLAN_KNOWN)) {
        make_call_plan(cached, true, v);
    } else if (plan.waiting < 0) {
        plan.waiting = k;
        plan.waiting_record = v->w3;
        plan.kept.push_back(*v);
    }
    return known_row(v);
}

// A call of a native or action at `p` of slice `slice` (`s` its cells) as
// an operand, when it may be a leaf call (leaf_calls.hpp): its word holds a
// native or action with a leaf row, its arguments are plain expressions
// (the last one takes the operators after it, as the walk's gathering
// does). The datatypes the call takes are the leaf row's that the native's
// own row takes. The arguments' values are checked at each run, and a call
// that is not a leaf call then gives the statement to the walk: a word
// that holds a value of another datatype now is taken as a sign that the
// call would not be one, and the call is not taken. Answers its index in
// the plan's calls and where it ends, or -1.
i32 plan_leaf_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32* end, i32 temps) {
    // (Only a word names a call: a paren's contents may begin with any value.)
    if (plan.calls.size() >= 64 || p >= s.end || TYPE_OF(s.cells + p) != TYPE_WORD) return -1;
    const Cell* v = word_slot(s.g, s.cells + p);
    if (!v || (TYPE_OF(v) != TYPE_NATIVE && TYPE_OF(v) != TYPE_ACTION)) return -1;
    const leaf::Row* lr = leaf::row_of(v);
    const NativePlan* row = lr ? row_made(plan, v) : nullptr;
    // (A `return:` entry after the arguments takes none.)
    if (!lr || !row || row->literal || row->conditional || (row->skip & ((1u << lr->lead) - 1)) ||
        row->lead - u32(__builtin_popcount(row->skip)) != lr->lead)
        return -1;
    PlanCall call{};
    call.word = operand_ref(s, p);
    call.slice = slice;
    call.lead = u8(lr->lead);
    call.choice = CHOICE_LEAF;
    call.fn = *v;
    call.depth = plan.leaf_depth;
    call.leaf_no_least = u8(lr->no_least | (plan.leaf_walled ? LEAF_WALLED : 0));
    i32 q = p + 1;
    // Its arguments may hold leaf calls one level down (`pick s length? s`):
    // their arguments go to cells of their own above this call's
    // (LEAF_STRIDE), so that one made for a later argument leaves the
    // earlier ones in place, and their values to temps after this call's
    // own.
    const bool calls_ok = plan.calls_ok, leaf_ok = plan.leaf_ok;
    const i32 temps_base = plan.temps_base, fn_base = plan.fn_base;
    plan.calls_ok = false;
    plan.leaf_ok = call.depth + 1 < LEAF_DEPTHS;
    plan.leaf_depth = u8(call.depth + 1);
    plan.temps_base = temps + 1;
    // (A function's call among them lays its arguments out past this
    // call's cells, where a leaf call a level down would lay its own.)
    plan.fn_base = (call.depth + 1) * LEAF_STRIDE;
    // (The arguments' values now, when each is a plain operand: a call its
    // action's own leaf entry refuses now is taken as one it would refuse.)
    Cell now[leaf::LEAF_ARGS];
    i32 known = 0;
    for (i32 k = 0; k < i32(call.lead) && q >= 0; k++) {
        call.leaf_types[k] = lr->types[k] & row->types[k];
        const i32 at = q;
        if (q < s.end && (WRITTEN_TYPES & type_bit(TYPE_OF(s.cells + q))) && !op_in(s, q + 1)) {
            // A value written there that stands for itself, or a lit-word
            // for its word, as the walk's first step puts it (no operator
            // after it now; the word after it is looked at at each run).
            // The lit-word's word is a cell of the plan's own past its
            // copies of the code, read as a value written there.
            Cell value = s.cells[q];
            PlanStep& arg = call.args[k];
            arg.slice = slice;
            arg.at = q;
            arg.ops = i32(plan.ops.size());
            arg.op_count = 0;
            arg.first = PlanRef{q, 0, READ_WRITTEN};
            if (TYPE_OF(&value) == TYPE_LIT_WORD) {
                // (The copy's room is reserved: past it, no cell is added.)
                if (plan.cells.size() >= PLAN_COPY_CELLS) {
                    q = -1;
                    break;
                }
                cell::set_type(&value, TYPE_WORD);
                const PlanSlice& from = plan.slices[slice];
                arg.first.at = i32(plan.cells.size()) - from.copy + from.head;
                plan.cells.push_back(value);
            }
            arg.after[0] = after_ref(s, ++q);
            const u32 t = TYPE_OF(&value);
            if (t >= 64 || !((call.leaf_types[k] >> t) & 1)) q = -1;
            else now[known++] = value;
            continue;
        }
        q = plan_expression(plan, slice, s, q, &call.args[k]);
        if (q == at + 1) {
            const Cell* held = plan_operand(s.g, s.cells + at);
            const u32 t = held ? TYPE_OF(held) : TYPE_UNSET;
            if (t >= 64 || !((call.leaf_types[k] >> t) & 1)) q = -1;
            else now[known++] = *held;
        }
    }
    if (q >= 0 && known == i32(call.lead) && (lr->no_least & leaf::DECIDES)) {
        Cell answer;
        if (!leaf::deciders.at[call.fn.w1](now, &answer)) q = -1;
    }
    plan.calls_ok = calls_ok;
    plan.leaf_ok = leaf_ok;
    plan.leaf_depth = call.depth;
    plan.temps_base = temps_base;
    plan.fn_base = fn_base;
    if (q < 0) return -1;
    *end = q;
    plan.calls.push_back(call);
    return i32(plan.calls.size()) - 1;
}

// A type test at `p` of slice `slice` (`s` its cells) as an operand: a
// word holding a function whose call the walk answers with none (a library
// predicate such as `pair?`: see unseen_test_value), of one plain operand
// or get-word with no operator after it, or `not`, `negative?` or
// `positive?` of what that reader answers. The same reader answers it at each
// run, over the plan's copy of the cells (equal to the block's while the
// plan runs): whatever it refuses then (the function's body changed, an
// argument of another datatype, tracing, the stacks' room) gives the
// statement to the walk, which makes the full call. Answers its index in
// the plan's calls and where it ends, or -1.
i32 plan_test_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32* end) {
    if (plan.calls.size() >= 64 || p + 1 >= s.end) return -1;
    const Cell* fn = word_slot(s.g, s.cells + p);
    if (!fn) return -1;
    if (TYPE_OF(fn) == TYPE_NATIVE) {
        // The runtime's own `not`, `negative?` or `positive?`, answered by
        // the same reader (unseen_native_value), which needs no row.
        if (fn->w1 != UNSEEN_NOT_SLOT && fn->w1 != UNSEEN_NEGATIVE_SLOT && fn->w1 != UNSEEN_POSITIVE_SLOT) return -1;
        // Of a type test (`not char? b`): the test's function has its call
        // plan made now if it was never called, as a test's own below.
        const Cell* arg = s.cells + p + 1;
        const Cell* test = TYPE_OF(arg) == TYPE_WORD ? word_slot(s.g, arg) : nullptr;
        if (test && TYPE_OF(test) == TYPE_FUNCTION) {
            Cell* cached = series::head_cells(node_buffer(test->w3)) + 1;
            if (TYPE_OF(cached) == TYPE_BLOCK && !(cached->w3 & PLAN_KNOWN)) make_call_plan(cached, false, test);
        }
    } else if (TYPE_OF(fn) == TYPE_FUNCTION) {
        // A function not called yet has its call plan made now, as its first
        // call would make it: the plan must know it for a type test.
        Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
        if (TYPE_OF(cached) == TYPE_BLOCK && !(cached->w3 & PLAN_KNOWN)) make_call_plan(cached, false, fn);
    } else {
        return -1;
    }
    // (`not` of a type test, `not char? b`, reads the test's cells too:
    // the reader must end at each run where it ends now.)
    Cell answer;
    const i32 q = unseen_call_value(fn, s.cells, s.end, p, &answer);
    if (q < p + 2 || q - p > 255) return -1;
    PlanCall call{};
    call.word = operand_ref(s, p);
    call.slice = slice;
    call.choice = CHOICE_TEST;
    call.reads = u8(q - p);
    call.fn = *fn;
    *end = q;
    plan.calls.push_back(call);
    return i32(plan.calls.size()) - 1;
}

// Whether a set-path stores into a block whose cells the plan copied:
// `head`, the value its head word holds, such a block.
inline bool head_block_sliced(const BodyPlan& plan, const Cell* head) {
    return (TYPE_OF(head) == TYPE_BLOCK || TYPE_OF(head) == TYPE_PAREN) && sliced_q(plan, head->w2);
}

// A paren of one plain expression read as an operand (READ_PAREN_OPS): its
// cells copied (compared with the paren as the body is), its expression
// decoded over them, taking the whole paren; its index in the plan's
// parens, or -1 (the copy taken back).
i32 plan_paren_value(BodyPlan& plan, const Cell* paren) {
    const i32 slice = copy_slice(plan, paren->w2, i32(paren->w1), PLAN_CHOSEN_CELLS);
    if (slice < 0) return -1;
    const PlanSlice sl = plan.slices[size_t(slice)];
    PlanStep st{};
    st.kind = STEP_VALUE;
    st.slice = u8(slice);
    st.at = sl.head;
    st.chosen[0] = st.chosen[1] = CHOSEN_WALK;
    const bool calls_ok = plan.calls_ok;
    plan.calls_ok = false;
    plan.in_paren = true;
    const size_t ops = plan.ops.size();
    const i32 e = slice > 255 ? -1 : plan_expression(plan, u8(slice), plan_span(plan, sl, global_values_now()),
                                                     sl.head, &st);
    plan.in_paren = false;
    plan.calls_ok = calls_ok;
    if (e != sl.tail) {
        plan.ops.resize(ops);
        plan.cells.resize(size_t(sl.copy));
        plan.slices.resize(size_t(slice));
        return -1;
    }
    plan.parens.push_back(st);
    return i32(plan.parens.size()) - 1;
}

// An operand of an expression with calls, at `p` of slice `slice`: a call,
// in a paren or not, or a conditional (plan_choice_at) (its result one of
// the statement's `temps`), while the plan takes calls; a paren of one
// plain expression (READ_PAREN, counted in `parens`); or a plain operand as
// the shortcuts read it. Answers where it ends in `end`.
PlanRef call_operand(BodyPlan& plan, u8 slice, const Span& s, i32 p, i32& temps, i32& parens, i32* end) {
    const Cell* c = s.cells + p;
    *end = p + 1;
    // (A path, when it names no function's call, is read as a plain one.)
    if (plan.calls_ok && (TYPE_OF(c) == TYPE_PAREN || TYPE_OF(c) == TYPE_WORD ||
                          (TYPE_OF(c) == TYPE_PATH && temps < PLAN_STEP_CALLS))) {
        if (temps >= PLAN_STEP_CALLS) return PlanRef{};
        i32 call = TYPE_OF(c) == TYPE_PAREN ? plan_paren_call(plan, c, temps)
                                            : plan_call_at(plan, slice, s, p, end, temps, 0);
        if (call < 0 && TYPE_OF(c) == TYPE_WORD) call = plan_choice_at(plan, slice, s, p, end, temps);
        if (call < 0 && TYPE_OF(c) == TYPE_WORD) call = plan_leaf_at(plan, slice, s, p, end, temps);
        if (call < 0 && TYPE_OF(c) == TYPE_WORD) call = plan_test_at(plan, slice, s, p, end);
        if (call >= 0) return PlanRef{temps++, u32(call), READ_CALL};
        *end = p + 1;
    } else if (plan.leaf_ok && TYPE_OF(c) == TYPE_WORD && temps < PLAN_STEP_CALLS) {
        // (Among a leaf call's arguments: a leaf call alone; in a
        // conditional's condition, a type test too.)
        i32 call = plan_leaf_at(plan, slice, s, p, end, temps);
        if (call < 0 && plan.test_depth == plan.leaf_depth) call = plan_test_at(plan, slice, s, p, end);
        if (call < 0 && plan.fn_base >= 0) call = plan_call_at(plan, slice, s, p, end, temps, plan.fn_base);
        if (call >= 0) return PlanRef{temps++, u32(call), READ_CALL};
        *end = p + 1;
    } else if (plan.fn_base >= 0 && TYPE_OF(c) == TYPE_WORD && temps < PLAN_STEP_CALLS) {
        // (Among a function's arguments: a function's call.)
        const i32 call = plan_call_at(plan, slice, s, p, end, temps, plan.fn_base);
        if (call >= 0) return PlanRef{temps++, u32(call), READ_CALL};
        *end = p + 1;
    } else if ((plan.leaf_ok || plan.fn_base >= 0) && !plan.in_paren && TYPE_OF(c) == TYPE_PAREN &&
               temps < PLAN_STEP_CALLS) {
        // (A paren holding a call the same place would take without it.)
        const i32 call = plan_paren_call(plan, c, temps);
        if (call >= 0) return PlanRef{temps++, u32(call), READ_CALL};
    }
    if (TYPE_OF(c) == TYPE_PAREN) {
        Cell value;
        if (!plain_block_value(c, &value)) return PlanRef{};
        parens++;
        const i32 ops = plan.in_paren ? -1 : plan_paren_value(plan, c);
        if (ops >= 0) return PlanRef{p, u32(ops), READ_PAREN_OPS};
        // Read where it stands at each round, as the walk reads it: the
        // paren's cells need no copy (a paren changed since is read as it
        // is now, and one no longer plain gives the statement back).
        return PlanRef{p, 0, READ_PAREN};
    }
    if (!plan_operand(s.g, c)) return PlanRef{};
    return operand_ref(s, p);
}

// An expression some of whose operands are calls (plan_call_at), the
// others plain, with the operators of arithmetic and comparison between
// them: the plan checks the values' types as it runs. A call not in a paren
// takes the operators after its arguments into its last one (unless it
// takes none). Answers where it ends, or -1.
i32 call_expression_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, PlanStep* step);
i32 plan_call_expression(BodyPlan& plan, u8 slice, const Span& s, i32 p, PlanStep* step) {
    // What a try that fails added is taken back: its calls, their parens'
    // copies (compared at every look at the plan otherwise), its operators.
    const size_t calls = plan.calls.size(), slices = plan.slices.size(), ops = plan.ops.size();
    const size_t cells = plan.cells.size();
    const i32 e = call_expression_at(plan, slice, s, p, step);
    if (e < 0) {
        plan.calls.resize(calls);
        plan.slices.resize(slices);
        plan.ops.resize(ops);
        plan.cells.resize(cells);
    }
    return e;
}
i32 call_expression_at(BodyPlan& plan, u8 slice, const Span& s, i32 p, PlanStep* step) {
    const i32 base = plan.temps_base;
    i32 temps = base, parens = 0;
    i32 e = p + 1;
    // (An operator made from a function right after a plain first operand
    // is a call whose value is the first operand.)
    const i32 infix = plan.calls_ok && temps < PLAN_STEP_CALLS ? plan_infix_call_at(plan, slice, s, p, &e) : -1;
    if (infix >= 0) step->first = PlanRef{temps++, u32(infix), READ_CALL};
    else step->first = call_operand(plan, slice, s, p, temps, parens, &e);
    if (step->first.read == READ_NOTHING) return -1;
    // (A call's arguments add their operators to the plan's as they are
    // read: the expression's own are gathered apart, then put after them.)
    std::vector<PlanOp> ops;
    while (const Cell* op = op_in(s, e)) {
        if (e + 1 >= s.end) return -1;
        PlanOp o{operand_ref(s, e), op->header, op->w1, fast_math_op(op), -1, PlanRef{}};
        if (o.math < 0) o.compare = fast_compare_op(op);
        if (o.math < 0 && o.compare < 0) return -1;
        i32 next = e + 2;
        o.right = call_operand(plan, slice, s, e + 1, temps, parens, &next);
        if (o.right.read == READ_NOTHING) return -1;
        ops.push_back(o);
        e = next;
    }
    step->ops = i32(plan.ops.size());
    step->op_count = i32(ops.size());
    plan.ops.insert(plan.ops.end(), ops.begin(), ops.end());
    // (Without a call or a paren, the shortcuts would not take it:
    // plan_expression said no.)
    if (temps == base && parens == 0) return -1;
    step->after[0] = after_ref(s, e);
    return e;
}

// A set-word's word that takes a plain write: a global's or a function's,
// not an object's field (fields track changes and may have handlers).
ZIR_WALK_INLINE inline bool plain_target(const Cell* word) {
    return word->w1 == context::global || word->w1 == hot_context ||
           context::kind_of(context::cell_of(word->w1)) != context::KIND_OBJECT;
}

i32 plan_chosen(BodyPlan& plan, const Cell* block, bool nested);
// How many chosen blocks are being read into a plan, one inside another.
i32 chosen_depth = 0;

// `repeat word count [body]`, `loop count [body]`, `forever [body]` or
// `foreach word series [body]` at `p`, `v` the native its word holds (its
// row known): repeat's and foreach's word a global one (foreach's not a
// block of words), the count or series a plain expression, the body a block written there
// with no operator after it. The body's own plan is looked for at each run
// (inner_loop). Answers where it ends, or -1.
i32 plan_repeat(BodyPlan& plan, const Span& s, i32 p, const Cell* v, PlanStep* step) {
    if (!known_row(v)) return -1;
    const InnerLoop kind = v->w1 == REPEAT_SLOT ? INNER_REPEAT
                           : v->w1 == LOOP_SLOT ? INNER_LOOP
                           : v->w1 == FOREVER_SLOT ? INNER_FOREVER
                           : v->w1 == WHILE_SLOT ? INNER_WHILE
                                                   : INNER_FOREACH;
    const bool worded = kind == INNER_REPEAT || kind == INNER_FOREACH;
    if (p + 1 >= s.end) return -1;
    if (worded) {
        const Cell* word = s.cells + p + 1;
        if (TYPE_OF(word) != TYPE_WORD || word->w1 != s.g.context || word->w3 >= s.g.count)
            return -1;
    }
    // (while's condition: a block written there, read by the walk's readers
    // of plain blocks and of calls nobody sees before each round, see
    // inner_while_rounds.)
    if (kind == INNER_WHILE && TYPE_OF(s.cells + p + 1) != TYPE_BLOCK) return -1;
    const i32 e = kind == INNER_FOREVER ? p + 1
                  : kind == INNER_WHILE ? p + 2
                                        : plan_expression(plan, step->slice, s, p + (worded ? 2 : 1), step);
    if (e < 0 || e >= s.end || TYPE_OF(s.cells + e) != TYPE_BLOCK || op_in(s, e + 1)) return -1;
    if (kind != INNER_REPEAT) {
        // A body whose plan is known not to be run so (it calls a native,
        // `loop 2 [append b 1]`) leaves the statement the native's call,
        // which the refusals at each entry would make dearer.
        const Cell* body = s.cells + e;
        const BodyPlan* in = plan_cache[plan_index(body->w2)];
        if (in && !in->nestable && in->node == body->w2 && in->head == i32(body->w1) && in->type == TYPE_BLOCK)
            return -1;
    }
    step->kind = STEP_REPEAT;
    step->lead = u8(kind);
    step->target = operand_ref(s, p);
    // (loop's and forever's: no word, read as nothing.)
    step->after[1] = worded ? operand_ref(s, p + 1) : PlanRef{};
    step->after[2] = after_ref(s, e + 1);
    step->header = v->header, step->w1 = v->w1, step->w3 = v->w3;
    plan.kept.push_back(*v);
    step->blocks = e;
    return step->end = e + 1;
}

// The native or action a path at `q` of the body calls naming refinements
// (`copy/part b 3`, `find/case/tail s x`), when a plan can make that call
// as native_path_expression makes it: the path's elements its head word
// then up to NATIVE_PATH_REFINEMENTS words, each spelling a refinement of
// the native (as the walk finds it: by its spelling) that no other names,
// every argument of theirs evaluated; the native's row known, choosing no
// block and taking no literal argument. Writes the path's elements, the
// callee and the count named to `pn`, each one's ordinal, cache cell and
// argument count to `ordinals`, `cell` and `args`, and the datatypes each of their
// arguments takes, in order, to `types`. Null, `pn` as it was, otherwise:
// the walk makes the call (and raises what it raises).
const Cell* refined_native_at(const Span& s, i32 q, PlanNative* pn, u8* ordinals, i32* cell, i32* args,
                              u64* types) {
    const Cell* path = s.cells + q;
    SeriesBuffer* ps = node_buffer(path->w2);
    const i32 count = cells_in(ps) - i32(path->w1);
    if (count < 2 || count - 1 > NATIVE_PATH_REFINEMENTS) return nullptr;
    const Cell* elements = series::head_cells(ps) + path->w1;
    for (i32 i = 0; i < count; i++)
        if (TYPE_OF(elements + i) != TYPE_WORD) return nullptr;
    const Cell* fn = word_slot(s.g, elements);
    if (!fn || (TYPE_OF(fn) != TYPE_NATIVE && TYPE_OF(fn) != TYPE_ACTION)) return nullptr;
    const Cell* cached = series::head_cells(node_buffer(fn->w3)) + 1;
    if (TYPE_OF(cached) != TYPE_BLOCK) return nullptr;
    const u32 bits = cached->w3;
    if ((bits & (PLAN_KNOWN | PLAN_GENERAL | PLAN_ROW)) != (PLAN_KNOWN | PLAN_ROW)) return nullptr;
    const NativePlan& row = native_plans[bits & PLAN_ROW_MASK];
    if (row.literal || row.conditional || row.lead > u32(NATIVE_PLAN_ARGS)) return nullptr;
    // (Nothing here allocates: the cache stays where it is.)
    SeriesBuffer* cs = node_buffer(cached->w2);
    const Cell* cells = series::head_cells(cs);
    const i32 n = cells_in(cs);
    i32 taken = 0;
    for (i32 k = 0; k < i32(row.lead); k++)
        if (!(row.skip & (1u << k))) taken++;
    const auto mode_of = [](const Cell* e) { return (e->header & typeset::ARG_MODE_MASK) >> typeset::ARG_MODE_SHIFT; };
    i32 typed = 0;
    for (i32 i = 0; i < count - 1; i++) {
        const Cell* word = elements + 1 + i;
        i32 k = 0;
        while (k < n && (cells[k].w2 != word->w2 || TYPE_OF(cells + k) != TYPE_REFINEMENT)) k++;
        if (k == n) return nullptr;
        const i32 ordinal = i32(cells[k].w3);
        if (ordinal < 1 || ordinal > i32(row.extra) || ordinal > MAX_REFINEMENTS) return nullptr;
        for (i32 j = 0; j < i; j++)
            if (ordinals[j] == ordinal) return nullptr;
        ordinals[i] = u8(ordinal);
        cell[i] = k;
        args[i] = 0;
        for (i32 j = k + 1; j < n && TYPE_OF(cells + j) == TYPE_TYPESET && mode_of(cells + j) < 3; j++) {
            if (mode_of(cells + j) != 0 || taken == PLAN_NATIVE_ARGS) return nullptr;
            u64 mask = 0;
            for (u32 t = 0; t < 64; t++)
                if (typeset::has_q(cells + j, t)) mask |= u64(1) << t;
            types[typed++] = mask;
            taken++;
            args[i]++;
        }
    }
    pn->walk.callee = CALLEE_REFINED;
    pn->walk.refined = u32(count - 1);
    for (i32 i = 0; i < count; i++) pn->path_cells[i] = elements[i];
    return fn;
}

// Whether a call of the action `fn` (whose row keeps blocks: see Keeps)
// naming the refinements `words` (`count` of them, by the words the path
// spells) keeps what the call naming none keeps: each refinement only
// bounds or repeats what is read or written (`/part`, `/skip`, `/dup`),
// takes a block as one value (`/only`), copies deeper (`/deep`) or chooses
// how values are compared or where the answer lies (`/case`, `/same`,
// `/last`, `/reverse`, `/tail`, `/match`): none evaluates anything, calls
// a comparator or writes another series. (By spelling, as the call finds
// its refinements.)
bool kept_refinements(const Cell* fn, const Cell* words, i32 count) {
    if (TYPE_OF(fn) != TYPE_ACTION) return false;
    const u32 act = fn->w1;
    const auto named = [](const Cell* word, std::string_view name) {
        const std::string_view text = symbol::spelling(i32(word->w2));
        if (text.size() != name.size()) return false;
        for (size_t i = 0; i < text.size(); i++)
            if ((text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] + 32) : text[i]) != name[i]) return false;
        return true;
    };
    for (i32 i = 0; i < count; i++) {
        const Cell* w = words + i;
        bool kept = false;
        if (act == ACT_APPEND || act == ACT_INSERT || act == ACT_CHANGE)
            kept = named(w, "part") || named(w, "only") || named(w, "dup");
        else if (act == ACT_COPY)
            kept = named(w, "part") || named(w, "deep");
        else if (act == ACT_REMOVE)
            kept = named(w, "part");
        else if (act == ACT_FIND || act == ACT_SELECT)
            kept = named(w, "part") || named(w, "only") || named(w, "case") || named(w, "same") ||
                   named(w, "skip") || named(w, "last") || named(w, "reverse") ||
                   (act == ACT_FIND && (named(w, "tail") || named(w, "match")));
        if (!kept) return false;
    }
    return true;
}

// The row of a native's or action's call by its word at `q` that a native
// statement may take as its argument `k` (the `n`th it computes), made in
// the walk's frames (NativeStatement::inner_lead), else null: the
// statement a body's or a chosen block's (plan_chosen_native), its call a
// native's by its word not set to a path; the inner call's row known, choosing no block,
// no leaf call (those are the plan's operands), every argument evaluated,
// all of them fitting among the statement's computed arguments. The outer
// arguments after `k` (inner_trail) are evaluated ones, gathered by the
// walk after the inner call.
const NativePlan* nested_native_q(const BodyPlan& plan, const Span& s, const PlanNative& pn, i32 q, i32 k,
                                  i32 n, const NativePlan& row) {
    // (Entries after the last argument that take none, a `return:`, are
    // skipped: `trailing` of them.)
    const auto trailing = [](const NativePlan& r) {
        i32 t = 0;
        while (t < i32(r.lead) && (r.skip & (1u << (r.lead - 1 - u32(t))))) t++;
        return t;
    };
    const i32 trail = i32(row.lead) - trailing(row) - (k + 1);
    const u32 later = ((1u << trail) - 1) << (k + 1);
    if (pn.walk.callee != CALLEE_NATIVE || pn.walk.to_path || pn.method || plan.in_paren ||
        (row.skip | row.literal) & later || q >= s.end || TYPE_OF(s.cells + q) != TYPE_WORD)
        return nullptr;
    const Cell* v = word_slot(s.g, s.cells + q);
    if (!v || (TYPE_OF(v) != TYPE_NATIVE && TYPE_OF(v) != TYPE_ACTION)) return nullptr;
    const NativePlan* inner = known_row(v);
    if (!inner || inner->conditional || inner->block_test || inner->leaf || inner->literal) return nullptr;
    const i32 m = i32(inner->lead) - trailing(*inner);
    // (The trailing arguments are not the plan's, but the room checked
    // for the statement counts them among its cells.)
    if (m <= 0 || (inner->skip & ((1u << m) - 1)) || n + m + trail > PLAN_NATIVE_ARGS) return nullptr;
    return inner;
}

// The inner call of nested_native_q, its word at `q`: its arguments
// planned as the outer call's are (leaf calls among them walled, no
// function's call), into pn.args from `n` on. Answers where it ends, or -1.
i32 plan_inner_native(BodyPlan& plan, u8 slice, const Span& s, i32 q, PlanNative& pn, i32 k, i32 n,
                      const NativePlan& inner, const NativePlan& outer) {
    const Cell* v = word_slot(s.g, s.cells + q);
    pn.walk.inner_fn = *v;
    pn.walk.inner_word = q;
    pn.walk.inner_entry = u8(k);
    pn.walk.inner_name = s.cells[q];
    pn.walk.inner_name.header &= ~FLAG_NEW_LINE;
    pn.inner_word = u32(plan.slices[slice].copy + q - plan.slices[slice].head);
    const i32 fn_base = plan.fn_base;
    plan.fn_base = -1;
    q++;
    // (Its arguments: the entries before those nested_native_q found
    // skipped at its end.)
    i32 lead = 0;
    while (lead < i32(inner.lead) && !(inner.skip & (1u << lead))) lead++;
    for (i32 j = 0; j < lead && q >= 0; j++) {
        PlanStep& arg = pn.args[n + j];
        pn.entry[n + j] = u8(j);
        pn.types[n + j] = inner.types[j];
        arg.slice = slice;
        arg.at = q;
        const Cell* c = q < s.end ? s.cells + q : nullptr;
        if (c && (WRITTEN_TYPES & type_bit(TYPE_OF(c)))) {
            // (A lit-word is passed as its word: the general step's.)
            if (TYPE_OF(c) == TYPE_LIT_WORD) pn.lit_words |= u8(1u << (n + j));
            arg.first = PlanRef{q, 0, READ_WRITTEN};
            arg.ops = i32(plan.ops.size());
            arg.after[0] = after_ref(s, ++q);
        } else {
            q = plan_expression(plan, slice, s, q, &arg);
        }
    }
    plan.fn_base = fn_base;
    if (q < 0) return -1;
    pn.walk.inner_lead = u8(lead);
    pn.walk.inner_after = q;
    // The outer arguments after it: the walk gathers them after the inner
    // call. The plan only guesses where they end (each a plain operand and
    // the operators on plain operands after it); the walk decides.
    const i32 outer_lead = i32(pn.walk.inner_entry) + 1;
    i32 trail = 0;
    for (i32 e = outer_lead; e < i32(outer.lead) && !(outer.skip & (1u << e)); e++) {
        if (q >= s.end || !plain_operand(s.g, s.cells + q)) return -1;
        q++;
        while (op_in(s, q)) {
            if (q + 1 >= s.end || !plain_operand(s.g, s.cells + q + 1)) return -1;
            q += 2;
        }
        trail++;
    }
    pn.walk.inner_trail = u8(trail);
    return q;
}

i32 case_copy_step(BodyPlan* plan, const PlanNative& pn, const Cell* args, const Cell* left);

// Whether a nested statement (`v` the outer native) is `uppercase copy x`
// or `lowercase copy x`, alone or set to a word, the runtime's own natives,
// copy with its one argument and nothing after it, uppercase's entry
// taking every text: case_copy_step's.
bool case_copy_nest_q(const PlanNative& pn, const Cell* v) {
    if (TYPE_OF(v) != TYPE_NATIVE || !(v->header & native::BUILT_IN) ||
        (v->w1 != UPPERCASE_SLOT && v->w1 != LOWERCASE_SLOT) || pn.walk.lead != 0 || pn.walk.inner_lead != 1 ||
        pn.walk.inner_trail != 0 || pn.walk.to_path || pn.lit_words ||
        (pn.walk.shape != NATIVE_ALONE && pn.walk.shape != NATIVE_SET) ||
        leaf::made_kind(&pn.walk.inner_fn, 1) != leaf::MADE_COPY)
        return false;
    const NativePlan* row = known_row(v);
    if (!row) return false;
    for (u32 t = 0; t < 64; t++)
        if (any_text_q(t) && !((row->types[0] >> t) & 1)) return false;
    return true;
}

// The call of a native or action at `p` of the body (`s` its cells), as a
// statement of one of native_statement's shapes: `set` when `p` holds a
// set-word. The native's row is known, it chooses no block (if, either ...
// are taken as conditionals), takes every argument evaluated, up to
// PLAN_NATIVE_ARGS of them, each a plain expression. A function! called by
// its word or a method by its path is taken the same way when
// statement_function_entries takes it (its arguments checked against its
// argument cache at each run). Answers where the statement ends, or -1.
// `refine`: a native's path naming refinements may be the call (else the
// walk's operand, as any other path calling something).
i32 plan_native_as(BodyPlan& plan, const Span& s, i32 p, bool set, PlanStep* step, bool refine, bool* refined,
                   u8 slice = 0) {
    PlanNative pn{};
    pn.walk.at = p;
    pn.walk.shape = set ? NATIVE_SET : NATIVE_ALONE;
    pn.walk.to_path = set && TYPE_OF(s.cells + p) == TYPE_SET_PATH;
    // (A copy: planning an argument may add a slice, moving the others.)
    const PlanSlice body = plan.slices[slice];
    const auto copy_at = [&body](i32 q) { return u32(body.copy + q - body.head); };
    i32 q = set ? p + 1 : p;
    if (q >= s.end) return -1;
    const auto native_at = [&s, &plan](i32 at) -> const Cell* {
        if (at >= s.end) return nullptr;
        const Cell* v = nullptr;
        if (TYPE_OF(s.cells + at) == TYPE_WORD) {
            v = word_slot(s.g, s.cells + at);
        } else if (TYPE_OF(s.cells + at) == TYPE_PATH) {
            // A method, its element bound to this object or (a loop's path
            // meeting objects made from one prototype) to another one.
            MethodRebinding unused;
            v = path_method(s.cells + at, &unused);
        }
        if (!v) return nullptr;
        if (TYPE_OF(v) == TYPE_NATIVE || TYPE_OF(v) == TYPE_ACTION) return v;
        u8 entries[PLAN_NATIVE_ARGS];
        u32 plan_bits;
        if (statement_function_entries(v, entries, PLAN_NATIVE_ARGS, &plan_bits) >= 0) return v;
        // A method never called has no argument cache yet (its first call
        // makes it): the plan is made again at a later entry of the loop
        // once it has one (method_ready_q).
        const Cell* cached = TYPE_OF(v) == TYPE_FUNCTION ? series::head_cells(node_buffer(v->w3)) + 1 : nullptr;
        if (cached && TYPE_OF(s.cells + at) == TYPE_PATH &&
            (TYPE_OF(cached) != TYPE_BLOCK || !(cached->w3 & PLAN_KNOWN)) && TYPE_OF(&plan.waiting_method) == TYPE_UNSET) {
            plan.waiting_method = *v;
            plan.kept.push_back(*v);
        }
        return nullptr;
    };
    const Cell* v = native_at(q);
    // (A path that reads no plain operand calls a function, a paren holds
    // a call: taken below.)
    if (set && !v && TYPE_OF(s.cells + q) != TYPE_PAREN &&
        (TYPE_OF(s.cells + q) != TYPE_PATH || plain_operand(s.g, s.cells + q))) {
        // `word: left op native args`: the operators the shortcuts take,
        // then one of them whose right operand is the call.
        const Cell* first = plain_operand(s.g, s.cells + q);
        const Cell* op = first ? op_in(s, q + 1) : nullptr;
        if (!op) return -1;
        Cell value = *first;
        i32 e = plain_infix_first(&value, s, q + 1, op);
        if (e >= 0) return -1;
        e = ~e;
        op = op_in(s, e);
        if (!op || !plan_operators(plan, s, q, e, &pn.prefix)) return -1;
        pn.prefix.slice = 0;
        pn.prefix.after[0] = PlanRef{};
        pn.math = fast_math_op(op);
        if (pn.math < 0 && fast_compare_op(op) < 0) return -1;
        std::memcpy(&pn.op_value, op, sizeof pn.op_value);
        pn.op = copy_at(e);
        pn.walk.op = e;
        pn.walk.op_name = s.cells[e];
        pn.walk.shape = NATIVE_OPERAND;
        q = e + 1;
        v = native_at(q);
    }
    // A statement whose call (at q, ending at e) the walk evaluates as its
    // operand.
    const auto walked_operand = [&](i32 e) {
        pn.walk.word = q;
        pn.walk.callee = CALLEE_WALKED;
        pn.walk.lead = 0;
        pn.walk.after = e;
        pn.walk.target = s.cells[p];
        pn.word = copy_at(q);
        pn.target = copy_at(p);
        step->kind = STEP_NATIVE;
        step->blocks = i32(plan.natives.size());
        plan.natives.push_back(pn);
        return step->end = e;
    };
    if (!v && q < s.end && TYPE_OF(s.cells + q) == TYPE_PAREN) {
        // A paren the plan does not compute, holding a call (its first cell
        // a word that holds a function, a native or an action, or a paren),
        // set to a word or right of an operator: the walk evaluates it as
        // its operand (a paren is one cell), then the operators after it.
        // The plan guesses the statement ends after those whose right
        // operand is plain; the walk decides. (Any other paren stops the
        // plan: one that reads a field's path becomes plain once a walk has
        // bound the path's word, and the plan is made again then.)
        const Cell* paren = s.cells + q;
        SeriesBuffer* pb = node_buffer(paren->w2);
        if (i32(paren->w1) >= cells_in(pb)) return -1;
        const Cell* head = series::head_cells(pb) + paren->w1;
        const Cell* called = TYPE_OF(head) == TYPE_WORD ? word_slot(s.g, head) : nullptr;
        if (TYPE_OF(head) != TYPE_PAREN && !(called && callable_q(TYPE_OF(called)))) return -1;
        // A function never called has no argument cache, so plan_call_at
        // could not take the paren's call: the plan stops here, the walk
        // makes that first call, and the plan made again (retry_q) takes
        // the call itself rather than hand the paren to the walk for good.
        // (So for a paren that holds one, `((f x))`. Only while the plan
        // is to be tried again: a call that the rounds so far never
        // reached, `if i < 100 [continue] x: (f i)`, is not left out of
        // the plan for good.)
        const Cell* inner = head;
        for (i32 k = 0; k < PAREN_NESTING && TYPE_OF(inner) == TYPE_PAREN; k++) {
            SeriesBuffer* ib = node_buffer(inner->w2);
            if (i32(inner->w1) >= cells_in(ib)) break;
            inner = series::head_cells(ib) + inner->w1;
        }
        const Cell* first = TYPE_OF(inner) == TYPE_WORD ? word_slot(s.g, inner) : nullptr;
        if (plan.may_retry && first && TYPE_OF(first) == TYPE_FUNCTION &&
            TYPE_OF(series::head_cells(node_buffer(first->w3)) + 1) != TYPE_BLOCK)
            return -1;
        i32 e = q + 1;
        while (op_in(s, e)) {
            if (e + 1 >= s.end || !plain_operand(s.g, s.cells + e + 1)) return -1;
            e += 2;
        }
        return walked_operand(e);
    }
    // A native's path naming refinements, its arguments plain expressions:
    // each refinement's cache cell and argument count, in the path's order.
    u8 ref_ordinal[NATIVE_PATH_REFINEMENTS];
    i32 ref_cell[NATIVE_PATH_REFINEMENTS], ref_args[NATIVE_PATH_REFINEMENTS];
    u64 ref_types[PLAN_NATIVE_ARGS];
    if (refine && !v && q < s.end && TYPE_OF(s.cells + q) == TYPE_PATH) {
        v = refined_native_at(s, q, &pn, ref_ordinal, ref_cell, ref_args, ref_types);
        *refined = v != nullptr;
    }
    if (!v && q < s.end && TYPE_OF(s.cells + q) == TYPE_PATH) {
        // A path calling a function the walk evaluates as its operand: the
        // plan computes the operators' left operand only.
        const Cell* path = s.cells + q;
        const Cell* head = series::head_cells(node_buffer(path->w2)) + path->w1;
        const i32 arity =
            cells_in(node_buffer(path->w2)) > i32(path->w1) && TYPE_OF(head) == TYPE_WORD
                ? path_call_arity(path, word_slot(s.g, head))
                : -1;
        if (arity < 0) return -1;
        const bool calls = plan.calls_ok;
        plan.calls_ok = false;
        i32 e = q + 1;
        for (i32 k = 0; k < arity && e >= 0; k++) {
            PlanStep scratch{};
            scratch.slice = 0;
            e = e < s.end ? plan_expression(plan, slice, s, e, &scratch) : -1;
        }
        plan.calls_ok = calls;
        if (e < 0) return -1;
        return walked_operand(e);
    }
    if (!v) return -1;
    // A function's arguments: its cache's entries that take one, each of
    // them evaluated.
    NativePlan own{};
    const NativePlan* row;
    if (TYPE_OF(v) == TYPE_FUNCTION) {
        // (A function's call by its word alone costs the walk's round less
        // than the plan's checks and comparison: left to the walk.)
        if (pn.walk.shape == NATIVE_ALONE && TYPE_OF(s.cells + q) == TYPE_WORD) return -1;
        const i32 n = statement_function_entries(v, pn.entry, PLAN_NATIVE_ARGS, &pn.call_plan);
        if (n < 0) return -1;
        own.lead = u32(n);
        pn.walk.callee = CALLEE_FUNCTION;
        row = &own;
    } else {
        row = known_row(v);
        if (!row || row->conditional || row->lead > u32(NATIVE_PLAN_ARGS)) return -1;
    }
    pn.fn = *v;
    // (A store through a path may write any block, or run a handler: the
    // plan's cells are compared after it.)
    // (What a row keeps is what a call naming no refinement keeps, or one
    // naming only refinements that change none of that: kept_refinements.)
    const bool plain_native = pn.walk.callee == CALLEE_NATIVE && !pn.walk.to_path;
    pn.keeps = (plain_native || (pn.walk.callee == CALLEE_REFINED && !pn.walk.to_path &&
                                 kept_refinements(v, pn.path_cells + 1, i32(pn.walk.refined))))
                   ? row->keeps
                   : u8(KEEPS_NOTHING);
    pn.counted = plain_native && counted_native_q(v);
    if (pn.walk.shape == NATIVE_SET && !pn.walk.to_path) {
        // (native_step: a field's change may run its handler.) (The word's binding is the
        // plan's cell: while the plan matches its block, it stays.)
        const Cell* word = s.cells + p;
        if (word->w1 != s.g.context &&
            (!word_slot(s.g, word) || context::kind_of(context::cell_of(word->w1)) == context::KIND_OBJECT))
            pn.keeps = KEEPS_NOTHING;
    }
    pn.method = pn.walk.callee != CALLEE_REFINED && TYPE_OF(s.cells + q) == TYPE_PATH;
    pn.word = copy_at(q);
    pn.target = copy_at(p);
    pn.walk.word = q;
    pn.walk.name = pn.walk.callee == CALLEE_REFINED ? pn.path_cells[0] : s.cells[q];
    pn.walk.name.header &= ~FLAG_NEW_LINE;
    pn.walk.target = s.cells[p];
    q++;
    // The arguments are plain expressions, or leaf calls (a native's or
    // refined native's): no call anyone sees among them. The leaf calls'
    // values go to the statement's temporary cells, each argument's taken
    // into the call's before the next one's are made.
    const bool calls = plan.calls_ok, leaf_ok = plan.leaf_ok, walled = plan.leaf_walled;
    const u8 leaf_depth = plan.leaf_depth;
    const i32 temps_base = plan.temps_base, fn_base = plan.fn_base;
    plan.calls_ok = false;
    if (pn.walk.callee == CALLEE_NATIVE || pn.walk.callee == CALLEE_REFINED) {
        // (The arguments' values go to the statement's own cells: a
        // function's call among them lays its own out where a call's go.)
        plan.fn_base = 0;
        plan.leaf_ok = plan.leaf_walled = true;
        plan.leaf_depth = 0;
        plan.temps_base = 0;
    }
    i32 n = 0;
    for (i32 k = 0; k < i32(row->lead) && q >= 0; k++) {
        if (row->skip & (1u << k)) continue;
        if (n == PLAN_NATIVE_ARGS) {
            q = -1;
            break;
        }
        if (pn.walk.callee == CALLEE_NATIVE || pn.walk.callee == CALLEE_REFINED) {
            pn.entry[n] = u8(k);
            pn.types[n] = row->types[k];
        }
        PlanStep& arg = pn.args[n];
        arg.slice = slice;
        arg.at = q;
        const Cell* c = q < s.end ? s.cells + q : nullptr;
        if (row->literal & (1u << k)) {
            // A literal argument (foreach's words, say): the cell as the
            // walk's fetch takes it, as written, new-line flag and all, no
            // operator looked for after it. One the walk would evaluate (a
            // paren, get-word or get-path for a get-argument) is its own.
            const u32 t = c ? TYPE_OF(c) : u32(TYPE_TOTAL);
            if (!c || (row->modes[k] == 2 && (t == TYPE_PAREN || t == TYPE_GET_WORD || t == TYPE_GET_PATH))) {
                q = -1;
                break;
            }
            arg.first = PlanRef{q, 0, READ_WRITTEN};
            arg.ops = i32(plan.ops.size());
            arg.after[0] = PlanRef{};
            q++;
        } else if (c && (WRITTEN_TYPES & type_bit(TYPE_OF(c)))) {
            // A value written that stands for itself, as the walk's first
            // step puts it (a lit-word as its word): read as written.
            if (TYPE_OF(c) == TYPE_LIT_WORD) pn.lit_words |= u8(1u << n);
            arg.first = PlanRef{q, 0, READ_WRITTEN};
            arg.ops = i32(plan.ops.size());
            arg.after[0] = after_ref(s, ++q);
        } else if (const NativePlan* inner = nested_native_q(plan, s, pn, q, k, n, *row)) {
            q = plan_inner_native(plan, slice, s, q, pn, k, n, *inner, *row);
            break;
        } else {
            q = plan_expression(plan, slice, s, q, &arg);
        }
        n++;
    }
    // Then each refinement's, in the path's order (the walk reads them so).
    i32 r = 0;
    const i32 named = pn.walk.callee == CALLEE_REFINED ? i32(pn.walk.refined) : 0;
    for (i32 i = 0; i < named && q >= 0; i++) {
        pn.walk.refined = RefinedLayout::with(pn.walk.refined, i, ref_ordinal[i], n);
        for (i32 j = 0; j < ref_args[i] && q >= 0; j++) {
            if (n == PLAN_NATIVE_ARGS) {
                q = -1;
                break;
            }
            pn.entry[n] = u8(ref_cell[i] + 1 + j);
            pn.types[n] = ref_types[r++];
            PlanStep& arg = pn.args[n];
            arg.slice = slice;
            arg.at = q;
            const Cell* c = q < s.end ? s.cells + q : nullptr;
            if (c && (WRITTEN_TYPES & type_bit(TYPE_OF(c)))) {
                if (TYPE_OF(c) == TYPE_LIT_WORD) pn.lit_words |= u8(1u << n);
                arg.first = PlanRef{q, 0, READ_WRITTEN};
                arg.ops = i32(plan.ops.size());
                arg.after[0] = after_ref(s, ++q);
            } else {
                q = plan_expression(plan, slice, s, q, &arg);
            }
            n++;
        }
    }
    plan.calls_ok = calls;
    plan.leaf_ok = leaf_ok;
    plan.leaf_walled = walled;
    plan.fn_base = fn_base;
    plan.leaf_depth = leaf_depth;
    plan.temps_base = temps_base;
    if (pn.walk.inner_lead) n += pn.walk.inner_lead;
    pn.walk.lead = u8(n);
    if (q < 0) return -1;
    pn.walk.after = q;
    if (pn.walk.inner_lead) {
        // (The inner native may write any block or run any code: its
        // statement's plan is compared after it, and its step is the
        // general one, which checks the inner word.)
        pn.walk.lead = u8(n - pn.walk.inner_lead);
        pn.checked = u8(n);
        pn.keeps = KEEPS_NOTHING;
        pn.counted = false;
        pn.enter = pn.walk.inner_trail ? native_nested_trail_statement : native_nested_statement;
        pn.step = native_step<STEP_ANY_CALL>;
        if (case_copy_nest_q(pn, v)) {
            pn.in_place = v->w1 == UPPERCASE_SLOT ? string::uppercase_copy : string::lowercase_copy;
            pn.step = case_copy_step;
        }
        step->kind = STEP_NATIVE;
        step->blocks = i32(plan.natives.size());
        plan.natives.push_back(pn);
        plan.kept.push_back(*v);
        plan.kept.push_back(pn.walk.inner_fn);
        return step->end = q;
    }
    if (pn.walk.callee == CALLEE_NATIVE && !pn.walk.to_path && pn.walk.shape == NATIVE_ALONE)
        pn.enter = native_alone_statement;
    else if (pn.walk.callee == CALLEE_NATIVE && !pn.walk.to_path && pn.walk.shape == NATIVE_SET)
        pn.enter = native_set_statement;
    else if (pn.walk.callee == CALLEE_NATIVE && !pn.walk.to_path && pn.walk.shape == NATIVE_OPERAND)
        pn.enter = native_operand_statement;
    else if (pn.walk.callee == CALLEE_REFINED && !pn.walk.to_path && pn.walk.shape == NATIVE_ALONE)
        pn.enter = native_refined_statement;
    else if (pn.walk.callee == CALLEE_REFINED && !pn.walk.to_path && pn.walk.shape == NATIVE_SET)
        pn.enter = native_refined_set_statement;
    else if (pn.walk.callee == CALLEE_REFINED && !pn.walk.to_path && pn.walk.shape == NATIVE_OPERAND)
        pn.enter = native_refined_operand_statement;
    if (pn.walk.callee == CALLEE_NATIVE && !pn.method && !pn.lit_words && pn.walk.shape != NATIVE_OPERAND) {
        if (pn.enter == native_alone_statement || pn.enter == native_set_statement)
            pn.made = leaf::made_kind(&pn.fn, i32(pn.walk.lead));
        pn.step = pn.enter == native_alone_statement
                      ? pn.made ? native_step<STEP_MADE_ALONE> : native_step<STEP_ALONE_CALL>
                  : pn.enter == native_set_statement ? pn.made ? native_step<STEP_MADE_SET> : native_step<STEP_SET_CALL>
                                                     : native_step<STEP_WORD_CALL>;
        const Cell* word = s.cells + pn.walk.word;
        if (word->w1 == s.g.context && word->w3 < s.g.count) pn.fn_at = word->w3;
        if (pn.step != native_step<STEP_WORD_CALL> && !pn.made &&
            (pn.in_place = actions::in_place_entry(v, i32(pn.walk.lead)))) {
            pn.step = pn.step == native_step<STEP_SET_CALL> ? native_step<STEP_SET_IN_PLACE>
                                                           : native_step<STEP_ALONE_IN_PLACE>;
        } else if (pn.step != native_step<STEP_WORD_CALL> && TYPE_OF(v) == TYPE_NATIVE &&
                   (v->header & native::BUILT_IN) && (v->w1 == UPPERCASE_SLOT || v->w1 == LOWERCASE_SLOT) && pn.walk.lead == 1) {
            // uppercase and lowercase of a text, its bytes changed where
            // they lie (string::uppercase_in_place).
            pn.in_place = v->w1 == UPPERCASE_SLOT ? string::uppercase_in_place : string::lowercase_in_place;
            pn.step = pn.step == native_step<STEP_SET_CALL> ? native_step<STEP_SET_TEXT_IN_PLACE>
                                                           : native_step<STEP_ALONE_TEXT_IN_PLACE>;
        }
    } else if (pn.walk.callee == CALLEE_REFINED && !pn.lit_words && pn.walk.shape != NATIVE_OPERAND) {
        pn.step = native_step<STEP_REFINED_CALL>;
        const i32 named = RefinedLayout::count(pn.walk.refined);
        i32 ordinals[3], at[3];
        for (i32 i = 0; i < named; i++) {
            ordinals[i] = RefinedLayout::ordinal(pn.walk.refined, i);
            at[i] = RefinedLayout::at(pn.walk.refined, i);
        }
        if (!pn.walk.to_path && named > 0)
            pn.refined_leaf = leaf::refined_decider(&pn.fn, named, ordinals, at, i32(pn.walk.lead));
        // (An entry storing into a block has a step of its own, so that no
        // other refined call pays its test.)
        if (leaf::refined_entries[pn.refined_leaf].stores) pn.step = native_step<STEP_REFINED_STORE>;
    }
    else if (pn.walk.callee == CALLEE_FUNCTION && !pn.lit_words && pn.walk.shape != NATIVE_OPERAND &&
             (pn.call_plan & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY)) == (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS))
        pn.step = native_step<STEP_PLAIN_CALL>;
    step->kind = STEP_NATIVE;
    step->blocks = i32(plan.natives.size());
    plan.natives.push_back(pn);
    plan.kept.push_back(*v);
    return step->end = q;
}

// plan_native_as, a native's path naming refinements taken as the call
// when the plan can make it, else as the walk's operand.
i32 plan_native(BodyPlan& plan, const Span& s, i32 p, bool set, PlanStep* step) {
    const PlanStep before = *step;
    bool refined = false;
    const i32 e = plan_native_as(plan, s, p, set, step, true, &refined);
    if (e >= 0 || !refined) return e;
    *step = before;
    return plan_native_as(plan, s, p, set, step, false, &refined);
}

// plan_native of the body's statement at `p` alone, over a step another
// reading gave up.
i32 plan_native_anew(BodyPlan& plan, const Span& s, i32 p, PlanStep* step) {
    *step = PlanStep{};
    step->kind = STEP_VALUE;
    step->at = p;
    step->chosen[0] = step->chosen[1] = CHOSEN_WALK;
    return plan_native(plan, s, p, false, step);
}

// A native's or action's call by its word or by a path naming refinements,
// alone or set to a word, as the one statement of a chosen block of a
// body's conditional (`slice` the block's): its arguments computed by the
// plan, the call made in the conditional's and the block's frames
// (chosen_native_block). -1 for any other call, which the walk takes with
// the block.
i32 plan_chosen_native(BodyPlan& plan, const Span& s, i32 p, bool set, u8 slice, PlanStep* step) {
    if (slice == 0 || chosen_depth != 1) return -1;
    const i32 q = set ? p + 1 : p;
    if (q >= s.end) return -1;
    // (A path's head word, as the word: a method's path is the walk's.)
    const bool path = TYPE_OF(s.cells + q) == TYPE_PATH;
    const Cell* head = s.cells + q;
    if (path) {
        SeriesBuffer* ps = node_buffer(head->w2);
        if (cells_in(ps) - i32(head->w1) < 2) return -1;
        head = series::head_cells(ps) + head->w1;
    }
    if (TYPE_OF(head) != TYPE_WORD) return -1;
    const Cell* v = word_slot(s.g, head);
    if (!v || (TYPE_OF(v) != TYPE_NATIVE && TYPE_OF(v) != TYPE_ACTION)) return -1;
    const size_t natives = plan.natives.size();
    bool refined = false;
    const i32 e = plan_native_as(plan, s, p, set, step, path, &refined, slice);
    if (e < 0) return -1;
    const PlanNative& pn = plan.natives[natives];
    if (pn.enter != native_alone_statement && pn.enter != native_set_statement &&
        pn.enter != native_refined_statement && pn.enter != native_refined_set_statement &&
        !(pn.walk.inner_lead && pn.walk.shape != NATIVE_OPERAND)) {
        plan.natives.resize(natives);
        return -1;
    }
    return e;
}

// `catch [...]` or `try [...]` at `p` of the body (`v` the native), the
// runtime's own with no refinement, its block written there with no
// operator after it, into the step at `index`: its block's statements
// planned as a chosen block's (plan_chosen), each one the plan takes
// whole. A block that leaves (`break`, `continue`, `return`, in it or in a
// conditional of it) or calls a native in the walk's frames is the
// native's call: its frames are where those land. Where the statement
// ends, or -1 with the plan as it was.
i32 plan_protected(BodyPlan& plan, const Span& s, i32 p, const Cell* v, i32 index) {
    if (!(v->header & native::BUILT_IN)) return -1;
    const NativePlan* row = known_row(v);
    if (!row || row->lead != 1 || row->skip || row->literal || !((row->types[0] >> TYPE_BLOCK) & 1)) return -1;
    const i32 e = p + 1;
    if (e >= s.end || TYPE_OF(s.cells + e) != TYPE_BLOCK || op_in(s, e + 1)) return -1;
    const Cell block = s.cells[e];
    const PlanRef target = operand_ref(s, p), after = after_ref(s, e + 1);
    const size_t steps = plan.steps.size(), natives = plan.natives.size(), slices = plan.slices.size(),
                 cells = plan.cells.size();
    const i32 first = plan_chosen(plan, &block, false);
    bool fits = first >= 0;
    for (size_t i = steps; fits && i < plan.steps.size(); i++) {
        const PlanStep& st = plan.steps[i];
        fits = st.kind != STEP_NATIVE && st.kind != STEP_RETURN && !st.leave_at && st.chosen[0] != CHOSEN_EXIT &&
               st.chosen[1] != CHOSEN_EXIT;
    }
    if (!fits) {
        plan.steps.resize(steps);
        plan.natives.resize(natives);
        plan.slices.resize(slices);
        plan.cells.resize(cells);
        return -1;
    }
    PlanStep& step = plan.steps[size_t(index)];
    step.kind = STEP_PROTECT;
    step.target = target;
    step.after[1] = after;
    step.lead = 1;
    step.header = v->header, step.w1 = v->w1, step.w3 = v->w3;
    step.native = i32(plan.kept.size());
    plan.kept.push_back(*v);
    step.blocks = e;
    step.chosen[0] = first;
    return step.end = e + 1;
}

// Whether the cell at `p` is a path of two words whose head word holds an
// object (a method's call, or a field read).
bool object_path_q(const Span& s, i32 p) {
    if (p >= s.end || TYPE_OF(s.cells + p) != TYPE_PATH) return false;
    SeriesBuffer* ps = node_buffer(s.cells[p].w2);
    if (cells_in(ps) - i32(s.cells[p].w1) != 2) return false;
    const Cell* head = series::head_cells(ps) + s.cells[p].w1;
    if (TYPE_OF(head) != TYPE_WORD || TYPE_OF(head + 1) != TYPE_WORD) return false;
    const Cell* v = word_slot(s.g, head);
    return v && TYPE_OF(v) == TYPE_OBJECT;
}

// Reads the statement at `p` of slice `slice` into a step; answers where it
// ends, or -1 when the walk must take it. A chosen block's statement
// (`nested`) is a set-word or a value only.
bool return_step(BodyPlan& plan, i32 slice, const Cell* v, i32 at, PlanStep& st);

i32 plan_statement(BodyPlan& plan, u8 slice, i32 p, bool nested, PlanStep* step) {
    const GlobalValues g = global_values_now();
    const Span s = plan_span(plan, plan.slices[slice], g);
    if (p >= s.end) return -1;
    const Cell* c = s.cells + p;
    *step = PlanStep{};
    step->kind = STEP_VALUE;
    step->slice = slice;
    step->at = p;
    step->chosen[0] = step->chosen[1] = CHOSEN_WALK;
    if (TYPE_OF(c) == TYPE_SET_WORD) {
        if (!word_slot(g, c) || (!plain_target(c) && !context::quiet_field_q(c))) return -1;
        step->kind = STEP_SET;
        step->target = operand_ref(s, p);
        if (!nested && slice == 0 && object_path_q(s, p + 1)) {
            // A method's call alone set to a word: the native statement's
            // step (STEP_PLAIN_CALL), which calls the method of each object
            // a loop's path meets in place, rather than pointing the
            // plan's call at it.
            const PlanStep before = *step;
            const i32 e = plan_native(plan, s, p, true, step);
            if (e >= 0) return e;
            *step = before;
        }
        step->end = plan_expression(plan, slice, s, p + 1, step);
        if (step->end >= 0 && planned_value_known && frame_making == &plan && !nested && slice == 0 &&
            hot_context != 0 && c->w1 == hot_context) {
            if (Cell* cell = const_cast<Cell*>(word_slot(g, c))) *cell = planned_value;
        } else if (step->end >= 0 && !planned_value_known && frame_making == &plan && !nested && slice == 0 &&
                   hot_context != 0 && c->w1 == hot_context && !plan.no_guess) {
            // A call's value is not known until it runs: the local is read
            // as holding a number (see BodyPlan::guessed).
            if (Cell* cell = const_cast<Cell*>(word_slot(g, c))) {
                integer::make_at(cell, 1);
                plan.guessed = true;
            }
        }
        if (step->end < 0 && !nested && slice == 0) return plan_native(plan, s, p, true, step);
        if (step->end < 0 && nested) return plan_chosen_native(plan, s, p, true, slice, step);
        return step->end;
    }
    if (TYPE_OF(c) == TYPE_SET_PATH) {
        // The value computed by the plan (calls without a frame among its
        // operations), then stored by M_STORE_PATH; else a native's or
        // function's call set to the path, in the walk's frames.
        step->kind = STEP_SET_PATH;
        step->end = plan_expression(plan, slice, s, p + 1, step);
        if (step->end < 0 && !nested && slice == 0) return plan_native(plan, s, p, true, step);
        return step->end;
    }
    if (TYPE_OF(c) == TYPE_WORD) {
        const Cell* v = word_slot(g, c);
        if (!v) return -1;
        if (callable_q(TYPE_OF(v))) {
            // `return` of one plain expression as the body's last statement
            // (`n: a * 2 return n`): as a chosen block's, its word checked,
            // its value computed and its type checked.
            if (!nested && slice == 0 && TYPE_OF(v) == TYPE_NATIVE && v->w1 == RETURN_SLOT) {
                PlanStep ret{};
                if (return_step(plan, 0, v, p, ret)) {
                    *step = ret;
                    return step->end;
                }
            }
            // A leaf call, and the operators after it, as the value of the
            // statement.
            if (plan.calls_ok && TYPE_OF(v) != TYPE_FUNCTION && leaf::row_of(v) &&
                (step->end = plan_call_expression(plan, slice, s, p, step)) >= 0)
                return step->end;
            // `any [...]` or `all [...]` as the statement's value (a body
            // that is one, `all [integer? x x > 2]`), computed by the plan.
            if (plan.calls_ok && TYPE_OF(v) == TYPE_NATIVE) {
                const NativePlan* tested = known_row(v);
                if (tested && (tested->block_test == TEST_ANY || tested->block_test == TEST_ALL) &&
                    (step->end = plan_call_expression(plan, slice, s, p, step)) >= 0)
                    return step->end;
            }
            if (!nested && TYPE_OF(v) == TYPE_NATIVE &&
                ((v->w1 >= LOOP_SLOT && v->w1 <= FOREACH_SLOT) || v->w1 == WHILE_SLOT)) {
                // Run by the plan itself when its body's plan can be, else
                // called as any native.
                const i32 e = plan_repeat(plan, s, p, v, step);
                if (e >= 0 && slice == 0 && v->w1 != REPEAT_SLOT) {
                    // (A body not for the plan to run, `loop 2 [append b 1]`,
                    // costs the walk of the statement otherwise.)
                    PlanStep called{};
                    const u32 lead = v->w1 == LOOP_SLOT || v->w1 == WHILE_SLOT ? 2 : v->w1 == FOREVER_SLOT ? 1 : 3;
                    if (plan_native_anew(plan, s, p, &called) == e && called.kind == STEP_NATIVE) {
                        const PlanNative& pn = plan.natives[size_t(called.blocks)];
                        if (pn.walk.lead == lead && pn.walk.shape == NATIVE_ALONE && pn.walk.callee == CALLEE_NATIVE)
                            step->fallback = called.blocks;
                    }
                }
                if (e >= 0 || slice != 0) return e;
                return plan_native_anew(plan, s, p, step);
            }
            if (!nested && slice == 0 && TYPE_OF(v) == TYPE_NATIVE && (v->w1 == CATCH_SLOT || v->w1 == TRY_SLOT)) {
                // Its block's statements run by the plan when it takes them
                // all, else the native's call. (plan_chosen appends to the
                // plan: `step` may move.)
                const i32 index = i32(step - plan.steps.data());
                const i32 e = plan_protected(plan, s, p, v, index);
                if (e >= 0) return e;
                return plan_native_anew(plan, s, p, &plan.steps[size_t(index)]);
            }
            const NativePlan* row = conditional_row(v);
            if (!row && !nested && slice == 0 && TYPE_OF(v) != TYPE_FUNCTION) return plan_native(plan, s, p, false, step);
            if (!row && nested && TYPE_OF(v) != TYPE_FUNCTION) return plan_chosen_native(plan, s, p, false, slice, step);
            // A conditional in a chosen block: a few levels deep at most (a
            // block may hold itself).
            if (!row || row->lead < 2 || row->lead > 3 || (nested && chosen_depth >= PLAN_NESTED_DEPTH)) {
                if (TYPE_OF(v) != TYPE_FUNCTION) return -1;
                // A call the plan makes without a frame, else in the walk's.
                if (plan.calls_ok && (step->end = plan_call_expression(plan, slice, s, p, step)) >= 0)
                    return step->end;
                if (nested || slice != 0) return -1;
                return plan_native_anew(plan, s, p, step);
            }
            const u32 header = v->header, w1 = v->w1, w3 = v->w3;
            const i32 e = plan_expression(plan, slice, s, p + 1, step);
            if (e < 0) return -1;
            const i32 lead = i32(row->lead);
            for (i32 k = 0; k + 1 < lead; k++) {
                if (e + k >= s.end || TYPE_OF(s.cells + e + k) != TYPE_BLOCK || op_in(s, e + k + 1)) return -1;
                step->after[k + 1] = after_ref(s, e + k + 1);
            }
            step->kind = STEP_CONDITIONAL;
            step->target = operand_ref(s, p);
            step->conditional = row->conditional;
            step->lead = u8(lead);
            step->header = header, step->w1 = w1, step->w3 = w3;
            step->types = row->types[0];
            plan.kept.push_back(*v);
            step->blocks = e;
            step->end = e + lead - 1;
            // (plan_chosen appends to the plan: `step` and `s` may move.)
            const i32 end = step->end;
            const Cell blocks[2] = {s.cells[e], s.cells[e + lead - 2]};
            const i32 index = i32(step - plan.steps.data());
            i32 chosen[2] = {CHOSEN_WALK, CHOSEN_WALK};
            for (i32 k = 0; k + 1 < lead; k++) {
                chosen[k] = plan_chosen(plan, &blocks[k], nested);
                // A nested block the walk takes would give the outer
                // statement up at each choice: the walk takes that whole
                // block at once for less. (The caller drops what was read.)
                if (nested && chosen[k] == CHOSEN_WALK) return -1;
            }
            plan.steps[size_t(index)].chosen[0] = chosen[0];
            plan.steps[size_t(index)].chosen[1] = chosen[1];
            return end;
        }
    } else if (TYPE_OF(c) == TYPE_GET_WORD) {
        // (`:v` holding a plain value is read as its word is, and checked at
        // each run as an operand is: anything else there is the walk's,
        // never a call.)
        if (!plan_operand(g, c)) return -1;
    } else if (callable_q(TYPE_OF(c))) {
        return -1;
    }
    step->end = plan_expression(plan, slice, s, p, step);
    if (step->end < 0 && TYPE_OF(c) == TYPE_PATH && !nested && slice == 0) {
        // A method called by its path. (A paren holding a call, alone, is
        // the walk's: handed to it by the plan, it costs the checks and a
        // comparison more, with no work of the plan's around it.)
        return plan_native_anew(plan, s, p, step);
    }
    if (step->end < 0 && TYPE_OF(c) == TYPE_PATH && nested) return plan_chosen_native(plan, s, p, false, slice, step);
    return step->end;
}

// `return` of one plain expression (what exit_block takes) at `at` of the
// slice just copied, up to its tail, `v` the native the word there holds:
// its step, or -1.
i32 plan_return(BodyPlan& plan, i32 slice, const Cell* v, i32 at) {
    PlanStep st{};
    if (!return_step(plan, slice, v, at, st)) return -1;
    plan.steps.push_back(st);
    return i32(plan.steps.size()) - 1;
}

// plan_return's step, into `st`: false where it is none.
bool return_step(BodyPlan& plan, i32 slice, const Cell* v, i32 at, PlanStep& st) {
    const NativePlan* made = row_made(plan, v);
    if (!made) return false;
    const NativePlan& row = *made;
    if (row.lead != 1 || row.skip || row.literal) return false;
    const PlanSlice sl = plan.slices[size_t(slice)];
    const Span s = plan_span(plan, sl, global_values_now());
    st = PlanStep{};
    st.kind = STEP_RETURN;
    st.slice = u8(slice);
    st.at = at;
    st.chosen[0] = st.chosen[1] = CHOSEN_WALK;
    st.target = operand_ref(s, at);
    st.header = v->header, st.w1 = v->w1, st.w3 = v->w3;
    plan.kept.push_back(*v);
    st.types = row.types[0];
    if (st.target.read == READ_NOTHING || plan_expression(plan, u8(slice), s, at + 1, &st) != sl.tail) return false;
    st.end = sl.tail;
    return true;
}

// The step of a chosen block: its one statement or its `return`, or
// CHOSEN_EXIT for a block that starts with a word of the leaving natives
// (exit_block decides at each round), or CHOSEN_WALK. Only a block with a
// step of its own keeps its slice: exit_block reads the block as it is at
// each round, and the walk needs no copy.
// A block of a conditional that is itself in a chosen block (`nested`) is
// planned only as one statement with no exit after it: a check failing in
// it gives the walk the statement of the outermost chosen block that holds
// it, from its start (nothing of it stored, its conditions plain), so no
// frames of the inner conditionals are ever laid out by the plan.
i32 plan_chosen(BodyPlan& plan, const Cell* block, bool nested) {
    struct Deeper {
        Deeper() { chosen_depth++; }
        ~Deeper() { chosen_depth--; }
    } deeper;
    const i32 slice = copy_slice(plan, block->w2, i32(block->w1), PLAN_CHOSEN_CELLS);
    if (slice < 0) return CHOSEN_WALK;
    const PlanSlice sl = plan.slices[size_t(slice)];
    // (The calls in its statement copied their parens after it.)
    const auto drop = [&plan, &sl, slice](i32 chosen) {
        plan.cells.resize(size_t(sl.copy));
        plan.slices.resize(size_t(slice));
        return chosen;
    };
    const Cell* first = plan.cells.data() + sl.copy;
    if (TYPE_OF(first) == TYPE_WORD) {
        const Cell* v = word_slot(first);
        if (v && TYPE_OF(v) == TYPE_NATIVE && v->w1 == RETURN_SLOT) {
            const i32 step = plan_return(plan, slice, v, sl.head);
            return step >= 0 ? step : drop(CHOSEN_EXIT);
        }
        if (v && TYPE_OF(v) == TYPE_NATIVE && (v->w1 == BREAK_SLOT || v->w1 == CONTINUE_SLOT))
            return drop(CHOSEN_EXIT);
    }
    // A block that ends in `break` or `continue` after its statements (a
    // search's `[k: i break]`): the statements are steps, the exit is its
    // own operation, which reads the word in the block as it is then.
    i32 limit = sl.tail;
    if (sl.tail - sl.head >= 2) {
        const Cell* last = plan.cells.data() + sl.copy + (sl.tail - 1 - sl.head);
        // (Its row may be known only once it has run: the operation looks.)
        const Cell* v = TYPE_OF(last) == TYPE_WORD ? word_slot(last) : nullptr;
        if (v && TYPE_OF(v) == TYPE_NATIVE && (v->w1 == BREAK_SLOT || v->w1 == CONTINUE_SLOT)) limit = sl.tail - 1;
    }
    // Each statement a step, one after the other: all of them planned, or
    // the block is walked. (A conditional's blocks put their steps after
    // its own: each statement names the block's next one.)
    const i32 index = i32(plan.steps.size());
    i32 last = -1, count = 0;
    bool native = false;
    for (i32 p = sl.head; p < limit; count++) {
        const i32 at = i32(plan.steps.size());
        // A `return` of one plain expression after the block's other
        // statements (`[n: n + 1 return n]`): the last of them, as the
        // block's first would be (its word checked, its value computed
        // and its type checked where it is reached).
        if (const Cell* c = plan.cells.data() + sl.copy + (p - sl.head); count > 0 && TYPE_OF(c) == TYPE_WORD) {
            const Cell* v = word_slot(c);
            if (v && TYPE_OF(v) == TYPE_NATIVE && v->w1 == RETURN_SLOT) {
                if (limit < sl.tail || plan_return(plan, slice, v, p) != at) {
                    plan.steps.resize(size_t(index));
                    return drop(CHOSEN_WALK);
                }
                plan.steps[size_t(last)].next = at;
                last = at;
                count++;
                break;
            }
        }
        plan.steps.emplace_back();
        const i32 end = plan_statement(plan, u8(slice), p, true, &plan.steps.back());
        if (end < 0 || end > limit) {
            plan.steps.resize(size_t(index));
            return drop(CHOSEN_WALK);
        }
        if (last >= 0) plan.steps[size_t(last)].next = at;
        last = at;
        p = end;
        // A native's call ends the plan's part of the block: it is made in
        // the walk's frames (chosen_native_block), which walk on in them
        // what follows it, a leaving word included.
        if ((native = plan.steps[size_t(at)].kind == STEP_NATIVE)) {
            count++;
            break;
        }
    }
    // The statements before a native's call are steps of the plan's, not
    // in a nested conditional's block.
    if (count == 0 || (nested && (count > 1 || limit < sl.tail)) || (native && nested)) {
        plan.steps.resize(size_t(index));
        return drop(CHOSEN_WALK);
    }
    plan.steps[size_t(index)].more = count - 1;
    plan.steps[size_t(index)].leave_at = limit < sl.tail && !native ? limit : 0;
    return index;
}

// The step of the native's call that ends the plan's part of the chosen
// block whose first step is `chosen` (plan_chosen takes one only as the
// last of its steps), else -1.
i32 chosen_native_of(const BodyPlan& plan, i32 chosen) {
    if (chosen < 0) return -1;
    i32 j = chosen;
    while (plan.steps[size_t(j)].next >= 0) j = plan.steps[size_t(j)].next;
    return plan.steps[size_t(j)].kind == STEP_NATIVE ? j : -1;
}

// Reads a body into a plan: the body's statements are steps 0 to
// `statements`, the chosen blocks' after them.
void lower_plan(BodyPlan& plan);

// Whether a set-word step sets a word of the running function's own
// context: one of the frame's cells, which a call without a frame lays out
// too (so the store is its own, and a call given up and made again lays the
// cells out anew). The store checks it again (M_STORE).
bool own_target(const BodyPlan& plan, const PlanStep& st) {
    if (st.target.read != READ_WORD || hot_context == 0) return false;
    const PlanSlice& slice = plan.slices[st.slice];
    const Cell& word = plan.cells[size_t(slice.copy + st.at - slice.head)];
    return TYPE_OF(&word) == TYPE_SET_WORD && word.w1 == hot_context;
}

// The set-word of a set-word step, in the plan's copy.
const Cell* set_word_of(const BodyPlan& plan, const PlanStep& st) {
    const PlanSlice& slice = plan.slices[st.slice];
    return &plan.cells[size_t(slice.copy + st.at - slice.head)];
}

// BodyPlan::forward of a plan just made: a body of one statement, the
// value of a leaf call at the first depth whose word is a global one, each
// of its arguments a word of a context (its function's, checked at each
// call), a value written there, or one leaf call of the same kind at the
// next depth, with no operator and nothing after any of them. Its
// operations would read those cells, make those leaf calls and keep the
// last one's value as the body's: nothing else.
BodyPlan::Forward forward_of(const BodyPlan& plan) {
    using Forward = BodyPlan::Forward;
    Forward fw{};
    if (!plan.frameless || plan.statements != 1 || plan.steps.size() != 1 || plan.calls.empty() ||
        plan.calls.size() > 2 || plan.waiting >= 0 || !plan.parens.empty())
        return fw;
    const PlanStep& st = plan.steps[0];
    if (st.kind != STEP_VALUE || st.op_count != 0 || st.first.read != READ_CALL || st.first.slot >= plan.calls.size() ||
        st.after[0].read != READ_NOTHING)
        return fw;
    u32 context = 0;
    // One call's arguments into row `row` of the descriptor; the index of
    // an inner call among them in `*inner` (none: left as it is).
    const auto take = [&](u32 index, u8 depth, i32 row, i32* inner) -> bool {
        const PlanCall& call = plan.calls[index];
        if (call.choice != CHOICE_LEAF || call.depth != depth || call.word.read != READ_GLOBAL || call.lead == 0 ||
            call.lead > leaf::LEAF_ARGS)
            return false;
        const PlanSlice& slice = plan.slices[call.slice];
        for (i32 k = 0; k < leaf::LEAF_ARGS; k++) fw.from[row][k] = Forward::WRITTEN;
        for (i32 k = 0; k < i32(call.lead); k++) {
            const PlanStep& a = call.args[k];
            if (a.op_count != 0) return false;
            fw.types[row][k] = call.leaf_types[k];
            if (a.after[0].read == READ_GLOBAL) {
                fw.end[fw.ends++] = a.after[0].slot;
                if (a.after[0].slot >= Forward::FRAME_END) return false;
            } else if (a.after[0].read == READ_WORD) {
                const Cell* w = &plan.cells[size_t(slice.copy + a.after[0].at - slice.head)];
                if (TYPE_OF(w) != TYPE_WORD || i32(w->w3) < 0 || w->w3 >= Forward::INNER ||
                    (context != 0 && w->w1 != context))
                    return false;
                context = w->w1;
                fw.end[fw.ends++] = Forward::FRAME_END | w->w3;
            } else if (a.after[0].read != READ_NOTHING) {
                return false;
            }
            if (a.first.read == READ_CALL) {
                if (!inner || *inner >= 0 || a.first.slot >= plan.calls.size() || a.first.slot == index) return false;
                *inner = i32(a.first.slot);
                fw.from[row][k] = Forward::INNER;
                continue;
            }
            const Cell* c = &plan.cells[size_t(slice.copy + a.first.at - slice.head)];
            if (a.first.read == READ_WRITTEN) {
                fw.written[row][k] = *c;
            } else if (a.first.read == READ_WORD && TYPE_OF(c) == TYPE_WORD && i32(c->w3) >= 0 &&
                       c->w3 < Forward::INNER && (context == 0 || c->w1 == context)) {
                context = c->w1;
                fw.from[row][k] = u8(c->w3);
                for (u32 t = 0; t < 64; t++)
                    if (!plain_q(t)) fw.types[row][k] &= ~(u64(1) << t);
            } else {
                return false;
            }
        }
        return true;
    };
    i32 inner = -1;
    if (!take(st.first.slot, 0, 1, &inner)) return fw;
    if (inner >= 0) {
        if (!take(u32(inner), 1, 0, nullptr)) return Forward{};
        fw.calls = 2;
        fw.call[0] = u8(inner);
    } else {
        if (plan.calls.size() != 1) return Forward{};
        fw.calls = 1;
        fw.call[0] = u8(st.first.slot);
        for (i32 k = 0; k < leaf::LEAF_ARGS; k++) {
            fw.from[0][k] = fw.from[1][k];
            fw.written[0][k] = fw.written[1][k];
            fw.types[0][k] = fw.types[1][k];
        }
    }
    fw.call[fw.calls - 1] = u8(st.first.slot);
    fw.context = context;
    for (i32 c = 0; c < i32(fw.calls); c++) {
        const PlanCall& call = plan.calls[fw.call[c]];
        fw.fn[c] = call.fn;
        fw.word_slot[c] = call.word.slot;
        fw.lead[c] = call.lead;
        fw.no_least[c] = call.leaf_no_least;
        if (call.leaf_no_least & LEAF_WALLED) return Forward{};
        for (i32 k = 0; k < i32(call.lead); k++) {
            const u8 from = fw.from[c][k];
            if (from == Forward::WRITTEN) {
                // A value written there keeps its datatype: a leaf call
                // that refuses it is never made.
                const u32 t = TYPE_OF(&fw.written[c][k]);
                if (t >= 64 || !((fw.types[c][k] >> t) & 1)) return Forward{};
            } else if (from != Forward::INNER) {
                fw.need = std::max<u8>(fw.need, u8(from + 1));
            }
        }
    }
    for (i32 e = 0; e < i32(fw.ends); e++)
        if (fw.end[e] & Forward::FRAME_END) fw.need = std::max<u8>(fw.need, u8((fw.end[e] & ~Forward::FRAME_END) + 1));
    fw.one = fw.calls == 1 && fw.ends == 0 && fw.no_least[0] == 0;
    fw.pick_written = fw.one && TYPE_OF(&fw.fn[0]) == TYPE_ACTION && fw.fn[0].w1 == ACT_PICK && fw.lead[0] == 2 &&
                      fw.from[0][0] < Forward::INNER && fw.from[0][1] == Forward::WRITTEN &&
                      TYPE_OF(&fw.written[0][1]) == TYPE_INTEGER;
    return fw;
}

void make_plan(BodyPlan& plan, const Cell* body) {
    plan.settled = false;
    plan.calls_ok = true;
    if (plan.node != body->w2 || plan.head != i32(body->w1)) plan.no_guess = false;
    plan.guessed = plan.remake = false;
    plan.node = body->w2;
    plan.type = TYPE_OF(body);
    plan.head = i32(body->w1);
    plan.library = library_q(body);
    plan.cells.clear();
    if (plan.cells.capacity() < PLAN_COPY_CELLS) plan.cells.reserve(PLAN_COPY_CELLS);
    plan.calls.clear();
    plan.natives.clear();
    plan.parens.clear();
    plan.in_paren = false;
    plan.kept.clear();
    plan.slices.clear();
    plan.steps.clear();
    plan.ops.clear();
    plan.code.clear();
    plan.statements = 0;
    plan.resume = plan.head;
    plan.wait_set = false;
    // (Derived from the steps at the end: a body that gets no plan, being
    // empty or too long, must not keep what its previous cells' plan had.)
    plan.frameless = plan.nestable = plan.inner_loops = false;
    plan.forward = BodyPlan::Forward{};
    plan.walked = 0;
    plan.block_walks = 0;
    plan.waiting = -1;
    plan.native_waits = 0;
    cell::init(&plan.waiting_method, TYPE_UNSET);
    if (copy_slice(plan, plan.node, plan.head, PLAN_BODY_CELLS) != 0) return;
    // The chosen blocks' steps are appended as they are met: the body's are
    // gathered apart, then put in front and the others renumbered.
    std::vector<PlanStep> body_steps;
    std::vector<bool> moved;
    i32 p = plan.head;
    const i32 tail = plan.slices[0].tail;
    plan.values = 0;
    while (p < tail) {
        const PlanMark mark(plan);
        const size_t natives = plan.natives.size();
        plan.steps.emplace_back();
        const i32 index = i32(plan.steps.size()) - 1;
        const i32 end = plan_statement(plan, 0, p, false, &plan.steps[size_t(index)]);
        if (end < 0 || plan.wait_set) {
            if (end >= 0) {
                mark.back(plan);
                mark.flags_back(plan);
                plan.natives.resize(natives);
            }
            plan.steps.pop_back();
            break;
        }
        if (plan.gather) {
            if (plan.steps[size_t(index)].kind == STEP_VALUE) {
                plan.values++;
            } else {
                // What the statement added dropped: a gap in its place.
                mark.back(plan);
                mark.flags_back(plan);
                plan.natives.resize(natives);
                plan.steps.resize(size_t(index));
                PlanStep gap{};
                gap.kind = STEP_GAP;
                gap.at = p;
                gap.end = end;
                gap.chosen[0] = gap.chosen[1] = CHOSEN_WALK;
                plan.steps.push_back(gap);
            }
        }
        body_steps.push_back(plan.steps[size_t(index)]);
        moved.resize(plan.steps.size());
        moved[size_t(index)] = true;
        p = end;
    }
    // Calls of functions and paths the plan makes last, before a statement
    // it cannot take: each round would compare the plan with the body again
    // after the call and once more after the walk took the rest, for a call
    // whose own cost is much the same either way. The walk takes them.
    while (!plan.gather && p < tail && !body_steps.empty() && body_steps.back().kind == STEP_NATIVE) {
        const PlanNative& pn = plan.natives[size_t(body_steps.back().blocks)];
        if (pn.walk.callee == CALLEE_NATIVE || pn.walk.callee == CALLEE_REFINED) break;
        p = body_steps.back().at;
        body_steps.pop_back();
    }
    moved.resize(plan.steps.size());
    plan.resume = p;
    const i32 shift = i32(body_steps.size());
    std::vector<PlanStep> others;
    std::vector<i32> renumber(plan.steps.size(), CHOSEN_WALK);
    for (size_t i = 0; i < plan.steps.size(); i++) {
        if (moved[i]) continue;
        renumber[i] = shift + i32(others.size());
        others.push_back(plan.steps[i]);
    }
    // (A conditional in a chosen block names its blocks' steps too.)
    for (std::vector<PlanStep>* steps : {&body_steps, &others}) {
        for (PlanStep& st : *steps) {
            for (i32& k : st.chosen) {
                if (k >= 0) k = renumber[size_t(k)];
            }
            if (st.next >= 0) st.next = renumber[size_t(st.next)];
        }
    }
    plan.steps = std::move(body_steps);
    plan.steps.insert(plan.steps.end(), others.begin(), others.end());
    plan.statements = shift;
    lower_plan(plan);
    plan.frameless = shift > 0 && plan.resume == tail;
    plan.nestable = plan.frameless && plan.calls.empty() && plan.waiting < 0;
    for (const PlanStep& st : plan.steps) {
        // (A chosen block's native call gives a call without a frame up
        // when chosen, as a walked block does.)
        if ((st.kind == STEP_SET && !own_target(plan, st)) || st.kind == STEP_SET_PATH || st.kind == STEP_REPEAT ||
            (st.kind == STEP_NATIVE && st.slice == 0))
            plan.frameless = false;
        // (An object's field is stored by a loop's own plan only.)
        if (st.kind == STEP_SET && !own_target(plan, st) && !plain_target(set_word_of(plan, st))) plan.nestable = false;
        if (st.kind == STEP_RETURN || st.kind == STEP_REPEAT || st.kind == STEP_NATIVE) plan.nestable = false;
        if (st.kind == STEP_REPEAT) plan.inner_loops = true;
        // A chosen block the plan walks gives a call without a frame up
        // when it is chosen (M_WALK), before anything of the call is seen:
        // the full call runs it. (A block seldom chosen, such as a rare
        // type's case or an error's, no longer keeps every call in its
        // frame; one chosen at every call is tried at doubling spans.)
        for (i32 k = 0; st.kind == STEP_CONDITIONAL && k + 1 < i32(st.lead); k++) {
            if (st.chosen[k] == CHOSEN_WALK) plan.nestable = false;
        }
        // (A call without a frame has no loop of its own to leave.)
        if (st.leave_at) plan.frameless = plan.nestable = false;
    }
    // An `either` of the body's that every call reaches (no statement
    // before it may leave) and whose blocks both give a call without a
    // frame up (walked, or a native's call) gives up every such call: the
    // body keeps its frame at once, and so do the bodies copied from the
    // same source (collect's `keep`, made at each call).
    for (i32 i = 0; plan.frameless && i < plan.statements; i++) {
        const PlanStep& st = plan.steps[size_t(i)];
        if (st.kind == STEP_RETURN) break;
        if (st.kind != STEP_CONDITIONAL) continue;
        const auto gives_up = [&](i32 k) { return k == CHOSEN_WALK || chosen_native_of(plan, k) >= 0; };
        if (st.lead == 3 && gives_up(st.chosen[0]) && gives_up(st.chosen[1])) plan.frameless = false;
        break;
    }
    plan.forward = forward_of(plan);
}

// --- A plan's code: the steps lowered to a list of small operations ------------------------
//
// A round runs the plan's operations one after the other: each reads what
// it needs (a word's value, a cell of the copy), checks what the step
// expected of it, and computes into one working cell. Any check that fails
// hands the rest of the round to the walk from the current statement (or,
// inside a chosen block, from the block in the conditional's frames).

enum MicroCode : u8 {
    M_LOAD,        // a: how to read, x: what; the expression's first operand
    M_OPERATOR,    // a: how to read the operator (low 4 bits) and the right operand; b: math, or 16 + comparison;
                   // x: the operator; then the value it must hold (header and word 1), then the operand
    M_END,         // a, x: a cell after an expression that must not hold an operator
    M_STORE,       // a, x: the set-word's word (x: the cell for a word read otherwise than globally); the
                   // working cell is the statement's result
    M_RESULT,      // the working cell is the statement's result
    M_NATIVE,      // a, x: the conditional's word, b: its argument count; then the native's header and word 1,
                   // then its word 3
    M_CHOOSE,      // a: the Conditional; then the types its condition takes; then where each block's
                   // operations start; then where the next statement starts
    M_CHOOSE_NESTED,  // the same for a conditional that is a chosen block's statement
    M_EXIT,        // x: the chosen block (a cell of the copy), which only leaves
    M_LEAVE,       // x: the chosen block (a cell of the copy), whose statements before its last are done; then
                   // where its last, `break` or `continue`, is in its series
    M_RETURN,      // the working cell is returned; then the types `return` takes
    M_WALK,        // the chosen block is walked
    M_JUMP,        // x: where to go on
    M_JUMP_NESTED, // the same at the end of a block of a conditional that is a chosen block's statement
    M_REST,        // the walk takes over from the position after the planned statements
    M_DONE,
    // The same with every word a global one (whose slot is `x`, or the
    // operand's data).
    M_LOAD_GLOBAL,
    M_OPERATOR_GLOBAL,          // the right operand read globally too
    M_OPERATOR_GLOBAL_WRITTEN,  // the right operand written in the code
    M_END_GLOBAL,
    M_STORE_GLOBAL,             // a: 1 when an end is checked first (the next slot: its slot)
    M_NATIVE_GLOBAL,
    // A first operand and one operator, all global: b the operator's math,
    // a 1 when the right operand is written in the code; then the value the
    // operator must hold, then its slot and the right operand's.
    M_EXPRESSION_GLOBAL,
    // `word: first op right`, all global: as M_EXPRESSION_GLOBAL, then the
    // set-word's slot with that of the word after the expression (all ones:
    // none) to check first.
    M_SET_GLOBAL,
    // M_EXPRESSION_GLOBAL and M_SET_GLOBAL whose right operand is a call's
    // value (its temporary cell in place of the right operand's slot): a
    // leaf call's, `s: s + length? b`.
    M_EXPRESSION_GLOBAL_CALL,
    M_SET_GLOBAL_CALL,
    // if, unless or either on `first op right`, all global: a the
    // Conditional with 16 when the right operand is written; then the
    // native's header and word 1, its slot with its word 3, the operator's
    // value, its slot with the right operand's, the condition's types,
    // where each block's operations start, where the next statement starts.
    M_CONDITION_GLOBAL,
    // The same three with the first operand a word read through its
    // context, a function's argument or local (x: its cell).
    M_EXPRESSION_LOCAL,
    M_SET_GLOBAL_LOCAL,
    M_CONDITION_LOCAL,
    // A call (PlanCall): its arguments computed
    // one by one, each put in its cell by M_ARG (x: which); then M_CALL, a:
    // the statement's temporary cell its result goes to, b: how to read the
    // function's word, x: the call; then where the word is.
    M_ARG,
    M_CALL,
    // M_CALL by a path naming refinements (PlanCall::named) or by a
    // method's path (PlanCall::method).
    M_PATH_CALL,
    // A conditional's value (PlanCall::choice), its condition in the working
    // cell: a, b, x and the data as M_CALL's.
    M_CHOICE,
    // A leaf call (CHOICE_LEAF), its arguments put by M_ARG: a, b, x and
    // the data as M_CALL's.
    M_LEAF,
    // M_LEAF some of whose arguments are a global word or a value written
    // in the code, alone, read by the operation itself rather than put by
    // M_ARG: b's low byte the word's read, then LEAF_READ_* bits for each
    // argument; then one more slot of data for each argument so read, in
    // their order: its global slot or cell of the copy, with the global
    // slot of the word after it that must hold no operator (LEAF_READ_END).
    M_LEAF_READ,
    // A type test (CHOICE_TEST), its argument read by the test itself: a,
    // b, x and the data as M_CALL's.
    M_TEST,
    // M_OPERATOR_GLOBAL whose right operand is a short path read through
    // the copy of its cells (READ_PATH_GLOBAL): then where the copy is.
    M_OPERATOR_GLOBAL_PATH,
    // An inner loop (STEP_REPEAT), its count or series in the working cell
    // (none for forever's): a, its InnerLoop; x, repeat's or foreach's
    // word's global slot; b, how many operations after it call the native
    // where the plan does not run the loop (STEP_REPEAT's fallback);
    // then where the body's block is in the copy.
    M_REPEAT,
    // A native's call (STEP_NATIVE): the working cell kept as the left
    // operand of its operator (M_KEEP) or as argument x (M_NATIVE_ARG);
    // then M_NATIVE_CALL, x: the PlanNative.
    M_KEEP,
    M_NATIVE_ARG,
    M_NATIVE_CALL,
    // M_NATIVE_CALL of a chosen block's one statement: a, the block
    // chosen; then the conditional's step. M_CHOSEN_NESTED: the same of a
    // nest's statement (NativeStatement::inner_lead).
    M_CHOSEN_CALL,
    M_CHOSEN_NESTED,
    // The working cell stored through the set-path at x (a cell of the
    // copy) as short_path_set stores it, and made the statement's result.
    M_STORE_PATH,
    // A paren's expression computed in place (READ_PAREN_OPS): M_PAREN
    // first, where the walk's check of the machine stack would pass (it
    // counts a step budget's steps), a: 1 when the working cell is kept
    // for an operator after (M_OPERATOR_PAREN); then the paren's
    // operations into the working cell.
    M_PAREN,
    // The operator whose right operand the paren's operations left in the
    // working cell, the left one kept by M_PAREN: a, x: how to read the
    // operator; b as M_OPERATOR's; then the value it must hold.
    M_OPERATOR_PAREN,
    // any or all whose block's expressions the plan computes (PlanCall::
    // tests): M_BLOCK_TEST first, a, b, x and the data as M_CALL's; then
    // each expression's operations into the working cell, each followed by
    // M_TESTED, a: the temporary cell the value goes to, b: 1 for any, with
    // 2 after the last expression, x: where the operations after the last
    // one start.
    M_BLOCK_TEST,
    M_TESTED,
    // The block's expressions from one on read by the walk's reader over
    // the plan's copy (PlanCall::test_rest), none before having decided
    // it: a and b as M_TESTED's, x: the block's slice; then where they
    // start.
    M_TESTED_REST,
    // if, unless or either whose chosen blocks' expressions the plan
    // computes (PlanCall::chosen_steps), its condition in the working cell:
    // M_CHOOSE_VALUE, a, b, x and the data as M_CALL's, then where the first
    // block's operations start, with where the second's start above (for
    // if and unless: where the operations after the call start). Each
    // block's operations into the working cell, then M_CHOOSE_VALUE again,
    // b: CHOSEN_END, a: the temporary cell the value goes to, x: where the
    // operations after the call start. A case whose pairs the plan computes
    // (plan_case_pairs): M_CHOOSE_VALUE, its data as M_CALL's, then each
    // condition's operations, M_TESTED as all's (a false one goes to the
    // next condition), its value's operations and M_CHOOSE_VALUE's end.
    M_CHOOSE_VALUE,
    // catch's or try's block is run by the plan (STEP_PROTECT), after the
    // native's check: where the walk would find room for the native's call
    // and its block's frames, and no step budget counts the walk's steps.
    // Then the block's statements' operations.
    M_PROTECT,
    // The reads above chosen when the plan is made rather than at each
    // run: M_LOAD of a word read through its context (a function's
    // argument or local), of a value written in the code and of a call's
    // result (its temporary cell);
    // M_OPERATOR_GLOBAL whose right operand is such a word (its data as
    // M_OPERATOR_GLOBAL's, the right operand's cell in the copy); M_STORE
    // of such a word.
    M_LOAD_LOCAL,
    M_LOAD_WRITTEN,
    M_LOAD_CALL,
    M_OPERATOR_GLOBAL_LOCAL,
    M_STORE_LOCAL,
    // M_TEST of a word's value (`pair? b`, `string? x`, `not char? b`): a,
    // b, x and the first data as M_CALL's; then the argument's way to read
    // (high half) and its x (low half); then the copy's index of the word
    // after it, all ones for none; then, after `not`, the way to read the
    // test's word and its x as the argument's. Once the test is known
    // (PlanCall::test_seen, not_seen), the cell's datatype is tested by
    // the operation itself (quick_test, out of the loop); otherwise as M_TEST.
    M_TYPE_TEST,
    // A call's argument that is one operator on a global word or a word
    // read through its context (the first operand at x) and a global word
    // or a value written in the code (M_EXPRESSION_GLOBAL's or
    // M_EXPRESSION_LOCAL's data), computed into the argument's cell as
    // M_ARG would put it: a, bit 0 the right operand written, bit 1 the
    // first a local, above them M_ARG's cell (its `a` plus its `x`).
    // M_ARG_INTEGER: the same of an operator that adds, subtracts or
    // multiplies, two integers tried first.
    M_ARG_EXPRESSION,
    M_ARG_INTEGER,
    // Two calls' values (temporary cells) joined by a global word's
    // operator: x the left one's cell, b as M_EXPRESSION_GLOBAL's; then
    // the value the operator must hold, then its slot with the right
    // one's cell.
    M_EXPRESSION_CALLS,
    // `return first op right` (STEP_RETURN with no word after its value):
    // M_NATIVE_GLOBAL's check of `return`, M_EXPRESSION_GLOBAL's or
    // M_EXPRESSION_LOCAL's expression and M_RETURN in one operation. a and
    // b as the expression's, x its first operand; then `return`'s header
    // and word 1, its slot with its word 3, the operator's value, its slot
    // with the right operand's, the types `return` takes (M_CONDITION_*'s
    // layout).
    M_RETURN_GLOBAL,
    M_RETURN_LOCAL,
    // The runtime's own `negative?`, `positive?` or `not` (a leaf call, its
    // row's least integer taken) of a word's value: a, b, x and the first
    // data as M_TYPE_TEST's; then the argument's way to read (high half,
    // global or through its context) and its x (low half); then the copy's
    // index of the word after it, all ones for none. `not` of any value its
    // row takes and a sign of an integer or a float are answered by the
    // operation itself (sign_test_step, out of the loop); any other value
    // is put in the call's cell and called as M_LEAF calls.
    M_SIGN_TEST,
};

// M_LEAF_READ's bits in its `b`, for argument k shifted by
// k * LEAF_READ_SHIFT: the argument read by the operation, from a global
// slot, with a word after it to check.
constexpr u16 LEAF_READ_ARG = 0x100, LEAF_READ_GLOBAL = 0x200, LEAF_READ_END = 0x400;
constexpr u32 LEAF_READ_SHIFT = 3;

// M_CHOOSE_VALUE's `b` at the end of a chosen block's operations (no way
// of reading a word is this one).
constexpr u16 CHOSEN_END = 0xFFFF;


// An operation's following slots read as data.
inline u64 op_data(const MicroOp* m) {
    u64 v;
    std::memcpy(&v, m, sizeof v);
    return v;
}
inline void put_data(std::vector<MicroOp>& code, u64 v) {
    MicroOp m;
    std::memcpy(&m, &v, sizeof m);
    code.push_back(m);
}
inline void put_data_at(std::vector<MicroOp>& code, size_t i, u64 v) { std::memcpy(&code[i], &v, sizeof v); }
inline u64 header_word1(const Cell* c) {
    u64 v;
    std::memcpy(&v, c, sizeof v);
    return v;
}

// What an operation reads: a global word's slot, else the index of the
// cell in the plan's copy.
// (A call's result: its temporary cell.)
inline u32 ref_of(const PlanSlice& slice, const PlanRef& r) {
    if (r.read == READ_CALL) return u32(r.at);
    return r.read == READ_GLOBAL ? r.slot : u32(slice.copy + r.at - slice.head);
}

// A short path's operation reading it through a copy of its cells
// (READ_PATH_GLOBAL, READ_PATH_GLOBAL3) when its head is a global word and
// its one or two elements integers, words or get-words: the copy is
// compared with the path's cells as the plan's other copies are, and each
// element read from the value before it without the path's series
// (path_element, as short_path_value reads them). Unchanged otherwise.
MicroOp path_read_op(BodyPlan& plan, MicroOp op) {
    const Cell* path = plan.cells.data() + op.x;
    SeriesBuffer* b = node_buffer(path->w2);
    const i32 n = cells_in(b) - i32(path->w1);
    if (n != 2 && n != 3) return op;
    const Cell* c = series::head_cells(b) + path->w1;
    const u32 slot = c->w3;
    if (TYPE_OF(c) != TYPE_WORD || c->w1 != context::global || slot >= context::global_slots_now().count)
        return op;
    for (i32 k = 1; k < n; k++) {
        const u32 t = TYPE_OF(c + k);
        if (t != TYPE_INTEGER && t != TYPE_WORD && t != TYPE_GET_WORD) return op;
    }
    const i32 slice = copy_slice(plan, path->w2, i32(path->w1), n);
    if (slice < 0) return op;
    if (slot >= plan.global_limit) plan.global_limit = slot + 1;
    op.a = n == 2 ? READ_PATH_GLOBAL : READ_PATH_GLOBAL3;
    op.x = u32(plan.slices[size_t(slice)].copy);
    return op;
}

// An operation reading `r`: its global form when `r` is a global word's.
// (A path's copy is added to the plan's slices: `slice` is not one of
// theirs by reference.)
MicroOp read_op(BodyPlan& plan, const PlanSlice& slice, u8 code, u8 global_code, const PlanRef& r) {
    if (r.read == READ_PATH) return path_read_op(plan, MicroOp{code, r.read, 0, ref_of(slice, r)});
    if (r.read != READ_GLOBAL) return MicroOp{code, r.read, 0, ref_of(slice, r)};
    if (r.slot >= plan.global_limit) plan.global_limit = r.slot + 1;
    return MicroOp{global_code, r.read, 0, r.slot};
}

bool lower_expression(BodyPlan& plan, const PlanSlice& slice, const PlanStep& st);

// A native's argument k: its operations, then M_NATIVE_ARG, which puts the
// working cell into the call's argument; but an argument that is a global
// word or a value written in the code, alone (a lone M_LOAD_GLOBAL or
// M_LOAD of a written cell, with or without the M_END_GLOBAL after it), is
// left to the native's step, which reads and checks it as those operations
// would (PlanNative::read_args). Nothing the operations between the two
// points do can change what it reads: they run no code and set no global
// word.
// (Only a native's or action's call by its word or by a path naming
// refinements, not right of an operator (native_step<STEP_WORD_CALL>,
// native_step<STEP_REFINED_CALL>), has the step read them: the other
// shapes' steps test more before the call, and gain nothing by it.)
void lower_native_argument(BodyPlan& plan, const PlanSlice& slice, PlanNative& pn, i32 k) {
    std::vector<MicroOp>& code = plan.code;
    const size_t from = code.size();
    lower_expression(plan, slice, pn.args[k]);
    const bool ended = code.size() == from + 2 && code[from + 1].code == M_END_GLOBAL;
    if ((pn.step == native_step<STEP_WORD_CALL> || pn.step == native_step<STEP_ALONE_CALL> ||
         pn.step == native_step<STEP_SET_CALL> || pn.step == native_step<STEP_REFINED_CALL> ||
         pn.step == native_step<STEP_REFINED_STORE> ||
         pn.step == native_step<STEP_MADE_ALONE> || pn.step == native_step<STEP_MADE_SET> ||
         pn.step == native_step<STEP_ALONE_IN_PLACE> || pn.step == native_step<STEP_SET_IN_PLACE> ||
         pn.step == native_step<STEP_ALONE_TEXT_IN_PLACE> || pn.step == native_step<STEP_SET_TEXT_IN_PLACE>) &&
        (code.size() == from + 1 || ended) &&
        (code[from].code == M_LOAD_GLOBAL || code[from].code == M_LOAD_WRITTEN)) {
        if (ended) {
            pn.read_end |= u8(1u << k);
            pn.end_at[k] = code[from + 1].x;
            code.pop_back();
        }
        pn.read_args |= u8(1u << k);
        if (code[from].code == M_LOAD_GLOBAL) {
            pn.read_global |= u8(1u << k);
            // The word after the argument before it is this one: its check
            // for an operator is this argument's own type test, which
            // gives the statement up alike (the arguments are lowered in
            // their order, each time).
            if (k > 0 && (pn.read_end & (1u << (k - 1))) && pn.end_at[k - 1] == code[from].x)
                pn.read_end &= u8(~(1u << (k - 1)));
            // (A native's types of it take only the values M_LOAD_GLOBAL
            // passes: its step checks them at once.)
            if (pn.walk.callee == CALLEE_NATIVE || pn.walk.callee == CALLEE_REFINED)
                pn.types[k] &= ~(CALLABLE_TYPES | type_bit(TYPE_UNSET) | type_bit(TYPE_OP));
        }
        pn.read_at[k] = code[from].x;
        code.pop_back();
        return;
    }
    code.push_back(MicroOp{M_NATIVE_ARG, 0, 0, u32(k)});
}

// A leaf call of the runtime's own `negative?`, `positive?` or `not` whose
// argument is a word alone, read as an operand's load reads it (global, or
// through its context): lowered as M_SIGN_TEST. False, with nothing
// lowered, for any other call.
bool sign_test_lowered(BodyPlan& plan, const PlanSlice& slice, const PlanCall& call, const PlanRef& r) {
    const PlanStep& a = call.args[0];
    if (TYPE_OF(&call.fn) != TYPE_NATIVE || !(call.fn.header & native::BUILT_IN) ||
        (call.fn.w1 != UNSEEN_NEGATIVE_SLOT && call.fn.w1 != UNSEEN_POSITIVE_SLOT && call.fn.w1 != UNSEEN_NOT_SLOT) ||
        call.lead != 1 ||
        call.leaf_no_least != 0 || (call.word.read != READ_GLOBAL && call.word.read != READ_WORD) ||
        a.op_count != 0 || (a.first.read != READ_GLOBAL && a.first.read != READ_WORD))
        return false;
    // A word after the argument, which must not hold an operator at the
    // run, is checked where the copy has it (as M_TYPE_TEST's is).
    u64 after = ~u64(0);
    if (a.after[0].read != READ_NOTHING) {
        const i32 at = a.after[0].at;
        if (at < slice.head || at >= slice.tail ||
            TYPE_OF(plan.cells.data() + slice.copy + at - slice.head) != TYPE_WORD)
            return false;
        after = u64(u32(slice.copy + at - slice.head));
    }
    const MicroOp word = read_op(plan, slice, 0, 0, call.word);
    const MicroOp argument = read_op(plan, slice, 0, 0, a.first);
    plan.code.push_back(MicroOp{M_SIGN_TEST, u8(r.at), call.word.read, r.slot});
    put_data(plan.code, word.x);
    put_data(plan.code, u64(a.first.read) << 32 | argument.x);
    put_data(plan.code, after);
    return true;
}

// The calls among a step's operands, made before its expression is
// computed: nothing they do can be seen, so the order is free.
void lower_calls(BodyPlan& plan, const PlanStep& st) {
    const auto lower_call = [&plan](const PlanRef& r) {
        if (r.read != READ_CALL) return;
        const PlanCall call = plan.calls[r.slot];
        const PlanSlice slice = plan.slices[call.slice];
        if (call.choice == CHOICE_LEAF) {
            // Its arguments in their cells, as a function's, then the call;
            // but an argument that is a global word or a value written in
            // the code, alone, is read by the call's operation itself, as
            // native_step reads such a native's arguments (the operations
            // between the two points run no code and set no global word, so
            // what it reads is what M_LOAD would have read; a value they
            // would refuse the call refuses, its datatypes narrowed to the
            // values M_LOAD_GLOBAL passes).
            std::vector<MicroOp>& code = plan.code;
            if (sign_test_lowered(plan, slice, call, r)) return;
            u16 reads = 0;
            u64 read_data[leaf::LEAF_ARGS];
            i32 direct = 0;
            for (i32 k = 0; k < i32(call.lead); k++) {
                const size_t from = code.size();
                lower_expression(plan, slice, call.args[k]);
                const bool ended = code.size() == from + 2 && code[from + 1].code == M_END_GLOBAL;
                if (k < leaf::LEAF_ARGS && (code.size() == from + 1 || ended) &&
                    (code[from].code == M_LOAD_GLOBAL || code[from].code == M_LOAD_WRITTEN)) {
                    const u32 end = ended ? code[from + 1].x : 0;
                    const u32 shift = u32(k) * LEAF_READ_SHIFT;
                    reads |= u16(LEAF_READ_ARG << shift);
                    if (code[from].code == M_LOAD_GLOBAL) reads |= u16(LEAF_READ_GLOBAL << shift);
                    if (ended) reads |= u16(LEAF_READ_END << shift);
                    read_data[direct++] = u64(code[from].x) | (u64(end) << 32);
                    code.resize(from);
                    plan.calls[r.slot].leaf_types[k] &= ~(CALLABLE_TYPES | type_bit(TYPE_UNSET) | type_bit(TYPE_OP));
                    continue;
                }
                code.push_back(MicroOp{M_ARG, u8(call.depth * LEAF_STRIDE), 0, u32(k)});
            }
            const MicroOp word = read_op(plan, slice, 0, 0, call.word);
            code.push_back(MicroOp{reads ? u8(M_LEAF_READ) : u8(M_LEAF), u8(r.at), u16(call.word.read | reads), r.slot});
            put_data(code, word.x);
            for (i32 k = 0; k < direct; k++) put_data(code, read_data[k]);
            return;
        }
        if (call.choice == CHOICE_TEST) {
            const MicroOp word = read_op(plan, slice, 0, 0, call.word);
            // A test of a word's value, read as an operand's load reads it
            // (after `not`: the test's word too).
            const i32 negated = call.reads == 3 && TYPE_OF(&call.fn) == TYPE_NATIVE ? 1 : 0;
            const auto copied = [&plan, &slice](i32 at) { return plan.cells.data() + slice.copy + at - slice.head; };
            const auto word_ref = [&](i32 at) {
                const Cell* c = copied(at);
                return c->w1 == context::global ? PlanRef{at, c->w3, READ_GLOBAL} : PlanRef{at, 0, READ_WORD};
            };
            const i32 at = call.word.at + 1 + negated;
            if (call.reads == 2 + negated && TYPE_OF(copied(at)) == TYPE_WORD &&
                (!negated || TYPE_OF(copied(at - 1)) == TYPE_WORD)) {
                const PlanRef ar = word_ref(at);
                const MicroOp argument = read_op(plan, slice, 0, 0, ar);
                PlanRef tr{};
                MicroOp test{};
                if (negated) {
                    tr = word_ref(at - 1);
                    test = read_op(plan, slice, 0, 0, tr);
                }
                const bool word_after = at + 1 < slice.tail && TYPE_OF(copied(at + 1)) == TYPE_WORD;
                plan.code.push_back(MicroOp{M_TYPE_TEST, u8(r.at), call.word.read, r.slot});
                put_data(plan.code, word.x);
                put_data(plan.code, u64(ar.read) << 32 | argument.x);
                put_data(plan.code, word_after ? u64(u32(slice.copy + at + 1 - slice.head)) : ~u64(0));
                put_data(plan.code, u64(tr.read) << 32 | test.x);
                return;
            }
            plan.code.push_back(MicroOp{M_TEST, u8(r.at), call.word.read, r.slot});
            put_data(plan.code, word.x);
            return;
        }
        if (call.tests) {
            // Its expressions one after the other, each tested: the first
            // that decides the block goes past the others.
            const MicroOp word = read_op(plan, slice, 0, 0, call.word);
            plan.code.push_back(MicroOp{M_BLOCK_TEST, u8(r.at), call.word.read, r.slot});
            put_data(plan.code, word.x);
            size_t tested[PLAN_BLOCK_TESTS];
            const u16 kind = call.choice == CHOICE_ANY ? 1 : 0;
            for (i32 k = 0; k < i32(call.tests); k++) {
                const PlanStep test = plan.parens[size_t(call.tests_at + k)];
                lower_expression(plan, plan.slices[test.slice], test);
                tested[k] = plan.code.size();
                const bool last = k + 1 == i32(call.tests) && call.test_rest < 0;
                plan.code.push_back(MicroOp{M_TESTED, u8(r.at), u16(kind | (last ? 2 : 0)), 0});
            }
            if (call.test_rest >= 0) {
                plan.code.push_back(MicroOp{M_TESTED_REST, u8(r.at), kind, call.test_slice});
                put_data(plan.code, u64(u32(call.test_rest)));
            }
            for (i32 k = 0; k < i32(call.tests); k++) plan.code[tested[k]].x = u32(plan.code.size());
            return;
        }
        if (call.choice == CHOICE_CASE && call.chosen_steps) {
            // The native's check, then each condition tested: a false one
            // goes on to the next condition (none stored, for the last),
            // a true one to its value's operations, which end the call.
            const MicroOp word = read_op(plan, slice, 0, 0, call.word);
            plan.code.push_back(MicroOp{M_CHOOSE_VALUE, u8(r.at), call.word.read, r.slot});
            put_data(plan.code, word.x);
            size_t ends[PLAN_CASE_PAIRS];
            const i32 pairs = i32(call.chosen_steps) / 2;
            for (i32 k = 0; k < pairs; k++) {
                const PlanStep test = plan.parens[size_t(call.chosen_at + 2 * k)];
                lower_expression(plan, plan.slices[test.slice], test);
                const size_t tested = plan.code.size();
                plan.code.push_back(MicroOp{M_TESTED, u8(r.at), 0, 0});
                const PlanStep value = plan.parens[size_t(call.chosen_at + 2 * k + 1)];
                lower_expression(plan, plan.slices[value.slice], value);
                ends[k] = plan.code.size();
                plan.code.push_back(MicroOp{M_CHOOSE_VALUE, u8(r.at), CHOSEN_END, 0});
                plan.code[tested].x = u32(plan.code.size());
            }
            for (i32 k = 0; k < pairs; k++) plan.code[ends[k]].x = u32(plan.code.size());
            return;
        }
        if (call.chosen_steps) {
            // The condition, the choice, then each block's operations.
            lower_expression(plan, slice, call.args[0]);
            const MicroOp word = read_op(plan, slice, 0, 0, call.word);
            plan.code.push_back(MicroOp{M_CHOOSE_VALUE, u8(r.at), call.word.read, r.slot});
            put_data(plan.code, word.x);
            const size_t starts = plan.code.size();
            put_data(plan.code, 0);
            u64 at[2] = {0, 0};
            size_t ends[2] = {0, 0};
            for (i32 k = 0; k < i32(call.chosen_steps); k++) {
                at[k] = plan.code.size();
                const PlanStep value = plan.parens[size_t(call.chosen_at + k)];
                lower_expression(plan, plan.slices[value.slice], value);
                ends[k] = plan.code.size();
                plan.code.push_back(MicroOp{M_CHOOSE_VALUE, u8(r.at), CHOSEN_END, 0});
            }
            for (i32 k = 0; k < i32(call.chosen_steps); k++) plan.code[ends[k]].x = u32(plan.code.size());
            // (No second block: a choice of none goes past the first.)
            if (call.chosen_steps == 1) at[1] = plan.code.size();
            put_data_at(plan.code, starts, at[0] | at[1] << 32);
            return;
        }
        if (call.choice) {
            // The condition or value in the working cell, then the choice.
            if (call.choice != CHOICE_CASE && call.choice != CHOICE_ANY && call.choice != CHOICE_ALL &&
                call.choice != CHOICE_TRY)
                lower_expression(plan, slice, call.args[0]);
            const MicroOp word = read_op(plan, slice, 0, 0, call.word);
            plan.code.push_back(MicroOp{M_CHOICE, u8(r.at), call.word.read, r.slot});
            put_data(plan.code, word.x);
            return;
        }
        for (i32 k = 0; k < i32(call.lead + call.ref_args); k++) {
            std::vector<MicroOp>& code = plan.code;
            const size_t from = code.size();
            lower_expression(plan, slice, call.args[k]);
            const u32 cell = u32(call.base) + u32(k);
            if (code.size() == from + 3 &&
                (code[from].code == M_EXPRESSION_GLOBAL || code[from].code == M_EXPRESSION_LOCAL) && cell < 64) {
                // The expression computed into the argument's cell.
                MicroOp& op = code[from];
                op.a = u8((op.a & 1) | (op.code == M_EXPRESSION_LOCAL ? 2 : 0) | cell << 2);
                op.code = op.b <= MATH_MULTIPLY ? M_ARG_INTEGER : M_ARG_EXPRESSION;
                continue;
            }
            code.push_back(MicroOp{M_ARG, call.base, 0, u32(k)});
        }
        const MicroOp word = read_op(plan, slice, 0, 0, call.word);
        const u8 op = call.named || call.method ? u8(M_PATH_CALL) : u8(M_CALL);
        plan.code.push_back(MicroOp{op, u8(r.at), call.word.read, r.slot});
        put_data(plan.code, word.x);
    };
    lower_call(st.first);
    for (i32 k = 0; k < st.op_count; k++) lower_call(plan.ops[size_t(st.ops + k)].right);
}

// Where the last expression lower_expression lowered put its
// M_EXPRESSION_GLOBAL_CALL (SIZE_MAX: none), for lower_plain to make it a
// store.
size_t fused_expression_at = SIZE_MAX;

// Lowers a step's expression; answers whether it ends with an end check
// (the last operation, one slot).
bool lower_expression(BodyPlan& plan, const PlanSlice& slice, const PlanStep& st) {
    std::vector<MicroOp>& code = plan.code;
    lower_calls(plan, st);
    fused_expression_at = SIZE_MAX;
    if (st.op_count == 1 && st.first.read == READ_GLOBAL) {
        // A call's value right of the operator: its operations are above.
        const PlanOp& o = plan.ops[size_t(st.ops)];
        if (o.word.read == READ_GLOBAL && o.right.read == READ_CALL) {
            const MicroOp first = read_op(plan, slice, 0, 0, st.first);
            const MicroOp word = read_op(plan, slice, 0, 0, o.word);
            fused_expression_at = code.size();
            code.push_back(MicroOp{M_EXPRESSION_GLOBAL_CALL, 0, u16(o.math >= 0 ? o.math : 16 + o.compare), first.x});
            put_data(code, u64(o.header) | u64(o.w1) << 32);
            put_data(code, u64(word.x) | u64(u32(o.right.at)) << 32);
            if (st.after[0].read == READ_NOTHING) return false;
            code.push_back(read_op(plan, slice, M_END, M_END_GLOBAL, st.after[0]));
            return true;
        }
    }
    if (st.op_count == 1 && st.first.read == READ_CALL) {
        // Two calls' values joined: both are in their cells already.
        const PlanOp& o = plan.ops[size_t(st.ops)];
        if (o.word.read == READ_GLOBAL && o.right.read == READ_CALL) {
            const MicroOp first = read_op(plan, slice, 0, 0, st.first);
            const MicroOp word = read_op(plan, slice, 0, 0, o.word);
            const MicroOp right = read_op(plan, slice, 0, 0, o.right);
            code.push_back(MicroOp{M_EXPRESSION_CALLS, 0, u16(o.math >= 0 ? o.math : 16 + o.compare), first.x});
            put_data(code, u64(o.header) | u64(o.w1) << 32);
            put_data(code, u64(word.x) | u64(right.x) << 32);
            if (st.after[0].read == READ_NOTHING) return false;
            code.push_back(read_op(plan, slice, M_END, M_END_GLOBAL, st.after[0]));
            return true;
        }
    }
    if (st.op_count == 1 && (st.first.read == READ_GLOBAL || st.first.read == READ_WORD)) {
        const PlanOp& o = plan.ops[size_t(st.ops)];
        if (o.word.read == READ_GLOBAL && (o.right.read == READ_GLOBAL || o.right.read == READ_WRITTEN)) {
            const MicroOp first = read_op(plan, slice, 0, 0, st.first);
            const MicroOp word = read_op(plan, slice, 0, 0, o.word);
            const MicroOp right = read_op(plan, slice, 0, 0, o.right);
            code.push_back(MicroOp{st.first.read == READ_WORD ? M_EXPRESSION_LOCAL : M_EXPRESSION_GLOBAL,
                                   u8(o.right.read == READ_WRITTEN), u16(o.math >= 0 ? o.math : 16 + o.compare),
                                   first.x});
            put_data(code, u64(o.header) | u64(o.w1) << 32);
            put_data(code, u64(word.x) | u64(right.x) << 32);
            if (st.after[0].read == READ_NOTHING) return false;
            code.push_back(read_op(plan, slice, M_END, M_END_GLOBAL, st.after[0]));
            return true;
        }
    }
    const auto lower_paren = [&plan](const PlanRef& r, u8 keep) {
        plan.code.push_back(MicroOp{M_PAREN, keep, 0, 0});
        // (A copy of the slice: a path read in the paren adds a slice of
        // its own as it is lowered.)
        const PlanStep paren = plan.parens[r.slot];
        const PlanSlice slice = plan.slices[paren.slice];
        lower_expression(plan, slice, paren);
    };
    if (st.first.read == READ_PAREN_OPS) {
        lower_paren(st.first, 0);
    } else {
        // (Only the load made here is renamed: the paren's operations end
        // with data, whose low bytes may look like an M_LOAD.)
        MicroOp load = read_op(plan, slice, M_LOAD, M_LOAD_GLOBAL, st.first);
        if (load.code == M_LOAD && load.a == READ_WORD) load.code = M_LOAD_LOCAL;
        else if (load.code == M_LOAD && load.a == READ_WRITTEN) load.code = M_LOAD_WRITTEN;
        else if (load.code == M_LOAD && load.a == READ_CALL) load.code = M_LOAD_CALL;
        code.push_back(load);
    }
    for (i32 k = 0; k < st.op_count; k++) {
        const PlanOp& o = plan.ops[size_t(st.ops + k)];
        if (o.right.read == READ_PAREN_OPS) {
            lower_paren(o.right, 1);
            const MicroOp word = read_op(plan, slice, 0, 0, o.word);
            code.push_back(MicroOp{M_OPERATOR_PAREN, o.word.read, u16(o.math >= 0 ? o.math : 16 + o.compare),
                                   word.x});
            put_data(code, u64(o.header) | u64(o.w1) << 32);
            continue;
        }
        MicroOp op = read_op(plan, slice, M_OPERATOR, M_OPERATOR_GLOBAL, o.word);
        const MicroOp right = read_op(plan, slice, 0, 0, o.right);
        op.a = u8(o.word.read | right.a << 4);
        op.b = u16(o.math >= 0 ? o.math : 16 + o.compare);
        if (op.code == M_OPERATOR_GLOBAL && o.right.read == READ_WRITTEN) op.code = M_OPERATOR_GLOBAL_WRITTEN;
        else if (op.code == M_OPERATOR_GLOBAL && right.a == READ_PATH_GLOBAL) op.code = M_OPERATOR_GLOBAL_PATH;
        else if (op.code == M_OPERATOR_GLOBAL && o.right.read == READ_WORD) op.code = M_OPERATOR_GLOBAL_LOCAL;
        else if (op.code == M_OPERATOR_GLOBAL && o.right.read != READ_GLOBAL) op.code = M_OPERATOR;
        code.push_back(op);
        put_data(code, u64(o.header) | u64(o.w1) << 32);
        put_data(code, right.x);
    }
    if (st.after[0].read == READ_NOTHING) return false;
    code.push_back(read_op(plan, slice, M_END, M_END_GLOBAL, st.after[0]));
    return true;
}

// A set-word or value step, its result left as the statement's.
void lower_plain(BodyPlan& plan, const PlanStep& st) {
    const PlanSlice slice = plan.slices[st.slice];
    const size_t begin = plan.code.size();
    const bool ended = lower_expression(plan, slice, st);
    std::vector<MicroOp>& code = plan.code;
    const bool local = code.size() > begin && code[begin].code == M_EXPRESSION_LOCAL;
    if (const size_t at = fused_expression_at;
        st.kind == STEP_SET && st.target.read == READ_GLOBAL && at != SIZE_MAX && at >= begin &&
        code[at].code == M_EXPRESSION_GLOBAL_CALL &&
        (code.size() == at + 3 || (code.size() == at + 4 && code[at + 3].code == M_END_GLOBAL))) {
        // The same with a call's value right of the operator.
        const u32 end = code.size() == at + 4 ? code[at + 3].x : UINT32_MAX;
        code.resize(at + 3);
        code[at].code = M_SET_GLOBAL_CALL;
        const MicroOp target = read_op(plan, slice, 0, 0, st.target);
        put_data(code, u64(target.x) | u64(end) << 32);
        return;
    }
    if (st.kind == STEP_SET && st.target.read == READ_GLOBAL && (code[begin].code == M_EXPRESSION_GLOBAL || local) &&
        (code.size() == begin + 3 || (code.size() == begin + 4 && code[begin + 3].code == M_END_GLOBAL))) {
        // One operation for the whole statement.
        const u32 end = code.size() == begin + 4 ? code[begin + 3].x : UINT32_MAX;
        code.resize(begin + 3);
        code[begin].code = local ? M_SET_GLOBAL_LOCAL : M_SET_GLOBAL;
        const MicroOp target = read_op(plan, slice, 0, 0, st.target);
        put_data(code, u64(target.x) | u64(end) << 32);
        return;
    }
    if (st.kind == STEP_SET) {
        MicroOp store = read_op(plan, slice, M_STORE, M_STORE_GLOBAL, st.target);
        if (store.code == M_STORE) store.x = u32(slice.copy + st.at - slice.head);
        if (store.code == M_STORE && store.a == READ_WORD) store.code = M_STORE_LOCAL;
        if (store.code == M_STORE_GLOBAL) store.a = 0;
        // (Only an operation's first slot holds its code: the others hold
        // data, whose low byte may look like any code.)
        if (store.code == M_STORE_GLOBAL && ended && plan.code.back().code == M_END_GLOBAL) {
            // The end checked by the store itself, before it stores.
            const u32 end = plan.code.back().x;
            plan.code.back() = MicroOp{M_STORE_GLOBAL, 1, 0, store.x};
            put_data(plan.code, end);
            return;
        }
        plan.code.push_back(store);
    } else if (st.kind == STEP_SET_PATH) {
        plan.code.push_back(MicroOp{M_STORE_PATH, 0, 0, u32(slice.copy + st.at - slice.head)});
    } else {
        plan.code.push_back(MicroOp{M_RESULT, 0, 0, 0});
    }
}

// A conditional's step lowered: the native, the condition, the choice, then
// each block's operations. `nested`: the conditional is a statement of a
// chosen block, whose choice leaves the outer conditional's state as it is
// (a check failing in its block gives the walk the outer block's statement),
// and whose blocks are one statement each.
void lower_statement(BodyPlan& plan, const PlanStep& st);

// A chosen block's `return` (STEP_RETURN): the native `return` must still
// hold, its value computed, its type checked.
void lower_return(BodyPlan& plan, const PlanStep& ret) {
    std::vector<MicroOp>& code = plan.code;
    const PlanSlice slice = plan.slices[ret.slice];
    MicroOp native = read_op(plan, slice, M_NATIVE, M_NATIVE_GLOBAL, ret.target);
    native.b = 1;
    code.push_back(native);
    put_data(code, u64(ret.header) | u64(ret.w1) << 32);
    put_data(code, ret.w3);
    const size_t native_at = code.size() - 3;
    lower_expression(plan, slice, ret);
    if (code.size() == native_at + 6 && native.code == M_NATIVE_GLOBAL &&
        (code[native_at + 3].code == M_EXPRESSION_GLOBAL || code[native_at + 3].code == M_EXPRESSION_LOCAL)) {
        // The check, the expression and the return in one operation.
        const MicroOp expression = code[native_at + 3];
        const u64 header = op_data(&code[native_at + 1]), w3 = op_data(&code[native_at + 2]);
        const u64 op = op_data(&code[native_at + 4]), refs = op_data(&code[native_at + 5]);
        code.resize(native_at);
        code.push_back(MicroOp{expression.code == M_EXPRESSION_LOCAL ? M_RETURN_LOCAL : M_RETURN_GLOBAL,
                               expression.a, expression.b, expression.x});
        put_data(code, header);
        put_data(code, u64(native.x) | w3 << 32);
        put_data(code, op);
        put_data(code, refs);
        put_data(code, ret.types);
        return;
    }
    code.push_back(MicroOp{M_RETURN, 0, 0, 0});
    put_data(code, ret.types);
}

// Where the conditionals lower_plan lowers put their jumps to the
// operations after them (see thread_jumps).
std::vector<size_t> lowered_jumps;

void lower_conditional(BodyPlan& plan, const PlanStep& st, bool nested) {
    std::vector<MicroOp>& code = plan.code;
    const PlanSlice body = plan.slices[st.slice];
    const size_t native_place = code.size();
    MicroOp native = read_op(plan, body, M_NATIVE, M_NATIVE_GLOBAL, st.target);
    native.b = st.lead;
    code.push_back(native);
    put_data(code, u64(st.header) | u64(st.w1) << 32);
    put_data(code, st.w3);
    lower_expression(plan, body, st);
    // The words after the blocks, checked for operators: nothing the
    // statement computes comes between, so they may be checked first.
    std::vector<MicroOp> ends;
    for (i32 k = 1; k < i32(st.lead); k++) {
        if (st.after[k].read != READ_NOTHING)
            ends.push_back(read_op(plan, body, M_END, M_END_GLOBAL, st.after[k]));
    }
    size_t places = code.size() + ends.size() + 2;   // where the starts and the next go
    const size_t native_at = native_place;
    if (!nested && code.size() == native_at + 6 && code[native_at].code == M_NATIVE_GLOBAL &&
        (code[native_at + 3].code == M_EXPRESSION_GLOBAL || code[native_at + 3].code == M_EXPRESSION_LOCAL)) {
        // One operation for the native, the condition and the choice,
        // after the end checks.
        const MicroOp native = code[native_at], expression = code[native_at + 3];
        const u64 header = op_data(&code[native_at + 1]), w3 = op_data(&code[native_at + 2]);
        const u64 op = op_data(&code[native_at + 4]), refs = op_data(&code[native_at + 5]);
        code.resize(native_at);
        code.insert(code.end(), ends.begin(), ends.end());
        code.push_back(MicroOp{expression.code == M_EXPRESSION_LOCAL ? M_CONDITION_LOCAL : M_CONDITION_GLOBAL,
                               u8(st.conditional | (expression.a ? 16 : 0)), expression.b, expression.x});
        put_data(code, header);
        put_data(code, u64(native.x) | w3 << 32);
        put_data(code, op);
        put_data(code, refs);
        put_data(code, st.types);
        places = code.size();
        put_data(code, 0);   // where each block's operations start
        put_data(code, 0);   // where the next statement starts
    } else {
        code.insert(code.end(), ends.begin(), ends.end());
        code.push_back(MicroOp{nested ? u8(M_CHOOSE_NESTED) : u8(M_CHOOSE), st.conditional, st.lead, 0});
        put_data(code, st.types);
        put_data(code, 0);   // where each block's operations start
        put_data(code, 0);   // where the next statement starts
    }
    u32 starts[2] = {0, 0};
    std::vector<size_t> jumps;
    for (i32 k = 0; k + 1 < i32(st.lead); k++) {
        starts[k] = u32(code.size());
        const i32 chosen = st.chosen[k];
        const i32 call_at = chosen_native_of(plan, chosen);
        if (chosen >= 0 && plan.steps[size_t(chosen)].kind == STEP_RETURN) {
            lower_return(plan, plan.steps[size_t(chosen)]);
        } else if (call_at >= 0 && (nested || st.slice != 0)) {
            // (A native's call in an inner loop's block: walked.)
            code.push_back(MicroOp{M_WALK, 0, 0, 0});
        } else if (call_at >= 0) {
            // The statements before the call (each after the first noted
            // with where it starts: later_at), its arguments computed, then
            // the call in the conditional's frames, which ends the
            // conditional's statement.
            for (i32 j = chosen; j != call_at; j = plan.steps[size_t(j)].next) {
                const u32 begin = u32(code.size());
                lower_statement(plan, plan.steps[size_t(j)]);
                if (j != chosen)
                    plan.later.push_back(BodyPlan::LaterStatement{begin, u32(code.size()), plan.steps[size_t(j)].at});
            }
            const u32 begin = u32(code.size());
            const PlanStep& call = plan.steps[size_t(call_at)];
            PlanNative& pn = plan.natives[size_t(call.blocks)];
            const PlanSlice slice = plan.slices[call.slice];
            for (i32 j = 0; j < computed_arguments(pn); j++) lower_native_argument(plan, slice, pn, j);
            code.push_back(MicroOp{u8(pn.checked ? M_CHOSEN_NESTED : M_CHOSEN_CALL), u8(k + 1), 0, u32(call.blocks)});
            put_data(code, u64(&st - plan.steps.data()));
            if (call_at != chosen) plan.later.push_back(BodyPlan::LaterStatement{begin, u32(code.size()), call.at});
            jumps.push_back(code.size());
            code.push_back(MicroOp{M_JUMP, 0, 0, 0});
        } else if (chosen >= 0) {
            lower_statement(plan, plan.steps[size_t(chosen)]);
            for (i32 j = plan.steps[size_t(chosen)].next; j >= 0; j = plan.steps[size_t(j)].next) {
                const PlanStep& later = plan.steps[size_t(j)];
                const u32 begin = u32(code.size());
                lower_statement(plan, later);
                plan.later.push_back(BodyPlan::LaterStatement{begin, u32(code.size()), later.at});
            }
            if (const i32 leave_at = plan.steps[size_t(chosen)].leave_at) {
                // Given up, the walk takes the block over at its exit.
                const u32 begin = u32(code.size());
                code.push_back(MicroOp{M_LEAVE, 0, 0, u32(body.copy + st.blocks + k - body.head)});
                put_data(code, u64(u32(leave_at)));
                plan.later.push_back(BodyPlan::LaterStatement{begin, u32(code.size()), leave_at});
                continue;
            }
            jumps.push_back(code.size());
            code.push_back(MicroOp{nested ? u8(M_JUMP_NESTED) : u8(M_JUMP), 0, 0, 0});
        } else if (chosen == CHOSEN_EXIT) {
            code.push_back(MicroOp{M_EXIT, 0, 0, u32(body.copy + st.blocks + k - body.head)});
        } else {
            code.push_back(MicroOp{M_WALK, 0, 0, 0});
        }
    }
    const u32 next = u32(code.size());
    for (size_t j : jumps) code[j].x = next;
    lowered_jumps.insert(lowered_jumps.end(), jumps.begin(), jumps.end());
    put_data_at(code, places, u64(starts[0]) | u64(starts[1]) << 32);
    put_data_at(code, places + 1, next);
}

// A chosen block's statement lowered.
void lower_statement(BodyPlan& plan, const PlanStep& st) {
    if (st.kind == STEP_CONDITIONAL) lower_conditional(plan, st, true);
    else if (st.kind == STEP_RETURN) lower_return(plan, st);
    else lower_plain(plan, st);
}

// A catch's or try's step lowered: the native, the word after its block,
// the room, then the block's statements one after the other, each after the
// first noted with where it starts in its block (later_at: the walk takes
// the block over there).
void lower_protected(BodyPlan& plan, const PlanStep& st) {
    std::vector<MicroOp>& code = plan.code;
    const PlanSlice body = plan.slices[st.slice];
    MicroOp native = read_op(plan, body, M_NATIVE, M_NATIVE_GLOBAL, st.target);
    native.b = 1;
    code.push_back(native);
    put_data(code, u64(st.header) | u64(st.w1) << 32);
    put_data(code, st.w3);
    if (st.after[1].read != READ_NOTHING) code.push_back(read_op(plan, body, M_END, M_END_GLOBAL, st.after[1]));
    code.push_back(MicroOp{M_PROTECT, 0, 0, 0});
    const i32 first = st.chosen[0];
    lower_statement(plan, plan.steps[size_t(first)]);
    for (i32 j = plan.steps[size_t(first)].next; j >= 0; j = plan.steps[size_t(j)].next) {
        const u32 begin = u32(code.size());
        lower_statement(plan, plan.steps[size_t(j)]);
        plan.later.push_back(BodyPlan::LaterStatement{begin, u32(code.size()), plan.steps[size_t(j)].at});
    }
}

// A chosen block's jump to the operations after its conditional, when
// those end the plan, made the plan's end itself (neither depends on where
// it is: M_DONE and M_REST read the plan, the jump only where to go on); a
// jump at the end of a nested conditional's block to the outer block's
// jump, that jump. Each jump lowered since `mark` (lowered_jumps).
void thread_jumps(BodyPlan& plan, size_t mark) {
    std::vector<MicroOp>& code = plan.code;
    // (Inner blocks' jumps come first: each lands past its own, so one
    // pass from the last threads chains.)
    for (size_t i = lowered_jumps.size(); i-- > mark;) {
        MicroOp& jump = code[lowered_jumps[i]];
        const MicroOp to = code[jump.x];
        if (to.code == M_DONE || to.code == M_REST) jump = to;
        else if (to.code == M_JUMP || (to.code == M_JUMP_NESTED && jump.code == M_JUMP_NESTED)) jump = to;
    }
    lowered_jumps.resize(mark);
}

// Lowers the body's steps into the plan's code.
void lower_plan(BodyPlan& plan) {
    std::vector<MicroOp>& code = plan.code;
    const size_t mark = lowered_jumps.size();
    code.clear();
    plan.starts.clear();
    plan.later.clear();
    plan.global_limit = 0;
    const PlanSlice body = plan.slices.empty() ? PlanSlice{} : plan.slices[0];
    for (i32 i = 0; i < plan.statements; i++) {
        const PlanStep& st = plan.steps[size_t(i)];
        plan.starts.push_back(u32(code.size()));
        if (st.kind == STEP_GAP) {
            code.push_back(MicroOp{M_REST, 0, 0, u32(st.at)});
            continue;
        }
        if (st.kind == STEP_REPEAT) {
            // The native, the count, the word after the block; then the loop.
            MicroOp native = read_op(plan, body, M_NATIVE, M_NATIVE_GLOBAL, st.target);
            native.b = 3;
            code.push_back(native);
            put_data(code, u64(st.header) | u64(st.w1) << 32);
            put_data(code, st.w3);
            // (a block ends it: no end check; forever's has no count)
            if (st.lead != INNER_FOREVER && st.lead != INNER_WHILE) lower_expression(plan, body, st);
            if (st.after[2].read != READ_NOTHING)
                code.push_back(read_op(plan, body, M_END, M_END_GLOBAL, st.after[2]));
            // (loop's and forever's: no word.)
            const size_t at = code.size();
            if (st.after[1].read == READ_NOTHING) {
                code.push_back(MicroOp{M_REPEAT, st.lead, 0, 0});
            } else {
                const MicroOp word = read_op(plan, body, 0, 0, st.after[1]);
                code.push_back(MicroOp{M_REPEAT, st.lead, 0, word.x});
            }
            put_data(code, u32(body.copy + st.blocks - body.head));
            if (st.fallback >= 0) {
                // The native's call, its arguments computed again (plain
                // expressions: nobody sees them read twice), skipped (`b`)
                // when the loop was run.
                PlanNative& pn = plan.natives[size_t(st.fallback)];
                const size_t from = code.size();
                for (i32 k = 0; k < i32(pn.walk.lead); k++) lower_native_argument(plan, body, pn, k);
                code.push_back(MicroOp{M_NATIVE_CALL, 0, 0, u32(st.fallback)});
                code[at].b = u16(code.size() - from);
            }
            continue;
        }
        if (st.kind == STEP_NATIVE) {
            // The left operand kept, the arguments computed, then the call.
            PlanNative& pn = plan.natives[size_t(st.blocks)];
            if (pn.walk.shape == NATIVE_OPERAND) {
                lower_expression(plan, body, pn.prefix);
                code.push_back(MicroOp{M_KEEP, 0, 0, 0});
            }
            for (i32 k = 0; k < computed_arguments(pn); k++) lower_native_argument(plan, body, pn, k);
            code.push_back(MicroOp{M_NATIVE_CALL, 0, 0, u32(st.blocks)});
            continue;
        }
        if (st.kind == STEP_PROTECT) {
            lower_protected(plan, st);
            continue;
        }
        if (st.kind == STEP_RETURN) {
            lower_return(plan, st);
            continue;
        }
        if (st.kind != STEP_CONDITIONAL) {
            lower_plain(plan, st);
            continue;
        }
        lower_conditional(plan, st, false);
    }
    code.push_back(MicroOp{plan.resume < body.tail ? u8(M_REST) : u8(M_DONE), 0, 0, u32(plan.resume)});
    if (plan.statements > 0) plan.last_at = u32(plan.steps[size_t(plan.statements - 1)].at);
    thread_jumps(plan, mark);
}

// Marks a plan as running while the walk takes a round over, however it
// ends. (The walk moves walk_entries: every loop compares the plan again.)
struct PlanWalk {
    BodyPlan* plan;
    explicit PlanWalk(BodyPlan* p) : plan(p) { plan->running++; }
    ~PlanWalk() { plan->running--; }
};

// A run without a frame refused at a chosen block that leaves by a call
// (`return parse ...`): counted as a walked block is (see BodyPlan::walked).
[[gnu::noinline]] [[gnu::cold]] bool exit_refused(BodyPlan* plan) {
    plan->walked++;
    return false;
}

// Where the walk takes a chosen block over when its operation `m` gives
// up: at the statement of the block it belongs to when that is not the
// block's first (those before it are done and stored), else -1 (the whole
// block).
i32 later_at(const BodyPlan* plan, const MicroOp* m) {
    const u32 at = u32(m - plan->code.data());
    for (const BodyPlan::LaterStatement& later : plan->later) {
        if (at >= later.begin && at < later.end) return later.at;
    }
    return -1;
}

// A catch or try statement (STEP_PROTECT at `st`) whose block's statements
// before `from` the plan ran: the native's cells as the full call lays them
// out, then the call in the walk's frames, its block walked from `from`.
// Where the statement ended.
i32 protected_statement(BodyPlan* plan, const PlanStep* st, const Code& code, i32 from) {
    const Span s = plan_span(*plan, plan->slices[0], global_values_now());
    if (!plan->library) (stack::call_top - 1)->position = u32(st->at);
    Cell* slot = stack::top;
    slot[1] = s.cells[st->blocks];
    // The native the plan checked, which the walk would be running: the
    // block's statements before `from` may have set its word since.
    *slot = plan->kept[size_t(st->native)];
    return protected_block(code, st->at, st->end, from);
}

// The rest of a round from the step at `st` that the plan did not finish:
// the walk from that statement's start (`at`); or, for a conditional whose
// chosen block is to be walked (`chosen`, the condition in `cond`), the
// cells the full call lays out and its own frames for the block, the walk
// going on after it. The block is walked from its statement at `from`
// when that is not -1 (the plan ran the ones before it).
[[gnu::noinline]] void walk_rest(BodyPlan* plan, const PlanStep* st, i32 at, i32 chosen, const Cell* cond,
                                 i32 from = -1) {
    PlanWalk walking(plan);
    const i32 tail = plan->slices[0].tail;
    i32 p = at;
    if (chosen) {
        const Span s = plan_span(*plan, plan->slices[0], global_values_now());
        stack::Frame* frame = stack::call_top - 1;
        if (!plan->library) frame->position = u32(st->at);
        Cell* slot = stack::top;
        slot[1] = *cond;
        for (i32 k = 1; k < i32(st->lead); k++) slot[1 + k] = s.cells[st->blocks + k - 1];
        // (The native's word held it a moment ago: the read cannot fail.)
        *slot = *word_slot(s.cells + st->target.at);
        const Code code{plan->node, plan->type, plan->head, tail};
        p = conditional_block(code, st->at, st->end, u32(chosen) << 2 | u32(st->lead) << 4, from);
        if (ZIR_UNLIKELY(stack::pending != 0) || p >= end_of(code)) return;
        stack::reset();
    } else if (st && st->kind == STEP_PROTECT && from >= 0) {
        const Code code{plan->node, plan->type, plan->head, tail};
        p = protected_statement(plan, st, code, from);
        if (ZIR_UNLIKELY(stack::pending != 0) || p >= end_of(code)) return;
        stack::reset();
    }
    walk_from(Code{plan->node, plan->type, p, tail}, plan->library);
}

// Arithmetic past the quick cases of integers and floats: integers that
// overflow, division, the bit operations of anything else.
// (A remainder of two integers is computed here, outside the plans' loop,
// whose code a case there laid out otherwise for every loop; the divisors
// the action refuses go the long way.)
[[gnu::noinline]] bool plan_math(Cell* out, const Cell* r, i32 math) {
    if (math == MATH_REMAINDER && TYPE_OF(out) == TYPE_INTEGER && TYPE_OF(r) == TYPE_INTEGER) {
        const i32 x = integer::get(out), y = integer::get(r);
        if (y != 0 && !(y == -1 && x == INT32_MIN)) {
            cell::store(out, out->header, out->w1, u32(x % y), out->w3);
            return true;
        }
    }
    return fast_op::math_in_place(out, r, math);
}

// A word read otherwise than from the global values or the running
// function's (word_slot), or a short path.
[[gnu::noinline]] const Cell* micro_read_other(const Cell* c, u32 read) {
    if (read == READ_WORD) return word_slot(c);
    if (read == READ_PATH) return short_path_value(c, false);
    if (read == READ_PATH_GLOBAL3) {
        // (path_read_op counted the head's slot in the plan's global limit.)
        const Cell* v = path_element(context::global_slots_now().cells + c->w3, c + 1, false);
        return v ? path_element(v, c + 2, false) : nullptr;
    }
    return nullptr;
}

// The value of a paren operand (READ_PAREN) into `out`, as the walk's
// paren_expression takes it: one plain expression read from the paren's
// cells as they are now (plain_block_value), where its check of the
// machine stack would pass (that check counts a step budget's steps).
// Null otherwise: the walk takes the statement.
[[gnu::noinline]] const Cell* paren_operand(const Cell* paren, Cell* out) {
    return machine_stack_fine() && plain_block_value(paren, out) ? out : nullptr;
}

// The value of a chosen block that holds one call nobody can see, taking
// the whole block (`[absolute a]`, `[integer? x]`), as the walk's reader of
// such calls answers it (unseen_call_value: the callee's identity, the
// arguments' datatypes, tracing, the stacks' room), into `out`. False,
// having done nothing that can be seen, for any other block.
[[gnu::noinline]] bool unseen_block_value(const Cell* block, Cell* out) {
    const Code code = block_code(block);
    const Span t = span_of(code);
    if (code.head >= t.end || TYPE_OF(t.cells + code.head) != TYPE_WORD) return false;
    const Cell* fn = word_slot(t.g, t.cells + code.head);
    if (!fn || !unseen_call_q(fn)) return false;
    return unseen_call_value(fn, t.cells, t.end, code.head, out) == t.end;
}

inline bool same_cell(const Cell* a, const Cell* b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
}

// Whether the arguments of the refinements the call by a path `call`
// names, put by M_ARG after its leading ones, are each of a datatype its
// argument list takes (else the full call raises the error), taken into
// PlanCall::set_values: lay_out_refinements writes over their cells.
bool refinement_arguments(const PlanCall& call) {
    const Cell* values = stack::top + 2 + call.lead;
    for (i32 j = 0; j < i32(call.ref_args); j++) {
        if (!((call.arg_types[call.lead + j] >> (TYPE_OF(values + j) & 63)) & 1)) return false;
        call.set_values[call.named + j] = values[j];
    }
    return true;
}

const Cell* path_method_callee(const PlanCall& call, const Cell* path);

// The value of the head word of the path `path` that a call by a path names
// (PlanCall::named; a method's: path_method_callee), when the path holds
// the elements the plan read (the
// words compared cell for cell: a word bound elsewhere, or spelt otherwise,
// is another call) and the arguments of its refinements fit
// (refinement_arguments); null otherwise. Nothing here allocates.
// A path found so is not compared again within the run (no code runs there
// to change it): the run's epoch, the path's series and index are kept in
// the cell after set_values' own (the epoch in its header and word 3). Its
// head word is then the plan's copy of it.
[[gnu::noinline]] const Cell* path_callee(const PlanCall& call, const Cell* path) {
    if (ZIR_UNLIKELY(call.method)) return path_method_callee(call, path);
    Cell* seen = call.set_values + PLAN_PATH_REFINEMENTS + PLAN_CALL_ARGS;
    const u64 epoch = frameless_epoch;
    if (seen->header != u32(epoch) || seen->w3 != u32(epoch >> 32) || seen->w2 != path->w2 || seen->w1 != path->w1) {
        SeriesBuffer* ps = node_buffer(path->w2);
        const i32 n = i32(call.named) + 1;
        if (cells_in(ps) - i32(path->w1) != n) return nullptr;
        const Cell* elements = series::head_cells(ps) + path->w1;
        for (i32 i = 0; i < n; i++)
            if (!same_cell(elements + i, call.path_cells + i)) return nullptr;
        cell::store(seen, u32(epoch), path->w1, path->w2, u32(epoch >> 32));
    }
    if (call.ref_args && !refinement_arguments(call)) return nullptr;
    return word_slot(call.path_cells);
}

// The method a method's call by its path (PlanCall::method) calls, `path`
// the plan's cell of it: the function the field holds in the object the
// head word holds now, as the walk finds it (path_method). Another
// object's method than the one planned (each object made from a prototype
// has its own copy, its body bound to it) is called alike when its call
// plan is the one planned (the same plain body and arguments, laid out
// alike): the call is pointed at it, its body read again
// (plain_nested_call). When the path's element is bound to another object,
// method_element keeps where it is to be bound, for method_enter to bind
// it once the call is made, as the walk leaves it: a call given up leaves
// the element as it was, for the walk to name the call by. Null, having
// changed nothing, for anything else.
struct MethodElement {
    u32 series = 0;   // the path's series, 0: nothing to bind
    u32 index = 0;    // the element's index in it
    u32 node = 0, slot = 0;
};
MethodElement method_element;
[[gnu::noinline]] const Cell* path_method_callee(const PlanCall& call, const Cell* path) {
    const Cell* cells;
    i32 n;
    const Cell* v = short_path_head(path, &cells, &n);
    if (!v || n != 2 || TYPE_OF(v) != TYPE_OBJECT) return nullptr;
    MethodRebinding rb;
    const Cell* fn = path_method(path, &rb);
    if (!fn) return nullptr;
    if (!same_cell(fn, &call.fn)) {
        if (fn->header & (function::TRACE | function::NO_TRACE)) return nullptr;
        const Cell* record = series::head_cells(node_buffer(fn->w3));
        const Cell* cached = record + 1;
        // (A record's cache and call plan, once made, are not made again:
        // the same plan without refinements or typed arguments is the same
        // layout; with them, the same cache is.)
        if (TYPE_OF(cached) != TYPE_BLOCK || cached->w3 != call.cache.w3 ||
            TYPE_OF(record + function::RECORD_BODY) != TYPE_BLOCK ||
            ((call.cache.w3 & (PLAN_REFINEMENTS | PLAN_TYPED_ARGS)) && cached->w2 != call.cache.w2))
            return nullptr;
        PlanCall& to = const_cast<PlanCall&>(call);
        to.fn = *fn;
        to.body = record[function::RECORD_BODY];
        to.cache = *cached;
        to.quick_epoch = ~u64(0);
    }
    method_element.series = 0;
    if (rb.element) method_element = MethodElement{path->w2, path->w1 + 1, rb.node, rb.slot};
    return fn;
}

// PlanCall::enter of a method's call (a plain body's): the call, then the
// path's element bound where path_method_callee found it was to be.
[[gnu::noinline]] bool method_enter(const PlanCall& call, const Cell* fn, Cell* out) {
    const MethodElement e = method_element;
    if (!plain_nested_call(call, fn, out)) return false;
    if (e.series) {
        Cell* element = series::head_cells(node_buffer(e.series)) + e.index;
        element->w1 = e.node;
        element->w3 = e.slot;
    }
    return true;
}

// The value of a native choosing a value that the plan takes as an operand
// (M_CHOICE; see plan_choice_at), into `out`, `arg` its condition or value
// (the working cell), as the natives' entries take it when the walk calls
// them: an argument of a type the native takes; a conditional's
// condition (unset is either's error), none when no block is chosen;
// switch on an integer or a word, compared with the cases where they lie
// (nothing allocates), none when none matches; case's plain run
// (plain_case_value); the chosen block's plain value. False, having done
// nothing that can be seen, for anything else: the walk then takes the
// statement. Under a step budget (the walk counts the call's steps) and
// near the machine stack's floor, false too. `cells`: the plan's copy, where
// blocks of one cell are read (PlanCall::single).
bool chosen_value(const PlanCall& call, const Cell* cells, const Cell* arg, Cell* out) {
    if (!machine_stack_fine()) return false;
    if (call.choice <= COND_EITHER) {
        // (The commonest first: the rest of the choices after.)
        const u32 t = TYPE_OF(arg);
        if (t >= 64 || !((call.types >> t) & 1)) return false;
        i32 k;
        if (call.choice == COND_EITHER) {
            if (t == TYPE_UNSET) return false;
            k = logic::falsy_q(arg) ? 2 : 1;
        } else {
            k = logic::falsy_q(arg) == (call.choice == COND_IF) ? 0 : 1;
        }
        if (!k) {
            cell::init(out, TYPE_NONE);
            return true;
        }
        if (const i32 single = call.single[k - 1]; single >= 0) {
            // The block's one cell, as plain_block_value reads it.
            const Cell* c = cells + single;
            const u32 ct = TYPE_OF(c);
            if (const Cell* v = ct == TYPE_WORD || ct == TYPE_GET_WORD ? plain_held(word_slot(c)) : plain_written(c)) {
                *out = *v;
                return true;
            }
        }
        const Cell* chosen = &call.blocks[k - 1];
        return plain_block_value(chosen, out) || unseen_block_value(chosen, out);
    }
    if (call.choice == CHOICE_ANY || call.choice == CHOICE_ALL)
        return block_test_value(block_code(&call.blocks[0]), call.choice == CHOICE_ANY, out);
    if (call.choice == CHOICE_TRY) {
        // Its block's value when nothing in it can fail, throw or be seen:
        // the native's frame and the block's are then never looked at, but
        // for their room, which the full call takes (an overflow is raised
        // at its call, outside any try).
        if (ZIR_UNLIKELY(stack::top + 8 + stack::OVERFLOW_MARGIN >= stack::limit ||
                         stack::call_top + 3 >= stack::call_limit))
            return false;
        return plain_block_value(&call.blocks[0], out) || unseen_block_value(&call.blocks[0], out);
    }
    if (call.choice == CHOICE_CASE) {
        const i32 done = natives::plain_case_value(block_code(&call.blocks[0]), out);
        if (done == -2) cell::init(out, TYPE_NONE);
        return done < 0;
    }
    // switch, what is left.
    const u32 t = TYPE_OF(arg);
    if (t >= 64 || !((call.types >> t) & 1)) return false;
    if (t != TYPE_INTEGER && t != TYPE_WORD) return false;
    const i32 found = natives::switch_select(arg, &call.blocks[0]);
    if (found < 0) {
        cell::init(out, TYPE_NONE);
        return true;
    }
    const Cell* chosen = block::cell_at(call.blocks[0].w2, found);
    return plain_block_value(chosen, out) || unseen_block_value(chosen, out);
}

// Which block of an if, unless or either whose blocks the plan computes
// (M_CHOOSE_VALUE) its condition `cond` chooses, as the native's entry decides
// when the walk calls it: 1 or 2, or 0 with none put in `out` when no
// block is chosen (if's or unless'). -1, having done nothing that can be
// seen, for a condition of a type the native refuses (unset is either's
// error), while tracing or held, near the machine stack's floor (a step
// budget counts the call) or where the stacks lack the room for the
// call's cells and frames and its block's frame, which the walk opens
// around a block holding a call: the walk then takes the statement.
i32 choose_block(const PlanCall& call, const Cell* cond, Cell* out) {
    if (held || tracing || !machine_stack_fine() ||
        stack::top + 2 + i32(call.lead) + stack::OVERFLOW_MARGIN >= stack::limit ||
        stack::call_top + 2 >= stack::call_limit)
        return -1;
    const u32 t = TYPE_OF(cond);
    if (t >= 64 || !((call.types >> t) & 1)) return -1;
    if (call.choice == COND_EITHER) {
        if (t == TYPE_UNSET) return -1;
        return logic::falsy_q(cond) ? 2 : 1;
    }
    if (logic::falsy_q(cond) == (call.choice == COND_IF)) {
        cell::init(out, TYPE_NONE);
        return 0;
    }
    return 1;
}

// Whether a case whose pairs the plan computes may run here as the
// native's call would: no tracer, no hold, the machine stack's floor not
// near (a step budget counts the call), and room for the call's cell and
// frame, the frame it evaluates its conditions in and a guarded block's
// frame, which the walk opens around a block holding a call.
inline bool case_room_q() {
    return !held && !tracing && machine_stack_fine() && stack::top + 4 + stack::OVERFLOW_MARGIN < stack::limit &&
           stack::call_top + 3 < stack::call_limit;
}

// M_CHOOSE_VALUE at `m`, the condition in `acc`: the operation after it, the chosen block's first (or, at
// the end of a block's operations, with its value stored, the operation
// after the call); null where the walk takes the statement. The native's
// word is a global one (plan_chosen_values).
const MicroOp* choose_step(const BodyPlan* plan, const MicroOp* m, Cell* acc, Cell* temps) {
    if (m->b == CHOSEN_END) {
        temps[m->a] = *acc;
        return plan->code.data() + m->x;
    }
    const PlanCall& call = plan->calls[m->x];
    if (!same_cell(context::global_slots_now().cells + u32(op_data(m + 1)), &call.fn)) return nullptr;
    if (call.choice == CHOICE_CASE) return case_room_q() ? m + 2 : nullptr;
    const i32 k = choose_block(call, acc, temps + m->a);
    if (k < 0) return nullptr;
    return plan->code.data() + u32(op_data(m + 2) >> (k == 1 ? 0 : 32));
}

// Room for the frames and cells a native's statement opens before the walk
// makes a leaf call among its arguments, then for the leaf call's own.
[[gnu::noinline]] bool walled_room_q() {
    return stack::top + 1 + LEAF_DEPTHS * LEAF_STRIDE + WALLED_CELLS + leaf::LEAF_ROOM + stack::OVERFLOW_MARGIN <
               stack::limit &&
           stack::call_top + 2 + WALLED_FRAMES < stack::call_limit;
}

// Natives called by plans so far: a run of rounds (planned_rounds) holds
// the loop word's cell, which a collection in a native may move. A
// set-path a plan stores counts too: it may write an element of any block
// the plan did not copy, an outer loop's body among them, with no walk.
u64 natives_called = 0;

// Calls made by plans after which the plan compared its cells again (or
// gave the statement to the walk): a function body whose run moved it is
// one whose walk costs less than its plan (run_block's `body`).
u64 unkept_calls = 0;

// Runs of plans begun so far (a run of rounds counts once).
u64 plan_runs = 0;

// What moves whenever code other than the running plan's own operations
// may have run: a walk entered, a native called, a run of plans begun (a
// walk that called a plan goes on after it returns, and may have changed
// blocks before it calls the next: its entry into the plan moves this).
// None of the three goes down, so the sum is the same only while all are.
inline u64 code_ran() { return plan_runs + walk_entries + natives_called; }

// The pair the last select of a map! by a plan's leaf call found, for a
// set-path of the same map and key after it to store into without a
// second probe. It holds only while nothing has run since but plans'
// operations and the loops' own steps between rounds: none of them writes
// a map or a text, and everything else that could (a native's call, any
// walk, a set-path's store) moves walk_entries or natives_called. No run
// has begun since (plan_runs: a loop's run of rounds, an inner loop, a
// block's run), and the value went to a temporary of the run that stores:
// a run it called, whose temporaries lie deeper, may have made the select
// and ended, and what ran after that and before the call returned is no
// plan's work. The key is compared by its cell: the same text series at
// the same index, unchanged since, is the same key.
struct MapProbe {
    // code_ran() when it was made.
    u64 seen = 0;
    // Where its value went: a temporary of the run that made it (M_LEAF's
    // out), which tells that run from one it called, begun and ended since.
    const Cell* made_at = nullptr;
    u32 table = 0;
    Cell* pair = nullptr;   // the key's cell in the map's block; null: nothing to share
    Cell key;
};
MapProbe map_probe;

// select as its leaf entry answers it, a map's pair remembered.
[[gnu::noinline]] bool select_remembered(const Cell* args, Cell* out) {
    if (ZIR_UNLIKELY(TYPE_OF(args) != TYPE_MAP)) return leaf::deciders.at[ACT_SELECT](args, out);
    map_probe.key = args[1];
    map_probe.table = args->w3;
    if (!map::select_decided_at(args, args + 1, out, &map_probe.pair)) {
        map_probe.pair = nullptr;
        return false;
    }
    map_probe.seen = code_ran();
    map_probe.made_at = out;
    return true;
}

// The set-path's store of `value` into the pair map_probe remembers, when
// the path's target is the same map and, by a get-word, the same key, and
// nothing has run since the select but the operations of the run whose
// temporaries are `temps`. False, having stored nothing, otherwise. Either
// way the pair is no longer offered: a later store looks up again.
[[gnu::always_inline]] inline bool store_remembered(const ShortPathTarget& target, const Cell* value,
                                                    const Cell* temps) {
    Cell* const pair = map_probe.pair;
    map_probe.pair = nullptr;
    const Cell* v = target.container;
    if (TYPE_OF(v) != TYPE_MAP || TYPE_OF(target.last) != TYPE_GET_WORD || v->w3 != map_probe.table ||
        map_probe.seen != code_ran() ||
        uintptr_t(map_probe.made_at) - uintptr_t(temps) >= PLAN_STEP_CALLS * sizeof(Cell))
        return false;
    const Cell* k = word_slot(target.last);
    if (!k || !same_cell(k, &map_probe.key)) return false;
    map::store_at(v, pair, value);
    return true;
}

// A plan's store through a set-path (M_STORE_PATH), its target found: into
// the pair a select found, or as short_path_store stores.
[[gnu::noinline]] bool store_planned(const ShortPathTarget& target, Cell* value, const Cell* temps) {
    if (map_probe.pair && store_remembered(target, value, temps)) return true;
    return short_path_store(target, value, false);
}

// The same, the target found here from the path (`path`, the plan's cell
// of it), for a plan that runs no inner loop: false, having stored
// nothing, for a path that is no short one or whose container is a block
// this plan copied (its body's own, most often), which the walk writes,
// after which the loop compares the plan with it again. (A map is no
// such block: a pair remembered is tried first, the path's two cells read
// as short_path_target reads them.)
// store_path_planned past a select's pair: the path's head word read once
// for a path of a word and one element, the store made from that target
// (a field bound to its object already written here, as short_path_store
// would write it).
[[gnu::noinline]] bool store_short_path(const BodyPlan& plan, const Cell* path, Cell* value) {
    SeriesBuffer* s = node_buffer(path->w2);
    const i32 head = i32(path->w1);
    if (cells_in(s) - head == 2) {
        // (The target short_path_target finds for a word and one element.)
        const Cell* e = series::head_cells(s) + head;
        const Cell* v = TYPE_OF(e) == TYPE_WORD ? word_slot(e) : nullptr;
        if (!v) return false;
        if (TYPE_OF(v) == TYPE_OBJECT) {
            if (Cell* field = bound_quiet_field(v, e + 1)) {
                *field = *value;
                return true;
            }
        }
        if (head_block_sliced(plan, v)) return false;
        return short_path_store(ShortPathTarget{v, v, e + 1}, value, false);
    }
    const ShortPathTarget target = short_path_target(path);
    if (!target.container || head_block_sliced(plan, target.container)) return false;
    return short_path_store(target, value, false);
}

[[gnu::noinline]] bool store_path_planned(const BodyPlan& plan, const Cell* path, Cell* value, const Cell* temps) {
    if (map_probe.pair) {
        SeriesBuffer* s = node_buffer(path->w2);
        const i32 head = i32(path->w1);
        if (cells_in(s) - head == 2) {
            const Cell* e = series::head_cells(s) + head;
            const Cell* v = TYPE_OF(e) == TYPE_WORD ? word_slot(e) : nullptr;
            if (v && store_remembered(ShortPathTarget{v, v, e + 1}, value, temps)) return true;
        }
        map_probe.pair = nullptr;
    }
    return store_short_path(plan, path, value);
}

// The value of a leaf call (M_LEAF), its arguments in the cells after
// `slot` (M_ARG), into `out`: made without a frame when they are of the
// datatypes the plan found the call takes as a leaf call, the stacks have
// room for the full call's frames and the machine stack is not near its
// floor (under a step budget it always is: the walk counts the call).
// False, having done nothing that can be seen, for anything else: the walk
// then takes the statement, and the call.
// (A row with bits in `no_least`, or a walled call, goes out of line: the
// walled room checked, the least integer looked at, or the action's own
// leaf entry called.)
// (A row refusing the least integer, its call made by leaf::call_no_least
// out of line: the rows that decide keep this function's frame small.)
// M_LEAF_READ made by a call without a frame, out of its plans' loop: the
// function's word a global one or written there (any other read gives the
// call up), then as that loop makes it. Where the operations go on, or null
// where the call is to take the full way.
[[gnu::noinline]] const MicroOp* frameless_leaf_read(const BodyPlan& plan, const MicroOp* m, const Cell* gcells,
                                                     const Cell* cells, Cell* temps);
// M_EXPRESSION_GLOBAL_CALL made by a call without a frame, out of its plans'
// loop: two integers added, subtracted, multiplied without overflow or
// compared, into `acc`; anything else gives the call up (null).
[[gnu::noinline]] const MicroOp* frameless_expression_call(const MicroOp* m, const Cell* gcells, const Cell* temps,
                                                           Cell* acc) {
    const Cell* v = gcells + m->x;
    const Cell* right = temps + u32(op_data(m + 2) >> 32);
    if (TYPE_OF(v) != TYPE_INTEGER || TYPE_OF(right) != TYPE_INTEGER ||
        header_word1(gcells + u32(op_data(m + 2))) != op_data(m + 1))
        return nullptr;
    const i32 x = integer::get(v), y = integer::get(right);
    const i32 op = m->b;
    i32 n;
    switch (op) {
        case MATH_ADD:
            if (__builtin_add_overflow(x, y, &n)) return nullptr;
            break;
        case MATH_SUBTRACT:
            if (__builtin_sub_overflow(x, y, &n)) return nullptr;
            break;
        case MATH_MULTIPLY:
            if (__builtin_mul_overflow(x, y, &n)) return nullptr;
            break;
        default:
            if (op < 16) return nullptr;
            cell::store(acc, TYPE_LOGIC, fast_op::compare_integers(x, y, op - 16), 0, 0);
            return m + 3;
    }
    cell::store(acc, v->header, v->w1, u32(n), v->w3);
    return m + 3;
}

[[gnu::noinline]] bool no_least_value(const PlanCall& call, Cell* slot, Cell* out) {
    return leaf::call_no_least(&call.fn, slot, i32(call.lead), u8(call.leaf_no_least & ~LEAF_WALLED), out);
}
[[gnu::noinline]] bool leaf_value_looked_at(const PlanCall& call, Cell* slot, Cell* out) {
    if ((call.leaf_no_least & LEAF_WALLED) && !walled_room_q()) return false;
    if (!machine_stack_fine() || !leaf::room_q(slot)) return false;
    if (call.leaf_no_least & leaf::DECIDES) {
        // (Rows that decide are actions'.)
        if (call.fn.w1 == ACT_SELECT) return select_remembered(slot + 1, out);
        return leaf::decide(&call.fn, slot, out);
    }
    return no_least_value(call, slot, out);
}

ZIR_WALK_INLINE inline bool leaf_value(const PlanCall& call, Cell* slot, Cell* out) {
    for (i32 k = 0; k < i32(call.lead); k++) {
        const u32 t = TYPE_OF(slot + 1 + k);
        if (t >= 64 || !((call.leaf_types[k] >> t) & 1)) return false;
    }
    if (ZIR_UNLIKELY(call.leaf_no_least)) return leaf_value_looked_at(call, slot, out);
    if (!machine_stack_fine() || !leaf::room_q(slot)) return false;
    leaf::call(&call.fn, slot, i32(call.lead), out);
    return true;
}

const MicroOp* frameless_leaf_read(const BodyPlan& plan, const MicroOp* m, const Cell* gcells, const Cell* cells,
                                   Cell* temps) {
    const PlanCall& call = plan.calls[m->x];
    const u32 how = m->b & 0xFF, at = u32(op_data(m + 1));
    const Cell* fn = how == READ_GLOBAL ? gcells + at : how == READ_WRITTEN ? cells + at : nullptr;
    if (!fn || !same_cell(fn, &call.fn)) return nullptr;
    Cell* const slot = stack::top + 1 + call.depth * LEAF_STRIDE;
    const MicroOp* data = m + 2;
    const u32 bits = m->b;
    for (u32 k = 0; k < u32(leaf::LEAF_ARGS); k++) {
        const u32 arg_bits = bits >> (k * LEAF_READ_SHIFT);
        if (!(arg_bits & LEAF_READ_ARG)) continue;
        const u64 d = op_data(data++);
        if ((arg_bits & LEAF_READ_END) && TYPE_OF(gcells + u32(d >> 32)) == TYPE_OP) return nullptr;
        slot[1 + k] = arg_bits & LEAF_READ_GLOBAL ? gcells[u32(d)] : cells[u32(d)];
    }
    if (!leaf_value(call, slot, temps + m->a)) return nullptr;
    return data;
}

// The value of a body that forwards to leaf calls (BodyPlan::forward),
// its frame's values at `values` (`lead` arguments) in the context
// `context`, into `out`: the arguments read as the plan's operations read
// them (a word's value plain), laid out from `slot` on (an inner call's a
// depth above), and the calls made as M_LEAF makes them, the inner one
// first. False, having written nothing but cells from `slot` on, where
// those operations would give up, or where they would read a word
// otherwise (the caller then runs them).
// (The words after arguments, read where forward_value reads them: none
// holds an op.)
[[gnu::noinline]] bool forward_ends_plain(const BodyPlan::Forward& fw, const Cell* values,
                                          const context::GlobalSlots& g) {
    using Forward = BodyPlan::Forward;
    for (i32 e = 0; e < i32(fw.ends); e++) {
        const u32 at = fw.end[e] & ~Forward::FRAME_END;
        const Cell* v = fw.end[e] & Forward::FRAME_END ? values + at : (at < g.count ? g.cells + at : nullptr);
        if (!v || TYPE_OF(v) == TYPE_OP) return false;
    }
    return true;
}

inline bool forward_value(const BodyPlan& plan, const Cell* values, i32 lead, u32 context,
                                          Cell* slot, Cell* out) {
    using Forward = BodyPlan::Forward;
    const Forward& fw = plan.forward;
    if (fw.calls == 0 || (fw.context != 0 && fw.context != context) || lead < i32(fw.need)) return false;
    const context::GlobalSlots& g = context::global_slots_now();
    if (ZIR_UNLIKELY(fw.ends != 0) && !forward_ends_plain(fw, values, g)) return false;
    // (The room for the cells of the last call laid out, the highest.)
    Cell* at = slot + (fw.calls - 1) * LEAF_STRIDE;
    if (!machine_stack_fine() || !leaf::room_q(at)) return false;
    static_assert(leaf::LEAF_ARGS == 2);
    Cell inner;
    for (i32 c = 0;; c++) {
        if (fw.word_slot[c] >= g.count || !same_cell(g.cells + fw.word_slot[c], &fw.fn[c])) return false;
        // The values written there were checked when the body was planned.
        for (i32 k = 0; k < leaf::LEAF_ARGS; k++) {
            if (k >= i32(fw.lead[c])) break;
            const u8 from = fw.from[c][k];
            if (from == Forward::WRITTEN) {
                at[1 + k] = fw.written[c][k];
                continue;
            }
            const Cell* v = from == Forward::INNER ? &inner : values + from;
            const u32 t = TYPE_OF(v);
            if (t >= 64 || !((fw.types[c][k] >> t) & 1)) return false;
            at[1 + k] = *v;
        }
        if (ZIR_UNLIKELY(fw.no_least[c])) {
            // (An action deciding by the values too: its own leaf entry,
            // which may leave the call to the full one.)
            if (fw.no_least[c] & leaf::DECIDES) {
                if (!leaf::decide(&fw.fn[c], at, c + 1 == i32(fw.calls) ? out : &inner)) return false;
                if (c + 1 == i32(fw.calls)) return true;
                at -= LEAF_STRIDE;
                continue;
            }
            if (!leaf::call_no_least(&fw.fn[c], at, i32(fw.lead[c]), fw.no_least[c], c + 1 == i32(fw.calls) ? out : &inner))
                return false;
            if (c + 1 == i32(fw.calls)) return true;
            at -= LEAF_STRIDE;
            continue;
        }
        if (c + 1 == i32(fw.calls)) {
            leaf::call(&fw.fn[c], at, i32(fw.lead[c]), out);
            return true;
        }
        leaf::call(&fw.fn[c], at, i32(fw.lead[c]), &inner);
        at -= LEAF_STRIDE;
    }
}


// A known type test of `fn` at `q` (known_type_test_at's answer): from
// what was read of its record once it became known, or, where that does
// not decide, by known_type_test_at itself.
ZIR_WALK_INLINE inline i32 known_test(const PlanCall& call, const Cell* fn, const Cell* cells, i32 tail, i32 q,
                                      Cell* out) {
    const i32 r = known_type_test_now(call.test_takes, &call.test_type, call.test_kind, cells, tail, q, out);
    if (r >= 0) return r;
    return known_type_test_at(fn, &call.test_body, &call.test_type, call.test_kind, cells, tail, q, out);
}

// test_value by the walk's own reader; a type test of the runtime's own
// natives it answers is known from then on (PlanCall::test_seen).
bool known_not_test(const PlanCall& call, const Cell* cells, i32 tail, Cell* out);
[[gnu::noinline]] bool read_test_value(const PlanCall& call, const Cell* cells, i32 tail, Cell* out) {
    if (call.not_seen == code_ran()) return known_not_test(call, cells, tail, out);
    const i32 r = unseen_call_value(&call.fn, cells, tail, call.word.at, out);
    if (r != call.word.at + i32(call.reads)) return false;
    if (TYPE_OF(&call.fn) == TYPE_FUNCTION && call.reads == 2) {
        call.test_kind = own_type_test(&call.fn, &call.test_body, &call.test_type);
        if (call.test_kind) {
            call.test_takes = known_test_arguments(&call.fn, &call.test_body);
            call.test_seen = code_ran();
        }
    } else if (TYPE_OF(&call.fn) == TYPE_NATIVE && call.fn.w1 == UNSEEN_NOT_SLOT && call.reads == 3) {
        // `not` of a type test: the reader answered the test of the
        // function its next word holds.
        const Cell* inner = word_slot(cells + call.word.at + 1);
        if (inner && TYPE_OF(inner) == TYPE_FUNCTION) {
            call.test_kind = own_type_test(inner, &call.test_body, &call.test_type);
            call.test_fn = *inner;
            if (call.test_kind) {
                call.test_takes = known_test_arguments(inner, &call.test_body);
                call.not_seen = code_ran();
            }
        }
    }
    return true;
}

// A known `not` of a type test (M_TEST read three cells): the test's word
// still holding the function the reader answered, the test answered as
// known_type_test_at answers it, then `not` of that as the runtime's `not`
// computes it (M_TEST found `not` the word's value). Where the word holds
// another function now, the reader is asked again.
[[gnu::noinline]] bool known_not_test(const PlanCall& call, const Cell* cells, i32 tail, Cell* out) {
    const i32 at = call.word.at + 1;
    const Cell* inner = word_slot(cells + at);
    if (!inner || !same_cell(inner, &call.test_fn)) {
        call.not_seen = ~u64(0);
        return read_test_value(call, cells, tail, out);
    }
    if (known_test(call, &call.test_fn, cells, tail, at, out) != at + 2) return false;
    cell::store(out, TYPE_LOGIC, !logic::get(out), 0, 0);
    return true;
}

// The answer of a type test (M_TEST) into `out`, asked of the walk's own
// reader over the plan's copy of its slice: false, having done nothing,
// where the reader refuses it or ends elsewhere than the plan has it end.
// A type test of the runtime's own natives answered once is answered from
// then on without reading its predicate's body again, as long as no code
// but the plans' own operations has run since (code_ran): any change to
// that body is made by such code or by a set-path's store, which counts.
ZIR_WALK_INLINE inline bool test_value(const BodyPlan* plan, const PlanCall& call, Cell* out) {
    const PlanSlice& sl = plan->slices[call.slice];
    const Cell* cells = plan->cells.data() + sl.copy - sl.head;
    if (call.test_seen == code_ran()) return known_test(call, &call.fn, cells, sl.tail, call.word.at, out) == call.word.at + 2;
    return read_test_value(call, cells, sl.tail, out);
}

// A known type test (M_TYPE_TEST) of the value `v` its argument's word
// holds, answered into `out` from the datatype of that value: what
// known_type_test_now checks, each part read the short way (the word's
// value read by the operation as a load reads it, the word after it at
// `after` of the copy, the datatype's word a global one). False, having
// done nothing, for anything else: test_value then answers it or gives
// the statement to the walk.
ZIR_WALK_INLINE inline bool quick_test(const PlanCall& call, const Cell* v, const Cell* cells, u64 after, Cell* out) {
    const u32 t = TYPE_OF(v);
    if (!plain_q(t) || t >= 64 || !((call.test_takes >> t) & 1) || ZIR_UNLIKELY(tracing | held)) return false;
    if (after != ~u64(0)) {
        const Cell* next = word_slot(cells + after);
        if (next && TYPE_OF(next) == TYPE_OP) return false;
    }
    const Cell* type = word_slot(&call.test_type);
    if (!type || TYPE_OF(type) != call.test_kind || !type_test_room_q()) return false;
    cell::store(out, TYPE_LOGIC, call.test_kind == TYPE_TYPESET ? typeset::has_q(type, t) : type->w1 == t, 0, 0);
    return true;
}

// The expressions of an any's or all's block from M_TESTED_REST's `m` on,
// read by the walk's reader over the plan's copy into `out`. (Out of
// line: the plans' loop is kept small.)
bool tested_rest(const BodyPlan* plan, const MicroOp* m, Cell* out) {
    const PlanSlice& sl = plan->slices[m->x];
    const Span t{plan->cells.data() + sl.copy - sl.head, sl.tail, global_values_now()};
    return block_test_run(t, i32(op_data(m + 1)), m->b & 1, out);
}

// M_TESTED_REST's or M_CHOOSE_VALUE's step at `m` (the working cell
// `acc`, the statement's temporary cells `temps`): the operation after it,
// or null where the walk takes the statement.
// A word's value as the plans' loop reads it (a test's three words are
// global or read through their context).
ZIR_WALK_INLINE inline const Cell* test_word_read(const BodyPlan* plan, u32 how, u32 x) {
    if (how == READ_GLOBAL) return context::global_slots_now().cells + x;
    if (how != READ_WORD) return nullptr;
    const Cell* c = plan->cells.data() + x;
    if (c->w1 == hot_context && i32(c->w3) >= 0) return hot_values + c->w3;
    return micro_read_other(c, READ_WORD);
}

// M_TYPE_TEST: the next operation, or null where the walk is to take the
// statement. (Out of the plans' loop, as the other tests are: a case of its
// own there made the loop's other operations dearer.)
const MicroOp* type_test_step(const BodyPlan* plan, const MicroOp* m, Cell* temps) {
    const PlanCall& call = plan->calls[m->x];
    const Cell* fn = test_word_read(plan, m->b, u32(op_data(m + 1)));
    if (!fn || !same_cell(fn, &call.fn)) return nullptr;
    Cell* out = temps + m->a;
    if (call.test_seen == code_ran()) {
        const u64 arg = op_data(m + 2);
        const Cell* v = test_word_read(plan, u32(arg >> 32), u32(arg));
        if (v && quick_test(call, v, plan->cells.data(), op_data(m + 3), out)) return m + 5;
    } else if (call.not_seen == code_ran()) {
        // `not` of the test its next word holds, that word still holding
        // the function the reader answered.
        const u64 test = op_data(m + 4);
        const Cell* inner = test_word_read(plan, u32(test >> 32), u32(test));
        const u64 arg = op_data(m + 2);
        const Cell* v = test_word_read(plan, u32(arg >> 32), u32(arg));
        if (inner && v && same_cell(inner, &call.test_fn) &&
            quick_test(call, v, plan->cells.data(), op_data(m + 3), out)) {
            cell::store(out, TYPE_LOGIC, !logic::get(out), 0, 0);
            return m + 5;
        }
    }
    return test_value(plan, call, out) ? m + 5 : nullptr;
}

// M_SIGN_TEST: the next operation, or null where the walk is to take the
// statement. `not` of any value its row takes, an integer's or a float's
// sign, as the native computes them, the room the native's call would need
// checked as leaf_value checks it; any other value the native's own leaf
// call answers.
const MicroOp* sign_test_step(const BodyPlan* plan, const MicroOp* m, Cell* temps) {
    const PlanCall& call = plan->calls[m->x];
    const Cell* fn = test_word_read(plan, m->b, u32(op_data(m + 1)));
    if (!fn || !same_cell(fn, &call.fn)) return nullptr;
    const u64 arg = op_data(m + 2);
    const Cell* v = test_word_read(plan, u32(arg >> 32), u32(arg));
    if (!v || !plain_q(TYPE_OF(v)) || ZIR_UNLIKELY(tracing | held)) return nullptr;
    if (const u64 after = op_data(m + 3); after != ~u64(0)) {
        const Cell* next = word_slot(plan->cells.data() + after);
        if (next && TYPE_OF(next) == TYPE_OP) return nullptr;
    }
    Cell* const slot = stack::top + 1 + call.depth * LEAF_STRIDE;
    const u32 t = TYPE_OF(v);
    if (call.fn.w1 == UNSEEN_NOT_SLOT) {
        // `not` of any value its row takes: whether it is false or none.
        if (t >= 64 || !((call.leaf_types[0] >> t) & 1) || !machine_stack_fine() || !leaf::room_q(slot))
            return nullptr;
        cell::store(temps + m->a, TYPE_LOGIC, t == TYPE_NONE || (t == TYPE_LOGIC && !logic::get(v)), 0, 0);
        return m + 4;
    }
    if (t == TYPE_INTEGER || t == TYPE_FLOAT) {
        if (!((call.leaf_types[0] >> t) & 1) || !machine_stack_fine() || !leaf::room_q(slot)) return nullptr;
        i32 sign;
        if (t == TYPE_INTEGER) {
            const i32 n = integer::get(v);
            sign = (n > 0) - (n < 0);
        } else {
            const double d = float_::get(v);
            sign = (d > 0.0) - (d < 0.0);
        }
        cell::store(temps + m->a, TYPE_LOGIC, call.fn.w1 == UNSEEN_NEGATIVE_SLOT ? sign < 0 : sign > 0, 0, 0);
        return m + 4;
    }
    slot[1] = *v;
    return leaf_value(call, slot, temps + m->a) ? m + 4 : nullptr;
}

[[gnu::noinline]] const MicroOp* tested_or_chosen(const BodyPlan* plan, const MicroOp* m, Cell* acc, Cell* temps) {
    if (m->code == M_TYPE_TEST) return type_test_step(plan, m, temps);
    if (m->code == M_SIGN_TEST) return sign_test_step(plan, m, temps);
    if (m->code == M_CHOOSE_VALUE) return choose_step(plan, m, acc, temps);
    if (m->code == M_PROTECT) {
        // The native's frame, catch's or try's own and the block's, with
        // room beside them for what the block's statements would open.
        const bool room = steps_left < 0 && machine_stack_fine() &&
                          stack::top + 16 + stack::OVERFLOW_MARGIN < stack::limit &&
                          stack::call_top + 8 < stack::call_limit;
        return room ? m + 1 : nullptr;
    }
    return tested_rest(plan, m, temps + m->a) ? m + 2 : nullptr;
}

// Where a plan of reduce's values stopped (run_plan_steps' GATHER).
i32 gathered_to = 0;

// The loop whose round the plan being run belongs to: once a native's call
// is over and the plan found equal to its block, that loop trusts it from
// then on, as after its own comparison (null: no loop's).
BodyWalk* trusting = nullptr;

// The method a method's statement calls (CALLEE_FUNCTION through a
// path), read again by path_method (`rb->element` set: the path's element
// is to be bound anew; `rb` is method_rebinding and the answer is kept in
// method_found too, out of native_step's own frame); null when the walk is
// to take the statement.
// Another method than the one read (each object made from a prototype has
// its own copy) is called alike when its call plan is the one read and
// every leading entry takes its argument evaluated: the same entries, the
// arguments the plan computed (statement_function_fits checks the plan).
MethodRebinding method_rebinding;   // method_callee's answer, read by native_step at once
const Cell* method_found = nullptr;
[[gnu::noinline]] const Cell* method_callee(const PlanNative& pn, const Cell* cells, MethodRebinding* rb) {
    const Cell* fn = path_method(cells + pn.word, rb);
    method_found = fn && ((pn.call_plan & PLAN_PLAIN_ARGS) || same_cell(fn, &pn.fn)) ? fn : nullptr;
    return method_found;
}

// native_statement of a method (method_callee found it, `fn`); when
// path_method found its path's element bound to another object, the
// element bound to this one first, as rebound_method_call leaves the path,
// the call named by it as it was.
[[gnu::noinline]] i32 method_statement(const Code& code, const NativeStatement& walk, const MethodRebinding& rb,
                                       const Cell* fn, const Cell* args, const Cell* left) {
    if (!rb.element) return native_statement(code, walk, fn, args, left);
    NativeStatement ns = walk;
    ns.name = *rb.element;
    ns.name.header &= ~FLAG_NEW_LINE;
    rb.element->w1 = rb.node;
    rb.element->w3 = rb.slot;
    return native_statement(code, ns, fn, args, left);
}

// The value of the head word of a native's path naming refinements
// (CALLEE_REFINED), `path` the plan's cell of it, when the path
// holds the elements the plan read; null otherwise.
[[gnu::always_inline]] inline const Cell* refined_callee(const PlanNative& pn, const Cell* path) {
    SeriesBuffer* ps = node_buffer(path->w2);
    const i32 n = RefinedLayout::count(pn.walk.refined) + 1;
    if (cells_in(ps) - i32(path->w1) != n) return nullptr;
    const Cell* elements = series::head_cells(ps) + path->w1;
    for (i32 i = 0; i < n; i++)
        if (!same_cell(elements + i, pn.path_cells + i)) return nullptr;
    return word_slot(elements);
}

// A native's call that a plan makes (M_NATIVE_CALL), the left operand of
// its operator in `left`, its arguments in `args`: the words checked to
// hold what the plan read (the native, the operator; a method's path read
// again), the arguments' types checked against the native's row (a
// function's argument cache), then the statement run in the walk's
// frames by native_statement. -1, having done nothing, when the walk is to
// take the statement (it raises any error the checks foresee); 1 when the
// round is over (an exit pending, or the rest walked); 0 when the plan
// goes on with the next statement. The native may run any code and change
// any block without a walk (unless its row keeps them, see Keeps): the
// plan's cells are compared here, and when
// they changed walk_entries is moved, so that no loop trusts a plan
// without comparing it again; the plan goes on only if they did not and
// the statement ended where the plan has it end. The callees' plans are
// compared again at their next call.
// Whether a native's statement set to a word (NATIVE_SET) stores as the
// walk's set-word stores a plain value, running nothing: the word has a
// value cell outside any object (whose field's change may run a handler),
// and the statement is set to no path.
// settable_word_cell answers the word's value cell itself (null where
// settable_word_q answers false), for a step that stores into it after a
// call that allocates nothing that could move it.
[[gnu::noinline]] Cell* settable_word_cell(const BodyPlan* plan, const PlanNative& pn) {
    const Cell* word = plan->cells.data() + pn.target;
    if (pn.walk.to_path || word->w1 == 0 ||
        (word->w1 != context::global && context::kind_of(context::cell_of(word->w1)) == context::KIND_OBJECT))
        return nullptr;
    return const_cast<Cell*>(word_slot(word));
}
[[gnu::noinline]] bool settable_word_q(const BodyPlan* plan, const PlanNative& pn) {
    return settable_word_cell(plan, pn) != nullptr;
}

// The end of a call a step made with no frame: where the walk would have
// been, the value stored (nothing allocated since the word's cell was
// looked at: it holds) and left as the statement's, native_step's answer.
// `target`: the word's value cell when the caller looked it up already
// (settable_word_cell), else null.
[[gnu::always_inline]] inline i32 frameless_step_done(BodyPlan* plan, const PlanNative& pn, const Cell& value,
                                                      Cell* target = nullptr) {
    if (!plan->library) (stack::call_top - 1)->position = u32(pn.walk.at);
    // (Nothing allocated since the word's cell was looked at: it holds.)
    if (pn.walk.shape == NATIVE_SET)
        *(target ? target : const_cast<Cell*>(word_slot(plan->cells.data() + pn.target))) = value;
    stack::set_last_top(&value);
    if (pn.walk.after >= plan->slices[0].tail) return 1;
    stack::reset();
    return 0;
}

// A function's or method's call, alone or set to a word outside any object
// (whose store runs nothing), nothing after its arguments, whose body is
// plain (one plain expression, or its store into a quiet field), `fn`
// checked by native_step: made with no frame as the walk's direct call
// makes it (plain_body_call), the value stored as the walk's set-word
// stores a plain value. It runs no code and writes no block, so the plan
// goes on uncompared: native_step's answer. -1, having done nothing anyone
// sees, for the walk's frames. (The plan checked the stacks' room for the
// frames skipped: the set-word's and the call's.)
[[gnu::always_inline]] inline i32 plain_body_step_in(BodyPlan* plan, const PlanNative& pn, const Cell* fn,
                                                     const Cell* args) {
    if (op_in(plan_span(*plan, plan->slices[0], global_values_now()), pn.walk.after)) return -1;
    if (pn.walk.shape == NATIVE_SET && !settable_word_q(plan, pn)) return -1;
    stack::reset();
    Cell value;
    if (!plain_body_call(fn, args, i32(pn.walk.lead), &value)) return -1;
    if (pn.method && method_rebinding.element) {
        // The path's element bound to the object met, as the walk binds it.
        // Only once the call is made: a call refused goes the walk's way,
        // which names it by the element as it was. (The body reads no cell
        // of the path, and nothing allocated: the element is where it was.)
        method_rebinding.element->w1 = method_rebinding.node;
        method_rebinding.element->w3 = method_rebinding.slot;
    }
    return frameless_step_done(plan, pn, value);
}

[[gnu::noinline]] i32 plain_body_step(BodyPlan* plan, const PlanNative& pn, const Cell* fn, const Cell* args) {
    return plain_body_step_in(plan, pn, fn, args);
}

// A refined call's step (alone or set to a word outside any object, no
// set-path, nothing after its arguments) whose native's own entry makes it
// unseen (PlanNative::refined_leaf): made with no frame, the value stored
// as plain_body_step_in stores a plain body's. It raises nothing, runs no
// code and writes no block, so the plan goes on uncompared: native_step's
// answer. -1, having done nothing anyone sees, for the walk's frames. (The
// plan checked the stacks' room for the frames skipped.)
[[gnu::noinline]] i32 refined_leaf_step(BodyPlan* plan, const PlanNative& pn, const Cell* args) {
    if (op_in(plan_span(*plan, plan->slices[0], global_values_now()), pn.walk.after)) return -1;
    Cell* target = nullptr;
    if (pn.walk.shape == NATIVE_SET && !(target = settable_word_cell(plan, pn))) return -1;
    Cell value;
    if (!leaf::refined_entries[pn.refined_leaf].at(args, &value)) return -1;
    return frameless_step_done(plan, pn, value, target);
}

// Whether a store made with no frame must be left to the full call: an
// operator now after the arguments, an unset value or an operator set to
// the word (the walk's own store and its look after it), a word that
// cannot be set here, or a block this plan copied.
[[gnu::always_inline]] inline bool store_refused(BodyPlan* plan, const PlanNative& pn, const Cell* args) {
    if (op_in(plan_span(*plan, plan->slices[0], global_values_now()), pn.walk.after)) return true;
    if (pn.walk.shape == NATIVE_SET) {
        const u32 t = TYPE_OF(args + pn.walk.lead - 1);
        if (t == TYPE_UNSET || t == TYPE_OP || !settable_word_q(plan, pn)) return true;
    }
    return sliced_q(*plan, args->w2);
}

// The same for an entry that stores one cell into the block it is given
// (RefinedEntry::stores: append/only, insert/only), taken as in_place_step
// takes its store: never into a block this plan copied, and counted as a
// native's call that keeps its blocks (the loops that trust a plan compare
// it again, the callees' plans are looked at anew).
[[gnu::noinline]] i32 refined_store_step(BodyPlan* plan, const PlanNative& pn, const Cell* args) {
    if (store_refused(plan, pn, args)) return -1;
    Cell value;
    if (!leaf::refined_entries[pn.refined_leaf].at(args, &value)) return -1;
    natives_called++;
    frameless_epoch++;
    return frameless_step_done(plan, pn, value);
}

// A call of `copy` or `make` alone or set to a word outside any object,
// nothing after its arguments (PlanNative::made), whose new series the
// allocator's fast way makes (leaf::made_series): made with no frame, the
// value stored as plain_body_step_in stores a plain body's. The fast
// allocation collects nothing and moves nothing, so the word's cell and
// the plan's cells hold; it raises nothing, runs no code and writes no
// block, so the plan goes on uncompared: native_step's answer. -1, having
// done nothing anyone sees, for the full call.
[[gnu::noinline]] i32 made_step(BodyPlan* plan, const PlanNative& pn, const Cell* args) {
    if (op_in(plan_span(*plan, plan->slices[0], global_values_now()), pn.walk.after)) return -1;
    Cell* target = nullptr;
    if (pn.walk.shape == NATIVE_SET && !(target = settable_word_cell(plan, pn))) return -1;
    Cell value;
    if (!leaf::made_series(pn.made, args, &value)) return -1;
    return frameless_step_done(plan, pn, value, target);
}

// A call alone or set to a word (no set-path, nothing after its arguments)
// that PlanNative::in_place makes in place: its store, with no frame, into
// a series whose cells this plan did not copy, the value stored as
// plain_body_step_in stores a plain body's. The series written may be code
// another plan copied, or a function's body: the counts moved as after a
// native's call that keeps its blocks (the loops that trust a plan compare
// it again, the callees' plans are looked at anew). native_step's answer;
// -1, having done nothing anyone sees, for the full call. (The plan
// checked the stacks' room for the frames skipped.)
[[gnu::noinline]] i32 in_place_step(BodyPlan* plan, const PlanNative& pn, const Cell* args) {
    if (store_refused(plan, pn, args)) return -1;
    Cell value;
    if (!pn.in_place(args, &value)) return -1;
    natives_called++;
    frameless_epoch++;
    return frameless_step_done(plan, pn, value);
}

// A call alone or set to a word of uppercase or lowercase of a text whose
// bytes change where they lie (PlanNative::in_place: string::uppercase_in_place,
// lowercase_in_place): as in_place_step, but the change writes into a text,
// never a block, and allocates nothing, so that the plan goes on uncompared
// and no native's call is counted, as after refined_leaf_step's change.
[[gnu::noinline]] i32 text_in_place_step(BodyPlan* plan, const PlanNative& pn, const Cell* args) {
    if (op_in(plan_span(*plan, plan->slices[0], global_values_now()), pn.walk.after)) return -1;
    Cell* target = nullptr;
    if (pn.walk.shape == NATIVE_SET && !(target = settable_word_cell(plan, pn))) return -1;
    Cell value;
    if (!pn.in_place(args, &value)) return -1;
    return frameless_step_done(plan, pn, value, target);
}

// The arguments a native's step reads itself (PlanNative::read_args) put
// among the others in `args` (the plan's own cells for them), as the
// operations that load them would: false, having written only there, where
// a global word holds no plain value and the walk is to take the statement.
[[gnu::always_inline]] inline bool read_arguments(const BodyPlan* plan, const PlanNative& pn, Cell* args) {
    const Cell* g = context::global_slots_now().cells;
    const Cell* cells = plan->cells.data();
    for (u32 bits = pn.read_args; bits; bits &= bits - 1) {
        const u32 k = u32(__builtin_ctz(bits));
        const Cell* v;
        if (pn.read_global & (1u << k)) {
            v = g + pn.read_at[k];
            if (!plain_q(TYPE_OF(v))) return false;
        } else {
            v = cells + pn.read_at[k];
        }
        if ((pn.read_end & (1u << k)) && TYPE_OF(g + pn.end_at[k]) == TYPE_OP) return false;
        args[k] = *v;
    }
    return true;
}

// A nested statement's inner call (NativeStatement::inner_lead), checked as
// the walk would meet it: its word holding the native it held, and the
// stacks' room for every frame and cell the walk lays out for the
// statement, the inner call's among them.
[[gnu::noinline]] bool inner_native_q(const PlanNative& pn, const Cell* cells) {
    const Cell* fn = word_slot(cells + pn.inner_word);
    return fn && same_cell(fn, &pn.walk.inner_fn) &&
           stack::top + 2 * WALLED_CELLS + stack::OVERFLOW_MARGIN < stack::limit &&
           stack::call_top + 2 + WALLED_FRAMES + 1 < stack::call_limit;
}

// inner_native_q for a nest that is a chosen block's statement, with the
// types of the inner call's arguments (`args` from the outer lead on) and
// the room counted above the conditional's two frames and its cells.
[[gnu::noinline]] bool chosen_inner_q(const PlanNative& pn, const Cell* cells, const Cell* args) {
    for (i32 k = i32(pn.walk.lead); k < i32(pn.checked); k++) {
        const u32 t = TYPE_OF(args + k);
        if (t >= 64 || !((pn.types[k] >> t) & 1)) return false;
    }
    return inner_native_q(pn, cells) && stack::call_top + 4 + WALLED_FRAMES + 1 < stack::call_limit &&
           stack::top + 16 + 2 * WALLED_CELLS + stack::OVERFLOW_MARGIN < stack::limit;
}

// `KIND` STEP_WORD_CALL: the commonest call, known so when the plan was made
// (PlanNative::step): a native's or action's by its word, no lit-word among
// its arguments, not right of an operator; the tests of the other shapes
// are left out. STEP_ALONE_CALL, STEP_SET_CALL: the same call alone or set
// to a word, made here as native_alone_statement and native_set_statement
// make it (alone_call_in_place, set_call_in_place), its arguments checked
// straight into the frame's cells where the entry reads them, so that the
// call takes one machine frame, not two, and one copy of its arguments.
// STEP_ALONE_IN_PLACE, STEP_SET_IN_PLACE: the same for a native whose
// store PlanNative::in_place makes, tried first (in_place_step);
// STEP_ALONE_TEXT_IN_PLACE, STEP_SET_TEXT_IN_PLACE for a text's case
// changed in place (text_in_place_step).
// STEP_REFINED_CALL: the same by a path naming refinements
// (CALLEE_REFINED), its path's elements looked at in place of the word;
// STEP_REFINED_STORE for one whose entry stores into a block
// (refined_store_step).
// STEP_PLAIN_CALL: a function's or method's whose call plan, when the plan
// was made, said a plain body and plain arguments, alone or set to a word,
// no lit-word among them: the call without a frame (plain_body_step)
// inlined, the other callees' tests left out. STEP_MADE_ALONE,
// STEP_MADE_SET: STEP_ALONE_CALL's and STEP_SET_CALL's of copy, make and
// reduce (PlanNative::made), their new series tried first without a frame
// (made_step); kinds of their own, so that no other call pays the test.
template <int KIND>
[[gnu::noinline]] i32 native_step(BodyPlan* plan, const PlanNative& pn, const Cell* args, const Cell* left) {
    constexpr bool MADE = KIND == STEP_MADE_ALONE || KIND == STEP_MADE_SET;
    constexpr bool IN_PLACE = KIND == STEP_ALONE_IN_PLACE || KIND == STEP_SET_IN_PLACE;
    constexpr bool TEXT_IN_PLACE = KIND == STEP_ALONE_TEXT_IN_PLACE || KIND == STEP_SET_TEXT_IN_PLACE;
    constexpr bool SET =
        KIND == STEP_SET_CALL || KIND == STEP_MADE_SET || KIND == STEP_SET_IN_PLACE || KIND == STEP_SET_TEXT_IN_PLACE;
    constexpr bool ALONE = KIND == STEP_ALONE_CALL || KIND == STEP_MADE_ALONE || IN_PLACE || TEXT_IN_PLACE || SET;
    constexpr bool REFINED = KIND == STEP_REFINED_CALL || KIND == STEP_REFINED_STORE;
    constexpr bool WORD = KIND == STEP_WORD_CALL || REFINED || ALONE;
    constexpr bool PLAIN = KIND == STEP_PLAIN_CALL;
    // Under a step budget the walk counts the call's steps.
    if (steps_left >= 0 || !machine_stack_fine()) return -1;
    const Cell* cells = plan->cells.data();
    Cell words[PLAN_NATIVE_ARGS];
    if (!WORD && !PLAIN && ZIR_UNLIKELY(pn.lit_words)) {
        for (i32 k = 0; k < computed_arguments(pn); k++) {
            words[k] = args[k];
            if (pn.lit_words & (1u << k)) cell::set_type(words + k, TYPE_WORD);
        }
        args = words;
    }
    if (WORD) {
        const GlobalValues gv = global_values_now();
        // (A path's elements as the plan read them: the same native.)
        const Cell* fn = REFINED                              ? refined_callee(pn, cells + pn.word)
                         : pn.fn_at != PlanNative::NO_GLOBAL_SLOT ? gv.cells + pn.fn_at
                                                                  : word_slot(gv, cells + pn.word);
        if (!fn || !same_cell(fn, &pn.fn)) return -1;
        // The arguments the step reads itself read in the same turn as
        // the types are checked (a global word's types take no value
        // that is not plain: see lower_native_argument), into the plan's
        // own cells for them, which it lends the step. (The record's
        // fields held in locals: the stores into `given` would have them
        // read again for every argument.)
        // (ALONE: into the cells above the statement's result cell (and
        // the set-word's and the native's cells: SET), where the call lays
        // its arguments out; free cells, whose room the plan checked.)
        const Cell* g = gv.cells;
        Cell* given = ALONE ? stack::arguments + (SET ? 2 : 1) : const_cast<Cell*>(args);
        const u32 lead = pn.walk.lead, reads = pn.read_args;
        for (u32 k = 0; k < lead; k++) {
            u32 t;
            if (reads & (1u << k)) {
                const Cell* v = (pn.read_global & (1u << k) ? g : cells) + pn.read_at[k];
                if ((pn.read_end & (1u << k)) && TYPE_OF(g + pn.end_at[k]) == TYPE_OP) return -1;
                const Cell read = *v;
                given[k] = read;
                t = TYPE_OF(&read);
            } else if (ALONE) {
                const Cell computed = args[k];
                given[k] = computed;
                t = TYPE_OF(&computed);
            } else {
                t = TYPE_OF(args + k);
            }
            if (t >= 64 || !((pn.types[k] >> t) & 1)) return -1;
        }
        if (ALONE) args = given;
        if (MADE) {
            const i32 done = made_step(plan, pn, args);
            if (done >= 0) return done;
        }
        if (IN_PLACE) {
            const i32 done = in_place_step(plan, pn, args);
            if (done >= 0) return done;
            // A first argument the store never takes (a string appended
            // to): the statement's later calls take the plain call's step,
            // untried. (Its record, not the plan's reading of the code: the
            // call is the same either way.)
            if (!actions::in_place_takes(&pn.fn, TYPE_OF(args)))
                const_cast<PlanNative&>(pn).step = SET ? native_step<STEP_SET_CALL> : native_step<STEP_ALONE_CALL>;
        }
        // (A char's case is the full call's.)
        if (TEXT_IN_PLACE && any_text_q(TYPE_OF(args))) {
            const i32 done = text_in_place_step(plan, pn, args);
            if (done >= 0) return done;
        }
        if (REFINED && ((leaf::refined_entries[pn.refined_leaf].first >> (TYPE_OF(args) & 63)) & 1)) {
            const i32 done =
                KIND == STEP_REFINED_STORE ? refined_store_step(plan, pn, args) : refined_leaf_step(plan, pn, args);
            if (done >= 0) return done;
        }
    } else if (!PLAIN && ZIR_LIKELY(pn.walk.callee == CALLEE_NATIVE)) {
        const Cell* fn = word_slot(cells + pn.word);
        if (!fn || !same_cell(fn, &pn.fn)) return -1;
        // (The same native record: its row is the one read into the plan,
        // whose types the plan copied.)
        for (i32 k = 0; k < computed_arguments(pn); k++) {
            const u32 t = TYPE_OF(args + k);
            if (t >= 64 || !((pn.types[k] >> t) & 1)) return -1;
        }
        if (pn.checked && !inner_native_q(pn, cells)) return -1;
    } else if (PLAIN || pn.walk.callee == CALLEE_FUNCTION) {
        // (Read where it lies: nothing allocates before the call pushes it.)
        const Cell* fn = ZIR_LIKELY(!pn.method) ? word_slot(cells + pn.word) : method_callee(pn, cells, &method_rebinding);
        if (!fn || (!pn.method && !same_cell(fn, &pn.fn)) ||
            !statement_function_fits(fn, args, pn.entry, i32(pn.walk.lead), pn.call_plan))
            return -1;
        if (PLAIN) {
            const i32 done = plain_body_step_in(plan, pn, fn, args);
            if (done >= 0) return done;
        } else if (pn.walk.shape != NATIVE_OPERAND && (pn.call_plan & (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS | PLAN_ENTRY)) ==
                                                          (PLAN_PLAIN_BODY | PLAN_PLAIN_ARGS)) {
            const i32 done = plain_body_step(plan, pn, fn, args);
            if (done >= 0) return done;
        }
    } else if (pn.walk.callee == CALLEE_REFINED) {
        // (Its path's elements as the plan read them: the same native.)
        const Cell* fn = refined_callee(pn, cells + pn.word);
        if (!fn || !same_cell(fn, &pn.fn)) return -1;
        for (i32 k = 0; k < i32(pn.walk.lead); k++) {
            const u32 t = TYPE_OF(args + k);
            if (t >= 64 || !((pn.types[k] >> t) & 1)) return -1;
        }
    }
    // (CALLEE_WALKED: the walk evaluates the path and its arguments.)
    if (!WORD && !PLAIN && pn.walk.shape == NATIVE_OPERAND) {
        const Cell* op = word_slot(cells + pn.op);
        const u32 lt = TYPE_OF(left);
        if (!op || header_word1(op) != pn.op_value ||
            !(lt == TYPE_INTEGER || (lt == TYPE_FLOAT && pn.math >= 0 && pn.math <= MATH_MULTIPLY)))
            return -1;
        const Cell* word = cells + pn.target;
        if (!pn.walk.to_path &&
            (!word_slot(word) || (word->w1 != context::global &&
                                  context::kind_of(context::cell_of(word->w1)) == context::KIND_OBJECT)))
            return -1;
    }
    if (!plan->library) (stack::call_top - 1)->position = u32(pn.walk.at);
    // Tracing is off and not held while a plan runs; the native may turn it
    // on, and the walk would put it back at the round's end, as here.
    struct Untraced {
        ~Untraced() { tracing = held = false; }
    } untraced;
    // (Its arguments are the plan's cells, which nothing writes: known
    // before the call.)
    const bool keeps = ZIR_UNLIKELY(pn.keeps != KEEPS_NOTHING) && keeps_blocks(pn.keeps, args, pn.walk.lead) &&
                       (pn.keeps != KEEPS_TARGET || !sliced_q(*plan, args->w2));
    PlanWalk walking(plan);
    const Code code{plan->node, plan->type, plan->head, plan->slices[0].tail};
    stack::reset();
    const u64 called = ++natives_called, entries = walk_entries;
    BodyWalk* const loop = trusting;
    // (The plan is running: nothing makes it again, and `pn` stays.)
    const i32 p = SET     ? set_call_in_place(code, pn.walk, &pn.fn)
                  : ALONE ? alone_call_in_place(code, pn.walk, &pn.fn)
                  : WORD || ZIR_LIKELY(!pn.method)
                      ? pn.enter(code, pn.walk, &pn.fn, args, left)
                      : method_statement(code, pn.walk, method_rebinding, method_found, args, left);
    trusting = loop;
    frameless_epoch++;
    // A native that only runs code (a loop, catch, try) whose code was run
    // by plans alone, calling no native, changed no block: the code it ran
    // walked nothing (walk_entries) and called nothing (natives_called),
    // and a plan's own operations write no block but by a set-path, which
    // counts as a native's call. What it ran may have set
    // words (the statement's set-word among them), hence the end checked as
    // after a call that keeps its blocks.
    if (pn.counted && walk_entries == entries && natives_called == called && p == pn.walk.after &&
        stack::pending == 0) {
        if (loop) loop->checked = walk_entries;
        if (p >= code.tail) return 1;
        stack::reset();
        return 0;
    }
    // The native may have written a block after code it called had run
    // (a comparator, remove-each's body), and that code may have run this
    // very plan, which noted the counts then (a known type test, a map's
    // probe): they move again now that the native is over.
    natives_called++;
    // A block the native changed (this body's included) is compared again
    // by every loop that trusts a plan of it: as after a walk.
    // A call that can change no block, or writes only a block this plan
    // did not copy, alone, set to a word (no object's field: see
    // plan_native) or the right operand of an operator the interpreter
    // computes itself: when it ended where the plan has it end, nothing
    // pending, no code ran and the plan's cells are as they were,
    // uncompared. (A loop whose plan copied that block and that runs now
    // runs this call: its own comparison after it, or its walk, sees the
    // change.)
    if (keeps && p == pn.walk.after && stack::pending == 0) {
        if (loop) loop->checked = walk_entries;
        if (p >= code.tail) return 1;
        stack::reset();
        return 0;
    }
    unkept_calls++;
    const bool same = plan_matches(*plan);
    if (!same) walk_entries++;
    else if (loop) loop->checked = walk_entries;
    // (While the plan matches, the body's length is its slice's.)
    if (stack::pending != 0 || p >= (same ? code.tail : end_of(code))) return 1;
    stack::reset();
    if (p != pn.walk.after || (tracing | held) || !same) {
        walk_from(Code{plan->node, plan->type, p, code.tail}, plan->library);
        return 1;
    }
    return 0;
}

// A nested statement, alone or set to a word (no set-path, nothing after
// it), of uppercase or lowercase whose one argument is `copy`'s call with
// one argument (PlanNative::in_place: string::uppercase_copy,
// lowercase_copy): for a text of a byte a code point, when copy's entry for
// it is the series' own and every byte's new case is a byte, the copy made
// by the allocator's fast way and its bytes' case changed, with neither
// call's frame, the value stored as made_step stores a new series. The
// fast allocation collects and moves nothing; the copy is new, so nothing
// watches it and no block is written: the plan goes on uncompared and no
// native's call is counted, as after made_step. Any other case, having
// done nothing, takes the nested statement's general step.
[[gnu::noinline]] i32 case_copy_step(BodyPlan* plan, const PlanNative& pn, const Cell* args, const Cell* left) {
    const u32 t = TYPE_OF(args);
    const Cell* cells = plan->cells.data();
    if (steps_left < 0 && machine_stack_fine() && any_text_q(t) && ((pn.types[0] >> t) & 1) &&
        leaf::series_copy_q(t)) {
        const Cell* fn = word_slot(cells + pn.word);
        if (fn && same_cell(fn, &pn.fn) && inner_native_q(pn, cells) &&
            !op_in(plan_span(*plan, plan->slices[0], global_values_now()), pn.walk.after)) {
            Cell* target = nullptr;
            Cell value;
            if ((pn.walk.shape != NATIVE_SET || (target = settable_word_cell(plan, pn))) && pn.in_place(args, &value))
                return frameless_step_done(plan, pn, value, target);
        }
    }
    return native_step<STEP_ANY_CALL>(plan, pn, args, left);
}

// native_step of a native's call that is the one statement of the block
// chosen by a body's conditional (M_CHOSEN_CALL at `m`, the condition in
// `cond`): the same checks, then the conditional's statement made in the
// walk's frames (chosen_native_block), the plan going on after it as after
// native_step's call.
// (`Nested`: M_CHOSEN_NESTED's, the inner call checked as well.)
template <bool Nested>
[[gnu::noinline]] i32 chosen_call(BodyPlan* plan, const MicroOp* m, const Cell* args, const Cell* cond) {
    const PlanNative& pn = plan->natives[m->x];
    const PlanStep* st = plan->steps.data() + op_data(m + 1);
    const i32 chosen = m->a;
    if (steps_left >= 0 || !machine_stack_fine()) return -1;
    // The room for the conditional's cells and frames beside the
    // statement's (room_q counts a statement's alone).
    if (stack::top + 16 + stack::OVERFLOW_MARGIN >= stack::limit || stack::call_top + 6 >= stack::call_limit)
        return -1;
    if (pn.read_args && !read_arguments(plan, pn, const_cast<Cell*>(args))) return -1;
    const Cell* cells = plan->cells.data();
    Cell words[PLAN_NATIVE_ARGS];
    if (ZIR_UNLIKELY(pn.lit_words)) {
        for (i32 k = 0; k < computed_arguments(pn); k++) {
            words[k] = args[k];
            if (pn.lit_words & (1u << k)) cell::set_type(words + k, TYPE_WORD);
        }
        args = words;
    }
    // (A path's elements as the plan read them: the same native.)
    const Cell* fn = pn.walk.callee == CALLEE_REFINED ? refined_callee(pn, cells + pn.word) : word_slot(cells + pn.word);
    if (!fn || !same_cell(fn, &pn.fn)) return -1;
    for (i32 k = 0; k < i32(pn.walk.lead); k++) {
        const u32 t = TYPE_OF(args + k);
        if (t >= 64 || !((pn.types[k] >> t) & 1)) return -1;
    }
    if (Nested && !chosen_inner_q(pn, cells, args)) return -1;
    if (!plan->library) (stack::call_top - 1)->position = u32(st->at);
    struct Untraced {
        ~Untraced() { tracing = held = false; }
    } untraced;
    const bool keeps = ZIR_UNLIKELY(pn.keeps != KEEPS_NOTHING) && keeps_blocks(pn.keeps, args, pn.walk.lead) &&
                       (pn.keeps != KEEPS_TARGET || !sliced_q(*plan, args->w2));
    PlanWalk walking(plan);
    const Code code{plan->node, plan->type, plan->head, plan->slices[0].tail};
    stack::reset();
    {
        // The cells the conditional's full call lays out: the native, its
        // condition and blocks.
        const Span s = plan_span(*plan, plan->slices[0], global_values_now());
        Cell* slot = stack::top;
        slot[1] = *cond;
        for (i32 k = 1; k < i32(st->lead); k++) slot[1 + k] = s.cells[st->blocks + k - 1];
        // (The native's word held it when the plan chose: nothing ran since.)
        *slot = *word_slot(s.cells + st->target.at);
    }
    const u64 called = ++natives_called, entries = walk_entries;
    BodyWalk* const loop = trusting;
    const i32 p = chosen_native_block(code, st->at, st->end, u32(chosen) << 2 | u32(st->lead) << 4, pn.enter,
                                      pn.walk, &pn.fn, args);
    trusting = loop;
    frameless_epoch++;
    // A call that ran only itself (the block walked past it moved
    // walk_entries) and changed no block the plan copied, as native_step
    // trusts it.
    const bool alone = walk_entries == entries;
    if (alone && p == st->end && stack::pending == 0 && ((pn.counted && natives_called == called) || keeps)) {
        // (As native_step: what ran inside may have noted the counts
        // before the native's last write.)
        if (!pn.counted || natives_called != called) natives_called++;
        if (loop) loop->checked = walk_entries;
        if (p >= code.tail) return 1;
        stack::reset();
        return 0;
    }
    natives_called++;
    unkept_calls++;
    const bool same = plan_matches(*plan);
    if (!same) walk_entries++;
    else if (loop) loop->checked = walk_entries;
    if (stack::pending != 0 || p >= (same ? code.tail : end_of(code))) return 1;
    stack::reset();
    if (p != st->end || (tracing | held) || !same) {
        walk_from(Code{plan->node, plan->type, p, code.tail}, plan->library);
        return 1;
    }
    return 0;
}

// The statement at `st` that the plan gave up on (at its operation `m`)
// walked alone, as walk_rest would walk it (its chosen block in the
// conditional's frames when `chosen`, from the block's statement `m`
// belongs to: later_at), after which the plan goes on with the body's next statement
// as after a native's call: where the walk ended that statement, nothing
// pending, nothing traced, the plan's cells compared equal to the blocks.
// The next statement's operations then, else -1 with the round finished by
// the walk.
[[gnu::noinline]] i32 walk_statement_alone(BodyPlan* plan, const PlanStep* st, i32 chosen, const Cell* cond,
                                           const MicroOp* m) {
    const i32 from = chosen || st->kind == STEP_PROTECT ? later_at(plan, m) : -1;
    const size_t next = size_t(st - plan->steps.data()) + 1;
    if (next >= plan->starts.size() || (tracing | held)) {
        walk_rest(plan, st, st->at, chosen, cond, from);
        return -1;
    }
    const i32 tail = plan->slices[0].tail;
    const Code code{plan->node, plan->type, plan->head, tail};
    BodyWalk* const loop = trusting;
    // (The walk may call natives and collect: a run of rounds finds its
    // word's cell again.)
    ++natives_called;
    unkept_calls++;
    i32 p;
    {
        PlanWalk walking(plan);
        if (chosen) {
            const Span s = plan_span(*plan, plan->slices[0], global_values_now());
            if (!plan->library) (stack::call_top - 1)->position = u32(st->at);
            Cell* slot = stack::top;
            slot[1] = *cond;
            for (i32 k = 1; k < i32(st->lead); k++) slot[1 + k] = s.cells[st->blocks + k - 1];
            *slot = *word_slot(s.cells + st->target.at);
            p = conditional_block(code, st->at, st->end, u32(chosen) << 2 | u32(st->lead) << 4, from);
        } else if (st->kind == STEP_PROTECT && from >= 0) {
            p = protected_statement(plan, st, code, from);
        } else {
            p = walk_statement(code, st->at, plan->library);
        }
    }
    trusting = loop;
    frameless_epoch++;
    // What the statement ran was walked: every loop compares its plan
    // again, this one now.
    walk_entries++;
    const bool same = plan_matches(*plan);
    if (same && loop) loop->checked = walk_entries;
    if (ZIR_UNLIKELY(stack::pending != 0) || p >= (same ? tail : end_of(code))) return -1;
    stack::reset();
    if (p != st->end || (tracing | held) || !same) {
        walk_from(Code{plan->node, plan->type, p, tail}, plan->library);
        return -1;
    }
    return i32(plan->starts[next]);
}

// The room on the stacks that the shortcuts check before they take a
// statement (the cells of a call, the frames of a chosen block), and the
// global values the plan reads: run_plan_steps checks it once, as nothing
// it does pushes anything.
ZIR_WALK_INLINE inline bool room_q(const BodyPlan* plan, u32 gcount) {
    return stack::top + 8 + stack::OVERFLOW_MARGIN < stack::limit && stack::call_top + 4 < stack::call_limit &&
           plan->global_limit <= gcount;
}

// What a round of an inner loop's body came to (run_plan_steps' INNER).
enum InnerExit : u8 { INNER_DONE, INNER_BREAK, INNER_CONTINUE, INNER_GAVE_UP };
struct InnerRound {
    u8 exit = INNER_DONE;
    const MicroOp* at = nullptr;   // the operation that gave up
    i32 chosen = 0;                // and the conditional's state there
    Cell cond{};
    const BodyPlan* outer = nullptr;   // the plan running the inner loop
};

// The exit of `break` or `continue` (`leave`) met by the plan of a loop's
// round, as the walk sets it; false, having done nothing, when no loop
// would receive it (the walk raises the error). A continue aimed at the
// loop right under the body's frame, when that loop takes a continue as a
// round that ends with unset (BodyWalk::continues), ends the round so
// instead: unset in its result cell, no exit set. The exit would close the
// body's frame and the loop would take it and open the frame again for the
// next round, nothing of which anyone can see; the loop's trust in its plan
// stands, as no code ran. (Out of line: the plans' loop is kept small.)
[[gnu::noinline]] bool leave_round(u32 leave) {
    stack::Frame* target = stack::loop_target();
    if (!target) return false;
    if (leave == stack::THROW_CONTINUE && target == stack::call_top - 2 && trusting && trusting->continues) {
        cell::init(stack::arguments, TYPE_UNSET);
        return true;
    }
    stack::set_exit(leave, target, nullptr);
    return true;
}

// A chosen block that only leaves (exit_block's), met by the plan of a
// loop's round: break and continue by leave_round.
[[gnu::noinline]] bool exit_round(const Cell* block) {
    if (const u32 leave = leave_kind(block)) return leave_round(leave);
    return exit_block(block);
}

// A conditional that is a chosen block's statement, its condition in
// `acc`, decided (M_CHOOSE_NESTED): the operations to go on with, or null
// when the walk is to take the outer block's statement. The outer
// conditional's state stays as it is. (Out of line: the plans' loop is kept
// small.)
[[gnu::noinline]] const MicroOp* nested_choice(const BodyPlan* plan, const MicroOp* m, const Cell* acc) {
    if (TYPE_OF(acc) >= 64 || !((op_data(m + 1) >> TYPE_OF(acc)) & 1)) return nullptr;
    i32 pick;
    if (m->a == COND_EITHER) {
        if (TYPE_OF(acc) == TYPE_UNSET) return nullptr;
        pick = logic::falsy_q(acc) ? 2 : 1;
    } else {
        pick = logic::falsy_q(acc) == (m->a == COND_IF) ? 0 : 1;
    }
    if (!pick) {
        cell::init(stack::arguments, TYPE_NONE);
        return plan->code.data() + u32(op_data(m + 3));
    }
    // Under a step budget the walk counts a chosen block's step.
    if (ZIR_UNLIKELY(steps_left >= 0)) return nullptr;
    return plan->code.data() + u32(pick == 1 ? op_data(m + 2) : op_data(m + 2) >> 32);
}

// The statement of a plan whose operations hold `m`.
inline const PlanStep* step_at(const BodyPlan* plan, const MicroOp* m) {
    const u32 at = u32(m - plan->code.data());
    size_t statement = 0;
    while (statement + 1 < plan->starts.size() && plan->starts[statement + 1] <= at) statement++;
    return plan->steps.data() + statement;
}

i32 inner_loop(BodyPlan* outer, const MicroOp* m, const Cell* count, bool in_run);
i32 other_inner_loop(BodyPlan* outer, const MicroOp* m, const Cell* count, bool in_run);

// Whether a set-path stored by an inner loop's round writes a block that the
// plan running that loop copied. (Out of line: the plans' loop is kept small.)
[[gnu::noinline]] bool outer_head_sliced(const InnerRound* round, const Cell* head) {
    return head_block_sliced(*round->outer, head);
}

// One round of a plan's code. FRAMELESS: the body of a call that opened no
// frame (planned_call), whose plan takes the whole body and stores nothing:
// where the walk would take over, nothing is done and the answer is false
// (the caller makes the full call instead); true once the result is in the
// result cell.
// IN_RUN: a round of a run of rounds back to back (planned_rounds), which
// checked the room on the stacks (room_q) at its start; as no code but the
// plans' runs between its rounds, the callees' plans compared at its first
// round need no comparing again. With FRAMELESS: a nested call's body
// (nested_call), whose room that call checked.
// INNER: a round of an inner loop that an outer plan runs (inner_loop,
// with IN_RUN): no frame of the loop's is there, so `break` and `continue`
// are answered in `inner`, and where the walk would take over, the round
// stops with what it reached there, for the loop to have the walk finish it.
// GATHER: reduce's values (gather_values): the block's statements from the
// operation `from` on, each one's value pushed as the statement ends (the
// frame's result cell moved up past it); where the walk would take over,
// the round stops there instead, its position in `gathered_to`.
template <bool FRAMELESS, bool IN_RUN = false, bool INNER = false, bool GATHER = false>
ZIR_WALK_INLINE inline bool run_plan_steps(BodyPlan* plan, InnerRound* inner = nullptr,
                                           const MicroOp* from = nullptr) {
    // (A run of rounds, an inner loop's among them, counts once, as it
    // begins: nothing but its own steps runs between its rounds. A body
    // without a frame stores no path, and whoever stores after it, if not
    // a run begun since, is one of its callers, whose temporaries lie
    // elsewhere.)
    if constexpr (!IN_RUN && !FRAMELESS) plan_runs++;
    const MicroOp* m = GATHER ? from : plan->code.data();
    const Cell* const cells = plan->cells.data();
    const context::GlobalSlots& globals = context::global_slots_now();
    // (Read again after a native's call, which may move them.)
    Cell* gcells = globals.cells;
    u32 gcount = globals.count;
    Cell temps[PLAN_STEP_CALLS];   // the results of a statement's calls
    Cell left, natives_args[PLAN_NATIVE_ARGS];
    Cell paren;   // a paren operand's value, read at once by its operation
    Cell kept;    // the left operand of an operator whose right one is a paren's (M_PAREN)
    const auto read = [&](u32 how, u32 x) ZIR_WALK_INLINE_LAMBDA -> const Cell* {
        if (how == READ_GLOBAL) return gcells + x;
        const Cell* c = cells + x;
        if (how == READ_WRITTEN) return c;
        if (how == READ_WORD && c->w1 == hot_context && i32(c->w3) >= 0) return hot_values + c->w3;
        if (how == READ_CALL) return temps + x;
        if (how == READ_PATH_GLOBAL) return path_element(gcells + c->w3, c + 1, false);
        if (how == READ_PAREN) return paren_operand(c, &paren);
        return micro_read_other(c, how);
    };
    Cell acc, cond;
    u32 kind = 0;                     // the conditional being decided
    const MicroOp* places = nullptr;  // where its blocks' starts are
    // An operator applied to the working cell and the right operand `r`:
    // math (below 16) or 16 + a comparison, as the shortcuts compute them.
    const auto apply = [&acc](i32 op, const Cell* r) ZIR_WALK_INLINE_LAMBDA -> bool {
        const u32 rt = TYPE_OF(r);
        if (rt != TYPE_INTEGER && rt != TYPE_FLOAT) return false;
        if (op < 16) {
            if (ZIR_LIKELY(rt == TYPE_INTEGER && TYPE_OF(&acc) == TYPE_INTEGER)) {
                const i32 x = integer::get(&acc), y = integer::get(r);
                i32 n;
                bool done;
                switch (op) {
                    case MATH_ADD: done = !__builtin_add_overflow(x, y, &n); break;
                    case MATH_SUBTRACT: done = !__builtin_sub_overflow(x, y, &n); break;
                    case MATH_MULTIPLY: done = !__builtin_mul_overflow(x, y, &n); break;
                    case MATH_AND: n = x & y; done = true; break;
                    case MATH_OR: n = x | y; done = true; break;
                    case MATH_XOR: n = x ^ y; done = true; break;
                    default: done = false;
                }
                if (done) {
                    // The working cell written whole: it is read whole
                    // next (stored, returned, an argument), and a wide
                    // load waits on a narrow store that wrote part of it.
                    cell::store(&acc, acc.header, acc.w1, u32(n), acc.w3);
                    return true;
                }
            }
            // A float with a float or an integer, either way round, inline
            // as the shortcuts compute it (two integers here overflowed, or
            // divide); the rest the long way.
            if (const u32 at = TYPE_OF(&acc);
                op <= MATH_MULTIPLY && (at == TYPE_FLOAT || (at == TYPE_INTEGER && rt == TYPE_FLOAT))) {
                fast_op::float_math_in_place(&acc, r, op, at, rt);
                return true;
            }
            return plan_math(&acc, r, op);
        }
        if (TYPE_OF(&acc) != TYPE_INTEGER || rt != TYPE_INTEGER) return false;
        cell::store(&acc, TYPE_LOGIC, fast_op::compare_integers(integer::get(&acc), integer::get(r), op - 16), 0, 0);
        return true;
    };
    // The first operand of the LOCAL fused operations: the value of the
    // word at `x` of the copy, read through its context (null when it has
    // none). The others read a global word's slot.
    const auto local_first = [&](u32 x) ZIR_WALK_INLINE_LAMBDA -> const Cell* {
        const Cell* c = cells + x;
        if (c->w1 == hot_context && i32(c->w3) >= 0) return hot_values + c->w3;
        return micro_read_other(c, READ_WORD);
    };
    // `first op right` into the working cell, the operator's word and the
    // right operand global ones: `v` the first operand, `written` when the
    // right operand is written in the code instead; at `data` the
    // operator's value, then its slot with the right operand's.
    const auto global_expression_of = [&](const Cell* v, const Cell* right, i32 op, const MicroOp* data)
                                          ZIR_WALK_INLINE_LAMBDA -> bool {
        if (!v || !plain_q(TYPE_OF(v))) return false;
        acc = *v;
        return header_word1(gcells + u32(op_data(data + 1))) == op_data(data) && apply(op, right);
    };
    const auto global_expression = [&](const Cell* v, u32 written, i32 op, const MicroOp* data)
                                       ZIR_WALK_INLINE_LAMBDA -> bool {
        const u64 refs = op_data(data + 1);
        const Cell* right = written ? cells + u32(refs >> 32) : gcells + u32(refs >> 32);
        return global_expression_of(v, right, op, data);
    };
    // The same when both operands are integers and the operator adds,
    // subtracts or multiplies without overflow or compares them: the
    // result's word 2 into `n`, the first operand's cell left where it is
    // (the result is that cell with `n`, or a logic! of `n`). False sends
    // the expression to global_expression, which decides the rest.
    const auto integer_expression_of = [&](const Cell* first, const Cell* right, i32 op, const MicroOp* data,
                                           const Cell** v, i32* n) ZIR_WALK_INLINE_LAMBDA -> bool {
        *v = first;
        if (!first) return false;
        const u64 refs = op_data(data + 1);
        if (TYPE_OF(*v) != TYPE_INTEGER || TYPE_OF(right) != TYPE_INTEGER ||
            header_word1(gcells + u32(refs)) != op_data(data))
            return false;
        const i32 x = integer::get(*v), y = integer::get(right);
        switch (op) {
            case MATH_ADD: return !__builtin_add_overflow(x, y, n);
            case MATH_SUBTRACT: return !__builtin_sub_overflow(x, y, n);
            case MATH_MULTIPLY: return !__builtin_mul_overflow(x, y, n);
            default:
                // (The bits of both go the general way: a table of cases
                // here costs the commonest ones more than it saves.)
                if (op < 16) return false;
                *n = fast_op::compare_integers(x, y, op - 16);
                return true;
        }
    };
    const auto integer_expression = [&](const Cell* first, u32 written, i32 op, const MicroOp* data,
                                        const Cell** v, i32* n) ZIR_WALK_INLINE_LAMBDA -> bool {
        const u64 refs = op_data(data + 1);
        const Cell* right = written ? cells + u32(refs >> 32) : gcells + u32(refs >> 32);
        return integer_expression_of(first, right, op, data, v, n);
    };
    // M_SET_GLOBAL at `m` with its first operand (M_SET_GLOBAL_CALL: and
    // its right one): false where the walk is to take the statement.
    const auto set_global_of = [&](const Cell* first, const Cell* right) ZIR_WALK_INLINE_LAMBDA -> bool {
        const u64 where = op_data(m + 3);
        const u32 end = u32(where >> 32);
        const Cell* v;
        i32 n;
        if (ZIR_LIKELY(m->b < 16 && integer_expression_of(first, right, m->b, m + 1, &v, &n))) {
            if (end != UINT32_MAX && TYPE_OF(gcells + end) == TYPE_OP) return false;
            Cell* target = gcells + u32(where);
            const u32 header = v->header, w1 = v->w1, w3 = v->w3;
            cell::store(target, header, w1, u32(n), w3);
            cell::store(stack::arguments, header, w1, u32(n), w3);
            return true;
        }
        if (!global_expression_of(first, right, m->b, m + 1)) return false;
        if (end != UINT32_MAX && TYPE_OF(gcells + end) == TYPE_OP) return false;
        gcells[u32(where)] = acc;
        *stack::arguments = acc;
        return true;
    };
    const auto set_global = [&](const Cell* first) ZIR_WALK_INLINE_LAMBDA -> bool {
        const u32 r = u32(op_data(m + 2) >> 32);
        return set_global_of(first, m->a ? cells + r : gcells + r);
    };
    // M_CONDITION_GLOBAL at `m` with its first operand: 0 or 1, the
    // condition a logic! of that truth (two integers compared: the working
    // cell is not written); 2, the condition in the working cell; -1 where
    // the walk is to take the statement.
    const auto condition = [&](const Cell* first) ZIR_WALK_INLINE_LAMBDA -> i32 {
        const u64 native = op_data(m + 2);
        const Cell* fn = gcells + u32(native);
        if (header_word1(fn) != op_data(m + 1) || fn->w3 != u32(native >> 32)) return -1;
        // (The same native record: its row is the one read into the plan.)
        const Cell* v;
        i32 n;
        if (ZIR_LIKELY(m->b >= 16 && integer_expression(first, m->a & 16, m->b, m + 3, &v, &n)))
            return (op_data(m + 5) >> TYPE_LOGIC) & 1 ? n : -1;
        if (!global_expression(first, m->a & 16, m->b, m + 3)) return -1;
        return TYPE_OF(&acc) < 64 && ((op_data(m + 5) >> TYPE_OF(&acc)) & 1) ? 2 : -1;
    };
    i32 truth = 0;
    i32 chosen = 0;
    const Cell* returned_first = nullptr;   // M_RETURN_*'s first operand
    // Short of room, the walk decides. (A call's arguments go in the first
    // cells above the top: see nested_call.)
    if (!IN_RUN && !GATHER && ZIR_UNLIKELY(!room_q(plan, gcount))) {
        if (FRAMELESS) return false;
        walk_rest(plan, nullptr, plan->head, 0, nullptr);
        return true;
    }
steps:
    for (;;) {
        switch (m->code) {
            case M_LOAD: {
                const Cell* v = read(m->a, m->x);
                if (!v || ((m->a == READ_GLOBAL || m->a == READ_WORD) && !plain_q(TYPE_OF(v)))) goto give_up;
                acc = *v;
                m++;
                break;
            }
            case M_LOAD_LOCAL: {
                const Cell* v = local_first(m->x);
                if (!v || !plain_q(TYPE_OF(v))) goto give_up;
                acc = *v;
                m++;
                break;
            }
            case M_LOAD_WRITTEN:
                acc = cells[m->x];
                m++;
                break;
            case M_LOAD_CALL:
                acc = temps[m->x];
                m++;
                break;
            case M_OPERATOR_GLOBAL_LOCAL: {
                if (header_word1(gcells + m->x) != op_data(m + 1)) goto give_up;
                const Cell* r = local_first(u32(op_data(m + 2)));
                if (!r || !apply(m->b, r)) goto give_up;
                m += 3;
                break;
            }
            case M_OPERATOR: {
                const Cell* o = read(m->a & 15, m->x);
                if (!o || header_word1(o) != op_data(m + 1)) goto give_up;
                const Cell* r = read(m->a >> 4, u32(op_data(m + 2)));
                if (!r || !apply(m->b, r)) goto give_up;
                m += 3;
                break;
            }
            case M_PAREN:
                if (!machine_stack_fine()) goto give_up;
                if (m->a) kept = acc;
                m++;
                break;
            case M_OPERATOR_PAREN: {
                const Cell* o = read(m->a, m->x);
                if (!o || header_word1(o) != op_data(m + 1)) goto give_up;
                paren = acc;
                acc = kept;
                if (!apply(m->b, &paren)) goto give_up;
                m += 2;
                break;
            }
            case M_OPERATOR_GLOBAL:
                if (header_word1(gcells + m->x) != op_data(m + 1) || !apply(m->b, gcells + u32(op_data(m + 2))))
                    goto give_up;
                m += 3;
                break;
            case M_OPERATOR_GLOBAL_WRITTEN:
                if (header_word1(gcells + m->x) != op_data(m + 1) || !apply(m->b, cells + u32(op_data(m + 2))))
                    goto give_up;
                m += 3;
                break;
            case M_OPERATOR_GLOBAL_PATH: {
                const Cell* path = cells + u32(op_data(m + 2));
                const Cell* r = path_element(gcells + path->w3, path + 1, false);
                if (!r || header_word1(gcells + m->x) != op_data(m + 1) || !apply(m->b, r)) goto give_up;
                m += 3;
                break;
            }
            case M_LOAD_GLOBAL: {
                const Cell* v = gcells + m->x;
                if (!plain_q(TYPE_OF(v))) goto give_up;
                acc = *v;
                m++;
                break;
            }
            case M_END_GLOBAL:
                if (TYPE_OF(gcells + m->x) == TYPE_OP) goto give_up;
                m++;
                break;
            case M_STORE_GLOBAL:
                if (FRAMELESS) return false;
                if (m->a && TYPE_OF(gcells + u32(op_data(m + 1))) == TYPE_OP) goto give_up;
                gcells[m->x] = acc;
                *stack::arguments = acc;
                m += 1 + m->a;
                break;
            case M_SET_GLOBAL:
                if (FRAMELESS) return false;
                if (!set_global(gcells + m->x)) goto give_up;
                m += 4;
                break;
            case M_SET_GLOBAL_LOCAL:
                if (FRAMELESS) return false;
                if (!set_global(local_first(m->x))) goto give_up;
                m += 4;
                break;
            case M_EXPRESSION_LOCAL:
                if (!global_expression(local_first(m->x), m->a, m->b, m + 1)) goto give_up;
                m += 3;
                break;
            case M_EXPRESSION_GLOBAL:
                if (!global_expression(gcells + m->x, m->a, m->b, m + 1)) goto give_up;
                m += 3;
                break;
            case M_ARG_EXPRESSION: {
                // (As the expression's operation and M_ARG after it.)
                const Cell* first = m->a & 2 ? local_first(m->x) : gcells + m->x;
                if (!global_expression(first, m->a & 1, m->b, m + 1)) goto give_up;
                stack::top[2 + (m->a >> 2)] = acc;
                m += 3;
                break;
            }
            case M_ARG_INTEGER: {
                // (The same where two integers are added, subtracted or
                // multiplied: written straight into the argument's cell.)
                const Cell* first = m->a & 2 ? local_first(m->x) : gcells + m->x;
                Cell* const into = stack::top + 2 + (m->a >> 2);
                const Cell* v;
                i32 n;
                if (ZIR_LIKELY(integer_expression(first, m->a & 1, m->b, m + 1, &v, &n))) {
                    const u32 header = v->header, w1 = v->w1, w3 = v->w3;
                    cell::store(into, header, w1, u32(n), w3);
                } else {
                    if (!global_expression(first, m->a & 1, m->b, m + 1)) goto give_up;
                    *into = acc;
                }
                m += 3;
                break;
            }
            case M_EXPRESSION_CALLS: {
                const u64 refs = op_data(m + 2);
                if (header_word1(gcells + u32(refs)) != op_data(m + 1)) goto give_up;
                acc = temps[m->x];
                if (!apply(m->b, temps + u32(refs >> 32))) goto give_up;
                m += 3;
                break;
            }
            case M_SET_GLOBAL_CALL:
                if (FRAMELESS) return false;
                if (!set_global_of(gcells + m->x, temps + u32(op_data(m + 2) >> 32))) goto give_up;
                m += 4;
                break;
            case M_EXPRESSION_GLOBAL_CALL:
                if constexpr (FRAMELESS) {
                    if (!(m = frameless_expression_call(m, gcells, temps, &acc))) return false;
                    break;
                }
                if (!global_expression_of(gcells + m->x, temps + u32(op_data(m + 2) >> 32), m->b, m + 1))
                    goto give_up;
                m += 3;
                break;
            case M_NATIVE_GLOBAL: {
                const Cell* fn = gcells + m->x;
                if (header_word1(fn) != op_data(m + 1) || fn->w3 != u32(op_data(m + 2))) goto give_up;
                m += 3;
                break;
            }
            case M_END: {
                const Cell* v = read(m->a, m->x);
                if (v && TYPE_OF(v) == TYPE_OP) goto give_up;
                m++;
                break;
            }
            case M_STORE: {
                if (GATHER) goto give_up;
                // Without a frame only the function's own cells are set.
                if (FRAMELESS && (m->a != READ_WORD || cells[m->x].w1 != hot_context)) return false;
                Cell* target = const_cast<Cell*>(read(m->a, m->x));
                if (!target) goto give_up;
                if (m->a != READ_GLOBAL && !plain_target(cells + m->x)) {
                    // An object's field (a method's loop): written as `set`
                    // writes a quiet one, marked changed; any other goes to
                    // the walk.
                    target = context::quiet_field_cell(cells + m->x);
                    if (!target) goto give_up;
                }
                *target = acc;
                *stack::arguments = acc;
                m++;
                break;
            }
            case M_STORE_LOCAL: {
                // (M_STORE of a word read through its context.)
                if (GATHER) goto give_up;
                const Cell* c = cells + m->x;
                if (FRAMELESS && c->w1 != hot_context) return false;
                Cell* target = c->w1 == hot_context && i32(c->w3) >= 0 ? hot_values + c->w3
                                                                       : const_cast<Cell*>(micro_read_other(c, READ_WORD));
                if (!target) goto give_up;
                if (!plain_target(c)) {
                    target = context::quiet_field_cell(c);
                    if (!target) goto give_up;
                }
                *target = acc;
                *stack::arguments = acc;
                m++;
                break;
            }
            case M_RESULT:
                if constexpr (GATHER) {
                    // The value stays where the walk of the expression
                    // leaves it, as reduce keeps it; the next one's result
                    // cell is the one after.
                    Cell* a = stack::arguments;
                    *a = acc;
                    cell::clear_new_line(a);
                    stack::top = stack::arguments = a + 1;
                } else {
                    *stack::arguments = acc;
                }
                m++;
                break;
            case M_STORE_PATH:
                if (FRAMELESS) return false;
                if (GATHER) goto give_up;
                // (Refused, nothing stored: the walk takes the statement.)
                // An inner loop's store refuses a block the plan running it
                // copied too: that plan compares its cells only after a walk.
                // (The engine's inner copy keeps its own calls: one call
                // here moved how the compiler lays that copy out.)
                if constexpr (INNER) {
                    const ShortPathTarget target = short_path_target(cells + m->x);
                    if (!target.container || head_block_sliced(*plan, target.container) ||
                        outer_head_sliced(inner, target.container))
                        goto give_up;
                    if (!store_planned(target, &acc, temps)) goto give_up;
                } else if (!store_path_planned(*plan, cells + m->x, &acc, temps)) {
                    goto give_up;
                }
                // It may have written a block another plan copied (an inner
                // loop's body, met again in this run of rounds): their
                // comparisons made in this epoch no longer hold.
                natives_called++;
                frameless_epoch++;
                *stack::arguments = acc;
                m++;
                break;
            case M_NATIVE: {
                const Cell* fn = read(m->a, m->x);
                if (!fn || header_word1(fn) != op_data(m + 1) || fn->w3 != u32(op_data(m + 2))) goto give_up;
                // (The same native record: its row is the one read into the plan.)
                m += 3;
                break;
            }
            case M_CHOOSE:
                kind = m->a;
                places = m + 2;
                if (TYPE_OF(&acc) >= 64 || !((op_data(m + 1) >> TYPE_OF(&acc)) & 1)) goto give_up;
                goto choose;
            case M_CONDITION_GLOBAL:
                truth = condition(gcells + m->x);
                goto condition_known;
            case M_CONDITION_LOCAL:
                truth = condition(local_first(m->x));
            condition_known:
                if (truth < 0) goto give_up;
                kind = m->a & 15;
                places = m + 6;
                if (truth == 2) goto choose;
                // A logic! known by its truth: written to the working cell
                // only for a chosen block (whose walk may need it).
                chosen = kind == COND_EITHER ? 2 - truth : truth == (kind == COND_IF);
                if (chosen) cell::store(&acc, TYPE_LOGIC, u32(truth), 0, 0);
                goto chosen_known;
            choose:
                if (kind == COND_EITHER) {
                    if (TYPE_OF(&acc) == TYPE_UNSET) goto give_up;
                    chosen = logic::falsy_q(&acc) ? 2 : 1;
                } else {
                    chosen = logic::falsy_q(&acc) == (kind == COND_IF) ? 0 : 1;
                }
            chosen_known:
                if (!chosen) {
                    cell::init(stack::arguments, TYPE_NONE);
                    m = plan->code.data() + u32(op_data(places + 1));
                    break;
                }
                cond = acc;
                // Under a step budget the walk counts a chosen block's
                // step (and raises where it runs out): it takes the block.
                if (ZIR_UNLIKELY(steps_left >= 0)) goto give_up;
                m = plan->code.data() + u32(chosen == 1 ? op_data(places) : op_data(places) >> 32);
                break;
            case M_CHOOSE_NESTED:
                m = nested_choice(plan, m, &acc);
                if (!m) goto give_up;
                break;
            case M_EXIT:
                if (GATHER) goto give_up;
                if (INNER) {
                    // The inner loop is left or goes on by itself: no
                    // frame of its own to aim an exit at.
                    const u32 leave = leave_kind(cells + m->x);
                    if (!leave) goto give_up;
                    inner->exit = leave == stack::THROW_BREAK ? INNER_BREAK : INNER_CONTINUE;
                    return true;
                }
                if (FRAMELESS) {
                    if (!exit_block(cells + m->x, stack::arguments)) return exit_refused(plan);
                    stack::top = stack::arguments + 1;
                    return true;
                }
                if (!exit_round(cells + m->x)) goto give_up;
                return true;
            case M_LEAVE: {
                // The block as it is now must end in the exit word, still
                // holding `break` or `continue`: the walk would be there.
                const Cell* block = cells + m->x;
                const u32 leave = leave_at_kind(block, i32(op_data(m + 1)));
                if (!leave || FRAMELESS || GATHER) goto give_up;
                if (INNER) {
                    inner->exit = leave == stack::THROW_BREAK ? INNER_BREAK : INNER_CONTINUE;
                    return true;
                }
                if (!leave_round(leave)) goto give_up;
                return true;
            }
            case M_RETURN_GLOBAL:
                returned_first = gcells + m->x;
                goto return_expression;
            case M_RETURN_LOCAL:
                returned_first = local_first(m->x);
            return_expression: {
                // (Cases of their own, as M_CONDITION_*'s: one shared case
                // telling them apart by the code kept the code in a register
                // through every dispatch.)
                const u64 native = op_data(m + 2);
                const Cell* fn = gcells + u32(native);
                if (header_word1(fn) != op_data(m + 1) || fn->w3 != u32(native >> 32)) goto give_up;
                if (!global_expression(returned_first, m->a, m->b, m + 3)) goto give_up;
                // (M_RETURN's types at m + 1, as they are there.)
                m += 4;
                goto returned;
            }
            case M_RETURN: {
            returned:
                if (GATHER) goto give_up;
                if (TYPE_OF(&acc) >= 64 || !((op_data(m + 1) >> TYPE_OF(&acc)) & 1)) goto give_up;
                if (FRAMELESS) {
                    // As the exit would leave it: with no new-line flag.
                    cell::clear_new_line(&acc);
                    *stack::arguments = acc;
                    stack::top = stack::arguments + 1;
                    return true;
                }
                if (INNER) goto give_up;
                stack::Frame* target = stack::return_target();
                if (!target) goto give_up;
                stack::set_exit(stack::THROW_RETURN, target, &acc);
                return true;
            }
            case M_CHOSEN_CALL:
                // (Without a frame, or in an inner loop's round, as a
                // walked block.)
                if constexpr (!FRAMELESS && !INNER && !GATHER) {
                    const i32 done = chosen_call<false>(plan, m, natives_args, &cond);
                    if (done < 0) goto give_up;
                    if (done > 0) return true;
                    gcells = context::global_slots_now().cells;
                    gcount = context::global_slots_now().count;
                    m += 2;
                    break;
                }
                [[fallthrough]];
            case M_CHOSEN_NESTED:
                // (A case of its own: one shared with M_CHOSEN_CALL, the
                // operation tested, moved the engine's registers, some 18
                // instructions a chosen call.)
                if constexpr (!FRAMELESS && !INNER && !GATHER) {
                    const i32 done = chosen_call<true>(plan, m, natives_args, &cond);
                    if (done < 0) goto give_up;
                    if (done > 0) return true;
                    gcells = context::global_slots_now().cells;
                    gcount = context::global_slots_now().count;
                    m += 2;
                    break;
                }
                [[fallthrough]];
            case M_WALK:
                if (FRAMELESS) plan->walked++;
                goto give_up;
            case M_ARG:
                // Where the call's arguments go: above a cell for its
                // function, above the top (nested_call), a nested call's
                // above its caller's (a: how far above).
                stack::top[2 + m->a + m->x] = acc;
                m++;
                break;
            case M_CALL: {
                const PlanCall& call = plan->calls[m->x];
                if (!FRAMELESS) {
                    // The outermost call made without a frame: a loop's
                    // round goes on from the plan once it is done, and is
                    // walked from the statement's start if it gives up.
                    if (!IN_RUN) frameless_epoch++;
                    frameless_top = stack::top;
                }
                const Cell* fn = read(m->b, u32(op_data(m + 1)));
                if (!fn || !same_cell(fn, &call.fn) || !call.enter(call, fn, temps + m->a)) goto give_up;
                m += 2;
                break;
            }
            case M_PATH_CALL: {
                const PlanCall& call = plan->calls[m->x];
                if (!FRAMELESS) {
                    // (As M_CALL.)
                    if (!IN_RUN) frameless_epoch++;
                    frameless_top = stack::top;
                }
                const Cell* path = read(m->b, u32(op_data(m + 1)));
                const Cell* fn = path ? path_callee(call, path) : nullptr;
                if (!fn || !same_cell(fn, &call.fn) || !call.enter(call, fn, temps + m->a)) goto give_up;
                m += 2;
                break;
            }
            case M_CHOICE: {
                const PlanCall& call = plan->calls[m->x];
                const Cell* fn = read(m->b, u32(op_data(m + 1)));
                if (!fn || !same_cell(fn, &call.fn) || !chosen_value(call, cells, &acc, temps + m->a)) goto give_up;
                m += 2;
                break;
            }
            case M_BLOCK_TEST: {
                const PlanCall& call = plan->calls[m->x];
                const Cell* fn = read(m->b, u32(op_data(m + 1)));
                if (!fn || !same_cell(fn, &call.fn) || !block_test_room()) goto give_up;
                m += 2;
                break;
            }
            case M_TESTED:
                // any: a true value decides; all: a false one. Any's value
                // is the true one, or none; all's the last one, or none.
                if (logic::falsy_q(&acc) != bool(m->b & 1)) {
                    if (m->b & 1) temps[m->a] = acc;
                    else cell::init(temps + m->a, TYPE_NONE);
                    m = plan->code.data() + m->x;
                    break;
                }
                if (m->b & 2) {
                    if (m->b & 1) cell::init(temps + m->a, TYPE_NONE);
                    else temps[m->a] = acc;
                }
                m++;
                break;
            case M_TESTED_REST:
            case M_CHOOSE_VALUE:
            case M_PROTECT:
            case M_TYPE_TEST:
            case M_SIGN_TEST:
                // (Out of line, both: the plans' loop is kept small. Where
                // the walk takes over, `m` still names the statement.)
                if (const MicroOp* next = tested_or_chosen(plan, m, &acc, temps)) {
                    m = next;
                    break;
                }
                goto give_up;
            case M_LEAF: {
                const PlanCall& call = plan->calls[m->x];
                const Cell* fn = read(m->b, u32(op_data(m + 1)));
                if (!fn || !same_cell(fn, &call.fn) || !leaf_value(call, stack::top + 1 + call.depth * LEAF_STRIDE, temps + m->a))
                    goto give_up;
                m += 2;
                break;
            }
            case M_LEAF_READ: {
                if constexpr (FRAMELESS) {
                    // (Out of line in a call without a frame: its plans'
                    // loop is kept as it was.)
                    if (!(m = frameless_leaf_read(*plan, m, gcells, cells, temps))) return false;
                    break;
                }
                const PlanCall& call = plan->calls[m->x];
                const Cell* fn = read(m->b & 0xFF, u32(op_data(m + 1)));
                if (!fn || !same_cell(fn, &call.fn)) goto give_up;
                Cell* const slot = stack::top + 1 + call.depth * LEAF_STRIDE;
                const MicroOp* data = m + 2;
                const u32 bits = m->b;
                static_assert(leaf::LEAF_ARGS == 2);
                // (Each argument by its own code: a loop over both cost more
                // than the operations it replaces.)
                const auto read_arg = [&](u32 arg_bits, Cell* into) ZIR_WALK_INLINE_LAMBDA -> bool {
                    const u64 d = op_data(data++);
                    if (ZIR_UNLIKELY(arg_bits & LEAF_READ_END) && TYPE_OF(gcells + u32(d >> 32)) == TYPE_OP)
                        return false;
                    *into = arg_bits & LEAF_READ_GLOBAL ? gcells[u32(d)] : cells[u32(d)];
                    return true;
                };
                if ((bits & LEAF_READ_ARG) && !read_arg(bits, slot + 1)) goto give_up;
                if ((bits & (LEAF_READ_ARG << LEAF_READ_SHIFT)) && !read_arg(bits >> LEAF_READ_SHIFT, slot + 2))
                    goto give_up;
                if (!leaf_value(call, slot, temps + m->a)) goto give_up;
                m = data;
                break;
            }
            case M_TEST: {
                const PlanCall& call = plan->calls[m->x];
                const Cell* fn = read(m->b, u32(op_data(m + 1)));
                if (!fn || !same_cell(fn, &call.fn) || !test_value(plan, call, temps + m->a)) goto give_up;
                m += 2;
                break;
            }
            case M_REPEAT: {
                if (FRAMELESS) return false;
                if (INNER || GATHER) goto give_up;
                const i32 done = m->a == INNER_REPEAT ? inner_loop(plan, m, &acc, IN_RUN)
                                                      : other_inner_loop(plan, m, &acc, IN_RUN);
                if (done < 0) {
                    // The native's call after it, if any, else the walk.
                    if (m->b == 0) goto give_up;
                    m += 2;
                    break;
                }
                // (The walk took the round over from the loop.)
                if (done > 0) return true;
                m += 2 + m->b;
                break;
            }
            case M_KEEP:
                left = acc;
                m++;
                break;
            case M_NATIVE_ARG:
                natives_args[m->x] = acc;
                m++;
                break;
            case M_NATIVE_CALL: {
                if (FRAMELESS) return false;
                if (INNER || GATHER) goto give_up;
                const PlanNative& pn = plan->natives[m->x];
                const i32 done = pn.step(plan, pn, natives_args, &left);
                if (done < 0) goto give_up;
                if (done > 0) return true;
                gcells = context::global_slots_now().cells;
                gcount = context::global_slots_now().count;
                m++;
                break;
            }
            case M_JUMP:
                chosen = 0;
                m = plan->code.data() + m->x;
                break;
            case M_JUMP_NESTED:
                // (The end of a nested conditional's block: still in the
                // outer one's.)
                m = plan->code.data() + m->x;
                break;
            case M_REST:
                if (FRAMELESS) return false;
                if constexpr (GATHER) {
                    // (A gathering plan's M_REST names where it stops.)
                    gathered_to = i32(m->x);
                    return true;
                }
                if (INNER) goto give_up;
                walk_rest(plan, nullptr, plan->resume, 0, nullptr);
                return true;
            case M_DONE:
                if constexpr (GATHER) {
                    gathered_to = plan->slices[0].tail;
                    return true;
                }
                // Where the walk would have left the frame: an error raised
                // before the next round is near the last statement.
                if (!FRAMELESS && !INNER && !plan->library) (stack::call_top - 1)->position = plan->last_at;
                stack::top = stack::arguments + 1;
                return true;
            default:
                // (Only lower_plan writes the code: every operation is one of
                // the above, and the dispatch needs no bounds check.)
                __builtin_unreachable();
        }
    }
give_up:
    if (FRAMELESS) return false;
    if constexpr (GATHER) {
        // The statement from its start, nothing of it stored: the walk's.
        gathered_to = step_at(plan, m)->at;
        return true;
    }
    if (INNER) {
        // The loop running these rounds has the walk finish this one.
        inner->exit = INNER_GAVE_UP;
        inner->at = m;
        inner->chosen = chosen;
        if (chosen) inner->cond = cond;
        return true;
    }
    {
        // The statement whose operations were running.
        const PlanStep* st = step_at(plan, m);
        const i32 next = walk_statement_alone(plan, st, chosen, &cond, m);
        if (next < 0) return true;
        gcells = context::global_slots_now().cells;
        gcount = context::global_slots_now().count;
        chosen = 0;
        m = plan->code.data() + next;
        goto steps;
    }
    return true;
}

// Whether a plan made while a `return` had no row can now have it.
inline bool ready_q(const BodyPlan& plan) {
    return plan.waiting >= 0 && native_slots[plan.waiting].record == plan.waiting_record &&
           native_slots[plan.waiting].plan != 0;
}

// How many times a body's plan is made again for methods met before their
// first call: a loop over objects made anew at each of its entries would
// otherwise make its plan at each entry.
constexpr i32 METHOD_WAITS = 4;
// How many calls of a function wait for the first call of a native its
// body's plan met before that (see BodyPlan::waiting).
constexpr i32 NATIVE_WAITS = 8;

// Whether a plan that met a method before its first call (plan_native) can
// now take it: the method has been called since.
inline bool method_ready_q(const BodyPlan& plan) {
    if (TYPE_OF(&plan.waiting_method) != TYPE_FUNCTION || plan.method_waits >= METHOD_WAITS) return false;
    const Cell* cached = series::head_cells(node_buffer(plan.waiting_method.w3)) + 1;
    return TYPE_OF(cached) == TYPE_BLOCK && (cached->w3 & PLAN_KNOWN);
}

// Whether a call the plan makes without a frame (plan_call_at) has a callee
// whose own plan, made since, does not run without one: every such call
// gives up, and the walk takes the statement. The plan made again takes it
// in the walk's frames (plan_native).
[[gnu::noinline]] bool stale_calls_q(const BodyPlan& plan) {
    if (plan.restaled >= 2) return false;
    for (const PlanCall& call : plan.calls) {
        if (call.plain_body || call.choice) continue;
        const BodyPlan* known = call_plan_entry(&call.body);
        if (known && known != &plan && known->node == call.body.w2 && known->head == i32(call.body.w1) &&
            !known->frameless)
            return true;
    }
    return false;
}

// Whether a plan that stopped short of its body's end is to be made again.
inline bool retry_q(const BodyPlan& plan) {
    return !plan.slices.empty() && plan.resume < plan.slices[0].tail && plan.tries < 2;
}

// Whether nothing but a change of its cells can have a plan just made
// made again: retry_q, ready_q, method_ready_q and stale_calls_q are false
// at every entry until the next making.
// (Called once the making's counts are set: tries, restaled.)
inline void settle(BodyPlan& plan) {
    bool calls_may_stale = false;
    if (plan.restaled < 2)
        for (const PlanCall& call : plan.calls) calls_may_stale |= !call.plain_body && !call.choice;
    plan.settled = !retry_q(plan) && plan.waiting < 0 && TYPE_OF(&plan.waiting_method) != TYPE_FUNCTION &&
                   !calls_may_stale;
}

// The plan of a body, found (in the loop's state, else the cache) or made,
// and compared with the cells unless this loop compared it and no walk has
// run since; null when it cannot be had now (its entry is running another
// body). The loop's `checked` says when it was compared.
// (The plans made, out of line: body_plan's own path, taken at every
// entry of a loop, then keeps to a few registers.)
[[gnu::noinline]] [[gnu::cold]] BodyPlan* first_plan(BodyPlan*& entry, const Cell* body, BodyWalk* walk) {
    BodyPlan* plan = entry;
    if (plan && plan->running) return nullptr;
    // Plans are never freed: a loop's state may point at one.
    if (!plan) plan = entry = new BodyPlan;
    plan->may_retry = true;
    make_plan(*plan, body);
    plan->may_retry = false;
    plan->tries = plan->restaled = plan->method_waits = 0;
    settle(*plan);
    walk->plan = plan;
    walk->checked = walk_entries;
    return plan;
}

[[gnu::noinline]] [[gnu::cold]] BodyPlan* plan_again(BodyPlan* plan, const Cell* body, bool same, bool method_ready) {
    if (plan->running) return nullptr;
    const i32 tries = same ? plan->tries + 1 : 0;
    const i32 restaled = same ? plan->restaled + stale_calls_q(*plan) : 0;
    const i32 waits = plan->method_waits + method_ready;
    plan->may_retry = tries < 2;
    make_plan(*plan, body);
    plan->may_retry = false;
    plan->tries = tries;
    plan->restaled = restaled;
    plan->method_waits = waits;
    settle(*plan);
    return plan;
}

[[gnu::noinline]] BodyPlan* body_plan(const Cell* body, BodyWalk* walk, bool fresh) {
    BodyPlan* plan = static_cast<BodyPlan*>(walk->plan);
    if (ZIR_LIKELY(plan && plan->node == body->w2 && plan->head == i32(body->w1) && plan->type == TYPE_OF(body))) {
        if (ZIR_LIKELY(!fresh && walk->checked == walk_entries)) return plan;
    } else {
        BodyPlan*& entry = plan_cache[plan_index(body->w2)];
        plan = entry;
        if (!plan || plan->node != body->w2 || plan->head != i32(body->w1) || plan->type != TYPE_OF(body))
            return first_plan(entry, body, walk);
        walk->plan = plan;
    }
    const bool same = plan_matches(*plan);
    if (ZIR_LIKELY(same && plan->settled)) {
        walk->checked = walk_entries;
        return plan;
    }
    // (A method waited for is looked at when a loop enters, not at each
    // round: a round walked calls the method met in it, and the next object's
    // may be as new.)
    const bool method_ready = fresh && method_ready_q(*plan);
    if (!same || retry_q(*plan) || ready_q(*plan) || method_ready ||
        (!plan->calls.empty() && stale_calls_q(*plan))) {
        if (!plan_again(plan, body, same, method_ready)) return nullptr;
    }
    walk->checked = walk_entries;
    return plan;
}

// run_round of a block's plan that run_block found and compared, as a round
// compared for (its own copy of the steps' loop: run_round's path for a loop
// entry keeps its own, with no call between). False when the plan takes
// nothing (the caller walks the block).
[[gnu::noinline]] bool run_found(BodyPlan* plan, BodyWalk* walk) {
    if (plan->statements == 0) {
        if (!retry_q(*plan)) walk->unplanned = true;
        return false;
    }
    // The frame stays open from round to round: set once.
    stack::Frame* frame = stack::call_top - 1;
    frame->code = plan->node;
    if (!plan->library) frame->flags |= stack::FRAME_USER_CODE;
    trusting = walk;
    run_plan_steps<false>(plan);
    trusting = nullptr;
    walk->alone = walk->checked == walk_entries;
    return true;
}

// A round of a body from its plan. False when the body has no plan to run
// (the caller walks it). `fresh`: the body's frame was just opened. Tracing
// is off and not held, and the machine stack fine.
}  // namespace

namespace plans {

bool run_round(const Cell* body, BodyWalk* walk, bool fresh) {
    // (body_plan's first answer inline for a round not fresh: the plan this
    // loop compared, no walk since.)
    BodyPlan* plan;
    if (ZIR_LIKELY(fresh)) {
        plan = body_plan(body, walk, true);
    } else {
        plan = static_cast<BodyPlan*>(walk->plan);
        if (!plan || walk->checked != walk_entries || plan->node != body->w2 || plan->head != i32(body->w1) ||
            plan->type != TYPE_OF(body))
            plan = body_plan(body, walk, false);
    }
    if (!plan) return false;
    if (plan->statements == 0) {
        // Walked this round (which moves walk_entries: compared again at the
        // next) unless it is done trying.
        if (!retry_q(*plan)) walk->unplanned = true;
        return false;
    }
    // The frame stays open from round to round: set once.
    stack::Frame* frame = stack::call_top - 1;
    frame->code = plan->node;
    if (!plan->library) frame->flags |= stack::FRAME_USER_CODE;
    trusting = walk;
    run_plan_steps<false>(plan);
    trusting = nullptr;
    walk->alone = walk->checked == walk_entries;
    return true;
}

constexpr i32 BLOCK_WALKS = 3;

i32 run_block(const Cell* block, bool body) {
    // (The blocks met once, by the slot their plan would take: a block is
    // planned when it is met again before another one takes its slot.)
    static u32 met_once[PLAN_CACHE_SIZE];
    const u32 slot = plan_index(block->w2);
    const BodyPlan* known = plan_cache[slot];
    if (!known || known->node != block->w2 || known->head != i32(block->w1) || known->type != TYPE_OF(block)) {
        if (met_once[slot] != block->w2) {
            met_once[slot] = block->w2;
            return 0;
        }
        known = nullptr;
    } else if (known->statements == 0 || (!body && !known->natives.empty()) ||
               (body && known->block_walks >= BLOCK_WALKS && !known->inner_loops)) {
        // Each native's call is followed by a comparison of the cells, and
        // this run by another one after it: for one run, the walk costs
        // less. So it does for a plan that takes nothing, or a function's
        // body whose runs compare its cells again after the natives they
        // call (see below).
        return -1;
    } else if (!body && known->block_walks >= BLOCK_WALKS) {
        // A plan that gave the block to the walk run after run (an
        // operation that failed: `try [x / 0]`) is left to the walk; the
        // caller asks again after some runs (fewer each time it fails
        // again), and the plan then runs once more: what failed then (a
        // zero divisor) may not fail now.
        const_cast<BodyPlan*>(known)->block_walks = BLOCK_WALKS - 1;
        return -1;
    }
    BodyWalk walk;
    walk.open = true;
    const u64 entries = walk_entries, unkept = unkept_calls;
    // The block's own plan, found above: compared here, and run as a loop's
    // round it was just compared for, unless it is to be made again
    // (body_plan's tests, which then decide).
    BodyPlan* found = const_cast<BodyPlan*>(known);
    if (found && plan_matches(*found) &&
        (found->settled || (!retry_q(*found) && !ready_q(*found) && !method_ready_q(*found) &&
                            (found->calls.empty() || !stale_calls_q(*found))))) {
        walk.plan = found;
        walk.checked = entries;
        if (!run_found(found, &walk)) return 0;
    } else if (body) {
        BodyPlan* made = body_plan(block, &walk, true);
        if (!made || made->statements == 0) return -1;
        if (!run_found(made, &walk)) return 0;
    } else if (!run_round(block, &walk, true)) {
        return 0;
    }
    BodyPlan* plan = static_cast<BodyPlan*>(walk.plan);
    // (The plan found is the block's: run_round ran it.)
    // A function's body runs from its plan while its runs call only
    // natives after which the plan keeps its trust (see Keeps and
    // native_step), or while a step of it runs an inner loop's rounds
    // itself (where the walk would call the loop's native): each other call
    // is followed by a comparison of the cells, which costs more than the
    // walk saves.
    if (walk_entries == entries && (!body || unkept_calls == unkept)) plan->block_walks = 0;
    else if (plan->block_walks < BLOCK_WALKS) plan->block_walks++;
    return 1;
}

namespace {
[[gnu::noinline]] i32 gather_run(BodyPlan* plan, const Cell* block, i32 p, i32 tail, bool fresh);
}  // namespace

i32 gather_values(const Cell* block, i32 p, i32 tail, bool fresh) {
    // (The commonest answers first, with no machine frame of the run's.)
    BodyPlan* plan = gather_plans[gather_index(block->w2)];
    if (ZIR_LIKELY(plan && plan->node == block->w2 && plan->head == i32(block->w1) && plan->type == TYPE_OF(block))) {
        // (A plan of no call computes nothing the walk's readers of plain
        // expressions would not take for as little.)
        if (plan->values == 0 || plan->calls.empty() || plan->remade > GATHER_REMAKES) return -1;
    } else {
        plan = nullptr;
    }
    return gather_run(plan, block, p, tail, fresh);
}

namespace {
// gather_values past its first look: `plan` the block's, found, or null.
i32 gather_run(BodyPlan* plan, const Cell* block, i32 p, i32 tail, bool fresh) {
    // (The blocks met once, by the slot their plan would take.)
    static u32 met_once[GATHER_PLANS];
    const u32 slot = gather_index(block->w2);
    BodyPlan*& entry = gather_plans[slot];
    bool made = false;
    if (plan) {
        if (!body_plans || (tracing | held) || steps_left >= 0 || !machine_stack_fine()) return -1;
    } else {
        plan = entry;
        if (!body_plans || (tracing | held) || steps_left >= 0 || !machine_stack_fine()) return -1;
        // Planned when met again before another block takes the slot, and
        // only before anything ran: the plan copies the cells as they are.
        if (!fresh || met_once[slot] != block->w2 || cells_in(node_buffer(block->w2)) != tail) {
            met_once[slot] = block->w2;
            return -1;
        }
        if (!plan) plan = entry = new BodyPlan;
        plan->gather = true;
        make_plan(*plan, block);
        plan->tries = plan->restaled = plan->method_waits = plan->remade = 0;
        settle(*plan);
        made = true;
        if (plan->values == 0 || plan->calls.empty()) return -1;
    }
    // The statement that starts at `p`: a gap or none leaves it to the walk.
    i32 k = 0;
    while (k < plan->statements && plan->steps[size_t(k)].at < p) k++;
    if (k >= plan->statements || plan->steps[size_t(k)].at != p || plan->steps[size_t(k)].kind == STEP_GAP) return -1;
    if (!made) {
        const bool same = plan_matches(*plan);
        if (!same || !(plan->settled || (!retry_q(*plan) && !ready_q(*plan) && !method_ready_q(*plan) &&
                                         (plan->calls.empty() || !stale_calls_q(*plan))))) {
            // Made again only before anything of this reduce ran, for the
            // cells it began with.
            if (!fresh || cells_in(node_buffer(block->w2)) != tail) return -1;
            const i32 tries = same ? plan->tries + 1 : 0;
            const i32 restaled = same ? plan->restaled + stale_calls_q(*plan) : 0;
            const i32 waits = plan->method_waits + method_ready_q(*plan);
            const i32 remade = same ? 0 : plan->remade + 1;
            make_plan(*plan, block);
            plan->tries = tries;
            plan->restaled = restaled;
            plan->method_waits = waits;
            plan->remade = remade;
            settle(*plan);
            return -1;
        }
        plan->remade = 0;
    }
    if (plan->slices.empty() || plan->slices[0].tail != tail) return -1;
    // Room for every value and what a round looks at (room_q).
    if (stack::top + plan->statements + 8 + stack::OVERFLOW_MARGIN >= stack::limit ||
        stack::call_top + 4 >= stack::call_limit || plan->global_limit > context::global_slots_now().count)
        return -1;
    // The frame eval_next opens for each expression, opened once: each
    // value moves its result cell up.
    stack::mark_body(u32(stack::body_symbol), 0);
    stack::call_top[-1].code = plan->node;
    BodyWalk* const loop = trusting;
    trusting = nullptr;
    run_plan_steps<false, false, false, true>(plan, nullptr, plan->code.data() + plan->starts[size_t(k)]);
    trusting = loop;
    Cell* const end = stack::arguments;
    stack::Frame* const f = --stack::call_top;
    stack::arguments = f->arguments;
    stack::top = end;
    return gathered_to;
}
}  // namespace

// A round of a body whose frame is open and whose plan, kept by the loop,
// is trusted (no walk since the loop compared it): the frame reset and the
// plan run; any other round the general way. Tracing is off and not held,
// and the machine stack fine.
void planned_round(const Cell* body, BodyWalk* walk) {
    BodyPlan* plan = static_cast<BodyPlan*>(walk->plan);
    if (!body_plans || walk->checked != walk_entries || plan->node != body->w2 || plan->head != i32(body->w1) ||
        plan->type != TYPE_OF(body) || plan->statements == 0)
        return walk_body_round(body, walk);
    stack::reset();
    trusting = walk;
    run_plan_steps<false>(plan);
    trusting = nullptr;
    walk->alone = walk->checked == walk_entries;
    finish_round(walk);
}

}  // namespace plans

namespace {

// What a loop does before each round of a run (rounds_of): `next(i)` readies
// round `i` (false: there is none, the loop ends first); `moved()`, after a
// round that called a native (which may have run a collection), finds the
// cells it writes again (false: the run ends).
// repeat's: the counter and the word given the round's number.
struct CountStep {
    Cell* counter;
    Cell* word_value;
    const Cell* word;
    u32 header, w1, w3;
    CountStep(Cell* c, Cell* v, const Cell* w) : counter(c), word_value(v), word(w) {
        header = c->header;
        w1 = c->w1;
        w3 = c->w3;
    }
    bool next(i32 i) {
        cell::store(counter, header, w1, u32(i), w3);
        cell::store(word_value, header, w1, u32(i), w3);
        return true;
    }
    bool moved() {
        const context::GlobalSlots& g = context::global_slots_now();
        word_value = word->w1 == context::global && word->w3 < g.count ? g.cells + word->w3
                                                                        : context::plain_value_cell(word);
        return word_value != nullptr;
    }
};
// loop's and forever's: nothing.
struct NoStep {
    bool next(i32) { return true; }
    bool moved() { return true; }
};
// foreach's of one word over a block: the word given the element at the
// series' head, which then moves on, as foreach_star does (the series and
// its buffer read again every round).
struct ElementStep {
    Cell* series;
    Cell* word_value;
    const Cell* word;
    bool next(i32) {
        SeriesBuffer* b = series::buffer_of(series);
        const i32 at = series::head_index(series);
        if (TYPE_OF(series) != TYPE_BLOCK || at >= block::cell_count(b)) return false;
        Cell value = series::head_cells(b)[at];
        cell::clear_new_line(&value);
        *word_value = value;
        series->w1++;
        return true;
    }
    bool moved() {
        word_value = context::plain_value_cell(word);
        return word_value != nullptr;
    }
};

// A search's truth, as while reads it (-1: not read so, nothing done). (Out
// of line: the run of a while of compared integers is kept small.)
[[gnu::noinline]] i32 search_truth(LeafCondition* search, const Cell* cond) {
    Cell value;
    return search->value(cond, &value) ? !logic::falsy_q(&value) : -1;
}

// while's: its condition read before each round as while_rounds reads it
// (two integers compared, or a search), its truth in `last`.
struct ConditionStep {
    IntegerCondition* compared;
    LeafCondition* search;
    const Cell* cond;
    i32* last;
    bool next(i32) {
        i32 truth = -1;
        // (As while's own reading: with no tracer, on room enough.)
        if (!(tracing | held) && machine_stack_fine()) {
            if (compared->worth()) truth = compared->truth(cond);
            if (truth < 0 && search->worth()) truth = search_truth(search, cond);
        }
        *last = truth;
        return truth > 0;
    }
    bool moved() { return true; }
};

// planned_rounds, the loop's step between rounds made by `step`.
template <typename Step>
i32 rounds_of(const Cell* body, BodyWalk* walk, Step step, i32 i, i32 n) {
    walk->alone = false;
    BodyPlan* plan = static_cast<BodyPlan*>(walk->plan);
    // What walk_body_again and planned_round look at each round, looked at
    // once: only code that the walk runs can change any of it (a walk moves
    // walk_entries), and no step budget is counted.
    if (i > n || !walk->open || walk->unplanned || !plan || !body_plans || tracing || held || steps_left >= 0 ||
        static_cast<const char*>(__builtin_frame_address(0)) < stack_floor)
        return i - 1;
    if (walk->checked != walk_entries || plan->node != body->w2 || plan->head != i32(body->w1) ||
        plan->type != TYPE_OF(body) || plan->statements == 0)
        return i - 1;
    // The stacks' room, the same at each round: the frame reset, nothing
    // else run.
    stack::reset();
    if (!room_q(plan, context::global_slots_now().count)) return i - 1;
    // The callees' plans are compared again at the first call of the run.
    frameless_epoch++;
    plan_runs++;
    // (Only a loop's round makes plans, and a round that walked ends the
    // run: while no walk has run, the plan is the body's.)
    u64 natives = natives_called;
    const i32 first = i;
    for (;; i++) {
        if (!step.next(i)) {
            // (The last round's result, which the run has not put yet.)
            if (i > first) finish_round(walk);
            return i - 1;
        }
        // (stack::reset written out: in this function the compiler made
        // it a call.)
        stack::top = stack::arguments;
        trusting = walk;
        run_plan_steps<false, true>(plan);
        trusting = nullptr;
        // (The loop's result cell is read by nothing until the run ends:
        // only the last round's result is put there.)
        // (A native's call may have moved walk_entries, and this loop's
        // trust with it, once it found the plan unchanged.)
        if (ZIR_UNLIKELY(stack::pending != 0) || i == n || walk_entries != walk->checked) {
            finish_round(walk);
            return i;
        }
        if (ZIR_UNLIKELY(natives_called != natives)) {
            natives = natives_called;
            if (!step.moved()) {
                finish_round(walk);
                return i;
            }
        }
    }
}

}  // namespace

i32 planned_rounds(const Cell* body, BodyWalk* walk, Cell* counter, Cell* word_value, const Cell* word, i32 i,
                   i32 n) {
    return counter ? rounds_of(body, walk, CountStep(counter, word_value, word), i, n)
                   : rounds_of(body, walk, NoStep{}, i, n);
}

i32 planned_elements(const Cell* body, BodyWalk* walk, Cell* series, Cell* word_value, const Cell* word) {
    return rounds_of(body, walk, ElementStep{series, word_value, word}, 1, INT32_MAX);
}

i32 planned_while_rounds(const Cell* body, BodyWalk* walk, IntegerCondition* compared, LeafCondition* search,
                         const Cell* cond, i32* last) {
    *last = 1;
    return rounds_of(body, walk, ConditionStep{compared, search, cond, last}, 1, INT32_MAX);
}

bool open_planned_rounds(const Cell* body, BodyWalk* walk) {
    if (walk->open || walk->unplanned || !body_plans || tracing || held || steps_left >= 0 ||
        static_cast<const char*>(__builtin_frame_address(0)) < stack_floor)
        return false;
    // The body's frame, as walk_body_round opens it for a first round.
    stack::keep();
    stack::mark(u32(stack::body_symbol), 0, stack::FLAGS_EVAL_BLOCK);
    walk->open = true;
    walk->alone = false;
    BodyPlan* plan = body_plan(body, walk, true);
    if (!plan || plan->statements == 0) return false;
    // What run_round sets at a first round; the rounds after it leave it.
    stack::Frame* frame = stack::call_top - 1;
    frame->code = plan->node;
    if (!plan->library) frame->flags |= stack::FRAME_USER_CODE;
    return true;
}

// --- Inner loops run by an outer loop's plan ------------------------------------------------
//
// `repeat j 100 [...]` in a loop body whose plan takes it runs its rounds
// from the inner body's own plan (the one the loop native would use, found
// in the cache) with no frame of the native's, the loop's or the body's:
// nothing in such a body can fail, call anything or be seen (a nestable
// plan), and `break` or `continue` end or skip a round by themselves. Where
// a round's plan gives up part-way (a value of another type, a `return`),
// the native's frames are laid out as the walk's call would have them, with
// the rounds' number where it stands, and the walk finishes that round and
// runs the rest; the rest of the outer round is then walked too.

struct PartRound {
    void* plan;               // the inner body's
    const void* step;         // the statement that gave up
    i32 chosen;
    Cell cond;
    i32 from;                 // where its chosen block is taken over (walk_rest)
};

namespace {

// The rest of round `i` of the inner loop at `m` of the outer plan, from
// where its plan gave up (`part`), and the rounds after it, as the walk's
// call of the native runs them; then the rest of the outer round. (A
// while's `part` is null where it goes on from its condition.)
[[gnu::noinline]] void resume_repeat(BodyPlan* outer, const MicroOp* m, const Cell* count, i32 i, PartRound* part) {
    PlanWalk walking(outer);
    const PlanStep* st = step_at(outer, m);
    const i32 tail = outer->slices[0].tail;
    const Code code{outer->node, outer->type, outer->head, tail};
    stack::Frame* frame = stack::call_top - 1;
    if (!outer->library) frame->position = u32(st->at);
    const Span s = plan_span(*outer, outer->slices[0], global_values_now());
    {
        stack::Checkpoint entry;
        try {
            check_machine_stack();
            // (The word held the native a moment ago: the read cannot fail.)
            Cell* slot = stack::push(word_slot(s.cells + st->target.at));
            Cell name = s.cells[st->target.at];
            name.header &= ~FLAG_NEW_LINE;
            stack::mark_body(name.w2, name.w1);
            if (m->a == INNER_REPEAT || m->a == INNER_FOREACH) stack::push(s.cells + st->at + 1);
            if (m->a == INNER_WHILE) stack::push(s.cells + st->at + 1);
            else if (m->a != INNER_FOREVER) stack::push(count);
            stack::push(s.cells + st->blocks);
            if (m->a == INNER_REPEAT) natives::repeat_from(i, part);
            else if (m->a == INNER_LOOP) natives::loop_from(i, part);
            else if (m->a == INNER_FOREVER) natives::forever_from(part);
            else if (m->a == INNER_WHILE) natives::while_from(part);
            else natives::foreach_from(i, part);
            close_call(slot, code, st->end, false, &name);
        } catch (const stack::PendingExit&) {
            exit_left_cpp(entry);
        } catch (TryBoundError& e) {
            error_left_cpp(e, entry);
        }
    }
    if (ZIR_UNLIKELY(stack::pending != 0)) return;
    if (st->end < tail) return walk_rest(outer, nullptr, st->end, 0, nullptr);
    if (!outer->library) frame->position = outer->last_at;
    stack::top = stack::arguments + 1;
}

// The rounds of the inner loop of M_REPEAT at `m` of the outer plan, a
// loop, forever or foreach (its InnerLoop in m->a), from the inner body's
// plan `in`, the count (or series) in `count`, foreach's word's value cell
// `word_value`, `n` rounds at most. 0 once done; 1 where a round gave up and
// the walk took the rest over (resume_repeat). (Apart from the tests before
// it, whose refusals are frequent: `loop 2 [append b 1]` is the native's
// call.)
[[gnu::noinline]] i32 inner_rounds(BodyPlan* outer, const MicroOp* m, const Cell* count, BodyPlan* in,
                                   Cell* word_value, i32 n) {
    const u8 K = m->a;
    Cell* const saved_arguments = stack::arguments;
    Cell* const saved_top = stack::top;
    // Each round's value in a cell of its own above the statement's.
    Cell* const result = saved_top;
    stack::arguments = result;
    InnerRound round;
    round.outer = outer;
    for (i32 i = 1;; i++) {
        if (K == INNER_FOREACH) {
            // The element at the series' head, as foreach's step gives it
            // (the block read again every round).
            SeriesBuffer* b = series::buffer_of(count);
            const i32 at = series::head_index(count) + i - 1;
            if (at >= block::cell_count(b)) break;
            Cell value = series::head_cells(b)[at];
            cell::clear_new_line(&value);
            *word_value = value;
        }
        stack::top = result + 1;
        round.exit = INNER_DONE;
        run_plan_steps<false, true, true>(in, &round);
        if (ZIR_UNLIKELY(round.exit != INNER_DONE)) {
            if (round.exit == INNER_GAVE_UP) {
                stack::arguments = saved_arguments;
                stack::top = saved_top;
                // (A catch's or try's block is taken over at its statement
                // too: those before it ran, as a chosen block's did.)
                const PlanStep* st = step_at(in, round.at);
                PartRound part{in, st, round.chosen, round.cond,
                               round.chosen || st->kind == STEP_PROTECT ? later_at(in, round.at) : -1};
                resume_repeat(outer, m, count, i, &part);
                return 1;
            }
            // break and continue leave unset! as the round's value.
            cell::init(result, TYPE_UNSET);
            if (round.exit == INNER_BREAK) break;
        }
        if (ZIR_UNLIKELY(i == n)) {
            // (forever's rounds are numbered for the resume's sake only,
            // again from 1 past the largest.)
            if (K != INNER_FOREVER) break;
            i = 0;
        }
    }
    const Cell value = *result;
    stack::arguments = saved_arguments;
    stack::top = saved_top;
    *stack::arguments = value;
    return 0;
}

// The rounds of the inner while of M_REPEAT at `m` of the outer plan, from
// its body's plan `in`, its condition block `cond` read before each round
// as while reads a plain one or one of calls nobody sees: from the block as it is now (the body may
// have changed it; only the cells of the body's plan are known not to
// change). 0 once done; 1 where a round gave up or the condition was not
// plain after the first round, and the walk took the rest over
// (resume_repeat); -1, having done nothing, where the condition is not
// plain at the entry. (Nothing runs between a round's end and the next
// reading of the condition.)
[[gnu::noinline]] i32 inner_while_rounds(BodyPlan* outer, const MicroOp* m, BodyPlan* in, const Cell* cond) {
    // (Looked at once: a round runs only plans' operations, none of which
    // turns a tracer on, holds tracing, sets a step budget or moves the
    // machine stack.)
    if (ZIR_UNLIKELY((tracing | held) || !machine_stack_fine())) return -1;
    Cell* const saved_arguments = stack::arguments;
    Cell* const saved_top = stack::top;
    // Each round's value in a cell of its own above the statement's.
    Cell* const result = saved_top;
    stack::arguments = result;
    InnerRound round;
    round.outer = outer;
    for (bool first = true;; first = false) {
        Cell value;
        // (A condition of calls nobody sees, `[not tail? s]`, `[pos: find
        // pos x]`, is read as while's walk reads it, its word stored so.)
        // (`[i < n]` without the general reading of a plain block.)
        i32 truth = in->condition.worth() ? in->condition.truth(cond) : -1;
        if (truth < 0 && in->search.worth() && in->search.value(cond, &value)) truth = !logic::falsy_q(&value);
        if (truth < 0) {
            if (!(plain_block_value(cond, &value) || unseen_condition_value(cond, &value))) {
                stack::arguments = saved_arguments;
                stack::top = saved_top;
                if (first) return -1;
                resume_repeat(outer, m, nullptr, 0, nullptr);
                return 1;
            }
            truth = !logic::falsy_q(&value);
        }
        if (!truth) break;
        stack::top = result + 1;
        round.exit = INNER_DONE;
        run_plan_steps<false, true, true>(in, &round);
        if (ZIR_UNLIKELY(round.exit != INNER_DONE)) {
            if (round.exit == INNER_GAVE_UP) {
                stack::arguments = saved_arguments;
                stack::top = saved_top;
                const PlanStep* st = step_at(in, round.at);
                PartRound part{in, st, round.chosen, round.cond,
                               round.chosen || st->kind == STEP_PROTECT ? later_at(in, round.at) : -1};
                resume_repeat(outer, m, nullptr, 0, &part);
                return 1;
            }
            if (round.exit == INNER_BREAK) break;
        }
    }
    // (while's value is unset, whatever its rounds left.)
    stack::arguments = saved_arguments;
    stack::top = saved_top;
    cell::init(stack::arguments, TYPE_UNSET);
    return 0;
}

[[gnu::noinline]] void refuse_inner(BodyPlan* outer, const MicroOp* m) {
    MicroOp* code = outer->code.data();
    const u32 at = u32(m - code);
    size_t statement = 0;
    while (statement + 1 < outer->starts.size() && outer->starts[statement + 1] <= at) statement++;
    MicroOp& first = code[outer->starts[statement]];
    if (first.code == M_NATIVE || first.code == M_NATIVE_GLOBAL) first = MicroOp{M_JUMP, 0, 0, at + 2};
    code[at].b = INNER_REFUSED;
}

// inner_loop of a loop, forever or foreach: its count (an integer!) or
// foreach's series (a block!) in `count`, forever's nothing:
// its rounds run from the inner body's plan, the loop's value left as the
// statement's. 0 once done; -1, having done nothing, where the walk is to
// take the statement (a count or series of another datatype, no nestable
// plan for the body, one that does not match its cells, a step budget,
// short of room); 1 where a round gave up and the walk took the rest of
// the outer round over.
// `in_run`: the outer round is one of a run of rounds back to back, in
// which the inner plan is compared with its cells once.
[[gnu::noinline]] i32 other_inner_loop(BodyPlan* outer, const MicroOp* m, const Cell* count, bool in_run) {
    if (m->b == INNER_REFUSED || steps_left >= 0) return -1;
    const u8 kind = m->a;
    i32 n = INT32_MAX;
    if (kind == INNER_FOREACH) {
        if (TYPE_OF(count) != TYPE_BLOCK) return -1;
        // (No element: the loop's value is unset, as its frame's result cell.)
        if (series::head_index(count) >= block::cell_count(series::buffer_of(count))) {
            cell::init(stack::arguments, TYPE_UNSET);
            return 0;
        }
    } else if (kind != INNER_FOREVER && kind != INNER_WHILE) {
        if (TYPE_OF(count) != TYPE_INTEGER) return -1;
        n = integer::get(count);
        if (n <= 0) {
            cell::init(stack::arguments, TYPE_NONE);
            return 0;
        }
    }
    const Cell* block = outer->cells.data() + u32(op_data(m + 1));
    BodyPlan* in = plan_cache[plan_index(block->w2)];
    if (!in || in == outer || in->running || !in->nestable || in->node != block->w2 ||
        in->head != i32(block->w1) || in->type != TYPE_BLOCK) {
        // A body whose own plan is not one to run so calls the native from
        // now on, while this plan lives: the statement's first operation
        // (the native's test, which the call makes itself) becomes a jump
        // to the call's arguments.
        if (in && !in->nestable && in->node == block->w2 && m->b != 0) refuse_inner(outer, m);
        return -1;
    }
    if (!in_run || in->epoch != frameless_epoch) {
        if (!plan_matches(*in) || ready_q(*in)) return -1;
        in->epoch = frameless_epoch;
    }
    const context::GlobalSlots& g = context::global_slots_now();
    if (!room_q(in, g.count)) return -1;
    plan_runs++;
    if (kind != INNER_WHILE) return inner_rounds(outer, m, count, in, g.cells + m->x, n);
    // (while's condition block is written just before its body's.)
    const i32 done = inner_while_rounds(outer, m, in, block - 1);
    // A while whose condition the plan does not read at its entry (a
    // function's call, a path) calls the native from now on, while this plan lives,
    // as a body not to be run so does.
    if (done < 0 && m->b != 0) refuse_inner(outer, m);
    return done;
}

// The inner loop of M_REPEAT at `m` of the outer plan: repeat's, its count
// an integer! in `count`, its word given each round's number, answered as
// other_inner_loop answers for the other loops.
[[gnu::noinline]] i32 inner_loop(BodyPlan* outer, const MicroOp* m, const Cell* count, bool in_run) {
    if (steps_left >= 0 || TYPE_OF(count) != TYPE_INTEGER) return -1;
    plan_runs++;
    const i32 n = integer::get(count);
    if (n <= 0) {
        cell::init(stack::arguments, TYPE_NONE);
        return 0;
    }
    const Cell* block = outer->cells.data() + u32(op_data(m + 1));
    BodyPlan* in = plan_cache[plan_index(block->w2)];
    if (!in || in == outer || in->running || !in->nestable || in->node != block->w2 ||
        in->head != i32(block->w1) || in->type != TYPE_BLOCK)
        return -1;
    if (!in_run || in->epoch != frameless_epoch) {
        if (!plan_matches(*in) || ready_q(*in)) return -1;
        in->epoch = frameless_epoch;
    }
    const context::GlobalSlots& g = context::global_slots_now();
    if (!room_q(in, g.count)) return -1;
    Cell* const word_value = g.cells + m->x;
    Cell* const saved_arguments = stack::arguments;
    Cell* const saved_top = stack::top;
    // Each round's value in a cell of its own above the statement's.
    Cell* const result = saved_top;
    stack::arguments = result;
    const u32 header = count->header, w1 = count->w1, w3 = count->w3;
    InnerRound round;
    round.outer = outer;
    for (i32 i = 1;; i++) {
        cell::store(word_value, header, w1, u32(i), w3);
        stack::top = result + 1;
        round.exit = INNER_DONE;
        run_plan_steps<false, true, true>(in, &round);
        if (ZIR_UNLIKELY(round.exit != INNER_DONE)) {
            if (round.exit == INNER_GAVE_UP) {
                stack::arguments = saved_arguments;
                stack::top = saved_top;
                const PlanStep* st = step_at(in, round.at);
                PartRound part{in, st, round.chosen, round.cond,
                               round.chosen || st->kind == STEP_PROTECT ? later_at(in, round.at) : -1};
                resume_repeat(outer, m, count, i, &part);
                return 1;
            }
            // break and continue leave unset! as the round's value.
            cell::init(result, TYPE_UNSET);
            if (round.exit == INNER_BREAK) break;
        }
        if (i == n) break;
    }
    const Cell value = *result;
    stack::arguments = saved_arguments;
    stack::top = saved_top;
    *stack::arguments = value;
    return 0;
}

}  // namespace

void finish_part_round(BodyWalk* walk, PartRound* part) {
    BodyPlan* plan = static_cast<BodyPlan*>(part->plan);
    // The body's frame as a round of the loop opens it.
    stack::keep();
    stack::mark(u32(stack::body_symbol), 0, stack::FLAGS_EVAL_BLOCK);
    walk->open = true;
    walk->alone = false;
    walk->plan = plan;
    stack::Frame* frame = stack::call_top - 1;
    frame->code = plan->node;
    if (!plan->library) frame->flags |= stack::FRAME_USER_CODE;
    const PlanStep* st = static_cast<const PlanStep*>(part->step);
    walk_rest(plan, st, st->at, part->chosen, &part->cond, part->from);
    finish_round(walk);
}

// --- Calls that open no frame ------------------------------------------------------------------

namespace {

// How many runs without a frame given up in a row at a block the plan
// walks turn those runs off for the body.
constexpr i32 WALKED_GIVE_UPS = 3;
constexpr i32 GUESS_GIVE_UPS = 3;

// After a run without a frame of `plan` (`done` unless it gave up): a body
// whose walked chosen block was chosen WALKED_GIVE_UPS runs in a row is
// called in its frame from then on, as one whose plan walks a block always
// was (planned_call's callers mark its record, and loop plans calling it
// are made again: stale_calls_q).
[[gnu::noinline]] void ends_walked(BodyPlan* plan, bool done) {
    if (done) {
        plan->walked = 0;
        return;
    }
    if ((plan->walked & 0xFF) >= WALKED_GIVE_UPS) plan->frameless = plan->nestable = false;
    if (plan->guessed && (plan->walked += 0x100) >> 8 >= GUESS_GIVE_UPS) {
        plan->guessed = false;
        plan->no_guess = plan->remake = true;
    }
}

// The refinements a call by a path names set true in its cells `values`,
// their arguments in the cells after them (PlanCall::sets).
[[gnu::noinline]] void name_refinements(const PlanCall& call, Cell* values) {
    for (i32 i = call.laid_ok ? i32(call.laid_sets) : 0; i < i32(call.sets); i++)
        values[call.set_at[i]] = call.set_values[i];
}

// nested_call of a function whose body forwards to leaf calls (its epoch
// tagged FORWARD_EPOCH), within the run in which its callee's plan was
// found as planned: nested_call's checks before the body runs, then the
// leaf calls made over the arguments' cells, without the frame's context.
// 1 once the value is in `out`; 0 where nested_call answers false; -1,
// having written nothing the caller reads, where nested_call is to run the
// body's operations.
[[gnu::noinline]] i32 forwarded_call(const PlanCall& call, Cell* values, Cell* out) {
    const BodyPlan* plan = call.callee;
    // (nested_call checked the stacks' room.)
    if (plan->skip > 0) return -1;
    if (call.cache.w3 & PLAN_TYPED_ARGS) {
        // (A refused argument: the full call raises the error.)
        for (i32 k = 0; k < i32(call.lead); k++)
            if (!((call.arg_types[k] >> (TYPE_OF(values + k) & 63)) & 1)) return 0;
    }
    Cell* const slot = values + call.lead + call.extra;
    const BodyPlan::Forward& fw = plan->forward;
    if (!fw.one) return forward_value(*plan, values, i32(call.lead), call.fn.w1, slot, out) ? 1 : -1;
    // forward_value's way for one leaf call whose arguments are followed
    // by no word: the same checks, in the same order.
    if ((fw.context != 0 && fw.context != call.fn.w1) || i32(call.lead) < i32(fw.need) || !leaf::room_q(slot))
        return -1;
    const context::GlobalSlots& g = context::global_slots_now();
    if (fw.word_slot[0] >= g.count || !same_cell(g.cells + fw.word_slot[0], &fw.fn[0])) return -1;
    if (fw.pick_written) {
        // (The same checks and answer as below, the arguments read where
        // they lie; any other answer goes the way below.)
        const Cell* series = values + fw.from[0][0];
        const u32 t = TYPE_OF(series);
        if (t < 64 && ((fw.types[0][0] >> t) & 1)) {
            if (const Cell* r = actions::pick_of_block(series, &fw.written[0][1])) {
                *out = *r;
                return 1;
            }
        }
    }
    for (i32 k = 0; k < leaf::LEAF_ARGS; k++) {
        if (k >= i32(fw.lead[0])) break;
        const u8 from = fw.from[0][k];
        if (from == BodyPlan::Forward::WRITTEN) {
            slot[1 + k] = fw.written[0][k];
            continue;
        }
        const u32 t = TYPE_OF(values + from);
        if (t >= 64 || !((fw.types[0][k] >> t) & 1)) return -1;
        slot[1 + k] = values[from];
    }
    // (pick of a block's element, read where it lies: the action's own
    // way for it, without the action's frame.)
    if (TYPE_OF(&fw.fn[0]) == TYPE_ACTION && fw.fn[0].w1 == ACT_PICK) {
        if (const Cell* r = actions::pick_of_block(slot + 1, slot + 2)) {
            *out = *r;
            return 1;
        }
    }
    leaf::call(&fw.fn[0], slot, i32(fw.lead[0]), out);
    return 1;
}

// A call a plan makes (PlanCall), its function's word holding `fn`, equal
// to the function read into the plan, and its arguments in their cells two
// above the top (M_ARG). (Equal is not enough: the nodes of a function
// collected since may have been given to another one; its record must
// still hold the body and argument cache read into the plan.) The body
// run from its own plan, or taken by plain_call's way, with the function's
// context pointing at the arguments, and the result put in `out`. False, with everything as it was, where the callee's plan
// would give up or is not there to run, or short of room.
// A plain body's operand at `c` as quick_value reads it: a word of the
// function's own frame (the cells nested_call lays out), a global word, or
// an integer written there; a get-word only as the first operand, as
// plain_block_value takes it. False for anything else.
bool quick_operand(const PlanCall& call, const Cell* c, bool first, u32 globals, QuickOperand* out) {
    const u32 t = TYPE_OF(c);
    if (t == TYPE_INTEGER) {
        out->kind = QUICK_WRITTEN;
        out->value = *c;
        return true;
    }
    if (t != TYPE_WORD && !(first && t == TYPE_GET_WORD)) return false;
    if (c->w1 == call.fn.w1 && i32(c->w3) >= 0 && c->w3 < u32(call.lead) + call.extra) {
        out->kind = QUICK_FRAME;
    } else if (c->w1 == context::global && c->w3 < globals) {
        out->kind = QUICK_GLOBAL;
    } else {
        return false;
    }
    out->index = c->w3;
    return true;
}

// PlanCall::quick read from the plain body's cells, at the first call of a
// run: nothing changes code while a run lasts, so the body read then is the
// body at every call of the run (the operators' values and the words' are
// read at each call). A body of another shape is left to plain_block_value.
void quick_body(const PlanCall& call) {
    QuickBody& q = call.quick;
    q.steps = -1;
    SeriesBuffer* b = node_buffer(call.body.w2);
    const i32 n = cells_in(b), head = i32(call.body.w1);
    if (head >= n || !((n - head) & 1) || (n - head - 1) / 2 > QUICK_STEPS) return;
    const Cell* cells = series::head_cells(b) + head;
    const context::GlobalSlots& g = context::global_slots_now();
    if (!quick_operand(call, cells, true, g.count, &q.first)) return;
    const i32 steps = (n - head - 1) / 2;
    for (i32 k = 0; k < steps; k++) {
        const Cell* w = cells + 1 + 2 * k;
        if (TYPE_OF(w) != TYPE_WORD || w->w1 != context::global || w->w3 >= g.count) return;
        const Cell* op = g.cells + w->w3;
        if (TYPE_OF(op) != TYPE_OP) return;
        QuickStep& st = q.step[k];
        st.math = fast_math_op(op);
        st.compare = st.math >= 0 ? -1 : fast_compare_op(op);
        // (A quotient goes plain_infix_in's way: not read so.)
        if (st.math < 0 ? st.compare < 0 : st.math == MATH_DIVIDE) return;
        st.op_index = w->w3;
        st.op = *op;
        if (!quick_operand(call, w + 1, false, g.count, &st.right)) return;
    }
    q.steps = steps;
}

[[gnu::always_inline]] inline const Cell* quick_read(const QuickOperand& o, const Cell* values,
                                                     const context::GlobalSlots& g) {
    if (o.kind == QUICK_FRAME) return values + o.index;
    if (o.kind == QUICK_GLOBAL) return o.index < g.count ? g.cells + o.index : nullptr;
    return &o.value;
}

// The value of a plain body read into `q`, its frame's cells at `values`,
// as plain_block_value computes it (a plain value alone, or integers
// through the operators plain_infix_first computes inline); false, having
// written nothing, where that reader is to answer (another value, an
// operator rebound, an overflow).
[[gnu::always_inline]] inline bool quick_value(const QuickBody& q, const Cell* values, Cell* out) {
    const context::GlobalSlots& g = context::global_slots_now();
    const Cell* v = quick_read(q.first, values, g);
    if (!v) return false;
    if (q.steps == 0) {
        if (!plain_q(TYPE_OF(v))) return false;
        *out = *v;
        return true;
    }
    Cell acc = *v;
    for (i32 k = 0; k < q.steps; k++) {
        const QuickStep& st = q.step[k];
        if (TYPE_OF(&acc) != TYPE_INTEGER || st.op_index >= g.count || !same_cell(g.cells + st.op_index, &st.op))
            return false;
        const Cell* r = quick_read(st.right, values, g);
        if (!r || TYPE_OF(r) != TYPE_INTEGER) return false;
        const i32 a = integer::get(&acc), b = integer::get(r);
        if (st.math < 0) {
            cell::store(&acc, TYPE_LOGIC, fast_op::compare_integers(a, b, st.compare), 0, 0);
            continue;
        }
        i32 n;
        bool done;
        switch (st.math) {
            case MATH_ADD: done = !__builtin_add_overflow(a, b, &n); break;
            case MATH_SUBTRACT: done = !__builtin_sub_overflow(a, b, &n); break;
            case MATH_MULTIPLY: done = !__builtin_mul_overflow(a, b, &n); break;
            case MATH_REMAINDER:
                done = b != 0 && !(b == -1 && a == INT32_MIN);
                n = done ? a % b : 0;
                break;
            case MATH_AND: n = a & b, done = true; break;
            case MATH_OR: n = a | b, done = true; break;
            case MATH_XOR: n = a ^ b, done = true; break;
            default: done = false;
        }
        if (!done) return false;
        acc.w2 = u32(n);
    }
    *out = acc;
    return true;
}

// nested_call of a function whose body is one plain expression
// (PlanCall::enter), with its checks: its value computed
// from the frame's cells where they are laid out, when the body was read
// into PlanCall::quick at the run's first call, else by the walk's reader
// of plain blocks with the function's context pointed at those cells.
[[gnu::noinline]] bool plain_nested_call(const PlanCall& call, const Cell* fn, Cell* out) {
    // (As nested_call: a walled call counts a level more.)
    const i32 levels = frameless_depth + 2 + i32(call.walled);
    if (!machine_stack_fine() || stack::call_top + FRAMELESS_LEVEL_FRAMES * levels >= stack::call_limit ||
        frameless_top + (FRAMELESS_LEVEL_CELLS + PLAN_CALL_LOCALS) * levels >= stack::limit)
        return false;
    Cell* const values = stack::top + 2 + call.base;
    if (call.quick_epoch != frameless_epoch) {
        const Cell* record = series::head_cells(node_buffer(fn->w3));
        if (!same_cell(record + function::RECORD_BODY, &call.body) || !same_cell(record + 1, &call.cache))
            return false;
        quick_body(call);
        call.quick_epoch = frameless_epoch;
    }
    if (call.cache.w3 & PLAN_TYPED_ARGS) {
        for (i32 k = 0; k < i32(call.lead); k++) {
            const u32 t = TYPE_OF(values + k);
            if (t >= 64 || !((call.arg_types[k] >> t) & 1)) return false;
        }
    }
    if (call.cache.w3 & PLAN_REFINEMENTS) {
        if (ZIR_LIKELY(call.laid_ok)) {
            for (i32 k = 0; k < i32(call.extra); k++) values[call.lead + k] = call.laid[k];
        } else {
            lay_out_refinements(values + call.lead, call.cache.w2, call.lead);
        }
        if (ZIR_UNLIKELY(call.sets > call.laid_sets)) name_refinements(call, values);
    } else if (call.extra > 0) {
        values[call.lead] = logic::false_value;
        for (i32 k = 1; k < i32(call.extra); k++) values[call.lead + k] = none::value;
    }
    if (call.quick.steps >= 0 && quick_value(call.quick, values, out)) return true;
    Cell* ctx = context::cell_of(call.fn.w1);
    const u32 saved_values = ctx->w2, saved_context = hot_context;
    Cell* const saved_hot = hot_values;
    Cell* const saved_top = stack::top;
    context::set_stack_values(ctx, values);
    hot_context = call.fn.w1;
    hot_values = values;
    stack::top = values + call.lead + call.extra;
    const bool done = plain_block_value(&call.body, out);
    ctx->w2 = saved_values;
    hot_context = saved_context;
    hot_values = saved_hot;
    stack::top = saved_top;
    return done;
}

[[gnu::noinline]] bool nested_call(const PlanCall& call, const Cell* fn, Cell* out) {
    const i32 depth = frameless_depth + 1;
    // (A walled call counts a level more: the frames and cells of the
    // native's statement it is an argument of.)
    // (The cells a call's arguments lie above the top, `base`, are within
    // what a level counts beyond its own arguments and locals.)
    static_assert(PLAN_CALL_BASE + PLAN_CALL_ARGS + PLAN_CALL_LOCALS + 1 <= FRAMELESS_LEVEL_CELLS + PLAN_CALL_LOCALS);
    const i32 levels = depth + 1 + i32(call.walled);
    if (!machine_stack_fine() || stack::call_top + FRAMELESS_LEVEL_FRAMES * levels >= stack::call_limit ||
        frameless_top + (FRAMELESS_LEVEL_CELLS + PLAN_CALL_LOCALS) * levels >= stack::limit)
        return false;
    Cell* const values = stack::top + 2 + call.base;
    BodyPlan* plan = call.callee;
    if (call.epoch != frameless_epoch) {
        if (call.epoch == (frameless_epoch | FORWARD_EPOCH)) {
            const i32 f = forwarded_call(call, values, out);
            if (f >= 0) return f != 0;
        } else {
            const Cell* record = series::head_cells(node_buffer(fn->w3));
            if (!same_cell(record + function::RECORD_BODY, &call.body) || !same_cell(record + 1, &call.cache))
                return false;
            plan = nullptr;
            if (!call.plain_body) {
                plan = call_plan_entry(&call.body);
                if (!plan || plan->node != call.body.w2 || plan->head != i32(call.body.w1) ||
                    plan->type != TYPE_BLOCK || !plan->frameless)
                    return false;
                // Nothing changes the code while these calls run: compared once.
                // The room run_plan_steps looks at is within what was checked
                // above (each level raises the top by its arguments and
                // locals, far fewer cells than it counts, and pushes no
                // frame); the global slots, which only grow, are looked at
                // here.
                if (plan->epoch != frameless_epoch) {
                    if (plan->remake || !plan_matches(*plan) || ready_q(*plan) ||
                        plan->global_limit > context::global_slots_now().count)
                        return false;
                    plan->epoch = frameless_epoch;
                }
            }
            // A plan given up on lately is skipped for some calls. Only
            // planned_call changes `skip`, and it moves the epoch before
            // setting it, so a plan found here with none stays so for the
            // rest of the run.
            if (plan && plan->skip > 0) return false;
            call.callee = plan;
            call.epoch = frameless_epoch;
            if (plan && plan->forward.calls && !call.named) {
                call.epoch = frameless_epoch | FORWARD_EPOCH;
                const i32 f = forwarded_call(call, values, out);
                if (f >= 0) return f != 0;
            }
        }
    }
    if (call.cache.w3 & PLAN_TYPED_ARGS) {
        // (The cache's typesets as read into the plan: a refused argument
        // sends the call to the full path, which raises the error.)
        for (i32 k = 0; k < i32(call.lead); k++) {
            const u32 t = TYPE_OF(values + k);
            if (t >= 64 || !((call.arg_types[k] >> t) & 1)) return false;
        }
    }
    Cell* const result = values + call.lead + call.extra;
    // A body that only forwards its arguments to a leaf call reads no cell
    // of the frame but theirs: the call is made over them, the frame's
    // other cells and its context left as they are.
    if (call.cache.w3 & PLAN_REFINEMENTS) {
        if (ZIR_LIKELY(call.laid_ok)) {
            for (i32 k = 0; k < i32(call.extra); k++) values[call.lead + k] = call.laid[k];
        } else {
            lay_out_refinements(values + call.lead, call.cache.w2, call.lead);
        }
        if (ZIR_UNLIKELY(call.sets > call.laid_sets)) name_refinements(call, values);
    } else if (call.extra > 0) {
        values[call.lead] = logic::false_value;
        for (i32 k = 1; k < i32(call.extra); k++) values[call.lead + k] = none::value;
    }
    Cell* ctx = context::cell_of(call.fn.w1);
    const u32 saved_values = ctx->w2, saved_context = hot_context;
    Cell* const saved_hot = hot_values;
    Cell* const saved_top = stack::top;
    context::set_stack_values(ctx, values);
    hot_context = call.fn.w1;
    hot_values = values;
    bool done;
    if (plan) {
        Cell* const saved_arguments = stack::arguments;
        stack::arguments = result;
        stack::top = result;
        frameless_depth = depth;
        done = run_plan_steps<true, true>(plan);
        frameless_depth = depth - 1;
        stack::arguments = saved_arguments;
        if (ZIR_UNLIKELY(!done || plan->walked != 0)) ends_walked(plan, done);
        *out = *result;
    } else {
        stack::top = result;
        done = plain_block_value(&call.body, out);
    }
    ctx->w2 = saved_values;
    hot_context = saved_context;
    hot_values = saved_hot;
    stack::top = saved_top;
    return done;
}

}  // namespace

namespace plans {

// The call of a function as plain_call takes it (arguments plain, none
// unset, no refinement), whose body a plan takes whole without storing
// anything or walking any block (BodyPlan::frameless): an `if`, `unless`
// or `either` on a plain condition choosing a plain expression or a
// `return` of one, and plain expressions. Nothing in that can fail, call
// anything or be seen, so no frame is opened: the arguments and locals are
// laid out where the frame would have them, a result cell above them, and
// the plan runs with the function's context pointing there. The plan is
// compared with the body's cells at every call. Answers the position after
// the arguments, or -1, having done nothing, whenever the plan would have
// handed anything to the walk (the full call then runs).
bool frameless_refused(const Cell* body) {
    if (TYPE_OF(body) != TYPE_BLOCK) return true;
    const BodyPlan* plan = call_plan_entry(body);
    // (A plan waiting for a native's first call is made again after it.)
    return plan && plan->node == body->w2 && plan->head == i32(body->w1) && plan->type == TYPE_BLOCK &&
           !plan->frameless && plan->waiting < 0;
}

// The plan of a body known to need its frame, not made: it names the body
// and refuses every call without a frame, as such a plan does (forget's
// emptied plan, naming the body).
void refusing_plan(BodyPlan& plan, const Cell* body) {
    plan.settled = false;
    plan.statements = 0;
    plan.frameless = plan.nestable = plan.inner_loops = false;
    plan.waiting = -1;
    plan.native_waits = 0;
    cell::init(&plan.waiting_method, TYPE_UNSET);
    plan.kept.clear();
    plan.calls.clear();
    plan.natives.clear();
    plan.parens.clear();
    plan.slices.clear();
    plan.cells.clear();
    plan.steps.clear();
    plan.ops.clear();
    plan.code.clear();
    plan.walked = 0;
    plan.node = body->w2;
    plan.head = i32(body->w1);
    plan.type = TYPE_BLOCK;
    plan.library = library_q(body);
}

// make_plan for a call without a frame, the frame's `count` cells laid out
// at `values`: the body's stores of plain values into them are made while
// the plan is made (frame_making), and the cells put back after.
[[gnu::noinline]] void make_frame_plan(BodyPlan& plan, const Cell* body, Cell* values, i32 count) {
    Cell saved[PLAN_CALL_ARGS + PLAN_CALL_LOCALS];
    if (count < 0 || count > PLAN_CALL_ARGS + PLAN_CALL_LOCALS) {
        make_plan(plan, body);
        return;
    }
    std::memcpy(saved, values, size_t(count) * sizeof(Cell));
    const BodyPlan* const outer = frame_making;
    frame_making = &plan;
    make_plan(plan, body);
    frame_making = outer;
    std::memcpy(values, saved, size_t(count) * sizeof(Cell));
}

void body_copied(const Cell* fn, const Cell* source) {
    if (TYPE_OF(fn) != TYPE_FUNCTION || TYPE_OF(source) != TYPE_BLOCK) return;
    const Cell* body = series::head_cells(node_buffer(fn->w3)) + function::RECORD_BODY;
    if (TYPE_OF(body) != TYPE_BLOCK) return;
    BodySource& s = copied_from[source_index(body->w2)];
    s.copy = body->w2;
    s.node = source->w2;
    s.head = i32(source->w1);
    s.length = series::rest_length(source);
    s.cycles = collector::stats.cycles;
}

i32 planned_call(Cell* slot, const Code& code, i32 p, bool push, i32 lead, i32 extra, const Cell* body,
                 u32 refined, i32 laid) {
    if (TYPE_OF(body) != TYPE_BLOCK) return -1;
    BodyPlan*& entry = call_plan_entry(body);
    BodyPlan* plan = entry;
    const bool known = plan && plan->node == body->w2 && plan->head == i32(body->w1) && plan->type == TYPE_BLOCK;
    if (known && !plan->frameless && !ready_q(*plan)) {
        if (plan->waiting >= 0 && ++plan->native_waits >= NATIVE_WAITS) plan->waiting = -1;
        return -1;
    }
    if (known && plan->skip > 0) {
        plan->skip--;
        return -1;
    }
    const i32 q = laid >= 0 ? laid : plain_arguments(slot, code, p, lead, extra, refined);
    if (q < 0) return -1;
    Cell* values = slot + 1;
    Cell* const result = values + lead + extra;
    Cell* ctx = context::cell_of(slot->w1);
    const u32 saved_values = ctx->w2, saved_context = hot_context;
    Cell* const saved_hot = hot_values;
    Cell* const saved_top = stack::top;
    Cell* const saved_arguments = stack::arguments;
    stack::arguments = result;
    stack::top = result;
    context::set_stack_values(ctx, values);
    hot_context = slot->w1;
    hot_values = values;
    // The plan is made with the arguments in place: it reads the words'
    // values as the walk would.
    if (!known) {
        if (plan && plan->hits > 0) {
            plan->hits--;
            plan = nullptr;
        } else {
            if (!plan) plan = entry = new BodyPlan;
            const BodySource* from = copied_source(body);
            if (from && source_framed_q(*from)) {
                refusing_plan(*plan, body);
            } else {
                make_frame_plan(*plan, body, values, lead + extra);
                if (from) {
                    BodySource& framed = framed_sources[source_index(from->node)];
                    if (!plan->frameless && plan->waiting < 0) framed = *from;
                    else if (same_source(framed, *from)) framed.node = 0;
                }
            }
            plan->hits = 0;
            plan->skip = plan->span = 0;
        }
    } else if (plan->remake || !plan_matches(*plan) || ready_q(*plan)) {
        make_frame_plan(*plan, body, values, lead + extra);
        plan->skip = plan->span = 0;
    }
    bool done = false;
    if (plan && plan->frameless) {
        frameless_epoch++;
        plan_runs++;
        plan->epoch = frameless_epoch;
        frameless_top = result;
        done = (plan->forward.calls && forward_value(*plan, values, lead, slot->w1, result, result)) ||
               run_plan_steps<true>(plan);
        if (ZIR_UNLIKELY(!done || plan->walked != 0)) ends_walked(plan, done);
        if (plan->hits < 64) plan->hits++;
        if (!done && !plan->remake) {
            plan->span = plan->span ? std::min(plan->span * 2, 1 << 16) : 16;
            plan->skip = plan->span;
        } else if (plan->calls.empty()) {
            // A plan of no call gives up where a value it meets is not
            // plain (a chosen block's `return` of a call, an argument's
            // type): the calls given up in a row are what it waits for.
            plan->span = 0;
        }
    }
    const Cell value = *result;
    ctx->w2 = saved_values;
    hot_context = saved_context;
    hot_values = saved_hot;
    stack::arguments = saved_arguments;
    stack::top = saved_top;
    if (!done) return -1;
    if (push) {
        *slot = value;
        stack::top = slot + 1;
    } else {
        stack::set_last_top(&value);
    }
    return q;
}

}  // namespace plans

// --- The collector's roots -------------------------------------------------------------------

namespace {

void mark_plan(const BodyPlan* plan) {
    if (!plan) return;
    if (!plan->kept.empty()) collector::mark_values(plan->kept.data(), plan->kept.data() + plan->kept.size());
    for (const PlanCall& call : plan->calls) collector::mark_values(&call.fn, &call.fn + 1);
}

// What every plan names, kept alive (see BodyPlan::kept).
void mark_plans() {
    for (const BodyPlan* plan : plan_cache) mark_plan(plan);
    for (const BodyPlan* plan : call_plans) mark_plan(plan);
    for (const BodyPlan* plan : gather_plans) mark_plan(plan);
}

// A plan emptied: it names nothing and matches no body until made again.
void forget(BodyPlan* plan) {
    if (!plan) return;
    plan->node = 0;
    plan->type = TYPE_UNSET;
    plan->settled = false;
    plan->statements = 0;
    plan->frameless = plan->nestable = false;
    plan->waiting = -1;
    cell::init(&plan->waiting_method, TYPE_UNSET);
    plan->kept.clear();
    plan->calls.clear();
    plan->slices.clear();
    plan->cells.clear();
}

}  // namespace

namespace plans {

void make_unseen_rows() {
    for (const char* name : {"not", "negative?", "positive?"}) {
        Cell w = *word::load(name);
        const Cell fn = *context::get(&w);
        if (TYPE_OF(&fn) != TYPE_NATIVE || !(fn.header & native::BUILT_IN) || known_row(&fn) ||
            (fn.w1 != UNSEEN_NOT_SLOT && fn.w1 != UNSEEN_NEGATIVE_SLOT && fn.w1 != UNSEEN_POSITIVE_SLOT))
            continue;
        arg_cache(&fn);
        Cell* cached = series::head_cells(node_buffer(fn.w3)) + 1;
        if (TYPE_OF(cached) == TYPE_BLOCK && !(cached->w3 & PLAN_KNOWN)) make_call_plan(cached, true, &fn);
    }
}

void init() {
    static bool registered = false;
    if (!registered) {
        collector::register_(mark_plans);
        registered = true;
    }
    // A new memory: the nodes the plans name are gone.
    for (BodyPlan* plan : plan_cache) forget(plan);
    for (BodyPlan* plan : call_plans) forget(plan);
    for (BodyPlan* plan : gather_plans) forget(plan);
    std::memset(copied_from, 0, sizeof copied_from);
    std::memset(framed_sources, 0, sizeof framed_sources);
}

}  // namespace plans
}  // namespace interpreter
}  // namespace zir
