// Leaf calls: every (native, argument datatypes) pair the table lists must
// answer, made without a frame, what the full call answers, raising
// nothing, allocating nothing and leaving the stacks as they were; the
// pairs left out that the natives take must include the ones that raise.
#include <cstring>

#include "eval_support.hpp"

#include "datatypes/block.hpp"
#include "evaluator/leaf_calls.hpp"
#include "runtime/collector.hpp"

namespace zir {
namespace leaf_calls_test {

using namespace test;

// What a search's leaf entry did with the pairs it was given.
struct Decided {
    i32 found = 0, missed = 0, refused = 0;
};

struct LeafCalls : EvalTest {
    // `name` (a search whose leaf entry decides or refuses) on `args`, a
    // series and what is sought: decided, it answers what the full call
    // answers, allocating nothing and leaving the stacks and its series'
    // cell as they were; refused, `out` is untouched. Tallied in `tally`.
    void decide_as_full(const char* name, const Cell (&args)[2], Decided& tally) {
        const Cell fn = global(name);
        set_global("zz-a", &args[0]);
        set_global("zz-b", &args[1]);
        const std::string code = std::string(name) + " zz-a zz-b";
        const std::string what = std::string(name) + " " + mold(&args[0]) + " " + mold(&args[1]);
        ASSERT_EQ(eval_error(code.c_str()), "") << what;
        const Cell full = *eval(code.c_str());
        const StackState before = StackState::now();
        const u64 allocated = collector::growth.allocated;
        Cell* slot = stack::top;
        for (i32 k = 0; k < 2; k++) slot[1 + k] = args[k];
        Cell out;
        cell::init(&out, TYPE_UNSET);
        const Cell untouched = out;
        const bool answered = leaf::decide(&fn, slot, &out);
        EXPECT_EQ(StackState::now(), before) << what;
        EXPECT_EQ(collector::growth.allocated, allocated) << what;
        EXPECT_EQ(std::memcmp(slot + 1, &args[0], sizeof(Cell)), 0) << what;
        if (!answered) {
            tally.refused++;
            EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(Cell)), 0) << what;
            return;
        }
        (TYPE_OF(&out) == TYPE_NONE ? tally.missed : tally.found)++;
        EXPECT_EQ(std::memcmp(&out, &full, sizeof(Cell)), 0)
            << what << ": " << mold(&out) << " against " << mold(&full);
    }
};

// Values of many datatypes, and series at awkward positions: at their
// tail, empty, a head left past the tail by a clear, text of wide
// characters.
const char* const VALUES =
    "zz-c: copy [1 2 3] zz-h: at zz-c 3 clear zz-c "
    "zz-v: reduce [1 0 -3 2147483647 -2147483648 2.5 0.0 -0.0 #\"a\" #\"^@\" 50% 0% 1x2 0x0 1.2.3 0.0.0 $1.50 $0 "
    "10:00 0:00 \"abc\" \"\" \"a\u00e9\u20acx\" tail \"abc\" next \"abc\" [1 [2] 3] [] next [1 2 3] tail [1 2] "
    "pick [(1 2)] 1 #{0102FF} #{} next #{0102} zz-h 'w none true make object! [a: 1] make map! [a 1] %f.txt]";
const char* const INDEXES = "zz-i: [1 2 3 4 0 -1 -2 100 -100 2147483647 -2147483648 #\"a\" true 1.5 1x1 w]";

const char* const LISTED[] = {"length?", "pick",      "head?",     "tail?", "index?", "head",  "tail",
                              "next",    "back",      "at",        "skip",  "zero?",  "even?", "odd?",
                              "absolute", "not",      "type?",     "same?", "max",    "min",   "negative?",
                              "positive?", "sign?",  "negate"};

