// Runtime initialisation: see runtime_init.hpp.
#include "boot/runtime_init.hpp"

#include "boot/boot_image.hpp"
#include "boot/system.hpp"
#include "datatypes/actions.hpp"
#include "datatypes/binary.hpp"
#include "datatypes/bitset.hpp"
#include "datatypes/block.hpp"
#include "datatypes/catalog.hpp"
#include "datatypes/char.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/date.hpp"
#include "datatypes/email.hpp"
#include "datatypes/error.hpp"
#include "datatypes/event.hpp"
#include "datatypes/file.hpp"
#include "datatypes/float.hpp"
#include "datatypes/function.hpp"
#include "datatypes/handle.hpp"
#include "datatypes/hash.hpp"
#include "datatypes/image.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/issue.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/map.hpp"
#include "datatypes/money.hpp"
#include "datatypes/native.hpp"
#include "datatypes/none.hpp"
#include "datatypes/object.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/path.hpp"
#include "datatypes/percent.hpp"
#include "datatypes/point.hpp"
#include "datatypes/port.hpp"
#include "datatypes/ref.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/tag.hpp"
#include "datatypes/time.hpp"
#include "datatypes/triple.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/url.hpp"
#include "datatypes/vector.hpp"
#include "datatypes/word.hpp"
#include "evaluator/action_entries.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/natives.hpp"
#include "evaluator/parse.hpp"
#include "loader/lexer.hpp"
#include "loader/natives_load.hpp"
#include "loader/zirbin.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/collector.hpp"
#include "runtime/console.hpp"
#include "runtime/cycles.hpp"
#include "runtime/handle_table.hpp"
#include "runtime/hash_table.hpp"
#include "runtime/memory.hpp"
#include "runtime/platform.hpp"
#include "runtime/print_hooks.hpp"
#include "runtime/random.hpp"
#include "runtime/roots.hpp"
#include "services/checksum.hpp"
#include "services/compress.hpp"
#include "services/natives_system.hpp"
#include "services/simple_io.hpp"
#include "view/terminal/terminal.hpp"

namespace zir {
namespace runtime {

// Runs the runtime's set-up in a fixed order. Print hooks and the terminal backend come first,
// then the platform, console attributes and the random source, then the hash table's seed and key
// comparison and memory. The datatype rows and the actions follow, and last the tables that need
// all of these. `words_from_image` only reaches init_tables, where it picks who defines the action
// and native words.
void init(bool words_from_image) {
    print_hooks::init();
    terminal::install_print_steps();   // the backend's steps around console output
    terminal::install_backend();       // its routines, handed over while booting
    platform::init();
    console::init_attributes();
    random::init();   // sets the hash seed: before the first hash table
    hash_table::seed = random::hash_seed;
    hash_table::compare_keys = actions::compare;   // keys compare as the comparison action does
    memory::init();
    register_datatypes();
    // The actions register only after register_datatypes has run the init of every datatype listed
    // there.
    actions::register_();
    init_tables(words_from_image);
}

// Calls each datatype's init, one after another, in the order below. A datatype added here goes
// below the datatype whose row it starts from, since its row is copied when it registers.
void register_datatypes() {
    // Parents register before their children: rows are copied at registration.
    datatype::init();
    unset::init();
    none::init();
    logic::init();
    series::init();
    block::init();
    string::init();
    binary::init();
    integer::init();
    symbol::init();
    context::init();
    // The word kinds (lit-word, set-word, get-word, refinement) follow word, which in turn follows
    // symbol and context.
    word::init();
    lit_word::init();
    set_word::init();
    get_word::init();
    refinement::init();
    char_::init();
    native::init();
    action::init();
    op::init();
    path::init();
    function::init();
    routine::init();
    paren::init();
    issue::init();
    url::init();
    file::init();
    object::init();
    bitset::init();
    triple::init();
    float_::init();
    typeset::init();
    error::init();
    vector::init();
    map::init();
    hash::init();
    pair::init();
    percent::init();
    tuple::init();
    time::init();
    tag::init();
    email::init();
    handle::init();
    date::init();
    port::init();
    money::init();
    ref::init();
    point2D::init();
    point3D::init();
    image::init();
}

// Builds the tables and per-datatype state once the datatypes and actions exist. The global
// context is made before datatype::init_words, which follows it. The lexer comes before the
// natives, and the boot native is defined only after the native table has been filled by the core,
// system and load layers.
void init_tables(bool words_from_image) {
    handle_table::init();
    cycles::init();
    boot::init_root_block();
    case_folding::init();
    symbol::init_table();
    context::init_global();
    datatype::init_words();
    ownership::init();
    checksum::init();
    compress::init();
    stack::init();
    externals::init();
    series::init_state();
    block::init_state();
    map::init_state();
    vector::init_state();
    port::init_state();
    string::init_case_words();
    url::init_state();
    email::init_state();
    function::init_state();
    object::init_state();
    image::init_state();
    event::init_state();
    catalog::init();
    bitset::init_state();
    point::init_state();
    time::init_state();
    lexer::init();
    // The core natives fill natives::table first, and the system and load layers then add theirs
    // to the same table.
    natives::register_all();
    natives::fill_system(natives::table);   // the natives of the layers above
    natives::fill_load(natives::table);
    simple_io::install();   // file! and url! reach the file system and HTTP
    parse::init();
    // Done before either branch below, so the boot native is bound by the time the specs are
    // recorded in both cases.
    boot::define_boot_native();
    // From the image, only the datatype words are defined here. adopt_specs is left on, so loading
    // the image takes the specs it carries; load_library switches it off once loading ends.
    if (words_from_image) {
        // The image's records define the action and native words and give
        // their specs; the boot native has none there, so it is recorded.
        actions::define_datatype_words();
        zirbin::init_state();
        zirbin::adopt_specs = true;
        boot::record_own_specs();
    } else {
        // From the sources, the runtime defines the action and native words itself with its own
        // specs, and no specs are adopted.
        zirbin::init_state();   // a memory reset forgets the specs an image gave
        actions::define_words();
        natives::define_words();
        boot::record_own_specs();
        zirbin::adopt_specs = false;
    }
    // The interpreter starts last, after every word and native above is in place.
    interpreter::init();
}

}  // namespace runtime
}  // namespace zir
