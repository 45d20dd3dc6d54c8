// Path evaluation: `a/b/c`, `:a/b`, `a/b: value`, `obj/method/refinement`.
//
// The head word gives a value; each following element selects into the value
// reached so far through that value's path action (action slot 7). A
// function reached is called at once (plain form only), the rest of the path
// naming its refinements. The walk keeps its cells (the path, the value
// reached, the selector, the container, the previous element) on the value
// stack above the top it found, so that they survive every allocation, and
// gives that top back at the end with the result on it (or in the result
// cell).
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/map.hpp"
#include "datatypes/none.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/unset.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/path_read.hpp"
#include "evaluator/walk.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace interpreter {

namespace {

inline bool function_q(u32 t) {
    return t == TYPE_NATIVE || t == TYPE_ACTION || t == TYPE_FUNCTION || t == TYPE_ROUTINE;
}

// Containers whose owner hears of a path assignment into them.
inline bool notify_container_q(const Cell* container, const Cell* prev) {
    u32 t = TYPE_OF(container);
    if (t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_HASH || (t >= TYPE_PATH && t <= TYPE_GET_PATH)) return true;
    return t == TYPE_OBJECT && container->w3 != 0 && TYPE_OF(prev) == TYPE_WORD;
}

// The work cells of a walk, above the top it found.
struct Walk {
    Cell* base;        // the top before the walk; the result goes there
    Cell* path;        // the path, kept alive
    Cell* value;       // the value reached
    Cell* selector;
    Cell* container;   // where the value reached came from
    Cell* prev;        // the previous element
    Cell* work_top;
};

// Where the value reached lies in its container, for the locator.
void locate(Locator* loc, const Walk& w, i32 count) {
    loc->count = count;
    loc->value.value = *w.value;
    loc->container.value = *w.container;
    loc->index = 0;
    u32 t = TYPE_OF(w.container);
    if (t == TYPE_UNSET || t == TYPE_NONE) {
        loc->kind = count == 1 ? 0 : 4;
    } else if (any_series_q(t) || t == TYPE_MAP) {
        loc->kind = 2;
        loc->index = TYPE_OF(w.prev) == TYPE_INTEGER ? i32(w.container->w1) + integer::get(w.prev) - 1 : -1;
        if (loc->index < 0) loc->kind = 4;
    } else if (t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT) {
        loc->kind = 3;
        loc->index = any_word_q(TYPE_OF(w.prev)) ? object::find_index(w.container, w.prev) : -1;
        if (loc->index < 0) loc->kind = 4;
    } else {
        loc->kind = 4;
    }
}

// The value a locator recorded, for a walk that resumes.
void resume_value(const Locator* loc, const Cell* head, Cell* out) {
    switch (loc->kind) {
        case 0:
            *out = *context::get(head);
            return;
        case 2: {
            const Cell* c = &loc->container.value;
            if (loc->index >= 0 && loc->index < series::abs_length(series::buffer_of(c)) && any_block_q(TYPE_OF(c))) {
                *out = *block::cell_at(c->w2, loc->index);
                return;
            }
            *out = loc->value.value;
            return;
        }
        case 3: {
            const Cell* ctx = context::cell_of(loc->container.value.w1);
            if (loc->index >= 0 && loc->index < context::word_count(ctx)) {
                *out = *context::value_at(ctx, loc->index);
                return;
            }
            *out = loc->value.value;
            return;
        }
        default:
            *out = loc->value.value;
    }
}

// Where the value reached lives, so that a set-path into a scalar (a time's
// hour, a pair's x) changes the scalar there and not the walk's copy of it:
// the head word's value, a cell of a series (a block's element, a map's
// value) or a field of an object. Kept as positions, never addresses: a
// paren later in the path may move any buffer.
struct Home {
    enum Kind : u8 { NONE, WORD, SERIES, FIELD } kind = NONE;
    u32 node = 0;    // the series, or the object's context
    i32 index = 0;
    u32 table = 0;   // a hash!'s index over its cells, which a change must follow
};

// Scalars whose path action changes the value reached in place.
inline bool scalar_path_q(u32 t) {
    return t == TYPE_TIME || t == TYPE_DATE || t == TYPE_PAIR || t == TYPE_TUPLE || t == TYPE_POINT2D ||
           t == TYPE_POINT3D || t == TYPE_EVENT;
}

// The home of what the path action of `container` answered for `selector`.
Home home_of(const Cell* container, const Cell* selector, const Cell* answer) {
    Home h;
    u32 t = TYPE_OF(container);
    if (any_block_q(t) || t == TYPE_MAP) {
        SeriesBuffer* s = node_buffer(container->w2);
        const Cell* first = series::head_cells(s);
        i64 n = block::cell_count(s);
        if (answer >= first && answer < first + n) {
            h.kind = Home::SERIES;
            h.node = container->w2;
            h.index = i32(answer - first);
            if (t == TYPE_HASH) h.table = container->w3;
        }
    } else if (t == TYPE_OBJECT && any_word_q(TYPE_OF(selector))) {
        i32 slot = object::find_index(container, selector);
        if (slot >= 0) {
            h.kind = Home::FIELD;
            h.node = container->w1;
            h.index = slot;
        }
    }
    return h;
}

// The cell a home names now, when it still holds a scalar of that type.
Cell* home_cell(const Home& h, const Cell* head, u32 type) {
    Cell* c = nullptr;
    switch (h.kind) {
        case Home::WORD:
            c = word_value_q(head);
            break;
        case Home::SERIES:
            if (h.index < block::cell_count(node_buffer(h.node))) c = block::cell_at(h.node, h.index);
            break;
        case Home::FIELD: {
            Cell* ctx = context::cell_of(h.node);
            if (h.index < context::word_count(ctx)) c = context::value_at(ctx, h.index);
            break;
        }
        default:
            break;
    }
    return c && TYPE_OF(c) == type ? c : nullptr;
}

// A hash! cell changed in place is indexed again under its new value.
void reindex(const Home& h) {
    if (!h.table || h.index >= block::cell_count(node_buffer(h.node))) return;
    Cell hash;
    cell::init(&hash, TYPE_HASH);
    hash.w2 = h.node;
    hash.w3 = h.table;
    series::index_drop(&hash, h.index, h.index + 1);
    series::index_put(&hash, h.index, h.index + 1);
}

// Ends a walk: the work cells are dropped and the result placed.
void finish(const Walk& w, const Cell* result_in, bool push) {
    const Cell result = *result_in;
    stack::top = w.base;
    if (push) stack::push(&result);
    else stack::set_last_top(&result);
}

// A function reached by the walk is called with the rest of the path as its
// refinements; its result ends the walk. The path had `n` elements when the
// walk began: one that had none left for refinements takes none, even if
// its arguments make it grow (a path that grows is walked as it was), and
// is called as a call by a word is.
i32 call_reached(const Walk& w, const Code& code, i32 position, bool push, i32 next_index, i32 n,
                 const Cell* name, const Cell* owner) {
    stack::top = w.work_top;
    Cell* slot = stack::push(w.value);
    i32 p;
    if (next_index >= n) {
        p = call_without_refinements(slot, code, position, name);
    } else {
        p = refined_call(slot, code, position, name, w.path, next_index);
        if (p < 0) {
            const Cell own = *owner;
            p = eval_code(slot, code, position, true, w.path, next_index, name, &own, 0, 0);
        }
    }
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    finish(w, slot, push);
    return p;
}

}  // namespace

