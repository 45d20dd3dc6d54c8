// The library's routines: words of the global context whose values are
// routine! values over C++ functions of the routine table.
#pragma once

#include "evaluator/interpreter.hpp"

namespace zir {
namespace boot {

// Makes the routines and binds their words; start-up calls it after the
// library is loaded and before its statements run.
void define_routines();
// The view backend's global routines, defined with the others when set.
extern void (*define_backend_routines)();
// Routines that take every argument by its cell check the types themselves,
// with the interpreter's error: the caller, the datatype given, the argument.
// The error names the expected datatype when one is given, else the value's own.
void expect(const Cell* value, bool ok, const char* argument, u32 expected = 0);
// Makes one routine from its spec text and binds the global word `name` to it.
// `returns` is one of routine::RETURNS_*; with `pointer_args` the entry gets
// every argument as a cell and answers the address of its result cell.
void define_routine(const char* name, const char* spec_text, interpreter::Routine entry, i32 returns,
                    bool pointer_args);

}  // namespace boot
}  // namespace zir
