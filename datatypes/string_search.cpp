// string!: comparison, find, select, path access and the tests the parse
// dialect makes at a string's head. file!, url!, tag!, email!, ref!, binary!
// and vector! inherit find and select.
//
// Text compares code point by code point, folded to upper case unless the
// operation is case-sensitive. A search scans element positions forwards
// from the head, or backwards under /last and /reverse, by the /skip step;
// the target is one code point, any member of a bitset, or a run of code
// points (a string's text, a word's spelling, a value's formed text).
#include "datatypes/string.hpp"

#include <emmintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "datatypes/bitset.hpp"
#include "datatypes/char.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/none.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace string {

namespace {

using series::words;

inline i32 head_index(const Cell* c) { return i32(c->w1); }
inline Cell* none_cell() { return const_cast<Cell*>(&none::value); }
// ASCII folds without a call: only a..z change.
inline u32 fold(u32 cp) {
    if (cp < 0x80) return cp - 'a' < 26 ? cp - 32 : cp;
    return case_folding::to_upper_char(cp);
}
inline i32 sign(i64 d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

template <class T>
inline u32 load(const u8* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return u32(v);
}

// The first difference of n code points read at two units: positive when
// a's (folded) code point is greater; 0 when all n are equal.
template <class A, class B, bool FOLD>
i32 compare_run(const u8* a, const u8* b, i64 n) {
    for (i64 i = 0; i < n; i++) {
        u32 x = load<A>(a + i * i64(sizeof(A))), y = load<B>(b + i * i64(sizeof(B)));
        if (x == y) continue;
        if (FOLD) {
            x = fold(x);
            y = fold(y);
            if (x == y) continue;
        }
        return x < y ? -1 : 1;
    }
    return 0;
}

template <class A, bool FOLD>
i32 compare_run_b(const u8* a, const u8* b, u32 ub, i64 n) {
    switch (ub) {
        case 1: return compare_run<A, u8, FOLD>(a, b, n);
        case 2: return compare_run<A, u16, FOLD>(a, b, n);
        default: return compare_run<A, u32, FOLD>(a, b, n);
    }
}

template <bool FOLD>
i32 compare_units(const u8* a, u32 ua, const u8* b, u32 ub, i64 n) {
    if (!FOLD && ua == 1 && ub == 1) {
        int r = std::memcmp(a, b, size_t(n));
        return sign(r);
    }
    switch (ua) {
        case 1: return compare_run_b<u8, FOLD>(a, b, ub, n);
        case 2: return compare_run_b<u16, FOLD>(a, b, ub, n);
        default: return compare_run_b<u32, FOLD>(a, b, ub, n);
    }
}

}  // namespace

// --- Comparison -------------------------------------------------------------------

i32 compare_strings(const Cell* a, const Cell* b, i32 op, bool match) {
    if (op == COMP_SAME || op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_FIND) {
        bool same = a->w2 == b->w2 && a->w1 == b->w1 && TYPE_OF(a) != TYPE_SYMBOL && TYPE_OF(b) != TYPE_SYMBOL;
        if (op == COMP_SAME) return same ? 0 : -1;
        if (same) return 0;
    }
    Text ta = text_of(a);
    collector::RootNode hold_a(ta.node);   // a symbol's text may be a fresh string
    Text tb = text_of(b);
    collector::RootNode hold_b(tb.node);
    SeriesBuffer* sa = node_buffer(ta.node);
    SeriesBuffer* sb = node_buffer(tb.node);
    i64 la = series::length_of(sa) - ta.head;
    i64 lb = series::length_of(sb) - tb.head;
    if (TYPE_OF(b) == TYPE_STRING_KEY && i32(b->w3) >= 0 && i32(b->w3) < lb) lb = i32(b->w3);
    i64 n;
    if (match) {
        if (lb == 0) return op == COMP_FIND ? 1 : 0;
        if (la < lb) return 1;
        n = lb;
    } else if (la != lb) {
        if (equality_op_q(op) || lb == 0) return 1;
        n = la < lb ? la : lb;
    } else {
        if (la == 0) return 0;
        n = la;
    }
    u32 ua = series::unit_of(sa), ub = series::unit_of(sb);
    const u8* pa = series::head(sa) + ta.head * i64(ua);
    const u8* pb = series::head(sb) + tb.head * i64(ub);
    bool folding = op != COMP_STRICT_EQUAL && op != COMP_CASE_SORT;
    i32 r = folding ? compare_units<true>(pa, ua, pb, ub, n) : compare_units<false>(pa, ua, pb, ub, n);
    if (r != 0 || match) return r;
    return sign(la - lb);
}

i32 compare(const Cell* value, const Cell* other, i32 op) {
    u32 a = TYPE_OF(value), b = TYPE_OF(other);
    if (a != b && b != TYPE_STRING_KEY) {
        if (!any_text_q(b)) return NOT_COMPARABLE;
        if (op != COMP_EQUAL && op != COMP_NOT_EQUAL) return NOT_COMPARABLE;
    }
    return compare_strings(value, other, op, false);
}

// --- Searching --------------------------------------------------------------------

namespace {

// The code points searched for: short runs (nearly all of them) live in the
// record itself, so a search allocates nothing; longer ones in a vector.
class Needle {
public:
    size_t size() const { return n_; }
    const u32* data() const { return n_ <= INLINE ? inline_ : heap_.data(); }
    u32* data() { return n_ <= INLINE ? inline_ : heap_.data(); }
    u32 operator[](size_t i) const { return data()[i]; }
    u32* begin() { return data(); }
    u32* end() { return data() + n_; }
    void resize(size_t n) {
        if (n > INLINE) heap_.resize(n);
        n_ = n;
    }
    void assign(size_t n, u32 v) {
        resize(n);
        for (size_t i = 0; i < n; i++) data()[i] = v;
    }

private:
    static constexpr size_t INLINE = 48;
    size_t n_ = 0;
    u32 inline_[INLINE];
    std::vector<u32> heap_;
};

// What a search looks for.
struct Target {
    enum Kind { CHAR, BITSET, TEXT } kind = TEXT;
    Needle text;             // CHAR: the one code point; TEXT: the run (folded when folding)
    Cell bitset{};
    Cell element{};          // a vector! or binary! element value (an integer! or float!)
    bool element_value = false;
    i64 length() const { return kind == TEXT ? i64(text.size()) : 1; }
};

// Where and how to scan: positions from `first`, by `step`, forwards while a
// match still ends by `end`, or backwards down to `low`.
struct Scan {
    i64 first = 0;
    i64 end = 0;
    i64 low = 0;
    i64 step = 1;
    bool backward = false;
    bool match = false;
};

void read_text(Needle& out, const Cell* value) {
    Text t = text_of(value);
    SeriesBuffer* s = node_buffer(t.node);
    u32 unit = series::unit_of(s);
    i64 n = series::length_of(s) - t.head;
    const u8* p = series::head(s) + t.head * i64(unit);
    out.resize(size_t(n));
    u32* o = out.data();
    if (unit == 1) {
        for (i64 i = 0; i < n; i++) o[i] = p[i];
    } else {
        for (i64 i = 0; i < n; i++) o[i] = get_char(p + i * unit, unit);
    }
}

// The target for a value searched in a series of type `st`.
void target_of(Target& t, const Cell* value, u32 st, bool folding) {
    u32 vt = TYPE_OF(value);
    bool bytes = st == TYPE_BINARY || st == TYPE_VECTOR;
    if (vt == TYPE_CHAR) {
        t.kind = Target::CHAR;
        t.text.assign(1, folding ? fold(value->w2) : value->w2);
        return;
    }
    if (vt == TYPE_BITSET) {
        t.kind = Target::BITSET;
        t.bitset = *value;
        return;
    }
    if (vt == TYPE_BINARY && st != TYPE_BINARY) fire(ERR_SCRIPT, "invalid-arg", value);
    // A percent is an element of a percent vector, not the text "50%".
    if (bytes && (vt == TYPE_INTEGER || vt == TYPE_FLOAT || (st == TYPE_VECTOR && vt == TYPE_PERCENT))) {
        t.kind = Target::CHAR;
        t.element = *value;
        t.element_value = true;
        t.text.assign(1, value->w2);
        return;
    }
    t.kind = Target::TEXT;
    if ((any_text_q(vt) && vt != TYPE_TAG) || vt == TYPE_BINARY) {
        read_text(t.text, value);
    } else if (vt == TYPE_WORD) {
        Cell spelling;
        cell::init(&spelling, TYPE_STRING);
        spelling.w2 = symbol::get_buffer(i32(value->w2));
        read_text(t.text, &spelling);
    } else {
        collector::RootCell formed;
        make_at(formed.get(), 16, 1);
        actions::form(value, formed.get(), nullptr, PART_UNLIMITED);
        read_text(t.text, formed.get());
    }
    if (folding)
        for (u32& c : t.text) c = fold(c);
}

// Runs `test` over the positions of the scan; answers the first that passes, or -1.
template <class Test>
i64 run(const Scan& g, i64 length, Test test) {
    if (g.backward) {
        for (i64 p = g.first; p >= g.low; p -= g.step) {
            if (test(p)) return p;
            if (g.match) break;
        }
        return -1;
    }
    for (i64 p = g.first; p + length <= g.end; p += g.step) {
        if (test(p)) return p;
        if (g.match) break;
    }
    return -1;
}

// The folded code points of unit-1 text, one lookup each: the case tables
// are made at start-up and never change.
[[gnu::noinline]] std::array<u32, 256> make_fold_bytes() {
    std::array<u32, 256> t{};
    for (u32 c = 0; c < 256; c++) t[c] = fold(c);
    return t;
}
// (Inlined: past the first call, each search pays the guard's one test.)
[[gnu::always_inline]] inline const u32* fold_bytes() {
    static const std::array<u32, 256> table = make_fold_bytes();
    return table.data();
}

// The bytes whose folded value is a given code point: one or two for the
// letters of Latin-1 (a letter and its other case), none for a code point
// no byte folds to; `count` 3 stands for "more than two" (never met in the
// tables, but then the plain scan runs).
struct ByteVariants {
    u8 count = 0;
    u8 bytes[2] = {0, 0};
};
constexpr u32 FOLDED_BYTE_RANGE = 0x400;   // every byte folds below it

struct ByteVariantTable {
    std::array<ByteVariants, FOLDED_BYTE_RANGE> of{};
    ByteVariants beyond{};   // what a code point past the range gets
};

[[gnu::noinline]] ByteVariantTable make_byte_variants() {
    ByteVariantTable t;
    for (u32 c = 0; c < 256; c++) {
        u32 f = fold(c);
        ByteVariants& v = f < FOLDED_BYTE_RANGE ? t.of[f] : t.beyond;
        if (f >= FOLDED_BYTE_RANGE) v.count = 3;   // unknown which: scan plainly
        else if (v.count < 2) v.bytes[v.count++] = u8(c);
        else v.count = 3;
    }
    return t;
}
[[gnu::always_inline]] inline const ByteVariants& byte_variants(u32 folded) {
    static const ByteVariantTable table = make_byte_variants();
    return folded < FOLDED_BYTE_RANGE ? table.of[folded] : table.beyond;
}

// The first place in [p, last] holding byte x or byte y, or null: sixteen
// bytes compared with both at a time. Reads nothing outside [base, last].
inline const u8* find_either(const u8* base, const u8* p, const u8* last, u8 x, u8 y) {
    const __m128i vx = _mm_set1_epi8(char(x)), vy = _mm_set1_epi8(char(y));
    auto hits = [&](const u8* at) {
        __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(k, vx), _mm_cmpeq_epi8(k, vy))));
    };
    for (; last - p >= 15; p += 16)
        if (unsigned m = hits(p)) return p + __builtin_ctz(m);
    if (p > last) return nullptr;
    if (last - base >= 15) {
        // The rest as the sixteen bytes that end at `last`, those before p
        // (already passed) shifted out.
        const u8* at = last - 15;
        unsigned m = hits(at) >> (p - at);
        return m ? p + __builtin_ctz(m) : nullptr;
    }
    for (; p <= last; p++)
        if (*p == x || *p == y) return p;
    return nullptr;
}

