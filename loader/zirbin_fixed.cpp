// ZIRBIN fixed-width records: every field a 32-bit little-endian word. This
// file is the layout of the form's records, its writers and readers; the
// walk over values, the sharing and the reference paths are the ones the
// compact form has (zirbin_walk.hpp).
//
// Header word: bits 0..7 the datatype id (0 a padding word, 255 a reference
// record), 8..15 the unit of text, binary! and vector! data or a tuple's
// length, 16..23 an op!'s wrapped datatype, 19 shared (a reference record
// follows the leading words), 22 money! negative, 23 bitset! complemented, 24
// an object's handler indexes follow, 25 a word of the global context, 26..30
// a context body's kind, self, values-on-stack and values-written bits, 31
// the new-line flag.
#include "datatypes/money.hpp"
#include "loader/zirbin_walk.hpp"

namespace zir {
namespace zirbin {

namespace {

constexpr u32 ID_MASK = 0xFF;
constexpr u32 ID_PADDING = 0;
constexpr u32 ID_REFERENCE = 255;
constexpr u32 UNIT_SHIFT = 8;
constexpr u32 OP_SHIFT = 16;
constexpr u32 SHARED = 1u << 19;
constexpr u32 MONEY_NEGATIVE = 1u << 22;
constexpr u32 COMPLEMENT = 1u << 23;
constexpr u32 ON_SET = 1u << 24;
constexpr u32 GLOBAL = 1u << 25;
constexpr u32 CTX_KIND_SHIFT = 26;
constexpr u32 CTX_SELF = 1u << 28;
constexpr u32 CTX_ON_STACK = 1u << 29;
constexpr u32 CTX_VALUES = 1u << 30;
constexpr u32 NEW_LINE = 1u << 31;

// --- Writers ---------------------------------------------------------------------

inline void put(Encoder& e, u32 v) {
    u8 b[4];
    std::memcpy(b, &v, 4);
    e.out.insert(e.out.end(), b, b + 4);
}

// n bytes of data, then zero bytes up to the next word.
void put_data(Encoder& e, const u8* p, size_t n) {
    e.out.insert(e.out.end(), p, p + n);
    while (e.out.size() % 4) e.out.push_back(0);
}

inline u32 header(u32 t, bool nl) { return t | u32(nl) * NEW_LINE; }

// --- Reader ----------------------------------------------------------------------

struct FixedIn {
    Decoder& d;
    const u8* p;

    void need(i64 n) {
        if (d.end - p < n) fire_invalid(d, p);
    }
    u32 word() {
        need(4);
        u32 v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    u32 uint() { return word(); }
    i32 int_() { return i32(word()); }
    u32 u32_() { return word(); }
    // A word that must be a non-negative 32-bit count.
    i64 count() {
        const u8* at = p;
        u32 v = word();
        if (i32(v) < 0) fire_invalid(d, at);
        return v;
    }
    // n bytes of data, then zero bytes up to the next word.
    const u8* bytes(i64 n) {
        if (n > room(d, p)) fire_invalid(d, p);
        const u8* at = p;
        i64 padded = ((p + n - d.records) + 3) / 4 * 4;
        if (padded > d.end - d.records) fire_invalid(d, p);
        p = d.records + padded;
        return at;
    }
    i32 symbol(bool empty_ok = false) {
        const u8* at = p;
        return symbol_at(d, word(), at, empty_ok);
    }
    // A reference record: 255, n, n indexes.
    void path(Cell* out) {
        const u8* at = p;
        need(8);
        if ((word() & ID_MASK) != ID_REFERENCE) fire_invalid(d, at);
        u32 n = word();
        read_path(*this, n, 4, at, out);
    }
};

// --- The form --------------------------------------------------------------------

struct Fixed {
    using In = FixedIn;
    static constexpr i64 MIN_RECORD = 4;
    static constexpr bool BOOT = false;

    // Writing.

    static void begin(Encoder&, bool) {}
    static void put_lead(Encoder& e, u32 t, bool nl) { put(e, header(t, nl)); }
    static void put_uint(Encoder& e, u32 v) { put(e, v); }
    static void put_int(Encoder& e, i32 v) { put(e, u32(v)); }
    static void put_u32(Encoder& e, u32 v) { put(e, v); }

    static void put_head(Encoder& e, const Cell* v, u32 t, bool nl, bool shared) {
        u32 h = header(t, nl) | (shared ? SHARED : 0);
        if (any_block_q(t) || t == TYPE_IMAGE) {
            put(e, h);
            put(e, v->w1);
        } else if (any_text_q(t) || t == TYPE_BINARY || t == TYPE_VECTOR) {
            put(e, h | series::unit_of(node_buffer(v->w2)) << UNIT_SHIFT);
            put(e, v->w1);
        } else if (t == TYPE_BITSET) {
            put(e, h | (node_buffer(v->w2)->flags & SERIES_COMPLEMENT ? COMPLEMENT : 0));
        } else if (t == TYPE_OBJECT) {
            put(e, h | (!shared && v->w3 ? ON_SET : 0));
        } else if (t == TYPE_MAP || t == TYPE_FUNCTION) {
            put(e, h);
        } else {   // a word bound to an object's or a function's context
            put(e, h);
            put(e, symbol_index(e, i32(v->w2)));
            put(e, v->w3);
        }
    }

