// vector!: make's spec dialect, element storage at every width, mold and
// form, comparison, element-wise and scalar arithmetic, insert, append and
// change, and the series actions inherited from string!.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "datatypes/block.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/vector.hpp"
#include "values.hpp"

namespace zir {
namespace vector_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Tests vector! values made by vector::make from a spec block: a bare count, a list of values, or
// a type word with a bit width, an optional count and a block of values. Each case is checked by
// its molded or formed text, by the error it raises, or by the raw bytes in its buffer. The
// helpers below build specs (vec, typed), build percent cells, and run math actions through
// direct. Elements are read and written through the generic series actions. Arithmetic is checked
// both element-wise between two vectors and as a scalar applied in place to one vector.
struct Vector : ValueTest {};

// Builds a float cell and retypes it as percent!, so the stored fraction 0.5 molds as 50%.
Cell* percent_(double v) {
    Cell* c = float_(v);
    cell::set_type(c, TYPE_PERCENT);
    return c;
}

// Every make passes a null first argument and TYPE_VECTOR, so the spec alone decides element type
// and width.
Cell* make_vector(Cell* spec) { return vector::make(nullptr, spec, TYPE_VECTOR); }
// Wraps the cells in a block spec: vec({}) is make vector! [] and vec({int_(1)}) is make vector!
// [1].
Cell* vec(std::initializer_list<const Cell*> spec) { return make_vector(test::block(spec)); }
// Builds the spec [type bits [values]]; for example, typed("integer!", 8, {int_(1)}) makes make
// vector! [integer! 8 [1]].
Cell* typed(const char* type, i32 bits, std::initializer_list<const Cell*> values) {
    return vec({word(type), int_(bits), test::block(values)});
}

// Runs the action in the given slot on both operands through direct and answers its result cell;
// when one operand is a scalar, the vector operand itself is changed, as the tests below show.
Cell* math(u32 slot, const Cell* a, const Cell* b) { return direct(slot, a, b); }

TEST_F(Vector, MakeAndMold) {
    struct Case {
        std::function<Cell*()> make;
        const char* text;
    } cases[] = {
        {[] { return make_vector(int_(3)); }, "make vector! [0 0 0]"},
        {[] { return make_vector(float_(2.9)); }, "make vector! [0 0]"},
        {[] { return make_vector(int_(0)); }, "make vector! [integer! 32 []]"},
        {[] { return vec({}); }, "make vector! [integer! 32 []]"},
        {[] { return vec({int_(1), int_(2), int_(3)}); }, "make vector! [1 2 3]"},
        {[] { return typed("integer!", 8, {int_(127), int_(128), int_(-129)}); },
         "make vector! [integer! 8 [127 -128 127]]"},
        {[] { return typed("integer!", 16, {int_(1), int_(65535)}); }, "make vector! [integer! 16 [1 -1]]"},
        {[] { return vec({word("integer!"), int_(8), int_(3), test::block({int_(1)})}); },
         "make vector! [integer! 8 [1 0 0]]"},
        {[] { return vec({word("float!"), int_(32), int_(2)}); }, "make vector! [float! 32 [0.0 0.0]]"},
        {[] { return vec({word("float!"), int_(64), test::block({float_(1.5), float_(2)})}); },
         "make vector! [1.5 2.0]"},
        {[] { return typed("float!", 32, {float_(0.1), float_(1e20)}); }, "make vector! [float! 32 [0.1 1.0e20]]"},
        {[] { return vec({float_(1.5e20), float_(-0.25)}); }, "make vector! [1.5e20 -0.25]"},
        {[] { return vec({word("percent!"), test::block({percent_(0.5)})}); }, "make vector! [50%]"},
        {[] { return vec({word("percent!"), int_(32), test::block({percent_(0.125)})}); }, "make vector! [12.5%]"},
        {[] { return vec({char_('a'), char_('"'), char_(0x4E2D)}); }, "make vector! [#\"a\" #\"^\"\" #\"\u4E2D\"]"},
        {[] { return typed("char!", 8, {char_(0xE9), char_('\n')}); }, "make vector! [char! 8 [#\"\u00E9\" #\"^/\"]]"},
        {[] { return typed("char!", 16, {}); }, "make vector! [char! 16 []]"},
    };
    // The expected texts trace the make rules. An integer count fills zeros, and a float count is
    // truncated, so 2.9 gives two. integer! 32 and float! 64 mold without their type header, but
    // an empty vector keeps it. Narrow integers keep their low bits, sign-extended: 128 becomes
    // -128 and -129 becomes 127 at 8 bits, and 65535 becomes -1 at 16 bits. A count larger than
    // the values given pads with zeros.
    for (const Case& c : cases) EXPECT_MOLD(c.make(), c.text);
}

TEST_F(Vector, OnlyPartAndForm) {
    Cell* plain = vec({int_(1), int_(2), int_(3)});
    Cell* narrow = typed("integer!", 16, {int_(1), int_(2)});
    // With the first mold flag set, the make vector! prefix and outer brackets go, but a
    // non-default type keeps its own bracketed values.
    EXPECT_EQ(mold(plain, {true, false, false, -1}), "1 2 3");
    EXPECT_EQ(mold(narrow, {true, false, false, -1}), "integer! 16 [1 2]") << "the brackets balance";
    // A limit of 16 cuts the text at exactly 16 characters, part way through the elements.
    EXPECT_EQ(mold(plain, {false, false, false, 16}), "make vector! [1 ");
    EXPECT_FORM(plain, "1 2 3");
    // Form starts at the vector's index, so at_(plain, 1) skips the first element.
    EXPECT_FORM(at_(plain, 1), "2 3");
    // Char elements form as raw characters, with code 1 written as ^A.
    EXPECT_FORM(vec({char_('a'), char_(1)}), "a ^A");
    EXPECT_FORM(vec({word("percent!"), test::block({percent_(0.5), percent_(1)})}), "50% 100%");
    // A form limit of 3 keeps the first three characters, "1 2".
    EXPECT_EQ(form(plain, 3), "1 2");
}

TEST_F(Vector, MakeErrors) {
    struct Case {
        std::function<void()> run;
        const char* error;
    } cases[] = {
        {[] { vec({word("char!")}); }, "script bad-make-arg"},
        {[] { vec({word("integer!"), int_(12), test::block({int_(1)})}); }, "script bad-make-arg"},
        {[] { vec({word("float!"), int_(16)}); }, "script bad-make-arg"},
        {[] { vec({word("string!"), int_(8)}); }, "script bad-make-arg"},
        {[] { vec({word("integer!"), test::block({int_(1)})}); }, "script invalid-spec-field"},
        {[] { vec({word("integer!"), int_(8), str("x")}); }, "script invalid-spec-field"},
        {[] { vec({word("integer!"), int_(8), int_(2), str("x")}); }, "script invalid-spec-field"},
        {[] { vec({str("a")}); }, "script invalid-type"},
        {[] { vec({int_(1), str("a")}); }, "script invalid-arg"},
        {[] { vec({int_(1), float_(1.5)}); }, "script invalid-arg"},
        {[] { make_vector(str("x")); }, "internal not-done"},
        {[] { make_vector(float_(1e12)); }, "script out-of-range"},
    };
    // The errors sort by cause. A char! spec with no width, an unsupported width (integer! 12,
    // float! 16) or a non-element type gives bad-make-arg. A field of the wrong kind where a
    // width, count or values block belongs gives invalid-spec-field. A first value of no element
    // type gives invalid-type. A later value unlike the first, even a float after an integer,
    // gives invalid-arg. A string spec gives not-done, and a count of 1e12 gives out-of-range.
    for (const Case& c : cases) EXPECT_EQ(error_of(c.run), c.error);
}

// --- Elements through the series actions -----------------------------------------------

TEST_F(Vector, ElementsReadAndWrittenThroughTheSeriesActions) {
    Cell* v = typed("integer!", 8, {int_(1), int_(2), int_(3)});
    EXPECT_MOLD(series::pick(v, 2, nullptr), "2");
    // 200 does not fit a signed 8-bit element; the stored low byte reads back as 200 - 256 = -56.
    series::poke(v, 1, int_(200), nullptr);
    EXPECT_MOLD(series::pick(v, 1, nullptr), "-56") << "the low 8 bits, sign-extended";
    // A char! value is not accepted into an integer vector.
    EXPECT_EQ(error_of([&] { series::poke(v, 1, char_('a'), nullptr); }), "script invalid-arg");
    // Poking past the third element raises an error instead of growing the vector.
    EXPECT_EQ(error_of([&] { series::poke(v, 9, int_(1), nullptr); }), "script out-of-range");
    // With the last flag set, take removes the final element, 3, and answers it as a scalar,
    // leaving two elements.
    Cell* taken = actions::get<action::Take>(v, ACT_TAKE)(stack::push(v), nullptr, false, true);
    EXPECT_MOLD(taken, "3");
    EXPECT_MOLD(v, "make vector! [integer! 8 [-56 2]]");
    // With a part of 2, take answers a new vector holding both remaining elements.
    Cell* part = actions::get<action::Take>(v, ACT_TAKE)(stack::push(v), int_(2), false, false);
    EXPECT_MOLD(part, "make vector! [integer! 8 [-56 2]]") << "a vector keeps its element type";
    Cell* f = vec({float_(1.5), float_(-2)});
    EXPECT_MOLD(series::pick(f, 2, nullptr), "-2.0");
    // The copy has its own storage, so poking it leaves f unchanged.
    Cell* copy = actions::copy(stack::push(f), stack::push(f), nullptr, false, nullptr);
    series::poke(copy, 1, float_(9), nullptr);
    EXPECT_MOLD(f, "make vector! [1.5 -2.0]");
    EXPECT_MOLD(copy, "make vector! [9.0 -2.0]");
    // Converting to block! yields one integer cell per 16-bit element.
    EXPECT_MOLD(block::to(nullptr, typed("integer!", 16, {int_(5), int_(-6)}), TYPE_BLOCK), "[5 -6]");
    // Each of these slots has no vector! handler, so lookup answers null.
    for (u32 slot : {ACT_TO, ACT_PUT, ACT_SWAP, ACT_TRIM, ACT_NEGATE, ACT_ABSOLUTE, ACT_OPEN})
        EXPECT_EQ(actions::lookup(TYPE_VECTOR, slot), nullptr) << "slot " << slot;
}

TEST_F(Vector, FindSelectAndSort) {
    Cell* v = vec({int_(5), int_(7), int_(5), int_(9)});
    // Answers the zero-based index (w1) of the series that find returns, or -1 when find answers
    // none; last searches from the tail.
    auto find = [&](Cell* in, Cell* value, bool last = false) {
        Cell* r = actions::find(stack::push(in), value, nullptr, false, false, false, false, nullptr, nullptr, last,
                                false, false, false);
        return TYPE_OF(r) == TYPE_NONE ? -1 : i32(r->w1);
    };
    EXPECT_EQ(find(v, int_(7)), 1);
    // Searching from the tail finds the second 5, at index 2.
    EXPECT_EQ(find(v, int_(5), true), 2);
    EXPECT_EQ(find(v, int_(6)), -1);
    // Select answers the element after the match: 7 is at index 1, so the answer is the 5 at index
    // 2.
    Cell* selected = actions::get<action::Select>(v, ACT_SELECT)(stack::push(v), int_(7), nullptr, false, false,
                                                                 false, false, nullptr, nullptr, false, false);
    EXPECT_MOLD(selected, "5");
    Cell* chars = vec({char_('x'), char_('Y'), char_('y')});
    EXPECT_EQ(find(chars, char_('y')), 2) << "vectors never fold case";
    // The flag set in this call sorts in descending order, giving 9 7 5 5.
    actions::get<action::Sort>(v, ACT_SORT)(stack::push(v), false, nullptr, nullptr, nullptr, false, true, false);
    EXPECT_MOLD(v, "make vector! [9 7 5 5]");
    // Floats and percents are elements too, compared exactly.
    Cell* f = typed("float!", 32, {float_(0.5), float_(2.25), float_(0.1)});
    EXPECT_EQ(find(f, float_(2.25)), 1);
    EXPECT_EQ(find(f, float_(0.1)), -1) << "0.1 is not the single nearest to it";
    EXPECT_EQ(find(f, int_(2)), -1);
    Cell* p = vec({word("percent!"), test::block({percent_(0.1), percent_(0.5)})});
    EXPECT_EQ(find(p, percent_(0.5)), 1) << "a percent is looked for as an element, not as its text";
    // The element after 10% is 50%.
    Cell* after = actions::get<action::Select>(p, ACT_SELECT)(stack::push(p), percent_(0.1), nullptr, false, false,
                                                              false, false, nullptr, nullptr, false, false);
    EXPECT_MOLD(after, "50%");
}

// --- Comparison -----------------------------------------------------------------------

TEST_F(Vector, Comparison) {
    Cell* a = vec({int_(1), int_(2), int_(3)});
    Cell* b = typed("integer!", 8, {int_(1), int_(2), int_(3)});
    Cell* shorter = vec({int_(1), int_(2)});
    Cell* bigger = vec({int_(1), int_(5)});
    EXPECT_TRUE(actions::compare(a, b, COMP_EQUAL)) << "widths do not matter, values do";
    EXPECT_TRUE(actions::compare(a, b, COMP_STRICT_EQUAL));
    EXPECT_FALSE(actions::compare(a, shorter, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(shorter, a, COMP_LESSER)) << "the shorter is the lesser";
    EXPECT_TRUE(actions::compare(bigger, a, COMP_GREATER));
    // Same needs the very same vector, so a and b, though equal, are not the same.
    EXPECT_TRUE(actions::compare(a, a, COMP_SAME));
    EXPECT_FALSE(actions::compare(a, b, COMP_SAME));
    // Comparison starts at each value's index, so both sides compare [2 3].
    EXPECT_TRUE(actions::compare(at_(a, 1), at_(b, 1), COMP_EQUAL));
    // Integer and char vectors are refused as not the same type, instead of comparing unequal.
    EXPECT_EQ(error_of([&] { actions::compare(a, vec({char_('a')}), COMP_EQUAL); }), "script not-same-type");
    // A block of the same integers is never equal to a vector.
    EXPECT_FALSE(actions::compare(a, ints({1, 2, 3}), COMP_EQUAL));
    Cell* f = vec({float_(0.5)});
    EXPECT_TRUE(actions::compare(f, typed("float!", 32, {float_(0.5)}), COMP_EQUAL));
    // Floats are ordered by element value: 0.5 is less than 0.75.
    EXPECT_TRUE(actions::compare(f, vec({float_(0.75)}), COMP_LESSER));
}

// --- Arithmetic ---------------------------------------------------------------------

TEST_F(Vector, SinglesRoundToNearestAtTheTopOfTheirRange) {
    // 3.4028235e38 is how the largest single is usually written; it lies a
    // little above it, but well below the midpoint where rounding goes up.
    struct Case {
        // The double handed to the vector.
        double given;
        // The single expected in the buffer after rounding.
        float stored;
    } cases[] = {
        {3.4028235e38, FLT_MAX},
        {-3.4028235e38, -FLT_MAX},
        {0x1.fffffefffffffp127, FLT_MAX},
        {0x1.ffffffp127, INFINITY},
        {-0x1.ffffffp127, -INFINITY},
        {1e39, INFINITY},
        {0x1.fffffep127, FLT_MAX},
        {1.5, 1.5f},
    };
    // Each value is stored once by make and once by adding it to a 0.0 single; both paths must
    // round alike. 0x1.ffffffp127 lies exactly halfway between FLT_MAX and 2^128, and
    // round-half-to-even goes up to infinity. 0x1.fffffefffffffp127 lies just under that midpoint,
    // so it stays FLT_MAX.
    for (const Case& c : cases) {
        Cell* v = typed("float!", 32, {float_(c.given)});
        float stored;
        // The first four bytes at the buffer head hold the single; memcpy reads it as a float
        // without a pointer cast.
        std::memcpy(&stored, series::head(series::buffer_of(v)), 4);
        EXPECT_EQ(stored, c.stored) << c.given;
        Cell* w = typed("float!", 32, {float_(0)});
        math(ACT_ADD, w, float_(c.given));
        std::memcpy(&stored, series::head(series::buffer_of(w)), 4);
        EXPECT_EQ(stored, c.stored) << "through arithmetic: " << c.given;
    }
}

TEST_F(Vector, ElementWiseArithmetic) {
    Cell* r = math(ACT_ADD, vec({int_(1), int_(2), int_(3)}), vec({int_(10), int_(20)}));
    EXPECT_MOLD(r, "make vector! [11 22]") << "as long as the shorter";
    // 100 * 2 = 200 would not fit 8 bits, but the result takes the wider 16-bit type.
    r = math(ACT_MULTIPLY, typed("integer!", 8, {int_(100), int_(3)}), typed("integer!", 16, {int_(2), int_(3)}));
    EXPECT_MOLD(r, "make vector! [integer! 16 [200 9]]") << "the larger width";
    // Subtraction starts at index 1, so [8 7] - [1 1] gives [7 6], in a fresh vector at index 0.
    r = math(ACT_SUBTRACT, at_(vec({int_(9), int_(8), int_(7)}), 1), vec({int_(1), int_(1)}));
    EXPECT_MOLD(r, "make vector! [7 6]");
    EXPECT_EQ(r->w1, 0u);
    // Float division by zero gives infinity, whereas integer division by zero raises an error
    // below.
    r = math(ACT_DIVIDE, vec({float_(1), float_(3)}), vec({float_(4), float_(0)}));
    EXPECT_MOLD(r, "make vector! [0.25 1.#INF]");
    // 0x7FFFFFFF + 1 overflows 32 bits and wraps to the lowest value.
    r = math(ACT_ADD, vec({int_(0x7FFFFFFF)}), vec({int_(1)}));
    EXPECT_MOLD(r, "make vector! [-2147483648]") << "elements wrap";
    EXPECT_EQ(error_of([&] { math(ACT_ADD, vec({int_(1)}), vec({float_(1)})); }), "script not-same-type");
    EXPECT_EQ(error_of([&] { math(ACT_DIVIDE, vec({int_(1)}), vec({int_(0)})); }), "math zero-divide");
    // Bitwise actions refuse float elements.
    EXPECT_EQ(error_of([&] { math(ACT_OR_T, vec({float_(1)}), vec({float_(1)})); }), "script cannot-use");
    // 6 xor 3 is 110 ^ 011 = 101, that is 5.
    r = math(ACT_XOR_T, vec({int_(6)}), vec({int_(3)}));
    EXPECT_MOLD(r, "make vector! [5]");
}

TEST_F(Vector, ScalarArithmeticChangesTheVector) {
    Cell* v = vec({int_(1), int_(2), int_(3)});
    math(ACT_ADD, v, int_(1));
    EXPECT_MOLD(v, "make vector! [2 3 4]") << "v + 1 changes v itself";
    Cell* w = typed("integer!", 16, {int_(32767)});
    math(ACT_ADD, w, int_(1));
    // 32767 + 1 wraps at 16 bits to -32768.
    EXPECT_MOLD(w, "make vector! [integer! 16 [-32768]]");
    // Only the elements from the index change: 3 and 4 become 6 and 8, while the first element, 2,
    // stays. The 2.9 is truncated to 2.
    math(ACT_MULTIPLY, at_(v, 1), float_(2.9));
    EXPECT_MOLD(v, "make vector! [2 6 8]") << "from the head, the scalar truncated";
    Cell* f = vec({float_(1), float_(2)});
    math(ACT_MULTIPLY, f, int_(3));
    EXPECT_MOLD(f, "make vector! [3.0 6.0]");
    // Remainders by 4: 3 stays 3, and 6 becomes 2.
    math(ACT_REMAINDER, f, float_(4));
    EXPECT_MOLD(f, "make vector! [3.0 2.0]");
    Cell* p = vec({word("percent!"), test::block({percent_(0.5)})});
    // 50% + 25% gives 75%.
    math(ACT_ADD, p, percent_(0.25));
    EXPECT_MOLD(p, "make vector! [75%]");
    // String and char scalars are not handled for vector arithmetic and raise not-done.
    EXPECT_EQ(error_of([&] { math(ACT_ADD, v, str("x")); }), "internal not-done");
    EXPECT_EQ(error_of([&] { math(ACT_ADD, v, char_('a')); }), "internal not-done");
    EXPECT_EQ(error_of([&] { math(ACT_DIVIDE, v, int_(0)); }), "math zero-divide");
    // 1e10 cannot fit an integer element, so the add is refused as an overflow.
    EXPECT_EQ(error_of([&] { math(ACT_ADD, v, float_(1e10)); }), "math overflow");
    // v still reads [2 6 8] after dividing by 1, so none of the refused operations above wrote
    // anything.
    math(ACT_DIVIDE, v, int_(1));
    EXPECT_MOLD(v, "make vector! [2 6 8]");
}

TEST_F(Vector, CharElementsStayCharacters) {
    // At 8 and 16 bits the low bits kept are always a character; at 32 bits
    // a result past the last code point or below 0 would be no char! at all,
    // so it is refused as char! arithmetic refuses it, and the vector keeps
    // every element it had.
    Cell* v = typed("char!", 32, {char_('a'), char_(0x10FFFE)});
    // An empty error text means the call succeeded: 'a' + 1 is 'b', and 0x10FFFE + 1 is 0x10FFFF,
    // the last code point.
    EXPECT_EQ(error_of([&] { math(ACT_ADD, v, int_(1)); }), "");
    EXPECT_MOLD(v, "make vector! [#\"b\" #\"\U0010FFFF\"]");
    struct Case {
        const char* what;
        std::function<void()> run;
    } refused[] = {
        {"past the last code point", [&] { math(ACT_ADD, v, int_(1)); }},
        {"wrapped to 32 bits", [&] { math(ACT_MULTIPLY, v, int_(100000000)); }},
        {"below 0", [&] { math(ACT_SUBTRACT, v, int_(200)); }},
        {"scalar on the left", [&] { math(ACT_SUBTRACT, int_(0), v); }},
        {"two vectors", [&] { math(ACT_SUBTRACT, v, typed("char!", 32, {char_('c'), char_('c')})); }},
        {"two vectors, the wider one 32 bits",
         [&] { math(ACT_SUBTRACT, typed("char!", 8, {char_('a')}), typed("char!", 32, {char_('b')})); }},
    };
    // Every refused case must leave v exactly as it was. For two vectors, 'b' - 'c' goes below 0,
    // and so does 'a' - 'b' in the 32-bit result.
    for (const Case& c : refused) {
        EXPECT_EQ(error_of(c.run), "math overflow") << c.what;
        EXPECT_MOLD(v, "make vector! [#\"b\" #\"\U0010FFFF\"]") << c.what;
    }
    Cell* narrow = typed("char!", 8, {char_('a')});
    // 'a' (97) + 200 = 297; its low 8 bits are 41, the character ')'.
    math(ACT_ADD, narrow, int_(200));
    EXPECT_MOLD(narrow, "make vector! [char! 8 [#\")\"]]") << "8 bits wrap";
    Cell* wide = typed("char!", 16, {char_('a')});
    // 97 - 98 = -1, whose low 16 bits are 0xFFFF.
    math(ACT_SUBTRACT, wide, int_(98));
    EXPECT_MOLD(wide, "make vector! [char! 16 [#\"\uFFFF\"]]") << "16 bits wrap";
}

TEST_F(Vector, AScalarOnTheLeftIsTheLeftOperand) {
    // integer! and char! hand the operation over with the vector on the right.
    Cell* v = vec({int_(1), int_(4)});
    // The answer is a vector, and v itself is changed: 10 - 1 = 9 and 10 - 4 = 6.
    Cell* r = math(ACT_SUBTRACT, int_(10), v);
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_VECTOR));
    EXPECT_MOLD(v, "make vector! [9 6]") << "10 - v is 10 minus each element";
    // 36 / 9 = 4 and 36 / 6 = 6.
    math(ACT_DIVIDE, int_(36), v);
    EXPECT_MOLD(v, "make vector! [4 6]");
    math(ACT_SUBTRACT, int_(0), v);
    EXPECT_MOLD(v, "make vector! [-4 -6]") << "0 - v negates";
    // 1 + -4 = -3 and 1 + -6 = -5.
    math(ACT_ADD, char_(1), v);
    EXPECT_MOLD(v, "make vector! [-3 -5]");
    // float! and percent! hand over the same way.
    Cell* f = vec({float_(1), float_(4)});
    // 2 / 1 = 2.0 and 2 / 4 = 0.5.
    math(ACT_DIVIDE, float_(2), f);
    EXPECT_MOLD(f, "make vector! [2.0 0.5]");
    // 1 - 2 = -1.0 and 1 - 0.5 = 0.5.
    math(ACT_SUBTRACT, float_(1), f);
    EXPECT_MOLD(f, "make vector! [-1.0 0.5]");
    // 2.5 is truncated to 2, so -3 and -5 become -6 and -10.
    math(ACT_MULTIPLY, float_(2.5), v);
    EXPECT_MOLD(v, "make vector! [-6 -10]") << "the scalar truncated for integer elements";
}