// A forward search without case in unit-1 text: each byte that may start a
// match (either case of the first letter) is found, then the rest is
// compared there. Two variants are looked for in one pass; one goes to the
// C library's memchr.
template <class Rest>
i64 scan_folded_bytes(const Scan& g, const u8* base, const ByteVariants& v, const Rest& rest, i64 n) {
    if (g.end - n < g.first) return -1;
    const u8* last = base + (g.end - n);   // the last place a match may start
    if (v.count == 2) {
        for (const u8* p = base + g.first; (p = find_either(base, p, last, v.bytes[0], v.bytes[1])); p++)
            if (rest(p - base)) return p - base;
        return -1;
    }
    auto next = [last](const u8* from, u8 byte) -> const u8* {
        if (from > last) return nullptr;
        return static_cast<const u8*>(std::memchr(from, byte, size_t(last - from + 1)));
    };
    const u8* p = base + g.first;
    const u8* a = v.count > 0 ? next(p, v.bytes[0]) : nullptr;
    const u8* b = v.count > 1 ? next(p, v.bytes[1]) : nullptr;
    while (a || b) {
        const u8* q = !b || (a && a < b) ? a : b;
        if (rest(q - base)) return q - base;
        if (q == a) a = next(q + 1, v.bytes[0]);
        if (q == b) b = next(q + 1, v.bytes[1]);
    }
    return -1;
}

