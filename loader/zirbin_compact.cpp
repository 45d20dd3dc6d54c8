// ZIRBIN compact records: each value as prefix bytes, one lead byte and a
// payload of bytes, LEB128 varints and zigzag integers. This file is the
// layout of the form's records, its writers and readers; the walk over
// values, the sharing and the reference paths are the ones the fixed-width
// form has (zirbin_walk.hpp). The boot image is of this form.
//
// Lead bytes: 0x00..0x7F a typed record (bits 0..5 the datatype id, 63 for a
// varint id after it; bit 6 the datatype's flag F), 0x80..0xBF the integers
// 0..63, 0xC2/0xC3 true/false, 0xFF a copy of the value a path reaches.
// Prefixes: 0xC0 new line, 0xC1 shared (a reference path follows the
// record's head fields), 0xC4 SET (boot images only).
#include <cmath>

#include "datatypes/date.hpp"
#include "datatypes/money.hpp"
#include "loader/zirbin_walk.hpp"

namespace zir {
namespace zirbin {

namespace {

constexpr u8 NEW_LINE = 0xC0;
constexpr u8 SHARED = 0xC1;
constexpr u8 TRUE_ = 0xC2;
constexpr u8 FALSE_ = 0xC3;
constexpr u8 SET = 0xC4;
constexpr u8 COPY = 0xFF;
constexpr u8 SMALL_INT = 0x80;
constexpr u8 FLAG_F = 0x40;
constexpr u32 EXTENDED_ID = 63;

// Context body flags.
constexpr u8 CTX_KIND = 3;
constexpr u8 CTX_ON_STACK = 4;
constexpr u8 CTX_SELF = 8;
constexpr u8 CTX_VALUES = 16;

// --- Writers ---------------------------------------------------------------------

inline void put_byte(Encoder& e, u8 b) { e.out.push_back(b); }

void put_varint(Encoder& e, u32 v) {
    while (v >= 0x80) {
        e.out.push_back(u8(v | 0x80));
        v >>= 7;
    }
    e.out.push_back(u8(v));
}

inline void put_zigzag(Encoder& e, i32 v) { put_varint(e, (u32(v) << 1) ^ u32(v >> 31)); }

inline void put_raw_u32(Encoder& e, u32 v) {
    u8 b[4];
    std::memcpy(b, &v, 4);
    e.out.insert(e.out.end(), b, b + 4);
}

inline void put_bytes(Encoder& e, const u8* p, size_t n) { e.out.insert(e.out.end(), p, p + n); }

void put_type(Encoder& e, u32 type, bool flag) {
    u8 f = flag ? FLAG_F : 0;
    if (type < EXTENDED_ID) {
        put_byte(e, u8(type | f));
    } else {
        put_byte(e, u8(EXTENDED_ID | f));
        put_varint(e, type);
    }
}

// A float, percent! or time! whose value is a whole number (a percent!, of
// hundredths) is written as that number, flag F set.
void encode_float(Encoder& e, const Cell* v, u32 type) {
    double x = cell::get_float(v);
    bool negative_zero = x == 0 && std::signbit(x);
    if (type == TYPE_PERCENT) {
        if (x >= -21474836.0 && x <= 21474836.0 && !negative_zero) {
            i32 n = i32(x >= 0 ? x * 100 + 0.5 : x * 100 - 0.5);
            if (n / 100.0 == x) {
                put_type(e, type, true);
                put_zigzag(e, n);
                return;
            }
        }
    } else if (x >= -2147483000.0 && x <= 2147483000.0 && !negative_zero) {
        i32 n = i32(x);
        if (double(n) == x) {
            put_type(e, type, true);
            put_zigzag(e, n);
            return;
        }
    }
    put_type(e, type, false);
    put_raw_u32(e, v->w2);
    put_raw_u32(e, v->w3);
}

// --- Reader ----------------------------------------------------------------------

struct CompactIn {
    Decoder& d;
    const u8* p;

