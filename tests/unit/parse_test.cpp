// The parse dialect: every keyword over string, binary and block input, the
// engine's errors, re-entrancy, and rules and inputs changed by parens.
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "eval_support.hpp"
#include "evaluator/parse.hpp"
#include "runtime/collector.hpp"

namespace zir {
namespace parse_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct Parse : EvalTest {};

struct Case {
    const char* code;
    const char* expected;   // the mold of the result
};

void check_table(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string error = eval_error(c.code);
        if (!error.empty()) {
            ADD_FAILURE() << c.code << " raised " << error;
            continue;
        }
        EXPECT_EQ(eval_mold(c.code), c.expected) << c.code;
    }
}

TEST_F(Parse, Basics) {
    check_table({
        {"parse [] []", "true"},
        {"parse [a] []", "false"},
        {"parse \"abc\" [\"ab\"]", "false"},
        {"parse \"abc\" [\"abc\"]", "true"},
        {"parse \"ABC\" [\"abc\"]", "true"},
        {"parse/case \"ABC\" [\"abc\"]", "false"},
        {"parse \"aaa\" [some \"a\"]", "true"},
        {"parse \"\" [some \"a\"]", "false"},
        {"parse \"\" [any \"a\"]", "true"},
        {"parse \"ab\" [[\"a\" \"c\"] | \"ab\"]", "true"},
        {"parse \"\" [\"\"]", "true"},
        {"parse \"a\" [\"a\" \"\"]", "true"},
        {"parse \"abc\" [skip skip skip]", "true"},
        {"parse \"ab\" [skip skip skip]", "false"},
        {"c: pick \"A\" 1 parse \"a\" [c]", "true"},
        {"c: pick \"A\" 1 parse/case \"a\" [c]", "false"},
        {"c: pick \"a\" 1 parse/case \"a\" [c]", "true"},
        {"t: to tag! \"b\" parse \"<b>x\" [t \"x\"]", "true"},
        {"t: to tag! \"b\" parse \"<b>x\" [thru t \"x\"]", "true"},
        {"t: to tag! \"b\" parse \"b>x\" [t \"x\"]", "false"},
        {"parse [a b] ['a 'b]", "true"},
        {"parse [a b] [word! word!]", "true"},
        {"parse [1 \"x\"] [integer! string!]", "true"},
        {"parse [1 \"x\"] [integer! integer!]", "false"},
        {"parse [1 2] [2 integer!]", "true"},
        {"parse [1 x] [integer! any-word!]", "true"},
        {"parse \"abc\" [\"a\" none \"bc\"]", "true"},
    });
}

TEST_F(Parse, Repetitions) {
    check_table({
        {"parse \"aab\" [some \"a\" \"b\"]", "true"},
        {"parse \"b\" [some \"a\" \"b\"]", "false"},
        {"parse \"b\" [any \"a\" \"b\"]", "true"},
        {"parse \"ab\" [opt \"x\" \"ab\"]", "true"},
        {"parse \"aaa\" [2 \"a\"]", "false"},
        {"parse \"aaa\" [2 3 \"a\"]", "true"},
        {"parse \"aaaa\" [2 3 \"a\"]", "false"},
        {"parse \"a\" [0 \"b\" \"a\"]", "true"},
        {"parse \"a\" [0 0 \"b\" \"a\"]", "true"},
        {"parse \"abab\" [2 [\"a\" \"b\"]]", "true"},
        {"parse \"ababab\" [1 2 [\"a\" \"b\"] \"ab\"]", "true"},
        {"parse \"aaa\" [some [\"a\"]]", "true"},
        {"parse \"aaa\" [any [\"a\" | \"b\"]]", "true"},
        {"parse \"x\" [any [\"\"] \"x\"]", "true"},
        {"parse \"aaa\" [any [\"a\" break]]", "false"},
        {"parse \"a\" [any [\"a\" break]]", "true"},
        {"parse \"aab\" [any [\"a\" | reject] \"b\"]", "true"},
        {"parse \"aaa\" [while [\"a\"]]", "true"},
        {"parse \"aaa\" [some skip]", "true"},
        {"parse \"a1b2\" [some [skip skip]]", "true"},
        {"a: pick \"a\" 1 b: pick \"b\" 1 parse \"aaab\" [some a b]", "true"},
        {"a: pick \"A\" 1 parse \"aaab\" [some a \"b\"]", "true"},
        {"a: pick \"A\" 1 parse/case \"aaab\" [some a \"b\"]", "false"},
        {"n: 2 parse \"aa\" [1 n \"a\"]", "true"},
        {"r: [\"a\"] parse \"aaa\" [some r]", "true"},
        {"r: \"a\" parse \"aaa\" [some r]", "true"},
        {"d: make bitset! \"0123456789\" parse \"123\" [some d]", "true"},
        {"d: make bitset! \"0123456789\" parse \"12a\" [some d]", "false"},
        {"parse [1 2 3] [some integer!]", "true"},
        {"parse [a a a] [some 'a]", "true"},
        {"parse [a a b] [some 'a 'b]", "true"},
        // A repetition that falls short of its minimum consumes nothing.
        {"parse \"aab\" [opt 3 \"a\" \"aab\"]", "true"},
        {"parse \"aab\" [opt 3 [\"a\"] \"aab\"]", "true"},
        {"parse \"abcde\" [some 3 [skip]]", "false"},
        {"parse \"abcdef\" [some 3 [skip]]", "true"},
    });
}

TEST_F(Parse, Keywords) {
    check_table({
        {"parse \"abc\" [to \"c\" \"c\"]", "true"},
        {"parse \"abc\" [thru \"b\" \"c\"]", "true"},
        {"parse \"abc\" [to \"x\"]", "false"},
        {"parse \"abc\" [to end]", "true"},
        {"parse \"abc\" [thru end]", "true"},
        {"c: pick \"C\" 1 parse \"abc\" [to c skip]", "true"},
        {"c: pick \"C\" 1 parse/case \"abc\" [to c skip]", "false"},
        {"parse \"aBc\" [thru \"b\" \"c\"]", "true"},
        {"parse/case \"aBc\" [thru \"b\" \"c\"]", "false"},
        {"parse \"abcd\" [to [\"c\" | \"d\"] \"cd\"]", "true"},
        {"parse \"abcd\" [thru [\"c\" | \"d\"] \"d\"]", "true"},
        {"parse \"abc\" [to [\"x\"]]", "false"},
        {"parse \"ab\" [to [end]]", "true"},
        {"parse [1 a 2] [to 'a 'a integer!]", "true"},
        {"parse [1 a 2] [thru word! integer!]", "true"},
        {"parse \"a\" [ahead \"a\" \"a\"]", "true"},
        {"parse \"a\" [not \"b\" \"a\"]", "true"},
        {"parse \"a\" [not \"a\" \"a\"]", "false"},
        {"parse \"a\" [opt not \"a\" \"a\"]", "true"},
        {"parse \"a\" [fail \"a\"]", "false"},
        {"parse \"a\" [fail | \"a\"]", "true"},
        {"parse \"A\" [case false \"a\"]", "true"},
        {"parse \"A\" [case true \"a\"]", "false"},
        {"parse/case \"A\" [case false \"a\"]", "true"},
        {"parse \"Aa\" [case true \"A\" \"A\"]", "true"},
        {"parse \"a\" [quote \"a\"]", "true"},
        {"parse [x] [quote x]", "true"},
        {"parse [1] [quote 1]", "true"},
        {"parse [[a]] [quote [a]]", "true"},
        {"parse \"ab\" [\"a\" end]", "false"},
        {"parse \"ab\" [\"ab\" end]", "true"},
        {"parse \"a\" [if (true) \"a\"]", "true"},
        {"parse \"a\" [if (false) \"a\" | skip]", "true"},
        {"parse \"a\" [if (none) \"a\"]", "false"},
        {"parse [1 [2]] [integer! into [integer!]]", "true"},
        {"parse [1 [2 3]] [integer! into [integer!]]", "false"},
        {"parse [[\"ab\"]] [into [into [\"a\" \"b\"]]]", "true"},
        {"parse [x] [into [skip]]", "false"},
        {"r: [integer!] parse [[1]] [into r]", "true"},
    });
}

TEST_F(Parse, CopySetAndWordPositions) {
    EXPECT_EQ(eval_mold("parse \"abc\" [copy x to \"c\" skip] x"), "\"ab\"");
    EXPECT_EQ(eval_mold("parse \"abc\" [set x skip to end] x = pick \"a\" 1"), "true");
    EXPECT_EQ(eval_mold("parse to binary! \"ab\" [set x skip skip] x"), "97");
    EXPECT_EQ(eval_mold("parse [1 2] [set x integer! skip] x"), "1");
    EXPECT_EQ(eval_mold("parse [1 2] [set x opt string! to end] x"), "none");
    EXPECT_EQ(eval_mold("parse [1 2 3] [skip copy x 2 skip] x"), "[2 3]");
    EXPECT_EQ(eval_mold("parse to binary! \"abc\" [skip copy x to end] x = to binary! \"bc\""), "true");
    EXPECT_EQ(eval_mold("parse \"abc\" [skip p: to end] p"), "\"bc\"");
    EXPECT_EQ(eval_mold("parse \"abc\" [skip p: skip :p \"bc\"]"), "true");
    EXPECT_EQ(eval_mold("s: \"abc\" parse s [to end :s \"abc\"]"), "true");
    EXPECT_EQ(eval_mold("parse \"ab\" [copy x [\"a\" | \"b\"] copy y skip] append x y"), "\"ab\"");
    EXPECT_EQ(eval_error("o: \"xyz\" parse \"abc\" [:o]"), "script parse-invalid-ref");
}

// A word whose value is a word, as the sub-rule of a command, is matched
// literally, also on every later round of a repetition or a to/thru search
// (they run the sub-rule again from the command); at the top level, and after
// keep, it stays an invalid rule.
TEST_F(Parse, WordValuedSubRulesOnEveryRound) {
    check_table({
        {"w: 'x parse [x] [opt w]", "true"},
        {"w: 'x parse [x] [some w]", "true"},
        {"w: 'x parse [x x x] [some w]", "true"},
        {"w: 'x parse [x x y] [some w 'y]", "true"},
        {"w: 'x parse [x x] [2 w]", "true"},
        {"w: 'x parse [x x x] [1 3 w]", "true"},
        {"w: 'x parse [x y] [any w 'y]", "true"},
        {"w: 'x parse [x x] [while w]", "true"},
        {"w: 'x parse [y] [some w]", "false"},
        {"w: 'x parse [y y x z] [to w 2 skip]", "true"},
        {"w: 'x parse [y y x z] [thru w 'z]", "true"},
        {"w: 'x parse [y y] [to w]", "false"},
        {"w: 'x cb: func [e m r i s] [true] parse/trace [x x] [some w] :cb", "true"},
        {"w: 'x cb: func [e m r i s] [true] parse/trace [y x] [thru w] :cb", "true"},
    });
    EXPECT_EQ(eval_error("w: 'x parse [x] [w]"), "script parse-rule");
    EXPECT_EQ(eval_error("w: 'x parse [x x] [some [w]]"), "script parse-rule");
    EXPECT_EQ(eval_error("w: 'x parse [x] [collect [keep w]]"), "script parse-rule");
    EXPECT_EQ(eval_error("w: 'x parse [x x] [collect [some [keep w]]]"), "script parse-rule");
}

TEST_F(Parse, Collect) {
    check_table({
        {"parse [1 2] [collect [keep integer! keep integer!]]", "[1 2]"},
        {"parse \"ab\" [collect [keep to end]]", "[\"ab\"]"},
        {"b: parse \"abc\" [collect [keep skip keep pick 2 skip]] append append append copy \"\" b/1 b/2 b/3", "\"abc\""},
        {"length? parse \"abc\" [collect [keep skip keep pick 2 skip]]", "3"},
        {"parse [1 2 3] [collect [keep 3 integer!]]", "[[1 2 3]]"},
        {"parse [1 2 3] [collect [keep pick 3 integer!]]", "[1 2 3]"},
        {"parse [1] [collect [keep (1 + 1) skip]]", "[2]"},
        {"parse [1] [collect [keep pick ([a b]) skip]]", "[a b]"},
        {"parse [1] [collect [keep ([a b]) skip]]", "[[a b]]"},
        {"parse [1 2] [collect [keep integer! collect [keep integer!]]]", "[1 [2]]"},
        {"parse \"ab\" [collect [keep copy x skip skip]]", "[\"a\"]"},
        {"parse [1 2] [collect [some [keep integer!]]]", "[1 2]"},
        {"parse [1 2] [collect set x [keep integer! keep integer!]]", "true"},
        {"parse [1 2] [collect set x [keep integer! keep integer!]] x", "[1 2]"},
        {"b: copy [z] parse [1 2] [collect into b [keep integer! keep integer!]] b", "[1 2 z]"},
        {"b: copy [z] parse [1 2] [collect after b [keep integer! keep integer!]] b", "[z 1 2]"},
        {"s: copy \"\" parse \"abc\" [collect into s [keep skip keep 2 skip]] s", "\"abc\""},
        {"parse [1 2] [collect [keep integer!] skip]", "[1]"},
    });
    EXPECT_EQ(eval_error("parse [1] [keep skip]"), "script parse-keep");
    EXPECT_EQ(eval_error("b: [1] parse b [collect into b [keep skip]]"), "script parse-into-bad");
    EXPECT_EQ(eval_error("b: 5 parse [1] [collect into b [keep skip]]"), "script parse-into-type");
    EXPECT_EQ(eval_error("b: to binary! \"a\" parse \"a\" [collect into b [keep skip]]"), "script parse-into-type");
}

TEST_F(Parse, Modifying) {
    check_table({
        {"parse s: \"aXb\" [skip remove \"X\" skip]", "true"},
        {"parse s: \"aXb\" [skip remove \"X\" skip] s", "\"ab\""},
        {"parse s: \"ab\" [skip insert \"X\" skip] s", "\"aXb\""},
        {"parse s: \"ab\" [skip insert \"X\" skip]", "true"},
        {"parse s: [1 2] [skip insert [a b] skip] s", "[1 a b 2]"},
        {"parse s: [1 2] [skip insert only [a b] skip] s", "[1 [a b] 2]"},
        {"parse s: \"ab\" [p: skip insert p \"X\" skip] s", "\"Xab\""},
        {"parse s: \"abc\" [change \"b\" \"XY\" | skip change \"b\" \"XY\" \"c\"] s", "\"aXYc\""},
        {"parse s: \"abc\" [skip change skip \"XY\" \"c\"]", "true"},
        {"parse s: \"abc\" [skip p: skip change p \"Z\" \"c\"] s", "\"aZc\""},
        {"parse s: [1 2 3] [skip change integer! (10 * 10) skip] s", "[1 100 3]"},
        {"parse s: [1 2 3] [skip change only integer! [a] skip] s", "[1 [a] 3]"},
        {"comma: pick \",\" 1 parse s: \"a,b,c\" [any [remove comma | skip]] s", "\"abc\""},
        {"parse s: \"abc\" [p: to end remove p] s", "\"\""},
        {"x: \"Q\" parse s: \"ab\" [skip insert x skip] s", "\"aQb\""},
        {"parse s: \"ab\" [skip insert (\"Q\") skip] s", "\"aQb\""},
    });
    EXPECT_EQ(eval_error("parse s: \"ab\" [skip insert s]"), "script parse-rule");
    EXPECT_EQ(eval_error("parse \"ab\" [change]"), "script parse-end");
    EXPECT_EQ(eval_error("parse \"ab\" [change skip]"), "script parse-end");
    EXPECT_EQ(eval_error("parse \"ab\" [remove a/b]"), "script parse-rule");
}


// A break or reject stops the repetition around it and no other: outside
// any repetition it only ends its block, and a repetition further on runs
// all its rounds.
TEST_F(Parse, BreakStopsOnlyTheRepetitionAroundIt) {
    check_table({
        {"parse \"abbbc\" [[\"a\" break] some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [skip [[break]] some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [to [\"b\" break] some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [thru [\"a\" break] some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [copy x [\"a\" break] some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [ahead [\"a\" break] skip some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [skip remove [break] some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [skip case true [break] some [\"b\"] \"c\"]", "true"},
        {"parse \"abbbc\" [skip [reject] | skip some [\"b\"] \"c\"]", "true"},
        // The repetition around the break stops, not one opened after it.
        {"parse \"abbx\" [some [[\"a\" break] some [\"b\"]] \"x\"]", "true"},
        {"parse \"abbxabb\" [some [[\"a\" break] some [\"b\"]] \"x\" \"abb\"]", "true"},
        {"parse \"aaa\" [some [opt [\"a\" break]]]", "true"},
        {"parse \"aaa\" [any [\"a\" break] \"aa\"]", "true"},
        {"parse \"aaa\" [some [\"a\" reject]]", "false"},
        {"parse \"aabab\" [while [\"a\" | \"b\" break] \"ab\"]", "true"},
    });
}