template <class H, bool FOLD>
i64 scan_text(const Scan& g, const u8* base, const Needle& text) {
    const H* h = reinterpret_cast<const H*>(base);
    const u32* needle = text.data();
    i64 n = i64(text.size());
    u32 first = needle[0];
    const u32* folded = sizeof(H) == 1 && FOLD ? fold_bytes() : nullptr;
    auto at = [&](i64 i) {
        u32 c = load<H>(reinterpret_cast<const u8*>(h + i));
        if constexpr (sizeof(H) == 1 && FOLD) return folded[c];
        return FOLD ? fold(c) : c;
    };
    auto rest = [&](i64 p) {
        for (i64 k = 1; k < n; k++)
            if (at(p + k) != needle[k]) return false;
        return true;
    };
    if constexpr (sizeof(H) == 1 && FOLD) {
        if (!g.backward && !g.match && g.step == 1) {
            const ByteVariants& v = byte_variants(first);
            if (v.count <= 2) return scan_folded_bytes(g, base, v, rest, n);
        }
    }
    if (!g.backward && !g.match && g.step == 1) {
        // The common case in a tight loop: the first code point, then the rest.
        for (i64 p = g.first, last = g.end - n; p <= last; p++)
            if (at(p) == first && rest(p)) return p;
        return -1;
    }
    return run(g, n, [&](i64 p) { return at(p) == first && rest(p); });
}

