// money!: the packed digits, text, the currency rules of arithmetic and
// comparison, rounding, conversions, make and to, path access and random.
// The arithmetic itself is checked against Python's decimal by the money
// oracle (tests/oracle/money.py).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/money.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/hash_table.hpp"
#include "number_test_support.hpp"

namespace zir {
namespace money_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Cell that currency_list hands to the money code; SetUp builds a fresh one for each test, and
// since the hook reads this global on every call, a test can swap the list without reinstalling
// anything.
const Cell* currencies = nullptr;
// Cell answered as the money-digits option; tests reassign it between form calls to change how
// many decimals form shows.
const Cell* digits_option = nullptr;
const Cell* currency_list() { return currencies; }
const Cell* money_digits() { return digits_option; }

// A currency list and the money-digits option are installed for every test,
// as the system object will; the lexer's text scanner is taken away (a test
// that ran the lexer earlier installed it) and put back after.
struct Money : ValueTest {
    // The scanner pointer is process-wide, so it is saved here and TearDown restores whatever an
    // earlier lexer test installed.
    money::StringToMoney saved_scanner = nullptr;
    void SetUp() override {
        ValueTest::SetUp();
        saved_scanner = money::string_to_money;
        // With no scanner installed, converting text to money raises "internal not-done", as
        // MakeAndTo expects; TextGoesThroughTheLexersScanner installs its own fake instead.
        money::string_to_money = nullptr;
        // The list order fixes each code's index: USD is the sixth entry, and get_currency and
        // currency_index both answer 6 for it, so indexes count from 1.
        currencies = test::block({word("AUD"), word("CHF"), word("EUR"), word("GBP"), word("JPY"), word("USD")});
        // Two digits is what form shows unless a test changes the option.
        digits_option = int_(2);
        money::locale_currencies = currency_list;
        money::option_money_digits = money_digits;
    }
    void TearDown() override {
        // Both hooks are cleared so tests outside this suite see no currency list and no digits
        // option.
        money::locale_currencies = nullptr;
        money::option_money_digits = nullptr;
        money::string_to_money = saved_scanner;
        ValueTest::TearDown();
    }
};

// A money! from its text: "-USD12.50" or "3.25" (sign, optional code, amount).
Cell* m(const char* text) {
    std::string t = text;
    // The text must not be empty; a leading '-' becomes the sign argument and is not passed as a
    // digit.
    bool negative = t[0] == '-';
    if (negative) t.erase(0, 1);
    Cell* code = nullptr;
    // A code is recognised only by an uppercase first letter and is always taken as three
    // characters: "-USD12.50" gives sign true, code USD and digits "12.50".
    if (!t.empty() && t[0] >= 'A' && t[0] <= 'Z') {
        code = word(t.substr(0, 3).c_str());
        t.erase(0, 3);
    }
    // The result lives in a stack slot, so the pointer outlives this helper and several m() values
    // can be used side by side.
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_NONE);
    const u8* begin = reinterpret_cast<const u8*>(t.data());
    const u8* point = nullptr;
    // Only the last '.' is kept; make_at gets the whole range and refuses extra points itself, as
    // "1.2.3" shows in the maker test.
    for (size_t i = 0; i < t.size(); i++)
        if (t[i] == '.') point = begin + i;
    // On refusal the test fails with the text in its message, but the cell is still returned.
    EXPECT_TRUE(money::make_at(c, negative, code, begin, point, begin + t.size())) << text;
    return c;
}

Cell* fl_(double v) { return test::float_(v); }

// Per the expected strings, this shows the code, '$' and all five stored decimals with no
// grouping, e.g. "USD$1234567.50000".
std::string mold_all(const Cell* v) { return mold(v, MoldOptions{false, true, false, -1}); }

// --- The cell ----------------------------------------------------------------------

