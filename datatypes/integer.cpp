// integer!: see integer.hpp.
#include "datatypes/integer.hpp"

#include <cmath>
#include <cstring>
#include <utility>

#include "datatypes/datatype.hpp"
#include "datatypes/float.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/fault.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "runtime/number.hpp"
#include "runtime/random.hpp"

namespace zir {
namespace integer {

namespace {
// The text buffer shared by every call of form_signed: 11 characters for the longest value,
// -2147483648, plus the terminating zero in the last byte.
char text[12];
}  // namespace

// Stays null until the vector module sets it; hand_to_vector raises `internal not-done` while it
// is null.
VectorScalarMath vector_scalar_math = nullptr;

// Reads word 2 of the result cell whatever its datatype; only get_any checks for integer!.
i32 get_arg() { return get(stack::arguments); }
i32 get_any() { return TYPE_OF(stack::arguments) == TYPE_INTEGER ? get(stack::arguments) : 0; }

i32 abs(i32 value) {
    // -2147483648 has no positive counterpart in 32 bits, so negating it cannot be done.
    if (ZIR_UNLIKELY(value == INT32_MIN)) fire(ERR_MATH, "overflow");
    return value < 0 ? -value : value;
}

bool float_overflow_q(const Cell* c) {
    double d = cell::get_float(c);
    // Written as the negation of an in-range test so that a NaN, for which both comparisons are
    // false, counts as overflowing.
    return !(d <= 2147483647.0 && d >= -2147483648.0);
}

char* write_decimal(i32 value, char* end) {
    // Two digits a step: half the divisions of one digit a step.
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    // The magnitude is taken in unsigned arithmetic, so -2147483648 becomes 2147483648, which fits
    // in u32 without overflow.
    u32 n = value < 0 ? 0u - u32(value) : u32(value);
    // Example -1234: n is 1234; the loop writes "34" and leaves n = 12; the branch below writes
    // "12"; then the '-' goes in front, giving "-1234".
    while (n >= 100) {
        u32 k = n % 100;
        n /= 100;
        p -= 2;
        std::memcpy(p, pairs + 2 * k, 2);
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, pairs + 2 * n, 2);
    } else {
        *--p = char('0' + n);
    }
    if (value < 0) *--p = '-';
    return p;
}

const char* form_signed(i32 value) {
    // Digits are written backwards from the last byte, so the zero written here ends the text; the
    // answer points into the shared buffer.
    text[sizeof text - 1] = 0;
    return write_decimal(value, text + sizeof text - 1);
}

// Only the datatype bits of the header change, so flags such as the new-line flag survive, and
// words 1 and 3 are kept.
void make_at(Cell* c, i32 value) {
    // Written whole (see cell::store): results made here are copied next.
    cell::store(c, (c->header & ~TYPE_MASK) | TYPE_INTEGER, c->w1, u32(value), c->w3);
}

// The new cell is allocated at the block's tail, so the value becomes the block's last element.
Cell* make_in(Cell* block, i32 value) {
    Cell* c = memory::alloc_tail(block);
    cell::init(c, TYPE_INTEGER);
    c->w2 = u32(value);
    return c;
}

Cell* push(i32 value) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_INTEGER);
    c->w2 = u32(value);
    return c;
}

// Writes over the first argument slot of the current call, which doubles as its result cell.
Cell* box(i32 value) {
    Cell* c = stack::arguments;
    cell::init(c, TYPE_INTEGER);
    c->w2 = u32(value);
    return c;
}

// --- The arithmetic core ---------------------------------------------------

