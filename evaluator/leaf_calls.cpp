// The natives and actions whose calls, with arguments of the datatypes
// listed, cannot be seen (leaf_calls.hpp), and their call without a frame.
//
// Each row is read from the entry's own code for those datatypes; a row
// lists a datatype only when every value of it goes a way that raises
// nothing, runs nothing, allocates nothing and writes no cell but the
// entry's result (or a cell it pushes on the value stack):
//
// - length? of a block, paren, string or binary: series::length_q, the
//   count from the head (a head past the tail moved to it, in the argument's
//   own cell).
// - pick of those by an integer: series::pick, none for an index out of
//   range or 0; a block's element itself, a string's character or a
//   binary's byte in a cell pushed on the value stack. (A char! or logic!
//   index, and the other datatypes, are left to the full call.)
// - head?, tail?, index?, head, tail, next and back of those: the
//   position actions of series.cpp, which read and move the head of the
//   argument's cell alone.
// - at and skip of those by an integer: series.cpp's move_head, clamped to
//   the series (a non-integer raises).
// - zero? of the numbers, char!, pair!, tuple!, money! and time!: a test of
//   the value's own bits, no check asked of the entry.
// - not, type? (no refinement) and same? of any values: a test of the
//   value's datatype and bits, or of two cells' payloads (same? compares
//   tuples and money of one datatype by their bytes, with no conversion);
//   type? writes the datatype into the argument's cell.
// - negative?, positive? and sign? of integer!, float!, percent!, time!
//   and money!: sign_of reads the value's own bits (money's digits lie in
//   its cell).
// - even? and odd? of integer!, char!, float!, percent!, time! and money!:
//   each datatype's predicate of its own bits (char!'s and percent!'s are
//   their parents'), the answer in the argument's cell.
// - absolute of float!, percent!, time! (fabs in place), money! (its sign
//   cleared), char! (the integer's, of a code point, never the least
//   integer) and integer! but the least one, for which integer::abs
//   raises the overflow (no_least).
// - negate of float!, percent!, time! (the float's sign flipped in place),
//   money! (its sign flag) and integer! but the least one, whose negation
//   integer::negate raises as the overflow (no_least). (char! has no
//   negation: its call raises.)
// - min and max of integer! and float!: a NaN taken as it is, else the
//   integer and float comparison, which converts nothing that can fail.
//
// - select of a map! (no refinement) by a text, integer, char, word,
//   refinement or issue: the table's inline probe, which hashes and
//   compares the key in place and answers the value cell or none; a text
//   of more than one byte a character, or a stored text of the key's hash
//   that only the comparison action can compare (which may allocate), is
//   refused by the action's own leaf entry (`Decide`), for the full call.
// - find of a string (no refinement) by a text other than a tag, a char or
//   a bitset: string::find_plain_text, the search find's entry makes for
//   them, which scans bytes and moves the head of a copy of the argument's
//   cell; a text stored wider than a byte a code point, in the series or in
//   the value, or a char past a byte, is refused by the action's own leaf
//   entry, for the full search.
// - select and find of a block or paren (no refinement) by an integer or a
//   word (of the datatypes compared as words, and issue!): the block's plain
//   search, each cell compared in place (integers, words) or passed over (a
//   text, which no such key equals); a cell of any other datatype met
//   before the match needs its own comparison, which may allocate, and has
//   the action's own leaf entry refuse the call, as does a hash! with its
//   table.
//
// Left out, among others: a port's actions (its actor may run any code), a
// map's other actions, an object's, pick of tuple!, pair!, date! and the rest (their
// own entries raise for an index out of range), poke and every action that
// writes a series (an owner's handlers may run), and every native that
// evaluates, allocates or may raise.
#include "evaluator/leaf_calls.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/string.hpp"
#include "datatypes/native.hpp"
#include "datatypes/series.hpp"
#include "runtime/memory.hpp"
#include "evaluator/action_entries.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/natives.hpp"

