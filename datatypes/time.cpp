// time!: see time.hpp.
#include "datatypes/time.hpp"

#include <cmath>
#include <cstring>

#include "datatypes/block.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/float.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/dtoa.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"

namespace zir {
namespace time {

// --- Values ------------------------------------------------------------------

Cell* make_at(Cell* c, double seconds) {
    // Rewrites c in place as a time; w1 is cleared before the seconds go in as a float.
    cell::set_type(c, TYPE_TIME);
    c->w1 = 0;
    cell::set_float(c, seconds);
    return c;
}

// Appends a fresh time cell to block and stores the given halves raw, low in w2 and high in w3,
// without going through set_float.
Cell* make_in(Cell* block, u32 high, u32 low) {
    Cell* c = memory::alloc_tail(block);
    cell::init(c, TYPE_TIME);
    c->w2 = low;
    c->w3 = high;
    return c;
}

// A new stack slot holding the time of the given seconds.
Cell* push(double seconds) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_TIME);
    cell::set_float(c, seconds);
    return c;
}

// Truncates toward zero, so -5400 s (-1:30) gives -1 hour; the sign stays with the hours.
double get_hours(double seconds) { return std::trunc(seconds / SECONDS_PER_HOUR); }

i32 get_minutes(double seconds) {
    // Minutes come from the magnitude: 5430 s leaves 1830 s past the hour, floored to 30, and
    // -5430 s also gives 30.
    double m = std::floor(std::fmod(std::fabs(seconds), SECONDS_PER_HOUR) / SECONDS_PER_MINUTE);
    return m >= 0 && m < 60 ? i32(m) : 0;   // a NaN or infinite time has none
}

// fmod keeps the sign of the time: -90 s gives -30, and 75.5 s gives 15.5.
double get_seconds(double seconds) { return std::fmod(seconds, SECONDS_PER_MINUTE); }

// --- Text ------------------------------------------------------------------------

namespace {

// Appends ASCII text and answers its length.
i32 put(Cell* buffer, const char* t) {
    i32 n = i32(std::strlen(t));
    string::append_bytes(buffer, reinterpret_cast<const u8*>(t), n);
    return n;
}

}  // namespace

i32 form_value(double seconds, Cell* buffer, i32 part) {
    // Infinite and NaN times are written as floats, with no clock fields.
    if (float_::not_finite_q(seconds)) return part - put(buffer, float_::format(seconds, float_::FORMAT_FLOAT));
    i32 n = 0;
    // The sign is written once and the rest is built from the magnitude, so -5415 s reads
    // -1:30:15.
    if (seconds < 0) {
        n += put(buffer, "-");
        seconds = -seconds;
    }
    double hours = std::floor(seconds / SECONDS_PER_HOUR);
    i32 minutes = get_minutes(seconds);
    double s = std::fmod(seconds, SECONDS_PER_MINUTE);
    // The seconds are written at six digits, so a value just below a minute
    // reads 60: it is a whole minute, carried into the minutes (and hours).
    char sec[40] = "00";
    // Seconds under a microsecond keep the "00" default.
    if (s >= 0.000001) {
        const char* t = float_::format(s, float_::FORMAT_TIME);
        if (std::strcmp(t, "60") == 0) {
            if (++minutes == 60) {
                minutes = 0;
                hours += 1;
            }
        } else {
            // A single digit before the point gets a leading zero: 5.5 becomes "05.5", while 15.5
            // stays as it is.
            bool pad = t[1] == 0 || t[1] == '.';
            std::snprintf(sec, sizeof sec, "%s%s", pad ? "0" : "", t);
        }
    }
    char text[80];
    // Below 1e15 the whole hours fit a long long exactly; 5415 s gives "1:30:15".
    if (hours < 1e15) {
        std::snprintf(text, sizeof text, "%lld:%02d:%s", static_cast<long long>(hours), minutes, sec);
    } else {
        // Beyond any clock: the hours as the float text of their digits.
        std::snprintf(text, sizeof text, "%s:%02d:%s", dtoa::form_float(hours, 0, false), minutes, sec);
    }
    n += put(buffer, text);
    // The answer is part less the characters written, sign included.
    return part - n;
}