// The commonest paths, a word and one element (`blk/2`, `obj/field`), read
// without the walk's machinery when the answer is plain: an element within a
// block, a field of an object the element word is bound to already (by an
// earlier walk). Null for anything else.
namespace {

// The cells of a buffer of cells (the width is known: no shift to work out).
inline i32 cells_of(const SeriesBuffer* s) { return i32((s->tail - s->offset) >> 4); }

}  // namespace


namespace {

// The container the last element of a short path selects in (every step but
// the last read as short_path_value reads it), and that element; null when
// the path is no short path.
// The container the last element of a short path selects in, `v` the value
// of its head word (every step but the last read as short_path_value reads
// it), and that element.
[[gnu::always_inline]] inline const Cell* short_path_from(const Cell* v, const Cell* cells, i32 n,
                                                          const Cell** last) {
    // Each step but the last reaches a block, an object or a map (a function
    // there would be called by the walk: path_element answers null for it).
    for (i32 k = 1; v && k < n - 1; k++) v = path_element(v, &cells[k], false);
    *last = &cells[n - 1];
    return v;
}

[[gnu::always_inline]] inline const Cell* short_path_container(const Cell* path, const Cell** last) {
    const Cell* cells;
    i32 n;
    const Cell* v = short_path_head(path, &cells, &n);
    return v ? short_path_from(v, cells, n, last) : nullptr;
}

// The word `e` of a path, bound to another context than the object `v` it
// now selects in (each object made from one prototype has its own context,
// and a loop's path meets one after another): bound to the field of that
// symbol in `v`, as the object's path action binds it and the walk leaves it
// in the path. False, the word unchanged, when `v` has no such field, or
// keeps its values on the stack, or the field holds a function (a method,
// which rebound_method_call and the walk call, named by the word as it was),
// or for `self` not bound yet.
[[gnu::noinline]] bool rebind_field_word(const Cell* v, const Cell* e) {
    if (TYPE_OF(v) != TYPE_OBJECT || TYPE_OF(e) != TYPE_WORD) return false;
    // (`self` unbound is the walk's: a set-path to it raises.)
    if (i32(e->w3) < 0 && i32(e->w2) == context::self_symbol) return false;
    const u32 node = v->w1;
    const Cell* ctx = context::cell_of(node);
    if (ctx->header & context::ON_STACK) return false;
    const i32 slot = field_slot(node, ctx, e);
    if (slot < 0) return false;
    SeriesBuffer* values = node_buffer(ctx->w2);
    if (slot < i32((values->tail - values->offset) >> 4) &&
        function_q(TYPE_OF(series::head_cells(values) + slot)))
        return false;
    Cell* word = const_cast<Cell*>(e);
    word->w1 = node;
    word->w3 = u32(slot);
    return true;
}

}  // namespace