TEST_F(LeafCalls, ListedPairsAnswerAsTheFullCall) {
    eval(VALUES);
    eval(INDEXES);
    const Cell values = global("zz-v"), indexes = global("zz-i");
    const i32 nv = block::cell_count(node_buffer(values.w2));
    const i32 ni = block::cell_count(node_buffer(indexes.w2));
    i32 checked = 0;
    for (const char* name : LISTED) {
        const Cell fn = global(name);
        const leaf::Row* row = leaf::row_of(&fn);
        ASSERT_NE(row, nullptr) << name;
        const i32 lead = row->lead;
        for (i32 a = 0; a < nv; a++) {
            for (i32 b = 0; b < (lead == 2 ? ni : 1); b++) {
                Cell args[2];
                args[0] = *block::cell_at(global("zz-v").w2, a);
                if (lead == 2) args[1] = *block::cell_at(global("zz-i").w2, b);
                if (!leaf::fits(*row, args)) continue;
                set_global("zz-a", &args[0]);
                if (lead == 2) set_global("zz-b", &args[1]);
                const std::string code = std::string(name) + (lead == 2 ? " zz-a zz-b" : " zz-a");
                const std::string what = code + " with " + mold(&args[0]) + (lead == 2 ? " " + mold(&args[1]) : "");
                // The full call raises nothing for these datatypes.
                ASSERT_EQ(eval_error(code.c_str()), "") << what;
                const Cell full = *eval(code.c_str());
                // The leaf call: no allocation, no collection, the stacks
                // as they were.
                const StackState before = StackState::now();
                const u64 allocated = collector::growth.allocated;
                const u32 cycles = collector::stats.cycles;
                Cell* slot = stack::top;
                ASSERT_TRUE(leaf::room_q(slot));
                for (i32 k = 0; k < lead; k++) slot[1 + k] = args[k];
                Cell out;
                leaf::call(&fn, slot, lead, &out);
                EXPECT_EQ(StackState::now(), before) << what;
                EXPECT_EQ(collector::growth.allocated, allocated) << what;
                EXPECT_EQ(collector::stats.cycles, cycles) << what;
                EXPECT_EQ(std::memcmp(&out, &full, sizeof(Cell)), 0)
                    << what << ": " << mold(&out) << " against " << mold(&full);
                checked++;
            }
        }
    }
    // Every native met some values of its datatypes.
    EXPECT_GT(checked, 300);
}

// Calls of the listed natives on datatypes their argument lists take but
// the table leaves out, which raise: a leaf call of them would have hidden
// the error.
TEST_F(LeafCalls, PairsLeftOutRaise) {
    const struct {
        const char* name;
        const char* args;
    } cases[] = {
        {"at", "[1 2 3] 1x1"},   // move_head takes integers only
        {"skip", "\"abc\" 2x2"},
        {"pick", "1.2.3 10"},    // the other datatypes' own picks, out of range
        {"pick", "1x2 3"},
        {"pick", "$1 9"},
        {"pick", "1:00 5"},
        {"zero?", "'w"},         // refused by the argument list
        {"length?", "5"},
        {"absolute", "-2147483648"},   // the least integer has no absolute value
        {"absolute", "-2147483648x1"},
        {"negate", "-2147483648"},     // nor a negation
        {"negate", "#\"a\""},          // char! has none
        {"min", "\"abc\" 1"},     // no comparison between them
        {"max", "1 none"},
        {"negative?", "#\"a\""},
        {"even?", "1x2"},
    };
    for (const auto& c : cases) {
        const std::string code = std::string(c.name) + " " + c.args;
        EXPECT_NE(eval_error(code.c_str()), "") << code;
        const Cell fn = global(c.name);
        const leaf::Row* row = leaf::row_of(&fn);
        ASSERT_NE(row, nullptr) << c.name;
        const Cell args = *eval((std::string("reduce [") + c.args + "]").c_str());
        EXPECT_FALSE(leaf::fits(*row, block::cell_at(args.w2, 0))) << code;
    }
    // A native made from the same slot is a leaf call too (its entry is
    // the same); another native, or a function, is none.
    EXPECT_EQ(leaf::row_of(eval("pick reduce [:length?] 1")), leaf::row_of(eval(":length?")));
    EXPECT_EQ(leaf::row_of(eval(":append")), nullptr);
    EXPECT_EQ(leaf::row_of(eval(":change")), nullptr);
    EXPECT_EQ(leaf::row_of(eval("func [x] [x]")), nullptr);
}