bool written_as_day_q(double seconds) {
    constexpr double day = 24 * SECONDS_PER_HOUR;
    // Only a time in the last minute before 24 hours can round up to a whole day.
    if (!(seconds >= day - SECONDS_PER_MINUTE && seconds < day)) return false;
    double s = std::fmod(seconds, SECONDS_PER_MINUTE);
    // True when the seconds format as "60", where form_value carries into 24:00:00; 86399.9999999
    // s does this, 86399.5 s does not.
    return s >= 0.000001 && std::strcmp(float_::format(s, float_::FORMAT_TIME), "60") == 0;
}

// --- Fields ------------------------------------------------------------------------

namespace {

// The field words, made by init_state.
i32 hour_word = 0, minute_word = 0, second_word = 0;

// Compares canonical ids, so HOUR and hour name the same field.
bool same_word(const Cell* word, i32 symbol) { return symbol::resolve(i32(word->w2)) == symbol::resolve(symbol); }

[[noreturn]] void invalid_path(const Cell* path, const Cell* element) {
    // With no path, the error gets a none! value in its place.
    Cell none;
    cell::init(&none, TYPE_NONE);
    fire(ERR_SCRIPT, "invalid-path", path ? path : &none, element);
}

// The hour as an integer!: hours beyond 32 bits have no integer!.
i32 hours_as_integer(double seconds) {
    double h = get_hours(seconds);
    // The negated range check also turns down NaN hours.
    if (!(h >= -2147483648.0 && h <= 2147483647.0)) fire(ERR_MATH, "overflow");
    return i32(h);
}

}  // namespace

// Interns the field names; symbol::make needs the symbol table, so init_table must have run first.
void init_state() {
    hour_word = symbol::make("hour");
    minute_word = symbol::make("minute");
    second_word = symbol::make("second");
}

i32 field_index(const Cell* word, const Cell* value) {
    if (same_word(word, hour_word)) return FIELD_HOUR;
    if (same_word(word, minute_word)) return FIELD_MINUTE;
    if (same_word(word, second_word)) return FIELD_SECOND;
    // An unknown word is an error only when value is a time; otherwise -1 goes back to the caller.
    if (TYPE_OF(value) == TYPE_TIME) fire(ERR_SCRIPT, "cannot-use", word, value);
    return -1;
}

// hour answers an integer!, minute an integer! from 0 to 59, and second a float! carrying the
// time's sign; an unknown field gives nullptr.
Cell* push_field(const Cell* time, i32 field) {
    double t = get(time);
    switch (field) {
        case FIELD_HOUR: return integer::push(hours_as_integer(t));
        case FIELD_MINUTE: return integer::push(get_minutes(t));
        case FIELD_SECOND: return float_::push_value(get_seconds(t));
        default: return nullptr;
    }
}

double with_field(double t, i32 field, const Cell* value) {
    u32 vt = TYPE_OF(value);
    // Only integers are accepted, except that the second also takes a float.
    if (vt != TYPE_INTEGER && !(field == FIELD_SECOND && vt == TYPE_FLOAT)) fire(ERR_SCRIPT, "invalid-arg", value);
    double v = vt == TYPE_INTEGER ? double(integer::get(value)) : float_::get(value);
    double magnitude = std::fabs(t);
    switch (field) {
        case FIELD_HOUR: {
            // The hour carries the sign (a zero hour keeps the time's own).
            bool negative = v < 0 || (v == 0 && t < 0);
            // Minutes and seconds are kept. With t = -5400 (-1:30:00) and hour 2, r = 7200 + 1800
            // = 9000, and the time turns positive.
            double r = std::fabs(v) * SECONDS_PER_HOUR + std::fmod(magnitude, SECONDS_PER_HOUR);
            return negative ? -r : r;
        }
        case FIELD_MINUTE: {
            // Swaps the minute count within the magnitude: t = 5415 (1:30:15) with minute 5 gives
            // 5415 - 25 * 60 = 3915, which is 1:05:15. The sign is put back afterwards.
            double r = magnitude - (double(get_minutes(t)) - v) * SECONDS_PER_MINUTE;
            return t < 0 ? -r : r;
        }
        default:
            // Replaces the signed seconds: 5415 with second 0 gives 5400, and -5415 gives -5415 +
            // 15 = -5400.
            return t - (get_seconds(t) - v);
    }
}

