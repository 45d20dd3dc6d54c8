// The action entry points: the table, the words and specs, the stack
// entries' conversions as the interpreter reaches them, dispatch (the port
// route, the path action's errors) and the fast operators.
#include "eval_support.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/native.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "evaluator/action_entries.hpp"
#include "evaluator/fast_op.hpp"
#include "evaluator/natives.hpp"
#include "runtime/collector.hpp"

namespace zir {
namespace action_entries_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// The fixture adds nothing to EvalTest; it only groups these tests.
struct ActionEntries : EvalTest {};

// Slots count from 1 while the table counts from 0, hence slot - 1. Only ACT_RESERVED may have no
// entry.
TEST_F(ActionEntries, EverySlotHasAnEntryAndAWord) {
    for (u32 slot = 1; slot <= ACTION_SLOTS; slot++) {
        if (slot == ACT_RESERVED) {
            EXPECT_EQ(actions::table[slot - 1], nullptr);
            continue;
        }
        EXPECT_NE(actions::table[slot - 1], nullptr) << slot;
    }
    // The words name action! values of their slots, over their specs.
    struct Case {
        const char* word;
        u32 slot;
        const char* spec_start;
    } cases[] = {
        {"make", ACT_MAKE, "[\"Makes"},
        {"append", ACT_APPEND, "[{Inserts a value at a series' tail"},
        {"write", ACT_WRITE, "[\"Writes"},
        {"and~", ACT_AND_T, "[\"Answers"},
        {"length?", ACT_LENGTH_Q, "[{Answers the number"},
    };
    // Each word must hold an action! whose w1 is the slot and whose w2 is its spec series. A block
    // cell is rebuilt over that series so the spec can be molded and its start compared.
    for (const Case& c : cases) {
        Cell v = global(c.word);
        ASSERT_EQ(TYPE_OF(&v), TYPE_ACTION) << c.word;
        EXPECT_EQ(v.w1, c.slot) << c.word;
        Cell spec;
        cell::init(&spec, TYPE_BLOCK);
        spec.w2 = v.w2;
        EXPECT_EQ(mold(&spec).substr(0, std::string(c.spec_start).size()), c.spec_start) << c.word;
    }
    // The refinement counts come from the specs: find has 11, write has 8 and add has none.
    EXPECT_EQ(actions::refinement_count(ACT_FIND), 11);
    EXPECT_EQ(actions::refinement_count(ACT_WRITE), 8);
    EXPECT_EQ(actions::refinement_count(ACT_ADD), 0);
    // The words the specs use as argument types must resolve to a typeset (series!) and to a
    // datatype (integer!).
    Cell series_word = global("series!"), integer_word = global("integer!");
    EXPECT_EQ(TYPE_OF(&series_word), TYPE_TYPESET) << "the typesets the specs name";
    EXPECT_EQ(TYPE_OF(&integer_word), TYPE_DATATYPE);
}

// Each code is evaluated and its last value molded. Several cases check the value an action
// returns rather than the series it changes, for example insert answering the position just past
// what it inserted, which is "[x y]".
TEST_F(ActionEntries, TheStackEntriesConvertTheirArguments) {
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"b: [] append/part b [1 2 3] 2 b", "[1 2]"},
        {"b: [x] append/part b [1 2 3] 0 b", "[x]"},
        {"b: [x] append/dup b 0 0 b", "[x]"},
        {"b: [x] append/dup b 0 3 b", "[x 0 0 0]"},
        {"b: [x] append/only b [1 2] b", "[x [1 2]]"},
        {"append [a] 'b", "[a b]"},
        {"b: [x y] insert b 1", "[x y]"},
        {"b: [x y] insert b 1 b", "[1 x y]"},
        {"b: [x y] insert/part b [1 2 3] 2 b", "[1 2 x y]"},
        {"b: [a b c] change/part b [1] 2 b", "[1 c]"},
        {"b: [a b c] change b 9", "[b c]"},
        {"length? [a b c]", "3"},
        {"length? none", "none"},
        {"pick [a b c] true", "a"},
        {"pick [a b c] false", "b"},
        {"pick [a b c] 3", "c"},
        {"b: [a b c] poke b 2 'x", "x"},
        {"b: [a b c] poke b 2 'x b", "[a x c]"},
        {"mold/part [a b c] 3", "\"[a \""},
        {"mold/part [a b c] 0", "\"\""},
        {"mold/only [1 2]", "\"1 2\""},
        {"form [1 [2]]", "\"1 2\""},
        {"form/part \"abcdef\" 2", "\"ab\""},
        {"find [a b c b] 'b", "[b c b]"},
        {"find/last [a b c b] 'b", "[b]"},
        {"find/tail [a b c] 'b", "[c]"},
        {"find/skip [a b b a] 'a 2", "[a b b a]"},
        {"select [a 1 b 2] 'b", "2"},
        {"b: [1 2 3 4] take/last b", "4"},
        {"b: [1 2 3 4] take/part b 2", "[1 2]"},
        {"b: [3 1 2] sort b", "[1 2 3]"},
        {"sort/reverse [3 1 2]", "[3 2 1]"},
        {"b: [1 2 3] remove/part b 2 b", "[3]"},
        {"reverse [1 2 3]", "[3 2 1]"},
        {"b: [1 2] c: [3 4] swap b c b", "[3 2]"},
        {"head? next [1 2]", "false"},
        {"tail? tail [1 2]", "true"},
        {"index? skip [1 2 3] 2", "3"},
        {"back tail [1 2]", "[2]"},
        {"at [1 2 3] 2", "[2 3]"},
        {"head next [1 2]", "[1 2]"},
        {"clear next [1 2 3]", "[]"},
        {"copy/part [1 2 3] 2", "[1 2]"},
        {"copy/deep [[1]]", "[[1]]"},
        {"even? 4", "true"},
        {"odd? 4", "false"},
        {"negate 5", "-5"},
        {"absolute -3", "3"},
        {"power 2 10", "1024"},
        {"remainder 7 3", "1"},
        {"divide 7 2", "3.5"},
        {"round/to 7 5", "5"},
        {"round/floor 2.5", "2.0"},
        {"complement 0", "-1"},
        {"to integer! \"12\"", "12"},
        {"make integer! 3.7", "3"},
        {"b: [a 1] put b 'a 2 b", "[a 2]"},
        {"trim/head \"  x \"", "\"x \""},
    };
    // Each case is checked separately; the code is printed with any failure.
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
    // Arguments of the wrong type are refused with expect-arg, whether by a refinement's argument,
    // by the spec's series check or by a datatype row without the action.
    EXPECT_EQ(eval_error("copy/types [1] 5"), "script expect-arg");
    EXPECT_EQ(eval_error("append/part 1 [2] 1"), "script expect-arg") << "the spec checks the series";
    EXPECT_EQ(eval_error("add [1] 2"), "script expect-arg");
    EXPECT_EQ(eval_error("reflect [a] 5"), "script expect-arg");
}