// --- insert, append, change -------------------------------------------------------------

TEST_F(Vector, InsertAndAppend) {
    Cell* v = vec({int_(1), int_(2), int_(3)});
    Cell* at2 = at_(v, 2);
    // With the append flag set, the value goes to the tail even though the vector is at index 2.
    Cell* r = vector::insert(at2, int_(4), nullptr, false, nullptr, true);
    EXPECT_EQ(r->w1, 2u) << "append answers the vector at its own index";
    EXPECT_MOLD(v, "make vector! [1 2 3 4]");
    // A duplicate count of 2 inserts [8 9] twice after the 1, so the answer is at 1 + 4 = 5.
    r = vector::insert(at_(v, 1), test::block({int_(8), int_(9)}), nullptr, false, int_(2), false);
    EXPECT_EQ(r->w1, 5u) << "insert answers past what it inserted";
    EXPECT_MOLD(v, "make vector! [1 8 9 8 9 2 3 4]");
    // A part of 1 takes only the 5 from the block.
    vector::insert(v, test::block({int_(5), int_(6), int_(7)}), int_(1), false, nullptr, true);
    EXPECT_MOLD(v, "make vector! [1 8 9 8 9 2 3 4 5]") << "/part limits the values";
    // Appending none adds nothing, leaving the length at 9.
    vector::insert(v, none_(), nullptr, false, nullptr, true);
    EXPECT_EQ(series::rest_length(v), 9);
    EXPECT_EQ(error_of([&] { vector::insert(v, float_(1.5), nullptr, false, nullptr, true); }), "script invalid-arg");
    // The whole block is refused because of its second value, including the valid 1 before it.
    EXPECT_EQ(error_of([&] { vector::insert(v, test::block({int_(1), str("x")}), nullptr, false, nullptr, true); }),
              "script invalid-arg");
    EXPECT_EQ(series::rest_length(v), 9) << "a refused value writes nothing";
    Cell* narrow = typed("char!", 8, {});
    // A duplicate count of 3 fills the empty 8-bit char vector with three copies of 'a'.
    vector::insert(narrow, char_('a'), nullptr, false, int_(3), true);
    EXPECT_MOLD(narrow, "make vector! [char! 8 [#\"a\" #\"a\" #\"a\"]]");
    Cell* f = typed("float!", 32, {});
    vector::append_value(f, float_(0.5));
    vector::insert_value_at(f, 0, float_(2));
    // set_value_at at index 2, the current length, extends the vector by one element, giving [2.0
    // 0.5 3.0].
    vector::set_value_at(f, 2, float_(3));
    vector::zs_append_int32(typed("integer!", 32, {}), 7);
    EXPECT_MOLD(f, "make vector! [float! 32 [2.0 0.5 3.0]]");
    EXPECT_EQ(error_of([&] { vector::append_value(f, int_(1)); }), "script invalid-arg");
}

