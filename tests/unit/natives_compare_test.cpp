// The comparison and predicate natives: the seven comparisons across
// datatypes (and agreeing with the infix operators' fast path), same?, not,
// type?, complement?, negative?, positive? and sign?, called from code and
// from C++ with the type check asked for.
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/logic.hpp"
#include "eval_support.hpp"
#include "evaluator/natives.hpp"

namespace zir {
namespace natives_compare_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct CompareNatives : EvalTest {};

// One row of a table for check_table; the same shape serves both plain results and results that
// depend on an earlier set-word in the same code.
struct Case {
    const char* code;
    const char* expected;   // the mold of the result
};

// Each code is evaluated twice: once with eval_error, then again with eval_mold. A case that sets
// a word, such as "s: \"a\" same? s s", must therefore give the same answer when run again. A case
// that raises is reported with its error text, and its mold is not compared, so the failure shows
// the cause rather than a mismatched mold.
void check_table(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        std::string error = eval_error(cases[i].code);
        // An empty string from eval_error means the code ran without raising.
        if (!error.empty()) {
            ADD_FAILURE() << cases[i].code << ": " << error;
            continue;
        }
        EXPECT_EQ(eval_mold(cases[i].code), cases[i].expected) << cases[i].code;
    }
}

// equal? ignores letter case and the integer/float difference, and strict-equal? does not: equal?
// 1 1.0 is true, strict-equal? 1 1.0 is false. Equality between unlike datatypes, such as 1 and
// "1" or integer! and 1, answers false rather than raising.
TEST_F(CompareNatives, ComparisonsAcrossDatatypes) {
    // -2147483648 and 2147483647 are the ends of a 32-bit integer. Their difference, -4294967295,
    // does not fit in 32 bits, so ordering them exercises the edge of the integer path.
    const Case cases[] = {
        {"equal? 1 1", "true"},
        {"equal? 1 1.0", "true"},
        {"strict-equal? 1 1.0", "false"},
        {"equal? \"abc\" \"ABC\"", "true"},
        {"strict-equal? \"abc\" \"ABC\"", "false"},
        {"not-equal? \"abc\" \"abd\"", "true"},
        {"equal? [1 [2]] [1 [2]]", "true"},
        {"equal? 'a 'A", "true"},
        {"strict-equal? 'a 'A", "false"},
        {"equal? none none", "true"},
        {"equal? 1 \"1\"", "false"},
        {"not-equal? 1 \"1\"", "true"},
        {"equal? 1x2 1x2", "true"},
        {"equal? 1.2.3 1.2.3", "true"},
        {"lesser? 1 2", "true"},
        {"lesser? 2 1", "false"},
        {"greater? 2.5 2", "true"},
        {"lesser-or-equal? 2 2.0", "true"},
        {"greater-or-equal? 1 2", "false"},
        {"lesser? \"abc\" \"abd\"", "true"},
        {"greater? #\"b\" #\"a\"", "true"},
        {"lesser? 1:00 2:00", "true"},
        {"lesser? $1 $2", "true"},
        {"greater? 1.2.4 1.2.3", "true"},
        {"lesser-or-equal? 10% 10%", "true"},
        // Integers and datatypes are answered before the dispatch: the same
        // answers at the edges.
        {"lesser? -2147483648 2147483647", "true"},
        {"greater-or-equal? -1 -1", "true"},
        {"strict-equal? 7 7", "true"},
        {"not-equal? 7 8", "true"},
        {"equal? integer! integer!", "true"},
        {"equal? integer! float!", "false"},
        {"not-equal? integer! float!", "true"},
        {"strict-equal? block! block!", "true"},
        {"equal? integer! 1", "false"},
        {"not-equal? integer! \"integer!\"", "true"},
        {"same? integer! integer!", "true"},
    };
    // std::size counts the rows, so a row can be added without touching the call.
    check_table(cases, std::size(cases));
}