    static void put_global_word(Encoder& e, const Cell* v, u32 t, bool nl) {
        put(e, header(t, nl) | GLOBAL);
        put(e, symbol_index(e, i32(v->w2)));
        put(e, v->w3);
    }

    static void put_path(Encoder& e, u32 at) {
        u32 n = e.paths[at];
        put(e, ID_REFERENCE);
        put(e, n);
        for (u32 i = 1; i <= n; i++) put(e, e.paths[at + i]);
    }

    static void put_series_bytes(Encoder& e, const Cell* v, u32 t) {
        SeriesBuffer* b = node_buffer(v->w2);
        if (t == TYPE_BITSET) {
            put(e, series::used_bytes(b));
        } else {
            put(e, u32(series::length_of(b)));
            if (t == TYPE_VECTOR) put(e, v->w3);
        }
        b = node_buffer(v->w2);
        put_data(e, series::head(b), series::used_bytes(b));
    }

    static void put_image(Encoder& e, i32 w, i32 h, const u8* pixels, size_t n) {
        put(e, u32(w) | (u32(h) << 16));
        put_data(e, pixels, n);
    }

    static void put_context_head(Encoder& e, u32 kind, bool self, bool on_stack, bool values, u32 n) {
        put(e, TYPE_CONTEXT | (kind << CTX_KIND_SHIFT) | (self ? CTX_SELF : 0) | (on_stack ? CTX_ON_STACK : 0) |
                   (values ? CTX_VALUES : 0));
        put(e, n);
    }

    static void put_op_lead(Encoder& e, bool nl, u32 source) { put(e, header(TYPE_OP, nl) | (source << OP_SHIFT)); }

    static bool encode_scalar(Encoder& e, const Cell* v, u32 t, bool nl) {
        switch (t) {
            case TYPE_LOGIC:
                put(e, header(t, nl));
                put(e, v->w1);
                return true;
            case TYPE_INTEGER:
                put(e, header(t, nl));
                put(e, v->w2);
                return true;
            case TYPE_FLOAT:
            case TYPE_PERCENT:
            case TYPE_TIME:
                // The record starts at a multiple of 8 bytes.
                if (e.out.size() % 8) put(e, ID_PADDING);
                put(e, header(t, nl));
                put(e, v->w3);
                put(e, v->w2);
                return true;
            case TYPE_TYPESET:
            case TYPE_TUPLE:
            case TYPE_MONEY: {
                // Twelve bytes of payload; a tuple's length or a money!'s
                // sign goes in the header.
                u32 h = header(t, nl);
                if (t == TYPE_TUPLE) {
                    u32 n = (v->header >> 19) & 0xF;
                    if (n < 1 || n > 12) fire_no_codec(v);
                    h |= n << UNIT_SHIFT;
                } else if (t == TYPE_MONEY && money::get_sign(v)) {
                    h |= MONEY_NEGATIVE;
                }
                put(e, h);
                put(e, v->w1);
                put(e, v->w2);
                put(e, v->w3);
                return true;
            }
            case TYPE_DATE:
                put(e, header(t, nl));
                put(e, v->w1);
                put(e, v->w3);
                put(e, v->w2);
                return true;
            default:
                return false;
        }
    }

    // Reading.

    // The header word (padding words stand for nothing: the next record
    // takes their place). A reference record is the value its path reaches,
    // appended here (false).
    static bool read_lead(In& in, Cell* target, Lead& lead) {
        u32 h;
        const u8* at;
        do {
            at = in.p;
            h = in.word();
        } while ((h & ID_MASK) == ID_PADDING);
        u32 t = h & ID_MASK;
        bool new_line = h & NEW_LINE;
        if (t == ID_REFERENCE) {
            Cell v;
            in.p = at;
            in.path(&v);
            append(target, &v, new_line);
            return false;
        }
        if (t > TYPE_EVENT) fire_invalid(in.d, at);
        lead.type = t;
        lead.bits = h;
        lead.new_line = new_line;
        // An op!'s wrapped datatype fills bits 16..23, over the shared bit.
        lead.shared = (h & SHARED) && t != TYPE_OP;
        lead.set = false;
        lead.at = at;
        return true;
    }

    // Faults of a record's body are reported at its header word.
    static const u8* body_at(const u8* after_lead) { return after_lead - 4; }
    static bool bound_q(const Lead& lead) { return !(lead.bits & GLOBAL); }
    static bool on_set_q(const Lead& lead) { return lead.bits & ON_SET; }

    // A word of the global context: its symbol, and its slot, not needed.
    static void read_global_word(In& in, const Lead& lead, Cell* out) {
        const u8* at = in.p;
        global_word_at(in.d, out, lead.type, in.word(), at);
        in.word();
        if (lead.shared) fire_invalid(in.d, lead.at);
    }