// The value of a change comes after its whole sub-rule, which may take more
// than one cell: a count with its rule, a keyword with its own, a word.
TEST_F(Parse, ChangeValueFollowsTheWholeSubRule) {
    check_table({
        {"parse s: \"abcdef\" [change 2 skip \"X\" to end] s", "\"Xcdef\""},
        {"parse s: \"abcdef\" [change 2 3 skip \"X\" to end] s", "\"Xdef\""},
        {"parse s: \"aaab\" [change 2 4 \"a\" \"X\" \"b\"] s", "\"Xb\""},
        {"parse s: \"aaab\" [change some \"a\" \"X\" \"b\"] s", "\"Xb\""},
        {"parse s: \"aaab\" [change any [\"a\"] \"X\" \"b\"] s", "\"Xb\""},
        {"parse s: \"aaab\" [change to \"b\" \"X\" \"b\"] s", "\"Xb\""},
        {"parse s: \"aaab\" [change copy x 3 skip \"X\" \"b\"] reduce [s x]", "[\"Xb\" \"aaa\"]"},
        {"parse s: \"aaab\" [change only 2 skip \"X\" to end] s", "\"Xab\""},
        {"r: [2 skip] parse s: \"aaab\" [change r \"X\" to end] s", "\"Xab\""},
        {"parse s: \"aaab\" [change 2 \"x\" \"X\" | to end] s", "\"aaab\""},
        {"parse s: [1 2 3] [change 2 integer! [a] integer!] s", "[a 3]"},
        {"parse s: [1 2 3] [change only 2 integer! [a] integer!] s", "[[a] 3]"},
        {"parse s: [1 2 3 4 5 6] [3 skip change 2 skip ([X]) to end] s", "[1 2 3 X 6]"},
        // The value's paren cuts the input short of what the sub-rule matched.
        {"parse s: [1 2 3 4 5 6] [3 skip change 2 skip (clear skip s 4 [X]) to end] s", "[1 2 3 X]"},
        {"parse s: \"abcdef\" [3 skip change 2 skip (clear skip s 4 \"X\") to end] s", "\"abcX\""},
    });
    EXPECT_EQ(eval_error("parse \"ab\" [change 2 skip]"), "script parse-end");
}
TEST_F(Parse, Errors) {
    struct E {
        const char* code;
        const char* id;
        const char* report;
    };
    const E cases[] = {
        {"parse \"a\" [a/b]", "script parse-rule", "PARSE - invalid rule or usage of rule: a/b"},
        {"w: 'x parse \"a\" [w]", "script parse-rule", "PARSE - invalid rule or usage of rule: x"},
        {"parse \"a\" [3 2 \"a\"]", "script parse-rule", "PARSE - invalid rule or usage of rule: 3"},
        {"parse \"a\" [2]", "script parse-rule", "PARSE - invalid rule or usage of rule: 2"},
        {"parse \"a\" [-1 \"a\"]", "script out-of-range", "value out of range: -1"},
        {"parse \"a\" [1 -2 \"a\"]", "script out-of-range", "value out of range: -2"},
        {"parse \"a\" [to]", "script parse-end", "PARSE - unexpected end of rule after: to"},
        {"parse \"a\" [thru]", "script parse-end", "PARSE - unexpected end of rule after: thru"},
        {"parse \"a\" [some]", "script parse-end", "PARSE - unexpected end of rule after: some"},
        {"parse \"a\" [copy x]", "script parse-end", "PARSE - unexpected end of rule after: copy"},
        {"parse \"a\" [set]", "script parse-end", "PARSE - unexpected end of rule after: set"},
        {"parse \"a\" [not]", "script parse-end", "PARSE - unexpected end of rule after: not"},
        {"parse \"a\" [ahead]", "script parse-end", "PARSE - unexpected end of rule after: ahead"},
        {"parse \"a\" [while]", "script parse-end", "PARSE - unexpected end of rule after: while"},
        {"parse \"a\" [if]", "script parse-end", "PARSE - unexpected end of rule after: if"},
        {"parse \"a\" [if \"a\"]", "script parse-end", "PARSE - unexpected end of rule after: if"},
        {"parse \"a\" [quote]", "script parse-end", "PARSE - unexpected end of rule after: quote"},
        {"parse \"a\" [insert]", "script parse-end", "PARSE - unexpected end of rule after: insert"},
        {"parse \"a\" [case]", "script parse-end", "PARSE - unexpected end of rule after: case"},
        {"parse \"a\" [collect set]", "script parse-end", "PARSE - unexpected end of rule after: collect"},
        {"parse \"a\" [collect []]", "", ""},
        {"parse [a] [into]", "script parse-end", "PARSE - unexpected end of rule after: into"},
        {"parse [a] [into \"x\"]", "script parse-end", "PARSE - unexpected end of rule after: into"},
        {"parse \"a\" [into [skip]]", "script parse-block", "PARSE - input must be of any-block! type: \"a\""},
        {"parse \"a\" [string!]", "script parse-unsupported",
         "PARSE - matching by datatype not supported for any-string! input"},
        {"parse \"a\" [keep skip]", "script parse-keep", "PARSE - KEEP is used without a wrapping COLLECT"},
        {"parse \"a\" [nothing-here]", "script no-value", "nothing-here has no value"},
        {"parse \"a\" [to 1.5]", "script parse-rule", "PARSE - invalid rule or usage of rule: 1.5"},
        {"parse/part \"abc\" [to end] \"abc\"", "script invalid-refine-arg", "invalid part argument: \"abc\""},
    };
    for (const E& c : cases) {
        EXPECT_EQ(eval_error(c.code), c.id) << c.code;
        std::string report = eval_report(c.code);
        report = report.substr(0, report.find('\n'));
        if (report.rfind("*** ", 0) == 0) report = report.substr(report.find(": ") + 2);
        EXPECT_EQ(report, c.report) << c.code;
    }
    // The stacks are clean after every error: a parse works afterwards.
    EXPECT_EQ(eval_mold("parse \"ab\" [some skip]"), "true");
    EXPECT_EQ(parse::rule_head, 0);
    EXPECT_EQ(parse::input_head, 0);
}

TEST_F(Parse, Part) {
    check_table({
        {"parse/part \"abc\" [\"ab\"] 2", "true"},
        {"parse/part \"abc\" [\"abc\"] 2", "false"},
        {"parse/part \"abc\" [to end] 2", "true"},
        {"parse/part \"abc\" [some skip] 2", "true"},
        {"parse/part \"abc\" [copy x to end] 2 x", "\"ab\""},
        {"parse/part \"abc\" [\"ab\" end] 2", "true"},
        {"parse/part \"abc\" [] 0", "false"},
        {"parse/part \"\" [\"x\"] 0", "true"},
        {"parse/part \"abc\" [] -1", "false"},
        {"s: \"abc\" parse/part s [\"ab\"] next next s", "true"},
        {"s: next next \"abcd\" parse/part s [] 0", "true"},
        {"s: next next \"abcd\" parse/part s [skip] 0", "false"},
        {"parse/part \"abc\" [thru \"c\"] 2", "false"},
        {"parse/part [[1 2] 3] [into [integer! integer!]] 1", "true"},
    });
}

TEST_F(Parse, BinaryInput) {
    check_table({
        {"parse to binary! \"ab\" [(to binary! \"a\") \"b\"]", "false"},
        {"a: to binary! \"a\" parse to binary! \"ab\" [a \"b\"]", "true"},
        {"parse to binary! \"ab\" [\"ab\"]", "true"},
        {"a: pick \"a\" 1 b: pick \"b\" 1 parse to binary! \"ab\" [a b]", "true"},
        {"b: pick \"b\" 1 parse to binary! \"abc\" [thru b skip]", "true"},
        {"abc: make bitset! \"abc\" parse to binary! \"abc\" [some abc]", "true"},
        {"parse to binary! \"12 abc\" [integer! skip word!]", "true"},
        {"parse to binary! \"12 abc\" [word!]", "false"},
        {"parse to binary! \"[1 2] x\" [block! \" \" word!]", "true"},
        {"parse to binary! \"12\" [number!]", "true"},
        {"parse to binary! \"12\" [any-word!]", "false"},
        {"parse to binary! \"12 ]\" [integer! skip]", "false"},
        {"parse to binary! \"\" [integer!]", "false"},
        {"b: to binary! \"\" loop 200 [append b to binary! \"1 \"] parse b [some [integer! skip]]", "true"},
    });
}

TEST_F(Parse, WhileAfterRewriting) {
    // A while loop keeps going after a rule rewrote the input under it.
    EXPECT_EQ(eval_mold("dash: pick \"-\" 1 s: \"a-b-c\" parse s [while [change dash \"+\" | skip]] s"), "\"a+b+c\"");
    EXPECT_EQ(eval_mold("s: \"aaa\" parse s [while [remove \"a\"]] s"), "\"\"");
    // some [end | ...] ends at the end of the input.
    EXPECT_EQ(eval_mold("parse \"ab\" [some [end | skip]]"), "true");
    EXPECT_EQ(eval_mold("parse \"\" [some [end | skip]]"), "true");
    // A while over a rule that consumes nothing needs a break.
    EXPECT_EQ(eval_mold("n: 0 parse \"\" [while [(n: n + 1) if (n > 5) break | none]] n"), "6");
}

TEST_F(Parse, ParenEffectsAreNotUndone) {
    EXPECT_EQ(eval_mold("n: 0 parse \"ab\" [[(n: n + 1) \"x\"] | [(n: n + 10) \"ab\"]] n"), "11");
    EXPECT_EQ(eval_mold("b: copy [] parse \"aab\" [any [\"a\" (append b 1)] [\"c\" | (append b 2) \"b\"]] b"),
              "[1 1 2]");
}

TEST_F(Parse, CallbackEvents) {
    def("tr", "[event match? rule input stack]", "[append evs event true]");
    EXPECT_EQ(eval_mold("evs: copy [] parse/trace \"a\" [\"a\"] :tr evs"), "[push fetch match pop end]");
    EXPECT_EQ(eval_mold("evs: copy [] parse/trace \"aa\" [some \"a\"] :tr evs"),
              "[push fetch push match pop pop end]");
    EXPECT_EQ(eval_mold("evs: copy [] parse/trace \"ab\" [some [skip]] :tr evs"),
              "[push fetch push push fetch pop iterate fetch push fetch pop iterate fetch push fetch pop pop pop end]");
    EXPECT_EQ(eval_mold("evs: copy [] parse/trace \"a\" [(1) skip] :tr evs"),
              "[push fetch paren fetch pop end]");
    // A callback answering false at the first push stops the parse with the
    // initial match?.
    def("no", "[event match? rule input stack]", "[false]");
    EXPECT_EQ(eval_mold("parse/trace \"zzz\" [\"a\"] :no"), "true");
    // The stack argument is a copy: emptying it changes nothing.
    def("wreck", "[event match? rule input stack]", "[clear stack clear input true]");
    EXPECT_EQ(eval_mold("parse/trace s: [1 2 3] [some integer!] :wreck"), "true");
}

TEST_F(Parse, ReEntrancy) {
    // From a paren.
    EXPECT_EQ(eval_mold("parse \"ab\" [\"a\" (r: parse [1 2] [some integer!]) \"b\"]"), "true");
    EXPECT_EQ(eval_mold("parse \"ab\" [\"a\" (r: parse [1 2] [some integer!]) \"b\"] r"), "true");
    EXPECT_EQ(eval_mold("parse [[1]] [into [(r: parse \"x\" [\"y\"]) integer!]]"), "true");
    // An inner parse that fails with an error inside the outer one.
    EXPECT_EQ(eval_mold("parse \"ab\" [\"a\" (try [parse \"a\" [to]]) \"b\"]"), "true");
    // From the callback.
    def("inner", "[event match? rule input stack]", "[parse \"q\" [\"q\"]]");
    EXPECT_EQ(eval_mold("parse/trace \"abc\" [some [skip] \"\"] :inner"), "true");
    EXPECT_EQ(parse::rule_head, 0);
}

TEST_F(Parse, ExitsFromParens) {
    def("f", "[]", "[parse \"abc\" [\"a\" (return 7) \"b\"] 8]");
    EXPECT_EQ(eval_mold("f"), "7");
    EXPECT_EQ(eval_mold("loop 3 [parse \"a\" [(break)]] 1"), "1");
    EXPECT_EQ(eval_mold("catch [parse \"a\" [(throw 5)]]"), "5");
    EXPECT_EQ(parse::rule_head, 0);
    EXPECT_EQ(eval_mold("parse \"ab\" [some skip]"), "true");
}

TEST_F(Parse, ParensShrinkingRulesAndInput) {
    // A paren that removes the rest of the input: the position moves back
    // onto the new tail.
    EXPECT_EQ(eval_mold("s: \"abcd\" parse s [skip skip (clear s) end]"), "true");
    // A paren that empties the rules and the input.
    EXPECT_EQ(eval_mold("r: [\"a\" (clear r clear s) \"b\"] s: \"ab\" parse s r"), "true");
    // Enclosing blocks and outer into inputs restored after a paren shrank them.
    EXPECT_EQ(eval_mold("r: [[skip (clear r)] skip skip] parse \"abc\" r"), "false");
    EXPECT_EQ(eval_mold("r: [some [skip (clear r)]] parse \"abc\" r"), "false");
    EXPECT_EQ(eval_mold("b: [[1 2] 3 4] parse b [into [skip (clear b) skip] to end]"), "true");
    EXPECT_EQ(eval_mold("b: [[1 2] 3 4] parse b [some [into [(clear b) to end]]]"), "true");
    EXPECT_EQ(eval_mold("s: \"abcdef\" parse s [any [\"ab\" (clear s) | skip]]"), "true");
    EXPECT_EQ(eval_mold("s: \"abcdef\" parse s [thru \"c\" [\"d\" (clear s) \"x\" | \"de\"] skip]"), "false");
}

// A word the rules set (copy, set, collect set, a position) belongs to an
// object whose change handler empties the input and the rules once: the
// repetition that was running stops as it does after such a paren (it went
// round for ever, the position left past the new tail).
TEST_F(Parse, ChangeHandlersShrinkingRulesAndInput) {
    eval("zz-once: false zz-yes: make function! [[e m r i st] [true]] "
         "zz-po: make object! [x: none on-change*: make function! [[w old new] [if zz-once [zz-once: false clear s "
         "clear r loop 20 [copy \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"]]]]]");
    const Case cases[] = {
        {"[some [copy x skip]]", "true"},
        {"[any [set x skip]]", "true"},
        {"[some copy x skip]", "true"},
        {"[some [copy x [skip skip]]]", "true"},
        {"[some [collect set x [keep skip]]]", "true"},
        {"[some [x: skip]]", "false"},
    };
    for (const char* trace : {"", "/trace"}) {
        for (const Case& c : cases) {
            for (const char* input : {"\"abcd\"", "[1 2 3 4]", "#{01020304}"}) {
                std::string code = std::string("zz-once: true s: copy ") + input + " r: bind copy/deep " + c.code +
                                   " zz-po parse" + trace + " s r" + (*trace ? " :zz-yes" : "");
                EXPECT_EQ(eval_mold(code.c_str()), c.expected) << code;
                EXPECT_EQ(eval_mold("reduce [s r]"), "[" + std::string(input[0] == '"' ? "\"\"" : input[0] == '[' ? "[]" : "#{}") + " []]") << code;
            }
        }
    }
}

TEST_F(Parse, AllocatingParens) {
    EXPECT_EQ(eval_mold("b: copy [] parse \"abcabc\" [some [copy x 3 skip (append b x append b copy x) ]] length? b"), "4");
    EXPECT_EQ(eval_mold("out: copy \"\" parse \"a1b2c3\" [some [set c skip (append out c insert out \"-\")]] out"),
              "\"------a1b2c3\"");
    EXPECT_EQ(eval_mold("length? parse \"aaa\" [collect [some [keep skip (loop 3 [copy \"xxxxxxxxxxxxxxx\"])]]]"),
              "3");
}

