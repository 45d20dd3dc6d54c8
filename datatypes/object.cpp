// object!: see object.hpp.
#include "datatypes/object.hpp"

#include <optional>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/none.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycles.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace object {

// These hooks are set from outside this file. While eval_block is null, making an object from a
// block stops with not-done; while either of the other two is null, so does running a change
// handler.
void (*eval_block)(const Cell*, Cell*) = nullptr;
void (*call_function)(const Cell*, u32, const Cell*, i32) = nullptr;
void (*fill_frame)(const Cell*, i32) = nullptr;

using collector::RootCell;
using collector::RootNode;

namespace {

// The words objects are read for.
struct Words {
    // Resolved symbol ids, filled by init_state in this field order.
    i32 on_change, on_deep_change, changed, class_, words, values, body, owner, owned, events_q, part, true_, yes,
        on, false_, no, off, none;
};
Words words;

// Run-time class ids; never reused.
u32 class_counter = FIRST_CLASS_ID;

// Word cells keep their symbol in w2; comparisons use the resolved symbol.
inline i32 resolved(const Cell* c) { return symbol::resolve(i32(c->w2)); }
// These helpers look the context cell up afresh on each call, from the context node.
inline i32 size_of(u32 ctx) { return context::word_count(context::cell_of(ctx)); }
inline Cell* value_of(u32 ctx, i32 i) { return context::value_at(context::cell_of(ctx), i); }
inline Cell* word_of(u32 ctx, i32 i) { return context::word_at(context::cell_of(ctx), i); }
inline u32 values_node(u32 ctx) { return context::cell_of(ctx)->w2; }
// True for on-change* and on-deep-change*, matched by resolved symbol.
inline bool handler_word_q(i32 symbol) {
    i32 s = symbol::resolve(symbol);
    return s == words.on_change || s == words.on_deep_change;
}

// --- The change-handlers record ---

inline Cell* handler_cell(u32 record, i32 which) { return series::head_cells(node_buffer(record)) + which; }
// The field index sits in the high 16 bits of w2 and is read as signed: w2 = 0xFFFF0002 gives -1,
// meaning no such field.
inline i32 handler_index(const Cell* h) { return i32(i16(u16(h->w2 >> 16))); }
void set_handler(Cell* h, i32 index, i32 count, u32 spec) {
    cell::init(h, TYPE_PAIR);
    // Index 3 with count 2 packs to 0x00030002. Index -1 packs to 0xFFFF0000 plus the count, which
    // handler_index reads back as -1. The count is masked to 16 bits.
    h->w2 = (u32(index) << 16) | (u32(count) & 0xFFFF);
    h->w3 = spec;
}

// Calls a handler whose arguments are the `argc` cells on top of the stack.
// The handler is user code: it may take fewer arguments, or refinements
// before its locals, so the rest of its frame follows its own spec.
void run_handler(const Cell* fn, i32 symbol, i32 flags, i32 argc) {
    // Both evaluator hooks are needed to run a handler.
    if (!call_function || !fill_frame) fire(ERR_INTERNAL, "not-done");
    Cell* args = stack::top - argc;
    Cell name;
    // The name word is passed to call_function as the call's name.
    series::make_word(&name, symbol);
    // The top is lowered to the first argument so the frame mark starts there, then raised again
    // so the arguments count as the frame's first cells.
    stack::top = args;
    stack::mark_func(u32(symbol), 0, fn->w1);
    // The arguments are already where the frame's cells begin.
    stack::top = args + argc;
    // fill_frame completes the frame, beyond the argc given arguments, from the handler's own
    // spec.
    fill_frame(fn, argc);
    call_function(fn, fn->w1, &name, flags);
    // The frame is unwound after the call returns.
    stack::unwind_func_last();
}

// --- Values ---

// Gives every word a value cell.
void fit_values(u32 ctx) {
    // The context is held while the values block grows. The buffer is fetched again on each pass,
    // because growing may move it.
    RootNode hold(ctx);
    for (;;) {
        SeriesBuffer* v = node_buffer(values_node(ctx));
        // Stops once there are at least as many values as words; extra values are left in place.
        if (series::length_of(v) >= size_of(ctx)) return;
        memory::alloc_tail_buffer(v);
    }
}

// Replaces every series value of a context by its deep copy; with `bind`,
// the copied blocks are bound to the context.
void copy_series_values(u32 ctx, bool bind) {
    RootNode hold(ctx);
    for (i32 i = 0; i < size_of(ctx); i++) {
        u32 t = TYPE_OF(value_of(ctx, i));
        // Only series values are copied; all other values are kept as they are.
        if (!any_series_q(t)) continue;
        // The source value and its copy are rooted, since copying allocates. The copy is deep (the
        // true argument).
        RootCell item(*value_of(ctx, i));
        RootCell out;
        actions::copy(item.get(), out.get(), nullptr, true, nullptr);
        // Copied blocks are bound to the context, so their words refer to this object's fields.
        if (bind && any_block_q(t)) context::bind(out.get(), ctx, true);
        *value_of(ctx, i) = out.value;
    }
}

// Rebuilds every function! of a context for its object.
void rebuild_functions(u32 ctx) {
    // Most objects hold no function (an error!, a record): their values are
    // scanned in place, nothing allocated, before anything is held.
    i32 first = 0;
    {
        const i32 n = size_of(ctx);
        const Cell* values = series::head_cells(node_buffer(values_node(ctx)));
        while (first < n && TYPE_OF(values + first) != TYPE_FUNCTION) first++;
        if (first == n) return;
    }
    // The context is held only once a function has been found.
    RootNode hold(ctx);
    for (i32 i = first; i < size_of(ctx); i++) {
        if (TYPE_OF(value_of(ctx, i)) != TYPE_FUNCTION) continue;
        // The function is copied out first, because rebuilding can move the values block. The
        // rebuilt value is read from the stack and then popped.
        const Cell fn = *value_of(ctx, i);
        Cell* rebuilt = function::rebuild_for(&fn, ctx);
        *value_of(ctx, i) = *rebuilt;
        stack::pop(1);
    }
}

// Sets field i of an object (a stack cell): marked changed, and heard by the
// object's change handler unless it is one of the handlers.
void set_field(Cell* obj, i32 i, const Cell* value) {
    u32 ctx = obj->w1;
    // A word list shared with another context is first made this object's own, with the value
    // rooted across that allocation, and then the set is retried.
    if (ZIR_UNLIKELY(context::shared_words_q(ctx))) {
        // The changed flag goes into the word list, which the copy allocates.
        RootCell kept(*value);
        context::own_words(ctx);
        return set_field(obj, i, kept.get());
    }
    // The changed flag is set even when no handler runs.
    word_of(ctx, i)->header |= context::WORD_CHANGED;
    // An object without a handlers record (w3 is zero), or a write to a handler field itself, is
    // stored without an event.
    if (!obj->w3 || handler_word_q(i32(word_of(ctx, i)->w2))) {
        context::write_field(ctx, i, value);
        return;
    }
    // The stack top is restored on return. Word, old value and new value are pushed as copies, so
    // the old value outlives the write and all three stay put for the handler.
    stack::KeepTop keep;
    Cell* word = stack::push(word_of(ctx, i));
    Cell* old = stack::push(value_of(ctx, i));
    Cell* now = stack::push(value);
    context::write_field(ctx, i, now);
    fire_on_set(obj, word, old, now);
}

}  // namespace

