// Function calls from the interpreter: argument modes, refinements, the
// argument cache, apply's block modes, routines, and the entries the
// datatypes call language code through (comparators, change handlers, spec
// blocks).
#include "eval_support.hpp"

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/object.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/word.hpp"
#include "datatypes/port.hpp"
#include "evaluator/natives.hpp"
#include "loader/lexer.hpp"
#include "runtime/collector.hpp"

namespace zir {
namespace calls_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Fixture for calls made through the evaluator. It adds nothing to EvalTest, whose helpers (def,
// set_global, eval_mold, eval_error, eval_report) the cases below use to define functions in the
// language and read back molded results, error ids or reports.
struct Calls : EvalTest {};

// A function that answers its one argument shows how a spec marker takes it. With 'x, only a paren
// or a get-word is evaluated and anything else arrives as written. With :x, every value arrives as
// written.
TEST_F(Calls, ArgumentModes) {
    def("zz-lit", "['x]", "[x]");
    def("zz-get", "[:x]", "[x]");
    set_global("zz-v", int_(5));
    // Each case pairs source code with the molded value it must give.
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"zz-lit (1 + 2)", "3"},       // a paren is evaluated
        {"zz-lit :zz-v", "5"},         // a get-word gives its value
        {"zz-lit zz-v", "zz-v"},       // anything else is taken as written
        {"zz-lit [a b]", "[a b]"},
        {"zz-get (1 + 2)", "(1 + 2)"},  // taken as written, always
        {"zz-get zz-v", "zz-v"},
        {"zz-get :zz-v", ":zz-v"},
    };
    // Streaming the code into the failure message names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
}

// zz-typed takes an integer! for a and a string! or block! for b. Each report names the function
// and the argument from the spec.
TEST_F(Calls, ArgumentErrors) {
    def("zz-typed", "[a [integer!] b [string! block!]]", "[a]");
    struct Case {
        const char* code;
        const char* report;
    } cases[] = {
        {"zz-typed 1", "*** Script Error: zz-typed is missing its b argument"},
        {"zz-typed \"x\" \"y\"", "*** Script Error: zz-typed does not allow string! for its a argument"},
        {"zz-typed 1 2", "*** Script Error: zz-typed does not allow integer! for its b argument"},
        {"(zz-typed 1)", "*** Script Error: zz-typed is missing its b argument"},   // the paren's end
        {"zz-typed 1 zz-nothing", "*** Script Error: zz-nothing has no value"},
    };
    // Only the report's first line, up to the first newline, is compared.
    for (const Case& c : cases) {
        std::string r = eval_report(c.code);
        EXPECT_EQ(r.substr(0, r.find('\n')), c.report) << c.code;
    }
    // Both types allowed for b are accepted, and the call answers a.
    EXPECT_EQ(eval_mold("zz-typed 1 \"s\""), "1");
    EXPECT_EQ(eval_mold("zz-typed 1 [s]"), "1");
}

// Natives and actions called by a word check their arguments against the
// interpreter's table of their types, with the errors and results of the
// general call.
TEST_F(Calls, NativeArgumentChecksByWord) {
    // Each case gives a native or action call by word and the first line of the report it must
    // raise.
    struct Case {
        const char* by_word;
        const char* report;
    } cases[] = {
        {"reflect [a] [5]", "*** Script Error: reflect does not allow block! for its field argument"},
        {"append 1 2", "*** Script Error: append does not allow integer! for its series argument"},
        {"(append [])", "*** Script Error: append is missing its value argument"},
        {"either 1 [2]", "*** Script Error: either is missing its false-blk argument"},
        {"either true 1 [2]", "*** Script Error: either does not allow integer! for its true-blk argument"},
    };
    // The check mirrors ArgumentErrors, so natives and functions can be seen to report the same
    // way.
    for (const Case& c : cases) {
        std::string r = eval_report(c.by_word);
        EXPECT_EQ(r.substr(0, r.find('\n')), c.report) << c.by_word;
    }
    // A well-typed call to the same action succeeds.
    EXPECT_EQ(eval_mold("append [1] 2"), "[1 2]");
    // either picks its false block because 1 > 2 is false. if answers 5, and unless with a true
    // condition gives none.
    EXPECT_EQ(eval_mold("reduce [either 1 > 2 [3] [4] if 1 < 2 [5] unless true [6]]"), "[4 5 none]");
    // A row is made once per native record: many natives called in turn keep theirs.
    EXPECT_EQ(eval_mold("x: 0 repeat i 50 [x: x + length? append copy [] i x: add x 1] x"), "100");
}

