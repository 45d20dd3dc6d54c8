// The terminal backend's event loop: see gui.hpp. The loop itself is still
// to come; what the view layer already needs of it is its nesting count.
#include "view/terminal/gui.hpp"

namespace zir {
namespace gui {

i32 loop_count = 0;

// One event loop level ends: the innermost waiting loop returns once the
// count falls below its own level.
void post_quit_msg() { loop_count--; }

}  // namespace gui
}  // namespace zir
