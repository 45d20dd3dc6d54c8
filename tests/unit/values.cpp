// Value builders of the tests: see values.hpp.
#include "values.hpp"

#include "datatypes/actions.hpp"
#include "datatypes/binary.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/image.hpp"
#include "datatypes/object.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"
#include "runtime/unicode.hpp"

namespace zir::test {

// Each builder pushes its cell on the stack and returns it, so the value lives until
// ValueTest::TearDown resets the top; an integer is kept in w2 as its u32 bits.
Cell* int_(i32 v) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_INTEGER);
    c->w2 = u32(v);
    return c;
}

Cell* none_() {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_NONE);
    return c;
}

// The flag goes in w1.
Cell* logic_(bool v) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_LOGIC);
    c->w1 = v;
    return c;
}

// Stores the symbol in w2 and all ones in w3, where bound_word puts a context index; w1 is left as
// init set it.
Cell* word(const char* spelling, u32 type) {
    i32 sym = symbol::make(spelling);
    Cell* c = stack::push_slot();
    cell::init(c, type);
    c->w2 = u32(sym);
    c->w3 = u32(-1);
    return c;
}

// Built as a string and retyped only at the end, so url!, file! and other string types share one
// path; the text is appended as UTF-8 of strlen bytes.
Cell* str(const char* utf8, u32 type) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_UNSET);
    string::make_at(c, 16, 1);
    string::append_utf8(c, reinterpret_cast<const u8*>(utf8), i64(std::strlen(utf8)));
    cell::set_type(c, type);
    return c;
}

Cell* char_(u32 code_point) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_CHAR);
    c->w2 = code_point;
    return c;
}

// cp_to_utf8 writes up to four bytes into buf and returns how many, so each code point appends its
// own length.
std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        u8 buf[4];
        out.append(reinterpret_cast<char*>(buf), size_t(unicode::cp_to_utf8(u32(c), buf)));
    }
    return out;
}

// The node is sized to the item count, then each item is copied cell by cell to its tail.
Cell* block(std::initializer_list<const Cell*> items, u32 type) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_UNSET);
    u32 node = memory::alloc_cells(i64(items.size()));
    cell::init(c, type);
    c->w2 = node;
    for (const Cell* item : items) *memory::alloc_tail(c) = *item;
    return c;
}

namespace {
// Starts from an empty block and appends integer cells built off the stack; alloc_tail grows the
// block as needed.
Cell* ints_from(const i32* values, size_t n) {
    Cell* b = block({});
    for (size_t i = 0; i < n; i++) {
        Cell c;
        cell::init(&c, TYPE_INTEGER);
        c.w2 = u32(values[i]);
        *memory::alloc_tail(b) = c;
    }
    return b;
}
}  // namespace

Cell* ints(std::initializer_list<i32> values) { return ints_from(values.begin(), values.size()); }
Cell* ints(const std::vector<i32>& values) { return ints_from(values.data(), values.size()); }

// Wraps the series in an object whose "data" field holds it, then records that object and word as
// its owner.
void own(const Cell* series, Cell* owner) {
    *owner = make_object(*series);
    Cell word;
    series::make_word(&word, symbol::make("data"));
    ownership::set_owner(*series, *owner, word);
}

// Marks a copy, so the cell passed in keeps its header.
Cell* nl(const Cell* c) {
    Cell* n = stack::push(c);
    n->header |= FLAG_NEW_LINE;
    return n;
}

Cell* datatype_(u32 type) { return datatype::push(type); }

Cell* float_(double v) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_FLOAT);
    cell::set_float(c, v);
    return c;
}

// Same double payload as float_, only the type changes; time_ does likewise.
Cell* percent_(double v) {
    Cell* c = float_(v);
    cell::set_type(c, TYPE_PERCENT);
    return c;
}

Cell* time_(double v) {
    Cell* c = float_(v);
    cell::set_type(c, TYPE_TIME);
    return c;
}

// Bytes are written from the head and tail is set to offset plus count; head gives the index in
// w1.
Cell* binary_(std::initializer_list<u8> bytes, u32 head) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_UNSET);
    u32 node = memory::alloc_bytes(i64(bytes.size()));
    SeriesBuffer* s = node_buffer(node);
    u8* p = series::head(s);
    for (u8 b : bytes) *p++ = b;
    s->tail = s->offset + u32(bytes.size());
    cell::init(c, TYPE_BINARY);
    c->w1 = head;
    c->w2 = node;
    return c;
}