// zz-r passes its refinement flag plus on to either-plus, which adds b only when that flag is
// true. Trace for zz-r/twice/plus 5 1: a becomes 10, then either-plus 10 1 true answers 11.
TEST_F(Calls, FunctionRefinementsFromPaths) {
    def("zz-r", "[a /plus b /twice]", "[if twice [a: a * 2] either-plus a b plus]");
    def("either-plus", "[a b p]", "[if p [return a + b] a]");
    set_global("zz-count", int_(0));
    // zz-tick counts its own calls, so a later check can see whether an argument expression
    // actually ran.
    def("zz-tick", "[]", "[zz-count: zz-count + 1]");
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"zz-r 5", "5"},
        {"zz-r/plus 5 1", "6"},
        {"zz-r/twice 5", "10"},
        {"zz-r/twice/plus 5 1", "11"},
        {"zz-r/plus/twice 5 1", "11"},      // in any order
    };
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
    // A get-word names the refinement and its value turns it on or off; off,
    // the refinement's arguments are evaluated and dropped.
    def("zz-r2", "[a /plus b]", "[either-plus a b plus]");
    // plus holds true, so /:plus turns the refinement on and the call gives 5 + 1.
    EXPECT_EQ(eval_mold("plus: true zz-r2/:plus 5 1"), "6");
    // With the refinement off, the paren is still evaluated: zz-tick runs once and its value 1 is
    // dropped. That is why zz-count reads 1 on the next line.
    EXPECT_EQ(eval_mold("plus: false zz-r2/:plus 5 (zz-tick 1)"), "5");
    EXPECT_EQ(global_mold("zz-count"), "1");
    EXPECT_EQ(eval_mold("plus: none zz-r2/:plus/:plus 5 1 2"), "5") << "twice off: no duplicate, both dropped";
    // A get-word whose word has no value is an error. It is not read as the refinement being off.
    EXPECT_EQ(eval_error("plus: zz-undefined-thing zz-r2/:plus 5 1"), "script no-value");
}

// Each case checks the error's type and id and the first line of its report. Functions and the
// append native raise the same ids.
TEST_F(Calls, RefinementErrors) {
    def("zz-r", "[a /plus b]", "[a]");
    struct Case {
        const char* code;
        const char* error;
        const char* report;
    } cases[] = {
        {"zz-r/plus/plus 1 2 3", "script dup-refine", "*** Script Error: duplicate refinement usage in: zz-r/plus/plus"},
        {"zz-r/nope 1", "script no-refine", "*** Script Error: zz-r has no refinement called nope"},
        {"zz-r/a 1", "script no-refine", "*** Script Error: zz-r has no refinement called a"},
        {"zz-r/1 1", "script bad-refine", "*** Script Error: invalid refinement value: 1"},
        {"append/only/only [] 1", "script dup-refine", "*** Script Error: duplicate refinement usage in: append/only/only"},
        {"append/nope [] 1", "script no-refine", "*** Script Error: append has no refinement called nope"},
    };
    // Both checks evaluate the code afresh, once for the id and once for the report.
    for (const Case& c : cases) {
        EXPECT_EQ(eval_error(c.code), c.error) << c.code;
        std::string r = eval_report(c.code);
        EXPECT_EQ(r.substr(0, r.find('\n')), c.report) << c.code;
    }
}

