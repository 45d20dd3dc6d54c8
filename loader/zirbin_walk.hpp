// ZIRBIN: the walk over values that both record forms share. What an image
// says does not depend on its form: which values go through the sharing
// step, the order in which a record's nested records follow it (a block's
// cells, an object's context body, a function's spec and body blocks, a
// word's owner, an error's fields), the reference paths, and on reading every
// check and value builder. A form only lays the records out: a record's lead
// (a header word, or prefix and lead bytes), how counts, integers and raw
// words are written, and the payloads of scalars and of byte series.
//
// `Walk<Form>` is the walk over a form's writers and readers. A form is a
// struct of static members (`Fixed` in zirbin_fixed.cpp, `Compact` in
// zirbin_compact.cpp) and instantiates the walk in its own file, so each
// form's decoding loop is compiled with its layout inline. Included by those
// two files only.
//
// What a form provides:
//   Writing. begin (before every value: the compact new-line prefix),
//   put_lead (a record's lead, no flags), put_uint, put_int, put_u32 (a raw
//   32-bit field), put_head (the lead and head fields of a record of the
//   sharing step), put_global_word, put_path (a reference path),
//   put_series_bytes (text, binary!, vector!, bitset! payloads), put_image,
//   put_context_head, put_op_lead, and encode_scalar: the records whose
//   layout is the form's own (logic!, integer!, the float kinds, date!,
//   money!, tuple!, typeset!); false for any other.
//   Reading. In, a cursor over the record area (need, uint, count, int_,
//   u32_, bytes, symbol, path), MIN_RECORD (the bytes of the smallest record
//   or field), BOOT (whether the form carries boot images), read_lead,
//   body_at, bound_q, on_set_q, read_global_word, read_owner_lead,
//   read_block_lead, read_context_head, read_head, read_series_bytes,
//   check_op, and decode_scalar for the form's own records (false for any
//   other).
//
// The walks recurse on the C++ stack: each kind of record that nests has an
// out-of-line function, so that the recursive path keeps small frames and
// the nesting limit (MAX_DEPTH) is met long before the machine stack's.
#pragma once

#include <string>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/error.hpp"
#include "datatypes/function.hpp"
#include "datatypes/issue.hpp"
#include "datatypes/object.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "loader/zirbin_internal.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace zirbin {

// Datatypes whose records go through the sharing step.
inline bool shared_type_q(u32 t) {
    return any_block_q(t) || any_text_q(t) || any_word_q(t) || t == TYPE_REFINEMENT || t == TYPE_BINARY ||
           t == TYPE_VECTOR || t == TYPE_BITSET || t == TYPE_IMAGE || t == TYPE_MAP || t == TYPE_OBJECT ||
           t == TYPE_FUNCTION;
}

// Datatypes whose records are series records (decode_series).
inline bool series_type_q(u32 t) {
    return any_block_q(t) || any_text_q(t) || t == TYPE_MAP || t == TYPE_BINARY || t == TYPE_VECTOR ||
           t == TYPE_BITSET || t == TYPE_IMAGE;
}

// The rest of a reference path once its count `n` is read: the indexes (of
// `index_bytes` at least each), then the value the path leads to, in `out`.
// Out of line: references are rare, and the series reader it would join is
// on every block's path.
template <typename In>
[[gnu::noinline]] void read_path(In& in, u32 n, i64 index_bytes, const u8* at, Cell* out) {
    Decoder& d = in.d;
    if (n < 1 || n > MAX_PATH || i64(n) * index_bytes > d.end - in.p) fire_invalid(d, at);
    d.path.resize(n);
    for (u32 i = 0; i < n; i++) d.path[i] = in.uint();
    resolve_path(d, out, at);
}

// A record's lead as its form read it. No initializers: one is made for
// every record, and the form's reader sets every field.
struct Lead {
    u32 type;
    u32 bits;           // the form's own: the fixed header word, or the compact flag bit
    bool new_line;
    bool shared;        // a reference path follows the record's head fields
    bool set;           // boot images: a SET pair
    const u8* at;       // where the record starts: its faults are reported there
};

// The head of a context body record.
struct ContextHead {
    u32 kind = 0;
    bool on_stack = false;
    bool self = false;
    bool values = false;       // the values follow the words
    i64 n = 0;
    const u8* at = nullptr;
};

