// Faces and widgets for the terminal backend's tests: a face! of every
// facet, and its view made as `show` makes it.
#pragma once

#include "runtime/cell.hpp"
#include "view/terminal/gui.hpp"

namespace zir::view_support {

// A face! of the backend's layout: every facet, in order, with the given
// ones set (a text of set-words and values).
Cell face(const char* settings);

// Facet i of a face (valid until the next allocation).
Cell* facet(const Cell* f, i32 i);

// Gives the face its view under the parent (null: none), as `show` does:
// state is [handle 0 none].
gui::Widget* show(const Cell& f, gui::Widget* parent);

}  // namespace zir::view_support