// t-refs answers its arguments as a block and leaves the refinement positions in last_refs. Trace
// for t-refs/z/y 1 10 20 30: a takes position 0, z's c and d take 1 and 2 because z is named
// first, and y's b takes 3. This gives {-1, 3, 1}.
TEST_F(Calls, NativeRefinementPositions) {
    // t-refs a /x /y b /z c d: each integer is where the refinement's first
    // argument lies, -1 when absent; arguments are pushed in the order given.
    struct Case {
        // refs lists the positions for /x, /y and /z in that order.
        const char* code;
        std::vector<i32> refs;
        const char* args;
    } cases[] = {
        {"t-refs 1", {-1, -1, -1}, "[1]"},
        {"t-refs/x 1", {1, -1, -1}, "[1]"},
        {"t-refs/y 1 2", {-1, 1, -1}, "[1 2]"},
        {"t-refs/z/y 1 10 20 30", {-1, 3, 1}, "[1 10 20 30]"},
        {"t-refs/y/z/x 1 2 3 4", {4, 1, 2}, "[1 2 3 4]"},
    };
    // /x takes no argument, so its position is where its arguments would start. In t-refs/y/z/x 1
    // 2 3 4 that is 4, after all the others.
    for (const Case& c : cases) {
        EXPECT_EQ(eval_mold(c.code), c.args) << c.code;
        EXPECT_EQ(last_refs, c.refs) << c.code;
    }
    // y is false, so /:y is off and its argument 2 is evaluated and dropped. /x then starts at
    // position 1.
    EXPECT_EQ(eval_mold("y: false t-refs/:y/x 1 2"), "[1]") << "an inactive refinement's argument is dropped";
    EXPECT_EQ(last_refs, (std::vector<i32>{1, -1, -1}));
}

// An unused refinement reads false, its argument none, and a /local word none. reduce-4 collects
// a, r, b and c in that order.
TEST_F(Calls, LocalsAndUnusedRefinements) {
    def("zz-l", "[a /r b /local c d]", "[reduce-4 a r b c]");
    def("reduce-4", "[a b c d]", "[append append append append copy [] a b c d]");
    EXPECT_EQ(eval_mold("zz-l 1"), "[1 false none none]");
    EXPECT_EQ(eval_mold("zz-l/r 1 2"), "[1 true 2 none]");
}

// Before the first call, the function's argument record is not yet a block. The call to zz-c
// builds it, and the checks that follow read it.
TEST_F(Calls, TheArgumentCacheIsBuiltOnce) {
    Cell* fn = def("zz-c", "[a [integer!] 'b /r c return: [integer!] /local d]", "[a]");
    EXPECT_NE(TYPE_OF(function::record_cell(fn, function::RECORD_ARGUMENTS)), TYPE_BLOCK);
    EXPECT_EQ(eval_mold("zz-c 1 x"), "1");
    // The function is read back from the global and pushed again, so fn is a live stack cell for
    // the record checks that follow.
    Cell value = global("zz-c");
    fn = stack::push(&value);
    const Cell* cache = function::record_cell(fn, function::RECORD_ARGUMENTS);
    ASSERT_EQ(TYPE_OF(cache), TYPE_BLOCK);
    u32 node = cache->w2;
    // a, b, /r, c, return:, then the /local count: 1 + one local.
    ASSERT_EQ(block::zs_length_q(cache), 6);
    // Bits 20 and 21 of an entry's header hold its argument mode. The checks show 0 for a plain
    // word, 2 for a lit-word and 3 for return:.
    auto mode = [&](i32 i) { return (block::cell_at(node, i)->header >> 20) & 3; };
    EXPECT_EQ(mode(0), 0u);
    EXPECT_EQ(mode(1), 2u) << "a lit-word argument";
    // Entry 2 is the /r refinement itself. Its argument c sits at entry 3.
    EXPECT_EQ(TYPE_OF(block::cell_at(node, 2)), TYPE_REFINEMENT);
    EXPECT_EQ(mode(4), 3u) << "return:";
    EXPECT_EQ(mold(block::cell_at(node, 5)), "2");
    // A second call must find the record already built and keep the same node.
    eval("zz-c 2 y");
    EXPECT_EQ(function::record_cell(fn, function::RECORD_ARGUMENTS)->w2, node) << "reused";
}

