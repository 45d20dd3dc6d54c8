// Non-local exits: break, continue, return, exit and throw as pending exits,
// errors as exceptions, barriers, and the stacks after each of them.
#include "eval_support.hpp"

#include <pthread.h>

#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "evaluator/action_entries.hpp"
#include "runtime/memory.hpp"
#include "runtime/platform.hpp"

namespace zir {
namespace exits_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct Exits : EvalTest {};

TEST_F(Exits, BreakAndContinue) {
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"x: 0 loop 10 [x: x + 1 if x = 3 [break]] x", "3"},
        {"x: 0 loop 10 [x: x + 1 if x = 3 [break/return x * 10]]", "30"},
        {"x: 0 s: 0 loop 5 [x: x + 1 if x = 2 [continue] s: s + x] s", "13"},
        {"x: 0 loop 3 [x: x + 1 (if x = 2 [(break/return 7)])]", "7"},   // from inside parens
        // The nearest loop receives it.
        {"n: 0 loop 3 [loop 10 [n: n + 1 break] n: n + 100] n", "303"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
    // A break in a function called from a loop body leaves the function and
    // ends the loop.
    def("zz-breaks", "[]", "[break/return 5 99]");
    EXPECT_EQ(eval_mold("loop 3 [zz-breaks]"), "5");
    EXPECT_EQ(TYPE_OF(eval("loop 2 [break]")), TYPE_UNSET) << "a plain break leaves unset";
}

TEST_F(Exits, ReturnAndExit) {
    def("zz-r", "[x]", "[if x > 1 [return x * 2] x + 100]");
    def("zz-e", "[]", "[exit 99]");
    def("zz-deep-r", "[]", "[loop 5 [if true [(return 42)]] 0]");
    def("zz-outer", "[]", "[zz-r 5 7]");
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"zz-r 5", "10"},
        {"zz-r 1", "101"},
        {"zz-deep-r", "42"},    // through a loop, an if and a paren
        {"zz-outer", "7"},      // a return ends its own function only
        {"zz-r 3 + 1", "8"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
    EXPECT_EQ(TYPE_OF(eval("zz-e")), TYPE_UNSET) << "exit leaves unset";
}

TEST_F(Exits, ThrowAndCatch) {
    def("zz-thrower", "[v]", "[throw v 1]");
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"catch [throw 1 2]", "1"},
        {"catch [loop 3 [zz-thrower 5]]", "5"},
        {"catch/name [throw/name 1 'a] 'a", "1"},
        {"catch [catch/name [throw/name 1 'a 2] 'b]", "1"},   // passed on to the outer catch
        {"catch [3]", "3"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
}

TEST_F(Exits, ExitsWithNowhereToGoAreErrors) {
    struct Case {
        const char* code;
        const char* error;
        const char* message;
    } cases[] = {
        {"break", "throw break", "*** Throw Error: no loop to break"},
        {"continue", "throw continue", "*** Throw Error: no loop to continue"},
        {"return 1", "throw return", "*** Throw Error: return or exit not in function"},
        {"exit", "throw return", "*** Throw Error: return or exit not in function"},
        {"throw 42", "throw throw", "*** Throw Error: no catch for throw: 42"},
        {"catch/name [throw/name 1 'a] 'b", "throw throw", "*** Throw Error: no catch for throw: 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval_error(c.code), c.error) << c.code;
        std::string r = eval_report(c.code);
        EXPECT_EQ(r.substr(0, r.find('\n')), c.message) << c.code;
    }
}

TEST_F(Exits, BarriersStopEveryExit) {
    // try/all opens a barrier: an exit that would cross it is an error there,
    // which the try receives; the loop outside goes on.
    EXPECT_EQ(eval_mold("n: 0 loop 3 [n: n + 1 try/all [break]] n"), "3");
    Cell e = *eval("loop 3 [try/all [break]]");
    Cell* err = stack::push(&e);
    EXPECT_EQ(TYPE_OF(err), TYPE_ERROR);
    EXPECT_EQ(mold(error::field(err, error::FIELD_ID)), "break");
    def("zz-rb", "[]", "[try/all [return 1] 2]");
    EXPECT_EQ(eval_mold("zz-rb"), "2");
    EXPECT_EQ(eval_mold("catch [try/all [throw 1] 2]"), "2");
    EXPECT_EQ(eval_mold("catch [try [throw 1] 2]"), "1") << "a plain try is no barrier for a throw";
    EXPECT_EQ(eval_mold("n: 0 loop 3 [n: n + 1 try [break]] n"), "1") << "nor for a break";
}

TEST_F(Exits, ErrorsAreCaughtWithTheStacksCutBack) {
    def("zz-fails", "[x]", "[x + zz-no-such]");
    def("zz-nest", "[x]", "[loop 2 [catch [zz-fails x]]]");
    Cell* r = eval("try [zz-nest 1]");
    EXPECT_EQ(TYPE_OF(r), TYPE_ERROR);
    EXPECT_EQ(eval_mold("x: try [1 / 0] 5"), "5");
    EXPECT_EQ(eval_error("zz-nest 1"), "script no-value");
    // An error raised while a function runs gives its values back: a word
    // of it then reads as not running.
    Cell fn = global("zz-fails");
    EXPECT_EQ(context::cell_of(fn.w1)->w2, 0u);
}

TEST_F(Exits, OneResultCellAfterEveryKindOfExit) {
    // eval checks that exactly the result cell is left and the frames and
    // arguments are given back; these reach every exit through nested frames.
    def("zz-mix", "[k]", "[r: loop 3 [catch [if k = 1 [break/return 1] if k = 2 [throw 2] if k = 3 [return 3]]] r]");
    EXPECT_EQ(eval_mold("zz-mix 1"), "1");
    EXPECT_EQ(eval_mold("zz-mix 2"), "2");
    EXPECT_EQ(eval_mold("zz-mix 3"), "3");
    EXPECT_EQ(eval_mold("zz-mix 4"), "none");
    EXPECT_EQ(eval_mold("[a b] zz-mix 1 + 1 [c]"), "[c]");
    EXPECT_EQ(eval_mold("(zz-mix 3) + (zz-mix 1)"), "4");
    Cell e = *eval("try [loop 2 [zz-mix 3 1 / 0]]");
    EXPECT_EQ(mold(error::field(stack::push(&e), error::FIELD_ID)), "zero-divide");
}

// --- Stack overflow ---------------------------------------------------------------

struct Overflow {
    std::string calls, cells, after;
};

void deep_recursion(void* p) {
    auto* o = static_cast<Overflow*>(p);
    // No arguments: frames fill first. Ten arguments: cells fill first.
    def("zz-down", "[]", "[zz-down]");
    def("zz-wide", "[a b c d e f g h i j]", "[zz-wide a b c d e f g h i j]");
    o->calls = eval_report("zz-down");
    o->cells = eval_report("zz-wide 1 2 3 4 5 6 7 8 9 10");
    o->after = eval_mold("loop 3 [1 + 2]");
}

TEST_F(Exits, RecursionThatFillsEitherStackIsAnError) {
    Overflow o;
    StackState before = StackState::now();
    on_big_stack(deep_recursion, &o);
    stack::top = before.top;   // the code read on the thread stays pushed
    EXPECT_EQ(o.calls.substr(0, o.calls.find('\n')), "*** Internal Error: stack overflow");
    EXPECT_EQ(o.cells.substr(0, o.cells.find('\n')), "*** Internal Error: stack overflow");
    EXPECT_EQ(o.after, "3") << "both stacks are usable afterwards";
    EXPECT_EQ(StackState::now(), before);
}

void small_thread(void* p) {
    auto* o = static_cast<Overflow*>(p);
    def("zz-down", "[]", "[zz-down]");
    o->calls = eval_report("zz-down");
    o->after = eval_mold("1 + 2");
}

TEST_F(Exits, DeepRecursionOnASmallMachineStackIsAnErrorToo) {
    // The interpreter checks the machine stack of the thread that runs it:
    // a thread with little stack stops the recursion before it crashes.
    Overflow o;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(2) << 20);
    struct Call {
        Overflow* o;
    } call{&o};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      const char* limit = interpreter::set_machine_stack();
                      small_thread(static_cast<Call*>(p)->o);
                      interpreter::restore_machine_stack(limit);
                      return nullptr;
                  },
                  &call),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(o.calls.substr(0, o.calls.find('\n')), "*** Internal Error: stack overflow");
    EXPECT_EQ(o.after, "3");
}