// x goes in w2 and y in w3.
Cell* pair_(i32 x, i32 y) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_PAIR);
    c->w2 = u32(x);
    c->w3 = u32(y);
    return c;
}

// Only the copy's index in w1 changes; the original keeps its head.
Cell* at_(const Cell* series, i32 index) {
    Cell* c = stack::push(series);
    c->w1 = u32(index);
    return c;
}

Cell* bin(const std::vector<u8>& bytes) { return binary::load(bytes.data(), i64(bytes.size())); }

// Reads two hex digits at a time and stops when fewer than two remain, so "0aF" gives the single
// byte 0x0A.
Cell* bin(const char* hex) {
    std::vector<u8> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes.push_back(u8(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bin(bytes);
}

// Two characters per byte, written in place into the string's buffer.
std::string hex_of(const Cell* binary) {
    std::vector<u8> bytes = binary::bytes_of(binary);
    std::string text(bytes.size() * 2, '\0');
    binary::encode_16(reinterpret_cast<u8*>(text.data()), bytes.data(), i64(bytes.size()));
    return text;
}

Cell* text_series(const std::u32string& text, u32 unit, u32 type) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_UNSET);
    u32 node = make_text_series(text, unit);
    cell::init(c, type);
    c->w2 = node;
    return c;
}

// RootCell keeps the field and the object reachable across the allocations below; the result is
// returned by value, not pushed.
Cell make_object(const Cell& field) {
    collector::RootCell value(field);
    collector::RootCell obj;
    object::make_at(obj.get(), 1);
    context::put(obj->w1, symbol::make("data"), value.get());
    obj->w3 = object::make_handlers(0, 0, object::NO_HANDLER, 0, object::NO_HANDLER, 0);
    *context::owner_of(obj->w1) = obj.value;
    return obj.value;
}

void restore_hooks() { object::init_state(); }

