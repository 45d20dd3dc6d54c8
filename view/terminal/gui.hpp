// The terminal backend's view layer: the widget record behind every face
// shown in the terminal, the window records, and the operations the
// platform context's routines call (make, update, destroy, focus, show,
// measure).
//
// A widget lives on the C heap and is reached from its face through a
// handle! in `state/1`: the handle names a handle-table slot of the
// backend's own handle type, whose generation the handle carries. A face
// whose widget was destroyed, or a copy of its old `state` block, holds a
// handle whose slot generation no longer matches: `face_handle_q` answers
// null for it, so a stale handle never reaches freed memory. A widget no
// value names any more (its face dropped without destroy-view) is freed by
// the collector through the handle type's release function, which first
// clears every pointer the backend keeps to it.
//
// The collector keeps each window's face (and through its pane every face
// below) and every widget's `ui-text` through a mark callback that the
// backend's start-up registers.
#pragma once

#include <string>
#include <vector>

#include "runtime/cell.hpp"
#include "datatypes/context.hpp"

namespace zir {
namespace gui {

// Facet positions of a face! object.
enum Facet : i32 {
    FACE_OBJ_TYPE = 0, FACE_OBJ_OFFSET, FACE_OBJ_SIZE, FACE_OBJ_TEXT, FACE_OBJ_IMAGE, FACE_OBJ_COLOR,
    FACE_OBJ_MENU, FACE_OBJ_DATA, FACE_OBJ_ENABLED, FACE_OBJ_VISIBLE, FACE_OBJ_SELECTED, FACE_OBJ_FLAGS,
    FACE_OBJ_OPTIONS, FACE_OBJ_PARENT, FACE_OBJ_PANE, FACE_OBJ_STATE, FACE_OBJ_RATE, FACE_OBJ_EDGE,
    FACE_OBJ_PARA, FACE_OBJ_FONT, FACE_OBJ_ACTORS, FACE_OBJ_EXTRA, FACE_OBJ_DRAW
};
constexpr i32 FONT_OBJ_STATE = 7;
constexpr i32 FONT_OBJ_PARENT = 8;
constexpr i32 PARA_OBJ_PARENT = 6;

// Bits of a face's `flags` facet (get_flags).
enum FaceFlag : u32 {
    FACET_FLAGS_ALL_OVER = 0x1, FACET_FLAGS_FOCUSABLE = 0x2, FACET_FLAGS_TRI_STATE = 0x20000,
    FACET_FLAGS_SCROLLABLE = 0x40000, FACET_FLAGS_PASSWORD = 0x80000, FACET_FLAGS_NO_SYNC = 0x100000,
    FACET_FLAGS_FULLSCREEN = 0x200000, FACET_FLAGS_POPUP = 0x1000000, FACET_FLAGS_MODAL = 0x2000000,
    FACET_FLAGS_RESIZE = 0x4000000, FACET_FLAGS_NO_BUTTONS = 0x8000000, FACET_FLAGS_NO_MAX = 0x10000000,
    FACET_FLAGS_NO_MIN = 0x20000000, FACET_FLAGS_NO_TITLE = 0x40000000, FACET_FLAGS_NO_BORDER = 0x80000000
};

// Bits of a widget's flags.
enum WidgetFlag : u32 {
    WIDGET_FLAG_PAIR_SIZE = 0x10000,
    WIDGET_FLAG_HIDDEN = 0x20000,
    WIDGET_FLAG_DISABLED = 0x40000,
    WIDGET_FLAG_ALL_OVER = 0x100000,
    WIDGET_FLAG_EDITABLE = 0x200000,   // shows a caret
    WIDGET_FLAG_FOCUSABLE = 0x400000,
    WIDGET_FLAG_LOST_CAPTURE = 0x1000000,
    WIDGET_FLAG_FOCUSED = 0x2000000,
    WIDGET_FLAG_PASSWORD = 0x10000000,
    WIDGET_FLAG_FULLSCREEN = 0x40000000,
    WIDGET_FLAG_CARET = 0x80000000
};

struct Widget;
using UpdateOp = i32 (*)(Widget* w);
using RenderOp = i32 (*)(Widget* w, i32 x, i32 y);
using EventOp = i32 (*)(Widget* w, i32 event);

struct Widget {
    i32 type;              // canonical symbol id of the face's type word
    u32 flags;
    float x1, y1, x2, y2;  // box in cells, relative to the parent widget
    Widget* parent;        // null for a window
    void* image_cells;     // the face image as cells (render.hpp's CellList), or null
    u32 ui_text;           // node of the text the renderer draws, or 0
    uintptr_t data;        // per type: a window's WindowRecord*, a list's first shown row; a
                           // field's or rich-text's block of the C heap (freed with the widget)
    UpdateOp on_update;
    RenderOp on_render;
    EventOp on_event;
    Cell face;             // the face object value
    i32 slot;              // its handle-table slot
    u32 draw_error_shown;  // node of the `draw` block whose failure was printed, or 0
};

struct WindowRecord {
    float x1, y1, x2, y2;  // what the window's cell buffer covers
    Widget* window;
    Widget* focused;       // the widget that has the focus in this window
    i32 carets;            // widgets showing a caret inside it
};

// Process-wide state of the backend (one thread).
struct Backend {
    std::vector<WindowRecord*> windows;   // the window list
    WindowRecord* current = nullptr;
    Widget* last_window = nullptr;
    Widget* focused = nullptr;
    Widget* hovered = nullptr;
    Widget* captured = nullptr;
    std::vector<Widget*> pressed;
    i32 columns = 80, rows = 24;
    i32 color_support = 4;
    bool alternate_screen = false;
    bool cursor_hidden = false;
    bool redraw = false;   // the current window wants a new frame
};
extern Backend backend;

// --- The event loop (loop.cpp) ---------------------------------------------------
//
// The loop runs in frames paced at FRAME_MS: each frame reads what the
// terminal sent (kept for the input step, but the cursor position report
// the inline view anchors on is taken out at once), runs the face timers by
// the time that passed since they last ran, repaints when something changed,
// and ends when its level is popped. Levels nest: each waiting entry adds
// one to the loop count and runs while the count stays above the value it
// had on entry; `exit-event-loop`, every destroyed view and a throw that
// escaped an actor take one off. The outermost waiting level owns the
// terminal: it enters the UI, the alternate screen and mouse reporting, and
// restores all on its way out (an error that unwinds it included), drops
// the input nobody read, and closes the windows left. Without a terminal
// (standard input is the script's) frames and timers run all the same and
// nothing is read.

constexpr i32 FRAME_MS = 33;

extern i32 loop_count;
void post_quit_msg();
// Runs the loop: waiting, until its level ends; with `no_wait`, one frame
// when the terminal sent something, nothing otherwise. Answers whether the
// last look at the terminal found input.
bool do_events(bool no_wait);
// For the `wait` native, after its sleep: one no-wait pass while the UI is
// on (from an actor of a running view), nothing otherwise.
void wait_events();

// The time the frames are measured by: milliseconds of CLOCK_MONOTONIC in
// 64 bits, and the wait between frames (tty::wait_input: the terminal and
// window-size changes end it early; `into` null: the terminal is not read).
// Both may be replaced (tests).
extern u64 (*clock_ms)();
extern int (*frame_wait)(int timeout_ms, std::string* into);
u64 monotonic_ms();

// Face timers: one record per face with a `rate`, run in the order they were
// set. A widget's records go with it when it is freed.
struct Timer {
    Widget* widget;     // null: killed while timers were running (dropped after the run)
    u64 interval;       // milliseconds
    u64 elapsed;        // milliseconds accumulated since it last fired
    bool stopped;
    bool one_shot;
};
void set_timer(Widget* w, u64 interval_ms);
// Removes the last record set for the widget.
void kill_timer(Widget* w);
// Removes every record of the widget.
void forget_timers(Widget* w);
// Every record's time grows by `elapsed`; each that reaches its interval
// fires (a time event to its widget) and starts again from 0.
void run_timers(u64 elapsed);
const std::vector<Timer>& timer_list();
// The interval of a `rate` facet: an integer n gives 1000 / n ms, a time its
// milliseconds; 0 for none. Anything else, or a rate not above 0, raises
// `script invalid-facet-type`.
u64 rate_interval(const Cell* rate);

// Type codes of the events the backend delivers (the event! type codes).
enum EventType : i32 {
    EVENT_DOWN = 1, EVENT_UP = 2, EVENT_MID_DOWN = 3, EVENT_MID_UP = 4, EVENT_ALT_DOWN = 5,
    EVENT_ALT_UP = 6, EVENT_CLICK = 9, EVENT_DBL_CLICK = 10, EVENT_WHEEL = 11, EVENT_OVER = 12,
    EVENT_KEY = 13, EVENT_KEY_DOWN = 14, EVENT_FOCUS = 17, EVENT_UNFOCUS = 18, EVENT_SELECT = 25,
    EVENT_CHANGE = 26, EVENT_RESIZE = 30, EVENT_TIME = 33
};

// The record of a delivered event: target, pointer position, key or picked
// value, wheel delta.
struct EventRecord {
    float x = 0, y = 0;
    i32 code = 0;
    float delta = 0;
};
// The record of the innermost delivery, for a widget's `on_event` (a record
// of zeros when nothing is being delivered).
EventRecord delivered_record();
// `system/view/awake` with the innermost delivery's event (type, flags)
// behind a barrier frame: answers whether it answered `done`.
bool call_awake(i32 type, u32 flags);
// An input event for a widget: nothing for a disabled one; its `on_event`
// operation, then, while it has a face, `system/view/awake` with the event
// behind a barrier frame. Answers whether awake answered `done`.
bool deliver(i32 type, Widget* w, const EventRecord& record, u32 flags);
// An event for `awake` only (select, change), `value` read as `picked`:
// nothing for a disabled widget or one without a face.
bool send_face_event(i32 type, Widget* w, i32 value);
// The terminal's size read again: the screen face takes it and, while the
// UI is on, every window hears of it (its `on_event`, then a resize event
// whose offset is the new size) and the view is drawn whole at the next
// frame.
void resize();
// The terminal is gone: the windows are closed and every level ends.
void hang_up();
// The repaint of a frame: the only place the loop paints.
void repaint();
// Bytes read from the terminal and not yet decoded (the input step's).
extern std::string input;
// Takes the cursor position reports out of `input` (the keys stay).
void take_reports();
// The loop's state as at start: no level, timer, input or clock (tests).
void reset_loop();

// --- The input step (input.cpp) ---------------------------------------------------
//
// Once a frame the bytes the terminal sent are decoded, from `input_read`,
// by the line editor's decoder, and each key or mouse report is routed. A
// sequence or a character cut off by the end of what was read waits for the
// next frame, until ESC_TIMEOUT_MS have passed without new bytes (a lone Esc
// is then the Escape key). The read position and the buffer are the loop's
// and are read again after every event: an actor may run a loop of its own
// that reads, decodes or drops the input. Language code may free any widget
// (a click actor removing its own face, Esc closing the window): a dispatch
// holds its widgets in `held_widgets`, whose entries the freeing clears, and
// never uses one across a delivery without looking again.

extern size_t input_read;
extern u64 input_stamp;   // clock_ms() when bytes last came
// The input and its read position emptied.
void drop_input();
// Decodes and routes what `input` holds.
void input_step();
// A key to a widget (null: the focused one): key-down, then key to
// `awake`, then the widget's own handling, each only while no earlier one
// answered `done`. A special key has the flag event::FLAG_SPECIAL_KEY.
void key_event(Widget* w, i32 key, u32 flags);
// A mouse report (button code, column and row from 1, press or release)
// routed from the current window.
void mouse_report(i32 button, i32 column, i32 row, bool press);
// The platform word `mouse-event?`: mouse reports are routed only while it
// is true.
bool mouse_wanted();
// The button, click and hover state as at start.
void reset_input();
// A widget a dispatch holds across language code, with the pointer in its
// coordinates and whether this dispatch gave it the event already.
struct HeldWidget {
    Widget* widget;   // null once freed
    float x, y;
    bool reached;
};
extern std::vector<HeldWidget> held_widgets;
// Focus changes not told yet: the widget that lost the focus gets unfocus
// and the one that took it focus, from the input step (at each frame and
// after each event), never from inside make-view, show or a freeing.
struct FocusNote {
    Widget* widget;   // null once freed
    i32 type;         // EVENT_FOCUS or EVENT_UNFOCUS
};
extern std::vector<FocusNote> focus_notes;
// Delivers the notes there are now (those their actors add wait for the
// next call).
void tell_focus();
// How long two clicks may be apart to make a double click.
constexpr u64 DOUBLE_CLICK_MS = 500;

// The delivery stack of the loop: one record per event being delivered
// (deliveries nest when an actor runs a loop of its own). A backend event!
// names its delivery's slot and sequence number; once the delivery ends,
// or its target widget is freed, the event reads as stale or without face.
// `begin_delivery` answers the slot (raises `internal limit-hit` past 255
// nested deliveries); `push_event` pushes the event! of the innermost one.
u32 begin_delivery(Widget* target, float x, float y, i32 code, float delta);
Cell* push_event(u32 type_code, u32 flags);
void end_delivery();
i32 delivery_depth();
void forget_delivery_target(Widget* w);
void for_each_delivery_target(void (*f)(Widget*));

// The backend's symbols and words (made once, while the library boots).
void start_up();
// The canonical id of one of the backend's symbols by its spelling; 0 when
// it is not one of them.
i32 backend_symbol(const char* spelling);

// `flags` facet -> bit set; a word outside the vocabulary raises
// `script invalid-arg` with it.
u32 get_flags(const Cell* flags);

// Whether an object has a field at position i; a face has one at each
// facet position (any object can be handed in where a face is expected).
inline bool object_field_q(const Cell* object, i32 i) {
    return TYPE_OF(object) == TYPE_OBJECT && i < context::word_count(context::cell_of(object->w1));
}
inline bool face_q(const Cell* c) { return object_field_q(c, FACE_OBJ_DRAW); }

// Widget of a face: null unless `state` is a block whose first value is a
// live handle! of this backend's widgets.
Widget* face_handle_q(const Cell* face);
bool has_focus_q(const Widget* w);
// Whether the widget is a window's.
bool window_q(const Widget* w);
uintptr_t widget_data(const Widget* w);
void set_widget_ui(Widget* w, u32 node);

// The OS view layer.
Widget* os_make_view(const Cell* face, Widget* parent);
// The handle! of a widget, pushed.
Cell* push_widget_handle(Widget* w);
// Widget of a handle! value: null for a stale handle or one of another kind.
Widget* widget_of_handle(const Cell* h);
void os_update_view(const Cell* face);
void os_update_facet(const Cell* owner, const Cell* word, const Cell* value, const Cell* action,
                     const Cell* new_value, i32 index, i32 part);
void os_destroy_view(const Cell* face, bool empty);
// Frees one widget and its handle slot (its face keeps its `state`).
void destroy_widget(Widget* w);
void os_redraw(Widget* w);
void os_show_window(Widget* w);
void change_focus(Widget* w, WindowRecord* r = nullptr);
WindowRecord* window_record_of(Widget* w);

// The terminal size, read again: 80x24 without a terminal or for 0.
void get_screen_size(i32* columns, i32* rows);
// Widest line in columns and number of lines of a string's text, from its
// position; limit >= 0 breaks lines before the character that passes it.
void text_extent(const Cell* text, i32 limit, i32* columns, i32* lines);
// text_extent without a limit, as floats.
void get_text_size(const Cell* text, float* width, float* height);

void update_font(const Cell* font, i32 flags);
void update_para(const Cell* face, i32 flags);

// Hands the platform routines to `boot-value` and the global routines to
// start-up (before the library runs).
void install_routines();

// Platform init: colour depth, lists, the collector callback.
void init(i32 color_support);
// Every widget and window freed, the state as at start (tests).
void reset();
i32 live_widgets();

}  // namespace gui
}  // namespace zir
