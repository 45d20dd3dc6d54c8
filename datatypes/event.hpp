// event!: one user-interface event (a key, a click, a tick ...).
//
// Two kinds share the type. A *made* event (`make event!`) carries
// everything in its cell, and a 4-cell extra block (face, window, offset,
// picked) only when one of those was given. A *backend* event is built by
// the event loop for one delivery and reads its face, offset, key and
// picked from the loop's record of that delivery, on demand: it allocates
// nothing.
//
// Payload:
// - word 1: bits 0..7 the event type code (0: none given); bits 8..31 the
//   key's code point (made) or the low 24 bits of the delivery's sequence
//   number (backend);
// - word 2: the extra block's node or 0 (made); the slot of the loop's
//   delivery stack in bits 0..7 and the sequence number's next 24 bits in
//   bits 8..31 (backend);
// - word 3: flags: bit 0 special key (backend), bit 16 made by `make` (the
//   collector reads it), bits 22..31 the modifier and button bits.
//
// A backend event kept past its delivery (an actor that saves it) finds
// another sequence number in the slot, or no delivery at all: it then reads
// as a made event without extra block.
#pragma once

#include "runtime/cell.hpp"

namespace zir {
namespace event {

constexpr u32 FLAG_SPECIAL_KEY = 0x1;
constexpr u32 FLAG_MADE = 0x10000;
constexpr u32 FLAG_AUX_DOWN = 0x400000;
constexpr u32 FLAG_ALT_DOWN = 0x800000;
constexpr u32 FLAG_MID_DOWN = 0x1000000;
constexpr u32 FLAG_DOWN = 0x2000000;
constexpr u32 FLAG_AWAY = 0x4000000;
constexpr u32 FLAG_CONTROL = 0x10000000;
constexpr u32 FLAG_SHIFT = 0x20000000;
constexpr u32 FLAG_ALT = 0x40000000;
constexpr u32 FLAG_COMMAND = 0x80000000;

constexpr u32 TYPE_CODE_WHEEL = 11;
constexpr u32 TYPE_CODE_COUNT = 35;

// What a backend event reads from its delivery.
struct Record {
    const Cell* face;   // the target widget's face, or null (none)
    float x, y;         // the pointer
    i32 code;           // key code (negative: a special key) or picked value
    float delta;        // wheel delta
};

// The backend's reader of a delivery's record: false when the slot holds no
// delivery of that sequence number (the event is stale). Null until a
// backend sets it: every backend event then reads as stale.
extern bool (*read_record)(u32 slot, u64 sequence, Record* out);

// Pushes a backend event of a delivery (type code 1..35, flags of word 3).
Cell* push_backend(u32 type_code, u32 flags, u32 slot, u64 sequence);

// The type code of a word (0 when it names no event type).
u32 type_code_of(const Cell* word);

// Registers the datatype and makes its words (the caller sets recording).
void register_type();
bool registered_q();
// A fresh memory (a reset) holds none of the words made at registration: the
// next `register_type` makes them again.
void init_state();

}  // namespace event
}  // namespace zir