TEST_F(Calls, ASpecChangedAfterTheFunctionWasMadeIsRefused) {
    // The spec block is the caller's own: changed before the first call, it
    // no longer names the words of the function's context, whose cells the
    // body reads. The cache is not built from it.
    Cell* spec = read_block("a");
    // body is shared by all three functions below. Only the specs are changed after each function
    // is made.
    Cell* body = read_block("a");
    // stack::top - 1 is the function this push leaves on the stack. It is stored as a global so
    // the evaluator can call it by name.
    function::push(spec, body, 0, 0, 0, 0);
    set_global("zz-changed", stack::top - 1);
    // Appending b gives the spec two words while the function's context holds only a.
    Cell* extra = stack::push(word::load("b"));
    block::zs_append(spec, extra);
    EXPECT_EQ(eval_error("zz-changed 1 2"), "script bad-func-def");
    Cell* spec2 = read_block("a b");
    function::push(spec2, body, 0, 0, 0, 0);
    set_global("zz-shrunk", stack::top - 1);
    // Clearing from index 1 removes b, so the spec names fewer words than the context.
    block::zs_clear_from(spec2, 1);
    EXPECT_EQ(eval_error("zz-shrunk 1"), "script bad-func-def");
    Cell* spec3 = read_block("a");
    function::push(spec3, body, 0, 0, 0, 0);
    set_global("zz-set", stack::top - 1);
    // An x: set-word, taken from a freshly read block, is added to the spec.
    block::zs_append(spec3, stack::push(block::cell_at(read_block("x:")->w2, 0)));
    EXPECT_EQ(eval_error("zz-set 1"), "script bad-func-def") << "a set-word other than return:";
}

// Plain apply fills zz-a's spec in order, with a logic value in each refinement's place. Trace for
// [1 2 false 3 true]: r is off, so c is dropped to none, and s is on. apply/all instead names
// refinements in the block, each followed by an expression that turns it on or off.
TEST_F(Calls, ApplyBlockModes) {
    def("zz-a", "[a b /r c /s]", "[reduce-5 a b r c s]");
    def("reduce-5", "[a b c d e]", "[append append append append append copy [] a b c d e]");
    set_global("zz-one", int_(1));
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"apply :add [1 2]", "3"},
        {"apply 'add [1 2]", "3"},
        {"apply :add [1 + 1 2]", "4"},                       // whole expressions
        {"apply 'zz-a [1 2 true 3 false]", "[1 2 true 3 false]"},
        {"apply 'zz-a [1 2 false 3 true]", "[1 2 false none true]"},
        {"apply 'zz-a [1]", "[1 none false none false]"},    // missing: none, false
        {"apply/safer :add [zz-one zz-one]", "2"},
        {"apply/all 'zz-a [1 2 /s true]", "[1 2 false none true]"},
        {"apply/all 'zz-a [1 2 /r 1 > 0 9]", "[1 2 true 9 false]"},
        {"apply/all 'zz-a [1 2 /r false 9 /s 1]", "[1 2 false none true]"},
        {"apply 'append [[] 1]", "[1]"},
        {"apply :+ [1 2]", "3"},
        // A path's refinements apply after the block's; their arguments
        // come from what the block holds next.
        {"apply 'zz-a/s [1 2]", "[1 2 false none true]"},
        {"apply 'zz-a/r [1 2 false none false 9]", "[1 2 true 9 false]"},
        {"apply 'zz-a/r [1 2]", "[1 2 true none false]"},
        {"s: false apply 'zz-a/:s [1 2]", "[1 2 false none false]"},
        {"apply/all 'zz-a/s [1 2]", "[1 2 false none true]"},
        {"apply 'append/only [[a] [b]]", "[a [b]]"},
        {"apply 'copy/part [[a b c] false none false false none 2]", "[a b]"},
    };
    // Every case is evaluated independently, with its molded result compared.
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
    // 3 stands where /r's logic value belongs, so it is refused.
    EXPECT_EQ(eval_error("apply 'zz-a [1 2 3]"), "script expect-arg") << "a refinement takes a logic!";
    // After /s true, the 5 has no argument place left.
    EXPECT_EQ(eval_error("apply/all 'zz-a [1 2 /s true 5]"), "script bad-refine");
    EXPECT_EQ(eval_error("apply/all 'zz-a [1 2 /nope true]"), "script no-refine");
    EXPECT_EQ(eval_error("apply 'zz-a/nope [1 2]"), "script no-refine");
    // The path turns /s on and the block's fifth value turns it on again.
    EXPECT_EQ(eval_error("apply 'zz-a/s [1 2 false none true]"), "script dup-refine");
    EXPECT_EQ(eval_error("apply 'append/only/only [[] 1]"), "script dup-refine");
    // An integer in the path cannot name a refinement.
    EXPECT_EQ(eval_error("apply 'zz-a/1 [1 2]"), "script bad-refine");
}