// Runs each case untraced and traced ("@" stands for the refinement /trace
// or nothing, "$" for its callback argument, a function `yes` answering
// true): the answers, or the errors and where they arose, must agree.
template <size_t N>
void expect_traced_agree(const char* const (&cases)[N]) {
    for (const char* c : cases) {
        std::string plain = c, traced = c;
        for (size_t at; (at = plain.find('@')) != std::string::npos;) plain.erase(at, 1);
        for (size_t at; (at = plain.find('$')) != std::string::npos;) plain.erase(at, 1);
        for (size_t at; (at = traced.find('@')) != std::string::npos;) traced.replace(at, 1, "/trace");
        for (size_t at; (at = traced.find('$')) != std::string::npos;) traced.replace(at, 1, " :yes");
        SCOPED_TRACE(plain);
        std::string error = eval_error(plain.c_str());
        EXPECT_EQ(error, eval_error(traced.c_str())) << plain;
        if (error.empty()) {
            EXPECT_EQ(eval_mold(plain.c_str()), eval_mold(traced.c_str())) << plain;
        } else {
            // The message and where it arose (the code shown near it differs).
            std::string a = eval_report(plain.c_str()), b = eval_report(traced.c_str());
            EXPECT_EQ(a.substr(0, a.find("*** Near")), b.substr(0, b.find("*** Near"))) << plain;
        }
    }
}

TEST_F(Parse, DeepNestingStopsAtTheStackLimit) {
    std::string rule;
    for (int i = 0; i < 10000; i++) rule += '[';
    rule += "skip";
    for (int i = 0; i < 10000; i++) rule += ']';
    std::string code = "parse \"a\" " + rule;
    struct Arg {
        std::string code;
        std::string error, report;
    } arg{code, "", ""};
    on_big_stack(
        [](void* p) {
            auto* a = static_cast<Arg*>(p);
            a->error = eval_error(a->code.c_str());
            a->report = eval_report(a->code.c_str());
        },
        &arg);
    EXPECT_EQ(arg.error, "script parse-stack");
    EXPECT_EQ(arg.report.substr(0, arg.report.find('\n')), "*** Script Error: PARSE - stack limit reached");
    EXPECT_EQ(eval_mold("r: [\"a\" r | none] parse \"aaa\" r"), "true");
    EXPECT_EQ(eval_error("r: [r] parse \"a\" r"), "script parse-stack");
    EXPECT_EQ(parse::rule_head, 0);
}

// Rules that loop for ever by design end under a round budget, stopping as
// a callback answering false would (the answer is `match?` as it stood: true
// between two rounds that matched); the stacks are given back, and a budget
// that is not spent changes nothing.
TEST_F(Parse, RoundBudgetStopsEndlessRules) {
    struct Budget {
        Budget() { parse::round_budget = 1000; }
        ~Budget() { parse::round_budget = 0; }
    } budget;
    check_table({
        {"parse \"aaa\" [while [opt \"a\"]]", "true"},
        {"parse \"aaa\" [while [opt \"a\"] \"b\"]", "true"},
        {"parse s: \"ab\" [any [remove \"a\" | insert \"x\" skip | skip]]", "true"},
        {"s: \"ab\" parse s [any [insert \"x\" skip | skip]] (length? s) > 500", "true"},
        {"parse \"aaa\" [some \"a\"]", "true"},
        {"parse \"abab\" [some [\"a\" | \"b\"]]", "true"},
        {"parse \"aaab\" [thru \"b\"]", "true"},
        {"parse \"aaa\" [collect [any [keep skip]]]", "[#\"a\" #\"a\" #\"a\"]"},
    });
    EXPECT_EQ(parse::rule_head, 0);
    EXPECT_EQ(parse::input_head, 0);
}

// Under a round budget a parse's rounds also spend the interpreter's step
// budget: a parse stops when either runs out, and the code after it then
// raises `internal limit-hit`.
TEST_F(Parse, RoundsSpendTheStepBudget) {
    struct Budgets {
        Budgets() {
            parse::round_budget = 1000000;
            interpreter::set_step_budget(200);
        }
        ~Budgets() {
            parse::round_budget = 0;
            interpreter::set_step_budget(-1);
        }
    } budgets;
    EXPECT_EQ(eval_error("s: \"ab\" parse s [any [insert \"x\" skip | skip]] if true [1]"), "internal limit-hit");
    EXPECT_EQ(interpreter::steps_left, 0);
    EXPECT_EQ(parse::rule_head, 0);
    EXPECT_EQ(parse::input_head, 0);
    interpreter::set_step_budget(-1);
    EXPECT_EQ(eval_mold("(length? s) < 400"), "true");
    EXPECT_EQ(eval_mold("s: \"ab\" parse s [any [insert \"x\" skip | skip]] (length? s) > 500000"), "true");
}

// to/thru without /case find a literal by either case of its first letter,
// in one-byte text (Latin-1 letters included) and in wider text.
TEST_F(Parse, ToThruFoldingCase) {
    check_table({
        {"parse \"xxTHe end\" [thru \"the\" \" end\"]", "true"},
        {"parse \"xxtHE\" [to \"The\" 3 skip]", "true"},
        {"parse \"tat tHx tHe\" [thru \"THE\"]", "true"},
        {"parse \"ta tb\" [thru \"tc\"]", "false"},
        {"parse/case \"xxTHe\" [thru \"the\"]", "false"},
        {"parse \"\u00e9t\u00e9T\" [thru \"t\u00c9t\"]", "true"},
        {"parse \"@`@\" [thru \"`\" \"@\"]", "true"},
        {"parse \"Z[z\" [to \"z\" skip to \"z\" skip]", "true"},
        {"parse \"\u4e2dxK\" [thru #\"k\"]", "true"},
        {"parse \"ab\" [thru #\"B\"]", "true"},
    });
}

// A repetition or to/thru over one literal (given as it is or by a word of
// the rules) is matched without a frame when no trace callback runs. The
// traced run takes the frame path for every command: both must agree on the
// answer, the position reached, what was copied or kept, and the error.
// In each case "@" stands for the refinement /trace (or nothing) and "$"
// for its callback argument.
TEST_F(Parse, FramelessLiteralsAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        ("blank: make bitset! { } letter: complement make bitset! { ^/} w: 0 l: 0 "
         "reduce [parse@ \"ab cd  e^/^/f\" [any [some blank | some letter (w: w + 1) | #\"^/\" (l: l + 1)]]$ w l]"),
        "reduce [parse@ s: \"aaab\" [some #\"a\" m:]$ index? m]",
        "reduce [parse@ s: \"aaab\" [some #\"a\" m: \"c\"]$ index? m]",
        "reduce [parse@ s: \"AaAb\" [any #\"a\" m: skip]$ index? m]",
        "reduce [parse/case@ s: \"AaAb\" [any #\"a\" m: to end]$ index? m]",
        "reduce [parse@ s: \"bbb\" [some #\"a\" | m: 2 skip m2:]$ index? m index? m2]",
        "reduce [parse@ \"\" [some #\"a\"]$ parse@ \"\" [any #\"a\"]$ parse@ \"\" [opt #\"a\"]$]",
        "reduce [parse@ s: \"aa\" [opt #\"a\" m: skip]$ index? m]",
        "reduce [parse@ s: \"xyxyz\" [some \"xy\" m: #\"z\"]$ index? m]",
        "reduce [parse@ s: \"abc\" [some \"\" m: to end]$ index? m]",
        "reduce [parse@ s: \"abc\" [while \"\" m: to end]$ index? m]",
        "t: to tag! \"b\" reduce [parse@ s: \"<b><b>x\" [some t m: skip]$ index? m]",
        "d: make bitset! \"0123456789\" reduce [parse@ s: \"12a\" [some d m: skip]$ index? m]",
        "d: complement make bitset! \"abc\" reduce [parse@ s: \"\u00e9\u4e2dab\" [some d m: 2 skip]$ index? m]",
        "reduce [parse@ s: #{010102} [some #{01} m: skip]$ index? m]",
        "reduce [parse@ s: #{010102} [some #\"^A\" m: skip]$ index? m]",
        "reduce [parse@ [a a b] [some 'a m: skip]$ index? m]",
        "reduce [parse@ [1 1 2] [some 1 m: skip]$ index? m]",
        "x: 'a reduce [parse@ [a a b] [some x m: skip]$ index? m]",
        "reduce [parse/part@ s: \"aaaa\" [some #\"a\" m:] 2$ index? m]",
        "reduce [parse/part@ s: \"aaaa\" [thru #\"a\" thru #\"a\" m: thru #\"a\"] 2$ index? m]",
        "reduce [parse@ s: \"abcabc\" [thru \"ca\" m: to #\"c\" m2: to end]$ index? m index? m2]",
        "reduce [parse@ s: \"abc\" [to #\"x\" | m: to \"\" m2: to end]$ index? m index? m2]",
        "reduce [parse@ s: \"abc\" [thru \"\" m: to end]$ index? m]",
        "reduce [parse@ s: \"aXbxc\" [thru #\"x\" m: to end]$ index? m]",
        "reduce [parse/case@ s: \"aXbxc\" [thru #\"x\" m: to end]$ index? m]",
        "c: make bitset! \"xy\" reduce [parse@ s: \"abyx\" [to c m: thru c m2: to end]$ index? m index? m2]",
        "reduce [parse@ [1 a 2] [thru 'a m: skip]$ index? m]",
        "reduce [parse@ \"a,b,,c\" [collect [any [keep copy p to #\",\" skip] keep copy p to end]]$]",
        "letter: make bitset! \"abcd\" reduce [parse@ \"ab cd\" [collect [any [keep copy p some letter | skip]]]$]",
        "letter: make bitset! \"abcd\" reduce [parse@ \"ab cd\" [collect [any [keep some letter | skip]]]$]",
        "reduce [parse@ \"aab\" [copy x some #\"a\" set y thru #\"b\"]$ x y]",
        // Words of the rules read afresh at every round, values changed by parens.
        "v: #\"a\" reduce [parse@ \"aabb\" [some [some v (v: #\"b\")]]$ v]",
        "v: #\"a\" reduce [parse@ \"ab\" [thru v (v: #\"b\") thru v]$]",
        // Input and rules changed by a paren between two literal commands.
        "s: \"aab  x\" reduce [parse@ s [some #\"a\" (clear s) some #\" \"]$ s]",
        "s: \"aab  x\" reduce [parse@ s [some #\"a\" (clear s) any #\" \" m:]$ s index? m]",
        "r: [thru #\"b\" (clear r) to #\"x\"] reduce [parse@ \"abx\" r$ r]",
        "r: [some #\"a\" (remove r) some #\"b\"] reduce [parse@ \"aabb\" r$ r]",
        // Rule blocks changed in place by a paren, their length kept or not:
        // the rules after it are read as they now stand.
        "r: [some [#\"a\" (poke r/2 1 #\"b\") | skip]] reduce [parse@ \"aabb\" r$ r]",
        "r: [some [#\"a\" (poke r/2 3 'skip) #\"x\" | skip]] reduce [parse@ \"aab\" r$]",
        "r: [some [(poke r/2 2 make bitset! \"b\") some #\"a\" | skip]] reduce [parse@ s: \"aabb\" r$]",
        "r: [any [#\"a\" (append r/2 [| #\"b\" (n: n + 1)]) | #\"c\"]] n: 0 reduce [parse@ \"aabbc\" r$ n]",
        "r: [any [#\"a\" (clear next r/2) #\"b\" | skip]] reduce [parse@ \"aab\" r$ r]",
        "r: [any [some #\"a\" (r/2: [#\"b\"]) | #\"b\"]] reduce [parse@ \"aabb\" r$ r]",
        "r: [thru #\"a\" (r/3: #\"c\") thru #\"b\"] reduce [parse@ \"xaxbxc\" r$ r]",
        "r: [some [#\"a\" (reverse r/2) | #\"b\"]] reduce [parse@ \"abab\" r$ r]",
        // Repetitions of a block going round again, and parens that replace
        // or move the block being repeated.
        "n: 0 r: [any [#\"a\" (r/2: [#\"b\" (n: n + 1)])]] reduce [parse@ \"abbb\" r$ n]",
        "r: [any [#\"a\" (insert r 'opt)] #\"b\"] reduce [parse@ \"aab\" r$ r]",
        "r: [some [#\"a\" (change back tail r [[#\"c\"]])] to end] reduce [parse@ \"aac\" r$]",
        "reduce [parse@ \"aaaa\" [3 [#\"a\"] m: skip]$ index? m]",
        "reduce [parse@ \"aaaa\" [2 3 [#\"a\"] m: skip]$ index? m]",
        "reduce [parse@ \"aa\" [opt [#\"a\"] m: skip]$ index? m]",
        "reduce [parse@ \"aab\" [some [opt #\"a\"] m: skip]$ index? m]",
        "n: 0 reduce [parse@ \"aab\" [while [#\"a\" (n: n + 1) | #\"b\"] m:]$ index? m n]",
        "reduce [parse@ \"abab\" [some [any [#\"a\"] #\"b\"]]$]",
        "reduce [parse@ \"ab\" [some [#\"a\" | #\"b\" | #\"c\"] m:]$ index? m]",
        "reduce [parse@ \"abx\" [some [#\"a\" | #\"b\"] m: skip]$ index? m]",
        "r: reduce ['some next [x #\"a\"]] reduce [parse@ \"aa\" r$]",
        "s: \"aaab\" reduce [parse@ s [any [#\"a\" (remove s)] #\"b\"]$ s]",
        "s: \"ab\" reduce [parse@ s [any [#\"b\" (append s \"a\") | #\"a\" (if 5 < length? s [clear s])]]$ s]",
        // A parse inside a paren, over the same rules.
        "i: [some #\"a\"] r: [any [#\"b\" (m: parse \"aa\" i) | i]] reduce [parse@ \"aba\" r$ m]",
        // Errors from the rules after the command.
        "parse@ \"aa\" [some]$",
        "parse@ \"aa\" [to]$",
        "parse@ \"aa\" [some undefined-word-xyz]$",
        "parse@ \"aa\" [to 1.5]$",
        "parse@ [a b] [thru 1.5]$",
        "w: 'a parse@ \"aa\" [some w]$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("blank: make bitset! { } letter: complement make bitset! { ^/} w: 0 "
                        "reduce [parse \"ab cd  e^/^/f\" [any [some blank | some letter (w: w + 1) | #\"^/\"]] w]"),
              "[true 4]");
    EXPECT_EQ(parse::rule_head, 0);
}

// The untraced loop takes every form of collect (and an `if`) before it
// tries a rule in place, and leaves a block outside a repetition's round
// without looking for a round to begin: collect's forms that it leaves to
// the states, collects inside and around repetitions, blocks of
// alternatives left in and out of rounds must end as the traced frame path
// ends them.
TEST_F(Parse, CollectFormsAndLeftBlocksAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "reduce [parse@ \"a,b,c\" [collect [any [keep copy p to \",\" \",\"] keep copy p to end]]$]",
        "reduce [parse@ \"a,b\" [collect set x [any [keep copy p to \",\" \",\"] keep copy p to end]]$ x]",
        "b: copy [z] reduce [parse@ \"ab\" [collect into b [any [keep skip]]]$ b]",
        "b: copy [z] reduce [parse@ \"ab\" [collect after b [any [keep skip]]]$ b]",
        "r: [any [keep skip]] reduce [parse@ \"ab\" [collect r]$]",
        "r: [keep skip] reduce [parse@ \"abc\" [collect [any [collect r]]]$]",
        "reduce [parse@ \"abc\" [collect [any [collect [keep skip] | skip]] m:]$]",
        "reduce [parse@ \"ab\" [collect [keep skip collect [keep skip]]]$]",
        "reduce [parse@ \"ab\" [collect [if (true) keep skip if (false) keep skip | keep 2 skip]]$]",
        "reduce [parse@ \"ab\" [collect []]$ parse@ \"\" [collect []]$ parse@ \"\" [collect [keep to end]]$]",
        "n: 0 reduce [parse@ \"abab\" [collect [any [[keep \"a\" | \"x\"] [\"b\" (n: n + 1)]]]]$ n]",
        "reduce [parse@ \"aab\" [collect [any [[keep \"a\"] | [keep \"b\" break]]]]$]",
        "r: [keep \"a\"] reduce [parse@ \"aaab\" [collect [some r (if 2 < length? r [r: [keep \"b\"]])]] m:]$ r]",
        "reduce [parse@ \"abc\" [collect [3 [keep skip]]]$ parse@ \"abc\" [collect [2 [keep skip]]]$]",
        // collect forms left to the states, and their errors
        "parse@ \"a\" [collect]$",
        "parse@ \"a\" [collect set]$",
        "parse@ \"a\" [collect into]$",
        "b: 5 parse@ \"a\" [collect into b [keep skip]]$",
        "parse@ \"a\" [collect 5]$",
        "parse@ \"a\" [if]$",
        "parse@ \"a\" [if 5 skip]$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("parse \"a,b,,c\" [collect [any [keep copy p to \",\" \",\"] keep copy p to end]]"),
              "[\"a\" \"b\" \"\" \"c\"]");
    EXPECT_EQ(eval_mold("b: copy [z] parse \"ab\" [collect after b [any [keep skip]]] b"), "[z #\"a\" #\"b\"]");
    // (A collect that fails at the tail still leaves its empty block, and
    // what a failed alternative kept stays kept.)
    EXPECT_EQ(eval_mold("parse \"abc\" [collect [any [collect [keep skip] | skip]]]"),
              "[[#\"a\"] [#\"b\"] [#\"c\"] []]");
    EXPECT_EQ(eval_mold("parse \"ab\" [collect [if (true) keep skip if (false) keep skip | keep 2 skip]]"),
              "[#\"a\" \"ab\"]");
    EXPECT_EQ(parse::rule_head, 0);
}