template <typename Form>
struct Walk {
    using In = typename Form::In;

    // --- Writing ---------------------------------------------------------------------

    static void encode_value(Encoder& e, const Cell* value) {
        EncodeDepth depth(e);
        u32 t = TYPE_OF(value);
        bool nl = value->header & FLAG_NEW_LINE;
        Form::begin(e, nl);
        if (shared_type_q(t)) encode_shared(e, value, t, nl);
        else if (t == TYPE_ERROR) encode_error(e, value, nl);
        else encode_other(e, value, t, nl);
        e.index++;
    }

    static void encode_context_body(Encoder& e, u32 ctx) {
        const Cell* c = context::cell_of(ctx);
        u32 header = c->header;
        bool on_stack = header & context::ON_STACK;
        i32 n = context::word_count(c);
        bool values = false;
        if (!on_stack)
            for (i32 i = 0; i < n && !values; i++)
                values = TYPE_OF(context::value_at(context::cell_of(ctx), i)) != TYPE_UNSET;
        Form::put_context_head(e, context::kind_of(c), header & context::HAS_SELF, on_stack, values, u32(n));
        for (i32 i = 0; i < n; i++)
            Form::put_uint(e, symbol_index(e, i32(context::word_at(context::cell_of(ctx), i)->w2)));
        if (!values) return;
        for (i32 i = 0; i < n; i++) {
            Cell value = *context::value_at(context::cell_of(ctx), i);
            encode_value(e, &value);
        }
    }

    // The on-set indexes of an object's change handlers (-1: none).
    static i32 handler_index(const Cell* object, i32 which) {
        const Cell* record = series::head_cells(node_buffer(object->w3)) + which;
        u32 index = record->w2 >> 16;
        return index == 0xFFFF ? -1 : i32(index);
    }

    // An object record after its lead: class id, handler indexes, context body.
    static void encode_object_body(Encoder& e, const Cell* object) {
        Form::put_int(e, i32(object->w2));
        if (object->w3) {
            Form::put_int(e, handler_index(object, object::ON_CHANGE));
            Form::put_int(e, handler_index(object, object::ON_DEEP_CHANGE));
        }
        encode_context_body(e, object->w1);
    }

    // A function record after its lead: the cell counts of its spec and body,
    // its context body, then the two blocks (path indexes 0 and 1).
    static void encode_function_body(Encoder& e, const Cell* fn) {
        Cell body = *function::record_cell(fn, function::RECORD_BODY);
        if (TYPE_OF(&body) != TYPE_BLOCK) fire_no_codec(fn);
        Form::put_uint(e, u32(cell_total(fn->w2)));
        Form::put_uint(e, u32(cell_total(body.w2)));
        encode_context_body(e, fn->w1);
        u32 saved = e.index;
        Cell block;
        cell::init(&block, TYPE_BLOCK);
        block.w2 = fn->w2;
        e.index = 0;
        encode_value(e, &block);
        cell::init(&block, TYPE_BLOCK);
        block.w2 = body.w2;
        e.index = 1;
        encode_value(e, &block);
        e.index = saved;
    }

    // The contents of each kind of record of the sharing step, each out of
    // line: one frame holding every kind's locals would make deep values need
    // far more stack.
    [[gnu::noinline]] static void encode_owner(Encoder& e, const Cell* word, u32 ctx) {
        Cell owner = *context::owner_of(ctx);
        if (TYPE_OF(&owner) == TYPE_OBJECT) {
            Form::put_head(e, &owner, TYPE_OBJECT, false, false);
            encode_object_body(e, &owner);
        } else if (TYPE_OF(&owner) == TYPE_FUNCTION) {
            Form::put_head(e, &owner, TYPE_FUNCTION, false, false);
            encode_function_body(e, &owner);
        } else {
            fire_no_codec(word);
        }
    }

    [[gnu::noinline]] static void encode_cells(Encoder& e, u32 node) {
        i32 n = cell_total(node);
        Form::put_uint(e, u32(n));
        for (i32 i = 0; i < n; i++) {
            Cell item = *block::cell_at(node, i);
            encode_value(e, &item);
        }
    }

