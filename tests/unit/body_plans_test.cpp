// Loop bodies run from their plans must leave what the walk leaves. Every
// case runs twice, plans on and off, from the same globals, and wants the
// same result (or error report) and the same log: the cases change the
// words, the operators, the natives and the very blocks being run between
// and inside rounds.
#include "eval_support.hpp"

#include "evaluator/interpreter.hpp"

namespace zir {
namespace body_plans_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct BodyPlans : EvalTest {
    struct Run {
        std::string result, log;
    };
    Run run(const char* code, bool plans, bool error) {
        interpreter::body_plans = plans;
        eval("zz-log: copy [] s: 0 n: 0 a: 0 b: 0 x: 0.5 o: make object! [v: 2 n: 0]");
        Run r;
        r.result = error ? eval_report(code) : eval_mold(code);
        r.log = global_mold("zz-log") + " s=" + global_mold("s") + " n=" + global_mold("n") +
                " a=" + global_mold("a") + " b=" + global_mold("b") + " x=" + global_mold("x");
        interpreter::body_plans = true;
        return r;
    }
    // Both ways; answers the planned run's result and log.
    std::string same(const char* code, bool error = false) {
        Run walked = run(code, false, error);
        Run planned = run(code, true, error);
        EXPECT_EQ(planned.result, walked.result) << code;
        EXPECT_EQ(planned.log, walked.log) << code;
        return planned.result + " " + planned.log;
    }
    void TearDown() override {
        interpreter::body_plans = true;
        EvalTest::TearDown();
    }
};

TEST_F(BodyPlans, PlannedRoundsLeaveWhatTheWalkLeaves) {
    struct {
        const char* code;
        const char* want;   // the planned run's result and log, when worth pinning
    } cases[] = {
        {"repeat i 100 [s: s + i if s > 50 [s: s - 50]]", "1300 [] s=1300 n=0 a=0 b=0 x=0.5"},
        {"repeat i 3 [s: i]", "3 [] s=3 n=0 a=0 b=0 x=0.5"},
        {"repeat i 3 [if i > 5 [1]]", "none [] s=0 n=0 a=0 b=0 x=0.5"},
        {"repeat i 3 [unless i > 1 [s: s + 10]]", nullptr},
        {"repeat i 6 [either i > 3 [a: a + 1] [b: b + i]]", "3 [] s=0 n=0 a=3 b=6 x=0.5"},
        // Chosen blocks the walk takes, on conditions of two integers.
        {"repeat i 6 [either i > 3 [append zz-log i] [b: b + i] unless i < 5 [append zz-log i * 10]]",
         "[4 5 50 6 60] [4 5 50 6 60] s=0 n=0 a=0 b=6 x=0.5"},
        {"repeat i 4 [x: x * 2.0 + i]", nullptr},
        {"repeat i 3 [s: s + o/v * i]", nullptr},
        {"repeat i 5 [s: i and 6 or 1 xor 3]", nullptr},
        {"s: -5 repeat i 6 [s: s xor i if s and 2 [n: n or s]]", nullptr},
        {"s: 7 repeat i 3 [s]", "7 [] s=7 n=0 a=0 b=0 x=0.5"},
        {"loop 3 [n: n + 2]", nullptr},
        {"until [n: n + 1 n > 4]", nullptr},
        {"s: [1 2 3] foreach v s [n: n + v]", nullptr},
        {"forever [n: n + 1 if n > 6 [break]]", "unset [] s=0 n=7 a=0 b=0 x=0.5"},
        // Past 32 bits an integer sum becomes a float!, as the walk makes it.
        {"s: 2147483000 repeat i 3 [s: s + 300]", nullptr},
        {"s: -2147483000 repeat i 3 [s: s - 300 * 2]", nullptr},
        {"s: 7 repeat i 3 [s: s * 70000]", nullptr},
        {"n: 300000 s: -2147483000 repeat i 3 [s: s - n]", nullptr},
        // A condition's operand turned float, its operator given another
        // comparison between rounds.
        {"repeat i 8 [if s > 3 [n: n + 1] s: s + 1 if i = 4 [s: 2.5]]", nullptr},
        {"gt: :> repeat i 6 [if i > 2 [n: n + 1] if i = 4 [set '> :<]] set '> :gt n",
         "2 [] s=0 n=2 a=0 b=0 x=0.5"},
        // A division that is not whole, and one the action refuses.
        {"s: 7 repeat i 2 [s: s / 2]", nullptr},
        // Leaving: break, continue, return, from a chosen block.
        {"repeat i 10 [if i > 3 [break] s: s + i]", "unset [] s=6 n=0 a=0 b=0 x=0.5"},
        {"repeat i 10 [if i > 5 [continue] s: s + i]", nullptr},
        {"repeat i 10 [if i > 3 [break/return i * 100] s: s + i]", nullptr},
        {"f: make function! [[] [repeat i 10 [if i = 4 [return i * 100] n: n + 1] 0]] f", "400 [] s=0 n=3 a=0 b=0 x=0.5"},
        {"f: make function! [[] [repeat i 10 [if i = 4 [exit] n: n + 1] 0]] f", nullptr},
        // A running function's words, and an object's fields (which track
        // changes: the walk takes them).
        {"f: make function! [[k /local t] [t: 0 repeat i k [t: t + i if t > 20 [t: t - 20]] t]] f 12", nullptr},
        {"p: make object! [n: 0 g: make function! [[] [repeat i 3 [n: n + i] n]]] p/g", nullptr},
        // A local read first in a condition and in a global's set, turned
        // float between rounds.
        {"f: make function! [[k /local t] [t: 0 repeat i k [if t > 3 [n: n + 1] s: t + i t: t + 1 "
         "if i = 5 [t: 2.5]] t]] f 8",
         "5.5 [] s=12.5 n=3 a=0 b=0 x=0.5"},
        {"repeat i 3 [o/n: o/n + i] o/n", nullptr},
        // The same body run again from inside itself.
        {"f: make function! [[d] [repeat i 2 [if d > 0 [f d - 1] n: n + 1]]] f 3 n", nullptr},
        {"body: [n: n + 1 if n < 4 [repeat j 1 body]] repeat i 1 body n", nullptr},
        // Loops inside loops, each with a plan.
        {"repeat i 30 [repeat j 4 [if j > 2 [break] n: n + 1] s: s + i]", nullptr},
        // Rounds run one after another from the plan: a round that makes a
        // new global word (its values may move) or sets the loop's word.
        {"repeat i 60 [s: s + i if i = 25 [set to word! append copy \"zz-fresh\" i i]] s + zz-fresh25", nullptr},
        {"repeat i 10 [s: s + i if i = 5 [i: 100]] s", nullptr},
        {"repeat i 10 [s: s + i if i = 5 [break]] s", "15 [] s=15 n=0 a=0 b=0 x=0.5"},
        // Calls made from the rounds: a callee given another body by the
        // round itself, one that stores, one that leaves the loop, one that
        // recurses; a callee of another context than the running
        // function's, and the running function itself.
        {"f: make function! [[x] [x * 2]] repeat i 10 [s: s + f i and 3]", "30 [] s=30 n=0 a=0 b=0 x=0.5"},
        {"f: make function! [[x] [x * 2]] repeat i 6 [s: s + f i if i = 3 [f: make function! [[x] [x + 100]]]]",
         nullptr},
        {"g: make function! [[x] [n: n + 1 x]] repeat i 5 [s: s + g i]", "15 [] s=15 n=5 a=0 b=0 x=0.5"},
        {"h: make function! [[x] [if x > 2 [break] x]] repeat i 5 [s: s + h i]", nullptr},
        {"f: make function! [[x] [either x < 2 [x] [(f x - 1) + (f x - 2)]]] repeat i 10 [s: s + (f i)]",
         "143 [] s=143 n=0 a=0 b=0 x=0.5"},
        {"sq: make function! [[x] [x * x]] f: make function! [[k /local t] [t: 0 repeat i k [t: t + sq i] t]] f 5",
         "55 [] s=0 n=0 a=0 b=0 x=0.5"},
        {"f: make function! [[k /local t] [t: 1 if k > 0 [repeat i k [t: t + f k - 1]] t]] f 4", nullptr},
        {"f: make function! [[x] [x * 2]] repeat i 4 [n: f i s: s + n * f 3]", nullptr},
        // The callee's own body changed by a round, between the rounds that
        // call it from their plans.
        {"f: make function! [[x] [either x > 5 [x * 2] [x]]] fb: reflect :f 'body "
         "repeat i 9 [s: s + f i if i = 6 [poke fb 4 8]]",
         "none [] s=60 n=0 a=0 b=0 x=0.5"},
        {"f: make function! [[x] [either x > 5 [x * 2] [x]]] fb: reflect :f 'body "
         "repeat i 9 [s: s + f i if i = 3 [poke fb 3 '<]]",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string got = same(c.code);
        if (c.want) {
            EXPECT_EQ(got, c.want);
        }
    }
}

// Short paths (`b/2`, `o/v`) are read from the plan's copy of their cells:
// the path changed in place, its block or object given another value, its
// element made unreadable or a function between rounds, must read what the
// walk reads.
TEST_F(BodyPlans, ShortPathsFollowTheirCellsAndValues) {
    struct {
        const char* code;
        bool error;
        const char* want;
    } cases[] = {
        {"b: [1 2 3] repeat i 6 [s: s + b/2 + o/v if i = 3 [poke b 2 10]]", false,
         "none [] s=48 n=0 a=0 b=[1 10 3] x=0.5"},
        // The path's own cells changed by a round: its element, its head.
        {"b: [1 2 3] body: [s: s + b/2 if i = 3 [foreach p body [if path! = type? p [poke p 2 3]]]] repeat i 6 body", false,
         "none [] s=15 n=0 a=0 b=[1 2 3] x=0.5"},
        {"c: [7 8] b: [1 2 3] body: [s: s + b/2 if i = 2 [foreach p body [if path! = type? p [poke p 1 'c]]]] "
         "repeat i 4 body s",
         false, "20 [] s=20 n=0 a=0 b=[1 2 3] x=0.5"},
        {"b: [1 2 3] body: [s: s + b/2 if i = 2 [foreach p body [if path! = type? p [poke p 2 'v]]]] repeat i 4 body", true,
         nullptr},
        // Another value for the path's head word.
        {"repeat i 5 [s: s + o/v if i = 2 [o: make object! [v: 10]]]", false, nullptr},
        {"b: [1 2 3] repeat i 5 [s: s + b/2 if i = 2 [b: [9]]]", true, nullptr},
        {"b: [1 2 3] repeat i 5 [s: s + b/2 if i = 2 [b: o]]", true, nullptr},
        {"b: [1 2 3] repeat i 5 [s: s + b/2 if i = 2 [b: next b]] s", false, "13 [] s=13 n=0 a=0 b=[2 3] x=0.5"},
        {"repeat i 5 [s: s + o/v if i = 2 [o: [4 5 6]]]", true, nullptr},
        // The element unset, or a function the walk calls.
        {"repeat i 5 [s: s + o/v if i = 2 [unset in o 'v]]", true, nullptr},
        {"b: [1 2 3] repeat i 4 [n: b/2 if i = 2 [poke b 2 :negate]]", true, nullptr},
        // The operator before the path given another value between rounds.
        {"pl: :+ b: [1 2 3] repeat i 5 [s: s + b/2 if i = 2 [set '+ :-]] set '+ :pl s", false,
         "-2 [] s=-2 n=0 a=0 b=[1 2 3] x=0.5"},
        // A path read first, in a condition, and from a function's body.
        {"b: [1 2 3] repeat i 6 [if b/1 < 3 [n: n + 1] poke b 1 i]", false, nullptr},
        {"b: [5 6] f: make function! [[x] [x + b/2]] repeat i 4 [s: s + f i if i = 2 [b: [1 1]]]", false,
         "none [] s=24 n=0 a=0 b=[1 1] x=0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string got = same(c.code, c.error);
        if (c.want) {
            EXPECT_EQ(got, c.want);
        }
    }
}

// Calls of functions whose whole body a plan takes run with no frame of
// their own: they must leave what the full call leaves, errors included,
// however the words they read change between the calls.
TEST_F(BodyPlans, CallsWithoutFramesLeaveWhatTheFullCallLeaves) {
    struct {
        const char* code;
        const char* want;
    } cases[] = {
        {"f: make function! [[x] [if x > 5 [return x * 2] x]] repeat i 10 [s: s + f i] s",
         "95 [] s=95 n=0 a=0 b=0 x=0.5"},
        {"f: make function! [[x /local t] [either x > 2 [x * 3] [x - 1]]] repeat i 6 [s: s + f i] s", nullptr},
        {"f: make function! [[x] [unless x > 2 [return 0] x + 1]] repeat i 6 [s: s + f i] s", nullptr},
        {"f: make function! [[x] [if x > a [return x * 2] x]] repeat i 6 [if i = 3 [a: \"t\"] s: s + f i]", nullptr},
        {"f: make function! [[x] [if x > 5 [return x * 2] x]] repeat i 6 [s: s + f i if i = 3 [a: f \"t\"]]",
         nullptr},
        {"f: make function! [[x] [if x > 5 [return x * 1000000] x]] repeat i 3 [s: s + f i * 4000]", nullptr},
        {"f: make function! [[x] [if x > 2 [break] x]] repeat i 5 [s: s + f i] s", nullptr},
        // (`return` is given back after the loop: each run starts alike.)
        {"f: make function! [[x] [if x > 2 [return x] x]] r: :return "
         "repeat i 5 [s: s + f i if i = 2 [return: :break]] return: :r s",
         "3 [] s=3 n=0 a=0 b=0 x=0.5"},
        // Bodies that call functions, themselves included: the callee given
        // another body between the calls, an error deep down, a callee that
        // leaves the caller's loop.
        {"f: make function! [[x] [either x < 2 [x] [(f x - 1) + (f x - 2)]]] repeat i 12 [s: s + f i] s",
         "376 [] s=376 n=0 a=0 b=0 x=0.5"},
        {"g: make function! [[x] [x * 3]] f: make function! [[x] [either x < 1 [0] [(g x) + (f x - 1)]]] "
         "repeat i 6 [if i = 4 [g: make function! [[x] [x]]] s: s + f i] s",
         nullptr},
        {"f: make function! [[x] [either x < 1 [a] [(f x - 1) + 1]]] repeat i 4 [if i = 3 [a: \"t\"] s: s + f i]",
         nullptr},
        {"h: make function! [[x] [if x > 2 [break] x]] f: make function! [[x] [either x < 1 [0] [(h x) + (f x - 1)]]] "
         "repeat i 5 [s: s + f i] s",
         nullptr},
        {"f: make function! [[x] [if x < 1 [return 0] (f x - 1) + x]] repeat i 5 [s: s + f i * 100] s", nullptr},
        {"f: make function! [[x] [x * a]] a: 1 repeat i 4 [if i = 3 [a: \"t\"] s: s + f i]", nullptr},
        {"f: make function! [[x] [x * 2]] repeat i 4 [s: s + f i if i = 2 [s: \"t\"]]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const bool error = std::string(c.code).find("\"t\"") != std::string::npos;
        std::string got = same(c.code, error);
        if (c.want) {
            EXPECT_EQ(got, c.want);
        }
    }
}

// Leaf calls (length?, pick by an integer, the position actions, zero?)
// taken by plans as operands without a frame: their arguments turned to
// values that make them full calls (an error's `where` and `near` those of
// the walk), a pick out of range met by `+`, the natives rebound between
// rounds, function bodies of one such call, a block's head left past its
// tail, and a body that writes its own cells through a set-path.
TEST_F(BodyPlans, LeafCallsLeaveWhatTheFullCallLeaves) {
    struct {
        const char* code;
        const char* want;
        bool error;
    } cases[] = {
        {"b: [1 2 3] repeat i 4 [s: s + length? b n: n + pick b 2 a: index? next b]",
         "[] s=12 n=8 a=2 b=[1 2 3] x=0.5", false},
        {"b: \"abc\" repeat i 3 [s: s + length? b a: pick b i append zz-log a]", nullptr, false},
        {"b: #{0102FF} repeat i 3 [s: s + pick b i]", nullptr, false},
        {"b: [1 2 3] repeat i 5 [s: s + pick b i]", nullptr, true},
        {"b: [1 2 3] repeat i 4 [s: s + length? b if i = 2 [b: make object! [v: 1]]]", nullptr, true},
        {"b: [1 2 3] repeat i 4 [s: s + length? b if i = 2 [b: 5]]", nullptr, true},
        {"b: [1 2 3] repeat i 4 [n: pick b i if i = 2 [i: #\"a\"]]", nullptr, true},
        {"b: [1 2 3] zz: :length? repeat i 4 [s: s + length? b if i = 2 [length?: :index?]] length?: :zz", nullptr,
         false},
        {"b: [1 2 3] zz: :next repeat i 4 [b: next b if i = 2 [next: :back]] next: :zz a: index? b", nullptr, false},
        {"b: [1 2 3] c: at b 3 clear b repeat i 3 [s: s + length? c append zz-log tail? c n: index? c]", nullptr,
         false},
        {"repeat i 4 [a: zero? s - 2 s: s + 1 append zz-log a]", nullptr, false},
        {"b: [1 2 3] f: make function! [[x] [pick x 2]] repeat i 4 [s: s + f b if i = 2 [b: [5 6]]]", nullptr,
         false},
        {"f: make function! [[x] [pick x 2]] repeat i 4 [s: s + f \"abc\"]", nullptr, true},
        {"b: [1 2 3] f: make function! [[x] [length? x]] repeat i 4 [s: s + f b if i = 3 [b: 1.2.3]]", nullptr,
         false},
        {"bod: [s: s + 1 bod/4: 10] repeat i 4 bod", "[] s=31 n=0 a=0 b=0 x=0.5", false},
        {"bod: [bod/1: pick [a:] 1 s: s + 1] repeat i 3 bod", nullptr, false},
        {"b: [1 2 3] repeat i 4 [s: s + length? b recycle n: i]", nullptr, false},
        // Leaf calls among a leaf call's arguments, their arguments and
        // values in cells of their own: beside other calls of the statement,
        // their types or words changed mid-loop, three deep (not nested).
        {"b: [1 2 3] repeat i 4 [s: s + pick b length? b n: n + length? next b]", "[] s=12 n=8 a=0 b=[1 2 3] x=0.5",
         false},
        {"b: [4 5 6] c: \"abcdef\" repeat i 3 [a: at next c length? b s: s + (length? b) + pick b length? b "
         "n: (pick b 1) * pick b index? next b]",
         nullptr, false},
        {"nb: [[7 8 9] [1 2]] repeat i 2 [a: length? pick nb i s: s + pick pick nb i 2]", nullptr, false},
        {"b: [1 2 3] f: make function! [[x] [pick x length? x]] repeat i 4 [s: s + f b if i = 2 [append b 9]]",
         nullptr, false},
        {"b: [1 2 3] repeat i 3 [s: s + pick b length? next b]", nullptr, false},
        {"b: [1 2 3] repeat i 4 [s: s + pick b length? b if i = 2 [b: 5]]", nullptr, true},
        {"b: [1 2 3] repeat i 4 [s: s + pick b length? b if i = 2 [b: \"xyz\"]]", nullptr, true},
        {"b: [1 2 3] zz: :length? repeat i 4 [s: s + pick b length? b if i = 2 [length?: :index?]] length?: :zz",
         nullptr, false},
        {"b: [1 2 3] repeat i 4 [recycle a: zero? pick b length? b s: s + pick b index? back tail b]", nullptr,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string got = same(c.code, c.error);
        if (c.want) {
            EXPECT_EQ(got.substr(got.find('[')), c.want);
        }
    }
}

// An inner `repeat` whose rounds the outer loop's plan runs from the inner
// body's own plan: leaving and skipping rounds, counts of every kind, a
// round given up part-way (a value turned float, an error, `return`,
// break/return) that the walk must finish with the loop's frames in place,
// the inner block changed between outer rounds, the native rebound.
TEST_F(BodyPlans, InnerLoopsRunByTheOuterPlan) {
    struct {
        const char* code;
        bool error;
        const char* want;
    } cases[] = {
        {"repeat i 50 [repeat j 100 [if j > 5 [break] n: n + 1]] n", false, "250 [] s=0 n=250 a=0 b=0 x=0.5"},
        {"repeat i 4 [repeat j 6 [if j = 3 [continue] n: n + j] s: s + i]", false, "10 [] s=10 n=72 a=0 b=0 x=0.5"},
        {"repeat i 2 [b: repeat j 3 [n: n + j if j = 3 [continue]]] b", true, nullptr},
        {"repeat i 3 [a: repeat j 4 [n: n + j]] a", false, "30 [] s=0 n=30 a=30 b=0 x=0.5"},
        {"repeat i 3 [a: repeat j 4 [if j > 2 [break] n: n + j]] a", true, nullptr},
        {"repeat i 3 [a: repeat j 0 [n: n + j] b: repeat j -2 [n: 1]] a", false, nullptr},
        {"b: 3 repeat i 3 [repeat j b [n: n + j] b: b + 1]", false, nullptr},
        {"repeat i 3 [repeat j 2.0 [n: n + j]]", false, nullptr},
        {"repeat i 3 [repeat j 1 + 2 [n: n + j]]", false, nullptr},
        // A round given up part-way, the rest of it and of the loop walked.
        {"repeat i 3 [repeat j 5 [s: s + 1 if j = 3 [s: s + 0.5] if s > 100 [n: n + 1]] a: a + i]", false,
         nullptr},
        {"repeat i 4 [repeat j 5 [n: n + 1 if j = 3 [s: s + \"x\"]]]", true, nullptr},
        {"repeat i 4 [repeat j 5 [n: n + 1 if j = 3 [break/return n * 10] a: a + 1] b: b + 1]", false, nullptr},
        {"f: make function! [[] [repeat i 3 [repeat j 5 [n: n + 1 if j = 2 [return j * 10]]] 0]] f", false,
         "20 [] s=0 n=2 a=0 b=0 x=0.5"},
        {"repeat i 2 [repeat j 4 [s: s + 1 if j = 3 [s: s + 0.5] n: n + s * 2]]", false, nullptr},
        {"repeat i 3 [repeat j 4 [x: x + j if x > 5 [x: x * 2]]]", false, nullptr},
        // The loop word set by the body; loops three deep.
        {"repeat i 2 [repeat j 5 [n: n + j j: 10]]", false, nullptr},
        {"repeat i 2 [repeat j 2 [repeat k 3 [n: n + k] s: s + j]]", false, nullptr},
        // The inner block changed between outer rounds, and the native.
        {"bd: [repeat j 3 [n: n + j] if i = 2 [poke pick bd 4 4 'a] a: a + 1] repeat i 4 bd", false, nullptr},
        {"rp: :repeat repeat i 4 [repeat j 2 [n: n + 1] if i = 2 [repeat: make function! [[w c b] [s: s + 100]]]] "
         "repeat: :rp",
         false, nullptr},
        {"zz: 0 repeat i 4 [repeat j 2 [n: n + 1] zz if i = 2 [zz: :+]]", true, nullptr},
        {"brk: :break repeat i 4 [repeat j 6 [if j > 2 [break] n: n + 1] if i = 2 [break: :continue]] "
         "break: :brk",
         false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string got = same(c.code, c.error);
        if (c.want) {
            EXPECT_EQ(got, c.want);
        }
    }
}

// A word right after a conditional's block that comes to hold an operator
// takes the block as its left operand: the plan checks it before it
// decides the condition, the walk after; both must come to the same.
TEST_F(BodyPlans, WordAfterAChosenBlockTurnedOperator) {
    const char* codes[] = {
        "zz: 0 repeat i 6 [if i > 2 [n: n + 1] zz if i = 4 [zz: :+]]",
        "zz: 0 repeat i 6 [if i > 2 [n: n + 1] zz if i = 4 [zz: :+]] n",
        "zz: 1 f: make function! [[x] [if x > 5 [return x * 2] zz]] repeat i 8 [s: s + f i if i = 6 [zz: :+]]",
        "zz: 1 f: make function! [[x] [either x > 5 [x * 2] [x] zz]] repeat i 8 [s: s + f i if i = 3 [zz: :*]]",
    };
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        same(code, true);
    }
}

// A step budget counts every round and every chosen block as the walk
// does, and runs out at the same place.
TEST_F(BodyPlans, StepBudgetCountsThePlannedRounds) {
    const char* codes[] = {
        "repeat i 1000 [n: n + 1 if n > 100000 [n: 0]]",
        "repeat i 1000 [n: n + 1 if n > 0 [s: s + 1]]",
        "repeat i 1000 [n: n + 1 either odd? n [s: s + 1] [s: s - 1]]",
        "repeat i 1000 [n: n + 1 if n > 300 [break]]",
        "loop 1000 [n: n + 1 unless n < 0 [s: s + n]]",
        "f: make function! [[x] [if x > 5 [return x + 1] x]] repeat i 1000 [n: n + f i]",
        "f: make function! [[x] [either x < 2 [x] [(f x - 1) + (f x - 2)]]] repeat i 1000 [n: n + f 5]",
        "repeat i 100 [repeat j 10 [n: n + 1 if j > 8 [s: s + 1]]]",
    };
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        auto limited = [&](bool plans) {
            interpreter::body_plans = plans;
            eval("n: 0 s: 0");
            interpreter::set_step_budget(500);
            std::string r = eval_report(code);
            interpreter::set_step_budget(-1);
            interpreter::body_plans = true;
            return r + " " + global_mold("n") + " " + global_mold("s");
        };
        limited(false);   // (the first evaluation of the text makes its words)
        std::string walked = limited(false);
        std::string planned = limited(true);
        EXPECT_EQ(planned, walked);
    }
}

// A loop trusts its plan only while no walk has run since it compared the
// plan with its body. The walk of one round (the plan stopped short) may run
// another loop over the same block, which compares the shared plan and
// trusts it for itself, then change the block: the outer loop must compare
// again, not run the plan it read before (which ran `+` for `-`, and read a
// chosen block collected since).
TEST_F(BodyPlans, ALoopComparesItsPlanAgainAfterAWalk) {
    struct {
        const char* code;
        const char* want;
    } cases[] = {
        {"ob: make object! [v: 1] d: 0 "
         "bod: [s: s + ob/v if d = 0 [d: 1 loop 2 bod poke bod 3 '-] s: s + 100] loop 3 bod s",
         "501 [] s=501 n=0 a=0 b=0 x=0.5"},
        {"ob: make object! [v: 1] d: 0 "
         "bod: [s: s + ob/v if d = 0 [d: 1 loop 2 bod poke bod 14 [append zz-log 2] recycle] "
         "if d = 1 [append zz-log 1] s: s + 100] loop 3 bod zz-log",
         "[1 1 2 2 2] [1 1 2 2 2] s=505 n=0 a=0 b=0 x=0.5"},
        // The same through a function the round calls, and through a loop
        // that comes back to the body after its own rounds.
        {"ob: make object! [v: 1] d: 0 g: make function! [[] [d: 1 loop 2 bod poke bod 3 '-]] "
         "bod: [s: s + ob/v if d = 0 [g] s: s + 100] loop 3 bod s",
         "501 [] s=501 n=0 a=0 b=0 x=0.5"},
        {"ob: make object! [v: 1] d: 0 "
         "bod: [s: s + ob/v if d = 0 [d: 1 loop 1 [loop 2 bod] poke bod 3 '*] s: s + 100] loop 3 bod s",
         nullptr},
        {"d: 0 bod: [n: n + 1 if d = 0 [d: 1 loop 2 bod change bod [n: n + 10]] s: s + 1] "
         "loop 4 bod reduce [n s]",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string got = same(c.code);
        if (c.want) {
            EXPECT_EQ(got, c.want);
        }
    }
}

// A plan knows a native by its record's node: it keeps the natives it names
// alive, so that a native made again on the same slot with a narrower spec
// cannot be given that node and be taken for the old one (whose argument
// types the plan would apply). Each outer round makes the loop's `iff`
// again, the second time with a spec its condition does not fit.
TEST_F(BodyPlans, PlansKeepTheNativesTheyNameAlive) {
    const char* code =
        "errors: 0 bod: [s: s + 1 iff s > 0 [n: n + 1]] "
        "loop 40 [iff: make native! [[cond b [block!]] 1] loop 3 bod "
        "other: make native! [[cond b [block!]] 1] other true [] iff: none other: none recycle "
        "iff: make native! [[cond [string!] b [block!]] 1] if error! = type? try [loop 3 bod] [errors: errors + 1]] "
        "errors";
    EXPECT_EQ(same(code), "40 [] s=160 n=120 a=0 b=0 x=0.5");
}

// The interpreter computes an operator itself only when it was made from the
// runtime's own action or native: one made on the same slot from a spec
// that refuses the operands is called, and raises as its call does, in the
// walk, in a loop's plan, in a condition, in a body run with no frame.
TEST_F(BodyPlans, OperatorsMadeFromAnotherSpecAreCalled) {
    const char* plus = "plus: make op! make action! [[a [string!] b [string!]] 11] ";
    const char* less = "less: make op! make native! [[a [string!] b [string!]] 28] ";
    const std::string refused_plus = "*** Script Error: plus does not allow integer! for its a argument";
    const std::string refused_less = "*** Script Error: less does not allow integer! for its a argument";
    struct {
        std::string code;
        std::string want;   // the start of the report
    } cases[] = {
        {std::string(plus) + "1 plus 2", refused_plus},
        {std::string(plus) + "s: 1 s: s plus 2", refused_plus},
        {std::string(plus) + "s: 1 + 2 plus 3", refused_plus},
        {std::string(plus) + "repeat i 3 [s: s plus i]", refused_plus},
        {std::string(plus) + "repeat i 3 [n: n + 1 s: n plus i]", refused_plus},
        {std::string(plus) + "f: make function! [[x] [x plus 1]] f 2", refused_plus},
        {std::string(plus) + "f: make function! [[x] [if x > 1 [return x plus 1] x]] repeat i 3 [s: s + f i]",
         refused_plus},
        {std::string(less) + "1 less 2", refused_less},
        {std::string(less) + "repeat i 3 [if i less 2 [n: n + 1]]", refused_less},
        {std::string(less) + "repeat i 3 [s: s + 1 either s less 2 [n: n + 1] [a: a + 1]]", refused_less},
        {std::string(less) + "f: make function! [[x] [if x less 5 [return x] 0]] repeat i 3 [s: s + f i]",
         refused_less},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string got = same(c.code.c_str(), true);
        EXPECT_EQ(got.substr(0, c.want.size()), c.want);
    }
    // Operators made from the runtime's own values, and from a spec that
    // takes the operands, compute as before.
    EXPECT_EQ(same("pl: make op! :add repeat i 4 [s: s pl i]"), "10 [] s=10 n=0 a=0 b=0 x=0.5");
    EXPECT_EQ(same("pl: make op! make action! [[a b] 11] repeat i 4 [s: s pl i] s"), "10 [] s=10 n=0 a=0 b=0 x=0.5");
    EXPECT_EQ(same("lt: make op! make native! [[a b] 28] repeat i 4 [if i lt 3 [n: n + 1]] n"),
              "2 [] s=0 n=2 a=0 b=0 x=0.5");
}

// `return` leaves its value with no new-line flag, whether its function
// opened a frame or not: a value given on a line of its own does not carry
// the line into the block it is put in.
TEST_F(BodyPlans, ReturnWithoutAFrameClearsTheNewLineFlag) {
    const char* codes[] = {
        "f: make function! [[a] [if a > 1 [return a] a]] f 5 b: copy [] append b f\n5 mold b",
        "f: make function! [[a] [either a > 1 [return a] [0]]] f 5 b: copy [] append b f\n5 append b f\n0 mold b",
        // A `return` native made by the program, whose row the plan did not
        // have when it was made: the chosen block is read as it runs.
        "ret: make native! [[value] 80] h: make function! [[a] [if a > 1 [ret a] a]] h 5 "
        "ret2: make native! [[value] 80] zz-call: make function! [[] [ret2 1]] zz-call ret: :ret2 "
        "b: copy [] append b h\n5 mold b",
    };
    for (const char* code : codes) {
        SCOPED_TRACE(code);
        const std::string got = same(code, true);
        EXPECT_EQ(got.find("\\n"), std::string::npos) << got;
        EXPECT_EQ(got.find('\n'), std::string::npos) << got;
    }
}

}  // namespace
}  // namespace zir