TEST_F(Money, DigitsArePackedTwoToAByteAfterTheCurrency) {
    // Traced: 17 integral places and 5 decimals make 22 digits in 11 bytes; 1234567 pads to
    // 00000000001234567, 89012 follows, so the bytes read 00 00 00 00 00 12 34 56 78 90 12.
    Cell* v = m("-USD1234567.89012");
    // The low byte of the header is the type tag; the sign is a separate header bit.
    EXPECT_EQ(v->header & 0xFF, TYPE_MONEY);
    EXPECT_TRUE(money::get_sign(v));
    EXPECT_EQ(v->header & money::SIGN_BIT, money::SIGN_BIT);
    EXPECT_EQ(money::get_currency(v), 6u);
    // The currency index sits in the low byte of w1.
    EXPECT_EQ(v->w1 & 0xFF, 6u);
    const u8 expected[11] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12};
    EXPECT_EQ(std::memcmp(money::digit_area(v), expected, 11), 0);
    // get_digit counts from 1: digits 1 to 10 are padding zeros, so digit 17 is the 7 and digit 18
    // the 8.
    EXPECT_EQ(money::get_digit(money::digit_area(v), 17), 7);
    EXPECT_EQ(money::get_digit(money::digit_area(v), 18), 8);
    // digit_length counts from the first nonzero digit to the end: 123456789012 has 12 digits, and
    // zero still counts as one.
    EXPECT_EQ(money::digit_length(money::digit_area(v)), 12);
    EXPECT_EQ(money::digit_length(money::digit_area(m("0"))), 1);
    // The magnitude is all the digits read as one integer in units of 0.00001.
    EXPECT_EQ(money::magnitude_of(v), money::Magnitude(123456789012ull));
    // The loaders' raw maker takes the same bytes.
    Cell* raw = money::push_raw(true, 6, expected);
    EXPECT_EQ(compare_(raw, v, COMP_SAME), 0);
    EXPECT_EQ(mold_all(raw), "-USD$1234567.89012");
    // A zero magnitude is zero whatever the sign bit; its hash drops the
    // sign, and every hash drops the currency.
    Cell* negative_zero = m("-0");
    // "-0" has its sign bit set, yet sign_q answers 0 and zero_q true, because only the magnitude
    // decides zero.
    EXPECT_EQ(money::sign_q(negative_zero), 0);
    EXPECT_TRUE(money::zero_q(negative_zero));
    EXPECT_EQ(hash_table::hash_value(negative_zero, false), hash_table::hash_value(m("0"), false));
    // Hashes ignore the currency, so USD1 and 1 hash alike even though COMP_STRICT_EQUAL tells
    // them apart.
    EXPECT_EQ(hash_table::hash_value(m("USD1"), false), hash_table::hash_value(m("1"), false));
    EXPECT_NE(hash_table::hash_value(m("-1"), false), hash_table::hash_value(m("1"), false));
}

TEST_F(Money, TheMakerRefusesWhatTheCellCannotHold) {
    // Builds the cell on the C++ frame and answers its mold/all, or "null" when make_at refuses;
    // the point is the last '.', as in m.
    auto make = [](const char* digits, const Cell* code = nullptr) {
        Cell c;
        cell::init(&c, TYPE_NONE);
        const u8* b = reinterpret_cast<const u8*>(digits);
        const u8* e = b + std::strlen(digits);
        const u8* p = nullptr;
        for (const u8* q = b; q < e; q++)
            if (*q == '.') p = q;
        return money::make_at(&c, false, code, b, p, e) ? mold_all(&c) : "null";
    };
    // Seventeen integral digits is the most that fits.
    EXPECT_EQ(make("12345678901234567"), "$12345678901234567.00000");
    EXPECT_EQ(make("00012345678901234567.5"), "$12345678901234567.50000") << "leading zeros are no digits";
    // Eighteen significant integral digits are refused outright, while the leading zeros in the
    // row above are dropped before counting.
    EXPECT_EQ(make("123456789012345678"), "null") << "no longer cut to its last 17 digits";
    // Apostrophe marks are skipped; .123456 becomes .12345, so a sixth decimal is cut rather than
    // rounded, which would give .12346.
    EXPECT_EQ(make("1'234'567.123'456"), "$1234567.12345") << "marks skipped, sixth decimal cut";
    EXPECT_EQ(make("12a"), "null");
    EXPECT_EQ(make("1.2.3"), "null");
    // An empty digit range makes zero rather than failing.
    EXPECT_EQ(make(""), "$0.00000");
    EXPECT_EQ(make("5", word("XYZ")), "null");
    EXPECT_EQ(make("5", word("eur")), "EUR$5.00000") << "codes are found whatever their case";
    // none_ as the code means no currency, the same as a null pointer.
    EXPECT_EQ(make("5", none_()), "$5.00000");
    EXPECT_EQ(money::currency_index(word("usd")), 6);
    // currency_index answers -1 for an unknown code, and also once the list hook is removed.
    EXPECT_EQ(money::currency_index(word("XXX")), -1);
    money::locale_currencies = nullptr;
    EXPECT_EQ(money::currency_index(word("USD")), -1);
}

// --- Text ---------------------------------------------------------------------------

