// The runtime's part of the JSON codec: decoding a JSON string's escapes.
// The rest of the codec (the grammar, the writer) is library code in
// environment/75-json.zir; the library takes this routine by `boot-value`.
#pragma once

#include "runtime/cell.hpp"

namespace zir {
namespace json {

// Decodes the escapes of a string in place, from its head to its tail:
// `\"`, `\\`, `\/`, `\b`, `\f`, `\n`, `\r`, `\t` and `\uXXXX`, a high
// surrogate's escape taking the low one that must follow it. One pass over
// the buffer, writing behind the read position; the buffer is widened only
// when a decoded code point needs a wider element. The tail ends up after
// the last decoded character. Any other escape, a bad `\u` sequence or a
// lone high surrogate raises `script invalid-data` with the string, which then
// holds the decoded text before the faulty escape and the undecoded rest.
void unescape(Cell* str);

}  // namespace json
}  // namespace zir