// Answers 0 when the objects are equal, otherwise -1 or 1.
i32 compare_fields(const Cell* value, const Cell* other, i32 op) {
    u32 a = value->w1, b = other->w1;
    // The same context is equal for every op. For same?, two different contexts are never the
    // same.
    if (a == b) return 0;
    if (op == COMP_SAME) return -1;
    // A context already being compared (a cycle) is equal only to another context in a cycle,
    // which ends the recursion.
    if (cycles::find_q(a)) return cycles::find_q(b) ? 0 : -1;
    i32 na = size_of(a), nb = size_of(b);
    // The object with more fields sorts first: 3 fields against 2 gives -1.
    if (na != nb) return na > nb ? -1 : 1;
    cycles::Guard guard_a(a);
    cycles::Guard guard_b(b);
    // Types from word! to issue! compare with one another, as do integer!, float! and percent!.
    auto word_type = [](u32 t) { return t >= TYPE_WORD && t <= TYPE_ISSUE; };
    auto number = [](u32 t) { return t == TYPE_INTEGER || t == TYPE_FLOAT || t == TYPE_PERCENT; };
    // Both sizes are re-checked on each pass, so the loop also stops if either object shrinks
    // while values are compared.
    for (i32 i = 0; i < na && i < size_of(a) && i < size_of(b); i++) {
        i32 wa = resolved(word_of(a, i)), wb = resolved(word_of(b, i));
        // Fields are compared pairwise in order, first by resolved word and then by value.
        if (wa != wb) return wa < wb ? -1 : 1;
        // A comparison may allocate and move the values blocks.
        const Cell x = *value_of(a, i), y = *value_of(b, i);
        u32 tx = TYPE_OF(&x), ty = TYPE_OF(&y);
        i32 r;
        // Values of unrelated types are ordered by type id, the lower id first.
        if (tx == ty || (word_type(tx) && word_type(ty)) || (number(tx) && number(ty)))
            r = actions::compare_typed(&x, &y, op);
        else
            r = tx < ty ? -1 : 1;
        if (r != 0) return r;
    }
    return 0;
}