    [[gnu::noinline]] static void encode_image(Encoder& e, const Cell* v) {
        stack::KeepTop keep;
        i32 w, h;
        const Cell* pixels = image_pixels(v, &w, &h);
        SeriesBuffer* b = node_buffer(pixels->w2);
        Form::put_image(e, w, h, series::head(b), series::used_bytes(b));
    }

    // A map's live pairs (a removed key leaves its value cell empty).
    [[gnu::noinline]] static void encode_map(Encoder& e, u32 node) {
        i32 n = cell_total(node);
        u32 live = 0;
        for (i32 i = 0; i + 1 < n; i += 2) live += block::cell_at(node, i + 1)->header != 0;
        Form::put_uint(e, 2 * live);
        for (i32 i = 0; i + 1 < n; i += 2) {
            if (block::cell_at(node, i + 1)->header == 0) continue;
            Cell pair[2] = {*block::cell_at(node, i), *block::cell_at(node, i + 1)};
            encode_value(e, &pair[0]);
            pair[1] = *block::cell_at(node, i + 1);
            encode_value(e, &pair[1]);
        }
    }

    // The records of the sharing step: written whole the first time their
    // key is met, as their head fields and a reference path after.
    [[gnu::noinline]] static void encode_shared(Encoder& e, const Cell* v, u32 t, bool nl) {
        bool word = any_word_q(t) || t == TYPE_REFINEMENT;
        u32 key = word ? word_context(v) : t == TYPE_OBJECT || t == TYPE_FUNCTION ? v->w1 : v->w2;
        if (word && key == context::global) {
            Form::put_global_word(e, v, t, nl);
            return;
        }
        Share s = share(e, key);
        Form::put_head(e, v, t, nl, s.shared);
        if (s.shared) Form::put_path(e, s.path);
        else if (word) encode_owner(e, v, key);
        else if (any_block_q(t)) encode_cells(e, v->w2);
        else if (t == TYPE_IMAGE) encode_image(e, v);
        else if (t == TYPE_MAP) encode_map(e, v->w2);
        else if (t == TYPE_OBJECT) encode_object_body(e, v);
        else if (t == TYPE_FUNCTION) encode_function_body(e, v);
        else Form::put_series_bytes(e, v, t);
        close_share(e, s);
    }

    // An error's fields nest through here: kept apart from encode_other,
    // whose frame is large, so that the nesting limit is met before the
    // machine stack's.
    [[gnu::noinline]] static void encode_error(Encoder& e, const Cell* value, bool nl) {
        const Cell v = *value;
        const Cell* code = error::field(&v, error::FIELD_CODE);
        if (TYPE_OF(code) != TYPE_INTEGER) fire_no_codec(&v);
        u32 c = code->w2;
        Share s = open_level(e, v.w1);
        Form::put_lead(e, TYPE_ERROR, nl);
        Form::put_uint(e, c);
        for (i32 i = error::FIELD_ARG1; i <= error::FIELD_STACK; i++) {
            Cell field = *error::field(&v, i);
            encode_value(e, &field);
        }
        close_share(e, s);
    }

    // Every other record: the form's own scalars by the form, those laid out
    // alike in both forms here.
    [[gnu::noinline]] static void encode_other(Encoder& e, const Cell* value, u32 t, bool nl) {
        Cell v = *value;
        if (Form::encode_scalar(e, &v, t, nl)) return;
        switch (t) {
            case TYPE_UNSET:
            case TYPE_NONE:
                Form::put_lead(e, t, nl);
                break;
            case TYPE_DATATYPE:
                Form::put_lead(e, t, nl);
                Form::put_uint(e, v.w1);
                break;
            case TYPE_CHAR:
                Form::put_lead(e, t, nl);
                Form::put_uint(e, v.w2);
                break;
            case TYPE_PAIR:
                Form::put_lead(e, t, nl);
                Form::put_int(e, i32(v.w2));
                Form::put_int(e, i32(v.w3));
                break;
            case TYPE_POINT2D:
            case TYPE_POINT3D:
                Form::put_lead(e, t, nl);
                Form::put_u32(e, v.w1);
                Form::put_u32(e, v.w2);
                if (t == TYPE_POINT3D) Form::put_u32(e, v.w3);
                break;
            case TYPE_ISSUE:
                Form::put_lead(e, t, nl);
                Form::put_uint(e, symbol_index(e, i32(v.w2)));
                break;
            case TYPE_NATIVE:
            case TYPE_ACTION: {
                Form::put_lead(e, t, nl);
                Form::put_uint(e, v.w1);
                Cell spec;
                cell::init(&spec, TYPE_BLOCK);
                spec.w2 = v.w2;
                encode_value(e, &spec);
                e.index--;   // the value and its spec count as one record
                break;
            }
            case TYPE_OP: {
                u32 source = (v.header >> 16) & 0xFF;
                if (source != TYPE_NATIVE && source != TYPE_ACTION && source != TYPE_FUNCTION) fire_no_codec(&v);
                Form::put_op_lead(e, nl, source);
                Cell wrapped = v;
                wrapped.header = (v.header & ~(TYPE_MASK | (0xFFu << 16) | FLAG_NEW_LINE)) | source;
                encode_value(e, &wrapped);
                e.index--;
                break;
            }
            default:
                fire_no_codec(&v);
        }
    }

