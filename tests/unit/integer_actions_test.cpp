// integer!: its math against a 64-bit model at the 32-bit edges, the hand-over
// of richer operands to their cores, rounding, conversions and comparison.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "datatypes/char.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/date.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "loader/number.hpp"
#include "number_test_support.hpp"

namespace zir {
namespace integer_actions_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Tests for integer! actions. The eight arithmetic and bitwise actions are checked against a
// 64-bit model on every pair of 32-bit edge values, then against a fixed table, and text forming
// is checked against the C library. Operands of richer types reach recording cores that StandIns
// installs in the global math_core table and restores afterwards, which shows how each operand
// pair is handed over. Later tests cover rounding computed in 64 bits, to-integer conversions and
// their refusals, the text readers at unit widths 1, 2 and 4, and which integer actions char!
// shares; the fixture adds nothing to ValueTest.
struct Integers : ValueTest {};

constexpr i32 MIN = INT32_MIN;
constexpr i32 MAX = INT32_MAX;

// Shorthand for test::float_, so that case tables stay narrow.
Cell* fl(double v) { return test::float_(v); }

// --- Math against a 64-bit model -------------------------------------------------

// What the action must give: an integer when the exact result fits 32 bits,
// else the float of the operation on doubles; or an error.
struct Expected {
    // Empty when the action must succeed; otherwise the exact error text that error_of is expected
    // to return.
    std::string error;
    bool is_float = false;
    double value = 0;
};

// Works in i64, so the sum, difference or product of two i32 values cannot overflow; MAX * MAX is
// about 4.6e18 and still fits. Each result is then classed as integer or float by whether it fits
// 32 bits.
Expected model(i64 a, i64 b, i32 op) {
    auto fits = [](i64 v) { return v >= MIN && v <= MAX; };
    auto integer = [](i64 v) { return Expected{"", false, double(v)}; };
    auto floating = [](double v) { return Expected{"", true, v}; };
    switch (op) {
        // For example, MAX + 1 gives 2147483648, which does not fit, so the model expects the
        // float 2147483648.0.
        case MATH_ADD: return fits(a + b) ? integer(a + b) : floating(double(a) + double(b));
        case MATH_SUBTRACT: return fits(a - b) ? integer(a - b) : floating(double(a) - double(b));
        case MATH_MULTIPLY: return fits(a * b) ? integer(a * b) : floating(double(a) * double(b));
        case MATH_DIVIDE:
            if (b == 0) return {"math zero-divide"};
            if (a == MIN && b == -1) return {"math overflow"};
            // Only an exact quotient stays an integer: 6 / 3 gives 2, while 7 / 2 gives the float
            // 3.5. MIN / -1 was handled above, so every exact quotient here fits.
            return a % b == 0 ? integer(a / b) : floating(double(a) / double(b));
        case MATH_REMAINDER:
            if (b == 0) return {"math zero-divide"};
            if (a == MIN && b == -1) return {"math overflow"};
            // C++ remainder truncates toward zero, so -7 % 2 is -1, the same value the table test
            // expects from the action.
            return integer(a % b);
        case MATH_OR: return integer(i32(a) | i32(b));
        case MATH_AND: return integer(i32(a) & i32(b));
        // The only op in ops[] left for the default is MATH_XOR.
        default: return integer(i32(a) ^ i32(b));
    }
}

// Each ordered pair of the 17 edges is run through each of the eight actions, 2312 runs in all.
TEST_F(Integers, MathAgreesWithA64BitModelAtTheEdges) {
    // 46340 and 46341 straddle the square root of 2^31: 46340² = 2147395600 fits, while 46341² =
    // 2147488281 exceeds MAX. 65536² = 2^32 overflows as well.
    const i32 edges[] = {MIN, MIN + 1, -65536, -46341, -3, -2, -1, 0, 1, 2, 3, 7, 46340, 46341, 65536, MAX - 1, MAX};
    // slots and ops are parallel arrays: index k pairs an action slot with the op the model should
    // apply.
    const u32 slots[] = {ACT_ADD, ACT_SUBTRACT, ACT_MULTIPLY, ACT_DIVIDE, ACT_REMAINDER, ACT_OR_T, ACT_AND_T, ACT_XOR_T};
    const i32 ops[] = {MATH_ADD, MATH_SUBTRACT, MATH_MULTIPLY, MATH_DIVIDE, MATH_REMAINDER, MATH_OR, MATH_AND, MATH_XOR};
    // Saved so that each run can reset the stack; otherwise the results of 2312 runs would pile
    // up.
    Cell* top = stack::top;
    for (i32 a : edges) {
        for (i32 b : edges) {
            for (size_t k = 0; k < 8; k++) {
                stack::top = top;
                Expected e = model(a, b, ops[k]);
                Cell* r = nullptr;
                std::string error = error_of([&] { r = direct(slots[k], int_(a), int_(b)); });
                ASSERT_EQ(error, e.error) << a << " op" << ops[k] << " " << b;
                // After an expected error there is no result to check.
                if (!e.error.empty()) continue;
                ASSERT_EQ(TYPE_OF(r), e.is_float ? u32(TYPE_FLOAT) : u32(TYPE_INTEGER)) << a << " op" << ops[k] << " " << b;
                ASSERT_EQ(number_of(r), e.value) << a << " op" << ops[k] << " " << b;
            }
        }
    }
}

// Fixed cases, including ACT_POWER, which the model does not cover: 2^31 leaves the range and
// becomes a float, while 2^30 stays an integer.
TEST_F(Integers, TheTableOfTheLanguage) {
    struct Case {
        u32 slot;
        i32 a, b;
        u32 type;
        double value;
    } cases[] = {
        {ACT_ADD, MAX, 1, TYPE_FLOAT, 2147483648.0},
        {ACT_SUBTRACT, MIN, 1, TYPE_FLOAT, -2147483649.0},
        {ACT_MULTIPLY, 65536, 65536, TYPE_FLOAT, 4294967296.0},
        {ACT_DIVIDE, 7, 2, TYPE_FLOAT, 3.5},
        {ACT_DIVIDE, 6, 3, TYPE_INTEGER, 2},
        {ACT_DIVIDE, -7, 2, TYPE_FLOAT, -3.5},
        {ACT_REMAINDER, -7, 2, TYPE_INTEGER, -1},
        {ACT_POWER, 2, 31, TYPE_FLOAT, 2147483648.0},
        {ACT_POWER, 2, 30, TYPE_INTEGER, 1073741824},
    };
    for (const Case& c : cases) {
        Cell* r = direct(c.slot, int_(c.a), int_(c.b));
        EXPECT_EQ(TYPE_OF(r), c.type) << c.a << " slot" << c.slot << " " << c.b;
        EXPECT_EQ(number_of(r), c.value) << c.a << " slot" << c.slot << " " << c.b;
    }
    // The two error cases are checked by their exact error text.
    EXPECT_EQ(error_of([] { direct(ACT_DIVIDE, int_(MIN), int_(-1)); }), "math overflow");
    EXPECT_EQ(error_of([] { direct(ACT_REMAINDER, int_(1), int_(0)); }), "math zero-divide");
}

// Three forming paths must each give the same text as std::to_string.
TEST_F(Integers, FormedTextAgreesWithTheCLibrary) {
    // Every digit count, both signs, the two ends of the range.
    std::vector<i32> values = {0, MIN, MAX, MIN + 1};
    // p runs from 1 to 1e9 as i64, so the final p *= 10 reaches 1e10 without overflow and ends the
    // loop. For p = 1e9, the value 2e9 - 1 fits, but 9e9 + 9 is skipped below.
    for (i64 p = 1; p <= 1000000000; p *= 10)
        for (i64 v : {p - 1, p, p + 1, 2 * p - 1, 9 * p + 9}) {
            if (v > MAX) continue;
            values.push_back(i32(v));
            // Negating a value no greater than MAX always fits; MIN is already in the starting
            // list.
            values.push_back(i32(-v));
        }
    for (i32 v : values) {
        std::string expected = std::to_string(v);
        EXPECT_EQ(integer::form_signed(v), expected);
        EXPECT_EQ(form(int_(v)), expected);
        // "-2147483648" is 11 characters, so 12 bytes are enough. write_decimal fills the buffer
        // backward from its end and returns the first character written.
        char buffer[12];
        char* first = integer::write_decimal(v, buffer + sizeof buffer);
        EXPECT_EQ(std::string(first, buffer + sizeof buffer), expected);
        // A string of two-byte units that already holds one character; the formed digits must be
        // appended after it.
        Cell* wide = text_series(U"\u4E2D", 2);
        actions::form(int_(v), wide, nullptr, PART_UNLIMITED);
        EXPECT_EQ(string::to_std(wide), "\u4E2D" + expected) << "formed onto a wider string";
    }
}

TEST_F(Integers, ComplementAndMakeFromLogic) {
    // Complement is the bitwise not: ~5 is -6, and ~MIN is MAX.
    EXPECT_EQ(integer::get(unary_(ACT_COMPLEMENT, int_(5))), -6);
    EXPECT_EQ(integer::get(unary_(ACT_COMPLEMENT, int_(MIN))), MAX);
    EXPECT_EQ(integer::get(convert(ACT_MAKE, TYPE_INTEGER, logic_(true))), 1);
    EXPECT_EQ(integer::get(convert(ACT_MAKE, TYPE_INTEGER, logic_(false))), 0);
    EXPECT_EQ(error_of([] { to_(TYPE_INTEGER, logic_(true)); }), "script bad-to-arg") << "only make takes a logic!";
}

// --- Richer operands ----------------------------------------------------------------

struct CoreCall {
    u32 left_type = 0, right_type = 0;
    i32 left_first = 0, right_value = 0;
    // The zeros and op -1 form the "no call" state that each case resets to before it runs.
    i32 op = -1;
};
// Global because recording_core is a plain function pointer with no context of its own.
CoreCall last_call;
// Records the types and w2 words of the two argument cells at stack::arguments, plus the op, and
// returns the first cell unchanged.
Cell* recording_core(i32 op) {
    Cell* a = stack::arguments;
    last_call = {TYPE_OF(a), TYPE_OF(a + 1), i32(a->w2), i32(a[1].w2), op};
    return a;
}
// Negates w2 and w3 by unsigned subtraction from zero, which wraps like two's complement; read
// back as i32, the pair 1x2 becomes -1x-2.
Cell* negate_first_word(Cell* value) {
    value->w2 = u32(0) - value->w2;
    value->w3 = u32(0) - value->w3;
    return value;
}

// Scoped swap of global dispatch: the constructor saves the whole math_core table, points six
// types at recording_core and replaces the pair! negate slot. The destructor restores both, even
// when an ASSERT leaves the test early.
struct StandIns {
    actions::MathCore cores[TYPE_TOTAL];
    // Saved in the member initializer, before the constructor body overwrites the slot; table
    // slots are indexed by action number minus one.
    action::Generic negate = datatype::table[TYPE_PAIR][ACT_NEGATE - 1];
    StandIns() {
        std::copy(std::begin(actions::math_core), std::end(actions::math_core), cores);
        for (u32 t : {TYPE_PAIR, TYPE_POINT2D, TYPE_POINT3D, TYPE_TUPLE, TYPE_DATE, TYPE_MONEY})
            actions::math_core[t] = recording_core;
        datatype::table[TYPE_PAIR][ACT_NEGATE - 1] = reinterpret_cast<action::Generic>(negate_first_word);
    }
    ~StandIns() {
        std::copy(std::begin(cores), std::end(cores), actions::math_core);
        datatype::table[TYPE_PAIR][ACT_NEGATE - 1] = negate;
    }
};

// Only w2 matters to recording_core, so an integer cell that has been retagged is enough to stand
// for any type.
Cell* of_type(u32 type, i32 w2) {
    Cell* c = int_(w2);
    cell::set_type(c, type);
    return c;
}

// The integer 10 is always on the left. The recorded call shows which operand reached the core
// first and which op it received.
TEST_F(Integers, RicherOperandsGoToTheirCore) {
    StandIns stand_ins;
    struct Case {
        u32 slot;
        const Cell* right;
        u32 core_left, core_right;
        i32 left_first, right_value;
        i32 op;
    } cases[] = {
        // The richer value comes first, the integer after it.
        {ACT_ADD, pair_(1, 2), TYPE_PAIR, TYPE_INTEGER, 1, 10, MATH_ADD},
        {ACT_MULTIPLY, of_type(TYPE_POINT2D, 3), TYPE_POINT2D, TYPE_INTEGER, 3, 10, MATH_MULTIPLY},
        {ACT_ADD, of_type(TYPE_POINT3D, 3), TYPE_POINT3D, TYPE_INTEGER, 3, 10, MATH_ADD},
        {ACT_ADD, of_type(TYPE_TUPLE, 4), TYPE_TUPLE, TYPE_INTEGER, 4, 10, MATH_ADD},
        {ACT_AND_T, of_type(TYPE_TUPLE, 4), TYPE_TUPLE, TYPE_INTEGER, 4, 10, MATH_AND},
        {ACT_ADD, of_type(TYPE_DATE, 5), TYPE_DATE, TYPE_INTEGER, 5, 10, MATH_ADD},
        // 10 - 1x2 is -1x-2 + 10.
        {ACT_SUBTRACT, pair_(1, 2), TYPE_PAIR, TYPE_INTEGER, -1, 10, MATH_ADD},
        // money! converts the integer itself: the operands stay.
        {ACT_SUBTRACT, of_type(TYPE_MONEY, 6), TYPE_INTEGER, TYPE_MONEY, 10, 6, MATH_SUBTRACT},
    };
    for (const Case& c : cases) {
        // Reset so that a case in which no core runs fails against the defaults and does not pass
        // on the previous case's values.
        last_call = {};
        direct(c.slot, int_(10), c.right);
        EXPECT_EQ(last_call.left_type, c.core_left) << mold(c.right);
        EXPECT_EQ(last_call.right_type, c.core_right) << mold(c.right);
        EXPECT_EQ(last_call.left_first, c.left_first) << mold(c.right);
        EXPECT_EQ(last_call.right_value, c.right_value) << mold(c.right);
        EXPECT_EQ(last_call.op, c.op) << mold(c.right);
    }
}

// Action and type pairs with no meaning must raise not-related, carrying the action's word and the
// integer! type.
TEST_F(Integers, RicherOperandsThatDoNotRelate) {
    StandIns stand_ins;
    struct Case {
        u32 slot;
        const Cell* right;
        const char* word;
    } cases[] = {
        {ACT_DIVIDE, pair_(2, 2), "divide"},
        {ACT_REMAINDER, pair_(2, 2), "remainder"},
        {ACT_REMAINDER, of_type(TYPE_POINT3D, 1), "remainder"},
        {ACT_REMAINDER, of_type(TYPE_TUPLE, 1), "remainder"},
        {ACT_DIVIDE, of_type(TYPE_POINT2D, 1), "divide"},
        {ACT_SUBTRACT, of_type(TYPE_TUPLE, 1), "subtract"},
        {ACT_DIVIDE, of_type(TYPE_TUPLE, 1), "divide"},
        {ACT_SUBTRACT, of_type(TYPE_DATE, 1), "subtract"},
        {ACT_MULTIPLY, of_type(TYPE_DATE, 1), "multiply"},
        {ACT_OR_T, of_type(TYPE_DATE, 1), "or~"},
    };
    for (const Case& c : cases) {
        try {
            direct(c.slot, int_(10), c.right);
            // Reached only if no error was raised.
            ADD_FAILURE() << "no error for " << c.word;
        } catch (const LanguageError& e) {
            EXPECT_STREQ(e.id, "not-related");
            ASSERT_EQ(e.argc, 2);
            // args[0] holds the action word as a symbol id in w2; args[1] holds integer! as a type
            // in w1.
            EXPECT_EQ(symbol::spelling(i32(e.args[0].w2)), c.word);
            EXPECT_EQ(e.args[1].w1, u32(TYPE_INTEGER));
        }
    }
}

// With every core cleared, each richer operand must fail with internal not-done and keep its type
// unchanged.
TEST_F(Integers, CoresNotThereYetAreNotDone) {
    actions::MathCore saved[TYPE_TOTAL];
    std::copy(std::begin(actions::math_core), std::end(actions::math_core), saved);
    std::fill(std::begin(actions::math_core), std::end(actions::math_core), nullptr);
    for (u32 t : {TYPE_PAIR, TYPE_POINT2D, TYPE_TUPLE, TYPE_DATE, TYPE_MONEY}) {
        Cell* right = of_type(t, 1);
        EXPECT_EQ(error_of([&] { direct(ACT_ADD, int_(1), right); }), "internal not-done") << t;
        EXPECT_EQ(TYPE_OF(right), t);
    }
    // The subtraction checks for the core before it negates anything.
    Cell* args = stack::push(int_(10));
    Cell* pair = stack::push(pair_(1, 2));
    stack::arguments = args;
    EXPECT_EQ(error_of([] { integer::do_math(MATH_SUBTRACT); }), "internal not-done");
    EXPECT_EQ(integer::get(args), 10);
    // The pair's first word is still 1, so it was not negated before the missing core was found.
    EXPECT_EQ(pair->w2, 1u);
    // Restored by hand, since no StandIns guards this test.
    std::copy(std::begin(saved), std::end(saved), actions::math_core);
}

// --- Rounding ---------------------------------------------------------------------------

TEST_F(Integers, Round) {
    struct Case {
        i32 value;
        std::optional<i32> scale;
        const char* how;
        // An expected result outside 32 bits means the call must fail with math overflow.
        i64 result;   // above 32 bits: math overflow
    } cases[] = {
        {17, 5, "", 15},
        {18, 5, "", 20},
        {-15, 10, "", -20},
        {25, 10, "even", 20},
        {35, 10, "even", 40},
        {-25, 10, "even", -20},
        {-15, 10, "half-ceiling", -10},
        {15, 10, "half-ceiling", 20},
        {15, 10, "half-down", 10},
        {-11, 10, "floor", -20},
        {11, 10, "floor", 10},
        {-19, 10, "ceiling", -10},
        {11, 10, "ceiling", 20},
        {-19, 10, "down", -10},
        {19, -10, "", 20},
        {7, 0, "", 7},
        {7, std::nullopt, "", 7},
        {MIN, std::nullopt, "", MIN},
        {MIN, 1, "", MIN},
        // Computed in 64 bits: a multiple beyond 32 bits on one side does not
        // stop a result within them on the other.
        {MAX, 2, "floor", MAX - 1},
        {MAX, 2, "down", MAX - 1},
        {MAX, 2, "half-down", MAX - 1},
        {MAX, 2, "", i64(MAX) + 1},
        {MAX, 2, "ceiling", i64(MAX) + 1},
        {MIN, 10, "down", -2147483640},
        {MIN, 10, "", -2147483650},
        {MIN, 10, "ceiling", -2147483640},
        {MIN, 3, "floor", -2147483649},
        {MIN, MIN, "", MIN},
        {5, MIN, "", 0},
        {1073741824, MIN, "half-down", 0},
        {1073741824, MIN, "", 2147483648},
        {-1073741824, MIN, "", MIN},
    };
    for (const Case& c : cases) {
        // nullptr means no scale was given, which leaves the value as it is, like a scale of 0.
        Cell* scale = c.scale ? int_(*c.scale) : nullptr;
        std::string what = std::to_string(c.value) + " /" + c.how + " to " + (c.scale ? std::to_string(*c.scale) : "-");
        // Overflow cases: for example, MAX to 2 rounds half away to 2147483648, while floor gives
        // 2147483646. The scale MIN has magnitude 2^31, so 2^30 is exactly half of it: half-down
        // gives 0, and the default gives 2^31, which overflows.
        if (c.result < MIN || c.result > MAX) {
            EXPECT_EQ(error_of([&] { round_(int_(c.value), scale, c.how); }), "math overflow") << what;
            continue;
        }
        Cell* r = round_(int_(c.value), scale, c.how);
        EXPECT_EQ(TYPE_OF(r), u32(TYPE_INTEGER)) << what;
        EXPECT_EQ(integer::get(r), c.result) << what;
    }
}

// A float, percent! or time! scale yields a result of the scale's type: 17 to 2.5 gives 17.5, and
// 100 to 60 seconds gives 120. money! is refused.
TEST_F(Integers, RoundToANonIntegerScaleIsAFloatRound) {
    Cell* r = round_(int_(17), fl(2.5));
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_FLOAT));
    EXPECT_EQ(float_::get(r), 17.5);
    r = round_(int_(17), percent_(0.5));
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_PERCENT));
    EXPECT_EQ(float_::get(r), 17.0);
    r = round_(int_(100), time_(60));
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_TIME));
    EXPECT_EQ(float_::get(r), 120.0);
    Cell* money = of_type(TYPE_MONEY, 1);
    EXPECT_EQ(error_of([&] { round_(int_(17), money); }), "script not-related");
}