namespace {

// Declared ahead because read_path and read_into call each other for parens.
const char* read_into(Cell* out, const char* p, char close);

// Where a bare token ends.
inline bool token_end(char c) { return !c || c == ' ' || c == '\n' || c == ']' || c == ')' || c == '/'; }

// One scalar token (a number or a word in one of its forms) into `v`.
void read_token(Cell* v, std::string token, bool in_path) {
    // A number has only "-", "." and digits with at least one digit: "-3" is an integer, "1.5" a
    // float, and "-" a word.
    bool number = token.find_first_not_of("-.0123456789") == std::string::npos &&
                  token.find_first_of("0123456789") != std::string::npos;
    if (number && token.find('.') != std::string::npos) {
        cell::init(v, TYPE_FLOAT);
        cell::set_float(v, std::stod(token));
        return;
    }
    if (number) {
        cell::init(v, TYPE_INTEGER);
        v->w2 = u32(std::stoi(token));
        return;
    }
    u32 type = TYPE_WORD;
    // Prefix marks pick the word form; "/" gives a refinement only outside a path and when
    // something other than slashes follows, so "/" and "//" stay words.
    if (token[0] == '\'') type = TYPE_LIT_WORD, token.erase(0, 1);
    else if (token[0] == ':') type = TYPE_GET_WORD, token.erase(0, 1);
    else if (token[0] == '/' && !in_path && token.find_first_not_of('/') != std::string::npos)
        type = TYPE_REFINEMENT, token.erase(0, 1);
    else if (token[0] == '#') type = TYPE_ISSUE, token.erase(0, 1);
    else if (token.size() > 1 && token.back() == ':') type = TYPE_SET_WORD, token.pop_back();
    i32 sym = symbol::make(token);
    // Refinements and issues are built through series::make_word; the other forms go through
    // word::make_at and are retyped after.
    if (type == TYPE_REFINEMENT || type == TYPE_ISSUE) {
        series::make_word(v, sym, type);
    } else {
        word::make_at(sym, v);
        cell::set_type(v, type);
    }
}

// A path from its first element on: elements joined by "/" (words, numbers,
// get-words, parens); a leading ":" or "'" and a trailing ":" give its form.
const char* read_path(Cell* v, const char* p) {
    u32 type = TYPE_PATH;
    if (*p == ':') type = TYPE_GET_PATH, p++;
    else if (*p == '\'') type = TYPE_LIT_PATH, p++;
    block::make_at(v, 4);
    for (bool first = true;; first = false) {
        // Skips the "/" that ended the previous element.
        if (!first) p++;   // the "/"
        Cell* e = stack::push_slot();
        cell::init(e, TYPE_UNSET);
        if (*p == '(') {
            block::make_at(e, 4);
            cell::set_type(e, TYPE_PAREN);
            p = read_into(e, p + 1, ')');
        } else {
            const char* q = p;
            while (!token_end(*q) && *q != '(') q++;
            std::string token(p, q);
            p = q;
            // A trailing ":" just before a token end makes the whole path a set-path, so "a/b:" is
            // a set-path of a and b.
            if (!token.empty() && token.back() == ':' && token_end(*p)) {
                token.pop_back();
                type = TYPE_SET_PATH;
            }
            read_token(e, token, true);
        }
        // The element is copied into the path, then its scratch slot popped.
        block::zs_append(v, e);
        stack::pop(1);
        if (*p != '/') break;
    }
    cell::set_type(v, type);
    if (type == TYPE_SET_PATH && *p == ':') p++;
    return p;
}

// Whether the token at p is a path: a "/" follows its first element.
bool path_ahead(const char* p) {
    if (*p == '/') return false;   // a refinement
    if (*p == ':' || *p == '\'') p++;
    while (!token_end(*p) && *p != '(') p++;
    return *p == '/';
}

// Reads values up to the closing bracket (or the end) into `out`, a block cell
// on the stack.
const char* read_into(Cell* out, const char* p, char close) {
    // line records a newline since the last value, so the next one gets FLAG_NEW_LINE.
    bool line = false;
    for (;;) {
        while (*p == ' ' || *p == '\n') line |= *p++ == '\n';
        // Steps past the closing mark; at the end of the text it stays on the NUL.
        if (!*p || *p == close) return *p ? p + 1 : p;
        Cell* v = stack::push_slot();
        cell::init(v, TYPE_UNSET);
        if (*p == '[' || *p == '(') {
            char end = *p == '[' ? ']' : ')';
            block::make_at(v, 4);
            if (end == ')') cell::set_type(v, TYPE_PAREN);
            p = read_into(v, p + 1, end);
        } else if (*p == '"') {
            // Strings have no escapes: the text runs to the next quote.
            const char* q = std::strchr(p + 1, '"');
            string::make_at(v, 16, 1);
            string::append_utf8(v, reinterpret_cast<const u8*>(p + 1), q - p - 1);
            p = q + 1;
        } else if (path_ahead(p)) {
            p = read_path(v, p);
        } else {
            // Starts one past p so the first character always belongs to the token; "/" does not
            // end a bare token, unlike token_end, so "/a" reaches read_token whole.
            const char* q = p + 1;
            while (*q && *q != ' ' && *q != '\n' && *q != ']' && *q != ')') q++;
            std::string token(p, q);
            p = q;
            read_token(v, token, false);
        }
        if (line) v->header |= FLAG_NEW_LINE;
        line = false;
        block::zs_append(out, v);
        stack::pop(1);
    }
}

}  // namespace

// Walks from the block's head, queuing set-words on the stack above first; the next other value
// gives every queued word that value and becomes the result.
void evaluate_sets(const Cell* block_in, Cell* result) {
    Cell* saved = stack::top;
    Cell* b = stack::push(block_in);
    Cell* value = stack::push_slot();
    cell::init(value, TYPE_UNSET);
    Cell* first = stack::top;   // the set-words waiting for a value
    for (i32 i = i32(b->w1); i < block::cell_count(node_buffer(b->w2)); i++) {
        *value = *block::cell_at(b->w2, i);
        if (TYPE_OF(value) == TYPE_SET_WORD) {
            stack::push(value);
            continue;
        }
        // A word is replaced by its value and a lit-word becomes a word; for [a: b: 1 c: 'x], a
        // and b get 1, c gets the word x, and result is x.
        if (TYPE_OF(value) == TYPE_WORD) *value = *context::get(value);
        else if (TYPE_OF(value) == TYPE_LIT_WORD) cell::set_type(value, TYPE_WORD);
        for (Cell* w = first; w < stack::top; w++) context::set(w, value);
        stack::top = first;
        *result = *value;
    }
    // Drops the copy, the scratch value and any set-words still queued at the end.
    stack::top = saved;
}