// Words of the rules naming blocks, entered by the untraced loop itself:
// read afresh at each use, whatever a paren made of the word or its block,
// and entered with the alternatives, repetitions, breaks and collects
// around them as the traced states enter them.
TEST_F(Parse, WordsNamingBlocksAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "a: [#\"a\"] b: [a | #\"b\"] reduce [parse@ s: \"abba\" [some b m:]$ index? m]",
        "a: [#\"a\"] reduce [parse@ \"aab\" [a a #\"b\"]$ parse@ \"ab\" [a a]$]",
        // Recursion through a word: nested brackets.
        "n: [#\"(\" any n #\")\"] reduce [parse@ \"(()(()))\" n$ parse@ \"(()\" n$]",
        // A paren rebinding the word: to another block, a literal, a word,
        // nothing at all.
        "r: [#\"a\" (r: [#\"b\"])] reduce [parse@ \"abb\" [r r r]$ r]",
        "r: [#\"a\" (r: #\"b\")] reduce [parse@ \"abb\" [r r r]$]",
        "r: [#\"a\" (r: 'x)] parse@ \"ab\" [r r]$",
        "r: [#\"a\" (unset 'r)] parse@ \"ab\" [r r]$",
        // A paren changing the block the word names, while it runs and
        // before it is entered again.
        "r: [#\"a\" (r/1: #\"b\")] reduce [parse@ \"abb\" [some r]$ r]",
        "r: [#\"a\" (append r [#\"c\"])] reduce [parse@ \"aca\" [r r]$ r]",
        "r: [#\"a\" (clear r)] reduce [parse@ \"aab\" [r r #\"b\"]$]",
        // Alternatives after a failed named block, break and reject in one.
        "x: [#\"x\"] y: [#\"a\" | x] reduce [parse@ \"axy\" [some y m:]$ index? m]",
        "stop: [#\"b\" break] reduce [parse@ \"aab\" [any [stop | #\"a\"] m:]$ index? m]",
        "no: [#\"b\" reject] reduce [parse@ \"aab\" [any [no | #\"a\"] m:]$ index? m]",
        // Keeping through named blocks, at several depths.
        "v: [keep copy p some #\"a\" | skip] reduce [parse@ \"aabaa\" [collect [any v]]$]",
        "o: [#\"[\" collect [any [o | keep skip]] #\"]\"] reduce [parse@ \"[a[b]c]\" [collect o]$]",
        // A word naming a block whose value is no block: the rule error.
        "w: 'a r: [w] parse@ [a] r$",
        // Repetitions of a block or of a word naming one, entered by the
        // untraced loop: counts, progress, the word rebound or its block
        // changed between rounds.
        "r: [#\"a\"] reduce [parse@ s: \"aaab\" [any r m: opt r some [#\"b\"]]$ index? m]",
        "r: [#\"a\" | #\"b\"] reduce [parse@ \"abba\" [some r]$ parse@ \"\" [some r]$ parse@ \"\" [any r]$]",
        "reduce [parse@ s: \"aab\" [while [#\"a\"] m: skip]$ index? m parse@ \"x\" [any [opt #\"a\"] skip]$]",
        "r: [#\"a\" (r: [#\"b\"])] reduce [parse@ \"abbb\" [some r]$ r]",
        "r: [#\"a\" (r: #\"b\")] reduce [parse@ \"abbb\" [some r m:]$ index? m]",
        "r: [#\"a\" (unset 'r)] parse@ \"aa\" [some r]$",
        "r: [#\"a\" (append r [#\"b\"])] reduce [parse@ \"aababb\" [some r]$ length? r]",
        "n: 0 r: [#\"a\" (n: n + 1) | #\"b\" break] reduce [parse@ \"aabaa\" [any r m:]$ n index? m]",
        // A collection in the paren, the word then naming a block made there.
        "r: [#\"a\" (recycle r: copy/deep r recycle)] reduce [parse@ \"aaa\" [some r]$ r]",
        "r: [#\"a\" (r: reduce [to char! 98 to paren! [recycle]] recycle)] reduce [parse@ \"abbb\" [some r m:]$ index? m]",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("n: [#\"(\" any n #\")\"] parse \"(()(()))\" n"), "true");
    EXPECT_EQ(eval_mold("r: [#\"a\" (r: [#\"b\"])] reduce [parse \"abb\" [r r r] r]"), "[true [#\"b\"]]");
    EXPECT_EQ(parse::rule_head, 0);
}

// A repetition of a block whose alternatives all begin with a literal that
// fails where it stands ends without opening a frame in the untraced loop:
// counts, the input, what keep and copy see around it, limits, case and
// block input must be what the traced frame path makes of the same rules.
TEST_F(Parse, RepetitionsFailingAtOnceAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        // Blank runs with a counted line end, as a grammar's `any ws`.
        ("n: 0 sp: make bitset! \" ^-\" ws: [sp | #\"^/\" (n: n + 1)] "
         "reduce [parse@ \"a ^/ b^/c\" [some [skip any ws]]$ n]"),
        "ws: [#\" \" | #\"^-\"] reduce [parse@ s: \"ab\" [any ws opt ws while ws #\"a\" m:]$ index? m]",
        // some fails, and the next alternative of the enclosing block runs.
        "reduce [parse@ \"c\" [some [#\"a\" | #\"b\"] | #\"c\"]$ parse@ \"c\" [some [#\"a\"]]$]",
        // Words of literals, rebound by a paren between the repetitions.
        "c: #\"a\" r: [c | \"bb\"] reduce [parse@ \"aabbx\" [any r (c: #\"x\") any r]$ c]",
        "c: 'none r: [c] reduce [parse@ \"a\" [any r skip]$]",
        // An empty literal matches at the end; an empty alternative always.
        "reduce [parse@ \"\" [opt [\"\" | #\"a\"]]$ parse@ \"a\" [#\"a\" any [#\"b\" | \"c\"]]$]",
        "reduce [parse@ \"a\" [any [#\"b\" |] skip]$ parse@ \"a\" [any [] skip]$]",
        // What keep takes when a repetition without rounds ends its block
        // after a copy.
        "parse@ \"ab\" [collect [keep [copy x #\"a\" any [#\"z\"]] skip]]$",
        "parse@ \"aab\" [collect [keep [copy x some #\"a\" opt [#\"z\" | #\"y\"]] keep skip]]$",
        // A limit, case, and a block that does not begin at its head.
        "reduce [parse/part@ \"ab\" [#\"a\" any [#\"b\"]] 1$ parse/case@ \"a\" [any [#\"A\"] skip]$]",
        "r: next [#\"x\" #\"a\"] reduce [parse@ \"aa\" [any r]$ parse@ \"x\" [any r skip]$]",
        // Block input.
        "reduce [parse@ [a b] [any ['x | 'y] 2 word!]$ parse@ [1 x] [some [integer! | 'y] 'x]$]",
        // A break on the way out of an enclosing repetition.
        "reduce [parse@ s: \"aab\" [any [#\"a\" any [#\"z\"] | #\"b\" break] m:]$ index? m]",
        // A block already decoded and trusted when it is repeated, whose
        // first rule is a keyword, a block or a paren: its rounds run.
        "w: [skip | #\"x\"] reduce [parse@ \"abc\" [w any w m:]$ index? m]",
        "w: [[#\"b\"] | #\"x\"] reduce [parse@ \"abbx\" [#\"a\" opt w any w m:]$ index? m]",
        "n: 0 w: [(n: n + 1) #\"q\"] reduce [parse@ \"a\" [opt w any w skip]$ n]",
        // Its first rule changed by a paren between two repetitions.
        "w: [#\"x\" | #\"y\"] reduce [parse@ \"xab\" [any w (w/1: 'skip) any w m:]$ index? m w]",
        "w: [#\"x\" | #\"y\"] reduce [parse@ \"xaab\" [any w (w/1: [#\"a\"]) any w m:]$ index? m]",
        "w: [#\"x\" | #\"y\"] reduce [parse@ \"xaab\" [any w (w/1: #\"a\") any w m:]$ index? m]",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("n: 0 sp: make bitset! \" \" ws: [sp | #\"^/\" (n: n + 1)] "
                        "reduce [parse \"a ^/ b^/c\" [some [skip any ws]] n]"),
              "[true 2]");
    EXPECT_EQ(eval_mold("parse \"ab\" [collect [keep [copy x #\"a\" any [#\"z\"]] skip]]"), "[#\"a\"]");
    EXPECT_EQ(eval_mold("n: 0 w: [(n: n + 1) #\"q\"] reduce [parse \"a\" [opt w any w skip] n]"), "[true 2]");
    EXPECT_EQ(eval_mold("w: [#\"x\" | #\"y\"] reduce [parse \"xab\" [any w (w/1: 'skip) any w m:] index? m]"),
              "[true 4]");
    EXPECT_EQ(eval_mold("reduce [parse \"c\" [some [#\"a\" | #\"b\"] | #\"c\"] parse \"c\" [some [#\"a\"]]]"),
              "[true false]");
    EXPECT_EQ(parse::rule_head, 0);
}

// A literal of one ASCII character (a char, a one-character text, a word
// naming either) in the rounds of a repetition over a string of one-byte
// units is matched by comparing one byte: case, /case, the end of the input
// and /part, text beyond ASCII and of wider units, and words rebound between
// rounds must come out as the traced frame path makes them.
TEST_F(Parse, OneByteLiteralsInRoundsAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "reduce [parse@ s: \"aAaAb\" [any [#\"a\"] m:]$ index? m parse/case@ s [any [#\"a\"] m:]$ index? m]",
        "reduce [parse@ s: \"aAaAb\" [any [\"A\"] m:]$ index? m parse/case@ s [any [\"A\"] m:]$ index? m]",
        "c: #\"x\" t: \"X\" reduce [parse@ \"xXxX\" [some [c t]]$ parse/case@ \"xXxX\" [some [c t]]$]",
        "reduce [parse@ \"a,b,\" [any [skip #\",\"]]$ parse@ \"a,b\" [any [skip #\",\"]]$ parse@ \",\" [some [\",\"]]$]",
        "reduce [parse/part@ s: \"a,b,c\" [any [skip \",\"] m:] 4$ index? m]",
        // Text beyond ASCII: in the input (one-byte units and wider), in the rule.
        "reduce [parse@ s: \"\u00e9,\u00c9,e\" [any [skip #\",\"] m:]$ index? m parse@ \"\u00e9\u00c9\" [some #\"\u00e9\"]$]",
        "reduce [parse@ s: \"\u4e00,\u4e01,a\" [any [skip #\",\"] m:]$ index? m]",
        "reduce [parse@ s: \"a;b;c\" [any [skip [#\";\" | \"\u00e9\"]] m:]$ index? m]",
        // Words of the literal rebound, or their text changed, between rounds.
        "d: \",\" reduce [parse@ \"a,b;c;\" [any [skip d (d: \";\")]]$ d]",
        "d: copy \",\" reduce [parse@ \"a,b;c;\" [any [skip d (d/1: #\";\")]]$ d]",
        "d: \",\" s: copy \"a,b,c\" reduce [parse@ s [any [skip d (uppercase s)] skip]$ s]",
        // A collection in the paren between rounds.
        "reduce [parse@ \"a,b,c,\" [collect [any [keep skip \",\" (recycle)]]]$]",
        // Binary and block input take the general path.
        "reduce [parse@ #{2C612C} [any [#\",\" | skip]]$ parse@ [#\",\" \",\"] [some [#\",\" | \",\"]]$]",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("reduce [parse s: \"aAaAb\" [any [#\"a\"] m:] index? m parse/case s [any [#\"a\"] m:] index? m]"),
              "[false 5 false 2]");
    EXPECT_EQ(eval_mold("d: \",\" reduce [parse \"a,b;c;\" [any [skip d (d: \";\")]] d]"), "[true \";\"]");
    EXPECT_EQ(eval_mold("reduce [parse/part s: \"a,b,c\" [any [skip \",\"] m:] 4 index? m]"), "[true 5]");
    EXPECT_EQ(eval_mold("parse \"a,b,c,\" [collect [any [keep skip \",\" (recycle)]]]"), "[#\"a\" #\"b\" #\"c\"]");
    EXPECT_EQ(parse::rule_head, 0);
}

// A collect, plain or `collect set`, of a block or of a word naming one is
// entered and ended by the untraced loop itself; every other form goes
// through the states. The collections, the words set, errors and what
// user code in parens and change handlers does around them must be what
// the traced frame path makes of the same rules.
TEST_F(Parse, CollectsEnteredInPlaceAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "reduce [parse@ \"a b\" [collect [any [keep copy w to \" \" skip] keep copy w to end]]$]",
        "reduce [parse@ \"\" [collect []]$ parse@ \"a\" [collect []]$ parse@ \"ab\" [collect [keep skip] skip]$]",
        // Nested, in repetitions and alternatives, failing inside.
        "parse@ \"[a[b]c]\" o: [#\"[\" collect [any [o | keep [not #\"]\" skip]]] #\"]\"]$",
        "parse@ \"aab\" [collect [some [collect [keep #\"a\"]] keep #\"b\"]]$",
        "parse@ \"ab\" [collect [collect [keep #\"a\" #\"z\"] | keep #\"a\" keep #\"b\"]]$",
        "reduce [parse@ \"ab\" [collect set x [keep #\"a\" #\"z\"] | skip skip]$ x]",
        "reduce [parse@ \"aab\" [collect [any [keep #\"a\"]] #\"b\" m:]$ index? m]",
        // A word of the rules naming the block, rebound and changed by parens.
        "body: [keep skip] parse@ \"ab\" [collect [collect body collect body]]$",
        "body: [keep skip (body: [keep 2 skip])] parse@ \"abcd\" [collect [collect body collect body]]$",
        "body: [keep skip (append body [keep skip])] reduce [parse@ \"abcd\" [collect [collect body collect body]]$]",
        "body: [keep skip (body: 'x)] parse@ \"ab\" [collect [collect body collect body]]$",
        // collect set: a global word, a function's local, an object's field
        // with and without a change handler, a word set twice.
        "reduce [parse@ \"ab\" [collect set x [keep skip] collect set y [keep skip]]$ x y]",
        "f: func [s /local x] [parse@ s [collect set x [keep to end]]$ x] f \"abc\"",
        "o: make object! [x: none] reduce [parse@ \"ab\" bind [collect set x [any [keep skip]]] o$ o/x]",
        ("n: 0 o: make object! [x: none on-change*: func [w old new] [n: n + 1]] "
         "reduce [parse@ \"ab\" bind [collect set x [keep skip] collect set x [keep skip]] o$ o/x n]"),
        ("s: \"abcd\" o: make object! [x: none on-change*: func [w old new] [clear s]] "
         "reduce [parse@ s bind [collect set x [keep skip] any skip m:] o$ o/x index? m]"),
        "reduce [parse@ \"ab\" [collect set x [keep skip (x: 'old)] (y: x) skip]$ x y]",
        // The forms left to the states, and the errors of the forms taken.
        "b: copy [z] after: [keep skip] reduce [parse@ \"ab\" [collect after b [keep skip] skip]$ b]",
        "b: copy [z] into: [keep skip] reduce [parse@ \"ab\" [collect into b [keep skip] skip]$ b]",
        "parse@ \"a\" [collect]$",
        "parse@ \"a\" [collect set]$",
        "parse@ \"a\" [collect set \"x\" [keep skip]]$",
        "parse@ \"a\" [collect set x]$",
        "w: 5 parse@ \"a\" [collect w]$",
        "parse@ \"a\" [collect any [keep skip]]$",
        "parse@ \"a\" [collect [keep]]$",
        // Collections made and dropped while collecting.
        "parse@ \"abc\" [collect [any [keep skip (recycle loop 3 [copy [1 2 3]])]]]$",
        "reduce [parse@ \"abc\" [collect set x [any [keep skip (recycle)]]]$ x]",
        // Block input.
        "parse@ [1 [2 3] 4] [collect [any [keep integer! | ahead block! into [collect [some [keep integer!]]]]]]$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("parse \"[a[b]c]\" o: [#\"[\" collect [any [o | keep [not #\"]\" skip]]] #\"]\"]"), "[#\"a\" [#\"b\"] #\"c\"]");
    EXPECT_EQ(eval_mold("body: [keep skip (body: [keep 2 skip])] parse \"abc\" [collect [collect body collect body]]"),
              "[[#\"a\"] [\"bc\"]]");
    EXPECT_EQ(eval_mold("n: 0 o: make object! [x: none on-change*: func [w old new] [n: n + 1]] "
                        "reduce [parse \"ab\" bind [collect set x [keep skip] collect set x [keep skip]] o o/x n]"),
              "[true [#\"b\"] 2]");
    EXPECT_EQ(eval_mold("s: \"abcd\" o: make object! [x: none on-change*: func [w old new] [clear s]] "
                        "reduce [parse s bind [collect set x [keep skip] any skip m:] o o/x index? m]"),
              "[true [#\"a\"] 1]");
    EXPECT_EQ(eval_mold("b: copy [z] after: [keep skip] reduce [parse \"ab\" [collect after b [keep skip] skip] b]"),
              "[true [z #\"a\"]]");
    EXPECT_EQ(eval_error("w: 5 parse \"a\" [collect w]"), "script parse-rule");
    EXPECT_EQ(parse::rule_head, 0);
}