    // --- Reading ---------------------------------------------------------------------

    // One record at `p`, its value appended to `target` (a block cell that
    // does not move); answers the position after it.
    static const u8* decode_value(Decoder& d, const u8* p, Cell* target) {
        DecodeDepth depth(d, p);
        In in{d, p};
        Lead lead;
        if (!Form::read_lead(in, target, lead)) return in.p;
        if constexpr (Form::BOOT) {
            if (lead.set) {
                decode_set_pair(in, lead, target);
                return in.p;
            }
        }
        u32 t = lead.type;
        static_assert(TYPE_SET_WORD == TYPE_WORD + 1 && TYPE_LIT_WORD == TYPE_WORD + 2 &&
                      TYPE_GET_WORD == TYPE_WORD + 3 && TYPE_REFINEMENT == TYPE_WORD + 4);
        if (t >= TYPE_WORD && t <= TYPE_REFINEMENT && !Form::bound_q(lead)) {
            // A global word, the commonest record. It holds nothing the
            // collector could take.
            Cell w;
            Form::read_global_word(in, lead, &w);
            append(target, &w, lead.new_line);
            return in.p;
        }
        if (lead.shared && !shared_type_q(t)) fire_invalid(d, lead.at);
        if (series_type_q(t)) {
            decode_series(in, lead, target);
            return in.p;
        }
        return decode_typed(in, lead, target);
    }

    // Decodes `n` records into the block `into`, which must then hold exactly
    // `before + n` cells.
    [[gnu::noinline]] static void decode_into(In& in, Cell* into, i64 n) {
        const u8* at = in.p;
        i32 before = cell_total(into->w2);
        in.d.pending += n * Form::MIN_RECORD;
        for (i64 i = 0; i < n; i++) {
            in.d.pending -= Form::MIN_RECORD;
            in.p = decode_value(in.d, in.p, into);
        }
        if (cell_total(into->w2) != before + n) fire_invalid(in.d, at);
    }

    // The context body record (its lead read here unless `given`). The
    // context is made, `made` is called with it (the owner value is built and
    // placed there, so that references inside the values can reach it), then
    // the words and values are read.
    template <typename Made>
    static u32 decode_context_body(In& in, u32 owner_type, const Lead* given, Made made) {
        ContextHead h = Form::read_context_head(in, given);
        collector::RootNode ctx(new_context(in.d, owner_type, h.kind, h.on_stack, h.self, u32(h.n), h.at));
        made(u32(ctx));
        for (i64 i = 0; i < h.n; i++) add_context_word(ctx, in.symbol());
        check_word_count(in.d, ctx, u32(h.n), h.at);
        if (h.values && !h.on_stack) {
            stack::KeepTop keep;
            u32 values = context::cell_of(ctx)->w2;
            node_buffer(values)->tail = node_buffer(values)->offset;
            decode_into(in, block_target(values), h.n);
        }
        return ctx;
    }

    // object! record after its lead, not shared: appended to `target` when
    // given (its place in `place`), and its context given to the word at
    // `word` when that is set. Answers the object value.
    static Cell decode_object(In& in, bool on_set, Place* place, Cell* target, bool new_line, Place word) {
        stack::KeepTop keep;
        const u8* at = Form::body_at(in.p);
        i32 class_id = in.int_();
        if (on_set) in.int_(), in.int_();   // the handlers are found again from the fields
        Cell* obj = push_unset();
        decode_context_body(in, TYPE_OBJECT, nullptr, [&](u32 ctx) {
            make_object(in.d, obj, ctx, class_id);
            if (target) *place = append(target, obj, new_line);
            if (word.node) word.at()->w1 = ctx;
        });
        if (on_set) {
            install_handlers(in.d, obj, at);
            if (target) place->at()->w3 = obj->w3;
        }
        return *obj;
    }

