// Terminal GUI backend: see terminal.hpp.
#include "view/terminal/terminal.hpp"

#include <cstdio>

#include "runtime/print_hooks.hpp"
#include "view/terminal/gui.hpp"

namespace zir {
namespace terminal {

bool active = false;

void pre_print() {
    if (!active) return;
    std::fflush(nullptr);
}

void post_print() {
    if (!active) return;
}

void install_print_steps() {
    print_hooks::pre_print = pre_print;
    print_hooks::post_print = post_print;
}

void install_backend() { gui::install_routines(); }

}  // namespace terminal
}  // namespace zir