void bad_to_arg(const Cell* spec) {
    Cell type;
    // The error names the time! datatype and the spec it refused.
    datatype::make_at(&type, TYPE_TIME);
    fire(ERR_SCRIPT, "bad-to-arg", &type, spec);
}

// --- Actions ------------------------------------------------------------------------

namespace {

// [hours minutes seconds], each optional from the end; only the hours may be
// negative, and then the whole time is.
double from_block(const Cell* spec) {
    // More than three items fire bad-to-arg; fewer leave the later parts at 0.
    i32 n = block::zs_length_q(spec);
    if (n > 3) bad_to_arg(spec);
    double parts[3] = {0, 0, 0};
    bool negative = false;
    for (i32 i = 0; i < n; i++) {
        const Cell* item = block::cell_at(spec->w2, i64(spec->w1) + i);
        u32 t = TYPE_OF(item);
        // Hours and minutes must be integers; only the seconds may be a float.
        if (t == TYPE_INTEGER) parts[i] = double(integer::get(item));
        else if (t == TYPE_FLOAT && i == 2) parts[i] = float_::get(item);
        else bad_to_arg(spec);
        // Only the hours may be negative; their sign is kept apart and applied to the whole sum.
        if (parts[i] < 0) {
            if (i > 0) bad_to_arg(spec);
            negative = true;
            parts[i] = -parts[i];
        }
    }
    // [1 30 15] gives 5415 s, and [-1 30] gives -5400 s.
    double s = parts[0] * SECONDS_PER_HOUR + parts[1] * SECONDS_PER_MINUTE + parts[2];
    return negative ? -s : s;
}

// A text must load as exactly one time!.
double from_text(const Cell* spec) {
    // The loaded values land in a stack slot, which is popped once the time is read.
    Cell* loaded = stack::push_slot();
    cell::init(loaded, TYPE_UNSET);
    // Loading must succeed with exactly one value, and that value must then be a time!.
    if (!block::load_text_q(spec, loaded) || block::zs_length_q(loaded) != 1) bad_to_arg(spec);
    const Cell* v = block::cell_at(loaded->w2, loaded->w1);
    if (TYPE_OF(v) != TYPE_TIME) bad_to_arg(spec);
    double d = get(v);
    stack::pop(1);
    return d;
}

// Serves both make and to; the spec cell is rewritten in place as the answer.
Cell* make(Cell*, Cell* spec, u32) {
    u32 t = TYPE_OF(spec);
    double seconds;
    switch (t) {
        // A time passes through unchanged.
        case TYPE_TIME: return spec;
        // Numbers count as seconds, so 90 gives 0:01:30.
        case TYPE_INTEGER: seconds = double(integer::get(spec)); break;
        case TYPE_FLOAT:
        case TYPE_PERCENT: seconds = float_::get(spec); break;
        case TYPE_BLOCK:
        case TYPE_PAREN:
        case TYPE_HASH: seconds = from_block(spec); break;
        default:
            // Any other type that is not text is refused.
            if (!any_text_q(t)) bad_to_arg(spec);
            seconds = from_text(spec);
            break;
    }
    // The spec cell becomes the time, so the returned cell is the argument's own.
    cell::init(spec, TYPE_TIME);
    cell::set_float(spec, seconds);
    return spec;
}

// Form and mold write the same clock text.
i32 form(const Cell* value, Cell* buffer, const Cell*, i32 part) { return form_value(get(value), buffer, part); }

i32 mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell*, i32 part, i32) {
    return form_value(get(value), buffer, part);
}

Cell* eval_path(Cell* time, Cell* element, Cell* value, Cell* path, Cell* parent, Cell* parent_word, i32,
                bool, bool get_only, bool, bool notify_q) {
    // An integer path element is taken as the field number itself, and a word by its name.
    i32 field = -1;
    if (TYPE_OF(element) == TYPE_INTEGER) field = integer::get(element);
    else if (TYPE_OF(element) == TYPE_WORD) field = field_index(element, path);
    if (field < FIELD_HOUR || field > FIELD_SECOND) invalid_path(path, element);
    // A read, or a path with no value to set, pushes the field.
    if (get_only || !value) return push_field(time, field);
    double t = with_field(get(time), field, value);
    // Without notification, the time cell is changed in place and the set value is answered.
    if (!notify_q) {
        cell::set_float(time, t);
        return value;
    }
    // The handlers get stack copies: the time's own cell may move.
    Cell* old_time = stack::push(time);
    cell::set_float(time, t);
    Cell* new_time = stack::push(time);
    ownership::notify_set_path(parent, parent_word, old_time, new_time, value, field);
    return value;
}

