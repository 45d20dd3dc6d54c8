// Terminal GUI backend: the steps that plain output takes around itself while
// a view is shown in the terminal.
#pragma once

namespace zir {
namespace terminal {

extern bool active;   // a view is on the terminal screen

// Before plain output: leave the view's drawing state. Nothing when no view is shown.
void pre_print();
// After plain output: redraw the view. Nothing when no view is shown.
void post_print();

// Hands the two steps above to the runtime's console printer
// (print_hooks::pre_print, post_print): called once at start-up.
void install_print_steps();

// Hands the backend's routines to start-up: called once, before the library
// is loaded.
void install_backend();

}  // namespace terminal
}  // namespace zir
