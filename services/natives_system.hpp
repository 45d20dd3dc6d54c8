// The natives that reach the system (files, time, processes, the environment,
// checksums, compression, the collector): the services sit above the
// evaluator, so start-up writes these entries into the natives table after
// natives::register_all.
#pragma once

#include "datatypes/actions.hpp"

namespace zir {
namespace natives {

// Run by `wait` after its sleep: the display backend's events pending
// meanwhile (set at start-up by the terminal backend; null: none).
extern void (*wait_events)();

// Writes the entries of these natives into the table (slot n at index n - 1).
void fill_system(action::Generic* table);

}  // namespace natives
}  // namespace zir
