// The comparison operations, by number: what the comparison action of every
// datatype (datatypes/actions.hpp) answers, and what the hash tables ask of
// their keys.
#pragma once

#include "runtime/base.hpp"

namespace zir {

enum CompareOp : i32 {
    COMP_EQUAL = 0, COMP_NOT_EQUAL = 1, COMP_STRICT_EQUAL = 2, COMP_LESSER = 3, COMP_LESSER_EQUAL = 4,
    COMP_GREATER = 5, COMP_GREATER_EQUAL = 6, COMP_SORT = 7, COMP_CASE_SORT = 8, COMP_SAME = 9,
    COMP_PARSE_CASE = 10, COMP_PARSE = 11, COMP_FIND = 12,
};

}  // namespace zir