namespace {

// Whether a field after i is one that mold_fields writes.
bool written_after_q(u32 ctx, i32 i, bool all) {
    // With all, any later field counts; without it, handler fields are skipped, as mold_fields
    // skips them.
    for (i32 k = i + 1; k < size_of(ctx); k++)
        if (all || !handler_word_q(i32(word_of(ctx, k)->w2))) return true;
    return false;
}

// A block of the object's words, bound to it, without the changed flag; with
// `changed_only`, of the words marked changed.
void word_list(u32 ctx, bool changed_only, Cell* out) {
    // The block is sized to the field count. Each word copy is bound to the context by its index
    // and has the changed flag cleared.
    RootNode hold(ctx);
    block::make_at(out, size_of(ctx));
    for (i32 i = 0; i < size_of(ctx); i++) {
        Cell w = *word_of(ctx, i);
        if (changed_only && !(w.header & context::WORD_CHANGED)) continue;
        w.header &= ~context::WORD_CHANGED;
        w.w1 = ctx;
        w.w3 = u32(i);
        block::zs_append(out, &w);
    }
}

// The hooks of contexts and of the ownership table.
void on_set(const Cell* owner, const Cell* word, const Cell* old_value, const Cell* new_value) {
    // Installed as context::on_set by init_state.
    fire_on_set(owner, word, old_value, new_value);
}

void on_deep_change(const Cell* owner, const Cell* word, const Cell* value, i32 action_symbol,
                    const Cell* new_value, i32 index, i32 part) {
    // The stack top is restored on return. The arguments are pushed as copies, and a null new
    // value is pushed as none.
    stack::KeepTop keep;
    Cell* o = stack::push(owner);
    Cell* w = stack::push(word);
    Cell* target = stack::push(value);
    Cell* now = stack::push(new_value ? new_value : &none::value);
    // The action slot starts unset and is then made a word! of the action's symbol.
    Cell* action = stack::push(&unset::value);
    word::make_at(action_symbol, action);
    fire_on_deep_set(o, w, target, action, now, index, part);
}

}  // namespace

// --- Making objects -------------------------------------------------------------

Cell* push(u32 ctx, u32 class_id) {
    // The result slot is pushed before fit_values allocates.
    Cell* out = stack::push(&unset::value);
    fit_values(ctx);
    cell::init(out, TYPE_OBJECT);
    out->w1 = ctx;
    out->w2 = class_id;
    *context::owner_of(ctx) = *out;
    return out;
}

// A fresh object context with room for `slots` words.
Cell* make_at(Cell* cell, i32 slots) { return object_at(cell, context::create(slots, false, true, 0, context::KIND_OBJECT)); }

Cell* object_at(Cell* cell, u32 ctx) {
    // Only the cell's new-line flag is kept. The object gets class 0 and no handlers record, and
    // the context's owner cell gets a copy of the result.
    cell->header = (cell->header & FLAG_NEW_LINE) | TYPE_OBJECT;
    cell->w1 = ctx;
    cell->w2 = 0;
    cell->w3 = 0;
    *context::owner_of(ctx) = *cell;
    return cell;
}

// The id is pre-incremented, so the first id handed out is FIRST_CLASS_ID + 1.
u32 new_class_id() { return ++class_counter; }

u32 make_handlers(u32 spec1, u32 spec2, i32 index1, i32 count1, i32 index2, i32 count2) {
    // Two cells of 16 bytes, one per handler, so the tail is set 32 bytes past the offset.
    u32 record = memory::alloc_cells(2);
    SeriesBuffer* s = node_buffer(record);
    s->tail = s->offset + 32;
    set_handler(handler_cell(record, ON_CHANGE), index1, count1, spec1);
    set_handler(handler_cell(record, ON_DEEP_CHANGE), index2, count2, spec2);
    return record;
}

void install_handlers(Cell* object) {
    u32 ctx = object->w1;
    // An index is -1 when the object has no such field.
    i32 index[2] = {context::find_word(ctx, words.on_change, true), context::find_word(ctx, words.on_deep_change, true)};
    // w3 is cleared first, so an object with neither handler ends with none. Both branches refresh
    // the owner cell so its copy carries the new w3.
    object->w3 = 0;
    if (index[0] < 0 && index[1] < 0) {
        *context::owner_of(ctx) = *object;
        return;
    }
    u32 spec[2] = {0, 0};
    i32 count[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        if (index[k] < 0) continue;
        const Cell* v = value_of(ctx, index[k]);
        // A handler field must hold a function! or routine!. Otherwise bad-field-set names the
        // word (flag cleared) and the value's type.
        if (TYPE_OF(v) != TYPE_FUNCTION && TYPE_OF(v) != TYPE_ROUTINE) {
            Cell word = *word_of(ctx, index[k]);
            word.header &= ~context::WORD_CHANGED;
            Cell type;
            datatype::make_at(&type, TYPE_OF(v));
            fire(ERR_SCRIPT, "bad-field-set", &word, &type);
        }
        spec[k] = v->w2;
        // Each handler's spec node and local count are kept. A missing handler keeps 0 for both
        // and -1 for its index.
        count[k] = function::count_locals(v->w2, 0, false);
    }
    object->w3 = make_handlers(spec[0], spec[1], index[0], count[0], index[1], count[1]);
    *context::owner_of(ctx) = *object;
    // With an on-deep-change* handler, the object is registered as its own owner under that word.
    if (index[1] >= 0) ownership::set_owner(*object, *object, *word_of(ctx, index[1]));
}