namespace {

// An add, subtract or multiply left the 32-bit range: the cell takes the
// exact operation in doubles, or, without a cell, the caller takes the
// wrapped result.
i32 overflowed(Cell* cell, double result, i32 wrapped) {
    // Without a cell the caller gets the 32-bit wrapped result; with one, the whole header is
    // replaced by TYPE_FLOAT and the exact double is stored.
    if (!cell) return wrapped;
    cell->header = TYPE_FLOAT;
    cell::set_float(cell, result);
    return 0;
}

// Checked before any division: -2147483648 / -1 would be 2147483648, which has no 32-bit quotient.
void check_divisor(i32 a, i32 b) {
    if (ZIR_UNLIKELY(b == 0)) fire(ERR_MATH, "zero-divide");
    if (ZIR_UNLIKELY(b == -1 && a == INT32_MIN)) fire(ERR_MATH, "overflow");
}

}  // namespace

// Example 7 / 2: with a cell, 7 % 2 is not 0, so the cell becomes the float! 3.5 and 0 is
// answered; without a cell the answer is 3. Example 2147483647 + 1: with a cell it becomes the
// float! 2147483648.0; without, -2147483648.
i32 do_math_op(i32 a, i32 b, i32 op, Cell* cell) {
    i32 r;
    switch (op) {
        case MATH_ADD:
            if (ZIR_UNLIKELY(__builtin_add_overflow(a, b, &r))) return overflowed(cell, double(a) + double(b), r);
            break;
        case MATH_SUBTRACT:
            if (ZIR_UNLIKELY(__builtin_sub_overflow(a, b, &r))) return overflowed(cell, double(a) - double(b), r);
            break;
        case MATH_MULTIPLY:
            if (ZIR_UNLIKELY(__builtin_mul_overflow(a, b, &r))) return overflowed(cell, double(a) * double(b), r);
            break;
        case MATH_DIVIDE:
            check_divisor(a, b);
            // check_divisor has already run, so b is neither 0 nor the -1 that overflows, and a %
            // b is defined here.
            if (cell && a % b != 0) {
                cell->header = TYPE_FLOAT;
                cell::set_float(cell, double(a) / double(b));
                return 0;
            }
            r = a / b;
            break;
        case MATH_REMAINDER:
            check_divisor(a, b);
            // The remainder takes the sign of the dividend: -7 remainder 2 is -1.
            r = a % b;
            break;
        case MATH_OR: r = a | b; break;
        case MATH_AND: r = a & b; break;
        case MATH_XOR: r = a ^ b; break;
        default: ZIR_FAULT(runtime::FAULT_NO_SWITCH);
    }
    // Only word 2 is written, so a char! result cell keeps its datatype.
    if (cell) cell->w2 = u32(r);
    return r;
}

void invalid_operand(const Cell* operand) {
    Cell type;
    datatype::make_at(&type, TYPE_OF(operand));
    fire(ERR_SCRIPT, "invalid-type", &type);
}

void not_related(i32 op, u32 type) {
    // The words stand in the order of the math ops; any op outside 0..7 is reported as `add`.
    static const char* const words[] = {"add", "subtract", "multiply", "divide", "remainder", "or~", "and~", "xor~"};
    Cell word, datatype;
    series::make_word(&word, symbol::make(op >= 0 && op < 8 ? words[op] : "add"));
    datatype::make_at(&datatype, type);
    fire(ERR_SCRIPT, "not-related", &word, &datatype);
}

void hand_to_vector(i32 op, Cell* vector, const Cell* scalar, Cell* result) {
    if (!vector_scalar_math) fire(ERR_INTERNAL, "not-done");
    *result = *vector_scalar_math(op, vector, scalar);
}

Cell* refuse_text(u32 type, Cell* text) {
    Cell datatype;
    datatype::make_at(&datatype, type);
    // Only the argument slot right after the result cell may leave the error pending; any other
    // cell raises at once.
    if (text != stack::arguments + 1) fire(ERR_SCRIPT, "bad-to-arg", &datatype, text);
    fire_pending(ACT_TO, ERR_SCRIPT, "bad-to-arg", &datatype, text);
    return text;
}

Cell* hand_to_core(u32 type, i32 op) {
    // The operands are passed to the core in their current order.
    actions::MathCore core = actions::math_core[type];
    if (!core) fire(ERR_INTERNAL, "not-done");
    return core(op);
}

