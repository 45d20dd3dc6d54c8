// The symbol block: the symbol! cells, named by id (1-based position), and
// each id's canonical twin. The runtime's word tables resolve ids through it;
// the symbol! datatype (datatypes/symbol.hpp) makes, spells and compares them.
#pragma once

#include "runtime/memory.hpp"

namespace zir {
namespace symbol {

extern u32 block;   // the block of symbol! cells (the node never changes)

// The symbol! cell (valid until the next allocation).
inline const Cell* get(i32 id) { return series::head_cells(node_buffer(block)) + (id - 1); }
// Word 1 as stored: the twin's id, or -1 for a canonical symbol.
inline i32 get_alias(i32 id) { return i32(get(id)->w1); }
// The canonical id: the twin stored first. Word lookup and binding resolve
// ids all the time, hence inline.
inline i32 resolve(i32 id) {
    i32 alias = get_alias(id);
    return alias > 0 ? alias : id;
}

}  // namespace symbol
}  // namespace zir
