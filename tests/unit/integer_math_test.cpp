// integer!: the arithmetic core shared by every integer-based math, and the
// integer actions built on it.
#include <cmath>
#include <set>

#include "datatypes/actions.hpp"
#include "datatypes/char.hpp"
#include "datatypes/integer.hpp"
#include "number_test_support.hpp"
#include "values.hpp"

namespace zir {
namespace integer_math_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Fixture for every test here except the death test, which uses plain TEST because its death-test
// style is set per test.
struct IntegerMath : ValueTest {};

// Shorthand for the 32-bit edges; most cases below sit at or one step past these.
constexpr i32 MIN = INT32_MIN;
constexpr i32 MAX = INT32_MAX;

// What the core left in a result cell: an integer, or the float it overflowed into.
struct Outcome {
    // True when do_math_op turned the result cell into a float! instead of leaving an integer.
    bool is_float;
    // Either the float the cell holds, or the integer answer widened to double, so that both kinds
    // compare with one EXPECT_EQ.
    double value;
};

// Runs the core with a fresh integer! cell and checks that the answer and the cell agree. An
// overflow must answer 0 and leave the float in the cell. An integer result must equal what
// integer::get reads back. For example, MAX + 1 gives {true, 2147483648.0}.
Outcome run_core(i32 a, i32 b, i32 op) {
    Cell c;
    cell::init(&c, TYPE_INTEGER);
    i32 r = integer::do_math_op(a, b, op, &c);
    if (TYPE_OF(&c) == TYPE_FLOAT) {
        EXPECT_EQ(r, 0) << "an overflowed result answers 0";
        return {true, cell::get_float(&c)};
    }
    EXPECT_EQ(integer::get(&c), r) << "the cell and the answer agree";
    return {false, double(r)};
}

// With a cell, a result outside i32 or an inexact quotient becomes a float, and exact quotients
// stay integers (6 / 3 gives 2, 7 / 2 gives 3.5). Remainders take the dividend's sign (-7 rem 2 is
// -1, MIN rem 3 is -2). MIN * MIN is 2^62 exactly as a double.
TEST_F(IntegerMath, CoreResultsAtThe32BitEdges) {
    struct Case {
        i32 a, b, op;
        bool is_float;
        double value;
    } cases[] = {
        {1, 2, MATH_ADD, false, 3},
        {MAX, 1, MATH_ADD, true, 2147483648.0},
        {MIN, -1, MATH_ADD, true, -2147483649.0},
        {MIN, MAX, MATH_ADD, false, -1},
        {MAX, MAX, MATH_ADD, true, 4294967294.0},
        {MIN, MIN, MATH_ADD, true, -4294967296.0},
        {MIN, 1, MATH_SUBTRACT, true, -2147483649.0},
        {MAX, -1, MATH_SUBTRACT, true, 2147483648.0},
        {0, MIN, MATH_SUBTRACT, true, 2147483648.0},
        {-1, MIN, MATH_SUBTRACT, false, MAX},
        {-1, MAX, MATH_SUBTRACT, false, MIN},
        {65536, 65536, MATH_MULTIPLY, true, 4294967296.0},
        {46340, 46340, MATH_MULTIPLY, false, 2147395600},
        {46341, 46341, MATH_MULTIPLY, true, 2147488281.0},
        {MIN, 1, MATH_MULTIPLY, false, MIN},
        {MIN, -1, MATH_MULTIPLY, true, 2147483648.0},
        {-1, MIN, MATH_MULTIPLY, true, 2147483648.0},
        {MIN, MIN, MATH_MULTIPLY, true, 4611686018427387904.0},
        {7, 2, MATH_DIVIDE, true, 3.5},
        {-7, 2, MATH_DIVIDE, true, -3.5},
        {6, 3, MATH_DIVIDE, false, 2},
        {-6, 3, MATH_DIVIDE, false, -2},
        {MIN, 1, MATH_DIVIDE, false, MIN},
        {MIN, -2, MATH_DIVIDE, false, 1073741824},
        {MAX, -1, MATH_DIVIDE, false, -MAX},
        {1, 3, MATH_DIVIDE, true, 1.0 / 3.0},
        {0, -5, MATH_DIVIDE, false, 0},
        {-7, 2, MATH_REMAINDER, false, -1},
        {7, -2, MATH_REMAINDER, false, 1},
        {MIN, 3, MATH_REMAINDER, false, -2},
        {MIN, MAX, MATH_REMAINDER, false, -1},
        {MAX, MIN, MATH_REMAINDER, false, MAX},
        {MAX, 1, MATH_REMAINDER, false, 0},
        {12, 10, MATH_OR, false, 14},
        {12, 10, MATH_AND, false, 8},
        {12, 10, MATH_XOR, false, 6},
        {MIN, MAX, MATH_OR, false, -1},
        {-1, MIN, MATH_AND, false, MIN},
        {-1, MAX, MATH_XOR, false, MIN},
    };
    for (const Case& c : cases) {
        Outcome o = run_core(c.a, c.b, c.op);
        // The messages print both operands and the numeric op code, so a failing row can be found
        // in the table.
        EXPECT_EQ(o.is_float, c.is_float) << c.a << " op" << c.op << " " << c.b;
        EXPECT_EQ(o.value, c.value) << c.a << " op" << c.op << " " << c.b;
    }
}

// Without a cell there is no float to overflow into. Quotients truncate toward zero, and sums and
// products wrap modulo 2^32. For example, 0x10001 * 0x10001 = 0x100020001 keeps only its low 32
// bits, 0x20001.
TEST_F(IntegerMath, CoreWithoutCellTruncatesAndWraps) {
    struct Case {
        i32 a, b, op, expected;
    } cases[] = {
        {7, 2, MATH_DIVIDE, 3},
        {-7, 2, MATH_DIVIDE, -3},
        {7, -2, MATH_DIVIDE, -3},
        {MAX, 1, MATH_ADD, MIN},
        {MIN, 1, MATH_SUBTRACT, MAX},
        {65536, 65536, MATH_MULTIPLY, 0},
        {MIN, -1, MATH_MULTIPLY, MIN},
        {0x10001, 0x10001, MATH_MULTIPLY, 0x20001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(integer::do_math_op(c.a, c.b, c.op, nullptr), c.expected) << c.a << " op" << c.op << " " << c.b;
}

// The result cell need not be an integer!. Only an overflow or an inexact quotient rewrites its
// header.
TEST_F(IntegerMath, CoreKeepsTheCellHeaderForIntegersOnly) {
    // A char! result cell with the new-line flag: an integer result leaves the
    // header alone; an overflow makes the cell exactly a float!.
    Cell c;
    cell::init(&c, TYPE_CHAR);
    c.header |= FLAG_NEW_LINE;
    // 97 + 1 fits, so the answer 98 is written to w2 and the char! type and new-line flag are
    // kept.
    EXPECT_EQ(integer::do_math_op(97, 1, MATH_ADD, &c), 98);
    EXPECT_EQ(c.header, TYPE_CHAR | FLAG_NEW_LINE);
    EXPECT_EQ(c.w2, 98u);
    // Overflowing into float! replaces the whole header, so FLAG_NEW_LINE is dropped too.
    integer::do_math_op(MAX, 1, MATH_ADD, &c);
    EXPECT_EQ(c.header, u32(TYPE_FLOAT));
    cell::init(&c, TYPE_INTEGER);
    c.header |= FLAG_NEW_LINE;
    integer::do_math_op(7, 2, MATH_DIVIDE, &c);
    EXPECT_EQ(c.header, u32(TYPE_FLOAT)) << "an inexact quotient";
}

// The errors here are raised whether or not a result cell is given. MIN / -1 is one of them: the
// same pair multiplied overflows into a float instead.
TEST_F(IntegerMath, CoreErrors) {
    struct Case {
        i32 a, b, op;
        const char* error;
    } cases[] = {
        {1, 0, MATH_DIVIDE, "math zero-divide"},
        {0, 0, MATH_DIVIDE, "math zero-divide"},
        {1, 0, MATH_REMAINDER, "math zero-divide"},
        {MIN, 0, MATH_REMAINDER, "math zero-divide"},
        {MIN, -1, MATH_DIVIDE, "math overflow"},
        {MIN, -1, MATH_REMAINDER, "math overflow"},
    };
    for (const Case& c : cases) {
        Cell cell;
        cell::init(&cell, TYPE_INTEGER);
        // A sentinel payload; the checks below show that a raised error writes neither the type
        // nor w2.
        cell.w2 = 42;
        EXPECT_EQ(error_of([&] { integer::do_math_op(c.a, c.b, c.op, &cell); }), c.error) << c.a << " op" << c.op;
        // The same pair without a cell must fail with the same error and not wrap.
        EXPECT_EQ(error_of([&] { integer::do_math_op(c.a, c.b, c.op, nullptr); }), c.error) << c.a << " op" << c.op;
        EXPECT_EQ(TYPE_OF(&cell), u32(TYPE_INTEGER));
        EXPECT_EQ(cell.w2, 42u) << "a raised error leaves the cell alone";
    }
    // Neighbours of the overflowing pair are ordinary.
    EXPECT_EQ(integer::do_math_op(MIN + 1, -1, MATH_DIVIDE, nullptr), MAX);
    // Only MIN with -1 overflows: MIN + 1 divided by -1 is MAX, and any value rem ±1 is 0.
    EXPECT_EQ(integer::do_math_op(MIN + 1, -1, MATH_REMAINDER, nullptr), 0);
    EXPECT_EQ(integer::do_math_op(MIN, 1, MATH_REMAINDER, nullptr), 0);
}

TEST(IntegerMathDeath, UnknownOperationIsAFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test expects op code 8 to end the process with exit code 101. The threadsafe style
    // re-runs the test binary for the child, so the exit does not take the other tests with it.
    EXPECT_EXIT(integer::do_math_op(1, 2, 8, nullptr), ::testing::ExitedWithCode(101), "");
}

TEST_F(IntegerMath, HelpersAtTheEdges) {
    EXPECT_EQ(integer::abs(-5), 5);
    EXPECT_EQ(integer::abs(MAX), MAX);
    EXPECT_EQ(integer::abs(MIN + 1), MAX);
    // abs(MIN) would be 2^31, one past MAX, so it raises rather than wrapping back to MIN.
    EXPECT_EQ(error_of([] { integer::abs(MIN); }), "math overflow");
    EXPECT_EQ(integer::sign(MIN), -1);
    EXPECT_EQ(integer::sign(0), 0);
    EXPECT_EQ(integer::sign(7), 1);

    // A float overflows when it lies outside [MIN, MAX] or is NaN or infinite. The fractions are
    // judged against the range itself: 2147483647.5 overflows, -0.999 and -2147483648.0 do not.
    struct Case {
        double d;
        bool overflow;
    } cases[] = {
        {2147483647.0, false}, {2147483647.5, true},  {2147483648.0, true},   {-2147483648.0, false},
        {-2147483648.5, true}, {-2147483649.0, true}, {NAN, true},            {INFINITY, true},
        {-INFINITY, true},     {0.0, false},          {-0.999, false},
    };
    for (const Case& c : cases) EXPECT_EQ(integer::float_overflow_q(test::float_(c.d)), c.overflow) << c.d;
}

// --- The integer actions -------------------------------------------------------

TEST_F(IntegerMath, ActionsWithIntegerAndCharOperands) {
    // The right operand may be a char!: the result stays an integer!, unless
    // it became a float!.
    expect_math({
        {ACT_ADD, int_(1), char_::push('a'), TYPE_INTEGER, 98},
        {ACT_SUBTRACT, int_(200), char_::push('a'), TYPE_INTEGER, 103},
        {ACT_MULTIPLY, int_(2), char_::push('a'), TYPE_INTEGER, 194},
        {ACT_DIVIDE, int_(194), char_::push('a'), TYPE_INTEGER, 2},
        {ACT_DIVIDE, int_(97), int_(2), TYPE_FLOAT, 48.5},
        {ACT_REMAINDER, int_(200), char_::push('a'), TYPE_INTEGER, 6},
        {ACT_OR_T, int_(0x41), char_::push(0x20), TYPE_INTEGER, 97},
        {ACT_AND_T, int_(-1), char_::push('a'), TYPE_INTEGER, 97},
        {ACT_XOR_T, int_(0x61), char_::push(0x20), TYPE_INTEGER, 65},
        {ACT_ADD, int_(MAX), char_::push('a'), TYPE_FLOAT, 2147483744.0},
        {ACT_SUBTRACT, int_(MIN), char_::push(0x10FFFF), TYPE_FLOAT, -2148597759.0},
        {ACT_MULTIPLY, int_(MIN), int_(-1), TYPE_FLOAT, 2147483648.0},
    });
}

TEST_F(IntegerMath, ActionErrors) {
    // A char! of code point 0 counts as a zero divisor.
    EXPECT_EQ(error_of([&] { direct(ACT_DIVIDE, int_(5), char_::push(0)); }), "math zero-divide");
    EXPECT_EQ(error_of([&] { direct(ACT_REMAINDER, int_(MIN), int_(-1)); }), "math overflow");
    EXPECT_EQ(error_of([&] { direct(ACT_DIVIDE, int_(MIN), int_(-1)); }), "math overflow");
    EXPECT_EQ(error_of([&] { direct(ACT_ABSOLUTE, int_(MIN)); }), "math overflow");
    // negate is not reached through direct here; it is fetched from the integer! action table and
    // cast to its unary signature.
    auto negate = reinterpret_cast<action::Unary>(actions::lookup(TYPE_INTEGER, ACT_NEGATE));
    EXPECT_EQ(error_of([&] { negate(int_(MIN)); }), "math overflow");
    // MAX negates to MIN + 1, whereas negating MIN has no i32 answer and raises.
    EXPECT_EQ(integer::get(negate(int_(MAX))), MIN + 1);
    EXPECT_EQ(integer::get(negate(int_(0))), 0);
    EXPECT_EQ(integer::get(direct(ACT_ABSOLUTE, int_(-7))), 7);
    // Right operands other than integer! or char! raise invalid-type, for arithmetic and bitwise
    // actions alike.
    EXPECT_EQ(error_of([&] { direct(ACT_ADD, int_(1), none_()); }), "script invalid-type");
    EXPECT_EQ(error_of([&] { direct(ACT_AND_T, int_(1), str("1")); }), "script invalid-type");
}

TEST_F(IntegerMath, EvenOddAndRandom) {
    auto even = reinterpret_cast<action::Predicate>(actions::lookup(TYPE_INTEGER, ACT_EVEN_Q));
    auto odd = reinterpret_cast<action::Predicate>(actions::lookup(TYPE_INTEGER, ACT_ODD_Q));
    // MIN, negatives and zero are included so parity is checked where v % 2 is negative or 0.
    for (i32 v : {MIN, -3, -2, 0, 1, MAX}) {
        EXPECT_EQ(even(int_(v)), v % 2 == 0) << v;
        EXPECT_EQ(odd(int_(v)), v % 2 != 0) << v;
    }

    auto random = reinterpret_cast<action::Random>(actions::lookup(TYPE_INTEGER, ACT_RANDOM));
    // random of 0 answers 0.
    EXPECT_EQ(integer::get(random(int_(0), false, false, false)), 0);
    std::set<i32> seen;
    // A negative range gives values from the range up to -1. Two hundred draws over three values
    // should show all of them.
    for (int i = 0; i < 200; i++) {
        i32 v = integer::get(random(int_(-3), false, false, false));
        EXPECT_TRUE(v >= -3 && v <= -1) << v;
        seen.insert(v);
        // The third flag alternates between draws, and every draw from MIN must still be negative.
        v = integer::get(random(int_(MIN), false, i % 2 == 0, false));
        EXPECT_LT(v, 0);
    }
    EXPECT_EQ(seen.size(), 3u) << "every value of the range comes up";

    // Seeding answers unset and replays the same draws.
    EXPECT_EQ(TYPE_OF(random(int_(42), true, false, false)), u32(TYPE_UNSET));
    i32 first = integer::get(random(int_(1000000), false, false, false));
    // Seeding with the same value again must replay the first draw made after the earlier seed.
    random(int_(42), true, false, false);
    EXPECT_EQ(integer::get(random(int_(1000000), false, false, false)), first);
}

}  // namespace
}  // namespace zir
