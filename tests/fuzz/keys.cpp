// Fuzz target: the terminal's key decoder, the event loop's taking out of
// cursor position reports and its input step. Any bytes decode without a
// fault: every key consumes at least one byte once no more are coming and
// never more than there are, a report's row, column and button stay within
// bounds, only Shift-Tab has a modifier, taking the reports out keeps every
// other byte in order, and the input step (no window open: nothing to route
// to) consumes everything once the time-out has passed.
#include <cstdlib>
#include <string>

#include "boot/runtime_init.hpp"
#include "console/terminal.hpp"
#include "view/terminal/gui.hpp"

using namespace zir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (runtime::init(), true);   // the input step reads the platform's words
    (void)ready;
    for (bool final : {false, true}) {
        std::string kept;   // the bytes of every key that is not a report
        size_t at = 0;
        while (at < size) {
            terminal::Decoded d = terminal::decode_key(data + at, size - at, final);
            if (d.used > size - at) std::abort();
            if (d.used == 0) {
                if (final) std::abort();   // nothing more is coming: it must be taken as it stands
                kept.append(reinterpret_cast<const char*>(data + at), size - at);
                break;
            }
            if (d.modifiers && !(d.key == 9 && d.modifiers == terminal::KEY_SHIFT)) std::abort();
            if (d.key == terminal::KEY_CURSOR_REPORT || d.key == terminal::KEY_MOUSE_PRESS ||
                d.key == terminal::KEY_MOUSE_RELEASE) {
                if (d.row < 0 || d.column < 0 || d.row > 1000000 || d.column > 1000000) std::abort();
                if (d.button < 0 || d.button > 1000000) std::abort();
            }
            if (d.key != terminal::KEY_CURSOR_REPORT) kept.append(reinterpret_cast<const char*>(data + at), d.used);
            at += d.used;
        }
        if (!final) {
            gui::input.assign(reinterpret_cast<const char*>(data), size);
            gui::take_reports();
            if (gui::input != kept) std::abort();
            gui::clock_ms = [] { return u64(1000); };
            gui::input_stamp = 0;
            gui::input_step();
            if (!gui::input.empty() || gui::input_read != 0) std::abort();
        }
    }
    return 0;
}