TEST_F(Money, FormGroupsAndShowsTheMoneyDigits) {
    // Each row gives a value with its expected form, mold and mold/all: form groups the integral
    // part with apostrophes every three digits, mold shows two decimals ungrouped, mold/all all
    // five; "-0" loses its sign, and "0.00999" forms as $0.00 because extra decimals are cut, not
    // rounded to $0.01.
    struct Case {
        const char* value;
        const char* form;
        const char* mold;
        const char* mold_all;
    } cases[] = {
        {"USD1234567.5", "USD$1'234'567.50", "USD$1234567.50", "USD$1234567.50000"},
        {"-0.5", "-$0.50", "-$0.50", "-$0.50000"},
        {"-0", "$0.00", "$0.00", "$0.00000"},
        {"0.00999", "$0.00", "$0.00", "$0.00999"},
        {"123", "$123.00", "$123.00", "$123.00000"},
        {"1234", "$1'234.00", "$1234.00", "$1234.00000"},
        {"99999999999999999.99999", "$99'999'999'999'999'999.99", "$99999999999999999.99",
         "$99999999999999999.99999"},
        {"-EUR12345678901234567", "-EUR$12'345'678'901'234'567.00", "-EUR$12345678901234567.00",
         "-EUR$12345678901234567.00000"},
    };
    for (const Case& c : cases) {
        EXPECT_FORM(m(c.value), c.form);
        EXPECT_MOLD(m(c.value), c.mold);
        EXPECT_EQ(mold_all(m(c.value)), c.mold_all);
    }
    // An integer option is held to 0 through 5 (9 shows five decimals, -3 none); a float or none
    // falls back to two; with one decimal, 1234.56789 forms as .5, cut again.
    struct Digits {
        const Cell* option;
        const char* form;
    } digits[] = {
        {int_(0), "$1'234"}, {int_(2), "$1'234.56"}, {int_(9), "$1'234.56789"}, {int_(5), "$1'234.56789"},
        {int_(1), "$1'234.5"}, {int_(-3), "$1'234"}, {fl_(3.0), "$1'234.56"}, {none_(), "$1'234.56"},
    };
    Cell* v = m("1234.56789");
    for (const Digits& d : digits) {
        digits_option = d.option;
        EXPECT_FORM(v, d.form) << mold(d.option);
    }
    digits_option = int_(0);
    EXPECT_FORM(m("12"), "$12");
    EXPECT_EQ(mold_all(v), "$1234.56789") << "mold/all shows every digit";
    // Without the option hook at all, form also shows two decimals.
    money::option_money_digits = nullptr;
    EXPECT_FORM(v, "$1'234.56");
    // The part left counts every character, the code's three letters too.
    Cell* buffer = str("");
    // The answer is the room left from the limit of 100: "-USD$1'234.50" is 13 characters, so 87.
    EXPECT_EQ(actions::form(m("-USD1234.5"), buffer, nullptr, 100), 100 - 13);
}

// --- Arithmetic -------------------------------------------------------------------------