Cell* duplicate(const Cell* proto_in, Cell* result, bool deep, const Cell* types_in, bool rebuild_handlers,
                bool share_words) {
    // The stack top is restored on return. The prototype and types are pushed as copies, so they
    // survive the allocations below.
    stack::KeepTop keep;
    Cell* proto = stack::push(proto_in);
    Cell* types = types_in ? stack::push(types_in) : nullptr;
    u32 old = proto->w1;
    std::optional<cycles::Guard> guard;
    if (deep) {
        // A deep copy of an object that is already being copied deeply stops with no-cycle.
        if (cycles::find_q(old)) fire(ERR_INTERNAL, "no-cycle");
        guard.emplace(old);
    }
    *result = *proto;
    // With rebuild_handlers, the copied record is dropped and install_handlers builds a new one
    // from the new context.
    if (rebuild_handlers) result->w3 = 0;
    u32 ctx;
    i32 n;
    if (share_words) {
        // (share copies the values itself.)
        ctx = context::share(result);
        n = size_of(ctx);
    } else {
        ctx = context::clone(result, context::KIND_OBJECT);
        SeriesBuffer* to = node_buffer(values_node(ctx));
        SeriesBuffer* from = node_buffer(values_node(old));
        n = size_of(ctx);
        i32 have = series::length_of(from);
        // The clone's values are filled from the prototype's, up to the smaller of the two counts.
        // With 5 words and 3 old values, 48 bytes are copied and the tail is set at 80 bytes (5
        // cells).
        std::memcpy(series::head_cells(to), series::head_cells(from), size_t(have < n ? have : n) * 16);
        to->tail = to->offset + u32(n) * 16;
    }
    *context::owner_of(ctx) = *result;
    // With a types filter, copying is left to copy_types, which is given `deep` itself.
    if (deep && !types) copy_series_values(ctx, false);
    // Functions are rebuilt for the new context whether or not the copy is deep.
    rebuild_functions(ctx);
    if (types) block::copy_types(values_node(ctx), 0, n, 1, deep, types);
    if (rebuild_handlers) install_handlers(result);
    return result;
}

Cell* construct(const Cell* spec_in, const Cell* proto, bool only) {
    Cell* out = stack::push(&unset::value);
    Cell* spec = stack::push(spec_in);
    // From a prototype object the copy is shallow and keeps its class and handlers record.
    // Otherwise a new object gets a fresh class id.
    if (proto && TYPE_OF(proto) == TYPE_OBJECT) {
        duplicate(proto, out, false, nullptr, false);
    } else {
        make_at(out, DEFAULT_SLOTS);
        out->w2 = new_class_id();
    }
    u32 ctx = out->w1;
    u32 node = spec->w2;
    // Only set-words are read; nothing is evaluated.
    for (i32 i = series::clamp_head(spec); i < block::cell_count(node_buffer(node)); i++) {
        const Cell* c = block::cell_at(node, i);
        if (TYPE_OF(c) != TYPE_SET_WORD) continue;
        i32 slot = context::add_word(ctx, i32(c->w2));
        // A run of set-words shares the next value: [a: b: 1] sets both a and b to 1, and a
        // trailing set-word gets none.
        i32 j = i + 1;
        i32 n = block::cell_count(node_buffer(node));
        while (j < n && TYPE_OF(block::cell_at(node, j)) == TYPE_SET_WORD) j++;
        Cell v = j < n ? *block::cell_at(node, j) : none::value;
        // Unless only is set, the words true, yes, on, false, no, off and none become logic! or
        // none! values, so [x: on] gives x true.
        if (!only && TYPE_OF(&v) == TYPE_WORD) {
            i32 s = resolved(&v);
            if (s == words.true_ || s == words.yes || s == words.on) v = logic::true_value;
            else if (s == words.false_ || s == words.no || s == words.off) v = logic::false_value;
            else if (s == words.none) v = none::value;
        }
        v.header &= ~FLAG_NEW_LINE;
        *value_of(ctx, slot) = v;
    }
    *context::owner_of(ctx) = *out;
    // The spec copy is dropped, leaving the object on top of the stack.
    stack::top = out + 1;
    return out;
}