// --- Routines ----------------------------------------------------------------------

interpreter::RoutineValue add_ints(const interpreter::RoutineValue* args, i32) {
    // A routine receives its converted arguments as RoutineValue fields. This one sums the two
    // integer fields and ignores the count.
    interpreter::RoutineValue r;
    r.i = args[0].i + args[1].i;
    return r;
}

// It hands back its first argument unchanged. zz-first is made with RETURNS_NONE and a true flag,
// and it answers that argument's cell.
interpreter::RoutineValue first_cell(const interpreter::RoutineValue* args, i32) { return args[0]; }

interpreter::RoutineValue positive(const interpreter::RoutineValue* args, i32) {
    interpreter::RoutineValue r;
    // A float's sign becomes the integer field, which RETURNS_LOGIC turns into a logic value.
    r.i = args[0].f > 0;
    return r;
}

TEST_F(Calls, Routines) {
    // add_routine answers an index, and routine::push records that index with the spec and result
    // kind.
    i32 add = interpreter::add_routine(add_ints);
    i32 first = interpreter::add_routine(first_cell);
    i32 pos = interpreter::add_routine(positive);
    set_global("zz-add", routine::push(read_block("a [integer!] b [integer!]"), nullptr, add,
                                       routine::RETURNS_INTEGER, false));
    set_global("zz-first", routine::push(read_block("a b"), nullptr, first, routine::RETURNS_NONE, true));
    set_global("zz-pos?", routine::push(read_block("x [float!]"), nullptr, pos, routine::RETURNS_LOGIC, false));
    EXPECT_EQ(eval_mold("zz-add 2 3"), "5");
    // The last argument takes the whole expression 3 + 4, so the sum is 2 + 7.
    EXPECT_EQ(eval_mold("zz-add 2 3 + 4"), "9");
    EXPECT_EQ(eval_mold("zz-first [x] 2"), "[x]") << "the cell its address answers";
    EXPECT_EQ(eval_mold("zz-pos? 1.5"), "true");
    EXPECT_EQ(eval_mold("zz-pos? -1.5"), "false");
    // A routine's arguments are checked against its spec's types, as a function's are.
    std::string r = eval_report("zz-add 2 \"x\"");
    EXPECT_EQ(r.substr(0, r.find('\n')), "*** Script Error: zz-add does not allow string! for its b argument");
}

// A routine that declares no result type answers the cell its entry gives,
// whatever the converted arguments; an entry that gives none answers unset.
interpreter::RoutineValue nth_pushed(const interpreter::RoutineValue* args, i32) {
    // The entry pushes a block holding n copies of the second argument's cell. When n is zero or
    // less, it leaves the cell null.
    interpreter::RoutineValue r;
    r.cell = nullptr;
    if (args[0].i > 0) {
        Cell* out = stack::push(&unset::value);
        block::make_at(out, 4);
        for (i32 i = 0; i < args[0].i; i++) block::zs_append(out, args[1].cell);
        r.cell = out;
    }
    return r;
}