template <bool FOLD>
i64 scan_text_unit(const Scan& g, const u8* base, u32 unit, const Needle& text) {
    switch (unit) {
        case 1: return scan_text<u8, FOLD>(g, base, text);
        case 2: return scan_text<u16, FOLD>(g, base, text);
        default: return scan_text<u32, FOLD>(g, base, text);
    }
}

// A forward, case-sensitive search of the `n` bytes of `needle` (n > 0) in
// base[first, end): the C library's memchr finds each place the first byte
// lies and the rest is compared there. Short texts, most searches, end
// sooner so than through the substring search's set-up; after a few
// places that did not match, the rest goes to memmem, whose time stays
// linear whatever the text.
i64 scan_exact_bytes(const u8* base, i64 first, i64 end, const u8* needle, i64 n) {
    if (first + n > end) return -1;
    const u8* p = base + first;
    const u8* last = base + (end - n);   // the last place a match may start
    const u8 lead = needle[0];
    for (i32 misses = 0; misses < 8; misses++) {
        p = static_cast<const u8*>(std::memchr(p, lead, size_t(last - p + 1)));
        if (!p) return -1;
        if (n == 1 || std::memcmp(p + 1, needle + 1, size_t(n - 1)) == 0) return p - base;
        if (++p > last) return -1;
    }
    const void* at = memmem(p, size_t(base + end - p), needle, size_t(n));
    return at ? static_cast<const u8*>(at) - base : -1;
}