// Ordering values that have no order between them is an error; asking
// whether they are equal is not.
TEST_F(CompareNatives, OrderingUnlikeValuesRaisesInvalidCompare) {
    // Each of these asks for an order where there is none: integer against string, none against
    // none (though equal? none none is true), pair against integer, word against integer, and two
    // datatypes. The expected text is the error's category and id joined by a space.
    for (const char* code : {"lesser? 1 \"a\"", "lesser-or-equal? none none",
                             "greater-or-equal? 1x1 1", "lesser? 'a 2", "lesser? integer! float!"}) {
        EXPECT_EQ(eval_error(code), "script invalid-compare") << code;
    }
    // The full report has three lines: the message with both arguments molded, the native that
    // raised, and the code near the error.
    EXPECT_EQ(eval_report("lesser? 1 \"a\""),
              "*** Script Error: cannot compare 1 with \"a\"\n*** Where: lesser?\n*** Near : lesser? 1 \"a\"");
    EXPECT_EQ(eval_mold("equal? [1] 1"), "false");
}

// The interpreter does `<` and friends inline for integers and calls the
// native otherwise: both ways must agree with the prefix native.
TEST_F(CompareNatives, OperatorsAndNativesAgree) {
    // Same-type integer pairs and pairs mixing integer and float, such as 1 with 1.0, are both
    // included, so each of the two routes the interpreter may take is checked. That is 6 pairs
    // times 7 operators, or 42 comparisons.
    const char* pairs[][2] = {{"1", "2"}, {"2", "1"}, {"3", "3"}, {"1", "1.0"}, {"1.5", "1"}, {"-1", "0"}};
    // Each row pairs an infix operator with the prefix native it must agree with.
    const char* ops[][2] = {{"=", "equal?"},   {"<>", "not-equal?"}, {"==", "strict-equal?"},
                            {"<", "lesser?"},  {">", "greater?"},    {"<=", "lesser-or-equal?"},
                            {">=", "greater-or-equal?"}};
    for (auto& p : pairs) {
        for (auto& o : ops) {
            // For pair {"1", "2"} and row {"<", "lesser?"}, this builds "1 < 2" and "lesser? 1 2".
            std::string infix = std::string(p[0]) + " " + o[0] + " " + p[1];
            std::string prefix = std::string(o[1]) + " " + p[0] + " " + p[1];
            EXPECT_EQ(eval_mold(infix.c_str()), eval_mold(prefix.c_str())) << infix;
        }
    }
    // The infix form of an unordered comparison raises the same error as the native.
    EXPECT_EQ(eval_error("1 < \"a\""), "script invalid-compare");
}

TEST_F(CompareNatives, SameIsIdentity) {
    const Case cases[] = {
        {"same? \"a\" \"a\"", "false"},
        {"s: \"a\" same? s s", "true"},
        {"s: \"abc\" same? next s next s", "true"},
        {"s: \"abc\" same? s next s", "false"},
        {"b: [1 2] same? b b", "true"},
        {"same? [1 2] [1 2]", "false"},
        {"b: [1 2] same? b copy b", "false"},
        {"same? 1.0 1.0", "true"},
        {"same? 0.0 -0.0", "false"},
        {"same? 1 1", "true"},
        {"same? 1 1.0", "false"},
        {"same? #\"a\" #\"a\"", "true"},
        {"same? #\"a\" #\"A\"", "false"},
        {"same? none none", "true"},
        {"same? () ()", "true"},
        {"same? true true", "true"},
        {"same? true false", "false"},
        {"same? 1x2 1x2", "true"},
        {"same? 1:00 1:00", "true"},
        {"same? 1.2.3 1.2.3", "true"},
        {"same? 1.2.3 1.2.3.0", "false"},
        {"same? $1 $1", "true"},
        {"same? $1 $2", "false"},
        {"same? 10% 10%", "true"},
        {"same? integer! integer!", "true"},
        {"same? integer! float!", "false"},
        {"same? 'a 'a", "true"},
        {"same? 'a 'b", "false"},
        {"same? :add :add", "true"},
        {"same? :add :subtract", "false"},
        {"b: make bitset! \"a\" same? b b", "true"},
        {"same? make bitset! \"a\" make bitset! \"a\"", "false"},
    };
    check_table(cases, std::size(cases));
}