TEST_F(Money, ArithmeticExamples) {
    // Money divided by money molds with no '$' ("0.33333", "2.5"), while money over an integer
    // stays money; a remainder takes the dividend's sign (-5 by 3 gives -2, 5 by -3 gives 2); a
    // currency on either side carries over; a float enters by its shortest text, so 2.675 adds as
    // exactly 2.675.
    struct Case {
        u32 slot;
        const Cell* a;
        const Cell* b;
        const char* result;
    } cases[] = {
        {ACT_ADD, m("0.10"), m("0.20"), "$0.30000"},
        {ACT_DIVIDE, m("1"), m("3"), "0.33333"},
        {ACT_DIVIDE, m("1"), int_(3), "$0.33333"},
        {ACT_REMAINDER, m("5"), m("3"), "$2.00000"},
        {ACT_REMAINDER, m("-5"), m("3"), "-$2.00000"},
        {ACT_REMAINDER, m("5"), m("-3"), "$2.00000"},
        {ACT_ADD, m("USD1"), m("1"), "USD$2.00000"},
        {ACT_ADD, m("1"), m("USD1"), "USD$2.00000"},
        {ACT_SUBTRACT, m("EUR1"), m("EUR3"), "-EUR$2.00000"},
        {ACT_ADD, m("1"), fl_(1.123456), "$2.12345"},
        {ACT_ADD, m("1"), fl_(2.675), "$3.67500"},
        {ACT_MULTIPLY, m("USD10"), percent_(0.5), "USD$5.00000"},
        {ACT_MULTIPLY, m("-2.5"), int_(-3), "$7.50000"},
        {ACT_MULTIPLY, m("0"), fl_(1e-3), "$0.00000"},
        {ACT_SUBTRACT, int_(5), m("USD1"), "USD$4.00000"},
        {ACT_MULTIPLY, int_(2), m("3.5"), "$7.00000"},
        {ACT_ADD, fl_(1.5), m("1"), "$2.50000"},
        {ACT_SUBTRACT, fl_(0.1), m("0.3"), "-$0.20000"},
        {ACT_DIVIDE, m("EUR10"), m("EUR4"), "2.5"},
        {ACT_DIVIDE, m("-7"), m("2"), "-3.5"},
        {ACT_ADD, m("1"), m("-1"), "$0.00000"},
    };
    for (const Case& c : cases) EXPECT_EQ(mold_all(direct(c.slot, c.a, c.b)), c.result) << mold(c.a) << " " << mold(c.b);
    // Form of the same quotient shows only the two option decimals.
    EXPECT_FORM(direct(ACT_DIVIDE, m("1"), int_(3)), "$0.33");
    // Results below the smallest unit (0.001 times 0.001, 0.00001 halved) or past seventeen
    // integral digits raise type-limit; money times money, an integer over money and a float
    // remainder are invalid-type; mixed currencies are wrong-denom; a float below the unit, beyond
    // range or NaN is bad-make-arg.
    struct Refusal {
        u32 slot;
        const Cell* a;
        const Cell* b;
        const char* error;
    } refusals[] = {
        {ACT_MULTIPLY, m("0.001"), fl_(0.001), "script type-limit"},
        {ACT_DIVIDE, m("0.00001"), int_(2), "script type-limit"},
        {ACT_MULTIPLY, m("99999999999"), m("2"), "script invalid-type"},
        {ACT_DIVIDE, int_(10), m("2"), "script invalid-type"},
        {ACT_REMAINDER, fl_(10.0), m("2"), "script invalid-type"},
        {ACT_ADD, m("USD1"), m("EUR1"), "script wrong-denom"},
        {ACT_DIVIDE, m("USD1"), m("EUR1"), "script wrong-denom"},
        {ACT_ADD, m("1"), str("1"), "script invalid-type"},
        {ACT_ADD, time_(60), m("1"), "script invalid-type"},
        {ACT_ADD, m("1"), fl_(1e-6), "script bad-make-arg"},
        {ACT_ADD, m("1"), fl_(1e17), "script bad-make-arg"},
        {ACT_ADD, m("1"), fl_(std::nan("")), "script bad-make-arg"},
        {ACT_DIVIDE, m("1"), m("0"), "math zero-divide"},
        {ACT_REMAINDER, m("1"), int_(0), "math zero-divide"},
        {ACT_ADD, m("99999999999999999.99999"), m("0.00001"), "script type-limit"},
        {ACT_SUBTRACT, m("-99999999999999999.99999"), m("0.00001"), "script type-limit"},
        // A product past 17 integral digits is refused, not cut to its low digits.
        {ACT_MULTIPLY, m("999999999999.99999"), fl_(999999.99999), "script type-limit"},
        {ACT_MULTIPLY, m("50000000000000000"), int_(2), "script type-limit"},
        {ACT_DIVIDE, m("10000000000000000"), fl_(0.1), "script type-limit"},
    };
    for (const Refusal& c : refusals)
        EXPECT_EQ(error_of([&] { direct(c.slot, c.a, c.b); }), c.error) << mold(c.a) << " " << mold(c.b);
    // Just below the limit.
    EXPECT_EQ(mold_all(direct(ACT_MULTIPLY, m("99999999999999999"), fl_(0.99999))), "$99998999999999999.00001");
}

TEST_F(Money, UnaryActions) {
    // Negating keeps the currency and flips the sign; negating zero stays zero.
    EXPECT_EQ(mold_all(unary_(ACT_NEGATE, m("USD1.5"))), "-USD$1.50000");
    EXPECT_EQ(mold_all(unary_(ACT_NEGATE, m("-1.5"))), "$1.50000");
    EXPECT_TRUE(money::zero_q(unary_(ACT_NEGATE, m("0"))));
    EXPECT_EQ(mold_all(direct(ACT_ABSOLUTE, m("-EUR3"))), "EUR$3.00000");
    // Odd and even look at the integral part only: 3.99 is odd by its 3, -12.5 is even by its 12,
    // and zero is even.
    EXPECT_TRUE(predicate_(ACT_ODD_Q, m("3.99")));
    EXPECT_TRUE(predicate_(ACT_EVEN_Q, m("-12.5")));
    EXPECT_TRUE(predicate_(ACT_EVEN_Q, m("0")));
    // Even the smallest negative unit has sign -1.
    EXPECT_EQ(money::sign_q(m("-0.00001")), -1);
    EXPECT_TRUE(money::positive_q(m("0.00001")));
}

// --- Comparison ------------------------------------------------------------------------------

