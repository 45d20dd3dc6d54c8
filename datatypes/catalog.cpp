// The error catalogue: see catalog.hpp.
#include "datatypes/catalog.hpp"

#include <algorithm>
#include <string_view>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/error.hpp"
#include "datatypes/none.hpp"
#include "datatypes/object.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace catalog {

namespace {

// Each entry pairs an id's spelling with its message in compact form: text wrapped in brackets
// becomes a block whose items are split at each bar, an item starting with a colon becomes a
// get-word!, one starting with @ becomes a word!, and any other item becomes a string!. For
// example "[no catch for throw:|:arg1]" becomes a block holding the string "no catch for throw:"
// and the get-word :arg1.
constexpr Id throw_ids[] = {
    {"break", "no loop to break"},
    {"return", "return or exit not in function"},
    {"throw", "[no catch for throw:|:arg1]"},
    {"continue", "no loop to continue"},
    {"while-cond", "BREAK/CONTINUE cannot be used in WHILE condition block"},
};

constexpr Id note_ids[] = {
    {"no-load", "[cannot load: |:arg1]"},
};

constexpr Id syntax_ids[] = {
    {"invalid", "[:arg1|invalid|:arg2|at|:arg3]"},
    {"missing", "[:arg1|missing|:arg2|at|:arg3]"},
    {"no-header", "[script is missing a Zir header:|:arg1]"},
    {"no-zs-header", "[script is missing a Zir/System header:|:arg1]"},
    {"bad-header", "[script header is not valid:|:arg1]"},
    {"malconstruct", "[:arg1|invalid construction spec at|:arg2]"},
    {"bad-char", "[:arg1|invalid character at|:arg2]"},
};

constexpr Id script_ids[] = {
    {"no-value", "[:arg1|has no value]"},
    {"need-value", "[:arg1|needs a value]"},
    {"not-defined", "[:arg1|word is not bound to a context]"},
    {"not-in-context", "[context for|:arg1|is not available]"},
    {"no-arg", "[:arg1|is missing its|:arg2|argument]"},
    {"expect-arg", "[:arg1|does not allow|:arg2|for its|:arg3|argument]"},
    {"expect-val", "[expected|:arg1|not|:arg2]"},
    {"expect-type", "[:arg1|:arg2|field must be of type|:arg3]"},
    {"cannot-use", "[cannot use|:arg1|on|:arg2|value]"},
    {"invalid-arg", "[invalid argument:|:arg1]"},
    {"invalid-type", "[:arg1|type is not allowed here]"},
    {"invalid-type-spec", "[invalid type specifier:|:arg1]"},
    {"invalid-key-type", "[invalid key type:|:arg1]"},
    {"invalid-op", "[invalid operator:|:arg1]"},
    {"no-op-arg", "[:arg1|operator is missing an argument]"},
    {"bad-op-spec",
     "making an op! requires a function with only 2 arguments and no lit/get-word on left argument"},
    {"invalid-data", "[data not in correct format:|:arg1]"},
    {"invalid-part", "[invalid /part count:|:arg1]"},
    {"not-same-type", "values must be of the same type"},
    {"not-same-class", "[cannot coerce|:arg1|to|:arg2]"},
    {"not-related", "[incompatible argument for|:arg1|of|:arg2]"},
    {"bad-func-def", "[invalid function definition:|:arg1]"},
    {"bad-func-arg", "[function argument|:arg1|is not valid]"},
    {"bad-func-extern", "[invalid /extern value:|:arg1]"},
    {"no-refine", "[:arg1|has no refinement called|:arg2]"},
    {"bad-refines", "incompatible or invalid refinements"},
    {"bad-refine", "[invalid refinement value:|:arg1]"},
    {"dup-refine", "[duplicate refinement usage in:|:arg1]"},
    {"word-first", "[path must start with a word:|:arg1]"},
    {"empty-path", "cannot evaluate an empty path value"},
    {"unset-path", "[:arg2|is unset in path|:arg1]"},
    {"invalid-path", "[cannot access|:arg2|in path|:arg1]"},
    {"invalid-path-set", "[unsupported type in|:arg1|set-path]"},
    {"invalid-path-get", "[unsupported type in|:arg1|get-path]"},
    {"bad-path-type", "[:arg3|returned a|:arg2|value, so|:arg1|could not be accessed]"},
    {"bad-path-type2", "[path element >|:arg1|< does not apply to|:arg2|type]"},
    {"bad-path-set", "[cannot set|:arg2|in path|:arg1]"},
    {"bad-field-set", "[cannot set|:arg1|field to|:arg2|datatype]"},
    {"dup-vars", "[duplicate variable specified:|:arg1]"},
    {"past-end", "out of range or past end"},
    {"missing-arg", "missing a required argument or refinement"},
    {"out-of-range", "[value out of range:|:arg1]"},
    {"invalid-chars", "contains invalid characters"},
    {"invalid-compare", "[cannot compare|:arg1|with|:arg2]"},
    {"wrong-type", "[datatype assertion failed for:|:arg1]"},
    {"invalid-refine-arg", "[invalid|:arg1|argument:|:arg2]"},
    {"type-limit", "[:arg1|overflow/underflow]"},
    {"size-limit", "[maximum limit reached:|:arg1]"},
    {"no-return", "block did not return a value"},
    {"throw-usage", "invalid use of a thrown error value"},
    {"locked-word", "[protected word - cannot modify:|:arg1]"},
    {"protected", "protected value or series - cannot modify"},
    {"bad-bad", "[:arg1|error:|:arg2]"},
    {"bad-make-arg", "[cannot MAKE|:arg1|from:|:arg2]"},
    {"bad-to-arg", "[cannot MAKE/TO|:arg1|from:|:arg2]"},
    {"invalid-months", "invalid system/locale/month list"},
    {"invalid-spec-field", "[invalid|:arg1|field in spec block]"},
    {"missing-spec-field", "[:arg1|not found in spec block]"},
    {"move-bad", "[Cannot MOVE elements from|:arg1|to|:arg2]"},
    {"too-long", "Content too long"},
    {"invalid-char", "[Invalid char! value:|:arg1]"},
    {"bad-loop-series", "[Loop series changed to invalid value:|:arg1]"},
    {"wrong-denom", "[:arg1|not same denomination as|:arg2]"},
    {"bad-denom", "[invalid denomination:|:arg1]"},
    {"invalid-obj-evt", "[invalid object event handler:|:arg1]"},
    {"parse-rule", "[PARSE - invalid rule or usage of rule:|:arg1]"},
    {"parse-end", "[PARSE - unexpected end of rule after:|:arg1]"},
    {"parse-invalid-ref", "[PARSE - get-word refers to a different series!|:arg1]"},
    {"parse-block", "[PARSE - input must be of any-block! type:|:arg1]"},
    {"parse-unsupported", "PARSE - matching by datatype not supported for any-string! input"},
    {"parse-infinite", "[PARSE - infinite recursion at rule: [|:arg1|]]"},
    {"parse-stack", "PARSE - stack limit reached"},
    {"parse-keep", "PARSE - KEEP is used without a wrapping COLLECT"},
    {"parse-into-bad", "PARSE - COLLECT INTO/AFTER invalid series! argument"},
    {"parse-into-type", "PARSE - COLLECT INTO/AFTER expects a series! of compatible datatype"},
    {"draw-invalid", "[DRAW - invalid input at:|:arg1]"},
    {"draw-infinite", "[DRAW - infinite recursion at:|:arg1]"},
    {"invalid-data-facet", "[invalid DATA facet content|:arg1]"},
    {"face-type", "[VIEW - invalid face type:|:arg1]"},
    {"not-window", "VIEW - expected a window root face"},
    {"bad-window", "VIEW - a window face cannot be nested in another window"},
    {"not-linked", "VIEW - face not linked to a window"},
    {"not-event-type", "[VIEW - not a valid event type|:arg1]"},
    {"invalid-facet-type", "[VIEW - invalid rate value:|:arg1]"},
    {"vid-invalid-syntax", "[VID - invalid syntax at:|:arg1]"},
    {"rtd-invalid-syntax", "[RTD - invalid syntax at:|:arg1]"},
    {"rtd-no-match", "[RTD - opening/closing tag not matching for:|:arg1]"},
    {"react-bad-func", "REACT - /LINK option requires a function! as argument"},
    {"react-not-enough", "REACT - reactive functions must accept at least 2 arguments"},
    {"react-no-match", "REACT - objects block length must match reaction function arg count"},
    {"react-bad-obj", "REACT - target can only contain object values"},
    {"react-gctx", "[REACT - word|:arg1|is not a reactor's field]"},
    {"lib-invalid-arg", "[LIBZIR - invalid argument for|:arg1]"},
    {"zb-invalid-record", "[ZIRBIN - invalid record at index|:arg1]"},
};

// An id's position in its array is its index within the category, which find_id and find_id_word
// return; the category object holds the id's field at that index plus HEAD_FIELDS.
constexpr Id math_ids[] = {
    {"zero-divide", "attempt to divide by zero"},
    {"overflow", "math or number overflow"},
    {"positive", "positive number required"},
};

constexpr Id access_ids[] = {
    {"cannot-open", "[cannot open:|:arg1]"},
    {"cannot-close", "[cannot close:|:arg1]"},
    {"invalid-utf8", "[invalid UTF-8 encoding:|:arg1]"},
    {"not-open", "[port is not open:|:arg1]"},
    {"no-connect", "[cannot connect:|:arg1|reason:|:arg2]"},
    {"no-scheme", "[missing port scheme:|:arg1]"},
    {"unknown-scheme", "[scheme is unknown:|:arg1]"},
    {"invalid-spec", "[invalid spec or options:|:arg1]"},
    {"invalid-port", "[invalid port object (invalid field values)]"},
    {"invalid-actor", "[invalid port actor (must be handle or object)]"},
    {"no-port-action", "port action not supported"},
    {"no-create", "[cannot create:|:arg1]"},
    {"no-codec", "[cannot decode or encode (no codec):|:arg1]"},
    {"bad-media", "[bad media data (corrupt image, sound, video)]"},
    {"invalid-cmd", "[invalid port command:|:arg1]"},
    {"cannot-write", "[cannot write:|:arg1|reason:|:arg2]"},
};

// Unbracketed text with a leading @ becomes a lone word!, so this message is the word arg1 itself
// rather than a block.
constexpr Id user_ids[] = {
    {"message", "@arg1"},
};

constexpr Id internal_ids[] = {
    {"bad-path", "[bad path:|@arg1]"},
    {"not-here", "[@arg1|not supported on your system]"},
    {"no-memory", "not enough memory"},
    {"wrong-mem", "failed to release memory"},
    {"stack-overflow", "stack overflow"},
    {"limit-hit", "[internal limit reached:|:arg1]"},
    {"too-deep", "block or paren series is too deep to process"},
    {"no-cycle", "circular reference not allowed"},
    {"feature-na", "feature not available"},
    {"not-done", "reserved for future use (or not yet implemented)"},
    {"invalid-error", "[invalid error object field value:|:arg1]"},
    {"routines", "routines require compilation, from OS shell: `zir -r <script.zir>`"},
    {"zir-system", "contains Zir/System code which requires compilation"},
    {"deprecated", "[@arg1|is DEPRECATED, please use|@arg2|instead]"},
};

// Takes the entry count from the array's type, so adding an id to one of the arrays above updates
// its category's count with no other change.
template <size_t N>
constexpr Category category(const char* name, const char* title, const Id (&ids)[N]) {
    return {name, title, ids, i32(N)};
}

}  // namespace

