// A copy of a few bytes between two buffers without a call.
#pragma once

#include <cstring>

#include "runtime/base.hpp"

namespace zir {
namespace memory {

// n bytes (n > 0) copied between buffers that never overlap, the short
// runs most series copies and appends move inline: 1 to 3 bytes as the
// first, middle and last, 4 to 16 as two words that may overlap, 17 to 64
// as two or four blocks of 16 that may overlap; longer ones by memcpy.
// Nothing is read or written outside the n bytes.
[[gnu::always_inline]] inline void copy_bytes(u8* to, const u8* from, u64 n) {
    if (n <= 16) {
        if (n >= 8) {
            u64 a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            u32 a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else {
            const u8 a = from[0], b = from[n >> 1], c = from[n - 1];
            to[0] = a;
            to[n >> 1] = b;
            to[n - 1] = c;
        }
    } else if (n <= 64) {
        struct Block {
            u8 b[16];
        };
        Block a, b;
        std::memcpy(&a, from, 16);
        std::memcpy(&b, from + n - 16, 16);
        if (n > 32) {
            Block c, d;
            std::memcpy(&c, from + 16, 16);
            std::memcpy(&d, from + n - 32, 16);
            std::memcpy(to + 16, &c, 16);
            std::memcpy(to + n - 32, &d, 16);
        }
        std::memcpy(to, &a, 16);
        std::memcpy(to + n - 16, &b, 16);
    } else {
        std::memcpy(to, from, n);
    }
}

}  // namespace memory
}  // namespace zir
