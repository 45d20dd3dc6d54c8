// Backend events: the fields read from the delivery's record (special keys,
// offsets, wheel deltas), nested deliveries, and an event kept past its
// delivery or its widget.
#include "datatypes/event.hpp"

#include "runtime/collector.hpp"
#include "unit/eval_support.hpp"
#include "view/terminal/gui.hpp"

namespace zir {
namespace event_test {

using namespace test;

// The event type is registered and the GUI started after EvalTest's setup, and reset before
// EvalTest puts its words back.
struct BackendEvent : EvalTest {
    void SetUp() override {
        EvalTest::SetUp();
        event::register_type();
        gui::start_up();
    }
    // Deliveries left open, such as the 256 of DeliveriesNestUpToALimit, are ended before the
    // reset.
    void TearDown() override {
        while (gui::delivery_depth() > 0) gui::end_delivery();
        gui::reset();
        EvalTest::TearDown();
    }
};

// The mold of `ev/field` (or any expression over `ev`) for an event set in
// the global word `ev`.
std::string read(const Cell* ev, const char* expression) {
    set_global("ev", ev);
    return eval_mold(expression);
}

// The event cell is copied and popped, so each read starts from the same stack.
Cell event_of(u32 code, u32 flags) {
    Cell ev = *gui::push_event(code, flags);
    stack::pop(1);
    return ev;
}

// Cases show what the test expects. With FLAG_SPECIAL_KEY set, -30, -43 and 65 read none next to
// codes that name keys. Without the flag, a code reads as a char, and -5 reads none. An offset
// truncates toward zero (3.9 gives 3, -0.5 gives 0) and clamps 1e30 to the i32 range. Type 11
// picks the delta as a float and type 25 picks the code.
TEST_F(BackendEvent, FieldsComeFromTheRecord) {
    struct Case {
        u32 type;
        u32 flags;
        i32 code;
        float x, y, delta;
        const char* expression;
        const char* mold;
    } cases[] = {
        {13, event::FLAG_SPECIAL_KEY, -20, 0, 0, 0, "ev/key", "up"},
        {13, event::FLAG_SPECIAL_KEY, -29, 0, 0, 0, "ev/key", "page-down"},
        {13, event::FLAG_SPECIAL_KEY, -31, 0, 0, 0, "ev/key", "F1"},
        {13, event::FLAG_SPECIAL_KEY, -42, 0, 0, 0, "ev/key", "F12"},
        {13, event::FLAG_SPECIAL_KEY, -30, 0, 0, 0, "ev/key", "none"},
        {13, event::FLAG_SPECIAL_KEY, -43, 0, 0, 0, "ev/key", "none"},
        {13, event::FLAG_SPECIAL_KEY, 65, 0, 0, 0, "ev/key", "none"},
        {13, 0, 65, 0, 0, 0, "ev/key", "#\"A\""},
        {13, 0, 0x1F600, 0, 0, 0, "to integer! ev/key", "128512"},
        {13, 0, -5, 0, 0, 0, "ev/key", "none"},
        {1, 0, 0, 3.9f, -2.7f, 0, "ev/offset", "3x-2"},
        {1, 0, 0, -0.5f, 0.99f, 0, "ev/offset", "0x0"},
        {1, 0, 0, 1e30f, -1e30f, 0, "ev/offset", "2147483647x-2147483648"},
        {11, 0, 4, 0, 0, -1.5f, "ev/picked", "-1.5"},
        {11, 0, 4, 0, 0, 2.0f, "type? ev/picked", "float!"},
        {25, 0, 4, 0, 0, 2.0f, "ev/picked", "4"},
        {1, event::FLAG_DOWN | event::FLAG_CONTROL, 0, 0, 0, 0, "reduce [ev/type ev/flags ev/down? ev/ctrl?]",
         "[down [down control] true true]"},
        {9, 0, 0, 0, 0, 0, "reduce [ev/face ev/window]", "[none none]"},
        {0, 0, 0, 0, 0, 0, "ev/type", "none"},
    };
    for (const Case& c : cases) {
        // With no widget, face and window read none.
        gui::begin_delivery(nullptr, c.x, c.y, c.code, c.delta);
        Cell ev = event_of(c.type, c.flags);
        EXPECT_EQ(read(&ev, c.expression), c.mold) << c.expression << " code " << c.code;
        // Each case ends its delivery, so every case starts at depth zero.
        gui::end_delivery();
    }
}

// The inner event's slot is taken by a new delivery, so the event reads defaults with only its
// type. The outer event is still delivered and reads its record. Once ended, it keeps just its
// flags.
TEST_F(BackendEvent, AStaleEventReadsAsAMadeOneWithoutExtra) {
    gui::begin_delivery(nullptr, 5, 6, 'k', 0);
    Cell outer = event_of(13, event::FLAG_SHIFT);
    // A nested delivery in the next slot, ended, then another in its place.
    gui::begin_delivery(nullptr, 1, 1, 'a', 0);
    Cell inner = event_of(13, 0);
    gui::end_delivery();
    gui::begin_delivery(nullptr, 9, 9, 'b', 0);
    EXPECT_EQ(read(&inner, "reduce [ev/type ev/face ev/window ev/offset ev/key ev/picked]"),
              "[key none none 0x0 none 0]")
        << "the slot's new delivery is not the event's";
    EXPECT_EQ(read(&outer, "reduce [ev/offset ev/key ev/shift?]"), "[5x6 #\"k\" true]") << "still delivered";
    gui::end_delivery();
    // These two calls end the 'b' delivery and then the outer one.
    gui::end_delivery();
    EXPECT_EQ(read(&outer, "reduce [ev/offset ev/key ev/picked ev/shift? ev/flags]"), "[0x0 none 0 true [shift]]");
    EXPECT_EQ(read(&outer, "reduce [form ev ev = make event! []]"), "[\"event\" true]");
}

TEST_F(BackendEvent, TheFaceIsTheTargetWidgetsAndGoesWithIt) {
    collector::RootCell win(*eval(
        "make object! [type: 'window offset: 0x0 size: 10x5 text: \"w\" image: none color: none menu: none "
        "data: none enabled?: true visible?: true selected: none flags: none options: none parent: none "
        "pane: none state: none rate: none edge: none para: none font: none actors: none extra: none "
        "draw: none]"));
    gui::Widget* w = gui::os_make_view(win.get(), nullptr);
    // The widget's handle is rooted so that the collection below keeps it, and the pushed cell is
    // popped to balance the stack.
    collector::RootCell handle(*gui::push_widget_handle(w));
    stack::pop(1);
    gui::begin_delivery(w, 2, 3, 0, 0);
    Cell ev = event_of(1, 0);
    EXPECT_EQ(read(&ev, "ev/face/text"), "\"w\"");
    collector::do_cycle();
    EXPECT_EQ(read(&ev, "ev/face/text"), "\"w\"") << "a delivery keeps its target";
    // Frees the widget while its delivery is still open: the face then reads none, and the offset
    // still comes from the record.
    gui::reset();
    EXPECT_EQ(read(&ev, "reduce [ev/face ev/offset]"), "[none 2x3]") << "the widget freed mid-delivery";
    gui::end_delivery();
}

// 256 nested deliveries are allowed. The 257th raises internal limit-hit and leaves the depth at
// 256, for TearDown to end.
TEST_F(BackendEvent, DeliveriesNestUpToALimit) {
    for (int i = 0; i < 256; i++) gui::begin_delivery(nullptr, 0, 0, 0, 0);
    EXPECT_EQ(error_of([] { gui::begin_delivery(nullptr, 0, 0, 0, 0); }), "internal limit-hit");
    EXPECT_EQ(gui::delivery_depth(), 256);
}

}  // namespace event_test
}  // namespace zir
