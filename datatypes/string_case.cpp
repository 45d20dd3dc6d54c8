// uppercase and lowercase of string values: see string.hpp (change_case).
#include <emmintrin.h>

#include <cstring>

#include "datatypes/integer.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/case_folding.hpp"

namespace zir {
namespace string {

// --- Strings --------------------------------------------------------------------

namespace {

i32 uppercase_word = 0;
i32 lowercase_word = 0;

// Bytes a to z (upper) or A to Z (lower) of eight ASCII bytes changed at
// once: a byte's high bit marks the range, and moves down to 0x20.
inline u64 ascii_case8(u64 k, int flag) {
    constexpr u64 low7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr u64 ones = 0x0101010101010101ull;
    u64 first = flag ? 'a' : 'A';
    u64 v = k & low7;
    u64 from_first = v + (0x80 - first) * ones;        // high bit set from the first letter up
    u64 past_last = v + (0x80 - first - 26) * ones;    // high bit set past the last
    u64 in = from_first & ~past_last & 0x8080808080808080ull;
    return k ^ (in >> 2);
}

// Bytes a to z (upper) or A to Z (lower) of sixteen ASCII bytes changed at
// once; false, with nothing changed, when one of them is not ASCII.
inline bool ascii_case16(u8* p, int flag) {
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(k)) return false;
    // Signed compares: every byte is below 0x80 here.
    __m128i first = _mm_set1_epi8(char(flag ? 'a' - 1 : 'A' - 1));
    __m128i last = _mm_set1_epi8(char(flag ? 'z' + 1 : 'Z' + 1));
    __m128i in = _mm_and_si128(_mm_cmpgt_epi8(k, first), _mm_cmplt_epi8(k, last));
    k = _mm_xor_si128(k, _mm_and_si128(in, _mm_set1_epi8(0x20)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), k);
    return true;
}

// Changes the case of elements [from, to) of a buffer of `Unit` elements in
// place, as long as every mapping fits the unit; answers where one does not
// (to be widened by the general path), or `to`.
template <typename Unit>
[[gnu::always_inline]] inline i64 change_units(u8* base, i64 from, i64 to, int flag) {
    i64 i = from;
    if constexpr (sizeof(Unit) == 1) {
        // ASCII sixteen bytes, then eight, then what is left, a step at a
        // time; the first step that meets a byte above 0x7F leaves the rest
        // to the code point loop.
        while (i + 16 <= to && ascii_case16(base + i, flag)) i += 16;
        // Fewer than sixteen left after a run of sixteens: the sixteen that
        // end at `to`, those already done changed again to themselves (the
        // change of case is its own result's), none before `from` touched.
        if (i < to && i + 16 > to && i > from && ascii_case16(base + to - 16, flag)) return to;
        for (; i < to; i += 8) {
            size_t n = to - i < 8 ? size_t(to - i) : 8;
            u64 k = 0;
            std::memcpy(&k, base + i, n);
            if (k & 0x8080808080808080ull) break;
            k = ascii_case8(k, flag);
            std::memcpy(base + i, &k, n);
        }
        if (i >= to) return to;
    }
    for (; i < to; i++) {
        Unit u;
        std::memcpy(&u, base + i * i64(sizeof(Unit)), sizeof(Unit));
        u32 cp = u32(u);
        u32 mapped = case_folding::change_char(cp, flag);
        if (mapped == cp) continue;
        if constexpr (sizeof(Unit) < 4) {
            if (mapped >= (1u << (8 * sizeof(Unit)))) return i;
        }
        u = Unit(mapped);
        std::memcpy(base + i * i64(sizeof(Unit)), &u, sizeof(Unit));
    }
    return to;
}

}  // namespace

void init_case_words() {
    uppercase_word = symbol::make("uppercase");
    lowercase_word = symbol::make("lowercase");
}

Cell* change_case(Cell* value, const Cell* part, int flag) {
    if (TYPE_OF(value) == TYPE_CHAR) {
        value->w2 = case_folding::change_char(value->w2, flag);
        return value;
    }
    i32 h = series::clamp_head(value);
    i64 n = series::rest_length(value);
    if (part) {
        i64 wanted;
        if (TYPE_OF(part) == TYPE_INTEGER) wanted = integer::get(part);
        else if (series::same_series_q(value, part)) wanted = i64(series::head_index(part)) - h;
        else series::fire_refine_arg(series::words.part, part);
        // Past the tail there is nothing to change.
        n = wanted < 0 ? 0 : wanted < n ? wanted : n;
    }
    // The whole run in place at the string's width; only from a mapping that
    // needs a wider unit on (y with diaeresis upper-cases beyond Latin-1) does
    // the walk go code point by code point, through the widening writer.
    i64 from = h;
    {
        SeriesBuffer* s = series::buffer_of(value);
        u8* base = series::head(s);
        switch (series::unit_of(s)) {
            case 1: from = change_units<u8>(base, h, h + n, flag); break;
            case 2: from = change_units<u16>(base, h, h + n, flag); break;
            default: from = change_units<u32>(base, h, h + n, flag); break;
        }
    }
    for (i64 i = from; i < h + n; i++) {
        u32 cp = get_char_at(value, i32(i));
        u32 mapped = case_folding::change_char(cp, flag);
        // A mapping may need a wider unit (y with diaeresis upper-cases
        // beyond Latin-1): the writer widens, and the next read goes
        // through the node at the new unit.
        if (mapped != cp) poke_char(value, i32(i), mapped);
    }
    series::notify(value, flag ? uppercase_word : lowercase_word, nullptr, h, i32(n));
    return value;
}

namespace {

// Whether every byte of `base` from `h` to `len` has its other case (by
// `flag`) in a byte: one that needs a wider unit is change_case's to widen.
// ASCII passed over sixteen and eight bytes at a time, any other byte's
// mapping looked at.
inline bool narrow_case_q(const u8* base, i64 h, i64 len, int flag) {
    i64 i = h;
    for (; i + 16 <= len; i += 16)
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i)))) break;
    for (; i + 8 <= len; i += 8) {
        u64 k;
        std::memcpy(&k, base + i, 8);
        if (k & 0x8080808080808080ull) break;
    }
    for (; i < len; i++)
        if (base[i] >= 0x80 && case_folding::change_char(base[i], flag) > 0xFF) return false;
    return true;
}