// Unit-1 text searched forwards, case-sensitively, for a text of code
// points below 256.
i64 scan_bytes(const Scan& g, const u8* base, const Needle& text) {
    size_t n = text.size();
    if (g.first + i64(n) > g.end) return -1;
    char small[64];
    std::string large;
    char* needle = small;
    if (n > sizeof small) {
        large.resize(n);
        needle = large.data();
    }
    for (size_t i = 0; i < n; i++) {
        if (text[i] > 0xFF) return -1;
        needle[i] = char(text[i]);
    }
    return scan_exact_bytes(base, g.first, g.end, reinterpret_cast<const u8*>(needle), i64(n));
}

// Whether a vector! element is a member of a bitset: integers and chars by
// their value, floats and percents when they hold a whole number. A negative
// number or a fraction names no bit and is a member of no bitset.
bool vector_member_q(const Cell* series, i64 p, const Cell* bitset) {
    Cell element;
    series::element_value(series, i32(p), &element);
    switch (TYPE_OF(&element)) {
        case TYPE_INTEGER: return bitset::has_q(bitset, integer::get(&element));
        case TYPE_CHAR: return bitset::has_q(bitset, element.w2);
        default: {
            double d = cell::get_float(&element);
            if (!(d >= 0) || d != std::floor(d)) return false;   // NaN fails the first test
            // Past 2^62 every bitset has run out of bits: the value is as far
            // beyond its size as any.
            return bitset::has_q(bitset, d < 0x1p62 ? i64(d) : i64(1) << 62);
        }
    }
}

// Elements of a vector! compared as values.
i64 scan_values(const Scan& g, const Cell* series, const Target& t, i32 op) {
    return run(g, t.length(), [&](i64 p) {
        for (i64 k = 0; k < t.length(); k++) {
            Cell element, wanted;
            series::element_value(series, i32(p + k), &element);
            if (t.element_value) {
                wanted = t.element;
            } else {
                cell::init(&wanted, TYPE_CHAR);
                wanted.w2 = t.text[size_t(k)];
            }
            if (!actions::compare(&element, &wanted, op)) return false;
        }
        return true;
    });
}

struct Found {
    i64 at = -1;
    i64 length = 1;
};

// A forward search, step 1, of unit-1 text for the unit-1 text `needle`
// (n > 0 code points): read in place, nothing copied or converted first.
i64 scan_byte_text(const Scan& g, const u8* base, const u8* needle, i64 n, bool folding) {
    if (g.first + n > g.end) return -1;
    if (!folding) return scan_exact_bytes(base, g.first, g.end, needle, n);
    const u32* folded = fold_bytes();
    auto rest = [&](i64 p) {
        for (i64 k = 1; k < n; k++)
            if (folded[base[p + k]] != folded[needle[k]]) return false;
        return true;
    };
    u32 first = folded[needle[0]];
    const ByteVariants& v = byte_variants(first);
    if (v.count <= 2) return scan_folded_bytes(g, base, v, rest, n);
    for (i64 p = g.first, last = g.end - n; p <= last; p++)
        if (folded[base[p]] == first && rest(p)) return p;
    return -1;
}