// A close mark of 0 reads to the end of the text.
Cell* read_block(const char* text) {
    Cell* b = stack::push_slot();
    cell::init(b, TYPE_UNSET);
    block::make_at(b, 4);
    read_into(b, text, 0);
    return b;
}

// The guard restores stack::arguments when the action returns or throws.
Cell* direct(u32 slot, const Cell* first, const Cell* second) {
    struct Restore {
        Cell* saved = stack::arguments;
        ~Restore() { stack::arguments = saved; }
    } restore;
    Cell* args = stack::push(first);
    if (second) stack::push(second);
    stack::arguments = args;
    // The action reads its arguments through stack::arguments and leaves its result in the first
    // slot, which is returned after the top is cut just past it.
    reinterpret_cast<action::Direct>(actions::get_action_of(args, slot))();
    stack::top = args + 1;
    return args;
}

Cell* typeset_(std::initializer_list<u32> types) {
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_TYPESET);
    for (u32 t : types) typeset::set_type_bit(c, t);
    return c;
}

namespace {

// Builds the block, then a hash table over its node; the table goes in w3 before the retype.
Cell* indexed_block(std::initializer_list<const Cell*> items, u32 type, hash_table::Kind kind) {
    Cell* c = block(items);
    u32 table = hash_table::init(i32(items.size()), c->w2, kind, 0);
    c->w3 = table;
    cell::set_type(c, type);
    return c;
}

}  // namespace

Cell* hash_(std::initializer_list<const Cell*> items) { return indexed_block(items, TYPE_HASH, hash_table::HASH); }
Cell* map_(std::initializer_list<const Cell*> items) { return indexed_block(items, TYPE_MAP, hash_table::MAP); }

// Builds a one-word context by hand: a words series with its WORDS table, a values series, and a
// node holding the context cell; each RootNode keeps its node live through the later allocations.
Cell* bound_word(const char* spelling, const Cell* value) {
    using collector::RootNode;
    i32 sym = symbol::make(spelling);
    Cell v = *value;
    RootNode words(memory::alloc_cells(1));
    RootNode table(hash_table::init(1, words, hash_table::WORDS, 0));
    RootNode values(memory::alloc_cells(1));
    RootNode ctx(memory::alloc_cells(2));
    SeriesBuffer* s = node_buffer(ctx);
    Cell* cells = series::head_cells(s);
    cell::init(&cells[0], TYPE_CONTEXT);
    cells[0].header |= context::KIND_OBJECT << context::KIND_SHIFT;
    cells[0].w1 = table;
    cells[0].w2 = values;
    cell::init(&cells[1], TYPE_UNSET);
    s->tail = s->offset + 32;
    i32 index = -1;
    // With true the symbol is added if absent, and index answers its slot, stored in the word's
    // w3.
    hash_table::find_symbol(table, sym, true, ctx, &index);
    SeriesBuffer* vb = node_buffer(values);
    *memory::alloc_tail_buffer(vb) = v;
    Cell* w = stack::push_slot();
    cell::init(w, TYPE_WORD);
    w->w1 = ctx;
    w->w2 = u32(sym);
    w->w3 = u32(index);
    return w;
}

// Pushes the datatype and a copy of spec, then calls the type's action in slot as a make-style
// function.
Cell* convert(u32 type, const Cell* spec, u32 slot) {
    Cell* proto = datatype_(type);
    Cell* arg = stack::push(spec);
    return reinterpret_cast<action::Make>(actions::lookup(type, slot))(proto, arg, type);
}

std::vector<u32> pixels_of(const Cell* img) {
    image_backend::Lock lock;
    const u32* p = image::lock_pixels(img, &lock);
    std::vector<u32> out(p, p + image::count_of(img));
    image::unlock_pixels(img, &lock, false);
    return out;
}