// A tracer hears the overflow of the code it traces, whichever limit it
// meets first, and runs in room of its own at every event, the last ones
// included.
void small_traced_thread(void* p) {
    auto* o = static_cast<Overflow*>(p);
    def("zz-down", "[]", "[zz-down]");
    def("zz-wide", "[a b c d e f g h i j]", "[zz-wide a b c d e f g h i j]");
    eval_mold("zz-heard: copy []");
    def("zz-t", "[event code offset value ref frame]", "[if event = 'error [append zz-heard value/id]]");
    o->calls = eval_report("do/trace [zz-down] :zz-t");
    o->cells = eval_report("do/trace [zz-wide 1 2 3 4 5 6 7 8 9 10] :zz-t");
    o->after = eval_mold("append zz-heard 1 + 2");
}

TEST_F(Exits, ATracerHearsTheOverflowOfTracedCode) {
    for (size_t size : {size_t(2) << 20, size_t(64) << 20}) {
        SCOPED_TRACE(size);
        Overflow o;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, size);
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, &attr,
                      [](void* p) -> void* {
                          const char* limit = interpreter::set_machine_stack();
                          small_traced_thread(static_cast<Overflow*>(p));
                          interpreter::restore_machine_stack(limit);
                          return nullptr;
                      },
                      &o),
                  0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_EQ(o.calls.substr(0, o.calls.find('\n')), "*** Internal Error: stack overflow");
        EXPECT_EQ(o.cells.substr(0, o.cells.find('\n')), "*** Internal Error: stack overflow");
        EXPECT_EQ(o.after, "[stack-overflow stack-overflow 3]");
    }
}