void set_many(Cell* object, const Cell* value_in, bool any, bool only, bool some) {
    stack::KeepTop keep;
    Cell* obj = stack::push(object);
    Cell* value = stack::push(value_in);
    u32 ctx = obj->w1;
    u32 vt = TYPE_OF(value);
    // With only, or with a value that is neither a block! nor an object!, every field gets the
    // value itself.
    if (only || (vt != TYPE_BLOCK && vt != TYPE_OBJECT)) {
        for (i32 i = 0; i < size_of(ctx); i++) set_field(obj, i, value);
        return;
    }
    // The value word i takes from the source; false when it takes none.
    auto source = [&](i32 i, Cell* out) {
        // From a block, field i takes the value at the block's position plus i, or none past the
        // end: fields a, b and c set from [1 2] get 1, 2 and none.
        if (vt == TYPE_BLOCK) {
            i64 k = i64(value->w1) + i;
            *out = k < block::cell_count(node_buffer(value->w2)) ? *block::cell_at(value->w2, k) : none::value;
            return true;
        }
        // From an object, a field takes the value of the field with the same name, and is skipped
        // when there is none.
        i32 j = context::find_word(value->w1, i32(word_of(ctx, i)->w2), true);
        if (j < 0) return false;
        *out = *value_of(value->w1, j);
        return true;
    };
    Cell v;
    // Without some or any, an unset source value stops with need-value before any field is
    // written.
    if (!some && !any) {
        for (i32 i = 0; i < size_of(ctx); i++) {
            if (!source(i, &v) || TYPE_OF(&v) != TYPE_UNSET) continue;
            Cell word = *word_of(ctx, i);
            word.header &= ~context::WORD_CHANGED;
            fire(ERR_SCRIPT, "need-value", &word);
        }
    }
    for (i32 i = 0; i < size_of(ctx); i++) {
        if (!source(i, &v)) continue;
        // With some, a none value leaves the field as it was.
        if (some && TYPE_OF(&v) == TYPE_NONE) continue;
        v.header &= ~FLAG_NEW_LINE;
        set_field(obj, i, &v);
    }
}

// --- Fields ---------------------------------------------------------------------

i32 find_index(const Cell* object, const Cell* word) { return context::find_word(object->w1, i32(word->w2), true); }

const Cell* select_value(const Cell* object, const Cell* word) {
    i32 i = find_index(object, word);
    // A missing field answers the shared none cell.
    return i < 0 ? &none::value : value_of(object->w1, i);
}

i32 get_size(const Cell* object) { return size_of(object->w1); }

void clear_new_lines(u32 node) {
    SeriesBuffer* s = node_buffer(node);
    // Clears the new-line flag on each cell of the node's buffer.
    for (Cell* c = series::head_cells(s); c < series::tail_cells(s); c++) cell::clear_new_line(c);
}

void clear_changed(u32 ctx) {
    // The flags live in the word list, which is first made the context's own.
    context::own_words(ctx);
    for (i32 i = 0; i < size_of(ctx); i++) word_of(ctx, i)->header &= ~context::WORD_CHANGED;
}

// --- Change events -----------------------------------------------------------------

void fire_on_set(const Cell* object, const Cell* word, const Cell* old_value, const Cell* new_value) {
    // An object without a handlers record fires no event.
    if (!object->w3) return;
    stack::KeepTop keep;
    // The handler is user code: it gets copies, which stay put and alive
    // whatever it does to the object.
    Cell* obj = stack::push(object);
    Cell* w = stack::push(word);
    Cell* old = stack::push(old_value);
    Cell* now = stack::push(new_value);
    u32 ctx = obj->w1;
    i32 index = handler_index(handler_cell(obj->w3, ON_CHANGE));
    // A handler index outside the fields, such as -1 when there is no on-change* field, returns
    // without a call.
    if (index < 0 || index >= size_of(ctx)) return;
    Cell* fn = stack::push(value_of(ctx, index));
    // A handler field holding anything other than a function! raises invalid-obj-evt.
    if (TYPE_OF(fn) != TYPE_FUNCTION) fire(ERR_SCRIPT, "invalid-obj-evt", fn);
    // A word bound elsewhere is rebound to the object before the handler sees it.
    if (w->w1 != ctx) context::bind_word(ctx, w);
    w->header &= ~context::WORD_CHANGED;
    // The three arguments are pushed again above the function, in the order word, old value, new
    // value.
    stack::push(w);
    stack::push(old);
    stack::push(now);
    run_handler(fn, words.on_change, CALL_ON_CHANGE, 3);
}

void fire_on_deep_set(const Cell* owner, const Cell* word, const Cell* target, const Cell* action,
                      const Cell* new_value, i32 index, i32 part) {
    // Unlike fire_on_set, an owner without a handlers record is an error here, while a handler
    // field that is not a function! is skipped.
    if (!owner->w3) fire(ERR_SCRIPT, "invalid-obj-evt", owner);
    stack::KeepTop keep;
    Cell* args = stack::push(owner);
    stack::push(word);
    stack::push(target);
    stack::push(action);
    stack::push(new_value ? new_value : &none::value);
    u32 ctx = args->w1;
    i32 at = handler_index(handler_cell(args->w3, ON_DEEP_CHANGE));
    if (at < 0 || at >= size_of(ctx)) return;
    const Cell fn = *value_of(ctx, at);
    if (TYPE_OF(&fn) != TYPE_FUNCTION) return;
    Cell* f = stack::push(&fn);
    // Seven arguments: owner, word, target, action and new value, then index and part as
    // integer!s.
    for (i32 k = 0; k < 5; k++) stack::push(args + k);
    Cell* n = stack::push_slot();
    cell::init(n, TYPE_INTEGER);
    n->w2 = u32(index);
    n = stack::push_slot();
    cell::init(n, TYPE_INTEGER);
    n->w2 = u32(part);
    run_handler(f, words.on_deep_change, CALL_ON_DEEP_CHANGE, 7);
}