TEST_F(ActionEntries, DispatchOnTheDatatypeAMakeOrToNames) {
    // make and to on a datatype! dispatch on the datatype it denotes.
    Cell* type = datatype_(TYPE_INTEGER);
    Cell* spec = str("42");
    Cell* r = actions::to(type, spec);
    EXPECT_EQ(mold(r), "42");
    // make given an example value uses that value's own type: integer 0 with 2.5 gives 2.
    Cell* example = int_(0);
    Cell* spec2 = test::float_(2.5);
    EXPECT_EQ(mold(actions::make(example, spec2)), "2") << "an example value dispatches on its own datatype";
}

// One value appended to a block without refinements is stored by the entry
// itself: it must leave what the datatype's action (reached here by a /dup
// of 1) leaves, whatever the block and the value.
TEST_F(ActionEntries, AppendingOneValueEqualsTheAction) {
    // The setups give an empty block, a block with room, a position inside a block, a position
    // left past the tail by clearing zz-c after taking index 3, an exact-size copy, a hash! and a
    // paren!.
    const char* setups[] = {
        "zz-b: copy []",
        "zz-b: make block! 0",
        "zz-b: next [1 2]",
        "zz-b: at zz-c: copy [1 2 3] 3 clear zz-c",
        "zz-b: copy/part [1 2 3 4] 4",
        "zz-b: make hash! [1 2]",
        "zz-b: to paren! [1]",
    };
    // The last value is zz-b itself, so a block is also appended to itself.
    const char* values[] = {"5", "\"s\"", "[6 7]", "pick [(8)] 1", "'a/b", "none", "zz-b"};
    for (const char* setup : setups) {
        for (const char* value : values) {
            std::string both[2];
            // The setup is evaluated again for each way, so the plain append and append/dup with a
            // count of 1 both start from the same state.
            for (i32 general = 0; general < 2; general++) {
                eval(setup);
                // reduce collects both what append answered and the block afterwards, so both the
                // return value and the change are compared.
                std::string code = std::string(general ? "reduce [append/dup zz-b " : "reduce [append zz-b ") +
                                   value + (general ? " 1 zz-b]" : " zz-b]");
                both[general] = eval_mold(code.c_str());
            }
            EXPECT_EQ(both[0], both[1]) << setup << " / " << value;
        }
    }
    // A block an object owns reports the change, room or no room.
    std::vector<std::string> seen;
    // The hook is a lambda without captures, so it reaches the local vector through this static
    // pointer.
    static std::vector<std::string>* reports;
    reports = &seen;
    // Each report records the action word's spelling, the index and the part.
    ownership::on_deep_change = [](const Cell*, const Cell*, const Cell*, i32 word, const Cell*, i32 index,
                                   i32 part) {
        reports->push_back(std::string(symbol::spelling(word)) + " " + std::to_string(index) + " " +
                           std::to_string(part));
    };
    // make block! 8 has room for both appends; the comment above says room or no room must report
    // alike.
    Cell* b = eval("make block! 8");
    collector::RootCell owner;
    own(b, owner.get());
    set_global("zz-b", b);
    EXPECT_EQ(eval_mold("append zz-b 1 append zz-b 2"), "[1 2]");
    // Each append reports twice, as append and then as appended, each time with its index (0, then
    // 1) and a part of 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"append 0 1", "appended 0 1", "append 1 1", "appended 1 1"}));
    // The hooks and the owner binding are undone so later tests run without them.
    restore_hooks();
    ownership::unbind(*b);
}

