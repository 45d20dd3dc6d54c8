// The stack entries of the 62 action slots (action_entries.cpp) and the
// action words: what the interpreter, the natives and start-up need of the
// actions beyond their dispatch (datatypes/actions.hpp).
#pragma once

#include "datatypes/actions.hpp"

namespace zir {
namespace actions {

// Fills the action table with the stack entries (start-up).
void register_();

// pick's answer for an integer's element of a block (none's cell out of
// range), as pick_star finds it where the element lies, with no frame;
// null for any other call, which pick_star makes the typed way.
const Cell* pick_of_block(const Cell* series, const Cell* index);

// Leaf answers (leaf_calls.hpp's `answers`) of pick and length?, with their
// arguments at `args`: pick_of_block's element copied to `out`, and the
// count length_q_star writes over its argument written to `out` instead
// (the argument left as it is). False, having written nothing, for any
// call the stack entry makes another way.
bool pick_in_block(const Cell* args, Cell* out);
bool length_of_series(const Cell* args, Cell* out);
// poke of an integer's element of a block (not a hash!) no object owns,
// within its length, its arguments at `args`: the store poke_star makes
// there in place, the value poked copied to `out`. It allocates nothing,
// raises nothing and tells no one. False, having done nothing, for any call
// the stack entry makes another way.
bool poke_in_block(const Cell* args, Cell* out);
// The store an action's stack entry makes first when, for the values at
// `args`, it allocates, raises, runs and tells nothing (poke_in_block's
// kind): a call of `fn` by its word with `lead` arguments and no
// refinement, made in place with its answer in `out`, or false having done
// nothing. Null for an action (or native) with no such store: poke of a
// block's element; put of a key a map! has; append or insert of one cell
// into a block! with room for it; clear and remove (one element) of a
// series no object owns that keeps no index.
using InPlace = bool (*)(const Cell* args, Cell* out);
// append/only and insert/only of one value into a block! with room for it
// (their refinement's call laid out as its path lays it out: the series,
// then the value), as in_place_entry's stores make theirs.
bool append_only_in_block(const Cell* args, Cell* out);
bool insert_only_in_block(const Cell* args, Cell* out);
InPlace in_place_entry(const Cell* fn, i32 lead);
// The datatypes of the first argument for which each action's in-place
// store may be made, by the action's slot: a plan's statement refused for
// any other is left to the full call from then on.
extern u64 in_place_masks[ACTION_SLOTS + 1];
inline bool in_place_takes(const Cell* fn, u32 type) { return (in_place_masks[fn->w1] >> (type & 63)) & 1; }

// --- Stack entries ------------------------------------------------------------------
// One per slot, named after the action's word; see action::StackEntry.

void make_star(const i32* r);
void random_star(const i32* r);
void reflect_star(const i32* r);
void to_star(const i32* r);
void form_star(const i32* r);
void mold_star(const i32* r);
void eval_path_star(const i32* r);
void compare_star(const i32* r);
void absolute_star(const i32* r);
void add_star(const i32* r);
void divide_star(const i32* r);
void multiply_star(const i32* r);
void negate_star(const i32* r);
void power_star(const i32* r);
void remainder_star(const i32* r);
void round_star(const i32* r);
void subtract_star(const i32* r);
void even_q_star(const i32* r);
void odd_q_star(const i32* r);
void and_tilde_star(const i32* r);
void complement_star(const i32* r);
void or_tilde_star(const i32* r);
void xor_tilde_star(const i32* r);
void append_star(const i32* r);
void at_star(const i32* r);
void back_star(const i32* r);
void change_star(const i32* r);
void clear_star(const i32* r);
void copy_star(const i32* r);
void find_star(const i32* r);
void head_star(const i32* r);
void head_q_star(const i32* r);
void index_q_star(const i32* r);
void insert_star(const i32* r);
void length_q_star(const i32* r);
void move_star(const i32* r);
void next_star(const i32* r);
void pick_star(const i32* r);
void poke_star(const i32* r);
void put_star(const i32* r);
void remove_star(const i32* r);
void reverse_star(const i32* r);
void select_star(const i32* r);
void sort_star(const i32* r);
void skip_star(const i32* r);
void swap_star(const i32* r);
void tail_star(const i32* r);
void tail_q_star(const i32* r);
void take_star(const i32* r);
void trim_star(const i32* r);
void create_star(const i32* r);
void close_star(const i32* r);
void delete_star(const i32* r);
void modify_star(const i32* r);
void open_star(const i32* r);
void open_q_star(const i32* r);
void query_star(const i32* r);
void read_star(const i32* r);
void rename_star(const i32* r);
void update_star(const i32* r);
void write_star(const i32* r);

// Calls a slot's stack entry with its refinement integers (all absent when
// null): for C++ callers holding the arguments on the stack.
void call_star(u32 slot, const i32* refinements = nullptr);

// --- Action words -------------------------------------------------------------------

// The number of refinements of each slot's spec (0 for the slots without a
// word).
i32 refinement_count(u32 slot);
// Appends the values of a spec text to the block (a cell that does not move):
// "doc strings", words, /refinements, set-words (`return:`) and [blocks] of
// them. The words are the global ones; refinements are unbound. In a type
// block (`types`), the name of a datatype not registered is left out. `p`
// ends past the text, or past the `]` that closes a nested block.
void read_spec(Cell* block, const char*& p, bool types);
// Defines the global words of the actions (action! values over spec blocks
// built from the table of specs) and, before them, the datatype words and
// the standard typesets the specs name. The host tool and the tests run it;
// the program's start-up from its image runs only the first part, the image
// defining the action and native words.
void define_words();
void define_datatype_words();

}  // namespace actions
}  // namespace zir
