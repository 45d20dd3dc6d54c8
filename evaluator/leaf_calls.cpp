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
//
// Left out, among others: a port's actions (its actor may run any code), a
// map's or an object's, pick of tuple!, pair!, date! and the rest (their
// own entries raise for an index out of range), poke and every action that
// writes a series (an owner's handlers may run), and every native that
// evaluates, allocates or may raise.
#include "evaluator/leaf_calls.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/native.hpp"
#include "evaluator/natives.hpp"

namespace zir {
namespace leaf {

namespace {

constexpr u64 bit(u32 t) { return u64(1) << t; }
constexpr u64 SERIES = bit(TYPE_BLOCK) | bit(TYPE_PAREN) | bit(TYPE_STRING) | bit(TYPE_BINARY);
constexpr u64 NUMBERS = bit(TYPE_INTEGER) | bit(TYPE_FLOAT) | bit(TYPE_PERCENT) | bit(TYPE_CHAR) |
                        bit(TYPE_PAIR) | bit(TYPE_TUPLE) | bit(TYPE_MONEY) | bit(TYPE_TIME);
static_assert(TYPE_BLOCK < 64 && TYPE_PAREN < 64 && TYPE_STRING < 64 && TYPE_BINARY < 64 && TYPE_INTEGER < 64 &&
              TYPE_FLOAT < 64 && TYPE_PERCENT < 64 && TYPE_CHAR < 64 && TYPE_PAIR < 64 && TYPE_TUPLE < 64 &&
              TYPE_MONEY < 64 && TYPE_TIME < 64);

// zero?'s slot in the natives table.
constexpr u32 ZERO_Q_SLOT = 100;

struct Listed {
    bool action;
    u32 slot;
    Row row;
};

constexpr Listed listed[] = {
    {true, ACT_LENGTH_Q, {1, {SERIES, 0}}},
    {true, ACT_PICK, {2, {SERIES, bit(TYPE_INTEGER)}}},
    {true, ACT_HEAD_Q, {1, {SERIES, 0}}},
    {true, ACT_TAIL_Q, {1, {SERIES, 0}}},
    {true, ACT_INDEX_Q, {1, {SERIES, 0}}},
    {true, ACT_HEAD, {1, {SERIES, 0}}},
    {true, ACT_TAIL, {1, {SERIES, 0}}},
    {true, ACT_NEXT, {1, {SERIES, 0}}},
    {true, ACT_BACK, {1, {SERIES, 0}}},
    {true, ACT_AT, {2, {SERIES, bit(TYPE_INTEGER)}}},
    {true, ACT_SKIP, {2, {SERIES, bit(TYPE_INTEGER)}}},
    {false, ZERO_Q_SLOT, {1, {NUMBERS, 0}}},
};

// Each slot's row in `listed`, plus one (0: none).
struct Index {
    u8 actions[ACTION_SLOTS + 1] = {};
    u8 natives[natives::NATIVES_SIZE + 1] = {};
    constexpr Index() {
        for (u32 i = 0; i < sizeof listed / sizeof listed[0]; i++) {
            if (listed[i].action) actions[listed[i].slot] = u8(i + 1);
            else natives[listed[i].slot] = u8(i + 1);
        }
    }
};
constexpr Index index;

// The refinements of a call naming none: every one unused.
struct Unused {
    i32 refs[64];
    constexpr Unused() : refs() {
        for (i32& r : refs) r = -1;
    }
};
constexpr Unused unused;

}  // namespace

const Row* row_of(const Cell* fn) {
    const u32 n = fn->w1;
    u8 k = 0;
    if (TYPE_OF(fn) == TYPE_ACTION) {
        if (n <= u32(ACTION_SLOTS)) k = index.actions[n];
    } else if (TYPE_OF(fn) == TYPE_NATIVE && (fn->header & native::BUILT_IN)) {
        if (n <= u32(natives::NATIVES_SIZE)) k = index.natives[n];
    }
    return k ? &listed[k - 1].row : nullptr;
}

void call(const Cell* fn, Cell* slot, i32 lead, Cell* out) {
    Cell* const arguments = stack::arguments;
    Cell* const top = stack::top;
    const u32 n = fn->w1;
    *slot = *fn;
    stack::arguments = slot + 1;
    stack::top = slot + 1 + lead;
    // (row_of found the slot in range and its entry built: the table is
    // filled at start-up, before any call.)
    if (TYPE_OF(fn) == TYPE_ACTION) reinterpret_cast<action::StackEntry>(actions::table[n - 1])(unused.refs);
    else reinterpret_cast<natives::Entry>(natives::table[n - 1])(0, unused.refs);
    *out = slot[1];
    stack::arguments = arguments;
    stack::top = top;
}

}  // namespace leaf
}  // namespace zir
