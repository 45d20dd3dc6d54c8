// The datatype registry and datatype!: see datatype.hpp.
#include "datatypes/datatype.hpp"

#include <cstdio>

#include "datatypes/context.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/memory.hpp"

namespace zir {
namespace datatype {

// Per-id names, indexed by type id. `length` counts the bytes before the trailing "!", and `word`
// stays empty until `make_word` fills it from the global context.
TypeName names[TYPE_TOTAL];
// One row of action entries per type id. Column s holds slot s+1, because `Registration::on<S>`
// writes to index S-1. A null entry means the slot is unsupported.
action::Generic table[TYPE_TOTAL][ACTION_SLOTS];
// Largest id passed to `register_`. It bounds the loop in `init_words`, so ids that were only
// named by `init` and never registered get no word there.
u32 highest = 0;

Registration::Registration(u32 type_id, u32 parent_id, const char* type_name)
    : type(type_id), parent(parent_id), name(type_name), entries{}, inherit{} {
    // Each slot starts as inherited. With parent 0, `register_` still takes `entries`, which are
    // zeroed, so an untouched slot ends up null.
    for (bool& i : inherit) i = true;
}

Registration& Registration::only_own() {
    for (bool& i : inherit) i = false;
    return *this;
}

namespace {

// Interns the type's full name, "!" included, and keeps a copy of the global word cell made for
// it.
void make_word(u32 type) {
    TypeName& n = names[type];
    n.word = *context::add_global(symbol::make(n.name), false, true);
}

}  // namespace

// The parent's row is copied at this moment and never again, so a parent must be registered before
// its children. Later changes to the parent's row do not reach children registered earlier.
void register_(const Registration& r) {
    if (r.type > highest) highest = r.type;
    // Overwrites the name `init` gave this id and clears its word. For example, "date!" has strlen
    // 5, so `length` is 4.
    names[r.type] = TypeName{r.name, i32(std::strlen(r.name)) - 1, {}};
    for (u32 s = 0; s < ACTION_SLOTS; s++) {
        table[r.type][s] = (r.parent != 0 && r.inherit[s]) ? table[r.parent][s] : r.entries[s];
    }
    // Before the global context exists, words wait for `init_words`.
    if (context::global) make_word(r.type);
}

void init_words() {
    for (u32 t = 1; t <= highest; t++)
        if (names[t].name) make_word(t);
}

// Ids past the table or without a name mold as "value!".
const char* name_of(u32 type) { return type < TYPE_TOTAL && names[type].name ? names[type].name : "value!"; }

void make_at(Cell* c, u32 type) {
    // Only the new-line flag of the old header survives the change of type.
    c->header = (c->header & FLAG_NEW_LINE) | TYPE_DATATYPE;
    c->w1 = type;
    c->w2 = c->w3 = 0;
}

Cell* push(u32 type) { return stack::push_scalar(TYPE_DATATYPE, type); }
Cell* make_in(Cell* block, u32 type) { return memory::make_scalar_in(block, TYPE_DATATYPE, type); }

// --- Actions ---------------------------------------------------------------

namespace {

// Writes the name without its "!" and returns the budget left. For example, "block!" with part 10
// writes "block" and returns 5.
i32 form(const Cell* value, Cell* buffer, const Cell*, i32 part) {
    const TypeName& n = names[value->w1];
    string::append_bytes(buffer, reinterpret_cast<const u8*>(n.name), n.length);
    return part - n.length;
}

// With `all` set, the full name is wrapped as "#(block!)". The three wrapper bytes are taken from
// `part` as well as the name's length plus one.
i32 mold(const Cell* value, Cell* buffer, bool, bool all, bool, const Cell*, i32 part, i32) {
    const TypeName& n = names[value->w1];
    if (all) string::append_literal(buffer, "#(");
    string::append_bytes(buffer, reinterpret_cast<const u8*>(n.name), n.length + 1);
    if (all) {
        string::append_literal(buffer, ")");
        part -= 3;
    }
    return part - (n.length + 1);
}

// Only equality ops compare. The result is 0 for another datatype! of the same id and 1 otherwise,
// including values of other types.
i32 compare(const Cell* value, const Cell* other, i32 op) {
    if (!equality_op_q(op)) return NOT_COMPARABLE;
    return TYPE_OF(other) == TYPE_DATATYPE && other->w1 == value->w1 ? 0 : 1;
}

}  // namespace

void init() {
    // Every id has its name from the start, registered yet or not, so that
    // datatype! values of any id mold.
    for (u32 t = 1; t < TYPE_TOTAL; t++)
        if (const char* name = type_table[t].name) names[t] = TypeName{name, i32(std::strlen(name)) - 1, {}};
    // datatype! has no parent. Apart from form, mold and compare, every slot is left null.
    Registration r(TYPE_DATATYPE, 0, "datatype!");
    r.only_own().on<ACT_FORM>(form).on<ACT_MOLD>(mold).on<ACT_COMPARE>(compare);
    register_(r);
}

}  // namespace datatype
}  // namespace zir