// --- Conversions ------------------------------------------------------------------------

TEST_F(Integers, To) {
    // Floats truncate toward zero (-2.9 gives -2), while time! rounds half away from zero (-2.5
    // gives -3). binary! reads its first four bytes big-endian from the current index: 01 02 gives
    // 258. Starting at index 1 of 09 80 00 00 00 gives MIN, and an index past the end gives 0.
    struct Case {
        const Cell* spec;
        i32 value;
    } cases[] = {
        {char_::push('a'), 97},
        {fl(-2.9), -2},
        {fl(2147483647.0), MAX},
        {fl(-2147483648.0), MIN},
        {percent_(0.5), 0},
        {percent_(150.0), 150},
        {time_(2.5), 3},
        {time_(-2.5), -3},
        {time_(-1.2), -1},
        {time_(-1.7), -2},
        {time_(5415.5), 5416},
        {time_(2147483647.4), MAX},
        {time_(-2147483648.4), MIN},
        {binary_({0x01, 0x02}), 258},
        {binary_({0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {binary_({1, 2, 3, 4, 5}), 0x01020304},
        {binary_({}), 0},
        {binary_({9, 0x80, 0, 0, 0}, 1), MIN},
        {binary_({1, 2}, 5), 0},
        {word("FFFFFFFF", TYPE_ISSUE), -1},
        {word("ff", TYPE_ISSUE), 255},
        {word("0A1b", TYPE_ISSUE), 0xA1B},
        {str("-2147483648"), MIN},
        {str("2147483647"), MAX},
        {str("+5"), 5},
        {str("1'000"), 1000},
        {str("'1'0'"), 10},
        {str("007"), 7},
        {at_(str("x12"), 1), 12},
        {text_series(U"-45", 2, TYPE_FILE), -45},
        {text_series(U"99", 4, TYPE_EMAIL), 99},
    };
    for (const Case& c : cases) {
        Cell* r = to_(TYPE_INTEGER, c.spec);
        EXPECT_EQ(r->header, u32(TYPE_INTEGER)) << mold(c.spec);
        EXPECT_EQ(integer::get(r), c.value) << mold(c.spec);
    }
    // An integer passed to to integer! keeps its value.
    Cell* spec = int_(5);
    EXPECT_EQ(to_(TYPE_INTEGER, spec)->w2, 5u);

    // Each spec must be refused with exactly this error text.
    struct Refusal {
        const Cell* spec;
        const char* error;
    } refusals[] = {
        {fl(2147483648.0), "script type-limit"},
        // The float itself must lie in the range, not only its integer part.
        {fl(2147483647.5), "script type-limit"},
        {fl(-2147483648.5), "script type-limit"},
        {fl(-2147483649.0), "script type-limit"},
        {fl(std::nan("")), "script type-limit"},
        {percent_(1e10), "script type-limit"},
        {time_(2147483647.5), "script type-limit"},
        {time_(-3e9), "script type-limit"},
        {time_(std::nan("")), "script type-limit"},
        {word("123456789", TYPE_ISSUE), "script invalid-data"},
        {word("xyz", TYPE_ISSUE), "script invalid-data"},
        {str("2147483648"), "script bad-to-arg"},
        {str("-2147483649"), "script bad-to-arg"},
        {str("99999999999999999999"), "script bad-to-arg"},
        {str("12a"), "script bad-to-arg"},
        {str("1.5"), "script bad-to-arg"},
        {str(" 1"), "script bad-to-arg"},
        {str(""), "script bad-to-arg"},
        {str("-"), "script bad-to-arg"},
        {str("'"), "script bad-to-arg"},
        {none_(), "script bad-to-arg"},
        {test::block({int_(1)}), "script bad-to-arg"},
        {pair_(1, 2), "script bad-to-arg"},
    };
    for (const Refusal& c : refusals) EXPECT_EQ(error_of([&] { to_(TYPE_INTEGER, c.spec); }), c.error) << mold(c.spec);
    // Money and dates convert through their own datatypes: the integral part,
    // the seconds since 1970.
    EXPECT_EQ(integer::get(to_(TYPE_INTEGER, of_type(TYPE_MONEY, 1))), 1000000000);
    EXPECT_EQ(integer::get(to_(TYPE_INTEGER, date::push(date::pack(1970, 1, 2, 0, false), 0))), 86400);
    // The bad-to-arg error names the target type first and the refused string second.
    try {
        to_(TYPE_INTEGER, str("12a"));
    } catch (const LanguageError& e) {
        ASSERT_EQ(e.argc, 2);
        EXPECT_EQ(e.args[0].w1, u32(TYPE_INTEGER));
        EXPECT_EQ(TYPE_OF(&e.args[1]), u32(TYPE_STRING));
    }
}

// Reader error codes as the table shows them: 0 is success, -2 is out of range, and -1 is bad
// text. Apostrophes separate digits but cannot stand alone.
TEST_F(Integers, TextReadersAtEveryWidth) {
    struct Case {
        std::u32string text;
        i32 error;
        i32 value;
    } cases[] = {
        {U"0", 0, 0},           {U"-0", 0, 0},         {U"+2147483647", 0, MAX}, {U"-2147483648", 0, MIN},
        {U"2147483648", -2, 0}, {U"-21474836480", -2, 0}, {U"1'2'3", 0, 123},   {U"12x", -1, 0},
        {U"+", -1, 0},          {U"''", -1, 0},        {U"\u0661", -1, 0},       {U"1\U0001F600", -1, 0},
    };
    for (const Case& c : cases) {
        for (u32 unit : {1u, 2u, 4u}) {
            // Characters beyond one byte cannot be stored in one-byte units, and the character
            // above U+FFFF cannot be stored in two-byte units, so those widths are skipped for
            // them.
            if (unit == 1 && c.text.find_first_of(U"\u0661\U0001F600") != std::u32string::npos) continue;
            if (unit == 2 && c.text.find(U'\U0001F600') != std::u32string::npos) continue;
            Cell* s = text_series(c.text, unit);
            SeriesBuffer* b = series::buffer_of(s);
            // Starts at 7 so that a reader that never writes the error code fails the check.
            i32 error = 7;
            i32 v = lexer::string_to_integer(series::head(b), string::zs_length(s), unit, &error);
            EXPECT_EQ(error, c.error) << unit;
            if (error == 0) {
                EXPECT_EQ(v, c.value);
            }
        }
    }
    // The float reader accepts '.' or ',' as the decimal point and single apostrophes between
    // digits, but not a leading, doubled or post-point apostrophe. On failure it returns NaN.
    struct FloatCase {
        const char* text;
        bool ok;
        double value;
    } floats[] = {
        {"1.5", true, 1.5},   {"-1,5", true, -1.5}, {"1'000", true, 1000}, {"1.2'5", true, 1.25},
        {"+.5e+2", true, 50}, {"1e-2", true, 0.01}, {"1''0", false, 0},    {"1.2.3", false, 0},
        {"e5", false, 0},     {"1e+", false, 0},    {"'1", false, 0},      {"1.'5", false, 0},
        {"--1", false, 0},    {"-", false, 0},      {"", false, 0},
    };
    for (const FloatCase& c : floats) {
        i32 error = 7;
        double d = lexer::string_to_float(reinterpret_cast<const u8*>(c.text), i32(std::strlen(c.text)), 1, &error);
        EXPECT_EQ(error == 0, c.ok) << c.text;
        if (c.ok) EXPECT_EQ(d, c.value) << c.text;
        else EXPECT_TRUE(d != d) << c.text << " answers a NaN";
    }
    // Text of exactly MAX_FLOAT_TEXT characters is read; one more character is rejected with -1.
    std::string long_text(lexer::MAX_FLOAT_TEXT, '1');
    i32 error;
    lexer::string_to_float(reinterpret_cast<const u8*>(long_text.data()), i32(long_text.size()), 1, &error);
    EXPECT_EQ(error, 0);
    long_text += '1';
    lexer::string_to_float(reinterpret_cast<const u8*>(long_text.data()), i32(long_text.size()), 1, &error);
    EXPECT_EQ(error, -1);
}

// --- char! --------------------------------------------------------------------------------

TEST_F(Integers, CharTakesOnlyTheIntegerActionsThatFitIt) {
    // Shared actions resolve to the same handler as integer!, and actions that do not fit char!
    // have none.
    for (u32 slot : {ACT_RANDOM, ACT_ABSOLUTE, ACT_EVEN_Q, ACT_ODD_Q})
        EXPECT_EQ(actions::lookup(TYPE_CHAR, slot), actions::lookup(TYPE_INTEGER, slot)) << slot;
    for (u32 slot : {ACT_NEGATE, ACT_POWER, ACT_ROUND, ACT_COMPLEMENT, ACT_REFLECT})
        EXPECT_EQ(actions::lookup(TYPE_CHAR, slot), nullptr) << slot;
    // A percent! made by to percent! converts through its stored fraction.
    Cell* p = to_(TYPE_PERCENT, int_(97));
    Cell* c = to_(TYPE_CHAR, p);
    EXPECT_EQ(TYPE_OF(c), u32(TYPE_CHAR));
    EXPECT_EQ(c->w2, u32('a'));
    // -0.01 * 200 is -2, a percent that cannot become a char!.
    EXPECT_EQ(error_of([] { to_(TYPE_CHAR, to_(TYPE_PERCENT, fl(-0.01 * 200))); }), "script out-of-range");
}

}  // namespace
}  // namespace zir
