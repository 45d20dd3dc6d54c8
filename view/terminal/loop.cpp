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

}  // namespace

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
