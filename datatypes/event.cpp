// event!: see event.hpp.
#include "datatypes/event.hpp"

#include <cmath>
#include <iterator>

#include "datatypes/block.hpp"
#include "datatypes/char.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/none.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "runtime/fire.hpp"
#include "runtime/roots.hpp"

namespace zir {
namespace event {

bool (*read_record)(u32, u64, Record*) = nullptr;

namespace {

// Word cells of the type codes (index = code), made at registration.
const char* const TYPE_NAMES[TYPE_CODE_COUNT + 1] = {
    nullptr,  "down",     "up",        "mid-down", "mid-up",    "alt-down", "alt-up",   "aux-down",
    "aux-up", "click",    "dbl-click", "wheel",    "over",      "key",      "key-down", "key-up",
    "ime",    "focus",    "unfocus",   "enter",    "zoom",      "pan",      "rotate",   "two-tap",
    "press-tap", "select", "change",   "menu",     "close",     "move",     "resize",   "moving",
    "resizing", "time",   "drawing",   "scroll"};

// Special keys by code: -20 - i.
const char* const KEY_NAMES[] = {"up",   "down", "right", "left", "end", "home", "insert", "delete",
                                 "page-up", "page-down", nullptr, "F1", "F2", "F3", "F4", "F5",
                                 "F6",   "F7",   "F8",    "F9",   "F10", "F11",  "F12"};

struct FlagWord {
    const char* name;
    u32 bit;
};
// The words `make` reads in `flags`; the first eight, in this order, are
// the ones the `flags` field lists.
const FlagWord FLAG_WORDS[] = {{"away", FLAG_AWAY},         {"down", FLAG_DOWN},       {"mid-down", FLAG_MID_DOWN},
                               {"alt-down", FLAG_ALT_DOWN}, {"aux-down", FLAG_AUX_DOWN}, {"control", FLAG_CONTROL},
                               {"shift", FLAG_SHIFT},       {"alt", FLAG_ALT},         {"command", FLAG_COMMAND}};
constexpr size_t LISTED_FLAGS = 8;

enum Field : i32 {
    F_NONE = 0, F_TYPE, F_FACE, F_WINDOW, F_OFFSET, F_KEY, F_PICKED, F_FLAGS, F_AWAY_Q, F_DOWN_Q, F_MID_DOWN_Q,
    F_ALT_DOWN_Q, F_AUX_DOWN_Q, F_CTRL_Q, F_SHIFT_Q, F_ORIENTATION, FIELD_COUNT = F_ORIENTATION
};
const char* const FIELD_NAMES[FIELD_COUNT + 1] = {
    nullptr, "type", "face", "window", "offset", "key", "picked", "flags", "away?", "down?", "mid-down?",
    "alt-down?", "aux-down?", "ctrl?", "shift?", "orientation"};
const u32 FIELD_BITS[] = {FLAG_AWAY, FLAG_DOWN, FLAG_MID_DOWN, FLAG_ALT_DOWN, FLAG_AUX_DOWN, FLAG_CONTROL,
                          FLAG_SHIFT};

Cell type_words[TYPE_CODE_COUNT + 1];
Cell key_words[std::size(KEY_NAMES)];
Cell flag_words[std::size(FLAG_WORDS)];
i32 type_symbols[TYPE_CODE_COUNT + 1];
i32 flag_symbols[std::size(FLAG_WORDS)];
i32 field_symbols[FIELD_COUNT + 1];
u32 flags_node = 0;   // the shared block of the `flags` field (in the root block)
bool done_registering = false;

inline i32 resolved(const Cell* word) { return symbol::resolve(i32(word->w2)); }

Cell* make_word(const char* spelling, i32* symbol_out) {
    Cell* w = word::load(spelling);
    if (symbol_out) *symbol_out = resolved(w);
    return w;
}

bool made_q(const Cell* ev) { return ev->w3 & FLAG_MADE; }
u32 type_code(const Cell* ev) { return ev->w1 & 0xFF; }
// Rebuilds the 48-bit delivery sequence from two 24-bit halves: bits 8..31 of word 1 give the low
// half and bits 8..31 of word 2 the high half. For example, sequence 0x1000002 is stored as 2 in
// word 1 and 1 in word 2, and comes back as (1 << 24) | 2.
u64 sequence_of(const Cell* ev) { return u64(ev->w1 >> 8) | (u64(ev->w2 >> 8) << 24); }

// The record of a backend event's delivery; false for a stale one.
bool record_of(const Cell* ev, Record* out) {
    // A record is read only when a backend has installed a reader. The slot is the low byte of
    // word 2, and a reader that no longer holds this sequence number makes the event stale.
    return read_record && read_record(ev->w2 & 0xFF, sequence_of(ev), out);
}

// Cell i (0..3) of a made event's extra block, or null without one.
const Cell* extra_cell(const Cell* ev, i32 i) {
    // The made check comes first because a backend event's word 2 holds slot and sequence bits,
    // not a block node. A made event given none of face, window, offset or picked has 0 there.
    if (!made_q(ev) || !ev->w2) return nullptr;
    return block::cell_at(ev->w2, i);
}

i32 truncated(float f) {
    // The bound keeps the conversion inside i32: a larger magnitude clamps to INT32_MIN or
    // INT32_MAX, and NaN, which fails the comparison, becomes 0. Inside the range the value is
    // truncated toward zero, so -1.7 gives -1.
    if (!(std::fabs(f) < 2147483520.0f)) return std::isnan(f) ? 0 : (f < 0 ? INT32_MIN : INT32_MAX);
    return i32(std::trunc(f));
}

// Every call refills the one shared block in flags_node, so each `flags` value read shares that
// block and the next read replaces its contents. Only the first eight flag words are listed: flags
// FLAG_DOWN | FLAG_SHIFT give [down shift], while `command` is never shown.
Cell* push_flags(u32 flags) {
    Cell* b = stack::push_slot();
    cell::init(b, TYPE_BLOCK);
    b->w2 = flags_node;
    block::zs_clear(b);
    for (size_t i = 0; i < LISTED_FLAGS; i++)
        if (flags & FLAG_WORDS[i].bit) block::zs_append(b, &flag_words[i]);
    return b;
}

Cell* push_key(const Cell* ev) {
    if (made_q(ev)) {
        u32 cp = ev->w1 >> 8;
        return cp ? char_::push(cp) : none::push();
    }
    Record r;
    if (!record_of(ev, &r)) return none::push();
    if (ev->w3 & FLAG_SPECIAL_KEY) {
        // Special codes count down from -20: -20 is `up`, -29 is `page-down`, -31 is `F1`. Code
        // -30 hits the empty entry, and anything outside the table gives none.
        i32 i = -20 - r.code;
        if (i < 0 || i >= i32(std::size(KEY_NAMES)) || !KEY_NAMES[i]) return none::push();
        return stack::push(&key_words[i]);
    }
    // Only a real code point, 0 through 0x10FFFF, becomes a char!.
    if (r.code < 0 || r.code > 0x10FFFF) return none::push();
    return char_::push(u32(r.code));
}

Cell* get_field(const Cell* ev, i32 field) {
    const u32 flags = ev->w3;
    // The logic fields read word 3 directly, for made and backend events alike; ctrl? (13) maps to
    // FIELD_BITS[13 - 8], which is FLAG_CONTROL.
    if (field >= F_AWAY_Q && field <= F_SHIFT_Q) return logic::push(flags & FIELD_BITS[field - F_AWAY_Q]);
    Record r{};
    // A stale backend event has live false and no extra block, so it reads like a made event
    // without extras: face none, offset 0x0, picked 0.
    const bool live = !made_q(ev) && record_of(ev, &r);
    switch (field) {
        case F_TYPE: {
            u32 code = type_code(ev);
            // A type code of 0 (none given) or one beyond the table reads as none.
            return code >= 1 && code <= TYPE_CODE_COUNT ? stack::push(&type_words[code]) : none::push();
        }
        case F_FACE:
            if (const Cell* c = extra_cell(ev, 0)) return stack::push(c);
            return live && r.face ? stack::push(r.face) : none::push();
        case F_WINDOW:
            if (const Cell* c = extra_cell(ev, 1)) return stack::push(c);
            return none::push();
        case F_OFFSET:
            if (const Cell* c = extra_cell(ev, 2)) return stack::push(c);
            return live ? pair::push(truncated(r.x), truncated(r.y)) : pair::push(0, 0);
        case F_KEY:
            return push_key(ev);
        case F_PICKED:
            if (const Cell* c = extra_cell(ev, 3)) return stack::push(c);
            if (!live) return integer::push(0);
            // A wheel event's picked is the float delta, while every other type reports the
            // record's integer code.
            if (type_code(ev) == TYPE_CODE_WHEEL) return float_::push_value(double(r.delta));
            return integer::push(r.code);
        case F_FLAGS:
            return push_flags(flags);
        // orientation has a field number but no value here, so it reads as none.
        default:
            return none::push();
    }
}

i32 field_of_word(const Cell* word) {
    i32 s = resolved(word);
    for (i32 i = 1; i <= FIELD_COUNT; i++)
        if (field_symbols[i] == s) return i;
    return F_NONE;
}

// type_code_of also returns 0 before registration, so any type word raises not-event-type until
// then.
u32 code_or_raise(const Cell* word) {
    u32 code = type_code_of(word);
    if (!code) fire(ERR_SCRIPT, "not-event-type", word);
    return code;
}

// --- Actions ---------------------------------------------------------------

// The value of a spec entry: a bound word's or get-word's value, else the
// value itself (pushed).
Cell* spec_value(const Cell* v) {
    u32 t = TYPE_OF(v);
    if ((t == TYPE_WORD || t == TYPE_GET_WORD) && v->w1) return get_word::push_value(v);
    return stack::push(v);
}

Cell* make(Cell*, Cell* spec, u32) {
    u32 code = 0, flags = FLAG_MADE, key = 0;
    // Stack cells: face, window, offset, picked (unset: not given).
    Cell* given = stack::top;
    // These four cells, face, window, offset and picked, stay at the base of the stack while the
    // spec is walked; unset marks one that was not given.
    for (int i = 0; i < 4; i++) cell::init(stack::push_slot(), TYPE_UNSET);
    bool extra = false;
    if (TYPE_OF(spec) == TYPE_BLOCK) {
        Cell held = *spec;
        i32 n = block::cell_count(series::buffer_of(&held));
        // Items that are not set-words are skipped one at a time. A set-word consumes its value
        // too, so a set-word in the last position has no value and is never read.
        for (i32 i = series::head_index(&held); i + 1 < n; i++) {
            const Cell* name = block::cell_at(held.w2, i);
            if (TYPE_OF(name) != TYPE_SET_WORD) continue;
            i32 field = field_of_word(name);
            Cell* v = spec_value(block::cell_at(held.w2, i + 1));
            // The count is read again after the value is fetched, so the loop bound follows the
            // block's current length.
            n = block::cell_count(series::buffer_of(&held));
            i++;
            u32 vt = TYPE_OF(v);
            switch (field) {
                case F_TYPE:
                    if (vt == TYPE_WORD || vt == TYPE_LIT_WORD) code = code_or_raise(v);
                    break;
                case F_KEY:
                    if (vt == TYPE_CHAR) key = v->w2 & 0x1FFFFF;
                    break;
                case F_FLAGS:
                    if (vt == TYPE_BLOCK) {
                        i32 m = block::cell_count(series::buffer_of(v));
                        for (i32 k = series::head_index(v); k < m; k++) {
                            const Cell* f = block::cell_at(v->w2, k);
                            if (TYPE_OF(f) != TYPE_WORD) continue;
                            i32 s = resolved(f);
                            for (size_t j = 0; j < std::size(FLAG_WORDS); j++)
                                if (flag_symbols[j] == s) flags |= FLAG_WORDS[j].bit;
                        }
                    }
                    break;
                case F_FACE:
                case F_WINDOW:
                    // field - F_FACE puts face in cell 0 and window in cell 1. Values of the wrong
                    // type are ignored, and so are unknown field names.
                    if (vt == TYPE_OBJECT) given[field - F_FACE] = *v, extra = true;
                    break;
                case F_OFFSET:
                    if (vt == TYPE_PAIR || vt == TYPE_POINT2D) given[2] = *v, extra = true;
                    break;
                case F_PICKED:
                    if (vt == TYPE_INTEGER) given[3] = *v, extra = true;
                    break;
                default:
                    break;
            }
            // Dropping the fetched value after each entry leaves only the four given cells above
            // the starting top.
            stack::top = v;
        }
    }
    Cell* out = stack::push_slot();
    cell::init(out, TYPE_EVENT);
    // The key keeps at most 21 bits, which fits in bits 8..31. FLAG_MADE is always set, so word 2
    // is treated as a block node.
    out->w1 = code | (key << 8);
    out->w3 = flags;
    // When any of the four was given, the others get defaults (none, none, 0x0, 0), so the extra
    // block always holds exactly four cells.
    if (extra) {
        if (TYPE_OF(&given[0]) == TYPE_UNSET) cell::init(&given[0], TYPE_NONE);
        if (TYPE_OF(&given[1]) == TYPE_UNSET) cell::init(&given[1], TYPE_NONE);
        if (TYPE_OF(&given[2]) == TYPE_UNSET) pair::make_at(&given[2], 0, 0);
        if (TYPE_OF(&given[3]) == TYPE_UNSET) integer::make_at(&given[3], 0);
        // The block is made in a stack cell so that it stays on the stack while the four cells are
        // appended.
        Cell* b = stack::push_slot();
        cell::init(b, TYPE_UNSET);
        block::make_at(b, 4);
        for (int i = 0; i < 4; i++) block::zs_append(b, &given[i]);
        out->w2 = b->w2;
    }
    // The event is copied out before the stack is cut back to `given`. The net effect is one event
    // cell pushed where the call started.
    Cell result = *out;
    stack::top = given;
    return stack::push(&result);
}

i32 form(const Cell*, Cell* buffer, const Cell*, i32 part) {
    string::append_literal(buffer, "event");
    // The return value is what remains of the budget after the five characters of "event".
    return part - 5;
}

i32 mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell* arg, i32 part, i32) {
    return form(value, buffer, arg, part);
}

Cell* eval_path(Cell* ev, Cell* element, Cell* value, Cell* path, Cell*, Cell*, i32, bool, bool get, bool, bool) {
    const Cell* where = path ? path : &none::value;
    i32 field = TYPE_OF(element) == TYPE_WORD ? field_of_word(element) : F_NONE;
    // Reading, or a path with no value to set, gives the field's value; a word that names no field
    // raises invalid-path.
    if (get || !value) {
        if (field == F_NONE) fire(ERR_SCRIPT, "invalid-path", where, element);
        return get_field(ev, field);
    }
    if (field != F_TYPE) fire(ERR_SCRIPT, "bad-path-set", where, element);
    if (TYPE_OF(value) != TYPE_WORD) fire(ERR_SCRIPT, "bad-path-set", where, value);
    // Only the low type byte is replaced, so the key bits of a made event and the sequence bits of
    // a backend event are kept.
    ev->w1 = (ev->w1 & ~0xFFu) | code_or_raise(value);
    return value;
}

// Only TYPE_EVENT and the other value are passed on; nothing in this event's cell is consulted
// here.
i32 compare(const Cell*, const Cell* other, i32 op) { return compare_alike(TYPE_EVENT, other, op); }

// A word picks a field by name. An integer picks by field number, 1 through 15 in FIELD_NAMES
// order, so pick 2 is face and pick 15 is orientation, which reads as none.
Cell* pick(Cell* ev, i32 index, Cell* boxed) {
    i32 field = index;
    if (boxed && any_word_q(TYPE_OF(boxed))) {
        field = field_of_word(boxed);
        if (field == F_NONE) fire(ERR_SCRIPT, "cannot-use", boxed, ev);
    } else if (field < 1 || field > FIELD_COUNT) {
        fire(ERR_SCRIPT, "out-of-range", boxed ? boxed : integer::push(index));
    }
    return get_field(ev, field);
}

}  // namespace

Cell* push_backend(u32 code, u32 flags, u32 slot, u64 sequence) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_EVENT);
    // The sequence is split into 24-bit halves across words 1 and 2; bits above 48 are dropped.
    c->w1 = (code & 0xFF) | u32((sequence & 0xFFFFFF) << 8);
    c->w2 = (slot & 0xFF) | u32(((sequence >> 24) & 0xFFFFFF) << 8);
    // Clearing FLAG_MADE keeps word 2, which holds slot and sequence bits, from being read as a
    // block node.
    c->w3 = flags & ~FLAG_MADE;
    return c;
}