// find without refinements takes its own way for text in a string; every
// such call must answer what the general search answers (find/skip by 1).
// Series of other types, wide text, heads at and past the tail, empty and
// longer needles, other text types and values that are not text.
TEST_F(ActionEntries, PlainFindEqualsTheGeneralSearch) {
    // The series cover positioned and past-tail heads, the empty string, text needing wider units,
    // file, URL, tag and binary values, and a block.
    const char* series[] = {
        "\"abcABCab\"",   "next next \"xaXbxA\"", "tail \"abc\"",   "skip \"abc\" 5",
        "\"\"",           "\"caf\u00e9 CAF\u00c9\"", "\"a\u4e00b\u4e00\"", "%dir/Sub/b",
        "http://x.org/AB", "<abAB>",              "#{616263}",        "[a b \"ab\"]",
    };
    // The needles include an empty one, one longer than any series, characters, words, an integer,
    // positioned strings and bitsets, one of them complemented.
    const char* values[] = {
        "\"b\"", "\"AB\"", "\"abc\"", "\"\"", "\"zz\"", "\"\u00c9\"", "\"\u4e00b\"", "%sub",
        "<b>", "#\"B\"", "'b", "1", "tail \"ab\"", "next \"xb\"", "\"abcABCabX\"",
        "make bitset! \"bB\"", "make bitset! \"\u00c9\"", "complement make bitset! \"abcABC\"", "make bitset! \"\"",
    };
    for (const char* s : series) {
        for (const char* v : values) {
            std::string both[2];
            // try turns any error into a value, so errors are compared as well. The general way is
            // find/skip with a step of 1.
            for (i32 general = 0; general < 2; general++) {
                std::string code = std::string("zz-s: ") + s + " reduce [try [" + (general ? "find/skip" : "find") +
                                   " zz-s " + v + (general ? " 1" : "") + "] zz-s]";
                both[general] = eval_mold(code.c_str());
            }
            EXPECT_EQ(both[0], both[1]) << s << " / " << v;
        }
    }
    // The search ignores letter case: "xb" first matches "Xb", which starts at the third
    // character, so the index is 3.
    EXPECT_EQ(eval_mold("index? find \"xaXbxA\" \"xb\""), "3");
    // The search starts from "bcABC", and "Ab" matches "AB", so the answer is "ABC".
    EXPECT_EQ(eval_mold("find next \"abcABC\" \"Ab\""), "\"ABC\"");
    // Case folding also covers non-ASCII text: "fÉ" matches "fé".
    EXPECT_EQ(eval_mold("find \"caf\u00e9 CAF\u00c9\" \"f\u00c9\""), "\"f\u00e9 CAF\u00c9\"");
}