// Set-words, and datatypes and typesets over block input (as they stand or
// named by a word), are run by the untraced loop and its rounds: the words
// set, matches, words rebound by parens and by the set-words themselves
// between rounds, change handlers, errors and limits must come out as the
// traced frame path makes them.
TEST_F(Parse, SetWordsAndTypesAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "reduce [parse@ s: \"abc\" [any [p: skip] m:]$ index? p index? m]",
        "reduce [parse@ \"ab\" [p: #\"a\" q: | skip]$ index? p index? q]",
        // A word the rounds match as a literal, set by a set-word in the
        // same block: each round reads what the last one set.
        "x: \"zz\" reduce [parse@ \"ab\" [some [x | \"a\" x:]]$ x]",
        "t: integer! parse@ [1 2] [any [t t:]]$",
        "reduce [parse@ \"abc\" [some [x: to x skip]]$ index? x]",
        // Words set with code run: a change handler, one that cuts the input.
        ("n: 0 o: make object! [p: none on-change*: func [w old new] [n: n + 1]] "
         "reduce [parse@ \"abc\" bind [any [p: skip]] o$ n index? o/p]"),
        ("s: \"abcd\" o: make object! [p: none on-change*: func [w old new] [clear s]] "
         "reduce [parse@ s bind [skip p: any skip m:] o$ index? m]"),
        "f: func [s /local p] [parse@ s [any [skip p:]]$ index? p] f \"ab\"",
        // A set-word where a command expects its sub-rule.
        "reduce [parse@ \"ab\" [some p: skip]$ index? p]",
        // Types over block input: words naming them, the values themselves.
        "reduce [parse@ [1 a \"s\" 2.5 x] [some [integer! | word! | string! | number!] m:]$ index? m]",
        "reduce [parse@ [1 a 2 [b]] compose [any [(integer!) | (word!)] m:]$ index? m]",
        "reduce [parse@ [a: :b c] [any-word! set-word! get-word! word!]$ parse@ [] [integer!]$]",
        // A word rebound between rounds; a collection between them.
        "t: integer! reduce [parse@ [1 a b] [any [t (t: word!)]]$ t]",
        "reduce [parse@ [1 a 2] [any [integer! (recycle) | word!]]$]",
        // A limit, into, the end; text and binary input (an error, the lexer).
        "reduce [parse/part@ [1 2 3] [any [integer!] m:] 2$ index? m]",
        "parse@ [1 [a b] 2] [any [integer! | into [some word!]]]$",
        "parse@ \"abc\" [any [integer!]]$",
        "parse@ #{3120} [integer! skip]$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("x: \"zz\" reduce [parse \"ab\" [some [x | \"a\" x:]] x]"), "[true \"b\"]");
    EXPECT_EQ(eval_mold("reduce [parse s: \"abc\" [any [p: skip] m:] index? p index? m]"), "[true 4 4]");
    EXPECT_EQ(eval_mold("reduce [parse \"abc\" [some [x: to x skip]] index? x]"), "[true 4]");
    EXPECT_EQ(eval_mold("t: integer! reduce [parse [1 a b] [any [t (t: word!)]] t]"), "[true word!]");
    EXPECT_EQ(eval_mold("reduce [parse/part [1 2 3] [any [integer!] m:] 2 index? m]"), "[true 3]");
    EXPECT_EQ(eval_mold("n: 0 o: make object! [p: none on-change*: func [w old new] [n: n + 1]] "
                        "reduce [parse \"abc\" bind [any [p: skip]] o n index? o/p]"),
              "[true 4 4]");
    EXPECT_EQ(parse::rule_head, 0);
}

// `ahead` and `not` of a literal, or of a type over block input (as they
// stand or named by a word), are matched by the untraced loop and its rounds
// without the frame the states open: the position kept, the answers, words
// rebound by parens between rounds, limits, the stack's limit and the
// errors of forms the states keep (a sub-rule missing, a type over text)
// must come out as the traced frame path makes them.
TEST_F(Parse, LookaheadsAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "reduce [parse@ [1 a [b c] 2] [any [ahead any-block! into [some word!] | not integer! skip | integer!] m:]$ index? m]",
        "reduce [parse@ [1 a] [ahead integer! m: skip not integer! skip]$ index? m]",
        "reduce [parse@ \"abc\" [any [ahead \"a\" skip | not #\"c\" skip | skip] m:]$ index? m]",
        "reduce [parse@ \"abc\" [some [not \"ab\" skip | 2 skip] m:]$ index? m]",
        "x: \"a\" reduce [parse@ \"ab\" [ahead x skip ahead x]$ parse@ \"ab\" [not x]$]",
        // A word rebound by a paren between rounds; a collection between them.
        "t: integer! reduce [parse@ [1 a b 2] [any [ahead t skip (t: word!)]]$ t]",
        "reduce [parse@ [1 a 2] [any [ahead integer! (recycle) skip | not integer! skip]]$]",
        // Sub-rules the states keep: a block, a word naming one, a command,
        // a keyword, a command taking the lookahead as its own sub-rule.
        "r: [integer!] reduce [parse@ [1 a] [ahead r skip not [integer!] ahead [word!] skip]$]",
        "reduce [parse@ [1 2] [ahead some integer! not end 2 skip]$ parse@ [] [not skip]$]",
        "reduce [parse@ [1 2] [copy x [ahead integer! skip] skip]$ x]",
        "parse@ [1 a 2] [collect [any [ahead integer! keep skip | not word! skip | skip]]]$",
        // A word naming a literal rebound to a block between rounds, and the
        // other way round (the block is decoded with the first value).
        "r: \"a\" reduce [parse@ \"aab\" [any [ahead r skip (r: [\"b\" | \"a\"])] m:]$ index? m]",
        "r: [\"a\"] reduce [parse@ \"abb\" [any [ahead r skip (r: \"b\")] m:]$ index? m]",
        // A limit; errors.
        "reduce [parse/part@ [1 2 3] [any [ahead integer! skip] m:] 2$ index? m]",
        "parse@ \"abc\" [ahead integer!]$",
        "parse@ [1] [skip ahead]$",
        "parse@ [1] [not]$",
        // Nesting that reaches the stack's limit, a lookahead at every level.
        "b: [1] loop 3000 [b: reduce [b]] r: [ahead block! into r | not block! integer!] parse@ b r$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("reduce [parse [1 a [b c] 2] [any [ahead any-block! into [some word!] | not integer! skip | "
                        "integer!] m:] index? m]"),
              "[true 5]");
    EXPECT_EQ(eval_mold("t: integer! reduce [parse [1 a b 2] [any [ahead t skip (t: word!)]] t]"), "[false word!]");
    EXPECT_EQ(eval_mold("reduce [parse \"abc\" [some [not \"ab\" skip | 2 skip] m:] index? m]"), "[true 4]");
    EXPECT_EQ(eval_error("b: [1] loop 3000 [b: reduce [b]] r: [ahead block! into r | not block! integer!] parse b r"),
              "script parse-stack");
    EXPECT_EQ(parse::rule_head, 0);
}

// Many rule blocks taken in turn, more than the decoded blocks have places
// for, some rewritten by parens between their uses: each must be matched as
// it stands when it is entered, untraced as traced.
TEST_F(Parse, ManyRuleBlocksTakenInTurn) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        ("b: copy [] repeat i 90 [append b compose/deep [[(form i) (to paren! [n: n + 1])] |]] take/last b "
         "n: 0 reduce [parse@ [\"5\" \"70\" \"5\" \"1\" \"90\" \"33\"] [any b]$ n]"),
        ("b: copy [] repeat i 90 [append b compose/deep [[(form i) (to paren! [poke b 3 reduce [form i + 1]])] |]] "
         "take/last b reduce [parse@ [\"5\" \"2\" \"6\" \"7\" \"3\"] [any b m:]$ index? m mold/flat first b]"),
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("b: copy [] repeat i 90 [append b compose/deep [[(form i) (to paren! [n: n + 1])] |]] take/last b "
                        "n: 0 reduce [parse [\"5\" \"70\" \"5\" \"1\" \"90\" \"33\"] [any b] n]"),
              "[true 6]");
    EXPECT_EQ(parse::rule_head, 0);
}

// A collection grows while it is kept into: counts on either side of each
// doubling of its room, with parens that collect garbage, make new series
// or keep into another collection between the keeps. Every piece must be
// there, in order, as a loop that appends the same pieces makes them.
TEST_F(Parse, CollectionsGrowPastTheirFirstRoom) {
    const char* rules[] = {
        "[collect [any [keep copy p to \",\" skip] keep copy p to end]]",
        "[collect [any [keep copy p to \",\" skip (recycle)] keep copy p to end]]",
        "[collect [any [keep copy p to \",\" skip (loop 2 [copy \"xxxxxxxxxxxxxxxxxxxxxxxxx\"])] keep copy p to end]]",
        ("[collect [any [keep copy p to \",\" skip (x: parse \"a,b\" [collect [any [keep skip | skip]]])] keep copy p "
         "to end]]"),
    };
    for (int n : {1, 7, 8, 9, 16, 17, 33}) {
        std::string make = "s: copy \"\" b: copy [] repeat i " + std::to_string(n) +
                           " [if i > 1 [append s \",\"] append s form i append b form i] ";
        for (const char* rule : rules) {
            std::string code = make + "c: parse s " + rule + " reduce [c = b length? c]";
            EXPECT_EQ(eval_mold(code.c_str()), "[true " + std::to_string(n) + "]") << code;
        }
    }
}