namespace {

// The last step of a set-path whose other steps are those of a short path,
// `v` the container its last element `e` selects in: a field of an object
// that nobody hears of (as a set-word writes one,
// `context::quiet_field_cell`), its word bound to the object by an earlier
// walk, an element within a block no owner hears of (an integer, or a
// get-word holding one), or a key of a map, the value written as the path
// action writes it, without the walk's work cells. Null, having done
// nothing, for any other container or element, or (unless `may_add`) for a
// key the map has not, whose putting allocates.
[[gnu::always_inline]] inline const Cell* store_element(const Cell* v, const Cell* e, Cell* value, bool may_add) {
    if (TYPE_OF(v) == TYPE_OBJECT) {
        if (TYPE_OF(e) != TYPE_WORD || v->w3 != 0) return nullptr;
        if (ZIR_UNLIKELY(e->w1 != v->w1 || i32(e->w3) < 0) && !rebind_field_word(v, e)) return nullptr;
        Cell* field = context::quiet_field_cell(e);
        if (!field) return nullptr;
        *field = *value;
        return value;
    }
    if (TYPE_OF(v) == TYPE_BLOCK && (TYPE_OF(e) == TYPE_INTEGER || TYPE_OF(e) == TYPE_GET_WORD)) {
        // As `poke` stores it, for a block no owner hears of.
        Cell* c = (node_buffer(v->w2)->flags & SERIES_OWNED) ? nullptr : block_element(v, e);
        if (!c) return nullptr;
        *c = *value;
        return value;
    }
    if (TYPE_OF(v) == TYPE_MAP && TYPE_OF(e) != TYPE_PAREN) {
        if (TYPE_OF(e) == TYPE_GET_WORD) {
            e = word_slot(e);
            if (!e) return nullptr;
        }
        if (!map::valid_key_type_q(TYPE_OF(e))) return nullptr;
        if (!may_add) return map::path_set_present(v, e, value) ? value : nullptr;
        const Cell map = *v, key = *e;
        return map::path_set(&map, &key, value);
    }
    return nullptr;
}

}  // namespace

const Cell* short_path_set(const Cell* path, Cell* value, bool may_add) {
    const Cell* e;
    const Cell* v = short_path_container(path, &e);
    return v ? store_element(v, e, value, may_add) : nullptr;
}

namespace {

// short_path_target's steps between the head and the last element.
[[gnu::noinline]] void inner_steps_target(ShortPathTarget* t, const Cell* cells, i32 n) {
    t->container = short_path_from(t->head, cells, n, &t->last);
}

}  // namespace

ShortPathTarget short_path_target(const Cell* path) {
    const Cell* cells;
    i32 n;
    ShortPathTarget t{nullptr, nullptr, nullptr};
    t.head = short_path_head(path, &cells, &n);
    if (!t.head) return t;
    // A word and one element (the commonest) has no step to read between.
    if (n == 2) {
        t.container = t.head;
        t.last = &cells[1];
    } else {
        inner_steps_target(&t, cells, n);
    }
    return t;
}

