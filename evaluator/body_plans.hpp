// The plan engine: what the walk (interpreter.cpp) asks of it.
//
// A block walked again and again (a loop's body, the body of a function
// called often) is read once into a plan: the statements from its head that
// the walk's own shortcuts take, decoded into small operations over a copy
// of the block's cells. Running the plan must leave exactly what the walk
// would leave: the same values stored, the same result, the same frames
// and positions, the same errors raised from the same place.
//
// The rule: a plan may only do what the walk does. It decides with the
// walk's own readers (walk.hpp), takes only statements that cannot fail,
// call user code, allocate or be seen, and gives everything else back;
// but for a native's call by its word with plain arguments, which it hands
// to the walk's own code in the walk's frames (native_statement), and
// after which it compares its cells again.
//
// What running a plan may assume, and when it must give the round back:
// - Its copy of the cells is the block as it is now. The copy is compared
//   with the block's cells before the plan is trusted, and trust is the
//   loop's own (BodyWalk::checked): it lasts only while walk_entries has
//   not moved since that loop compared, that is, while no code but plans'
//   operations has run (every C++ path that writes a block's cells runs
//   inside a walk). Another loop comparing the same plan says nothing to
//   this one.
// - What it knows by identity (a native's record, a function it calls) is
//   kept alive by the plan, so that no node it names is given to another
//   value while it names it.
// - Nothing else runs while its operations run: no user code, no
//   allocation, no collection (a native's call aside: the walk makes it,
//   and the plan goes on only once it found its cells unchanged). What a word holds, which operator or native
//   a word names, a value's type, the room on the stacks are read or
//   checked again by each operation where the walk's shortcut would read or
//   check them.
// - Any check that fails gives the rest of the round back to the walk from
//   the start of the statement being run (nothing of it stored yet), or, in
//   a chosen block, from that block in the frames the full call lays out
//   (walk_from, conditional_block, exit_block). Tracing, a tracing held off
//   by library code, a step budget (for chosen blocks) and a machine stack
//   near its floor send the round to the walk before the plan starts.
// - A call made without a frame (planned_call) runs in a mode where a
//   failing check answers "no" with nothing changed: the full call is then
//   made from its start.
#pragma once

#include "evaluator/interpreter.hpp"

namespace zir {
namespace interpreter {
namespace plans {

// A round of a loop body whose frame is open (`fresh`: just opened) run
// from the body's plan, the plan found or made; false when the body has no
// plan to run this round (the caller walks it). Tracing is off and not
// held, and the machine stack fine.
bool run_round(const Cell* body, BodyWalk* walk, bool fresh);
// A round of a body whose frame is open and whose plan the loop keeps:
// the frame reset and the plan run when it is trusted, the round ended as
// walk_body_again ends it; any other round the general way
// (walk_body_round). Tracing is off and not held, and the machine stack
// fine.
void planned_round(const Cell* body, BodyWalk* walk);
// A block run once by a native that only runs code (catch, try, while's
// condition), its frame just opened as eval_block opens it: its statements
// run from the block's plan as a round of a loop that takes no continue
// (1); 0, having done nothing, when the block has no plan to run now, -1
// when its plan is not worth running for one run (the caller walks it). A
// block met for the first time is walked: its plan is made at its second
// run, so code run once pays for no plan. Tracing is off and not held, and
// the machine stack fine. `body`: the block is a function's body run in the
// frame its call opened; its plan may call natives (a function called
// again and again pays for the comparisons after them), and is run only
// while it takes the body's first statement at least.
i32 run_block(const Cell* block, bool body = false);
// reduce's values of `block` from `p` (before `tail`, its length when
// reduce began; `fresh`: nothing ran since), computed from the block's plan
// as eval_next would leave them, one by one: pushed, new-line flags cleared.
// The position the walk goes on from (what was pushed is the values before
// it), or -1, having done nothing, where the plan has nothing to give from
// `p`. A block is planned when met again.
i32 gather_values(const Cell* block, i32 p, i32 tail, bool fresh);
// The call of the function in `slot` (arguments plain expressions from `p`
// of `code`, `lead` of them, `extra` locals, no refinement) with no frame:
// its body run from a plan that takes it whole without storing anything or
// walking any block. Answers the position after the arguments, the result
// where the full call leaves it, or -1, having done nothing that can be
// seen, when the full call is to be made. `laid` (when not -1): the values
// are laid out already, as plain_arguments lays them out, and the arguments
// end there (a path's refinements named: refined_call).
i32 planned_call(Cell* slot, const Code& code, i32 p, bool push, i32 lead, i32 extra, const Cell* body,
                 u32 refined = 0, i32 laid = -1);
// Whether planned_call would answer -1 at once for the body, whatever the
// arguments: its plan is known and takes no call without a frame.
bool frameless_refused(const Cell* body);
// A function `fn` just made by func (or a native made on it) from the body
// block `source`: its body is a copy of that block. The copies made from
// one block are planned alike, so once one of them is found to need its
// frame, the next ones are not planned for a call without one.
void body_copied(const Cell* fn, const Cell* source);
// The argument caches and rows of the runtime's own `not`, `negative?` and
// `positive?` that their global words hold. The walk answers their calls
// itself (sign_or_not_at), so no call makes them as a first call makes any
// other native's, and a plan finds a native's leaf row by them
// (plan_leaf_at): without one, these calls would be taken as tests the
// walk's reader answers, at twice the cost. Run once the library is loaded.
void make_unseen_rows();
// Start-up and memory resets: the plans forgotten, what they name kept
// alive by the collector from then on.
void init();

}  // namespace plans
}  // namespace interpreter
}  // namespace zir