// A category's place here is its number: init gives it code number times 100 (script, at 3, gets
// 300) and adds it to the errors object at that field index. The two reserved entries have no ids
// and a null array, so lookups in them find nothing.
const Category categories[CATEGORIES] = {
    category("throw", "Throw Error", throw_ids),
    category("note", "note", note_ids),
    category("syntax", "Syntax Error", syntax_ids),
    category("script", "Script Error", script_ids),
    category("math", "Math Error", math_ids),
    category("access", "Access Error", access_ids),
    {"reserved1", "Reserved1 Error", nullptr, 0},
    {"reserved2", "Reserved2 Error", nullptr, 0},
    category("user", "User Error", user_ids),
    category("internal", "Internal Error", internal_ids),
};

namespace {

// The fields of a category object before its ids.
constexpr i32 HEAD_FIELDS = 2;

// These become the fields of the standard error object, in this order, each set to none by init.
const char* const error_fields[] = {"code", "type", "id", "arg1", "arg2", "arg3", "near", "where", "stack", "files"};

// Stays none until init has built every category, so ready_q answers false before and during the
// build.
Cell errors_object = {TYPE_NONE, 0, 0, 0};
Cell standard_object = {TYPE_NONE, 0, 0, 0};
// The category objects as start-up built them. The catalogue's fields can be
// set by any script (`system/catalog/errors/script: none`); errors are still
// made and reported, from these, when a field no longer holds an object with
// room for every id of its category.
Cell built_categories[CATEGORIES];

// Registered once with the collector by init, so the errors object, the standard object and every
// built category stay alive even when scripts drop their references to them.
void mark_objects() {
    collector::mark_values(&errors_object, &errors_object + 1);
    collector::mark_values(&standard_object, &standard_object + 1);
    collector::mark_values(built_categories, built_categories + CATEGORIES);
}

// An object cell keeps its context node in w1; every lookup below starts from it.
inline u32 ctx_of(const Cell* object) { return object->w1; }

// A string! of a text, into a cell that does not move.
void text_at(Cell* out, std::string_view text) {
    // Cleared first so that out holds no stale value while the string is being made.
    cell::init(out, TYPE_UNSET);
    string::make_at(out, i64(text.size()), 1);
    const u8* bytes = reinterpret_cast<const u8*>(text.data());
    // ASCII (all of the catalogue's texts) is copied as it is; the UTF-8
    // decoder would only find the same characters, at many times the cost.
    bool ascii = std::all_of(bytes, bytes + text.size(), [](u8 b) { return b < 0x80; });
    // The byte path keeps one character per byte, which for ASCII text matches what the UTF-8
    // decoder would produce.
    if (ascii) string::append_bytes(out, bytes, i64(text.size()));
    else string::append_utf8(out, bytes, i64(text.size()));
}

// One item of a template: a get-word!, a word! or a string!.
void item_at(Cell* out, std::string_view text) {
    // Only the first character is tested, and it is dropped from the spelling: ":arg1" gives the
    // get-word :arg1 and "@arg1" gives the word arg1.
    if (!text.empty() && (text[0] == ':' || text[0] == '@')) {
        series::make_word(out, symbol::make(text.substr(1)), text[0] == ':' ? TYPE_GET_WORD : TYPE_WORD);
        return;
    }
    text_at(out, text);
}

// A template value from its compact form (see `Id`).
void template_at(Cell* out, std::string_view text) {
    // Text shorter than two characters, or not wrapped in brackets, becomes a single item, as with
    // "not enough memory" or "@arg1".
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return item_at(out, text);
    text = text.substr(1, text.size() - 2);
    block::make_at(out, 4);
    // A scratch cell on the value stack receives each item before it is appended; it is popped
    // again once the whole template is built.
    Cell* item = stack::push(&none::value);
    for (;;) {
        // When no bar is left, npos makes the substring run to the end, so the final item is taken
        // whole and the loop then stops; "[a|b]" gives the two items a and b.
        size_t bar = text.find('|');
        item_at(item, text.substr(0, bar));
        block::zs_append(out, item);
        if (bar == std::string_view::npos) break;
        text = text.substr(bar + 1);
    }
    stack::pop(1);
}

// Adds a field with a value to an object; `value` must not lie in a series.
void add_field(const Cell* object, const char* name, const Cell* value) {
    context::put(ctx_of(object), symbol::make(name), value);
}

}  // namespace

