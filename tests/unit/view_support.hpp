// Faces and their widgets in the terminal backend's tests.
#pragma once

#include "runtime/cell.hpp"
#include "view/terminal/gui.hpp"

namespace zir::test {

// A face! of the backend's layout: every facet, in order, with the given
// ones set (a text of set-words and values).
Cell face(const char* settings);

// Facet i of a face.
Cell* facet(const Cell* f, i32 i);

// Gives the face its view under the parent (null: none), as `show` does:
// state is [handle 0 none].
gui::Widget* show(const Cell& f, gui::Widget* parent);

}  // namespace zir::test