// Here only none and false are falsy for not; 0, unset and the empty string all count as true.
// type?/word answers a word rather than a datatype, so type? of its result is word!.
TEST_F(CompareNatives, NotTypeAndComplement) {
    const Case cases[] = {
        {"not none", "true"},
        {"not false", "true"},
        {"not true", "false"},
        {"not 0", "false"},
        {"not ()", "false"},
        {"not \"\"", "false"},
        {"type? 1", "integer!"},
        {"type? \"a\"", "string!"},
        {"type? none", "none!"},
        {"type? ()", "unset!"},
        {"type? integer!", "datatype!"},
        {"type?/word 1", "integer!"},
        {"type? type?/word 1", "word!"},
        {"type?/word [1]", "block!"},
        {"complement? make bitset! \"a\"", "false"},
        {"complement? complement make bitset! \"a\"", "true"},
    };
    check_table(cases, std::size(cases));
    // The word from type?/word equals the lit-word 'integer!.
    EXPECT_EQ(eval_mold("w: type?/word 1 w = 'integer!"), "true");
}

// sign? answers -1, 0 or 1 across integers, floats, times, money and percents. -0.0 gives 0 and is
// neither negative nor positive. -2147483648 has no 32-bit negation, and it must still read as
// negative.
TEST_F(CompareNatives, Signs) {
    const Case cases[] = {
        {"sign? -2", "-1"},
        {"sign? 0", "0"},
        {"sign? 7", "1"},
        {"sign? -0.5", "-1"},
        {"sign? 0.0", "0"},
        {"sign? -0.0", "0"},
        {"sign? 0:00", "0"},
        {"sign? -1:00", "-1"},
        {"sign? 1:30", "1"},
        {"sign? -$2", "-1"},
        {"sign? $0", "0"},
        {"sign? $3.5", "1"},
        {"sign? -5%", "-1"},
        {"negative? -0.0", "false"},
        {"positive? -0.0", "false"},
        {"negative? -1", "true"},
        {"negative? 0", "false"},
        {"positive? 0", "false"},
        {"positive? 1", "true"},
        {"negative? -$1", "true"},
        {"positive? $0", "false"},
        {"negative? -0:01", "true"},
        {"positive? 0:00:01", "true"},
        {"negative? -2147483648", "true"},
        {"sign? -2147483648", "-1"},
    };
    check_table(cases, std::size(cases));
    // Values of a datatype these natives do not accept raise expect-arg.
    for (const char* code : {"sign? \"1\"", "negative? none", "positive? 1x1"}) {
        EXPECT_EQ(eval_error(code), "script expect-arg") << code;
    }
}

// A C++ caller (check 0) with a value the spec refuses still gets the error,
// naming the argument; with check 1 the error comes from the check.
TEST_F(CompareNatives, RefusedValuesFromCxxCallers) {
    using natives::Entry;
    // Builds a native call by hand: a checkpoint is taken, a native frame is marked, and the
    // arguments are pushed. The native is then called through its table entry; slots are counted
    // from 1, hence slot - 1. A LanguageError becomes "category id". The result is read from the
    // first argument cell and copied out before the checkpoint restores the stack.
    auto call = [](i32 slot, i32 check, std::initializer_list<Cell> args, const i32* refinements) {
        stack::Checkpoint checkpoint;
        stack::mark_native(u32(stack::body_symbol));
        for (const Cell& a : args) stack::push(&a);
        std::string error;
        try {
            reinterpret_cast<Entry>(natives::table[slot - 1])(check, refinements);
        } catch (const LanguageError& e) {
            error = std::string(category_name(e.category)) + " " + e.id;
        }
        // The native leaves its answer in the first argument cell.
        Cell result = *stack::arguments;
        checkpoint.restore();
        return std::make_pair(error, result);
    };
    Cell text = *test::str("x");
    const i32 none_[1] = {-1};
    // Every slot here, given a string, must raise expect-arg whether check is 0 or 1.
    for (i32 slot : {46, 49, 50, 97}) {
        for (i32 check : {0, 1}) {
            EXPECT_EQ(call(slot, check, {text}, none_).first, "script expect-arg") << slot << " " << check;
        }
    }
    // An integer cell built directly: w2 holds the 32-bit value, so u32(-3) stores -3 as its
    // two's-complement bits.
    Cell one;
    cell::init(&one, TYPE_INTEGER);
    one.w2 = u32(-3);
    auto [error, result] = call(97, 1, {one}, none_);
    EXPECT_EQ(error, "");
    EXPECT_EQ(mold(&result), "-1");
    const i32 word_[1] = {1};
    // The result must be a word cell whose mold is integer!, not a datatype.
    auto [error2, result2] = call(34, 1, {one}, word_);
    EXPECT_EQ(error2, "");
    EXPECT_EQ(mold(&result2), "integer!");
    EXPECT_EQ(TYPE_OF(&result2), TYPE_WORD);
}