// find and select of a block without refinements take their own scan
// (block::find_plain and select_plain); /skip 1 searches the same cells by
// the general search. Every kind of word in both letter cases, integers
// against other numbers, text of two widths (whose comparison may allocate),
// nested blocks, a function value, and keys searched for as kinds or
// sequences, which go back to the general search.
TEST_F(ActionEntries, PlainBlockSearchEqualsTheGeneralSearch) {
    // The series include every word kind, numbers of several types, text of two widths, a function
    // value, an object, a tail and a past-tail position, the empty block, a paren!, a hash! and a
    // path.
    const char* series[] = {
        "[a 1 b 2 c 3]",
        "next [c 1 B 2 c 3]",
        "reduce [pick [A:] 1 'b to lit-word! \"c\" to get-word! \"C\" /c #c 7]",
        "reduce [1 1.0 2 100% #\"a\" \"a\" \"A\" <a> %a none [a 1] [c] pick [(c)] 1 'a/c #c]",
        "reduce [\"caf\u00e9\" \"CAF\u00c9\" \"\u4e00\" #\"\u00e9\" integer! [1 2] 2]",
        "reduce [:append 'c :print 1 make object! [c: 1] 'c 3]",
        "tail [a b]",
        "skip [a b] 5",
        "[]",
        "to paren! [x c y]",
        "to hash! [c 1 C 2]",
        "'p/c/q",
    };
    // Values include word kinds in both cases, numbers of several types, text, characters, blocks,
    // a datatype and a typeset, which are searched for as sequences or kinds.
    const char* values[] = {
        "'c",  "'C",       "pick [c:] 1",   "pick [:c] 1", "pick [/c] 1",  "#c",  "#C",    "1",
        "2",   "1.0",      "\"a\"",        "\"A\"",      "#\"a\"",    "<a>", "none",  "\"caf\u00c9\"",
        "\"\u4e00\"", "#\"\u00c9\"", "[c]", "[a 1]",   "integer!",  "make typeset! [word! integer!]",
        "'x",  "pick ['c] 1", "100%",
    };
    for (const char* s : series) {
        for (const char* v : values) {
            // Each series and value pair is tried with both find and select.
            for (const char* action : {"find", "select"}) {
                std::string both[2];
                // The plain call and its /skip 1 form are built the same way otherwise.
                for (i32 general = 0; general < 2; general++) {
                    std::string call = std::string(action) + (general ? "/skip" : "") + " zz-s zz-v" + (general ? " 1" : "");
                    // An error result is reduced to its id and a success to its value, so the two
                    // ways compare as plain text. zz-s shows whether the series itself changed.
                    std::string code = std::string("zz-s: ") + s + " zz-v: " + v +
                                       " zz-r: try [" + call + "] reduce [either error! = type? :zz-r [zz-r/id] [:zz-r] zz-s]";
                    both[general] = eval_mold(code.c_str());
                }
                EXPECT_EQ(both[0], both[1]) << action << " " << s << " / " << v;
            }
        }
    }
    // The refinements keep their own meanings, past the plain scan.
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        {"index? find [a A] 'A", "1"},
        {"index? find/case [a A] 'A", "2"},
        {"index? find [x a b a b] [a b]", "2"},
        {"index? find/only [x [a b] a b] [a b]", "2"},
        {"index? find [1 x] word!", "2"},
        {"select/last [a 1 a 2] 'a", "2"},
        {"select [a 1 a 2] 'a", "1"},
        {"select [a 1 c] 'c", "none"},
        {"select/skip [1 a a 2] 'a 2", "2"},
        {"find/part [a b c] 'c 2", "none"},
        {"index? find/tail [a b c] 'b", "3"},
        {"select/same reduce [b: [1] 2 copy b 3] copy b", "none"},
        {"select [1.0 x 1 y] 1", "y"},
    };
    // Each case checks a refinement or a default on its own.
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.expected) << c.code;
}