TEST_F(Money, CurrenciesInComparison) {
    // 0 means a match; equality ignores a currency missing on one side, while strict equality and
    // COMP_SAME do not; COMP_FIND is one-sided, with compare_(1, USD1) answering 1 but
    // compare_(USD1, 1) answering 0; unequal currencies under COMP_EQUAL answer 1 without raising.
    struct Case {
        const Cell* a;
        const Cell* b;
        i32 op;
        i32 result;
    } cases[] = {
        {m("USD1"), m("1"), COMP_EQUAL, 0},
        {m("USD1"), m("1"), COMP_STRICT_EQUAL, 1},
        {m("USD1"), m("USD1"), COMP_STRICT_EQUAL, 0},
        {m("1"), m("USD1"), COMP_FIND, 1},
        {m("USD1"), m("1"), COMP_FIND, 0},
        {m("USD1"), m("EUR1"), COMP_EQUAL, 1},
        {m("USD1"), m("USD1"), COMP_SAME, 0},
        {m("1"), m("USD1"), COMP_SAME, 1},
        {m("-1"), m("1"), COMP_LESSER, -1},
        {m("1"), m("-1"), COMP_GREATER, 1},
        {m("-2"), m("-1"), COMP_LESSER, -1},
        {m("-0"), m("0"), COMP_EQUAL, 0},
        {m("-0"), m("0.00001"), COMP_LESSER, -1},
        {m("1"), int_(1), COMP_EQUAL, 0},
        {m("1"), int_(1), COMP_STRICT_EQUAL, 1},
        {m("2147483648"), int_(2147483647), COMP_GREATER, 1},
        {m("1.5"), fl_(1.5), COMP_EQUAL, 0},
        {m("-1.5"), fl_(-1.50001), COMP_GREATER, 1},
        {m("1"), fl_(1e-6), COMP_EQUAL, 1},
        {m("1"), fl_(1e-6), COMP_GREATER, 1},
        {m("-1"), fl_(1e-6), COMP_LESSER, -1},
        {m("0"), fl_(-1e-6), COMP_GREATER, 1},
        {m("0"), fl_(1e-6), COMP_LESSER, -1},
        {m("99999999999999999"), fl_(1e17), COMP_LESSER, -1},
        {m("-99999999999999999"), fl_(-1e18), COMP_GREATER, 1},
        {m("1"), str("1"), COMP_EQUAL, NOT_COMPARABLE},
        {m("1"), time_(1), COMP_EQUAL, NOT_COMPARABLE},
    };
    // Floats outside money's reach still order against it: 1e-6 lies above 0 and below 1, and 1e17
    // above the largest amount; 2147483648 passes the 32-bit integer limit; strings and times are
    // NOT_COMPARABLE.
    for (const Case& c : cases) EXPECT_EQ(compare_(c.a, c.b, c.op), c.result) << mold(c.a) << " op" << c.op << " " << mold(c.b);
    // Signs that differ answer -1 or 1, never -2 ("not comparable").
    EXPECT_TRUE(actions::compare(m("-1"), m("1"), COMP_LESSER));
    EXPECT_TRUE(actions::compare(m("-1"), int_(1), COMP_LESSER));
    EXPECT_FALSE(actions::compare(m("1"), fl_(std::nan("")), COMP_LESSER));
    EXPECT_FALSE(actions::compare(m("1"), fl_(std::nan("")), COMP_GREATER_EQUAL));
    // Ordering two currencies raises wrong-denom where equality just answered unequal; a float
    // with a sixth decimal inside the range raises bad-make-arg even for equality.
    EXPECT_EQ(error_of([&] { compare_(m("USD1"), m("EUR2"), COMP_LESSER); }), "script wrong-denom");
    EXPECT_EQ(error_of([&] { compare_(m("1"), fl_(1.123456), COMP_EQUAL); }), "script bad-make-arg");
    // Sorting: amounts without a currency first, then by currency code.
    struct Sorted {
        const Cell* a;
        const Cell* b;
        i32 result;
    } sorted[] = {
        {m("5"), m("AUD1"), -1}, {m("USD1"), m("9"), 1}, {m("USD1"), m("EUR5"), 1},
        {m("EUR1"), m("EUR5"), -1}, {m("-EUR1"), m("-EUR5"), 1}, {m("GBP2"), m("GBP2"), 0},
    };
    // Negative amounts order by value, so -EUR1 sorts after -EUR5; equal codes and values answer
    // 0.
    for (const Sorted& c : sorted) EXPECT_EQ(compare_(c.a, c.b, COMP_SORT), c.result) << mold(c.a) << " " << mold(c.b);
    // Numbers compare with money through the money comparison.
    EXPECT_EQ(compare_(int_(1), m("USD1"), COMP_EQUAL), 0);
    EXPECT_EQ(compare_(fl_(0.5), m("0.5"), COMP_EQUAL), 0);
    EXPECT_EQ(compare_(fl_(2.0), m("-3"), COMP_GREATER), 1);
}

// --- Rounding ----------------------------------------------------------------------------------

