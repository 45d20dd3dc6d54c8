// hash!: see hash.hpp.
#include "datatypes/hash.hpp"

#include "datatypes/block.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/float.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "runtime/collector.hpp"
#include "runtime/hash_table.hpp"

namespace zir {
namespace hash {

Cell* index_block(Cell* c) {
    // The block's buffer is rooted while hash_table::init runs; an empty block still gets a table
    // of size 1.
    collector::RootNode cells(c->w2);
    i32 n = block::cell_count(node_buffer(cells));
    u32 table = hash_table::init(n < 1 ? 1 : n, cells, hash_table::HASH, 0);
    // The cell becomes a hash! in place, keeping only its new-line flag, and the table id goes in
    // w3.
    c->header = (c->header & FLAG_NEW_LINE) | TYPE_HASH;
    c->w3 = table;
    return c;
}

Cell* make(Cell* proto, Cell* spec, u32) {
    u32 st = TYPE_OF(spec);
    if (st == TYPE_HASH) {
        Cell* out = stack::push_slot();
        cell::init(out, TYPE_UNSET);
        return copy(spec, out, nullptr, false, nullptr);
    }
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) {
        // make hash! 0 or a negative number gives an empty block with capacity 1.
        i32 n = float_::to_integer_checked(spec);
        Cell* out = stack::push_slot();
        cell::init(out, TYPE_UNSET);
        block::make_at(out, n < 1 ? 1 : n);
        return index_block(out);
    }
    if (st == TYPE_BLOCK) return index_block(block::make(proto, spec, TYPE_BLOCK));
    // Any other spec goes through to, which converts it to a block first.
    return to(proto, spec, TYPE_HASH);
}

Cell* to(Cell* proto, Cell* spec, u32) {
    if (TYPE_OF(spec) == TYPE_HASH) {
        Cell* out = stack::push_slot();
        cell::init(out, TYPE_UNSET);
        return copy(spec, out, nullptr, false, nullptr);
    }
    return index_block(block::to(proto, spec, TYPE_BLOCK));
}

i32 mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg, i32 part, i32 indent) {
    if (!only) {
        string::append_literal(buffer, "make hash! ");
        part -= 11;
    }
    // Passes only as false, so the brackets are always written after the prefix.
    return block::mold(value, buffer, false, all, flat, arg, part, indent);
}

Cell* copy(Cell* value, Cell* result, Cell* part, bool deep, Cell* types) {
    // The source cell is read from a copy taken before block::copy writes the result.
    const Cell source = *value;
    // The table is reused only for a plain copy of the whole series from its head.
    bool whole = series::head_index(&source) == 0 && !part && !deep && !types;
    block::copy(value, result, part, deep, types);
    if (whole && source.w3) {
        // The same cells at the same places: the source's table fits as it is.
        collector::RootNode cells(result->w2);
        // The result carries no table while the source's table is being copied.
        result->w3 = 0;
        u32 table = hash_table::copy(source.w3, cells);
        result->w3 = table;
        return result;
    }
    // Any partial, deep or typed copy, or a source without a table, gets a fresh table.
    return index_block(result);
}

void init() {
    datatype::Registration r(TYPE_HASH, TYPE_BLOCK, "hash!");
    r.on<ACT_MAKE>(make).on<ACT_TO>(to).on<ACT_MOLD>(mold).on<ACT_COPY>(copy);
    // Random is refused even though block! is the parent.
    r.unsupported(ACT_RANDOM);
    datatype::register_(r);
}

}  // namespace hash
}  // namespace zir
