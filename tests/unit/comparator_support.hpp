// A comparator function! without the interpreter: a C++ hook stands in for
// the call, and answers through `body`, which sees the two argument cells.
// Shared by the tests of sorting blocks and strings with /compare.
#pragma once

#include <functional>

#include "datatypes/block.hpp"
#include "runtime/collector.hpp"
#include "values.hpp"

namespace zir::test {

template <typename Base>
struct ComparatorStandIn : Base {
    static inline std::function<void(const Cell* first, const Cell* second, Cell* result)> body;
    static inline i32 calls = 0;                 // of the comparator, since SetUp
    static inline bool collector_was_on = false;   // in any of them

    Cell* fn = nullptr;   // the function! the sorts are given
    void (*saved_comparator)(const Cell*) = nullptr;

    static void run_body(const Cell*) {
        calls++;
        if (collector::active) collector_was_on = true;
        Cell* args = stack::arguments;
        Cell result;
        body(&args[0], &args[1], &result);
        *stack::arguments = result;
        stack::top = stack::arguments + 1;
    }
    void SetUp() override {
        Base::SetUp();
        fn = stack::push_slot();
        cell::init(fn, TYPE_FUNCTION);
        saved_comparator = block::call_comparator;
        block::call_comparator = run_body;
        collector_was_on = false;
        calls = 0;
    }
    void TearDown() override {
        block::call_comparator = saved_comparator;
        body = nullptr;
        Base::TearDown();
    }
};

}  // namespace zir::test