// Both accessors hand back the module's own cells, which read as none until init has finished.
const Cell* errors() { return &errors_object; }
const Cell* standard_error() { return &standard_object; }
bool ready_q() { return TYPE_OF(&errors_object) == TYPE_OBJECT && TYPE_OF(&standard_object) == TYPE_OBJECT; }

namespace {
// The position found last for a spelling, by the spelling's address: the
// runtime raises the same few errors over and over, each by one spelling
// in its code, and a category holds up to some hundred ids. The text at
// the address is compared again on use, as it may have changed since.
struct LastId {
    // The spelling's address, compared as a pointer and not by its text.
    const char* id;
    u32 cat;
    i32 at;
};
// 32 slots, picked by the spelling's address; two spellings landing on the same slot simply
// replace each other's entry.
LastId last_ids[32];
}  // namespace

i32 find_id(u32 cat, const char* id) {
    if (cat >= u32(CATEGORIES)) return -1;
    const Category& c = categories[cat];
    // The low two bits are shifted off before masking, because literal addresses tend to share
    // their lowest bits.
    LastId& last = last_ids[(reinterpret_cast<uintptr_t>(id) >> 2) & 31];
    // A raise site's literal is most often the catalogue's own (the linker
    // merges equal literals): the same address spells the same id.
    if (last.id == id && last.cat == cat && (c.ids[last.at].name == id || std::strcmp(c.ids[last.at].name, id) == 0))
        return last.at;
    // Reserved categories have a count of 0, so their null id array is never read and the result
    // is -1.
    for (i32 i = 0; i < c.count; i++)
        if (std::strcmp(c.ids[i].name, id) == 0) {
            last = LastId{id, cat, i};
            return i;
        }
    return -1;
}

