// The terminal backend's painting of a window's widgets into the cell
// buffer (cells.hpp).
#pragma once

#include "view/terminal/gui.hpp"

namespace zir {
namespace gui {

// Paints a window and every widget below it into `cell_buffer`: hidden
// widgets and their children are skipped; each widget's position is the sum
// of its own and its ancestors' offsets below the window; a widget's
// `on_render` runs, then its pane's widgets in pane order (later ones paint
// over earlier ones).
void paint_window(Widget* window);

}  // namespace gui
}  // namespace zir