const Cell* short_path_store(const ShortPathTarget& target, Cell* value, bool may_add) {
    return store_element(target.container, target.last, value, may_add);
}

const Cell* short_path_value(const Cell* path, bool get) {
    const Cell* e;
    const Cell* v = short_path_container(path, &e);
    return v ? path_element(v, e, get) : nullptr;
}

ShortPathRead short_path_read(const Cell* path) {
    const Cell* cells;
    i32 n;
    const Cell* head = short_path_head(path, &cells, &n);
    if (!head) return {nullptr, nullptr};
    const Cell* e;
    const Cell* c = short_path_from(head, cells, n, &e);
    return {c ? path_element(c, e, false) : nullptr, head};
}

namespace {

// The call of `obj/method` whose element word is not bound to the object
// yet (it is bound to another object made from the same prototype, say),
// `v` the object the head word holds: the field found by its symbol, as
// the object's path action finds it, the element bound to the object in
// the path, as the walk leaves it, and the method called as eval_path
// calls a bound one, named by the element as it was. -1, having changed
// nothing, unless the field holds a function.
i32 rebound_method_call(const Cell* v, Cell* cells, const Code& code, i32 position, bool push) {
    if (TYPE_OF(&cells[1]) != TYPE_WORD) return -1;
    const u32 node = v->w1;
    const Cell* ctx = context::cell_of(node);
    if (ctx->header & context::ON_STACK) return -1;
    const i32 slot = field_slot(node, ctx, &cells[1]);
    SeriesBuffer* values = node_buffer(ctx->w2);
    if (slot < 0 || slot >= i32((values->tail - values->offset) >> 4)) return -1;
    const Cell* field = series::head_cells(values) + slot;
    if (!function_q(TYPE_OF(field))) return -1;
    const Cell name = cells[1];
    cells[1].w1 = node;
    cells[1].w3 = u32(slot);
    Cell* fn = stack::push(field);
    const i32 p = call_without_refinements(fn, code, position, &name);
    if (ZIR_LIKELY(stack::pending == 0) && !push) stack::set_last_top(fn);
    return p;
}

// A function called by a path naming refinements, `f/r` or `o/m/r` (the
// method's word bound to its object by an earlier walk), without the walk's
// work cells: the path is kept on the stack below the call, where the walk
// keeps it, as the arguments may drop it from the code; or a method whose
// element is bound to another object (rebound_method_call). -1, having done
// nothing, for any other path.
[[gnu::noinline]] i32 refinement_path_call(const Cell* path_in, const Code& code, i32 position, bool push) {
    SeriesBuffer* s = node_buffer(path_in->w2);
    const i32 head = i32(path_in->w1);
    const i32 n = cells_of(s) - head;
    if (n < 2) return -1;
    Cell* cells = series::head_cells(s) + head;
    if (TYPE_OF(&cells[0]) != TYPE_WORD) return -1;
    const Cell* v = word_value_q(&cells[0]);
    if (!v) return -1;
    if (n == 2 && TYPE_OF(v) == TYPE_OBJECT) return rebound_method_call(v, cells, code, position, push);
    i32 index = 1;
    const Cell* name = &cells[0];
    if (TYPE_OF(v) == TYPE_OBJECT && n >= 3) {
        v = path_element(v, &cells[1], true);
        if (!v) return -1;
        index = 2;
        name = &cells[1];
    }
    if (TYPE_OF(v) != TYPE_FUNCTION && TYPE_OF(v) != TYPE_NATIVE && TYPE_OF(v) != TYPE_ACTION) return -1;
    Cell* base = stack::push(path_in);
    const Cell word = *name;
    Cell* slot = stack::push(v);
    const Code pc{path_in->w2, TYPE_OF(path_in), head, head + n};
    const i32 p = refined_call(slot, code, position, &word, base, index);
    if (p < 0) {
        stack::top = base;
        return -1;
    }
    if (ZIR_UNLIKELY(stack::pending != 0)) return p;
    const Cell result = *slot;
    stack::top = base;
    if (push) stack::push(&result);
    else stack::set_last_top(&result);
    // (An argument may have turned tracing on: the walk's last event.)
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_EXIT, &pc, -1, nullptr, nullptr);
    return p;
}

}  // namespace