    // The object or function record that follows a word it owns.
    static Lead read_owner_lead(In& in) {
        const u8* at = in.p;
        u32 h = in.word();
        u32 id = h & ID_MASK;
        if ((id != TYPE_OBJECT && id != TYPE_FUNCTION) || (h & SHARED)) fire_invalid(in.d, at);
        return Lead{id, h, false, false, false, at};
    }

    // A function's spec or body block: its header and head (a function's
    // blocks are read from their first cell). Answers whether it is shared.
    static bool read_block_lead(In& in, const u8* at) {
        u32 h = in.word();
        if ((h & ID_MASK) != TYPE_BLOCK) fire_invalid(in.d, at);
        in.word();
        return h & SHARED;
    }

    static ContextHead read_context_head(In& in, const Lead* given) {
        ContextHead c;
        c.at = given ? given->at : in.p;
        u32 h = given ? given->bits : in.word();
        if ((h & ID_MASK) != TYPE_CONTEXT || (h & 0x3FFFF00)) fire_invalid(in.d, c.at);
        c.n = in.count();
        if (c.n * 4 > room(in.d, in.p)) fire_invalid(in.d, c.at);
        c.kind = (h >> CTX_KIND_SHIFT) & 3;
        c.on_stack = h & CTX_ON_STACK;
        c.self = h & CTX_SELF;
        c.values = h & CTX_VALUES;
        return c;
    }

    static u32 read_head(In& in, const Lead&) { return u32(in.count()); }

    // Text, binary!, vector!, bitset! and image! data.
    static void read_series_bytes(In& in, const Lead& lead, Cell* v) {
        Decoder& d = in.d;
        const u8* at = lead.at;
        u32 t = lead.type;
        u32 unit = (lead.bits >> UNIT_SHIFT) & 0xFF;
        if (any_text_q(t) || t == TYPE_BINARY) {
            if (unit != 1 && (t == TYPE_BINARY || (unit != 2 && unit != 4))) fire_invalid(d, at);
            i64 count = in.count();
            make_text(d, v, t, in.bytes(count * unit), count, unit, at);
        } else if (t == TYPE_VECTOR) {
            i64 count = in.count();
            u32 elem = in.word();
            make_vector(d, v, elem, unit, in.bytes(count * unit), count, at);
        } else if (t == TYPE_BITSET) {
            i64 n = in.count();
            make_bitset(d, v, in.bytes(n), n, lead.bits & COMPLEMENT, at);
        } else {   // image!
            u32 size = in.word();
            i64 w = size & 0xFFFF, h = size >> 16;
            make_image(d, v, w, h, in.bytes(w * h * 4), at);
        }
    }

    // The wrapped value must be of the datatype the header names.
    static void check_op(Decoder& d, const Lead& lead, const Cell* wrapped) {
        if (TYPE_OF(wrapped) != ((lead.bits >> OP_SHIFT) & 0xFF)) fire_invalid(d, lead.at);
    }

    static bool decode_scalar(In& in, const Lead& lead, Cell* v) {
        Decoder& d = in.d;
        u32 t = lead.type;
        const u8* at = lead.at;
        switch (t) {
            case TYPE_LOGIC:
                cell::init(v, t);
                v->w1 = in.word() != 0;
                return true;
            case TYPE_INTEGER:
                cell::init(v, t);
                v->w2 = in.word();
                return true;
            case TYPE_FLOAT:
            case TYPE_PERCENT:
            case TYPE_TIME:
                cell::init(v, t);
                v->w3 = in.word();
                v->w2 = in.word();
                return true;
            case TYPE_TYPESET:
                cell::init(v, t);
                v->w1 = in.word();
                v->w2 = in.word();
                v->w3 = in.word();
                return true;
            case TYPE_TUPLE: {
                u32 n = (lead.bits >> UNIT_SHIFT) & 0xFF;
                if (n < 3 || n > 12) fire_invalid(d, at);
                cell::init(v, t);
                v->w1 = in.word();
                v->w2 = in.word();
                v->w3 = in.word();
                u8* bytes = reinterpret_cast<u8*>(&v->w1);
                std::memset(bytes + n, 0, 12 - n);
                v->header |= n << 19;
                return true;
            }
            case TYPE_MONEY: {
                u8 bytes[12];
                for (int i = 0; i < 3; i++) {
                    u32 w = in.word();
                    std::memcpy(bytes + 4 * i, &w, 4);
                }
                make_money(d, v, bytes, lead.bits & MONEY_NEGATIVE, at);
                return true;
            }
            case TYPE_DATE: {
                u32 date = in.word();
                u32 high = in.word(), low = in.word();
                make_date(d, v, date, high, low, at);
                return true;
            }
            default:
                return false;
        }
    }
};

}  // namespace

void encode_value_fixed(Encoder& e, const Cell* value) { Walk<Fixed>::encode_value(e, value); }

const u8* decode_value_fixed(Decoder& d, const u8* p, Cell* target) { return Walk<Fixed>::decode_value(d, p, target); }

}  // namespace zirbin
}  // namespace zir