// select of a map!: decided by the map's probe, it answers what the full
// call answers, allocating nothing and leaving the stacks as they were;
// left to the full call (false, `out` untouched) only where the probe
// cannot decide: a key of more than one byte a character, or a stored text
// of the key's hash that only the comparison action compares. Absent keys,
// removed pairs, keys of other case and of the other datatypes the probe
// takes are decided.
TEST_F(LeafCalls, MapSelectAnswersOrLeavesItToTheFullCall) {
    eval("zz-w: copy \"wide\" append zz-w #\"^(20AC)\" take/last zz-w "
         "zz-m: make map! reduce [\"ab\" 1 \"Caf\u00e9\" 2 'w 3 7 4 #\"c\" 5 #iss 6 /ref 7 %f 8 <t> 9 "
         "1.5 10 \"a longer key\" 11 \"gone\" 12 zz-w 13 \"^(17F)\" 14 \"a\u0131\" 15] remove/key zz-m \"gone\" "
         "zz-k: reduce [\"ab\" \"AB\" \"caf\u00c9\" \"zz\" \"\" 'w 'W to set-word! 'w 7 8 #\"c\" #\"C\" #iss /ref "
         "/REF %f %F <t> \"t\" \"a longer key\" \"A LONGER KEY\" \"gone\" \"wide\" \"WIDE\" zz-w \"s\" \"S\" \"^(17F)\" \"aI\" "
         "next \"xab\" tail \"ab\"]");
    const Cell fn = global("select");
    const leaf::Row* row = leaf::row_of(&fn);
    ASSERT_NE(row, nullptr);
    const i32 nk = block::cell_count(node_buffer(global("zz-k").w2));
    ASSERT_TRUE(row->no_least & leaf::DECIDES);
    Decided tally;
    for (i32 i = 0; i < nk; i++) {
        const Cell args[2] = {global("zz-m"), *block::cell_at(global("zz-k").w2, i)};
        ASSERT_TRUE(leaf::fits(*row, args)) << mold(&args[1]);
        decide_as_full("select", args, tally);
    }
    // A text key stored is a copy at the narrowest width: "wide" is a narrow
    // key by now. The wide keys go the full way, and so do the narrow ones
    // that meet a stored text of their hash held wide ("s" and the long s,
    // "aI" and the dotless i).
    EXPECT_EQ(tally.refused, 5);
    EXPECT_EQ(tally.found + tally.missed, nk - 5);
    // select of a string, or of a map by a key its probe does not take, is
    // no leaf call.
    Cell args[2] = {*eval("\"ab1\""), *eval("'ab")};
    EXPECT_FALSE(leaf::fits(*row, args));
    args[0] = global("zz-m");
    args[1] = *eval("1x2");
    EXPECT_FALSE(leaf::fits(*row, args));
}

// find of a string by a text, char or bitset: decided by the byte search, it
// answers what the full call answers (the series at the match, or none),
// allocating nothing and leaving the stacks and its argument as they were;
// left to the full call (false, `out` untouched) when the series or the text
// is stored wider than a byte a character, or a char is past a byte.
// Datatypes the search does not take (a tag, an integer, a block searched)
// are not leaf calls at all.
TEST_F(LeafCalls, FindInTextAnswersOrLeavesItToTheFullCall) {
    eval("zz-w: func [t] [t: copy t append t #\"^(20AC)\" take/last t t] "
         "zz-t: reduce [\"Hello World\" next \"Hello World\" tail \"ab\" \"\" at \"abcabc\" 4 clear copy \"abc\" "
         "\"Caf\u00e9 ol\u00e9\" zz-w \"Hello\" \"a\u20acb\"] "
         "zz-n: reduce [\"o\" \"O\" \"WORLD\" \"\" \"xyz\" \"Hello World!\" %lo http://l/ \"l\" next \"zo\" "
         "tail \"o\" make bitset! \"Wb\" make bitset! [] \"\u00e9\" \"\u00c9 O\" #\"o\" #\"O\" #\"\u00c9\" #\"^@\" "
         "#\"\u20ac\" zz-w \"o\" \"\u20ac\" \"abc\"]");
    const Cell fn = global("find");
    const leaf::Row* row = leaf::row_of(&fn);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->no_least & leaf::DECIDES);
    const i32 nt = block::cell_count(node_buffer(global("zz-t").w2));
    const i32 nn = block::cell_count(node_buffer(global("zz-n").w2));
    Decided tally;
    for (i32 i = 0; i < nt; i++) {
        for (i32 j = 0; j < nn; j++) {
            const Cell args[2] = {*block::cell_at(global("zz-t").w2, i), *block::cell_at(global("zz-n").w2, j)};
            ASSERT_TRUE(leaf::fits(*row, args)) << "find " << mold(&args[0]) << " " << mold(&args[1]);
            decide_as_full("find", args, tally);
        }
    }
    // The wide series (two) against every needle, and the narrow ones
    // against the two wide texts and the wide char, go the full way.
    EXPECT_EQ(tally.refused, 2 * nn + 3 * (nt - 2));
    EXPECT_GT(tally.found, 20);
    EXPECT_GT(tally.missed, 20);
    Cell args[2] = {*eval("\"a<b>\""), *eval("<b>")};
    EXPECT_FALSE(leaf::fits(*row, args));
    // (A string by an integer fits the row, which a block's keys share: the
    // action's own leaf entry leaves it to the full call.)
    args[1] = *eval("2");
    Cell* slot = stack::top;
    slot[1] = args[0];
    slot[2] = args[1];
    Cell out;
    cell::init(&out, TYPE_UNSET);
    EXPECT_FALSE(leaf::decide(&fn, slot, &out));
    EXPECT_EQ(TYPE_OF(&out), TYPE_UNSET);
    args[0] = *eval("#{0102}");
    EXPECT_FALSE(leaf::fits(*row, args));
}

