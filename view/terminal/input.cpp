// The terminal backend's input step: the bytes the terminal sent decoded
// into keys and mouse reports, and each routed to its widgets (see gui.hpp).
//
// Keys go to the focused widget. Mouse reports go from the current window
// down to the deepest widget under the pointer: buttons (with the press
// list, the capture, clicks and double clicks, focus on click), moves (the
// hovered widget, away marks, widgets that want every move) and the wheel.
//
// Every event may run language code, and language code may free any
// widget. A dispatch therefore keeps the widgets it will still use in
// `held_widgets`, whose entry the freeing clears, and reads an entry again
// after each delivery; the backend's own pointers (focus, hover, capture,
// the pressed list) are cleared by the freeing as well.
#include <algorithm>

#include "console/terminal.hpp"
#include "view/terminal/terminal.hpp"
#include "datatypes/event.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"

namespace zir {
namespace gui {

size_t input_read = 0;
u64 input_stamp = 0;
std::vector<HeldWidget> held_widgets;
std::vector<FocusNote> focus_notes;

namespace {

// As deep as the renderer and destroying a view go.
constexpr i32 MAX_DEPTH = 256;

// Click states: no click yet, one click done, a double click done.
constexpr i32 CLICK_NONE = 0;
constexpr i32 CLICK_ONE = 2;
constexpr i32 CLICK_DOUBLE = 10;

bool button_down = false;   // the last report pressed a button
i32 click_state = CLICK_NONE;
u64 click_time = 0;         // clock_ms() of the last release
float hover_x = 0, hover_y = 0;   // the pointer in the hovered widget's coordinates

// The entries a dispatch pushes on `held_widgets`, dropped when it ends
// (errors included). The vector keeps its capacity: no allocation per event.
struct HeldScope {
    size_t base = held_widgets.size();
    ~HeldScope() { held_widgets.resize(base); }
};

size_t hold(Widget* w, float x, float y) {
    held_widgets.push_back({w, x, y, false});
    return held_widgets.size() - 1;
}

EventRecord at(const HeldWidget& h) {
    EventRecord r;
    r.x = h.x;
    r.y = h.y;
    return r;
}

// Delivers to a held widget (nothing once it is freed) and notes it.
bool deliver_held(i32 type, size_t i, u32 flags) {
    HeldWidget& h = held_widgets[i];
    if (!h.widget) return false;
    h.reached = true;
    return deliver(type, h.widget, at(h), flags);
}

// Whether `a` is an ancestor of `b`.
bool ancestor_q(const Widget* a, const Widget* b) {
    i32 depth = 0;
    for (const Widget* p = b->parent; p && depth <= MAX_DEPTH; p = p->parent, depth++)
        if (p == a) return true;
    return false;
}

// The window and each widget under the point down to the deepest, held
// with the point in their coordinates; answers the deepest's entry.
size_t hold_path(Widget* w, float x, float y) {
    for (i32 depth = 0;; depth++) {
        hold(w, x, y);
        Widget* child = depth < MAX_DEPTH ? hit_test(w, x, y) : nullptr;
        if (!child) return held_widgets.size() - 1;
        x -= child->x1;
        y -= child->y1;
        w = child;
    }
}

bool reached_q(size_t first, size_t last, const Widget* w) {
    for (size_t i = first; i <= last; i++)
        if (held_widgets[i].widget == w && held_widgets[i].reached) return true;
    return false;
}

bool pressed_q(const Widget* w) {
    return std::find(backend.pressed.begin(), backend.pressed.end(), w) != backend.pressed.end();
}

// The pointer in a widget's own coordinates, from the window's.
size_t hold_at_pointer(Widget* w, float x, float y) {
    to_widget_coordinates(w, &x, &y);
    return hold(w, x, y);
}

// Down, up and the other buttons (types 1 .. 6), from the window.
void button_dispatch(Widget* window, i32 type, float x, float y, u32 flags) {
    if (type == EVENT_DOWN) backend.captured = backend.hovered;
    HeldScope scope;
    size_t first = held_widgets.size();
    size_t deepest = hold_path(window, x, y);
    if (type == EVENT_DOWN)
        for (size_t i = first; i <= deepest; i++)
            if (!pressed_q(held_widgets[i].widget)) backend.pressed.push_back(held_widgets[i].widget);
    bool done = false, click_done = false, double_made = false;
    for (size_t i = deepest + 1; i-- > first;) {
        if (!done) done = deliver_held(type, i, flags);
        if (type != EVENT_UP) continue;
        Widget* w = held_widgets[i].widget;
        if (w && !click_done && pressed_q(w)) {
            bool twice = double_made || (click_state == CLICK_ONE && clock_ms() - click_time < DOUBLE_CLICK_MS);
            click_done = deliver_held(EVENT_CLICK, i, flags);
            if (twice && held_widgets[i].widget) {
                click_state = CLICK_DOUBLE;
                double_made = true;
                click_done = deliver_held(EVENT_DBL_CLICK, i, flags) || click_done;
            }
        }
        // The widget clicked itself (no child under the pointer) takes the focus.
        w = held_widgets[i].widget;
        if (i == deepest && w && (w->flags & WIDGET_FLAG_FOCUSABLE) &&
            !(w->flags & (WIDGET_FLAG_FOCUSED | WIDGET_FLAG_DISABLED))) {
            change_focus(w, window_record_of(w));
            os_redraw(w);
        }
    }
    if (type != EVENT_UP) return;
    // The captured widget that the pointer left hears of the release too.
    Widget* captured = backend.captured;
    if (captured && (captured->flags & WIDGET_FLAG_LOST_CAPTURE) && !reached_q(first, deepest, captured))
        deliver_held(EVENT_UP, hold_at_pointer(captured, x, y), flags);
    if (backend.captured) backend.captured->flags &= ~WIDGET_FLAG_LOST_CAPTURE;
    backend.captured = nullptr;
    backend.pressed.clear();
    click_state = double_made ? CLICK_NONE : CLICK_ONE;
    click_time = clock_ms();
}

// A move, with or without a button down, from the window.
void over_dispatch(Widget* window, float x, float y, u32 flags) {
    HeldScope scope;
    size_t first = held_widgets.size();
    // Before anything is hovered, each widget on the way down hears of it.
    Widget* w = window;
    for (i32 depth = 0;; depth++) {
        size_t i = hold(w, x, y);
        if (!backend.hovered) {
            deliver_held(EVENT_OVER, i, flags);
            if (!(w = held_widgets[i].widget)) return;   // gone with its own event
        }
        Widget* child = depth < MAX_DEPTH ? hit_test(w, x, y) : nullptr;
        if (!child) break;
        x -= child->x1;
        y -= child->y1;
        w = child;
    }
    size_t deepest = held_widgets.size() - 1;
    Widget* target = held_widgets[deepest].widget;
    Widget* hovered = backend.hovered;
    if (target != hovered) {
        // The widget left hears it is away unless it still holds the pointer
        // (an ancestor); the one entered hears of it unless it held the
        // pointer already (an ancestor of the one left).
        bool away = hovered && !ancestor_q(hovered, target);
        bool enter = hovered && !ancestor_q(target, hovered);
        size_t left = away ? hold(hovered, hover_x, hover_y) : 0;
        if (away && hovered == backend.captured) hovered->flags |= WIDGET_FLAG_LOST_CAPTURE;
        backend.hovered = target;
        hover_x = x;
        hover_y = y;
        if (away) deliver_held(EVENT_OVER, left, flags | event::FLAG_AWAY);
        if (enter && held_widgets[deepest].widget) {
            held_widgets[deepest].widget->flags &= ~WIDGET_FLAG_LOST_CAPTURE;
            deliver_held(EVENT_OVER, deepest, flags);
        }
    } else {
        hover_x = x;
        hover_y = y;
    }
    // Widgets that want every move get the ones they did not get above.
    for (size_t i = deepest + 1; i-- > first;) {
        const HeldWidget& h = held_widgets[i];
        if (h.widget && !h.reached && (h.widget->flags & WIDGET_FLAG_ALL_OVER)) deliver_held(EVENT_OVER, i, flags);
    }
    Widget* captured = backend.captured;
    if (captured && (captured->flags & WIDGET_FLAG_LOST_CAPTURE) && (captured->flags & WIDGET_FLAG_ALL_OVER) &&
        !reached_q(first, deepest, captured))
        deliver_held(EVENT_OVER, hold_at_pointer(captured, held_widgets[first].x, held_widgets[first].y), flags);
}

// The wheel goes to `awake` only: the deepest enabled widget with a face
// under the pointer first, then those around it, until one answers `done`.
void wheel_dispatch(Widget* window, float x, float y, float delta, u32 flags) {
    HeldScope scope;
    size_t first = held_widgets.size();
    size_t deepest = hold_path(window, x, y);
    for (size_t i = deepest + 1; i-- > first;) {
        const HeldWidget& h = held_widgets[i];
        if (!h.widget || (h.widget->flags & WIDGET_FLAG_DISABLED) || !face_q(&h.widget->face)) continue;
        begin_delivery(h.widget, h.x, h.y, 0, delta);
        struct End {
            ~End() { end_delivery(); }
        } end;
        if (call_awake(EVENT_WHEEL, flags)) return;
    }
}

// One decoded key or report.
void route(const terminal::Decoded& d, bool mouse) {
    switch (d.key) {
        case terminal::KEY_UNKNOWN:
            return;
        case terminal::KEY_CURSOR_REPORT:
            terminal::cursor_reported(d.row, d.column);
            return;
        case terminal::KEY_MOUSE_PRESS:
        case terminal::KEY_MOUSE_RELEASE:
            if (mouse) mouse_report(d.button, d.column, d.row, d.key == terminal::KEY_MOUSE_PRESS);
            return;
        default:
            break;
    }
    if (d.key < 0) {
        key_event(nullptr, d.key, event::FLAG_SPECIAL_KEY);
        return;
    }
    i32 key = d.key == 8 ? 127 : d.key == 10 ? 13 : d.key;
    key_event(nullptr, key, d.modifiers);
}

}  // namespace

void drop_input() {
    input.clear();
    input_read = 0;
}

void tell_focus() {
    // A FIFO that actors may add to: those they add wait for the next call,
    // so two actors handing the focus back and forth cannot hold a frame.
    for (size_t n = focus_notes.size(); n > 0 && !focus_notes.empty(); n--) {
        FocusNote note = focus_notes.front();
        focus_notes.erase(focus_notes.begin());
        if (note.widget) deliver(note.type, note.widget, EventRecord{}, 0);
    }
}

void reset_input() {
    focus_notes.clear();
    button_down = false;
    click_state = CLICK_NONE;
    click_time = 0;
    hover_x = hover_y = 0;
}

void key_event(Widget* w, i32 key, u32 flags) {
    if (!w) w = backend.focused;
    if (!w || (w->flags & WIDGET_FLAG_DISABLED) || key == 0) return;
    HeldScope scope;
    size_t i = hold(w, 0, 0);
    begin_delivery(w, 0, 0, key, 0);
    struct End {
        ~End() { end_delivery(); }
    } end;
    if (face_q(&w->face)) {
        if (call_awake(EVENT_KEY_DOWN, flags) || !held_widgets[i].widget) return;
        if (call_awake(EVENT_KEY, flags) || !held_widgets[i].widget) return;
    }
    w = held_widgets[i].widget;
    w->on_event(w, EVENT_KEY);
}

void mouse_report(i32 code, i32 column, i32 row, bool press) {
    if (code & 128) return;   // the extra buttons (8 and up) have no event
    Widget* window = backend.current ? backend.current->window : nullptr;
    if (!window) return;
    i32 button = (code & 3) + ((code & 64) ? 4 : 0);
    u32 flags = ((code & 4) ? event::FLAG_SHIFT : 0) | ((code & 8) ? event::FLAG_ALT : 0) |
                ((code & 16) ? event::FLAG_CONTROL : 0);
    float x = float(column) - 1;
    float y = float(row) - float(screen.alternate ? 0 : screen.origin_row) - 1;
    if (button <= 2) {
        if (press != button_down) {
            button_down = press;
            button_dispatch(window, 2 * button + (press ? EVENT_DOWN : EVENT_UP), x, y, flags);
        } else if (press) {
            over_dispatch(window, x, y, flags | event::FLAG_DOWN);   // a drag
        }
    } else if (button == 3) {
        over_dispatch(window, x, y, flags);
    } else if (button == 4 || button == 5) {
        wheel_dispatch(window, x, y, button == 4 ? 1.0f : -1.0f, flags);
    }
}

void input_step() {
    tell_focus();
    bool mouse = mouse_wanted();
    // The buffer and the position are read again after each event.
    while (input_read < input.size()) {
        const u8* b = reinterpret_cast<const u8*>(input.data()) + input_read;
        size_t n = input.size() - input_read;
        // Cut off, the rest may be on its way, until the editor's time-out.
        u64 now = clock_ms();
        bool timed_out = now >= input_stamp && now - input_stamp >= u64(terminal::ESC_TIMEOUT_MS);
        terminal::Decoded d = terminal::decode_key(b, n, false);
        if (d.used == 0) {
            if (!timed_out) break;
            d = terminal::decode_key(b, n, true);
        }
        if (d.key == 27 && d.used == 1 && n > 1) {
            // Esc and a byte that starts no sequence: nothing (a character
            // or another Esc after it stays); but an Esc before a mouse
            // report is the Escape key, no key being typed with Alt before
            // a report (the pointer moved as Esc was pressed).
            terminal::Decoded next{0, 0};
            if (b[1] == 27) {
                next = terminal::decode_key(b + 1, n - 1, timed_out);
                if (next.used == 0) break;
            }
            if (next.key != terminal::KEY_MOUSE_PRESS && next.key != terminal::KEY_MOUSE_RELEASE) {
                d.key = terminal::KEY_UNKNOWN;
                if (b[1] != 27 && b[1] < 0x80) d.used = 2;
            }
        }
        input_read += d.used;
        route(d, mouse);
        tell_focus();
    }
    if (input_read >= input.size()) {
        drop_input();
    } else if (input_read > 0) {
        input.erase(0, input_read);
        input_read = 0;
    }
}

}  // namespace gui
}  // namespace zir
