// The native over the lexer, transcode: the loader sits above the evaluator,
// so start-up writes its entry into the natives table after
// natives::register_all.
#pragma once

#include "datatypes/actions.hpp"

namespace zir {
namespace natives {

// Writes the entry of transcode into the table (slot n at index n - 1).
void fill_load(action::Generic* table);

}  // namespace natives
}  // namespace zir