// --- Writing ----------------------------------------------------------------------

i32 mold_fields(const Cell* object, Cell* buffer, bool only, bool all, bool flat, const Cell* arg, i32 part,
                bool indent, i32 level, bool mold) {
    // The fields are read through a copy of the object cell.
    const Cell obj = *object;
    u32 ctx = obj.w1;
    // An object without fields writes nothing and keeps the whole budget.
    if (size_of(ctx) == 0) return part;
    bool indenting = indent && !flat;
    u32 separator = flat ? ' ' : '\n';
    // A mold that is neither only nor flat starts the fields on a new line.
    if (!flat && mold && !only) {
        string::append_char(buffer, '\n');
        part--;
    }
    cycles::Guard guard(ctx);
    // Writing stops once the budget is spent.
    for (i32 i = 0; i < size_of(ctx) && part > 0; i++) {
        if (!all && handler_word_q(i32(word_of(ctx, i)->w2))) continue;
        if (indenting) part = block::mold_indent(buffer, level, part);
        Cell word = *word_of(ctx, i);
        part = actions::mold(&word, buffer, false, all, flat, arg, part, level);
        string::append_literal(buffer, ": ");
        part -= 2;
        Cell v = *value_of(ctx, i);
        // A TYPE_VALUE cell is written as unset.
        if (TYPE_OF(&v) == TYPE_VALUE) cell::init(&v, TYPE_UNSET);
        // A word! value is written with a leading quote, as in a: 'b.
        if (TYPE_OF(&v) == TYPE_WORD) {
            string::append_char(buffer, '\'');
            part--;
        }
        part = actions::mold(&v, buffer, false, all, flat, arg, part, level);
        // A separator after the last field written only when each ends a line.
        if (indenting || written_after_q(ctx, i, all)) {
            string::append_char(buffer, separator);
            part--;
        }
    }
    return part;
}

i32 mold_as(const char* opening, const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg,
            i32 part, i32 indent) {
    i32 length = i32(std::strlen(opening));
    // An object already being written (a cycle) is shown as its opening followed by "...]",
    // costing the opening's length plus 4.
    if (cycles::find_q(value->w1)) {
        string::append_literal(buffer, opening);
        string::append_literal(buffer, "...]");
        return part - length - 4;
    }
    const Cell obj = *value;
    // With only, the opening and the closing bracket are left out.
    if (!only) {
        string::append_literal(buffer, opening);
        part -= length;
    }
    // Fields are indented one level deeper than the object itself.
    part = mold_fields(&obj, buffer, only, all, flat, arg, part, true, indent + 1, true);
    // The closing bracket of an object with fields goes on a line of its own.
    if (!flat && indent >= 1 && size_of(obj.w1) > 0) part = block::mold_indent(buffer, indent, part);
    if (!only) {
        string::append_char(buffer, ']');
        part--;
    }
    return part;
}

// --- Actions --------------------------------------------------------------------

Cell* make(Cell* proto_in, Cell* spec_in, u32) {
    // Result, prototype and spec are pushed in that order, and the final top reset leaves only the
    // result on the stack.
    Cell* result = stack::push(&unset::value);
    Cell* proto = stack::push(proto_in);
    Cell* spec = stack::push(spec_in);
    u32 st = TYPE_OF(spec);
    // Only an object! or a block! spec is accepted.
    if (st != TYPE_OBJECT && st != TYPE_BLOCK) fire(ERR_SYNTAX, "malconstruct", spec);
    bool from_object = TYPE_OF(proto) == TYPE_OBJECT;
    // A new object from a block gets the block's set-words in one step.
    bool listed = !from_object && st == TYPE_BLOCK;
    // The object starts as a copy of the prototype object, as a context built from the block's
    // set-words, or as an empty object.
    if (from_object) duplicate(proto, result, false, nullptr, false);
    else if (listed) object_at(result, context::make_with_set_words(spec, DEFAULT_SLOTS, true, context::KIND_OBJECT));
    else make_at(result, DEFAULT_SLOTS);
    u32 ctx = result->w1;
    bool added = listed;
    if (st == TYPE_OBJECT) {
        i32 before = size_of(ctx);
        u32 from = spec->w1;
        // Each field of the spec object is put into the new context by name.
        for (i32 i = 0; i < size_of(from); i++) {
            RootCell v(*value_of(from, i));
            context::put(ctx, i32(word_of(from, i)->w2), v.get());
        }
        added = size_of(ctx) > before;
        // `added` is true only when the field count grew. Series values are then deep-copied
        // without binding, and functions are rebuilt for the new object.
        copy_series_values(ctx, false);
        rebuild_functions(ctx);
    } else {
        // When starting from a prototype or an empty object, the block's set-words are added here
        // and the block is bound to the context.
        if (!listed) added = context::collect_set_words(ctx, spec);
        fit_values(ctx);
        if (!listed) context::bind(spec, ctx, true);
        // A copy of a prototype copies its series values, bound to the new object, before the
        // block runs.
        if (from_object) copy_series_values(ctx, true);
        if (!eval_block) fire(ERR_INTERNAL, "not-done");
        Cell* last = stack::push(&unset::value);
        // The spec block is evaluated in the context. Afterwards the changed flags and new-line
        // flags it left are cleared.
        eval_block(spec, last);
        clear_changed(ctx);
        clear_new_lines(values_node(ctx));
    }
    // A new class id is given unless the object came from a prototype without new words: make
    // proto [x: 2], with x already in proto, keeps proto's class.
    if (added || !from_object) result->w2 = new_class_id();
    install_handlers(result);
    stack::top = result + 1;
    return result;
}