TEST_F(Calls, ARoutineWithoutAResultTypeAnswersWhatItsEntryGives) {
    i32 nth = interpreter::add_routine(nth_pushed);
    set_global("zz-rep", routine::push(read_block("n [integer!] v"), nullptr, nth, routine::RETURNS_NONE, false));
    EXPECT_EQ(eval_mold("zz-rep 3 'a"), "[a a a]");
    // Each call pushes its own block, so the two results do not share a cell. Here 1 + 1 is
    // evaluated first, giving n = 2.
    EXPECT_EQ(eval_mold("reduce [zz-rep 1 + 1 'b zz-rep 1 \"s\"]"), "[[b b] [\"s\"]]") << "one cell per call";
    EXPECT_EQ(TYPE_OF(eval("zz-rep 0 1")), u32(TYPE_UNSET));
    EXPECT_EQ(eval_error("zz-rep \"x\" 1"), "script expect-arg") << "its arguments are still checked";
}

TEST_F(Calls, AFunctionWithABuiltInEntryRunsItsRoutine) {
    // The entry writes its result into the first argument's cell and adds the cell count n.
    i32 add = interpreter::add_routine([](const interpreter::RoutineValue* args, i32 n) {
        interpreter::RoutineValue r;
        Cell* a = args[0].cell;
        integer::make_at(a, integer::get(a) + integer::get(args[1].cell) + n);
        r.cell = a;
        return r;
    });
    // The routine's index goes in the fourth parameter of function::push. There is no body block,
    // so the entry is what runs.
    function::push(read_block("a b"), nullptr, 0, u32(add), 0, 0);
    set_global("zz-builtin", stack::top - 1);
    // 10 + 20 + 2, where 2 is the count of cells the entry receives.
    EXPECT_EQ(eval_mold("zz-builtin 10 20"), "32") << "two cells in the frame";
}

// --- Language code called from C++ --------------------------------------------------

TEST_F(Calls, CallFunctionWithItsFrameOpen) {
    // The frame is built by hand: mark_func opens it, two integers are pushed as a and b, and
    // fill_frame supplies the remaining cells before call_function runs the body.
    Cell* fn = def("zz-cb", "[a b /r /local c]", "[c: a * b if r [c: 0] c]");
    StackState before = StackState::now();
    // The cell at the current top is where the frame starts, and the result is read from it after
    // unwinding.
    Cell* result = stack::top;
    stack::mark_func(u32(symbol::make("zz-cb")), 0, fn->w1);
    int_(6);
    int_(7);
    interpreter::fill_frame(fn, 2);
    EXPECT_EQ(stack::top - stack::arguments, 5) << "a b r c plus local";
    interpreter::call_function(fn, 0, nullptr, 0);
    // The frame must be unwound before the stack checks. Otherwise the top and call stack would
    // still include it.
    stack::unwind_func_last();
    EXPECT_EQ(mold(result), "42");
    // Only the result is left behind, and the call stack is back where it was.
    EXPECT_EQ(stack::top, before.top + 1);
    EXPECT_EQ(stack::call_top, before.call_top);
}

// A comparator is a function of two values that answers whether the first sorts first. /reverse
// and /skip still apply around it.
TEST_F(Calls, SortComparators) {
    def("zz-lt", "[a b]", "[a < b]");
    def("zz-gt", "[a b /local t]", "[t: a > b t]");
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"sort/compare [3 1 2] :zz-lt", "[1 2 3]"},
        {"sort/compare [3 1 2] :zz-gt", "[3 2 1]"},
        {"sort/compare/reverse [3 1 2] :zz-lt", "[3 2 1]"},
        {"sort/compare \"cab\" :zz-lt", "\"abc\""},
        {"sort/compare/skip [3 a 1 b 2 c] :zz-lt 2", "[1 b 2 c 3 a]"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
    // An exit out of a comparator leaves the sort and the C++ code around it.
    def("zz-brk", "[a b]", "[break/return [broken]]");
    // The break leaves both the sort and the loop on its first pass, so 99 is never reached.
    EXPECT_EQ(eval_mold("loop 3 [sort/compare [3 1 2] :zz-brk 99]"), "[broken]");
    def("zz-ret", "[a b]", "[return a < b]");
    EXPECT_EQ(eval_mold("sort/compare [3 1 2] :zz-ret"), "[1 2 3]") << "a comparator's return ends it only";
    EXPECT_EQ(eval_error("sort/compare [2 1] :zz-nothing-here"), "script expect-arg") << "unset is no comparator";
    def("zz-err", "[a b]", "[a / 0]");
    Cell* b = read_block("3 1 2");
    set_global("zz-b", b);
    // zz-b was set to b itself, so the check that follows reads the block the failed sort worked
    // on.
    EXPECT_EQ(eval_error("sort/compare zz-b :zz-err"), "math zero-divide");
    EXPECT_EQ(mold(b), "[3 1 2]") << "an error leaves the block as it was";
    // A comparator that changes the very block being sorted.
    def("zz-clears", "[a b]", "[clear zz-b a < b]");
    eval("sort/compare zz-b :zz-clears");
    EXPECT_EQ(block::zs_length_q(b), 0) << "the handler's change is kept";
}

