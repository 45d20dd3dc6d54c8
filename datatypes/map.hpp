// map!: the language's dictionary, an unordered set of key/value pairs with
// unique keys, written "#[" keys and values "]".
//
// A map value holds its head index in word 1 (0), the node of a block of
// cells holding key, value, key, value ... in word 2, and in word 3 the node
// of a hash table of the map kind indexing the key cells
// (runtime/hash_table.hpp); the table's count is the number of live keys.
// Removing a key leaves its pair in the block, dead: the value cell's header
// becomes 0 and every reader skips it; setting the key again revives it.
//
// Keys are stored normalised: text and byte keys as a fresh copy (later
// changes of the original do not reach the map), the four word types as
// set-word!, the other key types as they are. Lookups fold case (comparison
// op 0) unless /case asks for op 2, so keys that differ only in case stay
// apart when they are put and found with /case.
#pragma once

#include "datatypes/none.hpp"
#include "runtime/cell.hpp"
#include "runtime/compare_op.hpp"
#include "runtime/hash_table.hpp"

namespace zir {
namespace map {

// Whether values of a type can be keys. (Inline: each path into a map
// asks.)
constexpr u64 KEY_TYPES =
    (u64(1) << TYPE_STRING) | (u64(1) << TYPE_FILE) | (u64(1) << TYPE_URL) | (u64(1) << TYPE_CHAR) |
    (u64(1) << TYPE_INTEGER) | (u64(1) << TYPE_FLOAT) | (u64(1) << TYPE_WORD) | (u64(1) << TYPE_SET_WORD) |
    (u64(1) << TYPE_LIT_WORD) | (u64(1) << TYPE_GET_WORD) | (u64(1) << TYPE_REFINEMENT) | (u64(1) << TYPE_ISSUE) |
    (u64(1) << TYPE_PAIR) | (u64(1) << TYPE_PERCENT) | (u64(1) << TYPE_TUPLE) | (u64(1) << TYPE_BINARY) |
    (u64(1) << TYPE_TIME) | (u64(1) << TYPE_TAG) | (u64(1) << TYPE_EMAIL) | (u64(1) << TYPE_DATE) |
    (u64(1) << TYPE_MONEY) | (u64(1) << TYPE_REF) | (u64(1) << TYPE_POINT2D) | (u64(1) << TYPE_POINT3D);
static_assert(TYPE_TOTAL <= 64, "a datatype's key bit fits one word");
inline bool valid_key_type_q(u32 type) { return type < 64 && ((KEY_TYPES >> type) & 1); }
// Normalises a key cell in place (a text key becomes a copy); a key of any
// other type raises `script invalid-path` with the path (none when null) and
// the key's datatype.
void normalize_key(Cell* key, const Cell* path);

// Writes a map over the given block (0: a new block of room for `size`
// pairs) with a new table indexing its keys; answers the cell.
Cell* make_at(Cell* c, u32 block, i32 size);
// Writes a map over a block of key, value ... that the caller gives up (an
// even number of cells, keys of valid types): the keys are normalised in
// place and indexed as distinct when they differ under strict comparison, so
// keys that differ only in case are both kept; a key given again passes its
// value to the first and leaves. `make map!` and the "#[...]" literal both
// build this way, so that a molded map loads back with every key.
Cell* make_from_pairs(Cell* c, u32 block);
Cell* push(const Cell* map);
i32 key_count(const Cell* map);

// What a path reads for `key` (as `m/key` and `m/:k` do, case folded): the
// value cell, or none's when the key is absent; null when the key's type
// cannot be a key, for the path's walk to answer. Neither allocates nor
// fails; the cell is good until the next allocation.
const Cell* path_value_q(const Cell* map, const Cell* key);
// A path's write of a key (`m/:k: v`), as the path action makes it: answers
// `value`. The key's type must be a key's.
Cell* path_set(const Cell* map, const Cell* key, Cell* value);
// A key the map lacks added as path_set adds it, where that neither
// collects, moves a buffer nor raises: a pair block with room for two
// cells, a table that takes the key without growing, a key stored as it is
// given (an integer, a char, a word of the word family, made a set-word)
// or a text of one byte a character, copied by the allocator's fast way
// (series::try_copy_rest). False, having done nothing, for any other key
// or map.
bool add_absent(const Cell* map, const Cell* key, const Cell* value);
// path_set for a key the map has already, which allocates nothing, or one
// add_absent adds; false, having done nothing, for any other. The cells
// may lie in buffers that move: the search the table's inline probe
// decides reads them in place, and only the full one (whose comparison may
// allocate) takes copies.
// (Inline: a path's store into a map reaches the table's search with no
// other call.)
inline bool path_set_present(const Cell* map, const Cell* key, const Cell* value) {
    u32 table = map->w3;
    Cell* at;
    if (!hash_table::find_map_decided(table, key, COMP_EQUAL, &at)) {
        const Cell k = *key, v = *value;
        hash_table::Walk walk;
        at = hash_table::find_next(table, &k, COMP_EQUAL, &walk);
        if (!at) return false;
        if (at[1].header == 0) hash_table::record(table)->count++;
        at[1] = v;
        return true;
    }
    if (!at) return add_absent(map, key, value);
    // A dead pair comes back to life.
    Cell* slot = at + 1;
    if (slot->header == 0) hash_table::record(table)->count++;
    *slot = *value;
    return true;
}

// Adds the pairs of the block from its head (the `extend` native): a key
// there gets the new value, a new one is added. Answers the map.
Cell* extend(Cell* map, const Cell* block, bool case_);

// One step of `foreach` over a map: sets the loop words (`count` words from
// the block's head, each an any-word bound where it is set) to the keys and
// values from the map's head on, skipping dead pairs and moving the head
// past what it gives out; words left over when the map runs out get none.
// Answers whether any word received a value.
bool set_loop_words(const Cell* words, Cell* map, i32 count);

// The actions, in the order of the action table.
Cell* make(Cell* proto, Cell* spec, u32 type);
Cell* reflect(Cell* map, i32 field);
Cell* to(Cell* proto, Cell* spec, u32 type);
i32 form(const Cell* value, Cell* buffer, const Cell* arg, i32 part);
i32 mold(const Cell* value, Cell* buffer, bool only, bool all, bool flat, const Cell* arg, i32 part, i32 indent);
Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell* grand_parent, Cell* prev_element,
                i32 index, bool case_, bool get, bool last, bool notify);
i32 compare(const Cell* value, const Cell* other, i32 op);
Cell* clear(Cell* map);
Cell* copy(Cell* map, Cell* result, Cell* part, bool deep, Cell* types);
Cell* find(Cell* map, Cell* key, Cell* part, bool only, bool case_, bool same, bool any, Cell* with, Cell* skip,
           bool last, bool reverse, bool tail, bool match);
i32 length_q(const Cell* map);
Cell* put(Cell* map, Cell* key, Cell* value, bool case_);
Cell* remove(Cell* map, Cell* part, Cell* key);
Cell* select(Cell* map, Cell* key, Cell* part, bool only, bool case_, bool same, bool any, Cell* with, Cell* skip,
             bool last, bool reverse);
// `select map key` with no refinement, when the table's inline probe
// decides it (hash_table::find_map_decided): true with the value (none for
// an absent key or a removed pair) in `out`; false, having done nothing,
// when only the full search can. Allocates nothing, runs no code.
bool select_decided(const Cell* map, const Cell* key, Cell* out);
// select_decided that also answers the key's pair (null when the map has
// no such key), for a caller that may store into it afterwards by
// store_at. (Inline: a plan's select reaches the table's search with no
// other call.)
inline bool select_decided_at(const Cell* map, const Cell* key, Cell* out, Cell** pair) {
    Cell* c;
    if (!hash_table::find_map_decided(map->w3, key, COMP_EQUAL, &c)) return false;
    *pair = c;
    *out = c && c[1].header != 0 ? c[1] : none::value;
    return true;
}
// A path's store of `value` into `pair` (as select_decided_at answered it
// for the map's key), as path_set_present stores into a key found: a dead
// pair comes back to life. The caller knows that nothing has changed the
// table, its keys or its buffers since the select.
inline void store_at(const Cell* map, Cell* pair, const Cell* value) {
    Cell* slot = pair + 1;
    if (slot->header == 0) hash_table::record(map->w3)->count++;
    *slot = *value;
}

void init();
// Makes the words reflect knows (start-up and memory resets).
void init_state();

}  // namespace map
}  // namespace zir