    // A function's spec or body block record.
    static void decode_function_block(In& in, Cell* fn, bool body, Place place) {
        const u8* at = in.p;
        if (Form::read_block_lead(in, at)) {
            Cell t;
            in.path(&t);
            if (!shareable_q(TYPE_BLOCK, &t)) fire_invalid(in.d, at);
            if (body) {
                cell::init(function::record_cell(fn, function::RECORD_BODY), TYPE_BLOCK);
                function::record_cell(fn, function::RECORD_BODY)->w2 = t.w2;
            } else {
                fn->w2 = t.w2;
                *context::owner_of(fn->w1) = *fn;
                if (place.node) place.at()->w2 = t.w2;
            }
            return;
        }
        i64 n = in.count();
        if (n * Form::MIN_RECORD > room(in.d, in.p)) fire_invalid(in.d, at);
        u32 node = body ? function::record_cell(fn, function::RECORD_BODY)->w2 : fn->w2;
        reserve_cells(node, n);
        stack::KeepTop keep;
        decode_into(in, block_target(node), n);
    }

    // function! record after its lead, not shared (see decode_object).
    static Cell decode_function(In& in, Place* place, Cell* target, bool new_line, Place word) {
        stack::KeepTop keep;
        const u8* at = Form::body_at(in.p);
        i64 spec_cells = in.count();
        i64 body_cells = in.count();
        // Checked, not trusted: the blocks are sized by their own records.
        if (spec_cells * Form::MIN_RECORD > room(in.d, in.p) || body_cells * Form::MIN_RECORD > room(in.d, in.p))
            fire_invalid(in.d, at);
        Cell* fn = push_unset();
        Place appended;
        decode_context_body(in, TYPE_FUNCTION, nullptr, [&](u32 ctx) {
            make_function(fn, ctx);
            if (target) appended = *place = append(target, fn, new_line);
            if (word.node) word.at()->w1 = ctx;
        });
        decode_function_block(in, fn, false, appended);
        decode_function_block(in, fn, true, appended);
        finish_function(in.d, fn, appended.node, appended.index, at);
        return *fn;
    }

    // A word bound to a context other than the global one.
    static void decode_bound_word(In& in, const Lead& lead, Cell* target) {
        stack::KeepTop keep;
        const u8* at = lead.at;
        i32 sym = in.symbol();
        if (in.d.boot) {
            if constexpr (Form::BOOT) {
                decode_root_word(in, lead, sym, target);
                return;
            } else {
                fire(ERR_INTERNAL, "not-done");   // words bound by root index are the boot image's
            }
        }
        i32 slot = in.int_();
        Cell* w = push_unset();
        cell::init(w, lead.type);
        w->w2 = u32(sym);
        w->w3 = u32(-1);
        if (lead.shared) {
            Cell t;
            in.path(&t);
            bind_word(in.d, w, context_of_target(in.d, &t, at), slot, at);
            append(target, w, lead.new_line);
            return;
        }
        // The owner follows; the word is placed first, unresolved (slot -1),
        // so that references inside the owner reach its context through it.
        Place place = append(target, w, lead.new_line);
        Lead owner_lead = Form::read_owner_lead(in);
        Cell owner = owner_lead.type == TYPE_OBJECT
                         ? decode_object(in, Form::on_set_q(owner_lead), nullptr, nullptr, false, place)
                         : decode_function(in, nullptr, nullptr, false, place);
        *w = *place.at();
        bind_word(in.d, w, owner.w1, slot, at);
        place.at()->w3 = w->w3;
    }