Cell* hand_swapped(u32 type, i32 op) {
    actions::MathCore core = actions::math_core[type];
    if (!core) fire(ERR_INTERNAL, "not-done");
    // Whole cells are swapped, so that 3 * 2x4 reaches the pair core as 2x4 * 3.
    std::swap(stack::arguments[0], stack::arguments[1]);
    return core(op);
}

Cell* do_math(i32 op) {
    Cell* left = stack::arguments;
    Cell* right = left + 1;
    u32 t = TYPE_OF(right);
    switch (t) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            // A division by zero is the error a try most often waits for:
            // the walk's call of the action leaves it pending (nothing is
            // left to do here).
            if (ZIR_UNLIKELY(get(right) == 0) && (op == MATH_DIVIDE || op == MATH_REMAINDER)) {
                fire_pending(op == MATH_DIVIDE ? ACT_DIVIDE : ACT_REMAINDER, ERR_MATH, "zero-divide");
                return left;
            }
            // The result goes into the left cell; on overflow or an inexact quotient that cell
            // becomes a float!.
            do_math_op(get(left), get(right), op, left);
            return left;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME:
            return float_::do_math(op);
        case TYPE_MONEY:
            return hand_to_core(TYPE_MONEY, op);
        case TYPE_PAIR:
        case TYPE_POINT2D:
        case TYPE_POINT3D:
            // Swapped, a quotient or a remainder would be the pair's by the
            // number: those are refused.
            if (op == MATH_DIVIDE || op == MATH_REMAINDER) not_related(op, TYPE_INTEGER);
            if (op == MATH_SUBTRACT) {
                // n - p is -p + n: the core always has the richer value on the left.
                if (!actions::math_core[t]) fire(ERR_INTERNAL, "not-done");
                std::swap(*left, *right);
                // Example 5 - 2x3: after the swap the left is 2x3; negated it is -2x-3, and adding
                // 5 gives 3x2.
                actions::get<action::Unary>(left, ACT_NEGATE)(left);
                return hand_to_core(t, MATH_ADD);
            }
            return hand_swapped(t, op);
        case TYPE_TUPLE:
            // With a tuple! right operand only add, multiply, or~, and~ and xor~ are accepted.
            if (op == MATH_SUBTRACT || op == MATH_DIVIDE || op == MATH_REMAINDER) not_related(op, TYPE_INTEGER);
            return hand_swapped(t, op);
        case TYPE_DATE:
            // An integer can only be added to a date!, as a number of days or units that the date
            // core decides.
            if (op != MATH_ADD) not_related(op, TYPE_INTEGER);
            return hand_swapped(t, op);
        case TYPE_VECTOR:
            // The vector is the right operand and the integer the scalar; the vector's answer
            // overwrites the left cell.
            hand_to_vector(op, right, left, left);
            return left;
        default:
            invalid_operand(right);
    }
}

// --- Rounding ----------------------------------------------------------------

i64 round_value(i64 n, i64 scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
                bool half_ceiling) {
    i64 s = scale < 0 ? -scale : scale;
    // A scale of 0 leaves the value unchanged instead of dividing by zero.
    if (s == 0) return n;
    i64 a = n < 0 ? -n : n;
    i64 r = a % s;
    // A value that is already a multiple of s is answered as it stands, whatever the flags.
    if (r == 0) return n;
    // r is the distance down to the multiple nearer zero, d the distance up to the one farther
    // from zero.
    i64 d = s - r;
    // The multiples of s on either side of n, and the one on the other side
    // of n from zero, all within 64 bits for 32-bit n and s.
    i64 toward = n < 0 ? -(a - r) : a - r;
    i64 away = n < 0 ? -(a + d) : a + d;
    // Example n = -7, scale 5: a = 7, r = 2, d = 3, toward = -5, away = -10, below = -10, above =
    // -5. The default picks -5 because r < d; floor picks -10.
    i64 below = n < 0 ? away : toward, above = n < 0 ? toward : away;
    i64 result;
    // The flags are tried in a fixed order. down, floor and ceiling win outright; otherwise the
    // nearer multiple is taken. Ties go by even, then half_down, then half_ceiling, and otherwise
    // away from zero. Example: 15 to scale 10 is a tie (r = d = 5); even takes 20 because 15 / 10
    // = 1 is odd.
    if (down) result = toward;
    else if (floor) result = below;
    else if (ceiling) result = above;
    else if (r < d) result = toward;
    else if (r > d) result = away;
    else if (even) result = ((a / s) % 2 == 0) ? toward : away;
    else if (half_down) result = toward;
    else if (half_ceiling) result = above;
    else result = away;
    // Example: 2147483647 with ceiling and scale 10 gives 2147483650, which leaves 32 bits.
    if (result < INT32_MIN || result > INT32_MAX) fire(ERR_MATH, "overflow");
    return result;
}