    void need(i64 n) {
        if (d.end - p < n) fire_invalid(d, p);
    }
    u8 byte() {
        need(1);
        return *p++;
    }
    u32 uint() {
        if (p < d.end && *p < 0x80) return *p++;   // most counts and indexes are one byte
        u32 v = 0;
        for (int i = 0; i < 5; i++) {
            need(1);
            u8 b = *p++;
            if (i == 4 && b >= 0x10) fire_invalid(d, p);
            v |= u32(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return v;
        }
        return v;   // not reached: the fifth byte has no continuation bit
    }
    // A varint that must be a non-negative 32-bit count.
    i64 count() {
        u32 v = uint();
        if (i32(v) < 0) fire_invalid(d, p);
        return v;
    }
    i32 int_() {
        u32 u = uint();
        return i32((u >> 1) ^ (0u - (u & 1)));
    }
    u32 u32_() {
        need(4);
        u32 v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    const u8* bytes(i64 n) {
        if (n > room(d, p)) fire_invalid(d, p);
        const u8* at = p;
        p += n;
        return at;
    }
    i32 symbol(bool empty_ok = false) {
        const u8* at = p;
        return symbol_at(d, uint(), at, empty_ok);
    }
    // A path: n, n indexes.
    void path(Cell* out) {
        const u8* at = p;
        u32 n = uint();
        read_path(*this, n, 1, at, out);
    }
};

// --- The form --------------------------------------------------------------------

struct Compact {
    using In = CompactIn;
    static constexpr i64 MIN_RECORD = 1;
    static constexpr bool BOOT = true;

    // Writing. The new-line flag is a prefix of its own, written by begin.

    static void begin(Encoder& e, bool nl) {
        if (nl) put_byte(e, NEW_LINE);
    }
    static void put_lead(Encoder& e, u32 t, bool) { put_type(e, t, false); }
    static void put_uint(Encoder& e, u32 v) { put_varint(e, v); }
    static void put_int(Encoder& e, i32 v) { put_zigzag(e, v); }
    static void put_u32(Encoder& e, u32 v) { put_raw_u32(e, v); }

    // Flag F: a bound word, a bitset's complement, an object's handler
    // indexes, a series head that is not 0 (then written).
    static void put_head(Encoder& e, const Cell* v, u32 t, bool, bool shared) {
        if (shared) put_byte(e, SHARED);
        if (any_block_q(t) || any_text_q(t) || t == TYPE_BINARY || t == TYPE_VECTOR || t == TYPE_IMAGE) {
            u32 head = v->w1;
            put_type(e, t, head != 0);
            if (head) put_varint(e, head);
        } else if (t == TYPE_BITSET) {
            put_type(e, t, (node_buffer(v->w2)->flags & SERIES_COMPLEMENT) != 0);
        } else if (t == TYPE_OBJECT) {
            put_type(e, t, !shared && v->w3 != 0);
        } else if (t == TYPE_MAP || t == TYPE_FUNCTION) {
            put_type(e, t, false);
        } else {   // a word bound to an object's or a function's context
            put_type(e, t, true);
            put_varint(e, symbol_index(e, i32(v->w2)));
            put_zigzag(e, i32(v->w3));
        }
    }

    static void put_global_word(Encoder& e, const Cell* v, u32 t, bool) {
        put_type(e, t, false);
        put_varint(e, symbol_index(e, i32(v->w2)));
    }

    static void put_path(Encoder& e, u32 at) {
        u32 n = e.paths[at];
        put_varint(e, n);
        for (u32 i = 1; i <= n; i++) put_varint(e, e.paths[at + i]);
    }

    [[gnu::noinline]] static void put_series_bytes(Encoder& e, const Cell* v, u32 t) {
        SeriesBuffer* b = node_buffer(v->w2);
        u32 unit = series::unit_of(b);
        u32 count = u32(series::length_of(b));
        if (t == TYPE_VECTOR) {
            put_byte(e, u8((v->w3 << 2) | series::unit_shift(unit)));
            put_varint(e, count);
        } else if (t == TYPE_BINARY || t == TYPE_BITSET) {
            put_varint(e, series::used_bytes(b));
        } else {
            put_varint(e, (count << 2) | (unit == 1 ? 0 : unit == 2 ? 1 : 2));
        }
        b = node_buffer(v->w2);
        put_bytes(e, series::head(b), series::used_bytes(b));
    }

    static void put_image(Encoder& e, i32 w, i32 h, const u8* pixels, size_t n) {
        put_varint(e, u32(w));
        put_varint(e, u32(h));
        put_bytes(e, pixels, n);
    }

    static void put_context_head(Encoder& e, u32 kind, bool self, bool on_stack, bool values, u32 n) {
        put_type(e, TYPE_CONTEXT, false);
        put_byte(e, u8(kind | (on_stack ? CTX_ON_STACK : 0) | (self ? CTX_SELF : 0) | (values ? CTX_VALUES : 0)));
        put_varint(e, n);
    }

    static void put_op_lead(Encoder& e, bool, u32) { put_type(e, TYPE_OP, false); }

    static bool encode_scalar(Encoder& e, const Cell* v, u32 t, bool) {
        switch (t) {
            case TYPE_LOGIC:
                put_byte(e, v->w1 ? TRUE_ : FALSE_);
                return true;
            case TYPE_INTEGER:
                if (i32(v->w2) >= 0 && i32(v->w2) < 64) {
                    put_byte(e, u8(SMALL_INT + v->w2));
                } else {
                    put_type(e, t, false);
                    put_zigzag(e, i32(v->w2));
                }
                return true;
            case TYPE_FLOAT:
            case TYPE_PERCENT:
            case TYPE_TIME:
                encode_float(e, v, t);
                return true;
            case TYPE_DATE: {
                bool time = v->w1 & date::TIME_FLAG;
                put_type(e, t, time);
                put_raw_u32(e, v->w1);
                if (time) {
                    put_raw_u32(e, v->w2);
                    put_raw_u32(e, v->w3);
                }
                return true;
            }
            case TYPE_TYPESET: {
                // The bit map up to its last byte that is not zero.
                u8 map[12];
                std::memcpy(map, &v->w1, 12);
                u8 n = 12;
                while (n > 0 && map[n - 1] == 0) n--;
                put_type(e, t, false);
                put_byte(e, n);
                put_bytes(e, map, n);
                return true;
            }
            case TYPE_TUPLE: {
                u8 n = u8((v->header >> 19) & 0xF);
                if (n < 1 || n > 12) fire_no_codec(v);
                put_type(e, t, n != 3);
                if (n != 3) put_byte(e, n);
                put_bytes(e, reinterpret_cast<const u8*>(&v->w1), n);
                return true;
            }
            case TYPE_MONEY:
                put_type(e, t, money::get_sign(v));
                put_bytes(e, reinterpret_cast<const u8*>(&v->w1), 12);
                return true;
            default:
                return false;
        }
    }

    // Reading.

    // The prefixes and the lead byte. Small integers, logic values and
    // copies are whole in the lead: appended here (false).
    static bool read_lead(In& in, Cell* target, Lead& lead) {
        Decoder& d = in.d;
        bool new_line = false, shared = false, set = false;
        for (;;) {
            in.need(1);
            u8 b = *in.p;
            if (b == NEW_LINE) new_line = true;
            else if (b == SHARED) shared = true;
            else if (b == SET) {
                if (!d.boot) fire_invalid(d, in.p + 1);
                set = true;
            } else break;
            in.p++;
        }
        const u8* at = in.p;
        u8 b = *in.p++;
        if (b >= 0x80) {
            Cell v;
            if (shared || set) fire_invalid(d, at);
            if (b < TRUE_) {
                cell::init(&v, TYPE_INTEGER);
                v.w2 = u32(b - SMALL_INT);
            } else if (b == TRUE_ || b == FALSE_) {
                cell::init(&v, TYPE_LOGIC);
                v.w1 = b == TRUE_;
            } else if (b == COPY) {
                in.path(&v);
            } else {
                fire_invalid(d, at);
            }
            append(target, &v, new_line);
            return false;
        }
        u32 t = b & 0x3F;
        if (t == EXTENDED_ID) t = in.uint();
        if (t == 0 || t > TYPE_EVENT) fire_invalid(d, at);
        lead.type = t;
        lead.bits = b & FLAG_F;
        lead.new_line = new_line;
        lead.shared = shared;
        lead.set = set;
        lead.at = at;
        return true;
    }

    // Faults of a record's body are reported after its lead byte.
    static const u8* body_at(const u8* after_lead) { return after_lead; }
    static bool bound_q(const Lead& lead) { return lead.bits; }
    static bool on_set_q(const Lead& lead) { return lead.bits; }

    static void read_global_word(In& in, const Lead& lead, Cell* out) {
        if (lead.shared) fire_invalid(in.d, lead.at);
        const u8* at = in.p;
        global_word_at(in.d, out, lead.type, in.uint(), at);
    }

    // The object or function record that follows a word it owns: a lead
    // byte, no prefix.
    static Lead read_owner_lead(In& in) {
        const u8* at = in.p;
        u8 b = in.byte();
        u32 id = b & 0x3F;
        if (b >= 0x80 || (id != TYPE_OBJECT && id != TYPE_FUNCTION)) fire_invalid(in.d, at);
        return Lead{id, u32(b & FLAG_F), false, false, false, at};
    }

    // A function's spec or body block: its prefixes, lead and head (a
    // function's blocks are read from their first cell). Answers whether it
    // is shared.
    static bool read_block_lead(In& in, const u8* at) {
        bool shared = false;
        for (;;) {
            u8 b = in.byte();
            if (b == NEW_LINE) continue;
            if (b == SHARED) {
                shared = true;
                continue;
            }
            if (b >= 0x80 || (b & 0x3F) != TYPE_BLOCK) fire_invalid(in.d, at);
            if (b & FLAG_F) in.count();
            return shared;
        }
    }

    // The context body's lead byte (id 14) unless given, its flags and word
    // count.
    static ContextHead read_context_head(In& in, const Lead* given) {
        ContextHead c;
        c.at = in.p;
        if (!given) {
            u8 b = in.byte();
            if (b >= 0x80 || (b & 0x3F) != TYPE_CONTEXT) fire_invalid(in.d, c.at);
        }
        u8 flags = in.byte();
        c.n = in.count();
        if (c.n > room(in.d, in.p) || (flags & ~0x1F)) fire_invalid(in.d, c.at);
        c.kind = flags & CTX_KIND;
        c.on_stack = flags & CTX_ON_STACK;
        c.self = flags & CTX_SELF;
        c.values = flags & CTX_VALUES;
        return c;
    }

    static u32 read_head(In& in, const Lead& lead) { return lead.bits ? u32(in.count()) : 0; }

    // Text, binary!, vector!, bitset! and image! data.
    static void read_series_bytes(In& in, const Lead& lead, Cell* v) {
        Decoder& d = in.d;
        const u8* at = lead.at;
        u32 t = lead.type;
        if (any_text_q(t)) {
            // The count and the unit in one varint: count << 2 | log2 unit.
            i64 l = in.count();
            u32 unit = 1u << (l & 3);
            if ((l & 3) == 3) fire_invalid(d, at);
            i64 count = l >> 2;
            const u8* bytes = in.bytes(count * unit);
            make_text(d, v, t, bytes, count, unit, at);
        } else if (t == TYPE_BINARY) {
            i64 n = in.count();
            make_text(d, v, t, in.bytes(n), n, 1, at);
        } else if (t == TYPE_VECTOR) {
            u8 u = in.byte();
            i64 count = in.count();
            u32 size = 1u << (u & 3);
            make_vector(d, v, u >> 2, size, in.bytes(count * size), count, at);
        } else if (t == TYPE_BITSET) {
            i64 n = in.count();
            make_bitset(d, v, in.bytes(n), n, lead.bits, at);
        } else {   // image!
            i64 w = in.count(), h = in.count();
            if (w > 0xFFFF || h > 0xFFFF) fire_invalid(d, at);
            make_image(d, v, w, h, in.bytes(w * h * 4), at);
        }
    }

    // make_op checks the wrapped value's datatype.
    static void check_op(Decoder&, const Lead&, const Cell*) {}

    static bool decode_scalar(In& in, const Lead& lead, Cell* v) {
        Decoder& d = in.d;
        u32 t = lead.type;
        bool flag = lead.bits;
        const u8* at = lead.at;
        switch (t) {
            case TYPE_INTEGER:
                cell::init(v, t);
                v->w2 = u32(in.int_());
                return true;
            case TYPE_FLOAT:
            case TYPE_PERCENT:
            case TYPE_TIME:
                cell::init(v, t);
                if (flag) {
                    i32 n = in.int_();
                    cell::set_float(v, t == TYPE_PERCENT ? n / 100.0 : double(n));
                } else {
                    v->w2 = in.u32_();
                    v->w3 = in.u32_();
                }
                return true;
            case TYPE_DATE: {
                u32 date = in.u32_();
                if (bool(date & date::TIME_FLAG) != flag) fire_invalid(d, at);
                u32 low = 0, high = 0;
                if (flag) low = in.u32_(), high = in.u32_();
                make_date(d, v, date, high, low, at);
                return true;
            }
            case TYPE_TYPESET: {
                u8 n = in.byte();
                if (n > 12 || n > room(d, in.p)) fire_invalid(d, at);
                cell::init(v, t);
                std::memcpy(&v->w1, in.bytes(n), n);
                return true;
            }
            case TYPE_TUPLE: {
                u8 n = flag ? in.byte() : 3;
                if (n < 3 || n > 12 || n > room(d, in.p)) fire_invalid(d, at);
                cell::init(v, t);
                v->header |= u32(n) << 19;
                std::memcpy(&v->w1, in.bytes(n), n);
                return true;
            }
            case TYPE_MONEY:
                if (room(d, in.p) < 12) fire_invalid(d, at);
                make_money(d, v, in.bytes(12), flag, at);
                return true;
            default:
                return false;   // logic! has lead bytes of its own
        }
    }
};

}  // namespace

void encode_value_cp(Encoder& e, const Cell* value) { Walk<Compact>::encode_value(e, value); }

void encode_set_pair_cp(Encoder& e, const Cell* word, const Cell* value) {
    // The pair takes no root index: the decoder drops both from its target.
    u32 index = e.index;
    put_byte(e, SET);
    Walk<Compact>::encode_value(e, word);
    Walk<Compact>::encode_value(e, value);
    e.index = index;
}

const u8* decode_value_cp(Decoder& d, const u8* p, Cell* target) { return Walk<Compact>::decode_value(d, p, target); }

}  // namespace zirbin
}  // namespace zir