bool case_in_place(const Cell* series, Cell* out, int flag) {
    if (!any_text_q(TYPE_OF(series))) return false;
    SeriesBuffer* s = series::buffer_of(series);
    if ((s->flags & (SERIES_OWNED | SERIES_UNIT_MASK)) != 1) return false;   // owned, or wider
    const i64 h = series::head_index(series), len = series::length_of(s);
    if (h > len) return false;   // (change_case moves such a head back first)
    u8* base = series::head(s);
    if (!narrow_case_q(base, h, len, flag)) return false;
    change_units<u8>(base, h, len, flag);
    *out = *series;
    return true;
}

// The copy of a text of a byte a code point from its head (the head past
// the tail: none of it), made by the allocator's fast way, its case then
// changed where it lies: what `copy` answers with change_case run on it,
// when every byte's new case is a byte. The copy is new, so no owner
// watches it; the text copied is only read, watched or not.
bool case_copy(const Cell* series, Cell* out, int flag) {
    if (!any_text_q(TYPE_OF(series))) return false;
    SeriesBuffer* s = series::buffer_of(series);
    if ((s->flags & SERIES_UNIT_MASK) != 1) return false;
    const i64 h = series::head_index(series), len = series::length_of(s);
    if (!narrow_case_q(series::head(s), h < len ? h : len, len, flag)) return false;
    if (!series::try_copy_rest(series, out)) return false;
    SeriesBuffer* c = series::buffer_of(out);
    change_units<u8>(series::head(c), 0, series::length_of(c), flag);
    return true;
}

}  // namespace

bool uppercase_in_place(const Cell* args, Cell* out) { return case_in_place(args, out, 1); }
bool lowercase_in_place(const Cell* args, Cell* out) { return case_in_place(args, out, 0); }
bool uppercase_copy(const Cell* args, Cell* out) { return case_copy(args, out, 1); }
bool lowercase_copy(const Cell* args, Cell* out) { return case_copy(args, out, 0); }

}  // namespace string
}  // namespace zir