// Any member of a bitset in text of one byte a code point, from `first`
// to before `end`: each byte is its code point, tested against the set's
// bits straight away. The place of the first, or -1.
i64 scan_bitset_bytes(const u8* base, i64 first, i64 end, const Cell* bitset) {
    SeriesBuffer* bits = bitset::buffer_of(bitset);
    const u8* set = series::head(bits);
    const i64 stored = series::used_bytes(bits) * 8;
    const bool beyond = (bits->flags & SERIES_COMPLEMENT) != 0;
    for (i64 p = first; p < end; p++) {
        u32 c = base[p];
        if (i64(c) < stored ? (set[c >> 3] & bitset::bit_mask(c)) != 0 : beyond) return p;
    }
    return -1;
}

Found search(Cell* series, const Cell* value_in, Cell* part, bool case_, bool same, bool any, Cell* with,
             Cell* skip, bool last, bool reverse, bool match) {
    Found r;
    const Cell value = *value_in;
    u32 st = TYPE_OF(series);
    SeriesBuffer* s = series::buffer_of(series);
    i64 abs = series::length_of(s);
    i64 h = head_index(series);
    if (abs == 0 || (h >= abs && !reverse)) return r;
    if (h > abs) h = abs;
    if (any || with) fire(ERR_INTERNAL, "not-done");
    Scan g;
    if (skip) {
        if (TYPE_OF(skip) != TYPE_INTEGER) series::fire_refine_arg(words.skip, skip);
        g.step = integer::get(skip);
        if (g.step < 1) fire(ERR_SCRIPT, "out-of-range", skip);
    }
    // The stretch searched: from the head to the tail (before the head, under
    // /reverse), cut to the /part count.
    i64 room = reverse && !last ? h : abs - h;
    i64 count = room;
    if (part) {
        if (TYPE_OF(part) == TYPE_INTEGER) count = integer::get(part);
        else if (series::same_series_q(series, part)) count = i64(head_index(part)) - h;
        else series::fire_refine_arg(words.part, part);
        if (count < 1) return r;
        if (count > room) count = room;
    }
    if (reverse && !last && (match || h == 0)) return r;

    bool folding = any_text_q(st) && !case_ && !same;
    u32 vt = TYPE_OF(&value);
    if (!last && !reverse && !match && g.step == 1 && vt == TYPE_BITSET && any_text_q(st) &&
        series::unit_of(s) == 1) {
        r.length = 1;
        r.at = scan_bitset_bytes(series::head(s), h, h + count, &value);
        return r;
    }
    if (!last && !reverse && !match && g.step == 1 && any_text_q(st) && any_text_q(vt) && vt != TYPE_TAG) {
        // The common search, text in text at one byte a code point: no
        // target is made.
        SeriesBuffer* vs = series::buffer_of(&value);
        s = series::buffer_of(series);
        if (series::unit_of(vs) == 1 && series::unit_of(s) == 1) {
            i64 vh = head_index(&value);
            i64 n = series::length_of(vs) - vh;
            if (n <= 0) return r;   // an empty text matches nowhere
            r.length = n;
            g.first = h;
            g.end = h + count;
            r.at = scan_byte_text(g, series::head(s), series::head(vs) + vh, n, folding);
            return r;
        }
    }
    Target t;
    target_of(t, &value, st, folding);
    i64 length = t.length();
    if (length == 0) return r;   // an empty text matches nowhere
    r.length = length;
    g.match = match;
    if (last) {
        g.backward = true;
        g.low = h;
        g.first = h + count - length;
        if (g.first < h) return r;
        // Records stay aligned on the head under /skip.
        g.first = h + (g.first - h) / g.step * g.step;
    } else if (reverse) {
        g.backward = true;
        g.low = h - count;
        g.first = h - length;
    } else {
        g.first = h;
        g.end = h + count;
    }

    // Buffers do not move from here on: nothing below allocates but the
    // comparison of vector! elements, which reads through the node.
    s = series::buffer_of(series);
    u32 unit = series::unit_of(s);
    const u8* base = series::head(s);
    if (t.kind == Target::BITSET && st == TYPE_VECTOR) {
        r.at = run(g, 1, [&](i64 p) { return vector_member_q(series, p, &t.bitset); });
        return r;
    }
    if (st == TYPE_VECTOR || t.element_value) {
        i32 op = same ? COMP_SAME : case_ ? COMP_STRICT_EQUAL : COMP_FIND;
        r.at = scan_values(g, series, t, op);
        return r;
    }
    if (t.kind == Target::BITSET) {
        r.at = run(g, 1, [&](i64 p) { return bitset::has_q(&t.bitset, get_char(base + p * unit, unit)); });
        return r;
    }
    if (unit == 1 && !folding && !g.backward && !g.match && g.step == 1) {
        r.at = scan_bytes(g, base, t.text);
        return r;
    }
    r.at = folding ? scan_text_unit<true>(g, base, unit, t.text) : scan_text_unit<false>(g, base, unit, t.text);
    return r;
}

}  // namespace

