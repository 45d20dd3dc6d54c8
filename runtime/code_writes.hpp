// Writes into series a plan copied code from.
//
// A plan copies the cells of the blocks it decodes (its body, the blocks
// and paths it reads) and runs only while they still hold those cells. The
// series it copied carry SERIES_CODE, and every write into a series so
// flagged moves `code_writes`: a plan that found its cells equal to its copy
// when `code_writes` stood where it stands now needs no comparison to know
// they still are. A write nobody can attribute to one series (a native whose
// writes are not followed one by one, a collection) moves the count as well,
// before and after, and no plan notes the count while such a native runs,
// since code it runs may see the block before the write.
#pragma once

#include "runtime/memory.hpp"

namespace zir {

constexpr u32 SERIES_CODE = 0x200000;  // a plan copied its cells (copies lose it)

namespace code_writes {

extern u64 count;
// Natives and actions running whose writes are not followed (see above):
// while any runs, a plan's comparison that succeeds notes no count.
extern i32 unfollowed;
// ZIR_TRUST_CHECK set: a plan trusted by the count is compared all the
// same, and a difference is a fault.
extern bool checking;

inline void note(const SeriesBuffer* s) {
    if (s->flags & SERIES_CODE) count++;
}
inline void note_node(u32 node) { note(node_buffer(node)); }

// Around a native or action whose writes are not followed one by one.
struct Unfollowed {
    Unfollowed() { count++, unfollowed++; }
    ~Unfollowed() { count++, unfollowed--; }
    Unfollowed(const Unfollowed&) = delete;
    Unfollowed& operator=(const Unfollowed&) = delete;
};

}  // namespace code_writes
}  // namespace zir
