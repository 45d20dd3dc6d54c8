// The stack entries of the 62 action slots: each reads its arguments from the
// value stack and its refinements from the integers it is given, converts
// them for the typed entry of its slot (datatypes/actions.cpp) and leaves the answer in
// the result cell. The direct slots hand the stack to the implementation
// itself.
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include <cstring>
#include "datatypes/datatype.hpp"
#include "datatypes/error.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/map.hpp"
#include "datatypes/none.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "evaluator/action_entries.hpp"
#include "runtime/fire.hpp"
#include "runtime/hash_table.hpp"

namespace zir {
namespace actions {

namespace {

inline Cell* arg(i32 i) { return stack::arguments + i; }
// A refinement with an argument: its cell, or null when absent.
inline Cell* ref(const i32* r, i32 i) { return r[i] < 0 ? nullptr : stack::arguments + r[i]; }
// A refinement without an argument.
inline bool flag(const i32* r, i32 i) { return r[i] >= 0; }

// The answer of a typed entry becomes the result (form R; implementations
// that write the result cell themselves answer it).
inline void result(const Cell* answer) {
    if (answer != stack::arguments) stack::set_last(answer);
}

// `script expect-arg` for an argument value, naming the caller and the
// argument's word (by position in the caller's spec when `word` is null).
[[noreturn]] void expect_arg(const Cell* value, i32 position, const Cell* word) {
    Cell caller, type, name;
    stack::caller_name(&caller);
    datatype::make_at(&type, TYPE_OF(value));
    if (word) name = *word;
    else error::call_argument_of(&caller, position, &name);
    fire(ERR_SCRIPT, "expect-arg", &caller, &type, &name);
}

// The field arguments of reflect and modify are words.
inline void check_word(i32 i) {
    if (!any_word_q(TYPE_OF(arg(i)))) expect_arg(arg(i), i, nullptr);
}

// The typed entry of a slot for the first argument, found before the
// arguments are read for it: the entry is called with nothing kept across
// the lookup (the typed wrappers of actions.cpp keep every argument).
template <typename F>
[[gnu::always_inline]] inline F typed(u32 slot) {
    return get<F>(arg(0), slot);
}

// The block's own find and select, which every block type but those with
// entries of their own shares.
const action::Generic block_find = reinterpret_cast<action::Generic>(&block::find);
const action::Generic block_select = reinterpret_cast<action::Generic>(&block::select);
const action::Generic block_copy = reinterpret_cast<action::Generic>(&block::copy);
const action::Generic series_copy = reinterpret_cast<action::Generic>(&series::copy);
const action::Generic series_pick = reinterpret_cast<action::Generic>(&series::pick);
const action::Generic series_poke = reinterpret_cast<action::Generic>(&series::poke);
const action::Generic series_length_q = reinterpret_cast<action::Generic>(&series::length_q);
const action::Generic map_put = reinterpret_cast<action::Generic>(&map::put);

inline void direct(u32 slot) { typed<action::Direct>(slot)(); }

// mold and form: the result is a fresh string; /part limits it.
template <typename Render>
void render_star(Cell* part_arg, Render render) {
    // The /part cell lies above the first argument, where the buffer goes.
    Cell part_copy;
    const Cell* part = nullptr;
    if (part_arg) {
        part_copy = *part_arg;
        part = &part_copy;
    }
    i32 limit = part ? integer::get(part) : -1;
    if (part && limit < 1) {
        string::make_at(stack::arguments, 1, 1);
        stack::keep();
        return;
    }
    stack::keep();
    Cell* buffer = stack::push_slot();
    cell::init(buffer, TYPE_UNSET);
    string::make_at(buffer, 16, 1);
    render(stack::arguments, buffer, part, part ? limit : PART_UNLIMITED);
    if (part) string::truncate_from(buffer, limit);
    stack::set_last(buffer);
    stack::keep();
}

}  // namespace

void make_star(const i32*) { result(make(arg(0), arg(1))); }
void random_star(const i32* r) { result(random(arg(0), flag(r, 0), flag(r, 1), flag(r, 2))); }

void reflect_star(const i32*) {
    check_word(1);
    result(reflect(arg(0), i32(arg(1)->w2)));
}

void to_star(const i32*) { result(to(arg(0), arg(1))); }

void form_star(const i32* r) {
    render_star(ref(r, 0), [](Cell* value, Cell* buffer, const Cell* part, i32 budget) {
        form(value, buffer, part, budget);
    });
}

void mold_star(const i32* r) {
    bool only = flag(r, 0), all = flag(r, 1), flat = flag(r, 2);
    render_star(ref(r, 3), [=](Cell* value, Cell* buffer, const Cell* part, i32 budget) {
        mold(value, buffer, only, all, flat, part, budget, 0);
    });
}

void eval_path_star(const i32* r) {
    Cell* value = r && r[0] > 0 ? arg(2) : nullptr;
    Cell* parent = arg(0);
    auto f = reinterpret_cast<action::EvalPath>(get_action_checked(parent, ACT_EVAL_PATH, nullptr, arg(1), 0));
    result(f(parent, arg(1), value, nullptr, nullptr, nullptr, -1, false, false, true, false));
}

void compare_star(const i32* r) { compare_op(r ? r[0] : COMP_EQUAL); }

void absolute_star(const i32*) { direct(ACT_ABSOLUTE); }
void add_star(const i32*) { direct(ACT_ADD); }
void divide_star(const i32*) { direct(ACT_DIVIDE); }
void multiply_star(const i32*) { direct(ACT_MULTIPLY); }
void negate_star(const i32*) { result(negate(arg(0))); }
void power_star(const i32*) { direct(ACT_POWER); }
void remainder_star(const i32*) { direct(ACT_REMAINDER); }

void round_star(const i32* r) {
    result(round(arg(0), ref(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), flag(r, 4), flag(r, 5), flag(r, 6)));
}

void subtract_star(const i32*) { direct(ACT_SUBTRACT); }
void even_q_star(const i32*) { logic::make_at(arg(0), even_q(arg(0))); }
void odd_q_star(const i32*) { logic::make_at(arg(0), odd_q(arg(0))); }
void and_tilde_star(const i32*) { direct(ACT_AND_T); }
void complement_star(const i32*) { result(complement(arg(0))); }
void or_tilde_star(const i32*) { direct(ACT_OR_T); }
void xor_tilde_star(const i32*) { direct(ACT_XOR_T); }

namespace {

// append and insert: /part and /dup as counts; nothing to do leaves the
// series as the action would answer it unchanged.
void insert_star(const i32* r, bool append_) {
    // One value appended to a block, with no refinement or with /only alone
    // (a block then kept as one cell): block::insert's own first case,
    // without the dispatch.
    if (append_ && TYPE_OF(arg(0)) == TYPE_BLOCK && r[0] < 0 && r[2] < 0 &&
        (r[1] >= 0 || !any_block_q(TYPE_OF(arg(1)))) && block::insert_one_q(arg(0), arg(1), true, 0))
        return;
    Cell* part = ref(r, 0);
    Cell* dup = ref(r, 2);
    if ((part || dup) && !series::insert_counts(arg(1), part, dup)) {
        if (append_ && any_series_q(TYPE_OF(arg(0)))) arg(0)->w1 = 0;
        return;
    }
    Cell* series = arg(0);
    auto f = get<action::Insert>(series, append_ ? ACT_APPEND : ACT_INSERT);
    result(f(series, arg(1), part, flag(r, 1), dup, append_));
}

}  // namespace

void append_star(const i32* r) { insert_star(r, true); }
void at_star(const i32*) { direct(ACT_AT); }
void back_star(const i32*) { direct(ACT_BACK); }

void change_star(const i32* r) {
    Cell* part = ref(r, 0);
    Cell* dup = ref(r, 2);
    if (!series::change_counts(arg(0), part, dup)) return;
    result(change(arg(0), arg(1), part, flag(r, 1), dup));
}

void clear_star(const i32*) { result(clear(arg(0))); }

void copy_star(const i32* r) {
    Cell* types = ref(r, 2);
    if (types && TYPE_OF(types) != TYPE_DATATYPE && TYPE_OF(types) != TYPE_TYPESET) {
        Cell kind;
        series::make_word(&kind, symbol::make("kind"));
        expect_arg(types, 0, &kind);
    }
    if ((r[0] & r[1] & r[2]) < 0) {
        // No refinement: the type's own entry, found inline. A series copy
        // (a block's shallow copy is one) reads all of its source before it
        // writes its answer, and the source cell, the argument, is kept
        // while the copy allocates: the answer is written over it.
        const auto f = typed<action::Copy>(ACT_COPY);
        const auto g = reinterpret_cast<action::Generic>(f);
        if (g == block_copy || g == series_copy) return result(series::copy_rest(arg(0), arg(0)));
        Cell* destination = stack::push_slot();
        cell::init(destination, TYPE_UNSET);
        return result(f(arg(0), destination, nullptr, false, nullptr));
    }
    Cell* destination = stack::push_slot();
    cell::init(destination, TYPE_UNSET);
    result(copy(arg(0), destination, ref(r, 0), flag(r, 1), types));
}

namespace {

[[gnu::noinline]] void find_typed(const i32* r) {
    result(typed<action::Find>(ACT_FIND)(arg(0), arg(1), ref(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), flag(r, 4), ref(r, 5), ref(r, 6),
                flag(r, 7), flag(r, 8), flag(r, 9), flag(r, 10)));
}

}  // namespace

void find_star(const i32* r) {
    // No refinement used but /case and /tail (every other position
    // negative): text in text, and with neither of those one value in a
    // block, go straight to the search, without the typed entry's dozen
    // arguments.
    const i32 others = r[0] & r[1] & r[3] & r[4] & r[5] & r[6] & r[7] & r[8] & r[10];
    if ((others & r[2] & r[9]) < 0) {
        const u32 t = TYPE_OF(arg(0));
        if (t == TYPE_STRING) {
            if (Cell* found = string::find_plain_text(arg(0), arg(1))) return result(found);
        } else if (any_block_q(t) && datatype::table[t][ACT_FIND - 1] == block_find) {
            if (Cell* found = block::find_plain(arg(0), arg(1))) return result(found);
        }
    } else if (others < 0) {
        if (Cell* found = string::find_refined_text(arg(0), arg(1), flag(r, 2), flag(r, 9))) return result(found);
    }
    find_typed(r);
}

void head_star(const i32*) { direct(ACT_HEAD); }
void head_q_star(const i32*) { direct(ACT_HEAD_Q); }
void index_q_star(const i32*) { direct(ACT_INDEX_Q); }
void insert_star(const i32* r) { insert_star(r, false); }

namespace {
// A series whose datatype counts its length as every series does: the
// count read in place, the integer written to `out` as series::length_q and
// integer::make_at leave it over the argument (a head past the tail moved
// to the tail first), without their two calls. False for any other value.
[[gnu::always_inline]] inline bool series_length(const Cell* series, Cell* out) {
    if (datatype::table[TYPE_OF(series)][ACT_LENGTH_Q - 1] != series_length_q) return false;
    const i32 abs = series::abs_length(series::buffer_of(series));
    u32 head = series->w1;
    i32 n = abs - series::head_index(series);
    if (n < 0) {
        head = u32(abs);
        n = 0;
    }
    cell::store(out, (series->header & ~TYPE_MASK) | TYPE_INTEGER, head, u32(n), series->w3);
    return true;
}
}  // namespace

bool length_of_series(const Cell* args, Cell* out) { return series_length(args, out); }

void length_q_star(const i32*) {
    Cell* series = arg(0);
    if (series_length(series, series)) return;
    i32 n = typed<action::Length>(ACT_LENGTH_Q)(arg(0));
    if (n < 0) cell::init(arg(0), TYPE_NONE);
    else integer::make_at(arg(0), n);
}

void move_star(const i32* r) { result(move(arg(0), arg(1), ref(r, 0))); }
void next_star(const i32*) { direct(ACT_NEXT); }
namespace {
// An integer's element of a block, which series::pick answers where it
// lies: read in place (none's cell out of range). Null for any other call.
[[gnu::always_inline]] inline const Cell* block_pick(const Cell* series, const Cell* index) {
    const u32 t = TYPE_OF(series);
    if (any_block_q(t) && TYPE_OF(index) == TYPE_INTEGER && datatype::table[t][ACT_PICK - 1] == series_pick) {
        const i64 n = integer::get(index);
        const i64 at = n > 0 ? i64(series->w1) + n - 1 : i64(series->w1) + n;
        SeriesBuffer* s = node_buffer(series->w2);
        // (A block's buffer holds cells.)
        static_assert(sizeof(Cell) == 16);
        if (n == 0 || at < 0 || at >= i64(series::used_bytes(s) >> 4)) return &none::value;
        return series::head_cells(s) + at;
    }
    return nullptr;
}
}  // namespace

const Cell* pick_of_block(const Cell* series, const Cell* index) { return block_pick(series, index); }

bool pick_in_block(const Cell* args, Cell* out) {
    const Cell* r = block_pick(args, args + 1);
    if (!r) return false;
    *out = *r;
    return true;
}

void pick_star(const i32*) {
    if (const Cell* r = block_pick(arg(0), arg(1))) return result(r);
    result(typed<action::Pick>(ACT_PICK)(arg(0), index_of(arg(1)), arg(1)));
}

namespace {
// An integer's element of a block no object owns, within its length: the
// store series::poke makes there (no owner to tell, nothing to refuse), in
// place, `hashed` saying whether a hash! may take it (its table reindexes
// the cell). False, having done nothing, for any other call.
[[gnu::always_inline]] inline bool block_poke(const Cell* series, const Cell* index, const Cell* data,
                                              bool hashed) {
    const u32 t = TYPE_OF(series);
    if (!any_block_q(t) || (!hashed && t == TYPE_HASH) || TYPE_OF(index) != TYPE_INTEGER ||
        datatype::table[t][ACT_POKE - 1] != series_poke)
        return false;
    SeriesBuffer* s = node_buffer(series->w2);
    // (index_of's answer for an integer, without its call.)
    const i32 n = integer::get(index);
    const i64 at = n > 0 ? i64(series->w1) + n - 1 : i64(series->w1) + n;
    // (A block's buffer holds cells.)
    static_assert(sizeof(Cell) == 16);
    if ((s->flags & SERIES_OWNED) || n == 0 || at < 0 || at >= i64(series::used_bytes(s) >> 4)) return false;
    // (element_store's block store.)
    const Cell value = *data;
    if (hashed) series::index_drop(series, i32(at), i32(at) + 1);
    series::head_cells(s)[at] = value;
    if (hashed) series::index_put(series, i32(at), i32(at) + 1);
    return true;
}
}  // namespace

bool poke_in_block(const Cell* args, Cell* out) {
    if (!block_poke(args, args + 1, args + 2, false)) return false;
    *out = args[2];
    return true;
}

namespace {
const action::Generic series_clear = reinterpret_cast<action::Generic>(&series::clear);
const action::Generic series_remove = reinterpret_cast<action::Generic>(&series::remove);
const action::Generic block_insert = reinterpret_cast<action::Generic>(&block::insert);

// A series whose buffer no object owns and that keeps no index: its
// clear, remove and one cell's insert tell no one and reindex nothing.
inline bool quiet_series_q(const Cell* series) {
    return !(series::buffer_of(series)->flags & SERIES_OWNED) && !series::indexed_q(series);
}

// append of one value that is no block to a block!: append_star's own
// first case (block::insert_one_q), which needs room for the cell.
bool append_in_block(const Cell* args, Cell* out) {
    if (TYPE_OF(args) != TYPE_BLOCK || any_block_q(TYPE_OF(args + 1))) return false;
    Cell series = *args;
    if (!block::insert_one_q(&series, args + 1, true, 0)) return false;
    *out = series;
    return true;
}

// insert of one value that is no block into a block!: block::insert's
// first case, its head clamped to the tail as insert clamps it.
bool insert_in_block(const Cell* args, Cell* out) {
    if (TYPE_OF(args) != TYPE_BLOCK || datatype::table[TYPE_BLOCK][ACT_INSERT - 1] != block_insert ||
        any_block_q(TYPE_OF(args + 1)))
        return false;
    Cell series = *args;
    const i32 h = series::clamp_head(&series);
    if (!block::insert_one_q(&series, args + 1, false, h < 0 ? 0 : h)) return false;
    *out = series;
    return true;
}

}  // namespace

// append/only and insert/only of one value (a block too, kept as one cell)
// into a block! with room for it: block::insert's first case, which the
// full call reaches with no /part and no /dup (the head clamped to the
// tail as insert clamps it).

bool append_only_in_block(const Cell* args, Cell* out) {
    if (TYPE_OF(args) != TYPE_BLOCK || datatype::table[TYPE_BLOCK][ACT_APPEND - 1] != block_insert) return false;
    Cell series = *args;
    if (!block::insert_one_q(&series, args + 1, true, 0)) return false;
    *out = series;
    return true;
}

bool insert_only_in_block(const Cell* args, Cell* out) {
    if (TYPE_OF(args) != TYPE_BLOCK || datatype::table[TYPE_BLOCK][ACT_INSERT - 1] != block_insert) return false;
    Cell series = *args;
    const i32 h = series::clamp_head(&series);
    if (!block::insert_one_q(&series, args + 1, false, h < 0 ? 0 : h)) return false;
    *out = series;
    return true;
}

namespace {

// clear of a series whose entry is series::clear: its work without the
// owner's notices and the index, which a quiet series has none of.
bool clear_in_series(const Cell* args, Cell* out) {
    const u32 t = TYPE_OF(args);
    if (!any_series_q(t) || datatype::table[t][ACT_CLEAR - 1] != series_clear || !quiet_series_q(args))
        return false;
    Cell series = *args;
    // (A head past the tail is moved to the tail, as the answer shows it.)
    if (series::get_length(&series, false) >= 1) {
        const series::Span span = series::fit(&series, series::head_index(&series), series::TO_TAIL);
        SeriesBuffer* s = series::buffer_of(&series);
        s->tail = s->offset + u32(i64(span.at) << series::shift_of(s));
    }
    *out = series;
    return true;
}

// remove of one element (no refinement) of a series whose entry is
// series::remove, the same way.
bool remove_in_series(const Cell* args, Cell* out) {
    const u32 t = TYPE_OF(args);
    if (!any_series_q(t) || datatype::table[t][ACT_REMOVE - 1] != series_remove || !quiet_series_q(args))
        return false;
    const series::Span span = series::fit(args, series::head_index(args), 1);
    if (span.n > 0) {
        SeriesBuffer* s = series::buffer_of(args);
        const i32 abs = series::abs_length(s);
        const u32 shift = series::shift_of(s);
        if (abs - span.at - 1 > 0)
            std::memmove(series::element_at(s, span.at), series::element_at(s, span.at + 1),
                         size_t(i64(abs - span.at - 1) << shift));
        s->tail -= 1u << shift;
    }
    *out = *args;
    return true;
}

// put_in_map's key the map lacks, added by map::add_absent. (Out of line
// and reached by a tail call: put_in_map, for the common present key, keeps
// no frame of its own.)
[[gnu::noinline]] bool put_absent_in_map(const Cell* args, Cell* out) {
    if (!map::add_absent(args, args + 1, args + 2)) return false;
    *out = args[2];
    return true;
}

// put of a key a map! has (no /case), found by the table's inline probe:
// the store put_star makes first, a dead pair revived; or of a key it lacks
// that map::add_absent adds where nothing collects or raises. A key the
// probe cannot decide, or any other the map lacks, goes the typed way.
bool put_in_map(const Cell* args, Cell* out) {
    if (TYPE_OF(args) != TYPE_MAP || datatype::table[TYPE_MAP][ACT_PUT - 1] != map_put) return false;
    Cell* pair;
    if (!hash_table::find_map_decided(args->w3, args + 1, COMP_EQUAL, &pair)) return false;
    if (ZIR_UNLIKELY(!pair)) return put_absent_in_map(args, out);
    map::store_at(args, pair, args + 2);
    *out = args[2];
    return true;
}
}  // namespace

u64 in_place_masks[ACTION_SLOTS + 1];

namespace {
// in_place_masks as each entry above takes its first argument. (A plan's
// statement refused once for a first argument outside its mask takes the
// plain call's step from then on: native_step.)
void fill_in_place_masks() {
    u64 blocks = 0, series = 0;
    for (u32 t = 0; t < TYPE_TOTAL && t < 64; t++) {
        if (any_block_q(t) && t != TYPE_HASH) blocks |= u64(1) << t;
        if (any_series_q(t)) series |= u64(1) << t;
    }
    in_place_masks[ACT_POKE] = blocks;
    in_place_masks[ACT_PUT] = u64(1) << TYPE_MAP;
    in_place_masks[ACT_APPEND] = in_place_masks[ACT_INSERT] = u64(1) << TYPE_BLOCK;
    in_place_masks[ACT_CLEAR] = in_place_masks[ACT_REMOVE] = series;
}
}  // namespace

InPlace in_place_entry(const Cell* fn, i32 lead) {
    if (TYPE_OF(fn) != TYPE_ACTION) return nullptr;
    switch (fn->w1) {
        case ACT_POKE: return lead == 3 ? poke_in_block : nullptr;
        case ACT_PUT: return lead == 3 ? put_in_map : nullptr;
        case ACT_APPEND: return lead == 2 ? append_in_block : nullptr;
        case ACT_INSERT: return lead == 2 ? insert_in_block : nullptr;
        case ACT_CLEAR: return lead == 1 ? clear_in_series : nullptr;
        case ACT_REMOVE: return lead == 1 ? remove_in_series : nullptr;
        default: return nullptr;
    }
}

void poke_star(const i32*) {
    // Any call block_poke refuses, an error's included, goes the typed way.
    if (!block_poke(arg(0), arg(1), arg(2), true))
        typed<action::Poke>(ACT_POKE)(arg(0), index_of(arg(1)), arg(2), arg(1));
    stack::set_last(arg(2));
}

void put_star(const i32* r) {
    // A key a map! has already, without /case: the store map::put makes
    // into its pair (a dead one revived), which allocates nothing and
    // raises nothing, without the typed entry's search set up for a key
    // put anew. Any other call goes the typed way.
    if (TYPE_OF(arg(0)) == TYPE_MAP && !flag(r, 0) && datatype::table[TYPE_MAP][ACT_PUT - 1] == map_put &&
        map::path_set_present(arg(0), arg(1), arg(2))) {
        stack::set_last(arg(2));
        return;
    }
    result(typed<action::Put>(ACT_PUT)(arg(0), arg(1), arg(2), flag(r, 0)));
}
void remove_star(const i32* r) { result(remove(arg(0), ref(r, 0), ref(r, 1))); }
void reverse_star(const i32* r) { result(reverse(arg(0), ref(r, 0), ref(r, 1))); }

namespace {

[[gnu::noinline]] void select_typed(const i32* r) {
    result(typed<action::Select>(ACT_SELECT)(arg(0), arg(1), ref(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), flag(r, 4), ref(r, 5), ref(r, 6),
                  flag(r, 7), flag(r, 8)));
}

}  // namespace

void select_star(const i32* r) {
    // No refinement used: one value in a block goes straight to the search,
    // a key of a map to its lookup.
    if ((r[0] & r[1] & r[2] & r[3] & r[4] & r[5] & r[6] & r[7] & r[8]) < 0) {
        const u32 t = TYPE_OF(arg(0));
        if (any_block_q(t) && datatype::table[t][ACT_SELECT - 1] == block_select) {
            if (Cell* found = block::select_plain(arg(0), arg(1))) return result(found);
        } else if (t == TYPE_MAP) {
            return result(map::select(arg(0), arg(1), nullptr, false, false, false, false, nullptr, nullptr, false, false));
        }
    }
    select_typed(r);
}

void sort_star(const i32* r) {
    result(sort(arg(0), flag(r, 0), ref(r, 1), ref(r, 2), ref(r, 3), flag(r, 4), flag(r, 5), flag(r, 6)));
}

void skip_star(const i32*) { direct(ACT_SKIP); }
void swap_star(const i32*) { result(swap(arg(0), arg(1))); }
void tail_star(const i32*) { direct(ACT_TAIL); }
void tail_q_star(const i32*) { direct(ACT_TAIL_Q); }
void take_star(const i32* r) { result(take(arg(0), ref(r, 0), flag(r, 1), flag(r, 2))); }

void trim_star(const i32* r) {
    result(trim(arg(0), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), flag(r, 4), ref(r, 5)));
}

void create_star(const i32*) { result(create(arg(0))); }
void close_star(const i32*) { result(close(arg(0))); }
void delete_star(const i32*) { result(delete_(arg(0))); }

void modify_star(const i32* r) {
    check_word(1);
    modify(arg(0), i32(arg(1)->w2), arg(2), flag(r, 0));
}

void open_star(const i32* r) {
    result(open(arg(0), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), ref(r, 4)));
}

