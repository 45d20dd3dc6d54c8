// Fuzz target: the terminal's key decoder and the event loop's taking out
// of cursor position reports. Any bytes decode without a fault: every key
// consumes at least one byte once no more are coming and never more than
// there are, a report's row and column stay within bounds, and taking the
// reports out keeps every other byte in order.
#include <cstdlib>
#include <string>

#include "console/terminal.hpp"
#include "view/terminal/gui.hpp"

using namespace zir;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
            if (d.key == terminal::KEY_CURSOR_REPORT) {
                if (d.row < 0 || d.column < 0 || d.row > 1000000 || d.column > 1000000) std::abort();
            } else {
                kept.append(reinterpret_cast<const char*>(data + at), d.used);
            }
            at += d.used;
        }
        if (!final) {
            gui::input.assign(reinterpret_cast<const char*>(data), size);
            gui::take_reports();
            if (gui::input != kept) std::abort();
        }
    }
    return 0;
}