TEST_F(Calls, ObjectSpecsAndErrorSpecsAreEvaluated) {
    // Spec lines are evaluated in order, so b: reads the a just set.
    EXPECT_EQ(eval_mold("o: make object! [a: 1 b: a + 1] o/b"), "2");
    // c takes loop's last value, after a has been incremented twice from 1.
    EXPECT_EQ(eval_mold("o: make object! [a: 1 c: loop 2 [a: a + 1]] o/c"), "3");
    // The error value is copied out and pushed so form has a stack cell to work on. arg1 names the
    // word in the report.
    Cell e = *eval("make error! [type: 'script id: 'no-value arg1: 'zz-x]");
    Cell* err = stack::push(&e);
    std::string report = form(err);
    EXPECT_EQ(report.substr(0, report.find('\n')), "*** Script Error: zz-x has no value");
    // An exit inside a spec block leaves make.
    EXPECT_EQ(eval_mold("loop 2 [make object! [a: 1 break/return 7]]"), "7");
    // return inside the spec returns from zz-mk itself, so 9 is never reached.
    def("zz-mk", "[]", "[make object! [return 8] 9]");
    EXPECT_EQ(eval_mold("zz-mk"), "8");
}

TEST_F(Calls, ChangeHandlersRunInTheInterpreter) {
    set_global("zz-log", read_block(""));
    // on-change* is called with the field's word, its old value and its new value. reduce-3 turns
    // the three into one block for the log.
    def("zz-on-change", "[word old new]", "[append zz-log reduce-3 word old new]");
    def("reduce-3", "[a b c]", "[append append append copy [] a b c]");
    eval("o: make object! [x: 1 on-change*: :zz-on-change]");
    eval("o/x: 5");
    EXPECT_EQ(global_mold("zz-log"), "[x 1 5]");
    // A handler that breaks out of a loop around the change.
    def("zz-breaking", "[word old new]", "[break/return old]");
    eval("p: make object! [x: 1 on-change*: :zz-breaking]");
    // The handler breaks with the old value 1, and the loop never reaches 99.
    EXPECT_EQ(eval_mold("loop 3 [p/x: 10 99]"), "1");
    EXPECT_EQ(eval_mold("p/x"), "10") << "the field was set before its handler ran";
    // on-deep-change*: the owner of the series in its fields hears of changes.
    set_global("zz-deep-log", read_block(""));
    // The log shows two calls for one append: first with action append, then with appended.
    def("zz-deep", "[owner word target action new index part]", "[append zz-deep-log action]");
    eval("q: make object! [data: [1 2] on-deep-change*: :zz-deep]");
    eval("append q/data 3");
    EXPECT_EQ(global_mold("zz-deep-log"), "[append appended]");
    def("zz-deep-break", "[owner word target action new index part]", "[break/return action]");
    eval("r: make object! [data: [1 2] on-deep-change*: :zz-deep-break]");
    // The handler breaks at the first call, before the change, so the series keeps its two values.
    EXPECT_EQ(eval_mold("loop 2 [append r/data 3 99]"), "append") << "left before the change";
    EXPECT_EQ(eval_mold("r/data"), "[1 2]");
}

}  // namespace
}  // namespace zir