    static void decode_native(In& in, u32 type, Cell* target, bool new_line, const u8* at) {
        stack::KeepTop keep;
        u32 slot = in.uint();
        if constexpr (!Form::BOOT)
            if (in.d.boot) fire(ERR_INTERNAL, "not-done");   // specs kept in the root block: the boot image's
        check_native_slot(in.d, type, slot, at);
        Cell* spec = push_unset();
        make_cells(spec, TYPE_BLOCK, 1);
        decode_into(in, spec, 1);
        Cell* v = push_unset();
        make_native(in.d, v, type, slot, block::cell_at(spec->w2, 0), at);
        append(target, v, new_line);
    }

    // An error!: its code, then its fields from the first argument to the
    // stack; the tenth (`files`) is the one the error was made with.
    static void decode_error(In& in, Cell* target, bool new_line, const u8* at) {
        stack::KeepTop keep;
        u32 code = in.uint();
        Cell* err = push_unset();
        make_error(in.d, err, code, at);
        append(target, err, new_line);
        u32 values = context::cell_of(err->w1)->w2;
        Cell* files = stack::push(context::value_at(context::cell_of(err->w1), error::FIELD_FILES));
        SeriesBuffer* s = node_buffer(values);
        s->tail = s->offset + 16 * error::FIELD_ARG1;
        Cell* into = block_target(values);
        decode_into(in, into, error::FIELD_STACK - error::FIELD_ARG1 + 1);
        *memory::alloc_tail(into) = *files;
    }

    // Series records: block-likes, hash!, map!, text, binary!, vector!,
    // bitset!, image!.
    [[gnu::noinline]] static void decode_series(In& in, const Lead& lead, Cell* target) {
        stack::KeepTop keep;
        Decoder& d = in.d;
        const u8* at = lead.at;
        u32 t = lead.type;
        bool has_head = t != TYPE_MAP && t != TYPE_BITSET;
        u32 head = has_head ? Form::read_head(in, lead) : 0;
        Cell* v = push_unset();
        if (lead.shared) {
            Cell shared;
            in.path(&shared);
            if (!shareable_q(t, &shared)) fire_invalid(d, at);
            shared_series(v, t, &shared, has_head ? head : shared.w1);
            append(target, v, lead.new_line);
            return;
        }
        if (any_block_q(t) || t == TYPE_MAP) {
            i64 n = in.count();
            if (n * Form::MIN_RECORD > room(d, in.p) || (t == TYPE_MAP && n % 2)) fire_invalid(d, at);
            make_cells(v, t, n);
            if constexpr (Form::BOOT) {
                // The library's code: blocks at the top of a boot image or
                // inside such a block, outside the values of SET pairs.
                if (d.boot && !d.setting && t != TYPE_MAP &&
                    (target == d.target || (node_buffer(target->w2)->flags & SERIES_LIBRARY)))
                    node_buffer(v->w2)->flags |= SERIES_LIBRARY;
            }
            v->w1 = head;
            append(target, v, lead.new_line);
            decode_into(in, v, n);
            if (t == TYPE_HASH || t == TYPE_MAP) index_cells(d, v, at);
            return;
        }
        Form::read_series_bytes(in, lead, v);
        v->w1 = head;
        append(target, v, lead.new_line);
    }

