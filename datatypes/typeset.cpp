// typeset!: see typeset.hpp.
#include "datatypes/typeset.hpp"

#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/error.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "runtime/collector.hpp"
#include "runtime/fault.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"

namespace zir {
namespace typeset {

namespace {

// Writes the typeset! header first and then all three payload words, so callers start from an
// exact bit map; passing zeros gives the empty set.
inline void init_cell(Cell* c, u32 w1, u32 w2, u32 w3) {
    cell::init(c, TYPE_TYPESET);
    c->w1 = w1;
    c->w2 = w2;
    c->w3 = w3;
}

// Datatypes written, counted and listed: the ids of the registry.
inline bool listed(u32 type) { return datatype::names[type].name != nullptr; }

// The value a bound word stands for; an unbound or unset word has none.
const Cell* word_value(const Cell* word) {
    // An unbound word also comes back here with an unset! value, so the check below covers both
    // cases.
    const Cell* value = context::get(word);
    if (TYPE_OF(value) == TYPE_UNSET) fire(ERR_SCRIPT, "no-value", word);
    return value;
}

// Takes the union word by word. Only the payload changes, so any argument-mode bits in the header
// of `ts` are kept.
inline void merge(Cell* ts, const Cell* other) {
    ts->w1 |= other->w1;
    ts->w2 |= other->w2;
    ts->w3 |= other->w3;
}

}  // namespace

// The caller's name, the datatype value and the argument's word are all built in local cells
// before raising, so the error carries all three.
void expect_arg(u32 type, i32 argument) {
    Cell caller, dt, word;
    stack::caller_name(&caller);
    datatype::make_at(&dt, type);
    error::call_argument_of(&caller, argument, &word);
    fire(ERR_SCRIPT, "expect-arg", &caller, &dt, &word);
}

Cell* make_in(Cell* block, u32 w1, u32 w2, u32 w3) {
    Cell* c = memory::alloc_tail(block);
    init_cell(c, w1, w2, w3);
    return c;
}

// Sets all 96 bits, ids past the highest registered one included, and then clears unset!'s bit.
// count, to_block and form skip the extra bits because they test `listed`.
Cell* make_default_in(Cell* block) {
    Cell* c = make_in(block, ~0u, ~0u, ~0u);
    word_of(c, TYPE_UNSET) &= ~bit_of(TYPE_UNSET);
    return c;
}

Cell* make_from_spec_in(Cell* block, const Cell* spec) {
    // Built aside first: a bad element leaves the block unchanged.
    Cell ts;
    init_cell(&ts, 0, 0, 0);
    SeriesBuffer* s = node_buffer(spec->w2);
    i32 n = series::length_of(s);
    // Reading starts at the spec's index (`w1`), so a block value positioned past its head
    // contributes only the rest.
    for (i32 i = i32(spec->w1); i < n; i++) {
        const Cell* element = series::head_cells(node_buffer(spec->w2)) + i;
        const Cell* value = TYPE_OF(element) == TYPE_WORD ? word_value(element) : element;
        switch (TYPE_OF(value)) {
            case TYPE_DATATYPE: set_type_bit(&ts, value->w1); break;
            case TYPE_TYPESET: merge(&ts, value); break;
            // A word whose value is itself a word adds object!, not the datatype of anything
            // further along.
            case TYPE_WORD: set_type_bit(&ts, TYPE_OBJECT); break;
            // Nested blocks are accepted and add nothing.
            case TYPE_BLOCK: break;
            default: fire(ERR_SCRIPT, "invalid-type-spec", element);
        }
    }
    // The cell is appended only after every element has passed, so a raise inside the loop
    // allocates nothing in `block`.
    Cell* c = memory::alloc_tail(block);
    *c = ts;
    return c;
}

// Unlike make_from_spec_in, this raises `invalid-arg` for a word whose value is a word and for a
// block.
void add(Cell* ts, const Cell* value) {
    if (TYPE_OF(value) == TYPE_WORD) value = word_value(value);
    switch (TYPE_OF(value)) {
        case TYPE_TYPESET: merge(ts, value); break;
        case TYPE_DATATYPE: set_type_bit(ts, value->w1); break;
        default: fire(ERR_SCRIPT, "invalid-arg", value);
    }
}

// Op codes pair up: 5 and 9 give the union, 6 and 10 the intersection, 7 and 12 the exclusive or,
// and 11 removes b's members from a. Any other code except 8 faults. For example, a = [integer!
// string!] with b = integer! under op 11 leaves [string!].
void do_bitwise(i32 op) {
    Cell* a = stack::arguments;
    if (op == 8) return;   // unique: a typeset has no duplicates
    // `b` is copied, so turning a datatype into a one-member typeset never alters the second stack
    // argument.
    Cell b = a[1];
    if (TYPE_OF(&b) == TYPE_DATATYPE) {
        u32 type = b.w1;
        init_cell(&b, 0, 0, 0);
        set_type_bit(&b, type);
    } else if (TYPE_OF(&b) != TYPE_TYPESET) {
        fire(ERR_SCRIPT, "invalid-arg", &a[1]);
    }
    // Only the payload of the first argument is rewritten, so its header stays as it was.
    u32* aw[3] = {&a->w1, &a->w2, &a->w3};
    const u32 bw[3] = {b.w1, b.w2, b.w3};
    for (int i = 0; i < 3; i++) {
        switch (op) {
            case 5: case 9: *aw[i] |= bw[i]; break;
            case 6: case 10: *aw[i] &= bw[i]; break;
            case 7: case 12: *aw[i] ^= bw[i]; break;
            case 11: *aw[i] &= ~bw[i]; break;
            default: ZIR_FAULT(runtime::FAULT_NO_SWITCH);
        }
    }
}

Cell* to_block(const Cell* ts, Cell* block) {
    // Members are read from a copy, so the result stays correct even when `ts` and `block` are the
    // same cell, which cell::init below would overwrite.
    Cell t = *ts;
    // The new 4-cell node stays rooted for the collector while datatype::make_in appends to it.
    collector::RootNode node(memory::alloc_cells(4));
    cell::init(block, TYPE_BLOCK);
    block->w2 = node;
    // Id 0 is never listed. The loop stops at the highest registered id or at bit 96, whichever
    // comes first.
    for (u32 type = 1; type <= datatype::highest && type < BITS; type++)
        if (listed(type) && has_q(&t, type)) datatype::make_in(block, type);
    return block;
}

i32 count(const Cell* ts) {
    i32 n = 0;
    // Each bool adds 0 or 1. Bits beyond registered ids, such as those set by make_default_in or
    // complement, are not counted.
    for (u32 type = 1; type <= datatype::highest && type < BITS; type++) n += listed(type) && has_q(ts, type);
    return n;
}

// Only the payload is cleared, so the header, argument-mode bits included, is kept.
void clear(Cell* c) { c->w1 = c->w2 = c->w3 = 0; }

Cell* push(const Cell* ts) { return stack::push(ts); }

// --- Argument checks -----------------------------------------------------------

const Cell* check_arg(const Cell* ts, i32 argument, const Cell* value) {
    // The value is returned so a check can wrap an expression in place.
    if (!has_q(ts, TYPE_OF(value))) expect_arg(TYPE_OF(value), argument);
    return value;
}

void check_stack_arg(const Cell* ts, i32 i) {
    // Any negative index skips the check, not just -1.
    if (i >= 0) check_arg(ts, i, stack::arguments + i);
}

void check_refinement_arg(const Cell* refinement, const Cell* ts, i32 i) {
    // Only a logic! true triggers the check. A refinement of any other type, none! included,
    // checks nothing.
    if (TYPE_OF(refinement) == TYPE_LOGIC && logic::get(refinement)) check_stack_arg(ts, i);
}

const Cell* check_not_unset(i32 argument, const Cell* value) {
    if (TYPE_OF(value) == TYPE_UNSET) expect_arg(TYPE_UNSET, argument);
    return value;
}

// --- Actions ---------------------------------------------------------------

namespace {

// A typeset spec is returned as it is, without being copied into `proto`.
Cell* make(Cell* proto, Cell* spec, u32) {
    if (TYPE_OF(spec) == TYPE_TYPESET) return spec;
    if (TYPE_OF(spec) != TYPE_BLOCK) {
        Cell type;
        datatype::make_at(&type, TYPE_TYPESET);
        fire(ERR_SCRIPT, "bad-to-arg", &type, spec);
    }
    Cell ts;
    init_cell(&ts, 0, 0, 0);
    i32 n = series::length_of(node_buffer(spec->w2));
    // Every element goes through add, so a bad one raises before `proto` is written.
    for (i32 i = i32(spec->w1); i < n; i++) add(&ts, series::head_cells(node_buffer(spec->w2)) + i);
    *proto = ts;
    return proto;
}

// Names of the members in id order, one space after each; stops once the
// part is used up. Answers the part left and whether a name was written.
i32 write_names(const Cell* value, Cell* buffer, i32 part, bool* any) {
    *any = false;
    // `part` is tested only before each name, so the last name written can run past it. With part
    // 5 and an 8-letter name, the name is still written and part becomes -5.
    for (u32 type = 1; type <= datatype::highest && type < BITS && part > 0; type++) {
        if (!listed(type) || !has_q(value, type)) continue;
        const datatype::TypeName& n = datatype::names[type];
        string::append_bytes(buffer, reinterpret_cast<const u8*>(n.name), n.length + 1);
        string::append_char(buffer, ' ');
        // Each name is charged its length plus 2 against `part`.
        part -= n.length + 2;
        *any = true;
    }
    return part;
}

inline void drop_last_char(Cell* buffer) {
    // Cuts the buffer at its length minus one, which drops the trailing space left by write_names.
    string::truncate_from(buffer, series::length_of(node_buffer(buffer->w2)) - 1);
}

i32 form(const Cell* value, Cell* buffer, const Cell*, i32 part) {
    bool any;
    part = write_names(value, buffer, part, &any);
    if (!any) return part;
    drop_last_char(buffer);
    // The dropped space was charged in `part`, so one is handed back.
    return part + 1;
}

i32 mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell*, i32 part, i32) {
    string::append_literal(buffer, "make typeset! [");
    bool any;
    // The 15 characters of "make typeset! [" are charged first.
    part = write_names(value, buffer, part - 15, &any);
    if (any) {
        // The space handed back and the ']' cancel out, so `part` is returned unchanged.
        drop_last_char(buffer);   // the space after the last name becomes the bracket
        string::append_char(buffer, ']');
        return part;
    }
    string::append_char(buffer, ']');
    // With no names written, only the ']' is charged.
    return part - 1;
}

i32 compare(const Cell* value, const Cell* other, i32 op) {
    if (TYPE_OF(other) != TYPE_TYPESET) return NOT_COMPARABLE;
    // Equality compares all 96 bits, including unregistered ids, while sorting below uses count,
    // which ignores them. Two typesets that differ only there are unequal yet sort as the same.
    if (equality_op_q(op)) return value->w1 == other->w1 && value->w2 == other->w2 && value->w3 == other->w3 ? 0 : 1;
    if (!sort_op_q(op)) return NOT_COMPARABLE;
    // Sorting orders typesets by how many datatypes they hold.
    i32 a = count(value), b = count(other);
    return a < b ? -1 : a > b ? 1 : 0;
}

// These pass op codes 6, 5 and 7 to do_bitwise: intersection, union and exclusive or.
void and_() { do_bitwise(6); }
void or_() { do_bitwise(5); }
void xor_() { do_bitwise(7); }

Cell* complement(Cell* value) {
    // Flips all 96 bits in place, id 0 and unregistered ids included. The header is left as it
    // was.
    value->w1 = ~value->w1;
    value->w2 = ~value->w2;
    value->w3 = ~value->w3;
    return value;
}

Cell* find(Cell* series, Cell* value, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool, bool, bool, bool) {
    if (TYPE_OF(value) != TYPE_DATATYPE) fire(ERR_SCRIPT, "invalid-arg", value);
    // Membership is read before the cell is overwritten, because the answer replaces the typeset
    // in `series` itself as a logic!.
    bool found = has_q(series, value->w1);
    cell::init(series, TYPE_LOGIC);
    series->w1 = found;
    return series;
}

}  // namespace

void init() {
    datatype::Registration r(TYPE_TYPESET, 0, "typeset!");
    // ACT_MAKE and ACT_TO share one handler, so `to typeset!` behaves exactly like `make
    // typeset!`.
    r.only_own().on<ACT_MAKE>(make).on<ACT_TO>(make).on<ACT_FORM>(form).on<ACT_MOLD>(mold);
    r.on<ACT_COMPARE>(compare).on<ACT_AND_T>(and_).on<ACT_COMPLEMENT>(complement).on<ACT_OR_T>(or_);
    r.on<ACT_XOR_T>(xor_).on<ACT_FIND>(find);
    datatype::register_(r);
}

}  // namespace typeset
}  // namespace zir