// Generated rules mixing keep, copy, skip, searches, repetitions, literals,
// words of literals, nested blocks, alternatives and parens, over text and
// block input: the untraced loop and the traced frame path must answer
// alike (collected values, copied words, errors).
TEST_F(Parse, GeneratedCollectRulesAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    u32 seed = 12345;
    auto next = [&seed](u32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char* text_atoms[] = {"skip", "#\"a\"", "\"b\"", "#\",\"", "\" \"", "c", "to #\",\"", "thru \" \"",
                                "any #\"a\"", "some letter", "opt #\"x\"", "to c", "thru c", "end", "to end",
                                "(n: n + 1)", "2 skip", "letter"};
    const char* block_atoms[] = {"skip", "'a", "1", "word!", "to 'b", "thru 2", "any 'a", "some integer!",
                                 "opt 'x", "end", "to end", "(n: n + 1)", "v"};
    std::function<std::string(int, bool)> rule = [&](int depth, bool block) -> std::string {
        std::string out;
        int count = 1 + int(next(3));
        for (int i = 0; i < count; i++) {
            if (i) out += ' ';
            u32 pick = next(depth > 1 ? 8 : 11);
            if (pick < 4) {
                out += block ? block_atoms[next(std::size(block_atoms))] : text_atoms[next(std::size(text_atoms))];
                continue;
            }
            std::string sub = block ? block_atoms[next(std::size(block_atoms))]
                                    : text_atoms[next(std::size(text_atoms))];
            switch (pick) {
                case 4: out += "keep " + sub; break;
                case 5: out += "keep copy w " + sub; break;
                case 6: out += "copy v " + sub; break;
                case 7: out += "keep pick " + sub; break;
                case 8: out += "[" + rule(depth + 1, block) + " | " + rule(depth + 1, block) + "]"; break;
                case 9: out += "any [" + rule(depth + 1, block) + "]"; break;
                default: out += "keep copy w [" + rule(depth + 1, block) + "]"; break;
            }
        }
        return out;
    };
    const int count = collector::STRESS ? 60 : 300;
    for (int i = 0; i < count; i++) {
        bool block = i % 3 == 2;
        std::string body = rule(0, block);
        std::string input = block ? "[a a 1 2 b x 3]" : (i % 3 ? "\"ab, cd,e f,,\"" : "\"aXa ,b\"");
        std::string code = "n: 0 w: v: none c: #\",\" letter: make bitset! \"abcdef\" reduce [parse@ " + input +
                           " [collect [any [" + body + " | skip]]]$ w v n]";
        const char* cases[] = {code.c_str()};
        expect_traced_agree(cases);

    }
    EXPECT_EQ(parse::rule_head, 0);
}

// to/thru over one ASCII character in one-byte text scan bytes; the same
// input made wide (a wide character past the part parsed) and the rule made
// wide take the general search. Every place found must agree, with and
// without /case, at the ends of the input and past a shortened part.
TEST_F(Parse, OneCharacterSearchAgreesWithWideText) {
    const char* inputs[] = {"\"aXbxc\"", "\"xx\"", "\"\"", "\"abc\"", "\"a b,c \"", "\"Z[z@`{\"", "\"\u00e9x\u00c9X\""};
    const char* rules[] = {"#\"x\"", "#\"X\"", "\"x\"", "\"X\"", "#\" \"", "\",\"", "#\"[\"", "\"`\"", "#\"@\"", "\"z\""};
    const char* forms[] = {"parse%s s [any [to r m: (append ms index? m) skip]]%s",
                           "parse%s s [any [thru r m: (append ms index? m)]]%s",
                           "parse%s next s [to r m: (append ms index? m) to end]%s"};
    for (const char* in : inputs) {
        for (const char* rule : rules) {
            for (const char* form : forms) {
                for (const char* refinement : {"", "/case"}) {
                    std::string narrow_ref = refinement, wide_ref = std::string(refinement) + "/part";
                    char narrow[200], wide[200];
                    std::snprintf(narrow, sizeof narrow, form, narrow_ref.c_str(), "");
                    std::snprintf(wide, sizeof wide, form, wide_ref.c_str(), " n");
                    std::string setup = std::string("ms: copy [] s: ") + in + " n: length? s r: " + rule + " ";
                    std::string a = setup + narrow + " ms";
                    // The input widened past the part, and the rule a wide one-character string.
                    std::string b = setup + "append s \"\u20ac\" " + wide + " ms";
                    std::string c = setup + "if string! = type? r [r: back tail append copy \"\u20ac\" r] " + narrow + " ms";
                    SCOPED_TRACE(a);
                    std::string expected = eval_mold(a.c_str());
                    EXPECT_EQ(expected, eval_mold(b.c_str()));
                    EXPECT_EQ(expected, eval_mold(c.c_str()));
                }
            }
        }
    }
    check_table({
        {"ms: copy [] parse \"aXbxc\" [any [to #\"x\" m: (append ms index? m) skip]] ms", "[2 4]"},
        {"ms: copy [] parse/case \"aXbxc\" [any [to \"x\" m: (append ms index? m) skip]] ms", "[4]"},
        {"parse \"ab\" [to \"b\" \"b\"]", "true"},
    });
}

// to/thru of a letter (or of a text beginning with one) without /case look
// for either case of it many bytes at a time: every place it can stand in a
// longer text, near the ends of a step and past them, from an unaligned
// start, must be found as a byte-by-byte search finds it, and nothing else
// (a letter of the other case under /case, a byte differing from the letter
// by 0x20 other than its other case, a candidate the rest of the text fails).
TEST_F(Parse, LetterSearchesFindEitherCaseAnywhere) {
    const char filler[] = "ab8Y9 _`:{X";   // (`8` and `:` are x and y less 0x40, of neither case)
    auto first = [](const std::string& t, size_t from, const char* want, bool strict) -> std::string {
        size_t n = std::strlen(want);
        for (size_t i = from; i + n <= t.size(); i++) {
            size_t j = 0;
            while (j < n && (strict ? t[i + j] == want[j] : (t[i + j] | 0x20) == want[j])) j++;
            if (j == n) return std::to_string(i + 1);
        }
        return "none";
    };
    auto plus = [](const std::string& at, int n) { return at == "none" ? at : std::to_string(std::stoi(at) + n); };
    eval("zz-f: func [s r /c /local m] [m: none either c [parse/case s [r m: to end]] [parse s [r m: to end]] "
         "all [m index? m]]");
    // Every text of a length and a start in one evaluation (the stress
    // build collects at every allocation: fewer lengths there).
    std::vector<size_t> lengths = {1, 15, 16, 17, 31, 32, 33, 50};
    if (collector::STRESS) lengths = {15, 16, 17, 33};
    for (size_t len : lengths) {
        for (size_t start : {size_t(0), size_t(5)}) {
            if (start > len) continue;
            std::string code = "out: copy [] foreach t [", expected = "[";
            for (size_t k = 0; k <= len; k++) {
                for (int variant = 0; variant < 3; variant++) {
                    std::string t;
                    for (size_t i = 0; i < len; i++) t += filler[(i * 7 + k) % (sizeof filler - 1)];
                    if (k < len) t[k] = variant == 1 ? 'X' : 'x';
                    // A second candidate further on: the text after it fails, or matches.
                    if (k + 3 < len) t[k + 2] = variant == 2 ? 'Y' : 'x', t[k + 3] = 'y';
                    if (variant == 2 && k + 1 < len) t[k + 1] = 'z';
                    code += " \"" + t + "\"";
                    if (expected.size() > 1) expected += ' ';
                    expected += "[" + first(t, start, "x", false) + " " + plus(first(t, start, "x", false), 1) + " " +
                                first(t, start, "x", true) + " " + first(t, start, "xy", false) + " " +
                                plus(first(t, start, "Xy", true), 2) + "]";
                }
            }
            code += "] [s: at t " + std::to_string(start + 1) +
                    " append/only out reduce [zz-f s [to #\"x\"] zz-f s [thru \"x\"] zz-f/c s [to #\"x\"] "
                    "zz-f s [to \"xy\"] zz-f/c s [thru \"Xy\"]]] out";
            expected += "]";
            EXPECT_EQ(eval_mold(code.c_str()), expected) << code;
        }
    }
}

// keep and copy over a literal, a word of one, skip or a search or
// repetition of one are run by the untraced loop (their frames held in place
// when no user code can run at their end): they must agree with the frame
// path of the traced run on what is kept, copied and answered, on errors, and
// under parens, change handlers and targets that change the input, the rules
// or the collection.
TEST_F(Parse, KeepAndCopyAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "reduce [parse@ \"a b  c \" [collect [any [keep copy w to \" \" \" \"] keep copy w to end]]$ w]",
        "reduce [parse@ \"ab\" [collect [keep skip keep skip keep skip]]$]",
        "reduce [parse@ \"abc\" [collect [keep to #\"c\" keep copy x skip]]$ x]",
        "reduce [parse@ \"aab\" [collect [keep some #\"a\" keep #\"b\"]]$]",
        "reduce [parse@ \"aab\" [collect [keep copy x any #\"a\" keep copy y opt #\"b\" keep copy z opt #\"b\"]]$ x y z]",
        "reduce [parse@ \"ab\" [copy x skip copy y #\"b\" copy z opt #\"c\"]$ x y z]",
        "x: 0 reduce [parse@ \"ab\" [collect [keep copy x #\"x\" | keep copy y thru #\"b\"]]$ x y]",
        "t: \"b\" reduce [parse@ \"abab\" [collect [some [keep copy x t | keep copy y skip]]]$ x y]",
        "reduce [parse/case@ \"aAbB\" [collect [keep copy x thru #\"A\" keep copy y to #\"B\"]]$ x y]",
        "reduce [parse/part@ \"abcd\" [collect [keep copy x to #\"d\"]] 2$ x]",
        // A keep of a literal after a copy that ended at the same depth
        // before it keeps what it matched itself.
        "reduce [parse@ \"ab\" [collect [[copy w #\"a\"] keep #\"b\"]]$]",
        "reduce [parse@ \"abc\" [collect [[copy w #\"a\"] keep [copy v #\"b\"] keep skip]]$]",
        "reduce [parse@ \"ab\" [collect [copy w #\"a\" keep #\"b\"]]$]",
        // Other inputs.
        "reduce [parse@ [a b c] [collect [keep copy b skip keep to end]]$ b]",
        "reduce [parse@ [a b c] [collect [keep copy b thru 'b keep skip]]$ b]",
        "reduce [parse@ #{010203} [collect [keep copy b thru #{02} keep skip]]$ b]",
        "reduce [parse@ %a/b/c [collect [any [keep copy p to #\"/\" skip] keep copy p to end]]$]",
        "reduce [parse@ next \"xa,b\" [collect [any [keep copy p to #\",\" skip] keep copy p to end]]$]",
        // The forms the states take.
        "reduce [parse@ \"abc\" [collect [keep pick to #\"c\" skip]]$]",
        "reduce [parse@ \"abc\" [collect [keep (1 + 2) skip keep copy x skip]]$ x]",
        "reduce [parse@ \"ab\" [collect [keep copy x [#\"a\"] keep copy y [skip]]]$ x y]",
        "b: copy [z] reduce [parse@ \"ab\" [collect into b [keep copy x skip keep skip]]$ b]",
        "b: copy [z] reduce [parse@ \"ab\" [collect after b [keep copy x skip keep skip]]$ b]",
        "reduce [parse@ \"ab\" [collect set c [keep copy x skip keep skip]]$ c]",
        "reduce [parse@ \"ab\" [collect [keep copy x skip collect [keep copy y skip]]]$]",
        "w: 'a reduce [parse@ [a b] [collect [keep w]]$]",
        "parse@ \"ab\" [keep skip]$",
        "parse@ \"ab\" [copy x]$",
        "parse@ \"ab\" [collect [keep]]$",
        "parse@ \"ab\" [collect [keep copy x]]$",
        "parse@ \"ab\" [copy 1 skip]$",
        "parse@ \"ab\" [collect [keep copy x to 1.5]]$",
        "parse@ \"ab\" [collect [keep copy x undefined-word-xyz]]$",
        // to end and thru end, run in place: alone, under keep and copy, as
        // the round of a repetition, past a part, in a nested input, with
        // nothing left, as one alternative of several, with rules after them.
        "reduce [parse@ s: \"abc\" [skip m: to end]$ index? m parse@ \"abc\" [thru end]$ parse@ \"\" [to end]$]",
        "reduce [parse@ \"a b\" [collect [keep copy w to end]]$ w parse@ \"ab\" [collect [keep thru end]]$]",
        "reduce [parse@ \"a b\" [skip copy w to end m: end]$ w index? m parse@ \"ab\" [copy w thru end skip]$ w]",
        "reduce [parse@ \"ab\" [collect [keep copy w to end keep copy v to end]]$ w v]",
        "reduce [parse/part@ s: \"abcd\" [collect [keep copy w to end] m:] 2$ w index? m]",
        "reduce [parse@ [a [b c] d] [skip into [collect [keep copy w to end]] m: skip]$ w index? m]",
        "reduce [parse@ [a [b c] d] [skip into [skip to end] m: skip]$ index? m]",
        "reduce [parse@ \"abc\" [any [to end]]$ parse@ \"abc\" [some [skip to end]]$]",
        "reduce [parse@ \"abc\" [collect [any [keep copy w [#\"x\" | to end]]]]$ w]",
        "reduce [parse@ \"abc\" [#\"x\" | collect [keep copy w to end] | skip]$ w]",
        "reduce [parse@ \"a,b\" [collect [any [keep copy w to #\",\" skip] keep copy w to end]]$ w]",
        "reduce [parse@ \"abc\" [collect [keep pick to end]]$ parse@ \"abc\" [collect [keep copy w thru end]]$]",
        "r: [skip (r/3: 'skip) to end] reduce [parse@ \"abc\" r$ r]",
        "r: [any [skip (poke r/2 3 'end) to skip]] reduce [parse@ \"abc\" r$ r]",
        "parse@ \"abc\" [to]$",
        "end: 1 reduce [parse@ \"abc\" [to end]$]",
        "reduce [parse@ \"a\" [opt end skip]$ parse@ \"\" [some end]$ parse@ \"a\" [any end skip]$]",
        // Parens that change the input, the rules or the collection.
        "s: \"a b c\" reduce [parse@ s [collect [any [keep copy w to \" \" (clear s) skip] keep copy w to end]]$ s w]",
        "s: \"a b c\" reduce [parse@ s [collect [any [keep copy w to \" \" (remove s) skip] keep copy w to end]]$ s]",
        "r: [collect [any [keep copy w to #\" \" (clear r/2/2) skip] keep to end]] reduce [parse@ \"a b c\" r$ r]",
        "r: [collect [any [keep copy w to #\" \" (poke r/2/2 3 'v) skip] keep to end]] reduce [parse@ \"a b c\" r$ r]",
        "b: copy [] reduce [parse@ \"a b c\" [collect into b [any [keep copy w to \" \" (clear b) skip]]]$ b]",
        "b: copy [] reduce [parse@ \"a b c\" [collect after b [any [keep copy w to \" \" (append b 'x) skip]]]$ b]",
        "reduce [parse@ \"a b c\" [collect [any [keep copy w to \" \" (w: 1 recycle) skip]]]$ w]",
        // Words of a running function (split's way), and of one that has returned.
        ("f: func [s /local w] [reduce [parse@ s [collect [any [keep copy w to \" \" (recycle) skip] "
         "keep copy w to end]]$ w]] f \"ab cd e\""),
        "f: func [/local w] [[collect [keep copy w skip]]] r: f parse@ \"ab\" r$",
        "f: func [/local w] [[copy w skip]] r: f parse@ \"ab\" r$",
        // Words of an object whose change handler clears the input or the rules.
        ("s: \"a b c\" o: make object! [w: none on-change*: func [word old new] [clear s]] "
         "r: bind [collect [any [keep copy w to \" \" skip] keep copy w to end]] o reduce [parse@ s r$ s o/w]"),
        ("s: \"a b c\" r: none o: make object! [w: none on-change*: func [word old new] [clear r]] "
         "r: bind [collect [any [keep copy w to \" \" skip] keep copy w to end]] o reduce [parse@ s r$ r o/w]"),
        ("s: \"a b c\" r: none o: make object! [w: none on-change*: func [word old new] [clear r/2/2]] "
         "r: bind [collect [any [keep copy w to \" \" skip] keep copy w to end]] o reduce [parse@ s r$ r o/w]"),
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("parse \"ab\" [collect [[copy w #\"a\"] keep #\"b\"]]"), "[#\"b\"]");
    EXPECT_EQ(eval_mold("parse \"a b  c \" [collect [any [keep copy w to \" \" \" \"] keep copy w to end]]"),
              "[\"a\" \"b\" \"\" \"c\" \"\"]");
    EXPECT_EQ(parse::rule_head, 0);
}

// A command matched without a frame still counts the frame it would have
// opened against the stack limit.
TEST_F(Parse, FramelessCommandsKeepTheStackLimit) {
    struct Arg {
        std::string plain, some, to;
        std::vector<std::string> held;
    } arg;
    on_big_stack(
        [](void* p) {
            auto* a = static_cast<Arg*>(p);
            auto nested = [](int depth, const char* rule) {
                std::string code = "parse \"a\" ";
                for (int i = 0; i < depth; i++) code += '[';
                code += rule;
                for (int i = 0; i < depth; i++) code += ']';
                return code;
            };
            // 3333 nested blocks fill the rule stack to one frame below its
            // limit: a literal fits, a command's frame does not.
            a->plain = eval_mold(nested(3333, "\"a\"").c_str()) + " " + eval_error(nested(3334, "\"a\"").c_str());
            a->some = eval_mold(nested(3332, "some \"a\"").c_str()) + " " + eval_error(nested(3333, "some \"a\"").c_str());
            a->to = eval_mold(nested(3332, "thru \"a\"").c_str()) + " " + eval_error(nested(3333, "thru \"a\"").c_str());
            // keep copy over skip holds its two frames in place: with the
            // collect's frame and its block's, 3329 blocks fit and 3330 do
            // not, as for keep copy over [skip] (which opens them, and a
            // block frame) 3328 and 3329.
            for (int d : {3329, 3330}) {
                std::string code = nested(d, "collect [keep copy x skip]"), error = eval_error(code.c_str());
                a->held.push_back(error.empty() ? eval_mold(code.c_str()) : error);
            }
        },
        &arg);
    EXPECT_EQ(arg.held, (std::vector<std::string>{"[\"a\"]", "script parse-stack"}));
    EXPECT_EQ(arg.plain, "true script parse-stack");
    EXPECT_EQ(arg.some, "true script parse-stack");
    EXPECT_EQ(arg.to, "true script parse-stack");
    EXPECT_EQ(parse::rule_head, 0);
}

// Rounds of a repetition of a block go on back to back, each rule of the
// block found out once for all of them (its literal, a word's value
// included, the form of a keep or copy, the byte a search scans for). They
// must agree with the traced frame path when a copy sets the very word a
// search of the block reads (by its name, a case twin, or an object's
// field), when a change handler changes that word, the input or the rules,
// or parses the same rules again, when a round fails or hands a rule to the
// states, and over other inputs and limits.
TEST_F(Parse, RoundsRunBackToBackAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "reduce [parse@ \"a b  c d\" [collect [any [keep copy w to \" \" skip] keep copy w to end]]$ w]",
        "reduce [parse@ \"a,b,,c,\" [collect [any [keep copy w thru #\",\"]]]$ w]",
        "reduce [parse@ \"aXbxcX\" [collect [any [keep copy w to #\"x\" skip]]]$]",
        "reduce [parse/case@ \"aXbxcX\" [collect [any [keep copy w to #\"x\" skip]]]$]",
        "reduce [parse@ \"a\u20acb c d\" [collect [any [keep copy w to \" \" skip]]]$]",
        "reduce [parse@ %a/b/c/ [collect [any [keep copy w to #\"/\" skip]]]$]",
        "reduce [parse/part@ \"a b c d\" [collect [any [keep copy w to \" \" skip]]] 5$]",
        "reduce [parse@ [a b c b d b] [collect [any [keep copy w to 'b skip]]]$ w]",
        "reduce [parse@ \"ab ab a\" [collect [some [keep \"a\" keep copy w skip skip]]]$ w]",
        "reduce [parse@ \"aaa b\" [collect [any [keep any #\"a\" copy w opt #\" \"]]]$ w]",
        // A copy setting the word a search of the block reads.
        "d: \" \" reduce [parse@ \"ab ab ab ab\" [collect [any [keep copy d to d skip]]]$ d]",
        "d: \" \" reduce [parse@ \"ab ab ab ab\" [collect [any [keep copy D to d skip]]]$ d]",
        "d: \" \" reduce [parse@ \"ab ab\" [any [copy x to d skip copy d skip]]$ d x]",
        "o: make object! [d: \" \"] reduce [parse@ \"ab ab ab ab\" bind [collect [any [keep copy d to d skip]]] o$ o/d]",
        // Change handlers changing the delimiter, the input, the rules, or
        // parsing the same rules again.
        ("d: \" \" o: make object! [w: none on-change*: func [word old new] [d: \",\"]] "
         "reduce [parse@ \"a b,c d,e\" bind [collect [any [keep copy w to d skip] keep copy w to end]] o$ d]"),
        ("d: \" \" o: make object! [w: none on-change*: func [word old new] [d: either d = \" \" [\",\"] [\" \"]]] "
         "reduce [parse@ \"a b,c d,e f\" bind [collect [any [keep copy w to d skip] keep copy w to end]] o$ d]"),
        ("s: \"a b c d\" o: make object! [w: none on-change*: func [word old new] [if 3 < length? s [remove s]]] "
         "reduce [parse@ s bind [collect [any [keep copy w to \" \" skip]]] o$ s]"),
        ("r: none o: make object! [w: none on-change*: func [word old new] [if 2 < length? r/2/2 [take/last r/2/2]]] "
         "r: bind [collect [any [keep copy w to \" \" skip]]] o reduce [parse@ \"a b c d\" r$ r]"),
        ("busy: false r: none o: make object! [w: none on-change*: func [word old new] "
         "[unless busy [busy: true x: parse \"p q\" r busy: false]]] "
         "r: bind [collect [any [keep copy w to \" \" skip] keep copy w to end]] o reduce [parse@ \"a b c\" r$ x]"),
        // Rounds that fail, end at a bar, or hand a rule to the states.
        "reduce [parse@ \"a,b;c\" [collect [any [keep copy w to #\",\" skip | keep copy w to #\";\" skip]]]$ w]",
        "reduce [parse@ \"ab\" [any [| skip]]$]",
        "reduce [parse@ \"a,b\" [collect [any [keep copy w to #\",\" skip | skip]] m:]$ index? m]",
        "n: 0 reduce [parse@ \"a b c \" [collect [any [keep copy w to \" \" (n: n + 1) skip]]]$ n]",
        "reduce [parse@ \"a b c \" [collect [any [keep copy w to \" \" [skip]]]]$]",
        "reduce [parse@ \"a b c \" [collect [any [keep copy w to \" \" set x skip]]]$ x]",
        "r2: [skip] reduce [parse@ \"a b c \" [collect [any [keep copy w to \" \" r2]]]$]",
        "reduce [parse@ \"a b c \" [collect [while [keep copy w to \" \" skip]]]$]",
        "reduce [parse@ \"a b c \" [collect [3 [keep copy w to \" \" skip]]]$]",
        "reduce [parse@ \"a b c \" [collect [2 [keep copy w to \" \" skip]] to end]$]",
        "t: \"a b\" reduce [parse@ \"a b a b\" [collect [any [keep t skip]]]$]",
        // Parens run by the rounds: the block grown past what is decoded,
        // parsed again from inside, its word of a literal changed.
        "b: [#\"a\" (if 20 > length? b [append/dup b 'skip 30]) | skip] reduce [parse@ \"aabxa\" [any b]$ length? b]",
        ("busy: false n: 0 r: [any [#\"a\" (n: n + 1 if not busy [busy: true parse \"aa\" r busy: false]) | skip]] "
         "reduce [parse@ \"abab\" r$ n]"),
        "v: #\"a\" reduce [parse@ \"aabbb\" [any [some v (v: #\"b\") | skip]]$ v]",
        "n: 0 reduce [parse@ \"ab ab\" [any [some #\" \" | some #\"a\" (n: n + 1) | #\"b\"]]$ n]",
        // A paren of a later round replacing the block being repeated, or
        // making it longer.
        "n: 0 r: [any [#\"a\" (if n = 1 [r/2: [#\"b\"]] n: n + 1)] m:] reduce [parse@ \"aabbb\" r$ index? m n]",
        "n: 0 r: [any [#\"a\" (n: n + 1 if n = 2 [append r/2 #\"x\"])] m:] reduce [parse@ \"aaxaxb\" r$ index? m n]",
        // Many rule blocks alive at once (each decoded in a slot of its
        // own), one of them changed by a paren while the others are kept.
        ("b1: [#\"a\"] b2: [#\"b\"] b3: [#\"c\"] b4: [#\"d\"] b5: [#\"e\"] b6: [#\"f\"] b7: [#\"g\"] b8: [#\"h\"] b9: [#\"i\"] "
         "n: 0 reduce [parse@ \"abcdefghiabcdefghi\" [any [b1 | b2 | b3 | b4 | b5 | b6 | b7 | b8 "
         "| b9 (n: n + 1 b1/1: #\"c\" b3/1: #\"a\")]]$ n]"),
        "n: 0 r: [any [[#\"a\"] (n: n + 1 r/2/1/1: #\"b\") | [#\"b\"] (r/2/1/1: #\"a\")]] reduce [parse@ \"abbab\" r$ n]",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(parse::rule_head, 0);
}