i32 find_category(const Cell* word) {
    // Returns -1 for anything that is not a word, and also during start-up before both objects
    // exist.
    if (!any_word_q(TYPE_OF(word)) || !ready_q()) return -1;
    i32 c = context::find_word(ctx_of(&errors_object), i32(word->w2), true);
    // Only the first CATEGORIES fields of the errors object count as categories.
    return c < CATEGORIES ? c : -1;
}

i32 find_id_word(i32 cat, const Cell* word) {
    if (cat < 0 || cat >= CATEGORIES || !any_word_q(TYPE_OF(word))) return -1;
    i32 i = context::find_word(ctx_of(category_object(cat)), i32(word->w2), true);
    // Fields 0 and 1 (code and type) are not ids, and neither is any field past the category's
    // catalogue count. In script, for example, the field no-value sits at index 2 and so gives id
    // 0.
    return i < HEAD_FIELDS || i - HEAD_FIELDS >= categories[cat].count ? -1 : i - HEAD_FIELDS;
}

namespace {
// Every error raised reads these: the buffers are read here directly.
inline SeriesBuffer* words_of(u32 ctx) { return context::words_buffer(context::cell_of(ctx)); }
}  // namespace

// Unlike id_word, this reads the live errors object's words without falling back to a built copy.
Cell* category_word(i32 cat) { return series::head_cells(words_of(ctx_of(&errors_object))) + cat; }

