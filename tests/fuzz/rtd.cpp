// Fuzz target: the rich-text dialect, with the library booted from the
// program's own image and the collector active.
//
// The input's bytes become a string (decoded as UTF-8 where well formed,
// else byte by byte) that `load` turns into a block; text it refuses is
// skipped. `rtd-layout/only` then lays the block out. Its answer must be a
// block of the text and its ranges, every range a pair inside the text; or
// an error: `rtd-invalid-syntax`, `rtd-no-match`, or another language error
// raised by a style's arguments (a font spec `make` refuses, say), caught by
// `try` like any other. The walk has a step budget, so a rule that stops
// moving ends as `internal limit-hit`, not as a hang. After every input the
// stacks must be where they were. Anything else aborts.
//
// Seeds: tests/fuzz/seeds/rtd, the dialect's own examples.

#include "library_fuzz.hpp"

using namespace zir;

namespace {

// 0: laid out; 1: text `load` refuses; 2: an error raised by the layout;
// anything else is a fault.
const char program[] = R"(
	b: try [load fuzz-input]
	either error? :b [1] [
		unless block? :b [b: reduce [:b]]
		r: try [rtd-layout/only b]
		case [
			error? :r [2]
			not all [block? :r 2 = length? r string? first r block? second r] [
				print ["a wrong answer:" mold/part :r 300] 10
			]
			true [
				n: length? first r
				bad: none
				foreach v second r [
					if pair? :v [
						if any [v/x < 1 v/y < 0 v/x + v/y > (n + 1)] [bad: v]
					]
				]
				either bad [print ["a range outside the text:" bad n] 11] [0]
			]
		]
	]
)";

const library_fuzz::Check check{"rtd", program, 2, 200000, 20000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    library_fuzz::run_input(check, data, size);
    return 0;
}