// select of a map without refinements goes to its lookup at once: the same
// answers as the typed entry's, a key with a none value among them.
TEST_F(ActionEntries, PlainMapSelectEqualsTheTypedEntry) {
    // The keys include ones differing only in letter case, a set-word, numbers of two types, a
    // character, a missing key, a block and none.
    const char* keys[] = {"'a", "'A", "pick [a:] 1", "\"b\"", "\"B\"", "1", "1.0", "#\"x\"", "'zz", "[1]", "none"};
    for (const char* k : keys) {
        std::string both[2];
        for (i32 general = 0; general < 2; general++) {
            // The map holds 'a with the value none, so a key that is present but holds none is
            // compared along with missing keys.
            std::string code = std::string("zz-m: make map! reduce ['a none \"b\" 2 1 3 #\"x\" 4] zz-r: try [") +
                               (general ? "select/skip" : "select") + " zz-m " + k + (general ? " 1" : "") +
                               "] either error! = type? :zz-r [zz-r/id] [:zz-r]";
            // Each way's answer is kept for comparison.
            both[general] = eval_mold(code.c_str());
        }
        EXPECT_EQ(both[0], both[1]) << k;
    }
    // Map keys are matched without regard to case unless /case is given.
    EXPECT_EQ(eval_mold("select make map! [b 2] 'B"), "2");
    EXPECT_EQ(eval_mold("select/case make map! [b 2] 'B"), "none");
}

// pick of a block by an integer reads the element in place; the indexes
// count from the head, negatives back from it, 0 and past either end none.
TEST_F(ActionEntries, PlainPickOfABlock) {
    // The list is indexed by n + 3 for n from -3 to 5. The series starts at b, so 1 gives b, 3
    // gives d and 4 is past the tail. -1 steps back to a and -2 goes before the head, giving none,
    // as 0 does.
    const char* expected[] = {"none", "none", "a", "none", "b", "c", "d", "none", "none"};
    // The same expectations must hold for a block, a paren!, a path and a hash!.
    for (const char* s : {"next [a b c d]", "next to paren! [a b c d]", "next 'a/b/c/d", "next to hash! [a b c d]"}) {
        for (i32 n = -3; n <= 5; n++) {
            std::string code = std::string("pick ") + s + " " + std::to_string(n);
            EXPECT_EQ(eval_mold(code.c_str()), expected[n + 3]) << code;
        }
    }
    // An element that is a block is answered as it is, not spliced.
    EXPECT_EQ(eval_mold("pick [a [1 2] c] 2"), "[1 2]");
    EXPECT_EQ(eval_mold("pick [a b] true"), "a");
    EXPECT_EQ(eval_mold("pick \"abc\" 2"), "#\"b\"");
    // skip of 5 stops at the tail of the two-element block, and pick -1 from there gives b.
    EXPECT_EQ(eval_mold("b: [a b] pick skip b 5 -1"), "b");
    // A word as index gives none here.
    EXPECT_EQ(eval_mold("pick [a b] 'x"), "none");
}

// copy without refinements takes the type's entry at once: the same copy as
// one over the whole rest by /part, a fresh series of the same type.
TEST_F(ActionEntries, PlainCopyEqualsACopyOfTheWholeRest) {
    // The series include positioned, tail, paren!, path, hash!, wide-string, binary and empty
    // cases.
    const char* series[] = {"[a [b] c]", "next [a b c]", "tail [a b]", "to paren! [a b]", "next 'a/b/c",
                            "to hash! [a 1 b 2]", "next \"ab\u00e9\"", "next #{0102}", "[]"};
    for (const char* s : series) {
        // The code also clears the copy and then shows zz-s, so a copy that still shared the
        // original's series would show up in the comparison.
        std::string plain = std::string("zz-s: ") + s + " zz-c: copy zz-s reduce [mold zz-c type? zz-c clear zz-c zz-s]";
        std::string part = std::string("zz-s: ") + s +
                           " zz-c: copy/part zz-s tail zz-s reduce [mold zz-c type? zz-c clear zz-c zz-s]";
        EXPECT_EQ(eval_mold(plain.c_str()), eval_mold(part.c_str())) << s;
    }
    // A plain copy is shallow: the inner block is shared, so appending through the copy changes b.
    EXPECT_EQ(eval_mold("b: [1 [2]] c: copy b append pick c 2 3 b"), "[1 [2 3]]");
    // The copy of a hash! still finds b by select.
    EXPECT_EQ(eval_mold("b: to hash! [a 1 b 2] c: copy b select c 'b"), "2");
}