// Goes through category_object, so the word comes from the built category whenever a script has
// replaced the field.
Cell* id_word(i32 cat, i32 id) { return series::head_cells(words_of(ctx_of(category_object(cat)))) + id + HEAD_FIELDS; }

const Cell* category_object(i32 cat) {
    // Reads the live value in the errors object's field for the category, whatever a script has
    // put there.
    const Cell* c = series::head_cells(node_buffer(context::cell_of(ctx_of(&errors_object))->w2)) + cat;
    // A replacement object is used only if it has at least HEAD_FIELDS plus the catalogue count of
    // fields. For math, with 3 ids, that means 5 fields; anything shorter, or anything that is not
    // an object, gives the built copy.
    if (TYPE_OF(c) == TYPE_OBJECT && series::length_of(words_of(ctx_of(c))) >= HEAD_FIELDS + categories[cat].count)
        return c;
    return &built_categories[cat];
}

const Cell* message(i32 cat, i32 id) {
    // The message is the value at id plus HEAD_FIELDS in the chosen category object, so it
    // reflects any message a script has set there.
    return context::value_at(context::cell_of(ctx_of(category_object(cat))), id + HEAD_FIELDS);
}

void init() {
    // The flag keeps the marker from being registered twice, so init can run again while each
    // collection still marks the objects only once.
    static bool registered = false;
    if (!registered) {
        collector::register_(mark_objects);
        registered = true;
    }
    // Resetting to none first means a repeated init leaves ready_q false while the new objects are
    // being built.
    cell::init(&errors_object, TYPE_NONE);
    cell::init(&standard_object, TYPE_NONE);
    for (Cell& c : built_categories) cell::init(&c, TYPE_NONE);
    Cell* saved = stack::top;
    // The objects under construction live in value-stack cells until they are complete; the stack
    // top is saved so that all of these cells are released together at the end.
    Cell* errors = stack::push(&none::value);
    object::make_at(errors, CATEGORIES);
    errors->w2 = object::new_class_id();
    Cell* cat = stack::push(&none::value);
    Cell* value = stack::push(&none::value);
    // The fields are added in a fixed order: code, then type, then every id in catalogue order.
    // This order is what lets HEAD_FIELDS plus an id index find each message.
    for (i32 k = 0; k < CATEGORIES; k++) {
        const Category& c = categories[k];
        object::make_at(cat, HEAD_FIELDS + c.count);
        cat->w2 = object::new_class_id();
        cell::init(value, TYPE_INTEGER);
        value->w2 = u32(k * 100);
        add_field(cat, "code", value);
        text_at(value, c.title);
        add_field(cat, "type", value);
        for (i32 i = 0; i < c.count; i++) {
            template_at(value, c.ids[i].message);
            add_field(cat, c.ids[i].name, value);
        }
        add_field(errors, c.name, cat);
        // The built copy is the same object that the errors object holds at first; category_object
        // falls back to it when a script replaces that field.
        built_categories[k] = *cat;
    }
    Cell* standard = stack::push(&none::value);
    object::make_at(standard, i32(std::size(error_fields)));
    standard->w2 = object::new_class_id();
    for (const char* field : error_fields) add_field(standard, field, &none::value);
    // The module cells are copied out before the stack is reset, and only after every category and
    // the standard object are complete, so ready_q turns true only at this point.
    errors_object = *errors;
    standard_object = *standard;
    stack::top = saved;
    // Runs last, once the catalogue is complete and ready_q is true.
    error::make_spare();
}

}  // namespace catalog
}  // namespace zir