namespace {

// The walk of a path, every element through its value's path action (see
// eval_path). Kept apart from eval_path's shortcuts, whose paths then pay
// for none of its registers and frame.
[[gnu::noinline]] i32 walk_path(const Cell* path_in, const Code& code, i32 position, bool set, bool get, bool push,
                                bool pass, Locator* locator) {
    Walk w;
    w.base = stack::top;
    w.path = stack::push(path_in);
    for (Cell** c : {&w.value, &w.selector, &w.container, &w.prev}) {
        *c = stack::push_slot();
        cell::init(*c, TYPE_UNSET);
    }
    w.work_top = stack::top;
    Code pc = code_of(w.path);
    i32 n = end_of(pc) - pc.head;
    if (n < 1) fire(ERR_SCRIPT, "empty-path", w.path);
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_ENTER, &pc, pc.head, nullptr, nullptr);
    const Cell head = *block::cell_at(pc.node, pc.head);
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_FETCH, &pc, pc.head, &head, &head);
    if (TYPE_OF(&head) != TYPE_WORD) fire(ERR_SCRIPT, "word-first", w.path);

    i32 first = 1;
    Home home;
    bool resuming = locator && locator->count > 0;
    if (resuming) {
        resume_value(locator, &head, w.value);
        *w.container = locator->container.value;
        first = locator->count;
        if (locator->kind == 0) {
            home.kind = Home::WORD;
        } else if (locator->kind == 2 && any_block_q(TYPE_OF(w.container))) {
            home = {Home::SERIES, w.container->w2, locator->index,
                    TYPE_OF(w.container) == TYPE_HASH ? w.container->w3 : 0};
        } else if (locator->kind == 3) {
            home = {Home::FIELD, w.container->w1, locator->index, 0};
        }
        locator->count = 0;
    } else {
        const Cell* v = word_value_q(&head);
        if (v) home.kind = Home::WORD;
        *w.value = v ? *v : *context::get(&head);
        if (TYPE_OF(w.value) == TYPE_UNSET) fire(ERR_SCRIPT, "unset-path", w.path, &head);
        if (function_q(TYPE_OF(w.value))) {
            if (set) fire(ERR_SCRIPT, "invalid-path-set", w.path);
            if (get) fire(ERR_SCRIPT, "invalid-path-get", w.path);
            i32 p = call_reached(w, code, position, push, 1, n, &head, w.value);
            if (ZIR_UNLIKELY(tracing) && stack::pending == 0) trace_event(EVENT_EXIT, &pc, -1, nullptr, nullptr);
            return p;
        }
        if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &pc, pc.head, &head, w.value);
        // A word of a function's context: the function is the container.
        if (head.w1 && head.w1 != context::global) {
            const Cell* owner = context::owner_of(head.w1);
            if (TYPE_OF(owner) != TYPE_OBJECT) *w.container = *owner;
        }
    }
    *w.prev = head;

    for (i32 i = first; i < n; i++) {
        stack::top = w.work_top;
        i32 at = pc.head + i;
        if (at >= end_of(pc)) {
            // The path was cut short meanwhile by an element's action: a
            // set-path whose last element is gone can set nothing.
            if (set) fire(ERR_SCRIPT, "invalid-path", w.path, w.prev);
            break;
        }
        const Cell element = *block::cell_at(pc.node, at);
        if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_FETCH, &pc, at, &element, &element);
        switch (TYPE_OF(&element)) {
            case TYPE_GET_WORD:
                *w.selector = *context::get(&element);
                break;
            case TYPE_PAREN:
                if (locator && !resuming) {
                    locate(locator, w, i);
                    stack::top = w.base;
                    return position;
                }
                if (resuming && i == first) {
                    // Evaluated once already: its value is on the stack.
                    *w.selector = w.base[-1];
                    break;
                }
                eval_block(&element, false);
                if (ZIR_UNLIKELY(stack::pending != 0)) return position;
                *w.selector = stack::top[-1];
                stack::top = w.work_top;
                break;
            default:
                *w.selector = element;
        }
        if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_PUSH, &pc, at, &element, w.selector);
        if (TYPE_OF(w.selector) == TYPE_UNSET) fire(ERR_SCRIPT, "invalid-path", w.path, &element);
        // A paren may have cut the path short: the element it gave is then
        // the last one (a path that grew is walked as it was at the start).
        bool last = i == n - 1 || at + 1 >= end_of(pc);
        Cell* set_value = set && last ? stack::arguments : nullptr;
        bool notify = set && last && i >= 2 && notify_container_q(w.container, w.prev);

        // A block and an index within it: the element itself, as the path
        // action of block! answers it (a function there is called by the
        // walk below).
        if (ZIR_LIKELY(!set_value) && !tracing && TYPE_OF(w.value) == TYPE_BLOCK &&
            TYPE_OF(w.selector) == TYPE_INTEGER) {
            SeriesBuffer* s = node_buffer(w.value->w2);
            i64 k = i64(w.value->w1) + integer::get(w.selector) - 1;
            if (integer::get(w.selector) >= 1 && k < block::cell_count(s) &&
                (get || !function_q(TYPE_OF(series::head_cells(s) + k)))) {
                home = {Home::SERIES, w.value->w2, i32(k), 0};
                *w.container = *w.value;
                *w.value = series::head_cells(s)[k];
                *w.prev = element;
                continue;
            }
        }
        // A field of an object, by the binding an earlier walk left in the
        // element: the value the object's path action answers for it.
        if (ZIR_LIKELY(!set_value) && TYPE_OF(w.value) == TYPE_OBJECT && TYPE_OF(w.selector) == TYPE_WORD &&
            w.selector->w1 == w.value->w1 && i32(w.selector->w3) >= 0 && !tracing) {
            const Cell* ctx = context::cell_of(w.value->w1);
            i32 slot = i32(w.selector->w3);
            // A function there is a method, which the walk below calls.
            const Cell* field = slot < context::word_count(ctx) ? context::value_at(ctx, slot) : nullptr;
            if (field && TYPE_OF(field) != TYPE_UNSET && (get || !function_q(TYPE_OF(field)))) {
                home = {Home::FIELD, w.value->w1, slot, 0};
                *w.container = *w.value;
                *w.value = *context::value_at(context::cell_of(w.container->w1), slot);
                *w.prev = element;
                continue;
            }
        }
        auto action = reinterpret_cast<action::EvalPath>(
            actions::get_action_checked(w.value, ACT_EVAL_PATH, w.path, w.selector, i - 1));
        // A set-path into a scalar changes it where it lives.
        Cell* target = w.value;
        if (set_value && scalar_path_q(TYPE_OF(w.value))) {
            if (Cell* c = home_cell(home, &head, TYPE_OF(w.value))) target = c;
        }
        Cell* answer;
        if (target != w.value && home.table) {
            try {
                answer = action(target, w.selector, set_value, w.path, w.container, w.prev, i - 1, pass, get, last,
                                notify);
            } catch (...) {
                reindex(home);
                throw;
            }
            reindex(home);
        } else {
            // The action may leave the error of a missing field pending
            // (fire.hpp): the walk returns as after a paren's exit.
            errors_pend_at = stack::arguments;
            errors_pend_entry = ACT_EVAL_PATH;
            answer = action(target, w.selector, set_value, w.path, w.container, w.prev, i - 1, pass, get, last,
                            notify);
            errors_pend_at = nullptr;
            if (ZIR_UNLIKELY(stack::pending != 0)) return position;
        }
        if (set && !last) home = home_of(w.value, w.selector, answer);
        const Cell reached = *answer;
        stack::top = w.work_top;
        // The action may have bound the element word to the object it found
        // it in: the path keeps that binding for the next walk.
        if (TYPE_OF(&element) == TYPE_WORD && TYPE_OF(w.selector) == TYPE_WORD &&
            (w.selector->w1 != element.w1 || w.selector->w3 != element.w3) && at < end_of(pc)) {
            Cell* cell = block::cell_at(pc.node, at);
            if (TYPE_OF(cell) == TYPE_WORD && cell->w2 == element.w2) {
                cell->w1 = w.selector->w1;
                cell->w3 = w.selector->w3;
            }
        }
        if (!set && !get && function_q(TYPE_OF(&reached))) {
            // A method: called with the value that held it as its owner.
            const Cell owner = *w.value;
            *w.container = *w.value;
            *w.value = reached;
            i32 p = call_reached(w, code, position, push, i + 1, n, &element, &owner);
            if (ZIR_UNLIKELY(tracing) && stack::pending == 0) trace_event(EVENT_EXIT, &pc, -1, nullptr, nullptr);
            return p;
        }
        *w.container = *w.value;
        *w.value = reached;
        *w.prev = element;
        if (last) break;
    }
    if (ZIR_UNLIKELY(tracing)) trace_event(EVENT_EXIT, &pc, -1, nullptr, w.value);
    finish(w, w.value, push);
    return position;
}

}  // namespace