namespace {

// The plain find's scan, and the one with /case and /tail, made from one
// body: the plain one tests neither flag.
template <bool Refined>
[[gnu::always_inline]] inline Cell* find_text_scan(Cell* series, const Cell* value, bool case_, bool tail) {
    if (!Refined) case_ = tail = false;
    if (TYPE_OF(series) != TYPE_STRING) return nullptr;
    const u32 vt = TYPE_OF(value);
    SeriesBuffer* s = series::buffer_of(series);
    if (vt == TYPE_BITSET) {
        if (series::unit_of(s) != 1) return nullptr;
        const i64 abs = series::length_of(s), h = head_index(series);
        const i64 at = h < abs ? scan_bitset_bytes(series::head(s), h, abs, value) : -1;
        if (at < 0) return none_cell();
        series->w1 = u32(tail ? at + 1 : at);
        return series;
    }
    if (vt == TYPE_CHAR) {
        // A char of one byte, as the text of that one byte is found (a
        // wider one may fold to a byte: the full search compares it).
        const u32 cp = char_::get(value);
        if (cp > 0xFF || series::unit_of(s) != 1) return nullptr;
        const u8 needle = u8(cp);
        const i64 abs = series::length_of(s), h = head_index(series);
        if (h >= abs) return none_cell();
        Scan g;
        g.first = h;
        g.end = abs;
        const i64 at = scan_byte_text(g, series::head(s), &needle, 1, !case_);
        if (at < 0) return none_cell();
        series->w1 = u32(tail ? at + 1 : at);
        return series;
    }
    if (!any_text_q(vt) || vt == TYPE_TAG) return nullptr;
    SeriesBuffer* vs = series::buffer_of(value);
    if (series::unit_of(s) != 1 || series::unit_of(vs) != 1) return nullptr;
    const i64 abs = series::length_of(s), h = head_index(series);
    const i64 vh = head_index(value), n = series::length_of(vs) - vh;
    if (h >= abs || n <= 0) return none_cell();   // (an empty text matches nowhere)
    Scan g;
    g.first = h;
    g.end = abs;
    const i64 at = scan_byte_text(g, series::head(s), series::head(vs) + vh, n, !case_);
    if (at < 0) return none_cell();
    series->w1 = u32(tail ? at + n : at);
    return series;
}

}  // namespace

Cell* find_plain_text(Cell* series, const Cell* value) { return find_text_scan<false>(series, value, false, false); }

Cell* find_refined_text(Cell* series, const Cell* value, bool case_, bool tail) {
    return find_text_scan<true>(series, value, case_, tail);
}

