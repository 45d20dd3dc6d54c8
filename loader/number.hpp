// Text to number conversion: the contents of a string value (any width) read
// as a tuple or money, for `make` and `to` of those datatypes (the readers
// live with the lexer's loaders, in numbers.cpp, and share their parsers);
// the integer and float readers are the runtime's.
//
// Unlike the lexer's own loaders these read string elements rather than UTF-8
// source, and they answer failure through an error code for the caller to
// raise as its own error: 0 on success, -1 for text that is not a number of
// that kind, -2 for an integer beyond 32 bits.
#pragma once

#include "runtime/cell.hpp"
#include "runtime/number.hpp"

namespace zir {
namespace lexer {

// The integer and float readers are the runtime's (runtime/number.hpp).
using number::check_number;
using number::MAX_FLOAT_TEXT;
using number::string_to_float;
using number::string_to_integer;

// Dot-separated decimal parts 0..255, at most 12 (the lexer's tuple loader
// takes at least 3 of them; here any count from 1): a tuple! written into the
// cell, keeping its new-line flag. Digits and dots only.
void string_to_tuple(const u8* text, i32 length, u32 unit, i32* error, Cell* result);

// [sign] [three-letter currency] "$" amount, or the amount alone: a money!
// written into the cell (through the money! datatype's maker); any other text,
// an unknown currency or too many digits are error -1, and the cell is then
// not to be used.
void string_to_money(const u8* text, i32 length, u32 unit, i32* error, Cell* result);

}  // namespace lexer
}  // namespace zir