TEST_F(ActionEntries, MissingActionsNameTheCall) {
    // Only the report's first line, naming the action, the type and the argument, is compared.
    std::string r = eval_report("add \"a\" 1");
    EXPECT_EQ(r.substr(0, r.find('\n')), "*** Script Error: add does not allow string! for its value1 argument");
    // The datatype's row lacks it: the dispatch itself refuses.
    Cell* b = stack::push_slot();
    cell::init(b, TYPE_UNSET);
    zir::block::make_at(b, 1);
    // add is absent from the block row, so the dispatch itself raises expect-arg.
    EXPECT_EQ(error_of([&] { actions::get_action_of(b, ACT_ADD); }), "script expect-arg");
    // The same through the inline lookup the stack entries use, which answers
    // the row's own entry when there is one.
    EXPECT_EQ(error_of([&] { actions::get<action::Generic>(b, ACT_ADD); }), "script expect-arg");
    // When the row has the action, the inline lookup answers the row's own entry.
    EXPECT_EQ(actions::get<action::Generic>(b, ACT_SELECT), datatype::table[TYPE_BLOCK][ACT_SELECT - 1]);
}

// Stands in for the port actor hook: for a port it answers its own address as the entry for append
// and null for every other slot; for any other value it answers null.
action::Generic fake_entry(const Cell* port, u32 slot) {
    if (TYPE_OF(port) != TYPE_PORT) return nullptr;
    return slot == ACT_APPEND ? reinterpret_cast<action::Generic>(&fake_entry) : nullptr;
}

TEST_F(ActionEntries, PortsWithAHandleActorTakeTheirOwnEntries) {
    // The hook is saved here and put back at the end so other tests see the usual routing.
    auto saved = actions::port_actor_entry;
    actions::port_actor_entry = fake_entry;
    Cell port;
    cell::init(&port, TYPE_PORT);
    // The port's append goes to the hook's entry, not the datatype row.
    EXPECT_EQ(actions::get_action(TYPE_PORT, &port, ACT_APPEND), reinterpret_cast<action::Generic>(&fake_entry));
    // The inline lookup the stack entries use leaves a port to the routed way.
    EXPECT_EQ(actions::get<action::Generic>(&port, ACT_APPEND), reinterpret_cast<action::Generic>(&fake_entry));
    // Slots below append always use the datatype's own row.
    EXPECT_EQ(error_of([&] { actions::get_action(TYPE_PORT, &port, ACT_ADD); }), "script expect-arg");
    actions::port_actor_entry = saved;
}

TEST_F(ActionEntries, ThePathActionsErrors) {
    // p is the first element of the path a/b/c.
    Cell* path = read_block("a/b/c");
    Cell p = *zir::block::cell_at(path->w2, 0);
    Cell* none = none_();
    Cell* sel = test::word("c");
    // With index 1 the error records the part of the path that produced the value, which molds as
    // "a/b".
    LanguageError e = raised([&] { actions::get_action_checked(none, ACT_EVAL_PATH, &p, sel, 1); });
    EXPECT_EQ(std::string(e.id), "bad-path-type");
    EXPECT_EQ(mold(&e.args[2]), "a/b") << "the path that produced the value";
    // Without a path value (null, index 0) the error is the other one, bad-path-type2.
    LanguageError f = raised([&] { actions::get_action_checked(none, ACT_EVAL_PATH, nullptr, sel, 0); });
    EXPECT_EQ(std::string(f.id), "bad-path-type2");
}

TEST_F(ActionEntries, ComparisonsOfFunctionValues) {
    // Native and action values compare equal only to themselves. Ordering them is an
    // invalid-compare error.
    EXPECT_EQ(eval_mold(":add = :add"), "true");
    EXPECT_EQ(eval_mold(":add = :subtract"), "false");
    EXPECT_EQ(eval_mold(":loop = :loop"), "true");
    EXPECT_EQ(eval_mold(":loop = :if"), "false");
    EXPECT_EQ(eval_error(":add < :subtract"), "script invalid-compare");
    // A user function defined with def is equal to itself as well.
    def("zz-f", "[]", "[]");
    EXPECT_EQ(eval_mold(":zz-f = :zz-f"), "true");
}

// --- Fast operators ------------------------------------------------------------------