// Reads from the head to the absolute length, one code point per character.
std::u32string code_points(const Cell* text) {
    std::u32string out;
    for (i32 i = i32(text->w1); i < string::zs_abs_length(text); i++) out += char32_t(string::get_char_at(text, i));
    return out;
}

namespace {

// The text `write` makes of the value in a new string, cut after `part`
// characters when part is not negative.
template <typename Write>
std::string written(const Cell* value, i32 part, Write write) {
    Cell* saved = stack::top;
    value = stack::push(value);   // it may lie in a buffer the output's allocation moves
    Cell* buffer = stack::push_slot();
    cell::init(buffer, TYPE_UNSET);
    string::make_at(buffer, 16, 1);
    Cell limit;
    cell::init(&limit, TYPE_INTEGER);
    limit.w2 = u32(part);
    // The limit cell and budget are given only when part is not negative; otherwise the write is
    // unlimited.
    write(value, buffer, part >= 0 ? &limit : nullptr, part >= 0 ? part : PART_UNLIMITED);
    // The writer can pass the budget, as url mold's -2 shows, so the text is cut to exactly part
    // characters.
    if (part >= 0) string::truncate_from(buffer, part);
    std::string text = string::to_std(buffer);
    stack::top = saved;
    return text;
}

}  // namespace

std::string mold(const Cell* value, MoldOptions o) {
    return written(value, o.part, [&](const Cell* v, Cell* buffer, const Cell* part, i32 budget) {
        actions::mold(v, buffer, o.only, o.all, o.flat, part, budget, 0);
    });
}

std::string form(const Cell* value, i32 part) {
    return written(value, part, [](const Cell* v, Cell* buffer, const Cell* limit, i32 budget) {
        actions::form(v, buffer, limit, budget);
    });
}

namespace {

// The one active HolderReports that the hooks write into; in_report stops the hook from reporting
// its own changes.
HolderReports* reporting = nullptr;
bool in_report = false;

void report_deep(const Cell*, const Cell*, const Cell* target, i32 word, const Cell* value, i32 index, i32 part) {
    if (in_report) return;   // the handler's own changes report too
    in_report = true;
    // Collecting first: what the handler was given must still be there.
    memory::alloc_cells(16);
    collector::do_cycle();
    // Each report reads "word target value index part", molded after the collection.
    reporting->told.push_back(std::string(symbol::spelling(word)) + " " + mold(target) + " " + mold(value) + " " +
                              std::to_string(index) + " " + std::to_string(part));
    Cell* mark = stack::top;
    // Clearing the target is itself a deep change; in_report keeps it from adding a second report.
    if (reporting->clear_holder) series::clear(stack::push(target));
    stack::top = mark;
    in_report = false;
}

// Each report reads "word old -> new".
void report_set(const Cell*, const Cell* word, const Cell* old_value, const Cell* new_value) {
    reporting->told.push_back(std::string(symbol::spelling(i32(word->w2))) + " " + mold(old_value) + " -> " +
                              mold(new_value));
}

}  // namespace

// Saves both hooks and installs the reporters; with one static pointer, only one instance may be
// live at a time.
HolderReports::HolderReports() : saved_on_set(context::on_set), saved_on_deep_change(ownership::on_deep_change) {
    reporting = this;
    ownership::on_deep_change = report_deep;
    context::on_set = report_set;
}

// Puts back the hooks saved by the constructor.
HolderReports::~HolderReports() {
    reporting = nullptr;
    ownership::on_deep_change = saved_on_deep_change;
    context::on_set = saved_on_set;
}

void ValueTest::SetUp() {
    Collecting::SetUp();
    saved_top = stack::top;
    saved_arguments = stack::arguments;
    saved_stacks = stack::Checkpoint{};
    saved_deep_change = ownership::on_deep_change;
    saved_on_set = context::on_set;
}

// Restores the stacks, top and arguments that SetUp saved, so cells a test pushed are dropped
// before the collector fixture tears down.
void ValueTest::TearDown() {
    // Tests stand in for the object hooks that start-up sets; the next test
    // gets the real ones back.
    ownership::on_deep_change = saved_deep_change;
    context::on_set = saved_on_set;
    saved_stacks.restore();
    stack::top = saved_top;
    stack::arguments = saved_arguments;
    Collecting::TearDown();
}

}  // namespace zir::test