namespace zir {
namespace calls_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// --- Callbacks of the lexer and of ports, written in the language ------------------------

struct Callbacks : EvalTest {};

TEST_F(Callbacks, TheLexersTraceCallback) {
    // The function's body starts with a block naming the lexer events it wants, here load only.
    // Its answer decides whether the token is kept, so token <> 1 drops each 1.
    set_global("zz-loaded", read_block(""));
    def("zz-lex", "[event input type line token]", "[[load] append/only zz-loaded token token <> 1]");
    Cell fn = global("zz-lex");
    Cell* text = str("1 [a] \"s\" 1");
    Cell* out = stack::push_slot();
    cell::init(out, TYPE_UNSET);
    lexer::string_to_block(out, text, -1, {}, nullptr, &fn, nullptr);
    EXPECT_EQ(global_mold("zz-loaded"), "[1 a \"s\" 1]") << "only the load events it asked for";
    EXPECT_EQ(mold(out), "[[a] \"s\"]") << "a false answer drops the value";
    // An error in the callback leaves the lexer.
    def("zz-lex-bad", "[event input type line token]", "[[load] zz-not-there]");
    Cell bad = global("zz-lex-bad");
    // The checkpoint is restored after the error, so the stack is back where it was before the
    // failing call.
    stack::Checkpoint cp;
    EXPECT_EQ(error_of([&] { lexer::string_to_block(out, text, -1, {}, nullptr, &bad, nullptr); }), "script no-value");
    cp.restore();
}

// The three objects the port code asks for, indexed by port::SystemValue. system_values answers
// from this table once it is installed as port::system_value.
const Cell* zz_system[3] = {};
const Cell* system_values(port::SystemValue which) { return zz_system[which]; }

TEST_F(Callbacks, PortActorsWrittenInTheLanguage) {
    // RootCell keeps the template, URL parts and scheme list reachable by the collector while the
    // test's globals change.
    collector::RootCell templ(*eval(
        "make object! [spec: none scheme: none actor: none awake: none state: none data: none extra: none]"));
    collector::RootCell parts(*eval("make object! [scheme: none host: none path: none]"));
    set_global("zz-port-log", read_block(""));
    def("zz-actor-append", "[port value /part length /only /dup count]",
        "[append zz-port-log value if dup [append zz-port-log count] port]");
    def("zz-actor-length", "[port]", "[length? zz-port-log]");
    def("zz-actor-clear", "[port]", "[break/return 'left]");
    eval("zz-actor: make object! [append: :zz-actor-append length?: :zz-actor-length clear: :zz-actor-clear]");
    Cell* scheme = eval("make object! [name: 'zz title: \"zz\" info: none actor: zz-actor awake: none]");
    // The scheme list pairs each name with its scheme object, so scheme 'zz finds zz-actor.
    collector::RootCell schemes(*test::block({test::word("zz"), scheme}));
    zz_system[port::STANDARD_PORT] = templ.get();
    zz_system[port::URL_PARTS] = parts.get();
    zz_system[port::SCHEMES] = schemes.get();
    // The previous hook is saved and put back at the end, so later tests see the original system
    // values.
    auto saved = port::system_value;
    port::system_value = system_values;
    // port::make looks the scheme up through the installed hook, using the template object for the
    // port's fields.
    Cell* port_value = port::make(nullptr, eval("make object! [scheme: 'zz host: none path: none]"), TYPE_PORT);
    set_global("zz-p", port_value);
    // append/dup passes the value 5 and the count 2 to the actor. The actor logs both and answers
    // the port.
    EXPECT_EQ(TYPE_OF(eval("append/dup zz-p 5 2")), TYPE_PORT);
    EXPECT_EQ(global_mold("zz-port-log"), "[5 2]");
    // length? is answered by the actor, which counts the log's two values.
    EXPECT_EQ(eval_mold("length? zz-p"), "2");
    EXPECT_EQ(eval_mold("loop 3 [clear zz-p 99]"), "left") << "an exit out of the actor";
    // The actor object has no reverse field, so the action is refused.
    EXPECT_EQ(eval_error("reverse zz-p"), "access no-port-action");
    port::system_value = saved;
}

}  // namespace
}  // namespace zir