Cell* find(Cell* series, Cell* value, Cell* part, bool, bool case_, bool same, bool any, Cell* with, Cell* skip,
           bool last, bool reverse, bool tail, bool match) {
    Found r = search(series, value, part, case_, same, any, with, skip, last, reverse, match);
    if (r.at < 0) return none_cell();
    series->w1 = u32(tail ? r.at + r.length : r.at);
    return series;
}

Cell* select(Cell* series, Cell* value, Cell* part, bool, bool case_, bool same, bool any, Cell* with, Cell* skip,
             bool last, bool reverse) {
    Found r = search(series, value, part, case_, same, any, with, skip, last, reverse, false);
    if (r.at < 0) return none_cell();
    i64 after = r.at + r.length;
    if (after >= series::length_of(series::buffer_of(series))) return none_cell();
    Cell element;
    series::element_value(series, i32(after), &element);
    *series = element;
    return series;
}

// --- Path access ------------------------------------------------------------------------

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path, Cell*, Cell*, i32, bool case_, bool get, bool,
                bool) {
    bool set = !get && value;
    const Cell* where = path ? path : &none::value;
    u32 et = TYPE_OF(element);
    if (et == TYPE_INTEGER) {
        if (set) return series::poke(parent, integer::get(element), value, element);
        return series::pick(parent, integer::get(element), element);
    }
    if (et == TYPE_WORD) fire(ERR_SCRIPT, "invalid-path", element, where);
    // find and select answer through the series cell: work on a copy.
    Cell* position = stack::push(parent);
    if (!set) return select(position, element, nullptr, false, case_, false, false, nullptr, nullptr, false, false);
    Cell* found = find(position, element, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false,
                       false);
    if (TYPE_OF(found) == TYPE_NONE) fire(ERR_SCRIPT, "bad-path-set", element, where);
    series::poke(found, 2, value, nullptr);
    stack::pop(1);
    return value;
}

// --- Parse tests --------------------------------------------------------------------------

bool match_bitset_q(const Cell* str, const Cell* bitset) {
    if (zs_length(str) == 0) return false;
    return bitset::has_q(bitset, get_char_at(str, head_index(str)));
}

bool match_tag_brackets_q(const Cell* str, const Cell* tag) {
    i64 close = i64(head_index(str)) + zs_length(tag) + 1;
    if (zs_length(str) == 0 || close >= zs_abs_length(str)) return false;
    return get_char_at(str, head_index(str)) == '<' && get_char_at(str, i32(close)) == '>';
}

bool match_q(const Cell* str, const Cell* value, i32 op) {
    switch (TYPE_OF(value)) {
        case TYPE_STRING:
        case TYPE_FILE:
        case TYPE_URL:
        case TYPE_EMAIL:
        case TYPE_REF:
            return compare_strings(str, value, op, true) == 0;
        case TYPE_CHAR: {
            if (zs_length(str) == 0) return false;
            u32 c = get_char_at(str, head_index(str)), v = value->w2;
            return op == COMP_STRICT_EQUAL ? c == v : fold(c) == fold(v);
        }
        case TYPE_TAG: {
            if (!match_tag_brackets_q(str, value)) return false;
            Cell inside = *str;
            inside.w1++;
            Cell text = *value;
            cell::set_type(&text, TYPE_STRING);
            return compare_strings(&inside, &text, op, true) == 0;
        }
        default:
            return false;
    }
}

bool contains_q(const Cell* str, u32 cp, i32 skip, bool case_) {
    SeriesBuffer* s = node_buffer(str->w2);
    u32 unit = series::unit_of(s);
    i64 n = series::length_of(s);
    if (skip < 1) skip = 1;
    if (!case_) cp = fold(cp);
    const u8* base = series::head(s);
    for (i64 i = head_index(str); i < n; i += skip) {
        u32 c = get_char(base + i * unit, unit);
        if ((case_ ? c : fold(c)) == cp) return true;
    }
    return false;
}

}  // namespace string
}  // namespace zir