TEST_F(Money, Round) {
    // Rows hold the mode ("" is the default), value, scale (null rounds to whole units) and
    // result; the default sends ties away from zero, even to the even neighbour, down toward zero,
    // floor and ceiling toward minus and plus infinity, half-ceiling ties upward (-2.5 to -2),
    // half-down ties toward zero.
    struct Case {
        const char* how;
        const Cell* value;
        const Cell* scale;
        const char* result;
    } cases[] = {
        {"", m("2.5"), nullptr, "$3.00000"},
        {"even", m("2.5"), nullptr, "$2.00000"},
        {"even", m("3.5"), nullptr, "$4.00000"},
        {"down", m("-2.7"), nullptr, "-$2.00000"},
        {"floor", m("-2.1"), nullptr, "-$3.00000"},
        {"ceiling", m("-2.9"), nullptr, "-$2.00000"},
        {"half-ceiling", m("-2.5"), nullptr, "-$2.00000"},
        {"half-ceiling", m("2.5"), nullptr, "$3.00000"},
        {"half-down", m("2.5"), nullptr, "$2.00000"},
        {"", m("-2.5"), nullptr, "-$3.00000"},
        {"", m("USD17"), m("5"), "USD$15.00000"},
        {"", m("1.23456"), fl_(0.01), "$1.23000"},
        {"", m("1234"), int_(100), "$1200.00000"},
        {"", m("1250"), int_(-100), "$1300.00000"},
        // A tie is half the scale, not a fraction of .5: ...
        {"half-down", m("1.125"), m("0.01"), "$1.12000"},
        {"", m("1.125"), m("0.01"), "$1.13000"},
        {"even", m("1.125"), m("0.01"), "$1.12000"},
        {"even", m("1.135"), m("0.01"), "$1.14000"},
        {"half-down", m("1.5"), m("0.01"), "$1.50000"},
        {"half-down", m("17.5"), m("5"), "$15.00000"},
        // ... and evenness is the quotient's, as for integers.
        {"even", m("25"), m("10"), "$20.00000"},
        {"even", m("35"), m("10"), "$40.00000"},
        {"even", m("7.5"), m("5"), "$10.00000"},
        // A multiple of the scale stays, whatever the mode.
        {"ceiling", m("15"), m("5"), "$15.00000"},
        {"floor", m("-15"), m("5"), "-$15.00000"},
        {"ceiling", m("2"), nullptr, "$2.00000"},
        {"", m("0"), m("5"), "$0.00000"},
        {"", m("7"), m("0"), "$7.00000"},
    };
    // 17 by scale 5 is 3.4 steps, so 15; a negative scale acts as its absolute value, 1250 by 100
    // being the tie 12.5 that goes to 13, so 1300; 1.125 by 0.01 is the tie 112.5, so half-down
    // gives 1.12 and the default 1.13; a zero scale leaves 7 as it is.
    for (const Case& c : cases)
        EXPECT_EQ(mold_all(round_(c.value, c.scale, c.how)), c.result)
            << c.how << " " << mold(c.value) << " " << (c.scale ? mold(c.scale) : "");
    // 99999999999999999.5 rounds up to 1e17, one integral digit too many.
    EXPECT_EQ(error_of([&] { round_(m("99999999999999999.5"), nullptr, ""); }), "script type-limit");
    EXPECT_EQ(error_of([&] { round_(m("1"), fl_(0.123456), ""); }), "script bad-make-arg");
    // Money cannot take a time scale, nor can an integer or float take a money scale.
    EXPECT_EQ(error_of([&] { round_(m("1"), time_(1), ""); }), "script not-related");
    EXPECT_EQ(error_of([&] { round_(int_(1), m("1"), ""); }), "script not-related");
    EXPECT_EQ(error_of([&] { round_(fl_(1.0), m("1"), ""); }), "script not-related");
}

// --- Conversions ---------------------------------------------------------------------------------

TEST_F(Money, ToIntegerAndFloat) {
    // To integer truncates toward zero within 32 bits: 2147483647.99 gives 2147483647 and -0.99
    // gives 0, while 2147483648 and -2147483649 are refused; an empty expected text marks a
    // refusal.
    struct Case {
        const char* value;
        const char* result;
    } cases[] = {
        {"2147483647.99", "2147483647"}, {"-2147483648", "-2147483648"}, {"-2147483648.99999", "-2147483648"},
        {"2147483648", ""},              {"-2147483649", ""},            {"-0.99", "0"},
        {"99999999999999999", ""},       {"0", "0"},
    };
    for (const Case& c : cases) {
        if (*c.result) EXPECT_MOLD(to_(TYPE_INTEGER, m(c.value)), c.result) << c.value;
        else EXPECT_EQ(error_of([&] { to_(TYPE_INTEGER, m(c.value)); }), "script type-limit") << c.value;
    }
    EXPECT_EQ(float_::get(to_(TYPE_FLOAT, m("-1234.56789"))), -1234.56789);
    EXPECT_EQ(float_::get(to_(TYPE_FLOAT, m("0.1"))), 0.1);
    // The largest amount becomes the nearest double, 1e17.
    EXPECT_EQ(float_::get(to_(TYPE_FLOAT, m("99999999999999999.99999"))), 1e17);
    // EXPECT_EQ cannot tell 0.0 from -0.0, since they compare equal.
    EXPECT_EQ(money::to_float(m("-0")), 0.0);
}