// select and find of a block or paren by an integer or a word: decided when
// every cell met before the match is an integer, a word or a text, they
// answer what the full call answers (the value after the match or the
// series at it, or none), allocating nothing and leaving the stacks as they
// were; any other cell met first (a float, a block, none, a time), a hash!
// with its table, or a key of another datatype leaves the call to the full
// way, `out` untouched.
TEST_F(LeafCalls, BlockSearchAnswersOrLeavesItToTheFullCall) {
    eval("zz-a: zz-b: none zz-s: reduce [[a 1 b 2 c 3] [A 1 b: 2 #c 3 /d 4 \"e\" 5 e 6] next [a 1 a 2] tail [a 1] [] "
         "[1.0 1 a] [\"x\" 1 [a] a 2] [none b 1] [1 2 3 2] to paren! [a 1 b 2] make hash! [a 1 b 2] "
         "[word %f.txt b 7] [<t> a 1] [1:30 a 9] [a]] "
         "zz-k: reduce ['a 'A 'b to set-word! 'b to lit-word! 'c #c /d 'e 'z 1 2 3 7 \"e\" 1.0 [a] %f.txt]");
    const i32 ns = block::cell_count(node_buffer(global("zz-s").w2));
    const i32 nk = block::cell_count(node_buffer(global("zz-k").w2));
    Decided tally;
    for (const char* name : {"select", "find"}) {
        const Cell fn = global(name);
        const leaf::Row* row = leaf::row_of(&fn);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->no_least & leaf::DECIDES);
        for (i32 i = 0; i < ns; i++) {
            for (i32 j = 0; j < nk; j++) {
                const Cell args[2] = {*block::cell_at(global("zz-s").w2, i), *block::cell_at(global("zz-k").w2, j)};
                if (leaf::fits(*row, args)) decide_as_full(name, args, tally);
            }
        }
    }
    EXPECT_GT(tally.found + tally.missed, 100);
    EXPECT_GT(tally.found, 40);
    EXPECT_GT(tally.refused, 20);
}

// find of a block or paren by a word of any kind or an issue: answered as
// the full call answers it (the series at the match, or none) while every
// cell passed is a word or an integer, nothing allocated and the stacks and
// its argument left as they were; left to the full call (false, `out`
// untouched) once it meets a cell of another datatype first, and for a text
// sought in a block or a word in a string.
TEST_F(LeafCalls, FindOfAWordInABlockAnswersOrLeavesItToTheFullCall) {
    eval("zz-t: reduce [[a B c: :d 'e /f #g 7 h] next [x y] tail [a] [] to paren! [p q] [1 2 a] [\"s\" a] "
         "reduce [make object! [a: 1] 'a] [a \"s\"] \"ab\"] "
         "zz-n: reduce ['a 'b to set-word! 'c to get-word! 'd to lit-word! 'e /f #g 'g 'h 'y 'zz 'p #a \"a\"]");
    const Cell fn = global("find");
    const leaf::Row* row = leaf::row_of(&fn);
    ASSERT_NE(row, nullptr);
    const i32 nt = block::cell_count(node_buffer(global("zz-t").w2));
    const i32 nn = block::cell_count(node_buffer(global("zz-n").w2));
    Decided tally;
    for (i32 i = 0; i < nt; i++) {
        for (i32 j = 0; j < nn; j++) {
            const Cell args[2] = {*block::cell_at(global("zz-t").w2, i), *block::cell_at(global("zz-n").w2, j)};
            if (leaf::fits(*row, args)) decide_as_full("find", args, tally);
        }
    }
    EXPECT_GT(tally.found, 8);
    EXPECT_GT(tally.missed, 20);
    EXPECT_GT(tally.refused, 10);
    // A word before the first cell that needs a comparison of its own is
    // found without it; a search that would pass that cell is left to the
    // full call.
    Cell args[2] = {*eval("[a 1.5]"), *eval("'a")};
    Cell* slot = stack::top;
    for (i32 k = 0; k < 2; k++) slot[1 + k] = args[k];
    Cell out;
    EXPECT_TRUE(leaf::decide(&fn, slot, &out));
    EXPECT_EQ(series::head_index(&out), 0);
    slot[2] = *eval("'zz");
    EXPECT_FALSE(leaf::decide(&fn, slot, &out));
}

}  // namespace leaf_calls_test
}  // namespace zir
