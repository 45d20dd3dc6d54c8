// Decoding a JSON string's escapes in place: see json.hpp.
#include "datatypes/json.hpp"

#include <cstring>

#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"

namespace zir {
namespace json {

namespace {

i32 hex_value(u32 c) {
    if (c >= '0' && c <= '9') return i32(c - '0');
    if (c >= 'A' && c <= 'F') return i32(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return i32(c - 'a' + 10);
    return -1;
}

// Where a pass over the elements stopped.
enum Stop { DONE, WIDEN, BAD };

// Decodes from element r, writing at element w (w <= r), until the end (n
// elements from the head), a bad escape (r left on its backslash) or a code
// point too wide for this unit (`cp`, r already past its escape).
template <u32 U>
Stop pass(u8* base, i64& r, i64& w, i64 n, u32& cp) {
    auto at = [base](i64 i) { return string::get_char(base + i * U, U); };
    auto hex4 = [&](i64 i) -> i32 {
        if (i + 4 > n) return -1;
        i32 v = 0;
        for (i64 k = i; k < i + 4; k++) {
            i32 d = hex_value(at(k));
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    while (r < n) {
        if constexpr (U == 1) {
            // Runs without escapes move in one step.
            const void* found = std::memchr(base + r, '\\', size_t(n - r));
            i64 stop = found ? static_cast<const u8*>(found) - base : n;
            if (w != r) std::memmove(base + w, base + r, size_t(stop - r));
            w += stop - r;
            r = stop;
            if (r == n) return DONE;
        } else {
            u32 c = at(r);
            if (c != '\\') {
                string::put_char(base + w * U, U, c);
                r++, w++;
                continue;
            }
        }
        if (r + 1 >= n) return BAD;
        i64 len = 2;
        switch (at(r + 1)) {
            case '"': cp = '"'; break;
            case '\\': cp = '\\'; break;
            case '/': cp = '/'; break;
            case 'b': cp = 0x08; break;
            case 'f': cp = 0x0C; break;
            case 'n': cp = 0x0A; break;
            case 'r': cp = 0x0D; break;
            case 't': cp = 0x09; break;
            case 'u': {
                i32 v = hex4(r + 2);
                if (v < 0) return BAD;
                len = 6;
                if (v >= 0xD800 && v <= 0xDBFF) {
                    if (r + 12 > n || at(r + 6) != '\\' || at(r + 7) != 'u') return BAD;
                    i32 low = hex4(r + 8);
                    if (low < 0xDC00 || low > 0xDFFF) return BAD;
                    v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                    len = 12;
                }
                cp = u32(v);
                break;
            }
            default: return BAD;
        }
        r += len;
        if (string::unit_for(cp) > U) return WIDEN;
        string::put_char(base + w * U, U, cp);
        w++;
    }
    return DONE;
}

}  // namespace

void unescape(Cell* str) {
    const i64 head = series::head_index(str);
    SeriesBuffer* s = node_buffer(str->w2);
    i64 n = i64(series::length_of(s)) - head;
    if (n <= 0) return;
    i64 r = 0, w = 0;
    for (;;) {
        u32 unit = series::unit_of(s);
        u8* base = series::head(s) + head * unit;
        u32 cp = 0;
        Stop stop = unit == 1   ? pass<1>(base, r, w, n, cp)
                    : unit == 2 ? pass<2>(base, r, w, n, cp)
                                : pass<4>(base, r, w, n, cp);
        if (stop == DONE) break;
        if (stop == BAD) {
            // The error shows the text as far as it was decoded, then the
            // undecoded rest from the faulty escape on.
            std::memmove(base + w * unit, base + r * unit, size_t((n - r) * unit));
            s->tail = u32(s->offset + (head + w + n - r) * unit);
            fire(ERR_SCRIPT, "invalid-data", str);
        }
        // Widening moves elements, not indexes: reading goes on at the same
        // index in the wider buffer.
        s = string::widen_to(s, unit, string::unit_for(cp));
        unit = series::unit_of(s);
        string::put_char(series::head(s) + (head + w) * unit, unit, cp);
        w++;
    }
    s->tail = u32(s->offset + (head + w) * series::unit_of(s));
}

}  // namespace json
}  // namespace zir