TEST_F(Money, MakeAndTo) {
    // to takes integers and floats (by shortest text, so 99999999999999984.0 reads as
    // 99999999999999980) and refuses percent, none and blocks; make takes a code word for zero, or
    // a block of optional code, integral part and count of 0.00001 units from 0 to 99999: [USD 1
    // 50] is USD$1.00050, [-1 50] is -$1.00050.
    struct Case {
        u32 slot;
        const Cell* spec;
        const char* result;   // mold/all, or the error
    } cases[] = {
        {ACT_TO, int_(-5), "-$5.00000"},
        {ACT_TO, int_(-2147483647 - 1), "-$2147483648.00000"},
        {ACT_TO, int_(0), "$0.00000"},
        {ACT_TO, fl_(0.1), "$0.10000"},
        {ACT_TO, fl_(1.5), "$1.50000"},
        {ACT_TO, fl_(-0.0), "$0.00000"},
        {ACT_TO, fl_(12345.67891), "$12345.67891"},
        {ACT_TO, fl_(99999999999999984.0), "$99999999999999980.00000"},   // its shortest text
        {ACT_TO, fl_(0.00001), "$0.00001"},
        {ACT_TO, fl_(0.000001), "script bad-make-arg"},
        {ACT_TO, fl_(1e17), "script bad-make-arg"},
        {ACT_TO, fl_(1.123456), "script bad-make-arg"},
        {ACT_TO, fl_(std::numeric_limits<double>::infinity()), "script bad-make-arg"},
        {ACT_TO, percent_(0.5), "script bad-to-arg"},
        {ACT_TO, none_(), "script bad-to-arg"},
        {ACT_TO, test::block({int_(1)}), "script bad-to-arg"},
        {ACT_TO, str("$1.5"), "internal not-done"},
        {ACT_MAKE, word("EUR"), "EUR$0.00000"},
        {ACT_MAKE, word("xyz"), "script bad-make-arg"},
        {ACT_MAKE, test::block({word("USD"), int_(1), int_(50)}), "USD$1.00050"},
        {ACT_MAKE, test::block({word("USD"), int_(12), int_(99999)}), "USD$12.99999"},
        {ACT_MAKE, test::block({int_(-1), int_(50)}), "-$1.00050"},
        {ACT_MAKE, test::block({int_(0), int_(7)}), "$0.00007"},
        {ACT_MAKE, test::block({word("GBP"), fl_(2.5)}), "GBP$2.50000"},
        {ACT_MAKE, test::block({int_(3)}), "$3.00000"},
        {ACT_MAKE, test::block({fl_(1.5), int_(1)}), "script bad-make-arg"},
        {ACT_MAKE, test::block({word("USD")}), "script bad-make-arg"},
        {ACT_MAKE, test::block({}), "script bad-make-arg"},
        {ACT_MAKE, test::block({word("XYZ"), int_(1)}), "script bad-make-arg"},
        {ACT_MAKE, test::block({int_(1), int_(100000)}), "script bad-make-arg"},
        {ACT_MAKE, test::block({int_(1), int_(-1)}), "script bad-make-arg"},
        {ACT_MAKE, test::block({int_(1), int_(2), int_(3)}), "script bad-make-arg"},
        {ACT_MAKE, test::block({str("1")}), "script bad-make-arg"},
        {ACT_MAKE, test::block({fl_(1.123456)}), "script bad-make-arg"},
        {ACT_MAKE, int_(7), "$7.00000"},
        {ACT_MAKE, m("-USD1"), "-USD$1.00000"},
    };
    for (const Case& c : cases) {
        std::string got;
        // error_of answers empty text when nothing was raised, and only then is the mold compared.
        std::string error = error_of([&] { got = mold_all(convert(c.slot, TYPE_MONEY, c.spec)); });
        EXPECT_EQ(error.empty() ? got : error, c.result) << (c.slot == ACT_MAKE ? "make " : "to ") << mold(c.spec);
    }
}

// A stand-in for the lexer's scanner: "$" and digits, or an error.
void fake_scanner(const u8* text, i32 length, u32 unit, bool* error, Cell* result) {
    // Reads length elements unit bytes apart, keeping the byte at each element's start, so
    // one-byte and four-byte text arrive alike.
    std::string t;
    for (i32 i = 0; i < length; i++) t += char(text[i * i32(unit)]);
    // At least "$" and one more character are needed; otherwise the error flag is set and result
    // is left alone.
    if (t.size() < 2 || t[0] != '$') {
        *error = true;
        return;
    }
    // The digits start after the '$', so the point's index in t is moved back by one to count from
    // b.
    const u8* b = reinterpret_cast<const u8*>(t.data()) + 1;
    const u8* point = nullptr;
    for (size_t i = 1; i < t.size(); i++)
        if (t[i] == '.') point = b + (i - 1);
    // A refusal by make_at becomes the scanner's error, which to_ reports as bad-to-arg.
    if (!money::make_at(result, false, nullptr, b, point, b + t.size() - 1)) *error = true;
}

