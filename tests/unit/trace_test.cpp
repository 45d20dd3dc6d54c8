// Interpreter trace events: the sequence a small block sends, the tracer's
// event filter, library code, function flags and errors.
#include "eval_support.hpp"

#include "datatypes/block.hpp"
#include "datatypes/function.hpp"
#include "datatypes/logic.hpp"
#include "runtime/collector.hpp"
#include "runtime/memory.hpp"

namespace zir {
namespace trace_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Fixture whose tracer, zz-tracer, appends each event word to zz-events and each offset to
// zz-offsets, so a test can compare the molded event block as text.
struct Trace : EvalTest {
    void SetUp() override {
        EvalTest::SetUp();
        set_global("zz-events", read_block(""));
        set_global("zz-offsets", read_block(""));
        def("zz-tracer", "[event code offset value ref frame]",
            "[append zz-events event append zz-offsets offset]");
        // Resets the stack top to saved_top, dropping the cells that reading and defining in SetUp
        // left on the stack.
        stack::top = saved_top;
    }
    // Evaluates the text under the tracer and answers the events, in order.
    std::string traced(const char* text, const char* tracer = "zz-tracer") {
        // Both logs are emptied before every run, so a test can call traced several times and see
        // only the latest run's events.
        set_global("zz-events", read_block(""));
        set_global("zz-offsets", read_block(""));
        Cell* code = read_block(text);
        Cell fn = global(tracer);
        // The evaluation's result lands at the current top, so this pointer marks where the stack
        // must be brought back to.
        Cell* result = stack::top;
        // Taken before tracing starts, so a throwing evaluation can unwind the stack to this
        // point.
        stack::Checkpoint cp;
        interpreter::start_tracing(&fn);
        try {
            interpreter::eval_block(code, false);
        } catch (...) {
            // The stack is restored and tracing is stopped before rethrowing, so a failing run
            // leaves tracing off for the checks and tests that follow.
            cp.restore();
            interpreter::stop_tracing();
            throw;
        }
        interpreter::stop_tracing();
        // Drops everything the evaluation left on the stack, its result included.
        stack::top = result;
        return global_mold("zz-events");
    }
};

TEST_F(Trace, TheEventsOfASmallBlock) {
    // For 1 + 2: 1 is fetched and pushed, + is fetched and opens a call, 2 is fetched and pushed
    // as its argument, then call and return; expr marks the finished expression.
    EXPECT_EQ(traced("1 + 2"), "[init enter fetch push fetch open fetch push call return expr exit end]");
    Cell offsets = global("zz-offsets");
    // Offsets pair with the events one to one: the fetch of + is at 1, but its open is already at
    // 2, past the +. Return, expr and exit come at 3, the end of the block.
    EXPECT_EQ(mold(&offsets, {.flat = true}), "[-1 0 0 0 1 2 2 2 2 3 3 3 -1]")
        << "positions in the block; -1 for the events of no code";
    // A set-word adds a set event after its value's push, in place of an open and call pair.
    EXPECT_EQ(traced("x: 5"), "[init enter fetch push fetch push set expr exit end]");
    EXPECT_EQ(traced("'a"), "[init enter fetch push expr exit end]");
}

TEST_F(Trace, TheEventsOfAFunctionCall) {
    def("zz-id", "[x]", "[x]");
    // Between call and return, a function's body sends its own enter to exit events, framed by
    // prolog and epilog.
    EXPECT_EQ(traced("zz-id 1"),
              "[init enter fetch open fetch push call prolog enter fetch push expr exit epilog return expr exit end]");
}

TEST_F(Trace, TheTracersFirstBlockFiltersTheEvents) {
    def("zz-some", "[event code offset value ref frame]", "[[fetch PUSH] append zz-events event]");
    // Only fetch and push events reach the tracer, so the open, call and return of + are missing.
    // PUSH matches push whatever its case.
    EXPECT_EQ(traced("1 + 2", "zz-some"), "[fetch push fetch fetch push]");
    def("zz-none", "[event code offset value ref frame]", "[[nothing-known 12] append zz-events event]");
    EXPECT_EQ(traced("1 + 2", "zz-none"), "[]") << "unknown words ask for nothing";
    def("zz-all", "[event code offset value ref frame]", "[append zz-events event]");
    EXPECT_EQ(traced("1", "zz-all"), "[init enter fetch push expr exit end]") << "no block: every event";
    Cell some = global("zz-some");
    // trace_mask_of turns the tracer's filter block into a bit mask, here exactly the two event
    // bits.
    EXPECT_EQ(interpreter::trace_mask_of(&some), u32(interpreter::EVENT_FETCH | interpreter::EVENT_PUSH));
}

TEST_F(Trace, TheTracerIsNotTraced) {
    // The tracer's own evaluation sends nothing, and tracing is back on after.
    def("zz-busy", "[event code offset value ref frame]", "[loop 2 [1 + 1] append zz-events event]");
    // The tracer's loop and + would add their own events if traced; only the seven events of the
    // traced 1 appear.
    EXPECT_EQ(traced("1", "zz-busy"), "[init enter fetch push expr exit end]");
    EXPECT_FALSE(interpreter::tracing);
}

TEST_F(Trace, LibraryCodeRunsUntracedButTheUserCodeItRuns) {
    Cell* fn = def("zz-lib", "[code]", "[1 + 1 do code]");
    const Cell* body = function::record_cell(fn, function::RECORD_BODY);
    // Setting SERIES_LIBRARY on the body's buffer makes the interpreter run this function as
    // library code.
    node_buffer(body->w2)->flags |= SERIES_LIBRARY;
    // After call, the enter to exit events belong to the user block [7] that do runs; the body's 1
    // + 1 sends nothing.
    EXPECT_EQ(traced("zz-lib [7]"),
              "[init enter fetch open fetch push call enter fetch push expr exit return expr exit end]")
        << "the call is seen, its body not, the user block it does is";
    Cell near;
    // near_position answers the position of the user code now running, as a none once the run is
    // over.
    interpreter::near_position(&near);
    EXPECT_EQ(TYPE_OF(&near), TYPE_NONE) << "no user code runs any more";
    // Its body is given as a copy, which cannot change it.
    EXPECT_EQ(eval_mold("b: reflect :zz-lib 'body clear b zz-lib [5]"), "5");
    EXPECT_EQ(eval_mold("reflect :zz-lib 'body"), "[1 + 1 do code]");
    // Errors in library code are near the user code that called it.
    Cell* failing = def("zz-lib-fail", "[]", "[zz-undefined-in-lib]");
    node_buffer(function::record_cell(failing, function::RECORD_BODY)->w2)->flags |= SERIES_LIBRARY;
    // The first line runs without error; Near names zz-lib-fail, the user expression that called
    // the failing library body, not the word inside it.
    EXPECT_EQ(eval_report("1 + 1\nzz-lib-fail"), "*** Script Error: zz-undefined-in-lib has no value\n"
                                                 "*** Where: zz-lib-fail\n*** Near : zz-lib-fail");
}

// A paren of one value is evaluated as any block is while tracing, also
// when library code composes the user's block.
TEST_F(Trace, ParensOfOneValueSendTheirEvents) {
    set_global("zz-a", int_(5));
    const char* each = "enter fetch push expr exit";
    // Each of the two parens sends a whole block's events, enter through exit, inside compose's
    // call.
    std::string events = traced("compose [(:zz-a) (1)]");
    EXPECT_EQ(events, std::string("[init enter fetch open fetch push call ") + each + " " + each +
                          " return expr exit end]");
    Cell* fn = def("zz-lib-compose", "[code]", "[compose code]");
    // Marked as library code, so its inner compose sends no open or call; the user's paren still
    // sends its events.
    node_buffer(function::record_cell(fn, function::RECORD_BODY)->w2)->flags |= SERIES_LIBRARY;
    EXPECT_EQ(traced("zz-lib-compose [(:zz-a)]"),
              std::string("[init enter fetch open fetch push call ") + each + " return expr exit end]");
    // reduce's values too, each its expression's events.
    EXPECT_EQ(traced("reduce [:zz-a 1]"),
              "[init enter fetch open fetch push call fetch push expr fetch push expr return expr exit end]");
}

TEST_F(Trace, FunctionFlagsTurnTracingOffOrOn) {
    Cell* quiet = def("zz-quiet", "[]", "[1 + 1]");
    // The flag goes on the cell that def answered, and the global is then set from that cell, so
    // zz-quiet names the flagged function.
    quiet->header |= function::NO_TRACE;
    set_global("zz-quiet", quiet);
    // open comes straight before call because zz-quiet takes no arguments; its body's 1 + 1 sends
    // nothing.
    EXPECT_EQ(traced("zz-quiet"), "[init enter fetch open call return expr exit end]");
    Cell* loud = def("zz-loud", "[]", "[2]");
    loud->header |= function::TRACE;
    set_global("zz-loud", loud);
    // Outside a traced run nothing is sent, even from a TRACE function.
    set_global("zz-events", read_block(""));
    EXPECT_EQ(eval_mold("zz-loud"), "2");
    EXPECT_EQ(global_mold("zz-events"), "[]");
}

TEST_F(Trace, ErrorsAreReportedAndTheTracersErrorsGoOn) {
    // The error event follows the fetch of the unset word, and end is still sent before the error
    // leaves traced.
    EXPECT_EQ(error_of([&] { traced("zz-undefined-word"); }), "script no-value");
    EXPECT_EQ(global_mold("zz-events"), "[init enter fetch error end]");
    def("zz-bad", "[event code offset value ref frame]", "[if event = 'push [zz-tracer-fails] 1]");
    // An error raised inside the tracer leaves traced like an error of the traced code, and
    // tracing is off afterward.
    EXPECT_EQ(error_of([&] { traced("1 + 2", "zz-bad"); }), "script no-value");
    EXPECT_FALSE(interpreter::tracing);
}

TEST_F(Trace, TheTracerReceivesTheEventsArguments) {
    set_global("zz-seen", read_block(""));
    // Keeps the arguments of the set event only, through reduce-6.
    def("zz-args", "[event code offset value ref frame]",
        "[if event = 'set [zz-seen: reduce-6 event offset value ref frame code]]");
    // Collects its six arguments into a new block; append/only keeps a block argument whole
    // instead of splicing it.
    def("reduce-6", "[a b c d e f /local r]",
        "[r: copy [] append/only r a append/only r b append/only r c append/only r d append/only r e "
        "append/only r f r]");
    traced("x: 5", "zz-args");
    Cell seen = global("zz-seen");
    ASSERT_EQ(block::zs_length_q(&seen), 6);
    EXPECT_EQ(mold(block::cell_at(seen.w2, 0)), "set");
    // x: 5 takes positions 0 and 1, so the set is sent at 2.
    EXPECT_EQ(mold(block::cell_at(seen.w2, 1)), "2") << "the position after the value";
    EXPECT_EQ(mold(block::cell_at(seen.w2, 2)), "5");
    EXPECT_EQ(mold(block::cell_at(seen.w2, 3)), "x:") << "a set's reference is its set-word";
    EXPECT_EQ(TYPE_OF(block::cell_at(seen.w2, 4)), TYPE_PAIR) << "the frame as a pair";
    // The code argument is the whole block being traced.
    EXPECT_EQ(mold(block::cell_at(seen.w2, 5)), "[x: 5]");
}

TEST_F(Trace, ATracerThatBreaksOutOfTheTracedLoop) {
    // The first expression done is inside the loop's body.
    def("zz-breaker", "[event code offset value ref frame]",
        "[if event = 'expr [if zz-armed [zz-armed: false break/return 'broke]] 1]");
    // Armed so only the first expr breaks; the tracer disarms itself before breaking, and later
    // exprs do nothing.
    set_global("zz-armed", &logic::true_value);
    Cell* code = read_block("loop 3 [1 + 2]");
    Cell fn = global("zz-breaker");
    Cell* result = stack::top;
    // Snapshot of the stack, to check after the break that the loop's call frames are gone.
    StackState before = StackState::now();
    interpreter::start_tracing(&fn);
    interpreter::eval_block(code, false);
    interpreter::stop_tracing();
    EXPECT_EQ(mold(result), "broke");
    EXPECT_EQ(stack::pending, 0u);
    EXPECT_EQ(stack::call_top, before.call_top);
    // The break's value 'broke stays as the run's result, with nothing pending and the call stack
    // as before.
    EXPECT_EQ(stack::top, result + 1);
}

// The cell just above the top is whatever was last there: at an event it may
// still refer to a series nothing keeps. A tracer that collects and
// allocates must not meet it as a root.
TEST_F(Trace, ATracerThatCollectsMeetsNoStaleCellAboveTheTop) {
    // Collects at every event and then allocates, so a stale reference in a scanned cell would be
    // met in freed memory.
    def("zz-collecting", "[event code offset value ref frame]",
        "[recycle append zz-events event append copy [a] copy \"text\"]");
    def("zz-id", "[x]", "[x]");
    // Each text makes new series during evaluation, so events happen while fresh values sit near
    // the top.
    const char* codes[] = {"x: copy [1 2] append x 3", "zz-id copy \"abc\"", "1 + length? copy [a b]",
                           "y: reduce [copy [1] 2]"};
    for (const char* text : codes) {
        set_global("zz-events", read_block(""));
        Cell* code = read_block(text);
        Cell fn = global("zz-collecting");
        Cell* result = stack::top;
        // A block only the cell above the top refers to, freed by a collection.
        Cell* above = stack::push_slot();
        cell::init(above, TYPE_UNSET);
        block::make_at(above, 64);
        // Moving the top back down leaves above as the cell just above the top, still holding the
        // new block.
        stack::top = above;
        // Nothing else refers to the block, so this collection frees it and leaves a dangling
        // reference in above.
        collector::do_cycle();
        interpreter::start_tracing(&fn);
        interpreter::eval_block(code, false);
        interpreter::stop_tracing();
        stack::top = result;
        std::string events = global_mold("zz-events");
        // Only the opening and closing events are checked: the run must finish and send end for
        // each text.
        EXPECT_EQ(events.substr(0, 12), "[init enter ") << text;
        EXPECT_EQ(events.substr(events.size() - 9), "exit end]") << text;
    }
}

}  // namespace
}  // namespace zir