// The first round of a repetition of a block written in the rules runs in
// place as the later rounds do, from the moment the block is entered: what
// a paren of that first round does to the block, the input or the word a
// literal reads, a first round that fails, ends at a bar, moves nothing,
// breaks, or hands a rule to the states, and the repetitions' counts must
// come out as the traced frame path makes them.
TEST_F(Parse, FirstRoundsInPlaceAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        // A paren of the first round replacing, growing or shrinking the
        // block being repeated, or the rules around it.
        "n: 0 r: [any [#\"a\" (if n = 0 [r/2: [#\"b\"]] n: n + 1)] m:] reduce [parse@ \"aabbb\" r$ index? m n]",
        "n: 0 r: [any [#\"a\" (if n = 0 [append r/2 #\"x\"] n: n + 1)] m:] reduce [parse@ \"axaxb\" r$ index? m n]",
        "r: [any [#\"a\" (clear r/2) #\"b\"] m:] reduce [parse@ \"abab\" r$ index? m r]",
        "r: [some [#\"a\" (remove r) skip] m:] reduce [parse@ \"abab\" r$ index? m r]",
        // ... the input, or the word a later literal of the round reads.
        "s: copy \"a,b,c\" reduce [parse@ s [any [skip (clear s) #\",\"] m:]$ index? m s]",
        "s: copy \"a,b,c\" reduce [parse@ s [any [skip (insert s \"zz\") #\",\"] m:]$ index? m s]",
        "d: \",\" reduce [parse@ \"a,b;c;\" [any [skip (d: \";\") d]]$ d]",
        "d: \",\" reduce [parse@ \"a,b;c;\" [collect [any [keep copy w to d (d: \";\") skip]]]$ d]",
        // First rounds that fail (at once or later), end at a bar, move
        // nothing, break, or meet a rule the rounds do not run.
        "reduce [parse@ \"ab\" [some [#\"a\" #\"x\"] | to end]$ parse@ \"ab\" [some [#\"a\" #\"x\" | skip skip]]$]",
        "reduce [parse@ \"ab\" [any [#\"a\" #\"x\"] m:]$ index? m]",
        "reduce [parse@ \"aab\" [opt [#\"a\"] m:]$ index? m parse@ \"b\" [opt [#\"a\"] m:]$ index? m]",
        "reduce [parse@ \"ab\" [any [opt #\"x\"] m:]$ index? m parse@ \"aab\" [while [#\"a\"] m:]$ index? m]",
        "reduce [parse@ \"ab\" [any [to end] m:]$ index? m parse@ \"\" [some [to end]]$ parse@ \"\" [any [#\"a\"]]$]",
        "reduce [parse@ \"aab\" [any [#\"a\" break] m:]$ index? m parse@ \"aab\" [some [#\"a\" | break] m:]$ index? m]",
        "reduce [parse@ \"a b c\" [collect [any [keep copy w to \" \" [skip]] keep copy w to end]]$ w]",
        "reduce [parse@ \"abc\" [any [skip set x skip] m:]$ x index? m]",
        "reduce [parse@ [1 a 2 b] [any [integer! p: word!] m:]$ index? p index? m]",
        // A repetition inside the first round of another.
        "reduce [parse@ \"aab aab b\" [collect [any [keep copy w [any #\"a\" #\"b\"] opt #\" \"]]]$]",
        "reduce [parse@ \"a,b;c,d\" [collect [any [keep copy w any [#\",\" | skip] #\";\"] keep copy w to end]]$]",
        // An error raised by a paren of the first round.
        "parse@ \"ab\" [any [skip (1 / 0)]]$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("n: 0 r: [any [#\"a\" (if n = 0 [r/2: [#\"b\"]] n: n + 1)] m:] "
                        "reduce [parse \"aabbb\" r index? m n]"),
              "[false 2 1]");
    EXPECT_EQ(eval_mold("reduce [parse \"aab\" [any [#\"a\" break] m:] index? m]"), "[false 2]");
    EXPECT_EQ(eval_mold("reduce [parse \"ab\" [any [opt #\"x\"] m:] index? m]"), "[false 1]");
    EXPECT_EQ(parse::rule_head, 0);
}

// Alternatives of a block whose first rule is a literal, or a word naming
// one, that fails where the input stands are passed over by the untraced
// loop without going back through its states: the alternative that is
// taken, a block all of whose alternatives fail (the input where it began),
// an empty last alternative, a failure inside an alternative (the input
// put back), words rebound or the block rewritten by a paren between two
// uses, a first rule that is no literal (a block, a word naming one, a
// type, a command), a limit, /case, and a keep or copy that fails first
// must come out as the traced frame path makes them.
TEST_F(Parse, AlternativesFailingAtTheirFirstLiteralAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "t: [#\"x\" | #\"y\" | \"zz\" | #\"a\"] reduce [parse@ \"aaa\" [some t m:]$ index? m]",
        "t: [#\"x\" | #\"y\" | \"zz\"] reduce [parse@ \"zzxa\" [any t m:]$ index? m parse@ \"a\" [t]$]",
        "reduce [parse@ \"ab\" [[#\"x\" | #\"y\" | ] m: 2 skip]$ index? m parse@ \"b\" [[#\"x\" | #\"b\" #\"q\" | ]]$]",
        "reduce [parse@ \"abc\" [[#\"a\" #\"q\" | #\"x\" | #\"a\" #\"b\" | skip] m:]$ index? m]",
        // Words of literals; a word naming a block, a type or nothing.
        "x: #\"x\" y: \"b\" b: [#\"q\" | #\"a\"] reduce [parse@ \"abab\" [some [x | y | b] m:]$ index? m]",
        "b: [#\"a\"] reduce [parse@ \"aa\" [some [#\"x\" | b | #\"y\"]]$ parse@ [1 a] [some [#\"x\" | integer! | word!]]$]",
        "reduce [parse@ [a 1 \"s\"] [some ['b | 'a | 1 | \"s\"] m:]$ index? m parse@ [c] ['b | 'a]$]",
        "reduce [parse@ \"ab\" [some [#\"x\" | nothing | skip]]$]",
        // A paren rebinding the word a later use's alternative reads, or
        // rewriting the block of alternatives.
        "y: #\"a\" reduce [parse@ \"aab\" [some [[#\"x\" | y] (y: #\"b\")] m:]$ index? m y]",
        "b: [#\"x\" | #\"y\" | #\"a\"] reduce [parse@ \"aab\" [some [b (poke b 5 #\"b\")] m:]$ index? m mold b]",
        "b: [#\"x\" | #\"y\" | #\"a\"] reduce [parse@ \"aa\" [some [b (clear at b 3)] m:]$ index? m]",
        // Limits, case, commands first in an alternative.
        "reduce [parse/part@ \"ab\" [[#\"b\" | #\"x\" | #\"a\" #\"b\"] | skip] 1$ parse/case@ \"A\" [[#\"a\" | #\"x\"]]$]",
        "reduce [parse@ \"ab\" [collect [any [[keep #\"x\" | #\"q\" | keep #\"a\" | keep copy w #\"b\"]]]]$]",
        "reduce [parse@ \"ab\" [any [[copy w #\"x\" | #\"q\" | copy w skip]] m:]$ w index? m]",
        "reduce [parse@ \"ab\" [any [#\"x\" | #\"y\" | (n: 1) skip]]$ n]",
        "parse@ \"ab\" [[#\"x\" | #\"y\" | 1 / 0]]$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("t: [#\"x\" | #\"y\" | \"zz\" | #\"a\"] reduce [parse \"aaazz\" [some t m:] index? m]"),
              "[true 6]");
    EXPECT_EQ(eval_mold("reduce [parse \"abc\" [[#\"a\" #\"q\" | #\"x\" | #\"a\" #\"b\" | skip] m:] index? m]"),
              "[false 3]");
    EXPECT_EQ(eval_mold("y: #\"a\" reduce [parse \"aab\" [some [[#\"x\" | y] (y: #\"b\")] m:] index? m y]"),
              "[false 2 #\"b\"]");
    EXPECT_EQ(parse::rule_head, 0);
}

// `keep (...)` in a collect is run by the untraced loop as the states run
// it: a block kept as one value, a collection into or after a series, a
// paren that changes the rules, the input or the collection, collects,
// raises an error or leaves an alternative to fail after it, keep pick, and
// keep outside a collect must come out as the traced frame path makes them.
TEST_F(Parse, KeptParensAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "parse@ \"ab\" [collect [any [keep ([a b]) keep (1) skip]]]$",
        "o: copy [x] reduce [parse@ \"ab\" [collect into o [any [keep (index? o) skip]]]$ o]",
        "o: copy [x y] reduce [parse@ \"ab\" [collect after o [keep (1) skip keep (2) skip]]$ o]",
        "o: [] reduce [parse@ \"abc\" [collect set o [any [keep (length? o) skip]]]$ o]",
        "r: [collect [any [keep (clear skip r) skip]]] parse@ \"abc\" r$",
        "t: copy \"abcd\" parse@ t [collect [any [keep (take/last t) skip]]]$",
        "parse@ \"abc\" [collect [any [keep (recycle 1) skip]]]$",
        "parse@ \"abc\" [collect [any [[keep (1) #\"x\" | keep (2) skip]]]]$",
        "parse@ \"ab\" [collect [keep pick ([p q]) skip keep ([r s]) skip]]$",
        "parse@ \"ab\" [collect [skip keep (1 / 0)]]$",
        "parse@ \"ab\" [keep (1) to end]$",
        "parse@ \"ab\" [collect [skip keep]]$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("o: copy [x] reduce [parse \"ab\" [collect into o [any [keep (index? o) skip]]] o]"),
              "[true [1 1 1 x]]");
    EXPECT_EQ(eval_mold("parse \"ab\" [collect [keep pick ([p q]) skip keep ([r s]) skip]]"), "[p q [r s]]");
    EXPECT_EQ(parse::rule_head, 0);
}

// `copy WORD` of a block, or of a word naming one, is begun by the untraced
// loop and ended there with set and keep of a block: a block that fails (the
// word left as it was), alternatives in it, nesting, the word being a field
// of an object, the block rebound or changed by a paren inside it, the
// input cut short by one, a collection set by the copy's own word, and
// errors must come out as the traced frame path makes them.
TEST_F(Parse, CopiesOfBlocksAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "d: [some #\"a\" | #\"b\"] w: 0 reduce [parse@ \"aab\" [copy w d copy v d]$ w v]",
        "w: 0 reduce [parse@ \"ab\" [copy w [#\"x\" | #\"y\"] | skip skip]$ w]",
        "reduce [parse@ \"abcd\" [copy w [skip copy v [skip skip] skip]]$ w v]",
        "reduce [parse@ [1 a 2] [copy w [integer! word!] set v [integer!]]$ w v]",
        "o: make object! [f: none] reduce [parse@ \"ab\" [copy o/f [skip skip]]$ o/f]",
        "log: copy [] o: make object! [f: none on-change*: func [w o n] [append log n]] "
        "reduce [parse@ \"ab\" bind [copy f [skip] skip] o$ log o/f]",
        "t: copy \"abc\" o: make object! [f: none on-change*: func [w o n] [clear t]] "
        "reduce [parse@ t bind [copy f [skip] m:] o$ index? m o/f]",
        "d: [skip (d: [#\"q\"])] reduce [parse@ \"aaa\" [copy w d copy v d skip]$ w v]",
        "d: [skip (append d #\"b\")] reduce [parse@ \"abb\" [copy w d]$ w mold d]",
        "t: copy \"abcd\" reduce [parse@ t [copy w [skip (clear t)] to end]$ w]",
        "reduce [parse@ \"ab\" [collect [keep copy w [skip] keep [skip]]]$ w]",
        "reduce [parse@ \"ab\" [collect set w [copy w [skip]] skip]$ w]",
        "parse@ \"ab\" [copy w [skip (1 / 0)]]$",
        "parse@ \"ab\" [copy w]$",
        "d: [copy w d | skip] parse@ \"abc\" d$",
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("d: [some #\"a\" | #\"b\"] w: 0 reduce [parse \"aab\" [copy w d copy v d] w v]"),
              "[true \"aa\" \"b\"]");
    EXPECT_EQ(eval_mold("w: 0 reduce [parse \"ab\" [copy w [#\"x\" | #\"y\"] | skip skip] w]"), "[true 0]");
    EXPECT_EQ(eval_mold("reduce [parse \"abcd\" [copy w [skip copy v [skip skip] skip]] w v]"),
              "[true \"abcd\" \"bc\"]");
    EXPECT_EQ(parse::rule_head, 0);
}