Cell* reflect(Cell* value, i32 field_symbol) {
    i32 field = symbol::resolve(field_symbol);
    u32 ctx = value->w1;
    RootNode hold(ctx);
    RootCell out;
    // words and changed use the same list builder; changed keeps only flagged words.
    if (field == words.changed || field == words.words) {
        word_list(ctx, field == words.changed, out.get());
    } else if (field == words.class_) {
        cell::init(out.get(), TYPE_INTEGER);
        out->w2 = value->w2;
    } else if (field == words.values) {
        Cell values;
        cell::init(&values, TYPE_BLOCK);
        values.w2 = values_node(ctx);
        // The values block is cloned into out, and the cell clone left on the stack is popped.
        out.value = *block::clone(&values, false, false);
        stack::pop(1);
    } else if (field == words.body) {
        block::make_at(out.get(), size_of(ctx) * 2);
        for (i32 i = 0; i < size_of(ctx); i++) {
            Cell w = *word_of(ctx, i);
            // Each field becomes a set-word on its own line followed by its value. Word and path
            // values become lit-word and lit-path, as in a: 'b.
            w.header = TYPE_SET_WORD | FLAG_NEW_LINE;
            w.w1 = ctx;
            w.w3 = u32(i);
            block::zs_append(out.get(), &w);
            Cell v = *value_of(ctx, i);
            if (TYPE_OF(&v) == TYPE_WORD) cell::set_type(&v, TYPE_LIT_WORD);
            else if (TYPE_OF(&v) == TYPE_PATH) cell::set_type(&v, TYPE_LIT_PATH);
            block::zs_append(out.get(), &v);
        }
    } else if (field == words.owner) {
        cell::init(out.get(), TYPE_LOGIC);
        // owner answers whether the context owns its series.
        out->w1 = (context::cell_of(ctx)->header & context::OWNS_SERIES) != 0;
    } else if (field == words.events_q) {
        cell::init(out.get(), TYPE_LOGIC);
        // events? answers whether a handlers record is installed.
        out->w1 = value->w3 != 0;
    } else {
        fire(ERR_INTERNAL, "not-done");
    }
    *value = out.value;
    return value;
}

i32 form(const Cell* value, Cell* buffer, const Cell* arg, i32 part) {
    // form writes the fields without the leading newline or any indentation.
    return mold_fields(value, buffer, false, false, false, arg, part, false, 0, false);
}

i32 mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg, i32 part, i32 indent) {
    return mold_as("make object! [", value, buffer, only, all, flat, arg, part, indent);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, i32, bool, bool get, bool last,
                bool) {
    // Errors name the path, or none when there is no path.
    const Cell* where = path ? path : &none::value;
    if (!any_word_q(TYPE_OF(element))) fire(ERR_SCRIPT, "invalid-path", where, element);
    u32 ctx = parent->w1;
    bool set = value && !get;
    // Setting a self word with no field index through a path is refused.
    if (set && i32(element->w3) < 0 && i32(element->w2) == context::self_symbol)
        fire(ERR_SCRIPT, "invalid-path", where, element);
    i32 slot = i32(element->w3);
    // The element's cached binding is reused when it is bound to this object. Otherwise the field
    // is looked up by name, and the element is rebound when it is found.
    if (element->w1 != ctx || slot < 0) {
        slot = context::find_word(ctx, i32(element->w2), true);
        if (slot >= 0) {
            element->w1 = ctx;
            element->w3 = u32(slot);
        }
    }
    auto missing = [&]() -> Cell* {
        // A missing last element gives unset when read. When set, it raises an invalid-path error
        // that may stay pending. A missing field in the middle of a path raises unset-path.
        if (get && last) return stack::push(&unset::value);
        if (last) {
            // (A missing field under a try: the walk's call may leave the
            // error pending, and returns at once.)
            fire_pending(ACT_EVAL_PATH, ERR_SCRIPT, "invalid-path", where, element);
            return stack::push(&unset::value);
        }
        fire(ERR_SCRIPT, "unset-path", where, element);
    };
    if (slot < 0) return missing();
    if (!set) {
        Cell* v = value_of(ctx, slot);
        // Reading an unset field counts as a missing field.
        return TYPE_OF(v) == TYPE_UNSET ? missing() : v;
    }
    stack::KeepTop keep;
    Cell* obj = stack::push(parent);
    Cell* word = stack::push(element);
    Cell* now = stack::push(value);
    // The old value is kept only when the object has handlers, since only then is an event fired.
    Cell* old = obj->w3 ? stack::push(value_of(ctx, slot)) : nullptr;
    context::set_in(word, now, ctx, false);
    if (old) fire_on_set(obj, word, old, now);
    return value;
}