// --- Actions ---------------------------------------------------------------

namespace {

[[noreturn]] void bad_to_arg(const Cell* spec) {
    Cell type;
    datatype::make_at(&type, TYPE_INTEGER);
    fire(ERR_SCRIPT, "bad-to-arg", &type, spec);
}

[[noreturn]] void type_limit() {
    Cell type;
    datatype::make_at(&type, TYPE_INTEGER);
    fire(ERR_SCRIPT, "type-limit", &type);
}

// The first up to 4 bytes from a binary's head, big-endian.
i32 from_binary(const Cell* spec) {
    SeriesBuffer* s = series::buffer_of(spec);
    // When the head is at or past the used bytes, avail is not positive, the loop does not run,
    // and the answer is 0.
    i64 avail = i64(series::used_bytes(s)) - i64(spec->w1);
    if (avail > 4) avail = 4;
    u32 bits = 0;
    const u8* p = series::head(s) + spec->w1;
    // Example bytes 01 02 give 258; four bytes FF give -1; bytes past the fourth are ignored.
    for (i64 i = 0; i < avail; i++) bits = (bits << 8) | p[i];
    return i32(bits);
}

// The characters of an issue as hexadecimal digits, 8 at most.
i32 from_issue(const Cell* spec) {
    std::string_view t = symbol::spelling(i32(spec->w2));
    // An empty spelling or one longer than 8 digits is refused before any digit is read.
    if (t.empty() || t.size() > 8) fire(ERR_SCRIPT, "invalid-data", spec);
    u32 v = 0;
    for (char c : t) {
        u32 digit;
        if (c >= '0' && c <= '9') digit = u32(c - '0');
        else if (c >= 'A' && c <= 'F') digit = u32(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = u32(c - 'a' + 10);
        else fire(ERR_SCRIPT, "invalid-data", spec);
        // Example "ff" gives 255; "FFFFFFFF" gives -1 through the wrap in the final cast.
        v = (v << 4) | digit;
    }
    return i32(v);
}

// The integer a text spells, in `out`; false when it spells none.
bool from_text(const Cell* spec, i32* out) {
    i32 n = string::zs_length(spec);
    // An empty text spells no integer and ends up in refuse_text.
    if (n <= 0) return false;
    SeriesBuffer* s = series::buffer_of(spec);
    i32 error;
    *out = number::string_to_integer(series::element_at(s, series::head_index(spec)), n, series::unit_of(s), &error);
    return error == 0;
}


// Seconds rounded half away from zero.
i32 from_time(const Cell* spec) {
    // std::round rounds halves away from zero, so 2.5 seconds gives 3 and -2.5 gives -3. A NaN
    // fails the range test below.
    double r = std::round(cell::get_float(spec));
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) type_limit();
    return i32(r);
}

// The conversion happens in place: spec itself is rewritten and answered.
Cell* to(Cell*, Cell* spec, u32) {
    u32 t = TYPE_OF(spec);
    i32 v;
    switch (t) {
        case TYPE_INTEGER: return spec;
        case TYPE_CHAR: v = get(spec); break;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
            if (float_overflow_q(spec)) type_limit();
            // The cast truncates toward zero: 3.7 gives 3 and -3.7 gives -3.
            v = i32(cell::get_float(spec));
            break;
        case TYPE_TIME: v = from_time(spec); break;
        case TYPE_MONEY: v = float_::bridge(float_::bridges.money_to_integer)(spec); break;
        case TYPE_DATE: v = float_::bridge(float_::bridges.date_to_epoch)(spec); break;
        case TYPE_BINARY: v = from_binary(spec); break;
        case TYPE_ISSUE: v = from_issue(spec); break;
        default:
            if (!any_text_q(t)) bad_to_arg(spec);
            // The text is answered unchanged so that the caller can return at once while the error
            // is pending.
            if (!from_text(spec, &v)) return refuse_text(TYPE_INTEGER, spec);
            break;
    }
    cell::init(spec, TYPE_INTEGER);
    spec->w2 = u32(v);
    return spec;
}

Cell* make(Cell* proto, Cell* spec, u32 type) {
    if (TYPE_OF(spec) == TYPE_LOGIC) {
        // Any non-zero word 1 of a logic! counts as true, giving 1; false gives 0.
        bool truth = spec->w1 != 0;
        cell::init(spec, TYPE_INTEGER);
        spec->w2 = truth ? 1 : 0;
        return spec;
    }
    return to(proto, spec, type);
}

i32 form(const Cell* value, Cell* buffer, const Cell*, i32 part) {
    char digits[12];
    // A local buffer, unlike form_signed's shared one, so forming does not disturb any text
    // form_signed answered.
    char* end = digits + sizeof digits;
    char* first = write_decimal(get(value), end);
    string::append_ascii(buffer, first, end - first);
    // The remaining part is reduced by the characters written: -45 with part 10 answers 7.
    return part - i32(end - first);
}

i32 mold(const Cell* value, Cell* buffer, bool, bool, bool, const Cell* arg, i32 part, i32) {
    return form(value, buffer, arg, part);
}

i32 compare(const Cell* value, const Cell* other, i32 op) {
    u32 t = TYPE_OF(other);
    // Strict equality and find tell an integer! from every other datatype, even a char! of the
    // same code, by answering 1.
    if ((op == COMP_STRICT_EQUAL || op == COMP_FIND) && t != TYPE_INTEGER) return 1;
    switch (t) {
        case TYPE_INTEGER:
        case TYPE_CHAR: {
            i32 a = get(value), b = get(other);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME:
            // The integer is widened to a double and compared by float!'s rules.
            return float_::compare_double(double(get(value)), TYPE_INTEGER, other, op);
        case TYPE_MONEY: {
            const Cell money = *other;   // the conversion pushes
            Cell* amount = float_::bridge(float_::bridges.money_from_integer)(get(value));
            i32 r = actions::compare_typed(amount, &money, op);
            // Drops the amount that the money bridge pushed.
            stack::pop(1);
            return r;
        }
        default:
            return NOT_COMPARABLE;
    }
}

// The result keeps its datatype: absolute and random of a char! give a char!.
Cell* random_(Cell* value, bool seed, bool secure, bool) {
    if (seed) {
        // Seeding answers unset rather than a number.
        random::seed(get(value));
        cell::init(value, TYPE_UNSET);
        return value;
    }
    // Only word 2 changes, so the datatype stays that of the argument.
    value->w2 = u32(random::int_(secure, get(value)));
    return value;
}

void absolute() { stack::arguments->w2 = u32(abs(get_arg())); }

void add() { do_math(MATH_ADD); }
void divide() { do_math(MATH_DIVIDE); }
void multiply() { do_math(MATH_MULTIPLY); }

Cell* negate(Cell* value) {
    i32 v = get(value);
    if (ZIR_UNLIKELY(v == INT32_MIN)) fire(ERR_MATH, "overflow");
    value->w2 = u32(-v);
    return value;
}

// Repeated squaring in 32 bits while the result fits; otherwise, and for a
// negative or float exponent, the float power of the base's double.
void power() {
    Cell* base = stack::arguments;
    Cell* exponent = base + 1;
    // Integer squaring is tried only for a non-negative integer! exponent; any other exponent goes
    // straight to the float power.
    if (TYPE_OF(exponent) == TYPE_INTEGER && get(exponent) >= 0) {
        i32 result = 1, b = get(base);
        i32 e = get(exponent);
        bool fits = true;
        while (e != 0) {
            // Example 3 ** 5: 243 comes from 3 (bit 0) times 81 (3 squared twice). The first
            // overflow abandons the loop.
            if ((e & 1) && __builtin_mul_overflow(result, b, &result)) {
                fits = false;
                break;
            }
            e >>= 1;
            // The base is squared only while bits remain, so 65536 ** 1 never computes 65536 *
            // 65536.
            if (e != 0 && __builtin_mul_overflow(b, b, &b)) {
                fits = false;
                break;
            }
        }
        if (fits) {
            base->w2 = u32(result);
            return;
        }
    }
    // The base becomes a float!, and the power action of float! then runs on the same arguments.
    float_::make_at(base, double(get(base)));
    actions::get<action::Direct>(base, ACT_POWER)();
}

void remainder() { do_math(MATH_REMAINDER); }

Cell* round(Cell* value, Cell* scale, bool even, bool down, bool half_down, bool floor, bool ceiling,
            bool half_ceiling) {
    // A money! scale is refused before the float path below could take it.
    if (scale && TYPE_OF(scale) == TYPE_MONEY) float_::not_related_to_caller(TYPE_MONEY);
    if (scale && TYPE_OF(scale) != TYPE_INTEGER) {
        // Any other non-integer scale turns the value into a float! and rounds it by float!'s
        // rules.
        float_::make_at(value, double(get(value)));
        return float_::round(value, scale, even, down, half_down, floor, ceiling, half_ceiling);
    }
    // Without a scale, rounding to 1 always leaves the integer unchanged, because r is 0.
    i64 s = scale ? i64(get(scale)) : 1;
    value->w2 = u32(i32(round_value(get(value), s, even, down, half_down, floor, ceiling, half_ceiling)));
    return value;
}

void subtract() { do_math(MATH_SUBTRACT); }
// Tests the low bit of the two's complement word, so -3 is odd and -4 even.
bool even_q(const Cell* value) { return (value->w2 & 1) == 0; }
bool odd_q(const Cell* value) { return (value->w2 & 1) != 0; }
void and_() { do_math(MATH_AND); }

Cell* complement(Cell* value) {
    // Bitwise not of the word: complement 5 is -6.
    value->w2 = ~value->w2;
    return value;
}

void or_() { do_math(MATH_OR); }
void xor_() { do_math(MATH_XOR); }

}  // namespace

void init() {
    // The action handlers below are bound to integer! before the registration is committed by
    // register_.
    datatype::Registration r(TYPE_INTEGER, 0, "integer!");
    r.only_own().on<ACT_MAKE>(make).on<ACT_RANDOM>(random_).on<ACT_TO>(to).on<ACT_FORM>(form);
    r.on<ACT_MOLD>(mold).on<ACT_COMPARE>(compare).on<ACT_ABSOLUTE>(absolute).on<ACT_ADD>(add);
    r.on<ACT_DIVIDE>(divide).on<ACT_MULTIPLY>(multiply).on<ACT_NEGATE>(negate).on<ACT_POWER>(power);
    r.on<ACT_REMAINDER>(remainder).on<ACT_ROUND>(round).on<ACT_SUBTRACT>(subtract);
    r.on<ACT_EVEN_Q>(even_q).on<ACT_ODD_Q>(odd_q).on<ACT_AND_T>(and_).on<ACT_COMPLEMENT>(complement);
    r.on<ACT_OR_T>(or_).on<ACT_XOR_T>(xor_);
    datatype::register_(r);
}

}  // namespace integer
}  // namespace zir