TEST_F(Money, TextGoesThroughTheLexersScanner) {
    // Installed for this test only; TearDown puts back the scanner saved in SetUp.
    money::string_to_money = fake_scanner;
    EXPECT_EQ(mold_all(to_(TYPE_MONEY, str("$12.5"))), "$12.50000");
    // Four-byte file text passes through the same scanner, element by element.
    EXPECT_EQ(mold_all(to_(TYPE_MONEY, text_series(U"$3", 4, TYPE_FILE))), "$3.00000");
    EXPECT_EQ(error_of([&] { to_(TYPE_MONEY, str("12")); }), "script bad-to-arg");
    // Eighteen integral digits: the maker answers null, the scanner fails.
    EXPECT_EQ(error_of([&] { to_(TYPE_MONEY, str("$123456789012345678")); }), "script bad-to-arg");
}

// --- Path access and pick ---------------------------------------------------------------------

TEST_F(Money, CodeAndAmount) {
    // The path lambda pushes v onto the stack and evaluates the path there.
    Cell* v = m("-EUR12.5");
    auto get = [&](Cell* element) {
        return actions::eval_path(stack::push(v), element, nullptr, nullptr, nullptr, nullptr, 0, false, true, true,
                                  false);
    };
    // pick gets both an index and the boxed selector.
    auto pick = [&](i32 index, Cell* boxed) { return actions::get<action::Pick>(v, ACT_PICK)(v, index, boxed); };
    // code answers the currency word and amount the signed value without its code; index 1 selects
    // the code, index 2 the amount.
    EXPECT_MOLD(get(word("code")), "EUR");
    EXPECT_EQ(mold_all(get(word("amount"))), "-$12.50000");
    EXPECT_MOLD(get(int_(1)), "EUR");
    // An amount with no currency answers none for code rather than raising.
    EXPECT_EQ(TYPE_OF(actions::eval_path(m("5"), word("code"), nullptr, nullptr, nullptr, nullptr, 0, false, true,
                                         true, false)),
              TYPE_NONE);
    EXPECT_EQ(mold_all(pick(2, int_(2))), "-$12.50000");
    EXPECT_MOLD(pick(0, word("code")), "EUR");
    // Unknown words and index 3 are invalid-path through the path, while index 3 through pick is
    // out-of-range.
    EXPECT_EQ(error_of([&] { get(word("value")); }), "script invalid-path");
    EXPECT_EQ(error_of([&] { get(int_(3)); }), "script invalid-path");
    EXPECT_EQ(error_of([&] { pick(3, int_(3)); }), "script out-of-range");
    // Setting the code through a path is refused, and v keeps both its currency and its amount.
    EXPECT_EQ(error_of([&] {
                  actions::eval_path(v, word("code"), word("USD"), nullptr, nullptr, nullptr, 0, false, false, true,
                                     false);
              }),
              "script bad-path-set");
    EXPECT_EQ(mold_all(v), "-EUR$12.50000");
}

// --- Random ------------------------------------------------------------------------------------------

TEST_F(Money, RandomAmountsStayWithinTheValue) {
    // Each draw pushes the value and runs its random action on it; with seed true the value
    // reseeds the generator and the answer is unset.
    auto draw = [&](const Cell* v, bool seed) {
        Cell* c = stack::push(v);
        return actions::get<action::Random>(c, ACT_RANDOM)(c, seed, false, false);
    };
    // Every draw from this negative USD value must keep currency 6 and the sign, with a magnitude
    // no larger than the value's.
    Cell* v = m("-USD1234.56789");
    i32 below_half = 0;
    for (int i = 0; i < 2000; i++) {
        Cell* r = draw(v, false);
        ASSERT_EQ(money::get_currency(r), 6u);
        ASSERT_TRUE(money::get_sign(r));
        ASSERT_LE(money::magnitude_of(r), money::magnitude_of(v));
        // The magnitude is 123456789 units, so half is 61728394 after integer division.
        if (money::magnitude_of(r) < money::magnitude_of(v) / 2) below_half++;
        stack::pop(1);
    }
    // The leading digit is kept at its bound only one time in a thousand:
    // otherwise it is 0 and the rest is drawn uniformly below 1000, which lies
    // below half the value 617 times in 1000.
    EXPECT_GT(below_half, 1100);
    // At 617 in 1000, 2000 draws give about 1234 below half, and the bounds leave room either
    // side.
    EXPECT_LT(below_half, 1370);
    // Zero draws only zero.
    EXPECT_TRUE(money::zero_q(draw(m("0"), false)));
    EXPECT_EQ(TYPE_OF(draw(v, true)), TYPE_UNSET);
    // Seeding again with the same value restarts the sequence, so the first draw after each
    // seeding is the same amount.
    Cell* first = draw(v, false);
    draw(v, true);
    Cell* again = draw(v, false);
    EXPECT_EQ(compare_(first, again, COMP_SAME), 0);
}

}  // namespace
}  // namespace zir