void add() {
    // A date! on the right goes to integer::hand_swapped for date! addition instead of the float
    // math.
    if (TYPE_OF(stack::arguments + 1) == TYPE_DATE) {
        integer::hand_swapped(TYPE_DATE, MATH_ADD);
        return;
    }
    float_::do_math(MATH_ADD);
}

void subtract() {
    // A date! on the right is passed to integer::not_related before any float math.
    if (TYPE_OF(stack::arguments + 1) == TYPE_DATE) integer::not_related(MATH_SUBTRACT, TYPE_TIME);
    float_::do_math(MATH_SUBTRACT);
}

void multiply() {
    // A time times a time goes to integer::not_related; a number scales the time.
    if (TYPE_OF(stack::arguments + 1) == TYPE_TIME) integer::not_related(MATH_MULTIPLY, TYPE_TIME);
    float_::do_math(MATH_MULTIPLY);
}

// A time over a time is a ratio.
void divide() {
    // This is checked before do_math rewrites the operands: 1:00 divided by 0:30 gives the float!
    // 2.0.
    bool ratio = TYPE_OF(stack::arguments + 1) == TYPE_TIME;
    Cell* r = float_::do_math(MATH_DIVIDE);
    if (ratio) cell::set_type(r, TYPE_FLOAT);
}

// The rounding core on the seconds; the answer stays a time! whatever the scale.
Cell* round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
            bool half_ceiling) {
    // The scale becomes a unit of seconds for time!, and the seconds are rounded to it with the
    // chosen mode flags.
    double s = float_::round_unit(TYPE_TIME, scale);
    double r = float_::round_to_unit(get(value), s, {even, down, half_down, floor, ceiling, half_ceiling});
    cell::set_float(value, r);
    return value;
}

// The whole seconds past the minute, nudged away from zero so that a time
// stored a hair below a whole second counts as that second.
bool odd_q(const Cell* value) {
    double t = get(value);
    // With the nudge, 3.9999999 s counts as 4 and is even; -3 s is odd, since -3 & 1 is 1.
    t += t >= 0 ? 0.000001 : -0.000001;
    double s = std::fmod(t, SECONDS_PER_MINUTE);
    if (s != s) return false;   // a time with no seconds (infinite, NaN)
    return (i32(s) & 1) != 0;
}
// Whatever odd_q turns down is even, NaN and infinite times included.
bool even_q(const Cell* value) { return !odd_q(value); }

Cell* pick(Cell* time, i32 index, Cell* boxed) {
    i32 field = index;
    // A word picks by field name; otherwise the index is the field number.
    if (boxed && TYPE_OF(boxed) == TYPE_WORD) field = field_index(boxed, time);
    if (field < FIELD_HOUR || field > FIELD_SECOND) {
        Cell given;
        // The error reports the word given, or else the index as an integer!.
        if (boxed) given = *boxed;
        else integer::make_at(&given, index);
        fire(ERR_SCRIPT, "invalid-arg", &given);
    }
    return push_field(time, field);
}

}  // namespace

void init() {
    // time! inherits from float!, taking random, compare, absolute, negate and remainder from it
    // unchanged.
    datatype::Registration r(TYPE_TIME, TYPE_FLOAT, "time!");
    r.only_own().from_parent(ACT_RANDOM).from_parent(ACT_COMPARE).from_parent(ACT_ABSOLUTE);
    r.from_parent(ACT_NEGATE).from_parent(ACT_REMAINDER);
    // make and to share one handler.
    r.on<ACT_MAKE>(make).on<ACT_TO>(make).on<ACT_FORM>(form).on<ACT_MOLD>(mold).on<ACT_EVAL_PATH>(eval_path);
    r.on<ACT_ADD>(add).on<ACT_DIVIDE>(divide).on<ACT_MULTIPLY>(multiply).on<ACT_ROUND>(round);
    r.on<ACT_SUBTRACT>(subtract).on<ACT_EVEN_Q>(even_q).on<ACT_ODD_Q>(odd_q).on<ACT_PICK>(pick);
    datatype::register_(r);
}

}  // namespace time
}  // namespace zir
