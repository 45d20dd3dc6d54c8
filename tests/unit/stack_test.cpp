// The value stack and the call stack: frames, their closing, unrolling and
// the walkers that name and list the calls.
#include "eval_support.hpp"

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"

namespace zir {
namespace stack_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Runs a test body with the stacks put back afterwards, whatever it did.
struct Stacks : EvalTest {
    // Snapshot of the stack pointers taken after the base fixture's setup, so TearDown can drop
    // every cell and frame a test body left, even when an expectation failed midway.
    StackState saved;
    void SetUp() override {
        EvalTest::SetUp();
        saved = StackState::now();
    }
    void TearDown() override {
        // Restoring the pointers, rather than popping, undoes any mix of pushes, frames and
        // unwinds the body made. It runs before EvalTest::TearDown so the base fixture finds the
        // stacks as it left them.
        stack::call_top = saved.call_top;
        stack::arguments = saved.arguments;
        stack::top = saved.top;
        // Cleared outright because TheCallerName sets it, and a leftover value would name a frame
        // that no longer exists.
        stack::saved_call_top = nullptr;
        EvalTest::TearDown();
    }
    static u32 sym(const char* s) { return u32(symbol::make(s)); }
    // A frame named by a global word.
    static void frame(const char* name, u32 flags = stack::FRAME_NATIVE) {
        // Copies the global word's cell and hands its w2 and w1, in that order, to stack::mark as
        // the frame's first two arguments.
        Cell w = *word::load(name);
        stack::mark(w.w2, w.w1, flags);
    }
};

TEST_F(Stacks, PushPopAndKeep) {
    // int_ pushes one cell each, so after two pushes and pop(1) the top sits one cell above base.
    Cell* base = stack::top;
    int_(1);
    int_(2);
    stack::pop(1);
    EXPECT_EQ(stack::top, base + 1);
    Cell* args = stack::arguments;
    // Makes base the result cell of a pretend frame. pop_into moves the top value (5) into it and
    // drops what is above, leaving top at base + 1.
    stack::arguments = base;
    int_(5);
    stack::pop_into();
    EXPECT_EQ(stack::top, base + 1);
    EXPECT_EQ(mold(base), "5");
    error::make_at(stack::push_slot(), ERR_MATH, 0, nullptr, 0);
    // keep_error copies an error on top into the arguments cell and drops it, so top returns to
    // base + 1.
    stack::keep_error();
    EXPECT_EQ(TYPE_OF(base), TYPE_ERROR) << "an error on top becomes the result";
    EXPECT_EQ(stack::top, base + 1);
    int_(3);
    stack::keep_error();
    EXPECT_EQ(TYPE_OF(base), TYPE_ERROR) << "anything else leaves the result";
    stack::arguments = args;
    Cell* t = stack::top;
    // 1 << 20 is 1048576 cells, far more than the stack holds. pop clamps at bottom instead of
    // going below it, and top is put back right after.
    stack::pop(1 << 20);
    EXPECT_EQ(stack::top, stack::bottom) << "popping too much stops at the bottom";
    stack::top = t;
}

TEST_F(Stacks, ClosingFrames) {
    Cell* base = stack::top;
    int_(0);
    Cell* caller = stack::arguments;
    // Marking a frame points arguments at the current top, so the frame's first cell is base + 1,
    // just above the 0 at base.
    frame("f");
    EXPECT_EQ(stack::arguments, base + 1);
    int_(7);
    int_(8);
    // Before this call 7 is at base + 1, 8 is at base + 2 and top is base + 3. Arguments goes back
    // to the caller and one cell is kept, so top is base + 2.
    stack::unwind_last();
    EXPECT_EQ(stack::arguments, caller);
    EXPECT_EQ(stack::top, base + 2) << "the result cell stays";
    frame("f");
    int_(7);
    int_(8);
    // This frame starts at base + 2. After pushing 7 and 8, top is base + 4, and unwind_drop
    // leaves it at base + 3.
    stack::unwind_drop();
    EXPECT_EQ(stack::top, base + 3) << "one less than the old top";
    stack::top = base + 1;
    frame("f");
    int_(9);
    // Drops the frame's cells and sets top to the arguments pointer it restores, so top lands on
    // caller.
    stack::unwind_no_result();
    EXPECT_EQ(stack::top, caller) << "nothing kept";
    stack::arguments = base;
    stack::top = base + 1;
    frame("f");
    int_(42);
    // Arguments is at base and the frame starts at base + 1, so the frame's last value (42) is
    // written into base.
    stack::unwind_set_last();
    EXPECT_EQ(mold(base), "42") << "the result is also the caller's";
}

TEST_F(Stacks, UnwindingTheLastFrameEmptiesTheStack) {
    // The checks below compare against call_bottom and bottom. They hold only when no frames lie
    // under the test.
    if (saved.call_top != stack::call_bottom) GTEST_SKIP() << "frames below the test";
    int_(1);
    frame("f");
    int_(2);
    stack::unwind();
    EXPECT_EQ(stack::call_top, stack::call_bottom);
    EXPECT_EQ(stack::arguments, stack::bottom);
    EXPECT_EQ(stack::top, stack::bottom);
    // A second unwind with no frame left must not move top below bottom.
    stack::unwind();
    EXPECT_EQ(stack::top, stack::bottom) << "no frame: nothing moves below the bottom";
}

TEST_F(Stacks, FunctionFramesGiveTheirContextsValuesBack) {
    // zz-f takes one argument a and its body is the word a alone. The body's first cell is
    // therefore a word bound to the function's context.
    Cell* fn = def("zz-f", "[a]", "[a]");
    Cell* ctx = context::cell_of(fn->w1);
    EXPECT_EQ(ctx->w2, 0u) << "not running";
    stack::mark_func(sym("zz-f"), 0, fn->w1);
    int_(1);
    // Points the context's values at this call's arguments, as each call does. The second call
    // below does the same for its own frame.
    context::set_stack_values(context::cell_of(fn->w1), stack::arguments);
    stack::mark_func(sym("zz-f"), 0, fn->w1);
    int_(2);
    context::set_stack_values(context::cell_of(fn->w1), stack::arguments);
    Cell* a = int_(0);
    cell::init(a, TYPE_UNSET);
    // Copies the body's first cell, the word a, so context::get reads through whatever values the
    // context points at now.
    Cell word = *zir::block::cell_at(function::record_cell(fn, function::RECORD_BODY)->w2, 0);
    EXPECT_EQ(mold(context::get(&word)), "2") << "the newest call's cell";
    // Closes the newest call and points the context back at the older call's arguments, so a reads
    // 1 again.
    stack::unwind_func();
    EXPECT_EQ(mold(context::get(&word)), "1") << "a recursive call's values are given back";
    stack::unwind_func_set_last();
    EXPECT_EQ(context::cell_of(fn->w1)->w2, 0u);
    // The compiled form: the values are pointed at the callee's arguments.
    stack::mark_func_ctx(sym("zz-f"), 0, fn->w1);
    EXPECT_TRUE(stack::top_frame()->flags & stack::FRAME_RETURN_BOUNDARY);
    EXPECT_EQ(context::stack_values(context::cell_of(fn->w1)), stack::top_frame()->arguments);
    stack::unwind_func_last();
    EXPECT_EQ(context::cell_of(fn->w1)->w2, 0u);
}

TEST_F(Stacks, Unrolling) {
    Cell* base = stack::top;
    stack::arguments = base;
    int_(0);
    frame("loop-frame", stack::FRAME_LOOP);
    Cell* own = stack::arguments;
    int_(1);
    frame("a");
    int_(2);
    frame("b");
    Cell* result = int_(77);
    (void)result;
    // call_top points one past the newest frame, so after three frames call_top - 3 is the loop
    // frame.
    stack::Frame* loop = stack::call_top - 3;
    // Pops b and a and stops at the loop frame, which stays. With true, arguments is the loop's
    // own, base + 1.
    stack::unroll(stack::FRAME_LOOP, true);
    EXPECT_EQ(stack::call_top, loop + 1) << "the loop frame stays";
    EXPECT_EQ(stack::arguments, own) << "keep: the loop's own arguments";
    frame("a");
    frame("b");
    int_(55);
    // Also copies the top value (55) into the loop's first argument cell and sets top just above
    // it.
    stack::unroll_last(stack::FRAME_LOOP);
    EXPECT_EQ(stack::call_top, loop + 1);
    EXPECT_EQ(stack::arguments, own);
    EXPECT_EQ(mold(own), "55") << "the result moved into the loop's own result cell";
    EXPECT_EQ(stack::top, own + 1);
    // A barrier stops it.
    frame("barrier", stack::FRAME_BARRIER);
    stack::Frame* barrier = stack::call_top - 1;
    frame("a");
    // The search for a loop frame stops at the barrier. Only the frame above it is popped, though
    // a loop frame lies below.
    stack::unroll(stack::FRAME_LOOP, false);
    EXPECT_EQ(stack::call_top, barrier + 1);
}

TEST_F(Stacks, TheCallerName) {
    Cell name;
    stack::mark(u32(stack::body_symbol), 0, stack::FRAME_NATIVE);
    stack::mark(u32(stack::anon_symbol), 0, stack::FRAME_NATIVE);
    // Frames under the test could supply a name, so the not-found case is checked only on an empty
    // call stack.
    if (saved.call_top == stack::call_bottom) {
        stack::caller_name(&name);
        EXPECT_EQ(mold(&name), "<not-found>") << "only anonymous frames";
    }
    // caller_name passes over body and anonymous frames, so with a body frame on top it answers
    // zz-caller.
    frame("zz-caller");
    stack::mark(u32(stack::body_symbol), 0, stack::FRAME_NATIVE);
    stack::caller_name(&name);
    EXPECT_EQ(mold(&name), "zz-caller");
    // The walk starts from the saved call top when set, and clears it.
    stack::Frame* below = stack::call_top - 1;
    frame("zz-later");
    stack::saved_call_top = below;
    stack::caller_name(&name);
    EXPECT_EQ(mold(&name), "zz-caller");
    EXPECT_EQ(stack::saved_call_top, nullptr);
    // Renames the newest frame, zz-later, after the word, so the walk now finds it first.
    stack::rename_top(word::load("zz-renamed"));
    stack::caller_name(&name);
    EXPECT_EQ(mold(&name), "zz-renamed");
    stack::rename_top(str("no word"));
    stack::caller_name(&name);
    EXPECT_EQ(mold(&name), "zz-renamed") << "only a word renames";
}

TEST_F(Stacks, CollectAndTraceCalls) {
    def("zz-fn", "[]", "[1]");
    set_global("zz-not-fn", int_(1));
    // Whether the test began on an empty call stack. Only then is zz-bottom the bottom frame whose
    // absence is checked.
    bool empty = saved.call_top == stack::call_bottom;
    frame("zz-bottom");
    // zz-fn's frame takes this position as its arguments. base - bottom is the index collect_calls
    // writes after a space.
    Cell* base = stack::top;
    frame("zz-fn");
    // A body frame between zz-fn and zz-not-fn. Neither listing shows it.
    stack::mark(u32(stack::body_symbol), 0, stack::FRAME_NATIVE);
    frame("zz-not-fn");
    Cell* list = stack::push_slot();
    cell::init(list, TYPE_UNSET);
    zir::block::make_at(list, 8);
    stack::collect_calls(list);
    std::string calls = mold(list);
    EXPECT_NE(calls.find("zz-not-fn"), std::string::npos);
    EXPECT_LT(calls.find("zz-not-fn"), calls.find("zz-fn")) << "newest first";
    EXPECT_EQ(calls.find("<body>"), std::string::npos);
    if (empty) {
        EXPECT_EQ(calls.find("zz-bottom"), std::string::npos) << "never the bottom frame";
    }
    EXPECT_NE(calls.find(" " + std::to_string(base - stack::bottom)), std::string::npos)
        << "the position of each caller's arguments";
    Cell* traced = stack::push_slot();
    cell::init(traced, TYPE_UNSET);
    zir::block::make_at(traced, 8);
    // Level 1 keeps only frames named by a word holding a function value. Of the three named
    // frames that is zz-fn alone, and the list runs oldest first.
    stack::trace_calls(1, traced, nullptr);
    EXPECT_EQ(mold(traced), "[zz-fn]") << "level 1: function values only";
    zir::block::zs_clear(traced);
    stack::trace_calls(2, traced, nullptr);
    // Level 2 keeps every named frame, oldest first, still without the body frame.
    EXPECT_EQ(mold(traced), "[zz-bottom zz-fn zz-not-fn]");
    std::vector<i32> symbols;
    stack::call_symbols(2, nullptr, &symbols);
    std::string names;
    for (i32 s : symbols) names += std::string(symbol::spelling(s)) + " ";
    EXPECT_EQ(names, "zz-bottom zz-fn zz-not-fn ") << "the same frames as trace_calls";
}

TEST_F(Stacks, PositionsAndFlags) {
    Cell* err = stack::push(&unset::value);
    error::make_at(err, ERR_MATH, 0, nullptr, 0);
    // With no trace in the error's stack field, record_position stores the call depth, call_top -
    // call_bottom, as an integer.
    stack::record_position(err);
    EXPECT_EQ(mold(error::field(err, error::FIELD_STACK)), std::to_string(stack::call_top - stack::call_bottom));
    *error::field(err, error::FIELD_STACK) = *read_block("a");
    // A block already in the field counts as a trace and is left alone.
    stack::record_position(err);
    EXPECT_EQ(TYPE_OF(error::field(err, error::FIELD_STACK)), TYPE_BLOCK) << "a trace block stays";
    frame("a", stack::FLAGS_BODY);
    frame("b", stack::FRAME_NATIVE);
    // A start pointer means the frames below it. nullptr stands for call_top. With true only the
    // frame just below is checked: b, a native frame, for nullptr, and a, whose flags are
    // FLAGS_BODY, for call_top - 1.
    EXPECT_TRUE(stack::eval_q(nullptr, false));
    EXPECT_FALSE(stack::eval_q(nullptr, true)) << "the newest frame alone";
    EXPECT_TRUE(stack::eval_q(stack::call_top - 1, true)) << "the frame below the newest";
    // Marks the newest frame, so the single-frame check from the top now answers true.
    stack::set_break_flag();
    EXPECT_TRUE(stack::eval_q(nullptr, true));
    // Answers whether it set the flag. It acts on call_top - 2, frame a, so clearing that frame's
    // flag lets it succeed again.
    EXPECT_TRUE(stack::set_flag_below());
    EXPECT_FALSE(stack::set_flag_below()) << "set already";
    stack::clear_flag(stack::call_top - 2);
    EXPECT_TRUE(stack::set_flag_below());
    // Turns FRAME_RETURN_BOUNDARY on or off in the newest frame.
    stack::set_flag(true);
    EXPECT_TRUE(stack::top_frame()->flags & stack::FRAME_RETURN_BOUNDARY);
    stack::set_flag(false);
    EXPECT_FALSE(stack::top_frame()->flags & stack::FRAME_RETURN_BOUNDARY);
}

TEST_F(Stacks, FramesKeepTheCodeTheyWalkAlive) {
    // A block reachable from nothing but the frame walking it survives
    // collections.
    Cell* b = read_block("1 2 3");
    u32 node = b->w2;
    // The frame gets only the block's node, and b is then turned into none, so the frame is the
    // block's only reference.
    stack::mark_eval_block(u32(stack::body_symbol), node);
    cell::init(b, TYPE_NONE);
    collector::do_cycle();
    collector::do_cycle();
    // After two full cycles the node still holds its three cells, the last one being 3.
    EXPECT_EQ(zir::block::cell_count(node_buffer(node)), 3);
    EXPECT_EQ(mold(zir::block::cell_at(node, 2)), "3");
}

}  // namespace
}  // namespace zir