TEST_F(Vector, Change) {
    Cell* v = vec({int_(1), int_(2), int_(3), int_(4)});
    // Change answers the position just past the changed element, index 2.
    Cell* r = vector::change(at_(v, 1), int_(9), nullptr, false, nullptr);
    EXPECT_EQ(r->w1, 2u);
    EXPECT_MOLD(v, "make vector! [1 9 3 4]");
    // A part of 3 replaces 9 3 4 with just 7 8, shortening the vector.
    vector::change(at_(v, 1), test::block({int_(7), int_(8)}), int_(3), false, nullptr);
    EXPECT_MOLD(v, "make vector! [1 7 8]") << "/part replaces three with two";
    // From index 2, the 8-bit source's three elements overwrite the 8 and run past the old tail.
    vector::change(at_(v, 2), typed("integer!", 8, {int_(5), int_(6), int_(7)}), nullptr, false, nullptr);
    EXPECT_MOLD(v, "make vector! [1 7 5 6 7]") << "another vector's elements, past the tail";
    // A duplicate count of 2 writes 0 over the first two elements.
    vector::change(stack::push(v), int_(0), nullptr, false, int_(2));
    EXPECT_MOLD(v, "make vector! [0 0 5 6 7]");
    // An element type that does not match is refused, and v is left unchanged.
    EXPECT_EQ(error_of([&] { vector::change(v, vec({char_('a')}), nullptr, false, nullptr); }),
              "script invalid-arg");
    EXPECT_MOLD(v, "make vector! [0 0 5 6 7]");
}

}  // namespace
}  // namespace zir