u32 type_code_of(const Cell* word) {
    // Before registration the type symbols have not been made, so every word gives 0.
    if (!done_registering || !any_word_q(TYPE_OF(word))) return 0;
    i32 s = resolved(word);
    for (u32 i = 1; i <= TYPE_CODE_COUNT; i++)
        if (type_symbols[i] == s) return i;
    return 0;
}

bool registered_q() { return done_registering; }

void init_state() { done_registering = false; }

void register_type() {
    // Repeated calls do nothing until init_state clears the flag.
    if (done_registering) return;
    for (u32 i = 1; i <= TYPE_CODE_COUNT; i++) type_words[i] = *make_word(TYPE_NAMES[i], &type_symbols[i]);
    for (size_t i = 0; i < std::size(KEY_NAMES); i++)
        if (KEY_NAMES[i]) key_words[i] = *make_word(KEY_NAMES[i], nullptr);
    for (size_t i = 0; i < std::size(FLAG_WORDS); i++) flag_words[i] = *make_word(FLAG_WORDS[i].name, &flag_symbols[i]);
    for (i32 i = 1; i <= FIELD_COUNT; i++) field_symbols[i] = symbol::resolve(symbol::make(FIELD_NAMES[i]));
    // The shared flags block lives in the root block.
    Cell b;
    cell::init(&b, TYPE_UNSET);
    Cell* held = stack::push_slot();
    cell::init(held, TYPE_UNSET);
    block::make_at(held, std::size(FLAG_WORDS));
    b = *held;
    // Appending the flags block to the root block keeps it alive across collections. The temporary
    // stack cell only held it while it was made.
    flags_node = boot::append_root(&b)->w2;
    stack::pop(1);
    datatype::Registration r(TYPE_EVENT, 0, "event!");
    r.only_own().on<ACT_MAKE>(make).on<ACT_FORM>(form).on<ACT_MOLD>(mold).on<ACT_EVAL_PATH>(eval_path);
    r.on<ACT_COMPARE>(compare).on<ACT_PICK>(pick);
    datatype::register_(r);
    Cell value;
    datatype::make_at(&value, TYPE_EVENT);
    Cell name = *word::load("event!");
    context::set(&name, &value);
    // The flag is set last, so type_code_of and registered_q report nothing until the words, the
    // flags block and the event! binding all exist.
    done_registering = true;
}

}  // namespace event
}  // namespace zir