void open_q_star(const i32*) { result(open_q(arg(0))); }
void query_star(const i32*) { result(query(arg(0))); }

void read_star(const i32* r) {
    result(read(arg(0), ref(r, 0), ref(r, 1), flag(r, 2), flag(r, 3), flag(r, 4), ref(r, 5)));
}

void rename_star(const i32*) { result(rename(arg(0), arg(1))); }
void update_star(const i32*) { result(update(arg(0))); }

void write_star(const i32* r) {
    result(write(arg(0), arg(1), flag(r, 0), flag(r, 1), flag(r, 2), flag(r, 3), ref(r, 4), ref(r, 5), ref(r, 6),
                 ref(r, 7)));
}

// --- The table ----------------------------------------------------------------------

void register_() {
    static const action::StackEntry entries[ACTION_SLOTS] = {
        make_star,      random_star,    reflect_star,    to_star,        form_star,       mold_star,
        eval_path_star, nullptr,        compare_star,    absolute_star,  add_star,        divide_star,
        multiply_star,  negate_star,    power_star,      remainder_star, round_star,      subtract_star,
        even_q_star,    odd_q_star,     and_tilde_star,  complement_star, or_tilde_star,  xor_tilde_star,
        append_star,    at_star,        back_star,       change_star,    clear_star,      copy_star,
        find_star,      head_star,      head_q_star,     index_q_star,   insert_star,     length_q_star,
        move_star,      next_star,      pick_star,       poke_star,      put_star,        remove_star,
        reverse_star,   select_star,    sort_star,       skip_star,      swap_star,       tail_star,
        tail_q_star,    take_star,      trim_star,       create_star,    close_star,      delete_star,
        modify_star,    open_star,      open_q_star,     query_star,     read_star,       rename_star,
        update_star,    write_star,
    };
    for (u32 i = 0; i < ACTION_SLOTS; i++) table[i] = reinterpret_cast<action::Generic>(entries[i]);
    fill_in_place_masks();
}

void call_star(u32 slot, const i32* refinements) {
    static const i32 absent[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    guard_memory([&] { reinterpret_cast<action::StackEntry>(table[slot - 1])(refinements ? refinements : absent); });
}

}  // namespace actions
}  // namespace zir