i32 compare(const Cell* value, const Cell* other, i32 op) {
    if (TYPE_OF(other) != TYPE_OBJECT) return NOT_COMPARABLE;
    return compare_fields(value, other, op);
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    // /part is refused for objects.
    if (part) series::fire_refine_arg(words.part, part);
    return duplicate(value, result, deep, types, false);
}

Cell* select(Cell* series, Cell* value, Cell*, bool, bool, bool, bool, Cell*, Cell*, bool, bool) {
    // The key must be an any-word.
    if (!any_word_q(TYPE_OF(value))) {
        Cell type;
        datatype::make_at(&type, TYPE_OF(value));
        fire(ERR_SCRIPT, "invalid-type", &type);
    }
    const Cell found = *select_value(series, value);
    *series = found;
    return series;
}

Cell* put(Cell* series, Cell* key, Cell* value, bool) {
    // Only a word! key is taken. It is set as the last element of a path, so a missing field
    // raises invalid-path.
    if (TYPE_OF(key) != TYPE_WORD) {
        Cell type;
        datatype::make_at(&type, TYPE_OF(key));
        fire(ERR_SCRIPT, "invalid-key-type", &type);
    }
    return eval_path(series, key, value, nullptr, nullptr, nullptr, 0, false, false, true, false);
}

Cell* modify(Cell* target, i32 field_symbol, Cell* value, bool) {
    i32 field = symbol::resolve(field_symbol);
    const Cell obj = *target;
    Cell field_word;
    series::make_word(&field_word, field_symbol);
    // changed accepts only none, and clears every changed flag.
    if (field == words.changed) {
        if (TYPE_OF(value) != TYPE_NONE) fire(ERR_SCRIPT, "invalid-arg", value);
        clear_changed(obj.w1);
    } else if (field == words.owner) {
        // owner makes the object its own owner under the field word.
        ownership::set_owner(obj, obj, field_word);
    } else if (field == words.owned) {
        // With none, owned drops the series-ownership flag and unbinds. A block of at least [owner
        // word] makes that object the owner.
        if (TYPE_OF(value) == TYPE_NONE) {
            context::cell_of(obj.w1)->header &= ~context::OWNS_SERIES;
            ownership::unbind(obj);
        } else {
            if (TYPE_OF(value) != TYPE_BLOCK || block::zs_length_q(value) < 2) fire(ERR_SCRIPT, "invalid-arg", value);
            const Cell owner = block::zs_head(value)[0];
            const Cell word = block::zs_head(value)[1];
            if (TYPE_OF(&owner) != TYPE_OBJECT || !any_word_q(TYPE_OF(&word))) fire(ERR_SCRIPT, "invalid-arg", value);
            ownership::set_owner(obj, owner, word);
        }
    } else {
        fire(ERR_INTERNAL, "not-done");
    }
    return target;
}

// --- Registration ------------------------------------------------------------

void init() {
    datatype::Registration r(TYPE_OBJECT, 0, "object!");
    r.only_own().on<ACT_MAKE>(make).on<ACT_REFLECT>(reflect).on<ACT_FORM>(form).on<ACT_MOLD>(mold);
    r.on<ACT_EVAL_PATH>(eval_path).on<ACT_COMPARE>(compare).on<ACT_COPY>(copy).on<ACT_PUT>(put);
    r.on<ACT_SELECT>(select).on<ACT_MODIFY>(modify);
    datatype::register_(r);
}

void init_state() {
    auto w = [](const char* s) { return symbol::resolve(symbol::make(s)); };
    // Symbols are resolved in the Words field order, so the two lists must stay aligned.
    words = Words{w("on-change*"), w("on-deep-change*"), w("changed"), w("class"), w("words"), w("values"),
                  w("body"),       w("owner"),           w("owned"),   w("events?"), w("part"),  w("true"),
                  w("yes"),        w("on"),              w("false"),   w("no"),      w("off"),   w("none")};
    // These hooks route field sets and deep changes from contexts and the ownership table to the
    // object's handlers.
    context::on_set = on_set;
    ownership::on_deep_change = on_deep_change;
}

}  // namespace object
}  // namespace zir