namespace zir {
namespace leaf {

namespace {

constexpr u64 bit(u32 t) { return u64(1) << t; }
constexpr u64 SERIES = bit(TYPE_BLOCK) | bit(TYPE_PAREN) | bit(TYPE_STRING) | bit(TYPE_BINARY);
constexpr u64 NUMBERS = bit(TYPE_INTEGER) | bit(TYPE_FLOAT) | bit(TYPE_PERCENT) | bit(TYPE_CHAR) |
                        bit(TYPE_PAIR) | bit(TYPE_TUPLE) | bit(TYPE_MONEY) | bit(TYPE_TIME);
constexpr u64 ANY = ~u64(0);
constexpr u64 SIGNED = bit(TYPE_INTEGER) | bit(TYPE_FLOAT) | bit(TYPE_PERCENT) | bit(TYPE_TIME) | bit(TYPE_MONEY);
constexpr u64 PARITY = SIGNED | bit(TYPE_CHAR);
constexpr u64 INTEGER_FLOAT = bit(TYPE_INTEGER) | bit(TYPE_FLOAT);
// The keys a map's inline probe takes.
constexpr u64 PROBED_KEYS = bit(TYPE_STRING) | bit(TYPE_FILE) | bit(TYPE_URL) | bit(TYPE_TAG) | bit(TYPE_EMAIL) |
                            bit(TYPE_REF) | bit(TYPE_CHAR) | bit(TYPE_INTEGER) | bit(TYPE_WORD) |
                            bit(TYPE_SET_WORD) | bit(TYPE_LIT_WORD) | bit(TYPE_GET_WORD) | bit(TYPE_REFINEMENT) |
                            bit(TYPE_ISSUE);
// What find searches a string for by the byte scan: the texts but tag!,
// chars and bitsets.
constexpr u64 SCANNED = bit(TYPE_STRING) | bit(TYPE_FILE) | bit(TYPE_URL) | bit(TYPE_EMAIL) | bit(TYPE_REF) |
                        bit(TYPE_CHAR) | bit(TYPE_BITSET);
// The series whose select and find of one value are the block's own, and
// the keys that search takes without a comparison that may allocate.
constexpr u64 BLOCKS = bit(TYPE_BLOCK) | bit(TYPE_PAREN);
constexpr u64 BLOCK_KEYS = bit(TYPE_INTEGER) | bit(TYPE_WORD) | bit(TYPE_SET_WORD) | bit(TYPE_LIT_WORD) |
                           bit(TYPE_GET_WORD) | bit(TYPE_REFINEMENT) | bit(TYPE_ISSUE);
static_assert(TYPE_BLOCK < 64 && TYPE_PAREN < 64 && TYPE_STRING < 64 && TYPE_BINARY < 64 && TYPE_INTEGER < 64 &&
              TYPE_FLOAT < 64 && TYPE_PERCENT < 64 && TYPE_CHAR < 64 && TYPE_PAIR < 64 && TYPE_TUPLE < 64 &&
              TYPE_MONEY < 64 && TYPE_TIME < 64 && TYPE_MAP < 64 && TYPE_REF < 64 && TYPE_BITSET < 64 &&
              TYPE_EMAIL < 64);

// Slots in the natives table.
constexpr u32 SAME_Q_SLOT = 32, NOT_SLOT = 33, TYPE_Q_SLOT = 34, NEGATIVE_Q_SLOT = 49, POSITIVE_Q_SLOT = 50,
              MAX_SLOT = 51, MIN_SLOT = 52, SIGN_Q_SLOT = 97, ZERO_Q_SLOT = 100;

struct Listed {
    bool action;
    u32 slot;
    Row row;
};

constexpr Listed listed[] = {
    {true, ACT_LENGTH_Q, {1, 0, {SERIES, 0}}},
    {true, ACT_PICK, {2, 0, {SERIES, bit(TYPE_INTEGER)}}},
    {true, ACT_HEAD_Q, {1, 0, {SERIES, 0}}},
    {true, ACT_TAIL_Q, {1, 0, {SERIES, 0}}},
    {true, ACT_INDEX_Q, {1, 0, {SERIES, 0}}},
    {true, ACT_HEAD, {1, 0, {SERIES, 0}}},
    {true, ACT_TAIL, {1, 0, {SERIES, 0}}},
    {true, ACT_NEXT, {1, 0, {SERIES, 0}}},
    {true, ACT_BACK, {1, 0, {SERIES, 0}}},
    {true, ACT_AT, {2, 0, {SERIES, bit(TYPE_INTEGER)}}},
    {true, ACT_SKIP, {2, 0, {SERIES, bit(TYPE_INTEGER)}}},
    {true, ACT_EVEN_Q, {1, 0, {PARITY, 0}}},
    {true, ACT_ODD_Q, {1, 0, {PARITY, 0}}},
    {true, ACT_ABSOLUTE, {1, 1, {PARITY, 0}}},
    {true, ACT_NEGATE, {1, 1, {SIGNED, 0}}},
    {true, ACT_SELECT, {2, DECIDES, {bit(TYPE_MAP) | BLOCKS, PROBED_KEYS}}},
    {true, ACT_FIND, {2, DECIDES, {bit(TYPE_STRING) | BLOCKS, SCANNED | BLOCK_KEYS}}},
    {false, ZERO_Q_SLOT, {1, 0, {NUMBERS, 0}}},
    {false, NOT_SLOT, {1, 0, {ANY, 0}}},
    {false, TYPE_Q_SLOT, {1, 0, {ANY, 0}}},
    {false, SAME_Q_SLOT, {2, 0, {ANY, ANY}}},
    {false, NEGATIVE_Q_SLOT, {1, 0, {SIGNED, 0}}},
    {false, POSITIVE_Q_SLOT, {1, 0, {SIGNED, 0}}},
    {false, SIGN_Q_SLOT, {1, 0, {SIGNED, 0}}},
    {false, MAX_SLOT, {2, 0, {INTEGER_FLOAT, INTEGER_FLOAT}}},
    {false, MIN_SLOT, {2, 0, {INTEGER_FLOAT, INTEGER_FLOAT}}},
};

// Whether a block's or paren's `slot` is the block's own entry, as
// select_star and find_star check before their plain search.
bool block_own_q(const Cell* series, u32 slot) {
    const action::Generic own = slot == ACT_SELECT ? reinterpret_cast<action::Generic>(&block::select)
                                                   : reinterpret_cast<action::Generic>(&block::find);
    return datatype::table[TYPE_OF(series)][slot - 1] == own;
}

// select of a map!: as select_star's call of map::select when the probe
// decides.
// select of a block or paren: as select_star's call of block::select_plain
// when every cell it compares is compared in place (block::select_decided).
[[gnu::noinline]] bool select_block(const Cell* args, Cell* out) {
    return block_own_q(args, ACT_SELECT) && block::select_decided(args, args + 1, out);
}
// (The block's way out of line: a map's is the tail call it always was.)
bool select_map(const Cell* args, Cell* out) {
    if (ZIR_UNLIKELY(TYPE_OF(args) != TYPE_MAP)) return select_block(args, out);
    return map::select_decided(args, args + 1, out);
}

// find of a string: as find_star's call of string::find_plain_text, over a
// copy of the series' cell (the entry moves the head of its own argument).
[[gnu::noinline]] bool find_block(const Cell* args, Cell* out) {
    return TYPE_OF(args) != TYPE_STRING && block_own_q(args, ACT_FIND) && block::find_decided(args, args + 1, out);
}
// (find_plain_text answers nothing for a series that is no string, or a
// key that is no text, char or bitset: a block's keys, which the row takes
// for a string too, are refused there.)
bool find_text(const Cell* args, Cell* out) {
    Cell series = args[0];
    const Cell* found = string::find_plain_text(&series, args + 1);
    if (!found) return find_block(args, out);
    *out = *found;
    return true;
}

constexpr SlotIndex make_index() {
    SlotIndex x{};
    for (u32 i = 0; i < sizeof listed / sizeof listed[0]; i++) {
        if (listed[i].action) x.actions[listed[i].slot] = u8(i + 1);
        else x.natives[listed[i].slot] = u8(i + 1);
    }
    return x;
}

}  // namespace

const SlotIndex slot_index = make_index();

constexpr bool decides_alone() {
    for (const Listed& l : listed)
        if ((l.row.no_least & DECIDES) && l.row.no_least != DECIDES) return false;
    return true;
}
static_assert(decides_alone(), "a row whose leaf entry decides sets no least-integer bit");

namespace {
constexpr Deciders make_deciders() {
    Deciders d{};
    d.at[ACT_SELECT] = select_map;
    d.at[ACT_FIND] = find_text;
    for (const Listed& l : listed)
        if (l.action && d.at[l.slot]) d.first[l.slot] = l.row.types[0];
    return d;
}
}  // namespace

const Deciders deciders = make_deciders();

namespace {
constexpr Answers make_answers() {
    Answers a{};
    a.at[ACT_PICK] = actions::pick_in_block;
    a.at[ACT_LENGTH_Q] = actions::length_of_series;
    return a;
}
}  // namespace

const Answers answers = make_answers();

// The refinements of a call naming none: every one unused.
const i32 unused_refinements[64] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {
// change/part of a text by a text, a count of code points: as change_star
// makes it (change_counts, then string::change's narrow change in place)
// when that changes the text in place; a head at the tail, a count not
// above 0, a wide or watched text, a value of another datatype or too
// little room are left to the full call.
bool change_part_text(const Cell* args, Cell* out) {
    const Cell* part = args + 2;
    if (TYPE_OF(part) != TYPE_INTEGER ||
        datatype::table[TYPE_OF(args)][ACT_CHANGE - 1] != reinterpret_cast<action::Generic>(&string::change))
        return false;
    Cell series = args[0];
    if (!string::change_part_in_place(&series, args + 1, integer::get(part))) return false;
    *out = series;
    return true;
}

// find of a string with /case, /tail or both: as find_star's call of
// string::find_refined_text, over a copy of the series' cell.
bool find_refined(const Cell* args, Cell* out, bool case_, bool tail) {
    Cell series = args[0];
    const Cell* found = string::find_refined_text(&series, args + 1, case_, tail);
    if (!found) return false;
    *out = *found;
    return true;
}
bool find_case(const Cell* args, Cell* out) { return find_refined(args, out, true, false); }
bool find_tail(const Cell* args, Cell* out) { return find_refined(args, out, false, true); }
bool find_case_tail(const Cell* args, Cell* out) { return find_refined(args, out, true, true); }

// find's /case and /tail (its third and tenth refinements, neither taking
// an argument).
constexpr i32 FIND_CASE = 3, FIND_TAIL = 10;
}  // namespace

namespace {
u64 text_types() {
    u64 texts = 0;
    for (u32 t = 0; t < 64; t++)
        if (any_text_q(t)) texts |= u64(1) << t;
    return texts;
}
}  // namespace

const RefinedEntry refined_entries[7] = {{nullptr, 0},
                                         {change_part_text, text_types()},
                                         {find_case, u64(1) << TYPE_STRING},
                                         {find_tail, u64(1) << TYPE_STRING},
                                         {find_case_tail, u64(1) << TYPE_STRING},
                                         {actions::append_only_in_block, u64(1) << TYPE_BLOCK, true},
                                         {actions::insert_only_in_block, u64(1) << TYPE_BLOCK, true}};

u8 refined_decider(const Cell* fn, i32 named, const i32* ordinals, const i32* at, i32 lead) {
    if (TYPE_OF(fn) != TYPE_ACTION) return 0;
    // change's /part, the first of its refinements, its range the third
    // argument: of a text.
    if (fn->w1 == ACT_CHANGE && named == 1 && ordinals[0] == 1 && at[0] == 2 && lead == 3) return 1;
    // find's of a string.
    if (fn->w1 == ACT_FIND && lead == 2 && (named == 1 || named == 2)) {
        bool case_ = false, tail = false;
        for (i32 i = 0; i < named; i++) {
            if (ordinals[i] == FIND_CASE && !case_) case_ = true;
            else if (ordinals[i] == FIND_TAIL && !tail) tail = true;
            else return 0;
        }
        return case_ && tail ? 4 : case_ ? 2 : 3;
    }
    // append/only and insert/only (/only their second refinement, taking
    // no argument).
    if ((fn->w1 == ACT_APPEND || fn->w1 == ACT_INSERT) && named == 1 && ordinals[0] == 2 && lead == 2)
        return fn->w1 == ACT_APPEND ? 5 : 6;
    return 0;
}

namespace {

// The native slot of reduce (natives_do.cpp).
constexpr u32 REDUCE_SLOT = 35;

// reduce of a block (no refinement) whose expressions are all plain
// (interpreter::push_plain_expressions, as many as reduce gathers before it
// makes its block): the block of their values, each without its new-line
// flag, of their count, as reduce's make_gathered makes it. The values go
// to free cells above the stack's top and above the arguments, which are
// left as they were.
bool reduced_block(const Cell* args, Cell* out) {
    if (TYPE_OF(args) != TYPE_BLOCK) return false;
    const Cell block = *args;
    const i32 tail = i32(series::used_bytes(series::buffer_of(&block)) >> 4);
    i32 head = series::head_index(&block);
    if (head > tail) head = tail;
    Cell* const top = stack::top;
    Cell* const from = top > args + 1 ? top : const_cast<Cell*>(args) + 1;
    stack::top = from;
    const i32 p = interpreter::push_plain_expressions(&block, head, tail, interpreter::REDUCE_GATHERED);
    const i32 n = i32(stack::top - from);
    stack::top = top;
    if (p < tail) return false;
    const u32 node = memory::try_alloc_series(n, 16);
    if (!node) return false;
    SeriesBuffer* b = node_buffer(node);
    Cell* to = series::tail_cells(b);
    for (i32 i = 0; i < n; i++) {
        to[i] = from[i];
        to[i].header &= ~FLAG_NEW_LINE;
    }
    b->tail += u32(n) * sizeof(Cell);
    cell::store(out, TYPE_BLOCK, 0, node, 0);
    return true;
}

}  // namespace

u8 made_kind(const Cell* fn, i32 lead) {
    if (TYPE_OF(fn) == TYPE_NATIVE && (fn->header & native::BUILT_IN) && fn->w1 == REDUCE_SLOT && lead == 1)
        return MADE_REDUCE;
    if (TYPE_OF(fn) != TYPE_ACTION) return 0;
    if (fn->w1 == ACT_COPY && lead == 1) return MADE_COPY;
    if (fn->w1 == ACT_MAKE && lead == 2) return MADE_MAKE;
    return 0;
}

bool series_copy_q(u32 type) {
    const action::Generic f = datatype::table[type][ACT_COPY - 1];
    return f == reinterpret_cast<action::Generic>(&block::copy) ||
           f == reinterpret_cast<action::Generic>(&series::copy);
}

bool made_series(u8 kind, const Cell* args, Cell* out) {
    if (kind == MADE_REDUCE) return reduced_block(args, out);
    if (kind == MADE_COPY) {
        // copy with no refinement where the type's entry is the series' own
        // copy (copy_star's case), a wide text aside.
        return series_copy_q(TYPE_OF(args)) && series::try_copy_rest(args, out);
    }
    // make of a block's or a text's datatype (or a prototype of one) by
    // an integer: the empty series as block::make and string::make make
    // it; a negative size, which string::make refuses, is left to them.
    if (TYPE_OF(args + 1) != TYPE_INTEGER) return false;
    const u32 t = TYPE_OF(args) == TYPE_DATATYPE && args->w1 < TYPE_TOTAL ? args->w1 : TYPE_OF(args);
    if (t == TYPE_PORT) return false;
    const action::Generic f = datatype::table[t][ACT_MAKE - 1];
    const i32 n = i32(args[1].w2);
    u32 node;
    if (f == reinterpret_cast<action::Generic>(&block::make)) {
        node = memory::try_alloc_series(n < 1 ? 1 : n, 16);
    } else if (f == reinterpret_cast<action::Generic>(&string::make)) {
        if (n < 0) return false;
        node = memory::try_alloc_series(n == 0 ? 16 : n, 1);
    } else {
        return false;
    }
    if (!node) return false;
    out->header = t;
    out->w1 = 0;
    out->w2 = node;
    out->w3 = 0;
    return true;
}

const Row* row_of(const Cell* fn) {
    const u32 n = fn->w1;
    u8 k = 0;
    if (TYPE_OF(fn) == TYPE_ACTION) {
        if (n <= u32(ACTION_SLOTS)) k = slot_index.actions[n];
    } else if (TYPE_OF(fn) == TYPE_NATIVE && (fn->header & native::BUILT_IN)) {
        if (n <= u32(natives::NATIVES_SIZE)) k = slot_index.natives[n];
    }
    return k ? &listed[k - 1].row : nullptr;
}

}  // namespace leaf
}  // namespace zir