TEST_F(ActionEntries, FastOperatorsEqualTheActions) {
    // The same word cell is passed as name to every fast operator call below.
    Cell* name = stack::push(word::load("+"));
    struct Case {
        i32 op;
        Cell a, b;
    };
    // Helpers that build integer and float cells by value for the case table.
    auto I = [](i32 v) { Cell c; integer::make_at(&c, v); return c; };
    auto F = [](double v) { Cell c; cell::init(&c, TYPE_FLOAT); cell::set_float(&c, v); return c; };
    // The cases include 32-bit overflow (max + 1, min - 1, 65536 * 65536 and min * -1), float
    // overflow, the bit operations and mixed integer/float operands. The test requires only that
    // the fast way and the action agree.
    std::vector<Case> cases = {
        {MATH_ADD, I(2147483647), I(1)},      {MATH_SUBTRACT, I(-2147483647 - 1), I(1)},
        {MATH_MULTIPLY, I(65536), I(65536)},  {MATH_MULTIPLY, I(-2147483647 - 1), I(-1)},
        {MATH_ADD, I(-5), I(3)},              {MATH_AND, I(12), I(10)},
        {MATH_OR, I(12), I(3)},               {MATH_XOR, I(-1), I(5)},
        {MATH_ADD, F(0.1), F(0.2)},           {MATH_MULTIPLY, F(1e308), F(10)},
        {MATH_ADD, I(1), F(0.5)},             {MATH_SUBTRACT, F(0.5), I(1)},
    };
    // Indexed by the case's op; the two zeros are ops that no case here uses.
    const u32 slots[8] = {ACT_ADD, ACT_SUBTRACT, ACT_MULTIPLY, 0, 0, ACT_OR_T, ACT_AND_T, ACT_XOR_T};
    for (const Case& c : cases) {
        // Each fast call must push exactly one result, at the old top.
        Cell* fast = stack::top;
        fast_op::math(c.op, name, &c.a, &c.b);
        EXPECT_EQ(stack::top, fast + 1);
        // The action through its stack entry.
        Cell* args = stack::push(&c.a);
        stack::push(&c.b);
        Cell* saved = stack::arguments;
        stack::arguments = args;
        actions::call_star(slots[c.op]);
        stack::arguments = saved;
        EXPECT_EQ(mold(fast), mold(args)) << mold(&c.a) << " op " << c.op << " " << mold(&c.b);
        EXPECT_EQ(TYPE_OF(fast), TYPE_OF(args));
        // Dropping everything back to the fast result's slot leaves the stack as it was for the
        // next case.
        stack::top = fast;
    }
    Cell* base = stack::top;
    Cell three = I(3);
    // The integer operand is given as a plain number: 3 + 4 is written at base.
    fast_op::math_int(MATH_ADD, name, &three, 4);
    EXPECT_EQ(mold(base), "7");
    // This multiplies the value on top in place: 7 * 2147483647 = 15032385529, which does not fit
    // in 32 bits, so the answer is the float 15032385529.0.
    fast_op::math_top_int(MATH_MULTIPLY, name, 2147483647);
    EXPECT_EQ(mold(base), "15032385529.0");
    EXPECT_EQ(stack::top, base + 1);
    stack::top = base;
    Cell s = *str("a");
    // The checkpoint restores the stack after the error, because the slow path's frame is left for
    // the catcher.
    stack::Checkpoint cp;
    EXPECT_EQ(error_of([&] { fast_op::math_int(MATH_ADD, name, &s, 1); }), "script expect-arg");
    cp.restore();   // the slow path's frame is left for the catcher
}

TEST_F(ActionEntries, FastComparisons) {
    // The results of the pushing comparisons land at base and base + 1.
    Cell* name = stack::push(word::load("<"));
    Cell* base = stack::top;
    Cell a, b;
    integer::make_at(&a, -2147483647 - 1);
    integer::make_at(&b, 2147483647);
    // The smallest 32-bit integer is less than the largest.
    fast_op::compare(COMP_LESSER, name, &a, &b);
    EXPECT_EQ(mold(base), "true");
    fast_op::compare_int(COMP_GREATER_EQUAL, name, &a, -2147483647 - 1);
    EXPECT_EQ(mold(base + 1), "true");
    // The _test variants answer a bool and push nothing, so the top stays at base + 2.
    EXPECT_FALSE(fast_op::compare_test(COMP_EQUAL, name, &a, &a, true));
    EXPECT_TRUE(fast_op::compare_int_test(COMP_NOT_EQUAL, name, &a, 5, false));
    EXPECT_EQ(stack::top, base + 2) << "the tests leave nothing";
    Cell f;
    cell::init(&f, TYPE_FLOAT);
    cell::set_float(&f, 1.5);
    // An integer against a float goes through the general comparison; the result lands at base +
    // 2.
    fast_op::compare(COMP_LESSER, name, &a, &f);
    EXPECT_EQ(mold(base + 2), "true") << "through the comparison";
    Cell* saved = stack::arguments;
    // An integer is pushed at the arguments slot so compare_int_flag has a slot to write its
    // result into. The check reads that slot, and the arguments pointer is restored afterwards.
    stack::arguments = stack::top;
    int_(0);
    EXPECT_TRUE(fast_op::compare_int_flag(COMP_LESSER_EQUAL, name, &b, 2147483647));
    EXPECT_EQ(mold(stack::arguments), "true");
    stack::arguments = saved;
}