    // Every record but the series ones and global words, out of line: see
    // encode_shared.
    [[gnu::noinline]] static const u8* decode_typed(In& in, const Lead& lead, Cell* target) {
        Decoder& d = in.d;
        u32 t = lead.type;
        const u8* at = lead.at;
        bool new_line = lead.new_line;
        Cell v;
        if (Form::decode_scalar(in, lead, &v)) {
            append(target, &v, new_line);
            return in.p;
        }
        switch (t) {
            case TYPE_DATATYPE:
                make_datatype(d, &v, in.uint(), at);
                break;
            case TYPE_UNSET:
            case TYPE_NONE:
                cell::init(&v, t);
                break;
            case TYPE_CHAR:
                make_char(d, &v, in.uint(), at);
                break;
            case TYPE_PAIR:
                cell::init(&v, t);
                v.w2 = u32(in.int_());
                v.w3 = u32(in.int_());
                break;
            case TYPE_POINT2D:
            case TYPE_POINT3D:
                cell::init(&v, t);
                v.w1 = in.u32_();
                v.w2 = in.u32_();
                if (t == TYPE_POINT3D) v.w3 = in.u32_();
                break;
            case TYPE_ISSUE: {
                i32 sym = in.symbol(true);
                std::string spelling(symbol::spelling(sym));
                collector::RootCell out;
                issue::make_at(out.get(), spelling);
                append(target, out.get(), new_line);
                return in.p;
            }
            case TYPE_WORD:
            case TYPE_SET_WORD:
            case TYPE_LIT_WORD:
            case TYPE_GET_WORD:
            case TYPE_REFINEMENT:
                decode_bound_word(in, lead, target);
                return in.p;
            case TYPE_CONTEXT: {
                stack::KeepTop keep;
                Cell* obj = push_unset();
                decode_context_body(in, TYPE_CONTEXT, &lead, [&](u32 ctx) {
                    make_object(d, obj, ctx, -1);
                    append(target, obj, new_line);
                });
                return in.p;
            }
            case TYPE_OBJECT:
            case TYPE_FUNCTION: {
                if (lead.shared) {
                    Cell shared;
                    in.path(&shared);
                    v = shared_owner(d, &shared, t, at);
                    break;
                }
                Place place;
                if (t == TYPE_OBJECT) decode_object(in, Form::on_set_q(lead), &place, target, new_line, Place{});
                else decode_function(in, &place, target, new_line, Place{});
                return in.p;
            }
            case TYPE_NATIVE:
            case TYPE_ACTION:
                decode_native(in, t, target, new_line, at);
                return in.p;
            case TYPE_OP: {
                i32 before = cell_total(target->w2);
                in.p = decode_value(d, in.p, target);
                if (cell_total(target->w2) != before + 1) fire_invalid(d, at);
                Cell* c = block::cell_at(target->w2, before);
                Form::check_op(d, lead, c);
                make_op(d, c, at);
                if (new_line) c->header |= FLAG_NEW_LINE;
                return in.p;
            }
            case TYPE_ERROR:
                decode_error(in, target, new_line, at);
                return in.p;
            case TYPE_ROUTINE:
            case TYPE_TRIPLE:
            case TYPE_HANDLE:
            case TYPE_PORT:
            case TYPE_EVENT: {
                Cell type;
                datatype::make_at(&type, t);
                fire(ERR_ACCESS, "no-codec", &type);
            }
            default:
                fire_invalid(d, at);
        }
        append(target, &v, new_line);
        return in.p;
    }

    // --- Boot images --------------------------------------------------------------------

    // A SET pair: a word of the global context and the value it is given.
    // Neither stays in the target: the tail goes back to the word's cell.
    [[gnu::noinline]] static void decode_set_pair(In& in, const Lead& lead, Cell* target) {
        Decoder& d = in.d;
        if (lead.type != TYPE_SET_WORD || Form::bound_q(lead) || lead.shared) fire_invalid(d, lead.at);
        Cell w;
        Form::read_global_word(in, lead, &w);
        u32 node = target->w2;
        i64 word_at = cell_total(node);
        append(target, &w, lead.new_line);
        bool was_setting = d.setting;
        d.setting = true;
        in.p = decode_value(d, in.p, target);
        d.setting = was_setting;
        if (cell_total(node) <= word_at + 1) fire_invalid(d, lead.at);
        Cell value = *block::cell_at(node, word_at + 1);
        context::set(&w, &value);
        SeriesBuffer* b = node_buffer(node);
        b->tail = b->offset + u32(word_at * 16);
    }

    // A word bound by root index: to the context of an earlier root value
    // (slot -1: looked up by the word's symbol).
    static void decode_root_word(In& in, const Lead& lead, i32 sym, Cell* target) {
        Decoder& d = in.d;
        const u8* at = lead.at;
        u32 k = in.uint();
        i32 slot = in.int_();
        if (lead.shared) fire_invalid(d, at);
        collector::RootCell w;
        cell::init(w.get(), lead.type);
        w.get()->w2 = u32(sym);
        w.get()->w3 = u32(-1);
        i64 root = i64(d.root_base) + k;
        if (root >= cell_total(d.target->w2)) fire_invalid(d, at);
        Cell owner = *block::cell_at(d.target->w2, root);
        u32 ctx = context_of_target(d, &owner, at);
        if (slot == -1) {
            slot = context::find_word(ctx, sym, true);
            if (slot < 0) fire_invalid(d, at);
        }
        bind_word(d, w.get(), ctx, slot, at);
        append(target, w.get(), lead.new_line);
    }
};

}  // namespace zirbin
}  // namespace zir