i32 eval_path(const Cell* path_in, const Code& code, i32 position, bool set, bool get, bool push, bool pass,
              Locator* locator) {
    // (`pass`: the path action compares case, as `get/case` asks: maps
    // compare keys so, which the shortcuts do not.)
    if (set && ZIR_LIKELY(!tracing) && !locator && !pass) {
        if (const Cell* r = short_path_set(path_in, stack::arguments, true)) {
            const Cell result = *r;
            if (push) stack::push(&result);
            else stack::set_last_top(&result);
            return position;
        }
    }
    if (ZIR_LIKELY(!tracing) && !set && !locator && !pass) {
        const Cell* cells;
        i32 n;
        const Cell* r = short_path_head(path_in, &cells, &n);
        if (r && !get && (TYPE_OF(r) == TYPE_NATIVE || TYPE_OF(r) == TYPE_ACTION || TYPE_OF(r) == TYPE_FUNCTION)) {
            // `f/ref`, `copy/part`: a function the head word holds, the
            // rest of the path its refinements.
            const i32 p = refinement_path_call(path_in, code, position, push);
            if (p >= 0) return p;
            return walk_path(path_in, code, position, set, get, push, pass, locator);
        }
        if (r) {
            const Cell* e;
            const Cell* c = short_path_from(r, cells, n, &e);
            r = c ? path_element(c, e, true) : nullptr;
            if (!r && c && unbound_field_q(c, e)) {
                // The last word bound to another object (a loop's path meeting
                // one object after another): a method is called as
                // rebound_method_call calls it, any other field's word bound
                // to this object.
                if (n == 2 && !get) {
                    const i32 p = rebound_method_call(c, const_cast<Cell*>(cells), code, position, push);
                    if (p >= 0) return p;
                }
                if (rebind_field_word(c, e)) r = path_element(c, e, true);
            }
        }
        // (A function reached by more than one step is called by the walk,
        // which names the call.)
        if (r && !get && function_q(TYPE_OF(r)) && cells_of(node_buffer(path_in->w2)) - i32(path_in->w1) != 2)
            r = nullptr;
        if (r) {
            if (get || !function_q(TYPE_OF(r))) {
                if (push) stack::push(r);
                else stack::set_last_top(r);
                return position;
            }
            // A method (`obj/method`, its word bound to the object by an
            // earlier walk) or a function in a block: called as the walk
            // below calls it, named by the element, no refinement after it.
            const Cell name = series::head_cells(node_buffer(path_in->w2))[path_in->w1 + 1];
            Cell* slot = stack::push(r);
            const i32 p = call_without_refinements(slot, code, position, &name);
            if (ZIR_LIKELY(stack::pending == 0) && !push) stack::set_last_top(slot);
            return p;
        }
        if (!get) {
            const i32 p = refinement_path_call(path_in, code, position, push);
            if (p >= 0) return p;
        }
    }
    return walk_path(path_in, code, position, set, get, push, pass, locator);
}

bool eval_path_locator(const Cell* path, bool get, bool set, Locator* locator) {
    locator->count = 0;
    locator->kind = 4;
    locator->index = 0;
    cell::init(locator->value.get(), TYPE_UNSET);
    cell::init(locator->container.get(), TYPE_UNSET);
    Code pc = code_of(path);
    if (!tracing && end_of(pc) - pc.head >= 2) {
        const Cell head = *block::cell_at(pc.node, pc.head);
        const Cell second = *block::cell_at(pc.node, pc.head + 1);
        if (TYPE_OF(&head) == TYPE_WORD && TYPE_OF(&second) == TYPE_PAREN && head.w1) {
            const Cell* v = context::get(&head);
            if (TYPE_OF(v) != TYPE_UNSET && !function_q(TYPE_OF(v))) {
                locator->count = 1;
                locator->kind = 0;
                locator->value.value = *v;
                return true;
            }
        }
    }
    stack::KeepTop restore;
    eval_path(path, pc, 0, set, get, true, false, locator);
    return locator->count > 0;
}

}  // namespace interpreter
}  // namespace zir
