// Fuzz target: load-json and to-json, with the library booted from the
// program's own image and the collector active.
//
// The input's bytes become a string (decoded as UTF-8 where they are well
// formed, else byte by byte, so that every input reaches the decoder) that
// load-json decodes. Its answer must be a value, the error value of text
// that is not JSON, or one of the two errors it raises: `script
// invalid-data` (a bad \u escape) and `script parse-stack` (nesting past the
// parse stack). A decoded value must come back through to-json: load-json
// of its text succeeds, and to-json writes the same text of what it gives.
// After every input the stacks must be where they were. Anything else
// aborts.
//
// Seeds: tests/fuzz/seeds/json, the JSONTestSuite's parsing cases.

#include "library_fuzz.hpp"

using namespace zir;

namespace {

// 0: a value that comes back through to-json; 1: the error value; 2: a
// raised error of those allowed; anything else is a fault.
const char program[] = R"(
	r: try [load-json fuzz-input]
	case [
		all [error? :r r/type = 'user r/id = 'message] [1]
		error? :r [either any [r/id = 'invalid-data r/id = 'parse-stack] [2] [
			print mold :r 10
		]]
		true [
			t: to-json :r
			again: load-json t
			either all [not error? :again t == to-json :again] [0] [
				print ["no round trip:" mold t mold :again] 11
			]
		]
	]
)";

const library_fuzz::Check check{"json", program, 2, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    library_fuzz::run_input(check, data, size);
    return 0;
}