// A search of a block compares each cell by the cell's own comparison,
// called straight away: every value of many datatypes, searched for in a
// block of them all under find's, /case's and /same's equalities, is found
// where a scan with the comparison action finds it (or is missing from
// both, or both raise the same error).
TEST_F(CompareNatives, BlockSearchAgreesWithTheComparisonAction) {
    // The values include ones that are equal but not the same, such as 1 and 1.0, 0.0 and -0.0, or
    // $0 and 0. They also include case variants ("a" and "A") and several kinds of word built on
    // a, so that the three equalities pick different positions.
    Cell* values = eval(
        "[1 1.0 $1 100% #\"a\" \"a\" \"A\" a A 'a a: :a #a %a <a> a@b integer! none true [1] (1) 1:00 1x2 "
        "1.2.3 a/b http://a 1-Jan-2000 #{01} 2 -1 \"1\" 0.0 -0.0 $0 0]");
    set_global("zz-values", values);
    const Cell all = global("zz-values");
    const i32 n = block::cell_count(node_buffer(all.w2));
    // A raising comparison becomes "error", so a scan and a find that both raise compare equal.
    auto outcome = [](auto&& f) -> std::string {
        try {
            return std::to_string(f());
        } catch (const LanguageError&) {
            return "error";
        }
    };
    for (i32 k = 0; k < n; k++) {
        for (i32 mode = 0; mode < 3; mode++) {
            const bool case_ = mode == 1, same = mode == 2;
            // Mode 0 is find's plain equality, mode 1 is /case with strict equality, and mode 2 is
            // /same with identity.
            const i32 op = same ? COMP_SAME : case_ ? COMP_STRICT_EQUAL : COMP_FIND;
            const Cell key = *block::cell_at(all.w2, k);
            std::string expected = outcome([&] {
                for (i32 i = 0; i < n; i++) {
                    // Copies are compared, so the block's cells and the key stay as they were.
                    Cell c = *block::cell_at(all.w2, i), v = key;
                    if (actions::compare(&c, &v, op)) return i;
                }
                return -1;
            });
            std::string found = outcome([&] {
                // The block is pushed so find receives a stack cell. A none result becomes -1;
                // otherwise w1 is the position found. The push is popped before the lambda
                // returns.
                Cell* series = stack::push(&all);
                Cell v = key;
                Cell* r = block::find(series, &v, nullptr, true, case_, same, false, nullptr, nullptr, false, false,
                                      false, false);
                i32 at = TYPE_OF(r) == TYPE_NONE ? -1 : i32(r->w1);
                stack::pop(1);
                return at;
            });
            EXPECT_EQ(found, expected) << "key " << mold(&key) << " mode " << mode;
            // The key found first in the block is itself at least.
            if (same && found != "error") {
                EXPECT_NE(found, "-1") << mold(&key);
            }
        }
    }
}

}  // namespace
}  // namespace zir