// The program's evaluator runs on a stack of its own, switched to on the
// main thread: the interpreter is told its bounds, and recursion stops above
// its end. Run in a child process, as nothing returns from that stack.
platform::MachineStack own_stack;

[[noreturn]] void on_own_stack(void*) {
    int local = 0;
    char* here = reinterpret_cast<char*>(&local);
    if (here < own_stack.low || here >= own_stack.low + own_stack.size) _exit(2);
    const char* limit = interpreter::set_machine_stack(own_stack.low, own_stack.size);
    Overflow o;
    small_thread(&o);
    interpreter::restore_machine_stack(limit);
    bool stopped = o.calls.substr(0, o.calls.find('\n')) == "*** Internal Error: stack overflow";
    _exit(stopped && o.after == "3" ? 0 : 3);
}

TEST_F(Exits, DeepRecursionOnAStackOfOurOwnIsAnErrorToo) {
    ASSERT_TRUE(platform::reserve_stack(size_t(2) << 20, &own_stack));
    EXPECT_EQ(own_stack.size, size_t(2) << 20);
    EXPECT_EXIT(platform::run_on_stack(own_stack, on_own_stack, nullptr), ::testing::ExitedWithCode(0), "");
}

// --- The stacks themselves -------------------------------------------------------------

// A native may leave an error pending only while the walk's call of that
// very entry runs: C++ code calling the same action directly (a native, a
// comparator), or another entry's call, gets the exception as ever, so no
// C++ caller goes on with a result that is not there.
TEST_F(Exits, ANativeLeavesAnErrorPendingOnlyInTheWalksCallOfIt) {
    StackState before = StackState::now();
    stack::mark_try(u32(symbol::make("try")));
    stack::Frame* try_frame = stack::call_top - 1;
    interpreter::TryScope waits(true);
    stack::mark_native(u32(symbol::make("divide")));
    int_(1);
    int_(0);
    struct Case {
        bool at_arguments;
        u32 entry;
        bool pends;
    } cases[] = {
        {false, ACT_DIVIDE, false},        // no walk's call: C++ calls the action
        {true, PEND_NATIVE + 20, false},   // the walk's call of another entry
        {true, ACT_REMAINDER, false},
        {true, ACT_DIVIDE, true},
    };
    for (const Case& c : cases) {
        errors_pend_at = c.at_arguments ? stack::arguments : nullptr;
        errors_pend_entry = c.entry;
        bool thrown = false;
        try {
            actions::call_star(ACT_DIVIDE);
        } catch (const LanguageError& e) {
            thrown = std::string(e.id) == "zero-divide";
        }
        errors_pend_at = nullptr;
        EXPECT_EQ(thrown, !c.pends) << c.entry;
        EXPECT_EQ(stack::pending, c.pends ? u32(stack::THROW_ERROR) : 0u) << c.entry;
        if (!c.pends) continue;
        EXPECT_EQ(stack::pending_target, try_frame);
        const Cell* id = error::field(&stack::pending_value, error::FIELD_ID);
        EXPECT_EQ(mold(id), "zero-divide");
        stack::take_pending();
    }
    stack::call_top = before.call_top;
    stack::arguments = before.arguments;
    stack::top = before.top;
}