// Every op from 0 to 6 is checked against C++'s own operators for each pair, including the
// extremes. COMP_SAME, outside that range, must act as equality.
TEST(FastOp, IntegerComparisonsForEveryOperationAndOrder) {
    const i32 values[] = {-2147483647 - 1, -1, 0, 1, 2147483647};
    for (i32 a : values) {
        for (i32 b : values) {
            const bool expected[7] = {a == b, a != b, a == b, a < b, a <= b, a > b, a >= b};
            for (i32 op = 0; op < 7; op++)
                EXPECT_EQ(fast_op::compare_integers(a, b, op), expected[op]) << a << " op " << op << " " << b;
            EXPECT_EQ(fast_op::compare_integers(a, b, COMP_SAME), a == b) << "others test equality";
        }
    }
}

TEST_F(ActionEntries, FastSelectionAndNavigation) {
    Cell* name = stack::push(word::load("blk"));
    Cell* b = read_block("a b c");
    Cell* base = stack::top;
    // Index positions 1 to 3 give a, b and c. -1, 0 and 4 give none, each result pushed on the
    // stack.
    for (i32 n : {-1, 0, 1, 3, 4}) {
        fast_op::path_int(b, n, name);
        std::string expected = n >= 1 && n <= 3 ? std::string(1, char('a' + n - 1)) : "none";
        EXPECT_EQ(mold(stack::top - 1), expected) << n;
    }
    stack::top = base;
    // A copy of b with index 3 sits at the tail of the three-element block.
    Cell* at_tail = stack::push(b);
    at_tail->w1 = 3;
    struct Case {
        const Cell* series;
        i32 op;
        const char* result;
    } cases[] = {
        {b, fast_op::SERIES_LENGTH_Q, "3"},       {at_tail, fast_op::SERIES_LENGTH_Q, "0"},
        {b, fast_op::SERIES_INDEX_Q, "1"},        {at_tail, fast_op::SERIES_TAIL_Q, "true"},
        {b, fast_op::SERIES_HEAD_Q, "true"},      {at_tail, fast_op::SERIES_NEXT, "[]"},
        {b, fast_op::SERIES_BACK, "[a b c]"},     {at_tail, fast_op::SERIES_BACK, "[c]"},
        {at_tail, fast_op::SERIES_HEAD, "[a b c]"}, {b, fast_op::SERIES_TAIL, "[]"},
    };
    for (const Case& c : cases) {
        Cell* out = stack::top;
        fast_op::series_op(c.series, c.op, name);
        EXPECT_EQ(mold(out), c.result) << c.op;
        // The same through the action.
        stack::top = out;
        // Indexed by the fast operation number; slot 0 is unused.
        const u32 slots[] = {0, ACT_LENGTH_Q, ACT_INDEX_Q, ACT_HEAD_Q, ACT_TAIL_Q, ACT_NEXT, ACT_BACK, ACT_HEAD, ACT_TAIL};
        Cell* args = stack::push(c.series);
        Cell* saved = stack::arguments;
        stack::arguments = args;
        // Each operation is run again through the action's stack entry, which leaves its result in
        // the args slot.
        actions::call_star(slots[c.op]);
        stack::arguments = saved;
        EXPECT_EQ(mold(args), c.result) << "action " << c.op;
        stack::top = out;
    }
    Cell* s = str("abc");
    // A string is not handled by the block fast path; it goes through its own path action, so
    // position 2 gives the character b.
    fast_op::path_int(s, 2, name);
    EXPECT_EQ(mold(stack::top - 1), "#\"b\"") << "other datatypes through their path action";
    fast_op::series_op(s, fast_op::SERIES_LENGTH_Q, name);
    EXPECT_EQ(mold(stack::top - 1), "3");
}

}  // namespace
}  // namespace zir
