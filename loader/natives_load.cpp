// transcode: see natives_load.hpp.
#include "loader/natives_load.hpp"

#include "datatypes/block.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "evaluator/natives.hpp"
#include "loader/lexer.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace natives {

namespace {

// Runs the transcode native: it clamps the source's head, skips a binary's byte-order mark and
// turns the refinement slots in `r` (negative when absent) into a length limit and lexer options.
// It then hands the source to lexer::string_to_block and answers the result. With /scan or
// /prescan that result is a datatype (or none) instead of loaded values. With /next it is a
// two-value block of the result and the rest of the input.
i32 transcode(i32 check, const i32* r) {
    if (check) check_args(106, r);
    enum { NEXT, ONE, PRESCAN, SCAN, PART, INTO, TRACE };
    Cell* src = stack::arguments;
    i32 abs = series::abs_length(series::buffer_of(src));
    series::clamp_head(src, abs);
    if (TYPE_OF(src) == TYPE_BINARY && abs - series::head_index(src) >= 3) {
        const u8* p = series::element_at(series::buffer_of(src), series::head_index(src));
        // Skips a UTF-8 byte-order mark by moving the head 3 bytes; the length test above keeps
        // these reads inside the buffer.
        if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) src->w1 += 3;
    }
    i32 length = -1;
    if (r[PART] >= 0) {
        const Cell* part = stack::arguments + r[PART];
        if (TYPE_OF(part) == TYPE_INTEGER) {
            length = integer::get(part);
        } else {
            if (TYPE_OF(part) != TYPE_OF(src)) fire(ERR_SCRIPT, "not-same-type");
            // A series /part measures from the source's head to its own, e.g. heads 2 and 7 give 5
            // characters; a part before the head clamps to 0.
            length = series::head_index(part) - series::head_index(src);
        }
        if (length < 0) length = 0;
    }
    lexer::Options o;
    bool scan_only = r[SCAN] >= 0 || r[PRESCAN] >= 0;
    // /prescan turns off scanning of non-structural tokens, /scan turns off loading, and either
    // one stops after the first value.
    o.one = r[NEXT] >= 0 || r[ONE] >= 0 || scan_only;
    o.scan = r[PRESCAN] < 0;
    o.load = r[SCAN] < 0;
    Cell* into = r[INTO] >= 0 ? stack::arguments + r[INTO] : nullptr;
    const Cell* callback = r[TRACE] >= 0 ? stack::arguments + r[TRACE] : nullptr;
    if (scan_only && series::rest_length(src) == 0) return answer_none(), 0;
    // The source as it was given (the head past a byte-order mark): the rest
    // after /next is a position in it.
    Cell* input = stack::push(src);
    Cell* dst = stack::push_slot();
    cell::init(dst, TYPE_NONE);
    i32 consumed = 0;
    i32 type = lexer::string_to_block(dst, input, length, o, &consumed, callback, into);
    if (scan_only) {
        // The guessed type stands in for the loaded value: with /next it is
        // answered together with the rest of the input.
        if (type == 0) {
            cell::init(dst, TYPE_NONE);
        } else {
            // A type of 0 (a structural token) answers none.
            datatype::make_at(dst, u32(type));
        }
        if (r[NEXT] < 0) return answer(dst), 0;
    } else if (into) {
        *dst = *into;
    }
    if (r[NEXT] >= 0) {
        Cell* pair = stack::push_slot();
        cell::init(pair, TYPE_UNSET);
        block::make_at(pair, 2);
        block::zs_append(pair, dst);
        Cell rest = *input;
        // `consumed` counts characters for a string and bytes for a binary, the same unit as the
        // head, so head 3 plus 5 consumed gives a rest at 8.
        rest.w1 += u32(consumed);
        block::zs_append(pair, &rest);
        return answer(pair), 0;
    }
    answer(dst);
    return 0;
}

}  // namespace

void fill_load(action::Generic* table) { table[106 - 1] = reinterpret_cast<action::Generic>(Entry(transcode)); }

}  // namespace natives
}  // namespace zir
