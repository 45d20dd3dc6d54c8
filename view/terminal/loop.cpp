// The terminal backend's event loop: see gui.hpp. Loop levels nest: each
// waiting entry adds one to the loop count, and a loop runs while the count
// stays above the value it had on entry; `exit-event-loop` and every
// destroyed view take one off.
//
// What a frame does here is the least a loop needs: it has no input to read
// yet (nothing is ever seen), so a no-wait pass returns at once, and a
// waiting loop paces its frames until its level is popped or no window is
// left to wait for.
#include <time.h>

#include <vector>

#include "datatypes/event.hpp"
#include "datatypes/word.hpp"
#include "runtime/fire.hpp"
#include "view/terminal/gui.hpp"

namespace zir {
namespace gui {

i32 loop_count = 0;

void post_quit_msg() { loop_count--; }

namespace {

constexpr long FRAME_MS = 33;

// Reads the console input pending for the view: none is read yet.
bool poll_input() { return false; }

void wait_frame() {
    timespec t{0, FRAME_MS * 1000000L};
    nanosleep(&t, nullptr);
}

struct Delivery {
    Widget* target;
    float x, y;
    i32 code;
    float delta;
    u64 sequence;
};
std::vector<Delivery> deliveries;
u64 next_sequence = 1;
constexpr size_t MAX_DELIVERIES = 256;   // the slot is 8 bits of the event cell

bool read_record(u32 slot, u64 sequence, event::Record* out) {
    if (slot >= deliveries.size() || deliveries[slot].sequence != sequence) return false;
    const Delivery& d = deliveries[slot];
    *out = {d.target ? &d.target->face : nullptr, d.x, d.y, d.code, d.delta};
    return true;
}

}  // namespace

u32 begin_delivery(Widget* target, float x, float y, i32 code, float delta) {
    if (deliveries.size() >= MAX_DELIVERIES) {
        Cell what = *word::load("deliveries");
        fire(ERR_INTERNAL, "limit-hit", &what);
    }
    event::read_record = read_record;
    // Sequence numbers are 48 bits in the cell.
    deliveries.push_back({target, x, y, code, delta, next_sequence});
    next_sequence = (next_sequence + 1) & 0xFFFFFFFFFFFFull;
    if (!next_sequence) next_sequence = 1;
    return u32(deliveries.size() - 1);
}

Cell* push_event(u32 type_code, u32 flags) {
    u32 slot = u32(deliveries.size() - 1);
    return event::push_backend(type_code, flags, slot, deliveries.back().sequence);
}

void end_delivery() {
    if (!deliveries.empty()) deliveries.pop_back();
}

i32 delivery_depth() { return i32(deliveries.size()); }

void forget_delivery_target(Widget* w) {
    for (Delivery& d : deliveries)
        if (d.target == w) d.target = nullptr;
}

void for_each_delivery_target(void (*f)(Widget*)) {
    for (Delivery& d : deliveries) f(d.target);
}

bool do_events(bool no_wait) {
    i32 level = loop_count;
    if (!no_wait) loop_count++;
    bool seen = false;
    for (;;) {
        seen = poll_input();
        if (no_wait && !seen) break;
        if (!no_wait) wait_frame();
        backend.redraw = false;
        if (no_wait || loop_count <= level || backend.windows.empty()) break;
    }
    // A waiting loop left because no window is left still gives up its level.
    if (!no_wait && loop_count > level) loop_count = level;
    return seen;
}

}  // namespace gui
}  // namespace zir