// The rounds of a repetition of a word naming a block run back to back as
// those of a block written in the rules do, the word read again at the end
// of each round; and a repetition of a block met inside such rounds begins
// there (ending at once when its first round fails). The word set by the
// block's own rules (a set-word, a copy) with no paren run, rebound or its
// block changed by a paren, a collection in one, errors, break and keep
// must come out as the traced frame path makes them.
TEST_F(Parse, RoundsOfNamedBlocksAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "r: [#\"a\" | #\"b\"] reduce [parse@ s: \"abbac\" [any r m: skip]$ index? m parse@ \"ab\" [some r]$]",
        "r: [#\"a\"] reduce [parse@ \"aab\" [opt r m: any r n: while r]$ index? m index? n]",
        "r: next [#\"x\" #\"a\"] reduce [parse@ \"aax\" [any r m:]$ index? m]",
        // The word set by the block's own rules: the next round matches
        // what it now holds (the input there, a copied text).
        "r: [#\"a\" r:] reduce [parse@ \"aab\" [any r m:]$ index? m]",
        "r: [copy r #\"a\"] reduce [parse@ \"aab\" [any r m:]$ index? m r]",
        "r: [copy r [#\"a\" | #\"b\"]] reduce [parse@ \"abab\" [some r m:]$ index? m r]",
        "r: [set r skip] reduce [parse@ [a b] [any r m:]$ index? m r]",
        "o: make object! [r: [#\"a\" r:]] reduce [parse@ \"aab\" bind [any r m:] o$ index? m]",
        // A paren rebinding the word to another block, to the same block
        // again, to a literal, to nothing; changing or replacing the block.
        "r: [#\"a\" (r: [#\"b\"])] reduce [parse@ \"abbb\" [any r m:]$ index? m r]",
        "b: [#\"a\" (r: b)] r: b reduce [parse@ \"aaa\" [some r m:]$ index? m]",
        "r: [#\"a\" (r: #\"b\")] reduce [parse@ \"abbb\" [some r m:]$ index? m]",
        "r: [#\"a\" (unset 'r)] parse@ \"aa\" [some r]$",
        "r: [#\"a\" (r/1: #\"b\")] reduce [parse@ \"abbc\" [any r m:]$ index? m r]",
        "n: 0 r: [#\"a\" (n: n + 1 if n = 2 [clear r])] reduce [parse@ \"aaaa\" [any r m:]$ index? m n]",
        // A collection in a paren of the rounds.
        "r: [#\"a\" (recycle r: copy r recycle)] reduce [parse@ \"aaab\" [some r m:]$ index? m]",
        "n: 0 r: [#\"a\" (n: n + 1 recycle)] reduce [parse@ \"aaab\" [any r m:]$ index? m n]",
        // Break, reject, keep and collect through the named block.
        "r: [#\"a\" | #\"b\" break] reduce [parse@ \"aabaa\" [any r m:]$ index? m]",
        "r: [#\"a\" | #\"b\" reject] reduce [parse@ \"aab\" [any r m:]$ index? m]",
        "r: [keep #\"a\" | keep copy x #\"b\"] parse@ \"abab\" [collect [some r]]$",
        "r: [collect [keep skip keep skip]] parse@ \"abcd\" [collect [any r]]$",
        // Recursion through the word: nested brackets.
        "n: [#\"(\" any n #\")\"] reduce [parse@ \"(()(()))\" n$ parse@ \"(()\" n$ parse@ \"((()))()\" [some n]$]",
        // Repetitions of blocks met in the rounds: first rounds failing at
        // once or not, their blocks named by words or written in the rules.
        "ws: [#\" \" | #\"^-\"] reduce [parse@ \"a b  c\" [any [skip any ws] m:]$ index? m]",
        "reduce [parse@ \"axx x\" [any [skip any [#\"x\"] opt [#\" \"]] m:]$ index? m]",
        "reduce [parse@ \"ab\" [some [#\"a\" some [#\"x\"]] | skip skip]$ parse@ \"ab\" [any [#\"a\" some [#\"x\"] | #\"b\"]]$]",
        "n: 0 w: [#\"x\" (n: n + 1)] reduce [parse@ \"axxbax\" [any [skip any w]]$ n]",
        "reduce [parse@ \"aab\" [any [#\"a\" any [#\"z\"] | #\"b\" break] m:]$ index? m]",
        "parse@ \"a1b22\" [collect [any [keep skip any [keep #\"1\" | keep #\"2\"]]]]$",
        // An error raised in a paren of a named block's later round.
        "n: 0 r: [#\"a\" (n: n + 1 if n = 2 [1 / 0])] parse@ \"aaa\" [any r]$",
        "r: [#\"a\" (n: n + 1)] n: none parse@ \"aa\" [any r]$",
    };
    expect_traced_agree(cases);
    const Case plain[] = {
        {"r: [#\"a\" r:] reduce [parse \"aab\" [any r m:] index? m]", "[true 4]"},
        {"r: [copy r #\"a\"] reduce [parse \"aab\" [any r m:] index? m r]", "[false 3 \"a\"]"},
        {"r: [#\"a\" (r: [#\"b\"])] reduce [parse \"abbb\" [any r m:] index? m]", "[true 5]"},
        {"ws: [#\" \" | #\"^-\"] reduce [parse \"a b  c\" [any [skip any ws] m:] index? m]", "[true 7]"},
        {"n: 0 w: [#\"x\" (n: n + 1)] reduce [parse \"axxbax\" [any [skip any w]] n]", "[true 3]"},
    };
    for (const Case& c : plain) EXPECT_EQ(eval_mold(c.code), c.expected) << c.code;
    EXPECT_EQ(eval_report("n: 0 r: [#\"a\" (n: n + 1 if n = 2 [1 / 0])] parse \"aaa\" [any r]")
                  .substr(0, 38),
              "*** Math Error: attempt to divide by z");
    EXPECT_EQ(parse::rule_head, 0);
}

// Rule blocks are read through copies decoded once and found the same again
// only after something may have changed them: the parse must follow every
// such change, whoever makes it. A block changed between two parses by
// plain code; by a change handler that setting a word runs, from a rule the
// states run (copy of a block, a position, set) and from one run in place;
// by the owner of the input the engine changes; a block made by a copy in
// the rules and entered as rules, its node maybe one a dead rule block had
// (each collection frees the copies of the rounds before).
TEST_F(Parse, DecodedRuleBlocksFollowEveryChange) {
    def("yes", "[event match? rule input stack]", "[true]");
    eval("zz-r: [#\"a\" | #\"b\"] zz-o: make object! [w: none on-change*: make function! [[word old new] [zz-r/1: #\"c\"]]]");
    const Case changed[] = {
        {"zz-r/1: #\"a\" parse \"a\" zz-r zz-r/1: #\"x\" reduce [parse \"a\" zz-r parse \"x\" zz-r]", "[false true]"},
        {"zz-r/1: #\"a\" reduce [parse \"abc\" bind [zz-r copy w [skip] zz-r end] zz-o zz-r/1]", "[true #\"c\"]"},
        {"zz-r/1: #\"a\" reduce [parse \"ac\" bind [zz-r w: zz-r end] zz-o zz-r/1]", "[true #\"c\"]"},
        {"zz-r/1: #\"a\" reduce [parse \"ac\" bind [zz-r set w skip zz-r] zz-o zz-r/1]", "[false #\"c\"]"},
        {"zz-r/1: #\"a\" reduce [parse \"abc\" bind [some [copy w zz-r]] zz-o zz-r/1]", "[true #\"c\"]"},
        {"r: [#\"a\" | #\"b\"] o: make object! [s: copy \"abxab\" on-deep-change*: make function! "
         "[[owner word target action new index part] [r/1: #\"x\"]]] reduce [parse o/s [some [r | remove #\"x\"]] o/s]",
         "[false \"abab\"]"},
    };
    for (const Case& c : changed) EXPECT_EQ(eval_mold(c.code), c.expected) << c.code;
    const char* cases[] = {
        // The owner of the input hears of a remove and changes the rules.
        ("r: [#\"a\" | #\"b\"] o: make object! [s: copy \"abxab\" on-deep-change*: make function! "
         "[[owner word target action new index part] [r/1: #\"x\"]]] reduce [parse@ o/s [some [r | remove #\"x\"]]$ r o/s]"),
        ("r: [#\"a\" | #\"b\"] n: 0 reduce [parse@ \"abab\" [some [r (n: n + 1 if n = 2 [r/3: #\"a\"])]]$ n]"),
        // Blocks made by copy and entered as rules, round after round.
        ("b: copy [] repeat i 40 [append/only b reduce [form i] append b form i] reduce [parse@ b [any [copy x skip x]]$ x]"),
        ("b: copy [] repeat i 40 [append/only b reduce [form i] append b either i = 30 [\"x\"] [form i]] "
         "reduce [parse@ b [any [copy x skip x]]$ x]"),
    };
    expect_traced_agree(cases);
    EXPECT_EQ(eval_mold("b: copy [] repeat i 40 [append/only b reduce [form i] append b form i] "
                        "reduce [parse b [any [copy x skip x]] x]"),
              "[true [[\"40\"]]]");

    // A paren whose value a rule takes (keep, if, insert), when it holds one
    // plain expression (a value, a word or short path holding one, operators
    // that need nothing more), is read without a walk and leaves the decoded
    // rule blocks standing; one of a word or path that holds a function
    // still calls it, and what the call changes in the rules is seen at once.
    eval("zz-v: make object! [x: 5 f: does [7]]");
    const Case parens[] = {
        {"n: 3 parse \"ab\" [collect [skip keep (n) skip keep (n + 1 * 2)]]", "[3 8]"},
        {"s: \"xy\" parse \"ab\" [collect [skip keep (s) keep (true) keep (none) skip keep ('w)]]",
         "[\"xy\" true none w]"},
        {"parse \"a\" [collect [keep (zz-v/x) keep (zz-v/f) skip]]", "[5 7]"},
        {"f: does [42] parse \"a\" [collect [keep (f) keep (:f) skip]]", "[42 func [][42]]"},
        {"s: copy \"ab\" parse s [skip insert (n) insert (n: 3 n + 1)] s", "\"a34b\""},
        {"n: 1 reduce [parse \"aaa\" [some [#\"a\" if (n < 3) (n: n + 1)]] n]", "[false 3]"},
        // A function called by such a paren changes the rules: the
        // alternative after it reads the rule as it now stands.
        {"r: [some [#\"a\" if (g) | skip]] g: does [poke r/2 1 #\"b\" true] reduce [parse \"aabb\" r r]",
         "[true [some [#\"b\" if (g) | skip]]]"},
        {"zz-p: make object! [g: does [poke r/2 1 #\"b\" true]] r: [some [#\"a\" if (zz-p/g) | skip]] "
         "reduce [parse \"aabb\" r r/2/1]",
         "[true #\"b\"]"},
        // A plain paren right after one that changed the rules.
        {"r: [some [#\"a\" (poke r/2 1 #\"b\") if (true) | skip]] reduce [parse \"aabb\" r r/2/1]",
         "[true #\"b\"]"},
    };
    for (const Case& c : parens) EXPECT_EQ(eval_mold(c.code), c.expected) << c.code;
    EXPECT_EQ(eval_error("unset 'zz-u parse \"a\" [skip if (zz-u)]"), "script no-value");
    EXPECT_EQ(eval_error("parse \"a\" [collect [skip keep (1 + \"x\")]]"), "script expect-arg");
    const char* paren_cases[] = {
        "n: 2 reduce [parse@ \"aaa\" [collect [some [#\"a\" keep (n) keep (n * n)]]]$]",
        "r: [some [#\"a\" if (g) | skip]] g: does [poke r/2 1 #\"b\" true] reduce [parse@ \"aabb\" r$ r]",
    };
    expect_traced_agree(paren_cases);
    // Under do/trace the paren is walked: its steps reach the tracer.
    eval("zz-ev: copy [] zz-t: func [event code offset value ref frame] [if event = 'push [append zz-ev :value]]");
    EXPECT_EQ(eval_mold("zz-q: 9 do/trace [parse \"a\" [collect [skip keep (zz-q)]]] :zz-t find zz-ev 9"), "[9]");
    EXPECT_EQ(parse::rule_head, 0);
}

// `if` and its paren run by the untraced loop and inside the rounds: a
// paren of one plain expression read in place, one that runs code changing
// the rules around it, the input or the words the rules read, collecting,
// failing into the next alternative; and the errors of a paren or of an if
// lacking one, all as the traced frame path makes them.
TEST_F(Parse, IfRulesAgreeWithTheFramePath) {
    def("yes", "[event match? rule input stack]", "[true]");
    const char* cases[] = {
        "n: 2 reduce [parse@ \"aaab\" [any [#\"a\" if (n < 5)] m:]$ index? m]",
        "reduce [parse@ \"ab\" [if (true) skip if (false) skip | 2 skip]$ parse@ \"a\" [if (none) skip | if (0) skip]$]",
        "reduce [parse@ \"a\" [if () skip]$ parse@ \"a\" [skip if (1 < 2)]$ parse@ \"\" [if (true) end]$]",
        // A false if sends the round to its next alternative.
        "n: 0 reduce [parse@ \"xyxy\" [any [if (n > 0) #\"y\" (n: 0) | #\"x\" (n: 1)] m:]$ n index? m]",
        "f: false reduce [parse@ \"abab\" [some [#\"a\" if (f) | #\"b\" | skip (f: true)] m:]$ index? m f]",
        // A paren run by the if changing the rules being repeated, shrinking
        // them under the if, or the input under the position.
        "r: [any [#\"a\" if (r/2/1: #\"b\" true) | skip] m:] reduce [parse@ \"aabb\" r$ r index? m]",
        "r: [any [skip if (clear at r/2 3 true) skip] m:] reduce [parse@ \"abcd\" r$ r index? m]",
        "r: [any [skip if (clear at r/2 2 false) | skip skip] m:] reduce [parse@ \"abcde\" r$ index? m]",
        "s: copy \"aaaa\" reduce [parse@ s [any [skip if (take/last s true)] m:]$ index? m s]",
        "s: copy \"abab\" reduce [parse@ s [any [skip if (clear s true) skip] m:]$ index? m s]",
        // ... rebinding the word naming the block repeated, or a literal's word.
        "r: [#\"a\" if (r: [#\"b\"] true)] reduce [parse@ \"abbc\" [any r m:]$ index? m]",
        "v: #\"a\" reduce [parse@ \"aabb\" [any [v if (v: #\"b\" true)] m:]$ index? m v]",
        "g: does [g: does [false] true] reduce [parse@ \"aaa\" [any [#\"a\" if (g)] m:]$ index? m]",
        // ... collecting; keeping beside it.
        "n: 0 reduce [parse@ \"aaab\" [any [#\"a\" if (recycle n: n + 1 n < 3)] m:]$ n index? m]",
        "n: 0 parse@ \"a1b2c3\" [collect [any [keep skip if (n: n + 1 odd? n) | skip]]]$",
        "r: [#\"x\" if (n < 3) (n: n + 1)] n: 0 reduce [parse@ \"xxxxx\" [any r m:]$ n index? m]",
        // Errors: of the paren, of a word without a value, of an if lacking its paren.
        "parse@ \"ab\" [any [skip if (1 / 0)]]$",
        "unset 'zz-u parse@ \"ab\" [any [skip if (zz-u)]]$",
        "parse@ \"ab\" [any [skip if]]$",
        "parse@ \"ab\" [skip if 1]$",
        "parse@ \"ab\" [any [skip if [true]]]$",
    };
    expect_traced_agree(cases);
    const Case plain[] = {
        {"n: 2 reduce [parse \"aaab\" [any [#\"a\" if (n < 5)] m:] index? m]", "[false 4]"},
        {"n: 0 reduce [parse \"xyxy\" [any [if (n > 0) #\"y\" (n: 0) | #\"x\" (n: 1)] m:] n index? m]", "[true 0 5]"},
        {"r: [any [#\"a\" if (r/2/1: #\"b\" true) | skip] m:] reduce [parse \"aabb\" r index? m]", "[true 5]"},
        {"s: copy \"aaaa\" reduce [parse s [any [skip if (take/last s true)] m:] index? m s]", "[true 3 \"aa\"]"},
    };
    for (const Case& c : plain) EXPECT_EQ(eval_mold(c.code), c.expected) << c.code;
    EXPECT_EQ(eval_error("parse \"ab\" [any [skip if]]"), "script parse-end");
    // Under do/trace the if's paren is walked, with the same answer.
    eval("zz-it: func [event code offset value ref frame] [true]");
    EXPECT_EQ(eval_mold("n: 0 do/trace [reduce [parse \"xyxy\" [any [if (n > 0) #\"y\" (n: 0) | #\"x\" (n: 1)]] n]] :zz-it"),
              "[true 0]");
    EXPECT_EQ(parse::rule_head, 0);
}

// The rounds run back to back count the frames their rules would open
// against the stack limit as the frame path does: around the depth where
// the limit is reached, each depth answers alike traced and untraced.
TEST_F(Parse, RoundsKeepTheStackLimit) {
    // Each collection marks the thousands of nested rule blocks: under the
    // stress build, one every 61 allocations rather than at each (which took
    // over a minute), still many collections inside every deep parse.
    if (collector::stress_period == 1) collector::stress_period = 61;
    struct Arg {
        std::vector<std::string> plain, traced;
    } arg;
    on_big_stack(
        [](void* p) {
            auto* a = static_cast<Arg*>(p);
            def("yes", "[event match? rule input stack]", "[true]");
            for (int depth = 3325; depth <= 3330; depth++) {
                std::string open(size_t(depth), '['), close(size_t(depth), ']');
                std::string rules = open + "collect [any [keep copy x to \" \" skip]]" + close;
                std::string plain = "parse \"a b \" " + rules, traced = "parse/trace \"a b \" " + rules + " :yes";
                for (auto [code, out] : {std::pair{&plain, &a->plain}, std::pair{&traced, &a->traced}}) {
                    std::string error = eval_error(code->c_str());
                    out->push_back(error.empty() ? eval_mold(code->c_str()) : error);
                }
            }
        },
        &arg);
    EXPECT_EQ(arg.plain, arg.traced);
    ASSERT_FALSE(arg.plain.empty());
    EXPECT_EQ(arg.plain.front(), "[\"a\" \"b\"]");
    EXPECT_EQ(arg.plain.back(), "script parse-stack");
    EXPECT_EQ(parse::rule_head, 0);
}

}  // namespace
}  // namespace zir
