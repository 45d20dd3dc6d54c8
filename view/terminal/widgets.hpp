// The widgets: what each face type the terminal shows in its own way does
// when it is made, updated, painted and given an event.
//
// | type        | update                 | render                                  | events              |
// |-------------|------------------------|-----------------------------------------|---------------------|
// | `window`    | -                      | nothing                                 | -                   |
// | `field`     | caret to the text's end | one row, masked when `password`, caret | the field editor    |
// |             | when `text` changed     |                                        |                     |
// | `button`    | -                      | escapes, reversed when focused          | Space clicks        |
// | `base`      | -                      | the `caret` option's caret, else default | -                  |
// | `progress`  | `make-progress-ui`     | plain (no escapes)                      | -                   |
// | `group-box` | -                      | background, border, title on the border | -                   |
// | `check`     | `make-checkbox-ui`     | its ui text only, reversed when focused | Space/click toggle  |
// | `radio`     | `make-radio-ui`        | as check                                | Space/click select  |
// | `text-list` | `make-text-list-ui`    | default                                 | up, down, click     |
// | `rich-text` | the text laid out      | plain (no escapes)                      | -                   |
// | others      | -                      | default (escapes, masked for password)  | -                   |
//
// The builders (`make-...-ui`) are the language-level functions of
// `TUI-helpers`: a widget's update runs its builder on the face, and the
// types marked so run it once when the widget is made. A check's or radio's
// builder answers its ui text, which the widget keeps.
//
// Language code runs from inside these operations (builders, and through
// `send_face_event` the face's actors, which may change the face or destroy
// the widget and its window). Every operation therefore holds the widget's
// handle across such a call and looks the widget up again through it after,
// reads the face's facets afresh, and keeps no pointer into a series.
#pragma once

#include "view/terminal/gui.hpp"

namespace zir {
namespace gui {

// A field's edit state: the caret's character index from the text's
// position, its column, and the text's width in columns.
struct FieldState {
    i32 index;
    i32 column;
    i32 width;
};

// Sets the widget's operations and data by its face type and runs the
// first update where the type has one (the window of a fullscreen window
// asks for the alternate screen). A builder that raises leaves the widget
// destroyed, then the error goes on.
void init_widget(Widget* w, u32 face_flags);

}  // namespace gui
}  // namespace zir