TEST_F(Exits, TheThrowersSearchBeforeAnythingMoves) {
    StackState before = StackState::now();
    stack::mark_loop(u32(stack::body_symbol));
    stack::Frame* loop = stack::call_top - 1;
    stack::mark_body(u32(symbol::make("f")), 0);
    stack::mark_body(u32(symbol::make("break")), 0);
    Cell* v = int_(7);
    (void)v;
    StackState at = StackState::now();
    stack::throw_break(true, false);
    EXPECT_EQ(StackState::now(), at) << "nothing is cut back: each level closes its own frames";
    EXPECT_EQ(stack::pending, u32(stack::THROW_BREAK));
    EXPECT_EQ(stack::pending_target, loop);
    EXPECT_EQ(mold(&stack::pending_value), "7");
    stack::take_pending();
    stack::mark_barrier(u32(symbol::make("try")));
    stack::mark_body(u32(symbol::make("break")), 0);
    EXPECT_EQ(error_of([] { stack::throw_break(false, false); }), "throw break") << "a barrier first";
    EXPECT_EQ(stack::pending, 0u);
    stack::call_top = before.call_top;
    stack::arguments = before.arguments;
    stack::top = before.top;
}

// An error a try waits for travels as a pending exit; everything else, and
// every caller of the evaluator from C++, still sees the C++ exception. The
// innermost try and the count of C++ catchers are put back however a try
// ends, so no later error is sent to a try that is gone.
TEST_F(Exits, ErrorsReachTheirTryOrTheCppCallerAndLeaveNoTryBehind) {
    def("zz-down", "[n]", "[either n = 0 [1 / 0] [1 + zz-down n - 1]]");
    def("zz-cmp", "[a b]", "[zz-down 2]");
    def("zz-sorted", "[]", "[sort/compare [3 1 2] :zz-cmp]");
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"n: 0 repeat i 20 [if error! = type? try [zz-down 3] [n: n + 1]] n", "20"},
        {"e: try [zz-down 5] reduce [e/id e/where]", "[zero-divide /]"},
        {"n: 0 loop 5 [try [zz-sorted] n: n + 1] n", "5"},
        {"try [try/keep [zz-down 1] 7]", "7"},
        {"e: try/keep [try [zz-down 1] zz-down 2] block! = type? e/stack", "true"},
        {"x: 0 loop 3 [x: x + 1 try [break]] x", "1"},
        {"e: catch [loop 2 [throw try [zz-down 0]]] e/id", "zero-divide"},
    };
    for (const Case& c : cases) {
        // (eval checks the stacks and that no exit is left pending.)
        EXPECT_EQ(eval_mold(c.code), c.result) << c.code;
        EXPECT_EQ(interpreter::try_target.frame, nullptr) << c.code;
        EXPECT_EQ(error_catchers, 0u) << c.code;
    }
    // No try: the caller gets the plain exception, raised in the function.
    for (const char* code : {"zz-down 3", "try/keep [1] zz-sorted", "try [1] loop 2 [zz-down 1]"}) {
        bool plain = false;
        try {
            eval(code);
        } catch (const TryBoundError&) {
        } catch (const LanguageError& e) {
            plain = std::string(e.id) == "zero-divide";
        }
        EXPECT_TRUE(plain) << code;
        EXPECT_EQ(interpreter::try_target.frame, nullptr) << code;
        EXPECT_EQ(error_catchers, 0u) << code;
    }
    EXPECT_EQ(stack::pending, 0u);
}

}  // namespace
}  // namespace zir

namespace zir {
namespace exits_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct TopLevel : EvalTest {};

TEST_F(TopLevel, AnUncaughtErrorIsPrintedAndGivesStatusMinusTwo) {
    LanguageError e = raised([] { fire(ERR_MATH, "zero-divide"); });
    CapturedOutput out;
    EXPECT_EQ(interpreter::report_uncaught(e), -2);
    EXPECT_EQ(out.text().substr(0, 40), "*** Math Error: attempt to divide by zer");
    EXPECT_EQ(-2 & 0xFF, 254) << "the status the system reports";
}

// With no memory left for the report, the error is still named, from what
// the LanguageError holds, and nothing escapes the report.
TEST_F(TopLevel, AnUncaughtErrorIsNamedWhenTheReportHasNoMemory) {
    LanguageError e = raised([] { fire(ERR_MATH, "zero-divide"); });
    CapturedOutput out;
    memory::bytes_left = 0;
    int status = 0;
    EXPECT_NO_THROW(status = interpreter::report_uncaught(e));
    memory::bytes_left = -1;
    EXPECT_EQ(status, -2);
    EXPECT_EQ(out.text(), "*** math error: zero-divide\n");
}

}  // namespace
}  // namespace zir
