// The loop natives (while, until, loop, repeat, forever, foreach, forall,
// remove-each) and the iteration steps they are built from: see
// natives_control.hpp for the cells the steps work on.
//
// Every loop runs its body in a loop frame, the frame break and continue
// are aimed at. The body's value lands in the frame's result cell; a
// pending exit aimed at the frame is taken here, any other is left pending
// and the loop closes its frame and returns. Setting a loop word or removing
// from the series may run language code (an object's or a series' change
// handler); an exit left there arrives as a PendingExit, which is caught
// here, while the frame that may receive it still exists.
#include <cmath>
#include <cstring>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/image.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/map.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "evaluator/integer_condition.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/leaf_condition.hpp"
#include "evaluator/natives_control.hpp"
#include "evaluator/walk.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace natives {

namespace {

inline Cell* arg(i32 i) { return stack::arguments + i; }

// Element i (from 1) of a series from its head, copied: none past the tail.
Cell pick_element(const Cell* series, i32 i) {
    stack::KeepTop restore;
    Cell s = *series;
    return *actions::pick(&s, i, nullptr);
}

// What the last body evaluation left.
enum Outcome { NORMAL, CONTINUED, BROKE, LEFT };

// Takes an exit aimed at the loop frame: break leaves its value (unset
// without /return) in the result cell.
inline Outcome outcome(const stack::Frame* frame) {
    if (ZIR_LIKELY(stack::pending == 0)) return NORMAL;
    if (!stack::target_q(frame)) return LEFT;
    // The exit's value is the body's (unset for continue): an exit that left
    // through C++ code (a comparator, a parse paren) leaves in the result
    // cell what the call had put there.
    *stack::arguments = stack::pending_value;
    return stack::take_pending() == stack::THROW_CONTINUE ? CONTINUED : BROKE;
}

// The loop frame and its result cell (unset).
inline stack::Frame* open_loop() {
    stack::mark_loop(u32(stack::body_symbol));
    stack::box_scalar(TYPE_UNSET);
    stack::keep();
    return stack::call_top - 1;
}

// The body's value goes to the loop frame's result cell. The body's frame
// stays open from one round to the next while the loop runs nothing
// between them (`open`, see interpreter::walk_body_again); a loop that does
// closes it first, and the next round opens it anew. An exit closes it
// before it is taken.
inline Outcome run_body_again(const Cell* body, const stack::Frame* frame, interpreter::BodyWalk* open) {
    interpreter::walk_body_again(body, open);
    return outcome(frame);
}

// Runs a step that may call language code back; an exit left there is
// pending again, the stacks as they were before the step.
template <typename Step>
inline bool guarded(Step step, bool* result) {
    stack::Checkpoint checkpoint;
    try {
        *result = step();
        return true;
    } catch (const stack::PendingExit&) {
        checkpoint.restore();
        return false;
    }
}

// Series whose elements the walks read by pick: text, binary!, vector!.
inline bool picked_series_q(u32 type) { return any_text_q(type) || type == TYPE_BINARY || type == TYPE_VECTOR; }

// Sets a loop word. A word of the global context or of a running function
// takes the value by a plain write; anything else (an object's field, a word
// to be looked up or added) may allocate or run a change handler, so the
// value is held for it.
inline void set_word(Cell* word, const Cell* value) {
    if (Cell* cell = context::plain_value_cell(word)) {
        *cell = *value;
        return;
    }
    collector::RootCell held(*value);
    context::set(word, held.get());
}

}  // namespace

// --- Iteration steps --------------------------------------------------------------

bool more_items_q(const Cell* series) {
    if (TYPE_OF(series) == TYPE_IMAGE) return series::head_index(series) < image::count_of(series);
    return series::head_index(series) < series::abs_length(series::buffer_of(series));
}

bool foreach_next() {
    Cell* series = stack::arguments - 2;
    Cell value;
    if (TYPE_OF(series) == TYPE_BLOCK) {
        // The buffer is looked up once for the test and the read.
        SeriesBuffer* b = series::buffer_of(series);
        i32 at = series::head_index(series);
        if (at >= block::cell_count(b)) return false;
        value = series::head_cells(b)[at];
    } else {
        if (!more_items_q(series)) return false;
        value = pick_element(series, 1);
    }
    cell::clear_new_line(&value);
    series->w1++;
    set_word(stack::arguments - 1, &value);
    return true;
}

void set_words_by_pick(const Cell* words, const Cell* series, i32 n) {
    for (i32 i = 1; i <= n; i++) {
        Cell w = word::loop_word(words, i - 1);
        Cell v = pick_element(series, i);
        set_word(&w, &v);
    }
}

bool foreach_next_multi(i32 n) {
    Cell* words = stack::arguments - 1;
    Cell* series = stack::arguments - 2;
    if (n <= 0 || !more_items_q(series)) return false;
    // The body may have shortened the words block itself.
    if (series::rest_length(words) < n) fire(ERR_SCRIPT, "invalid-arg", words);
    if (TYPE_OF(series) == TYPE_MAP) {
        if (n != 2) fire(ERR_SCRIPT, "invalid-arg", words);
        return map::set_loop_words(words, series, 2);
    }
    // The head moves on first: a change handler that sets a word may leave
    // by an exit, and the walk must not give the same elements again.
    const Cell at = *series;
    series->w1 += u32(n);
    if (TYPE_OF(&at) == TYPE_IMAGE) image::set_loop_words(words, &at, n);
    else if (picked_series_q(TYPE_OF(&at))) set_words_by_pick(words, &at, n);
    else set_loop_words(words, &at, n, true, false, false);
    return true;
}

void set_words_count() {
    const Cell* words = stack::arguments - 1;
    integer::make_at(stack::arguments - 3, series::rest_length(words));
}

void remove_each_next(i32 n) {
    if (!logic::truthy_q(stack::arguments, false, nullptr)) return;
    Cell* series = stack::arguments - 2;
    i32 length = series::abs_length(series::buffer_of(series));
    i32 at = i32(series->w1) - n;
    if (at < 0) at = 0;
    // The body may have shortened the series.
    if (at > length) at = length;
    // The record is removed through a copy of the walk's cell, which moves
    // back only once it is gone. A change handler that leaves by an exit
    // (continue) before the removal leaves the record in place and the walk
    // after it; one that leaves after the removal, the walk where it was.
    Cell* part = n > 1 ? stack::arguments - 3 : nullptr;
    Cell target = *series;
    target.w1 = u32(at);
    try {
        actions::remove(&target, part, nullptr);
    } catch (const stack::PendingExit&) {
        if (series::abs_length(series::buffer_of(series)) < length) series->w1 = u32(at);
        throw;
    }
    series->w1 = u32(at);
}

void forall_set() {
    Cell word = stack::arguments[-1];
    set_word(&word, stack::arguments - 2);
}

namespace {

// forall's step for its word (a cell of the loop's): whether the word's
// series is at its tail, once moved on with `advance`.
bool forall_step(const Cell* at, bool advance) {
    Cell word = *at;
    Cell* value = context::get(&word);
    if (advance) value->w1++;
    if (TYPE_OF(value) == TYPE_IMAGE) return series::head_index(value) >= image::count_of(value);
    return series::zs_tail_q(value);
}

}  // namespace

bool forall_next(bool advance) { return forall_step(stack::arguments - 1, advance); }

void forall_sync() {
    Cell word = stack::arguments[-1];
    stack::arguments[-2].w1 = context::get(&word)->w1;
}

void to_loop_count(Cell* count) {
    if (TYPE_OF(count) != TYPE_FLOAT) return;
    double d = std::trunc(cell::get_float(count));
    // NaN fails both tests.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) fire(ERR_SCRIPT, "out-of-range", count);
    integer::make_at(count, i32(d));
}

void get_loop_count() { to_loop_count(stack::arguments); }

void repeat_step(Cell* word) {
    Cell value = *context::get(word);
    if (TYPE_OF(&value) != TYPE_INTEGER) return;
    value.w2 = u32(integer::get(&value) + 1);
    context::set(word, &value);
}

// --- The loops ------------------------------------------------------------------------

using interpreter::IntegerCondition;

namespace {

// while's rounds, from the reading of its condition on, the loop frame and
// the body's (`open`) as while opened them.
void while_rounds(const Cell& cond, const Cell& body, const stack::Frame* frame, interpreter::BodyWalk& open) {
    // (A condition found to need its walk once is not looked at again: one
    // that a round makes plain only misses the shortcut.)
    bool plain = true;
    // (Nor is one whose plan is not worth a run asked for it again.)
    bool planned = true;
    IntegerCondition compared;
    interpreter::LeafCondition search;
    for (;;) {
        Cell value;
        // (unseen_block_value inline: the condition is read every round.)
        i32 truth = -1;
        if (plain && !(interpreter::tracing | interpreter::held) && interpreter::machine_stack_fine()) {
            if (compared.worth()) truth = compared.truth(&cond);
            if (truth < 0 && search.worth() && search.value(&cond, &value)) truth = !logic::falsy_q(&value);
            if (truth < 0 && interpreter::plain_block_value(&cond, &value)) truth = !logic::falsy_q(&value);
            // (A search's `pos: find pos x`, `not tail? s`: calls nobody sees.)
            if (truth < 0 && interpreter::unseen_condition_value(&cond, &value)) truth = !logic::falsy_q(&value);
        }
        if (plain && (plain = truth >= 0)) {
            // A condition nobody can see evaluated: the body's frame may
            // stay open meanwhile (the loop's result cell, which its walk
            // would have held, is the body's before anything reads it).
            if (!truth) break;
            Outcome o = run_body_again(&body, frame, &open);
            // Then as many rounds as its plan runs alone at once, the
            // condition read before each as above, but for the general
            // readings (which run in the body's frame). A condition read
            // false there ends the loop: a search's reading stores, and is
            // not read again.
            if (o == NORMAL && open.alone && (compared.worth() || search.worth())) {
                i32 last;
                if (interpreter::planned_while_rounds(&body, &open, &compared, &search, &cond, &last) > 0)
                    o = outcome(frame);
                if (o == NORMAL && last == 0) break;
            }
            if (ZIR_UNLIKELY(o >= BROKE)) break;
            continue;
        }
        // Any other condition is run in its own frame above the loop's (from
        // its plan, when it is worth one), the body's frame closed; the
        // body's is then opened anew, and its plan compared with its cells
        // before it runs.
        interpreter::close_body_walks(&open);
        stack::keep();
        // (A condition not plain at this round's start is not plain now.)
        if (planned) planned = interpreter::eval_block_planned(&cond, false);
        else interpreter::eval_block(&cond, true);
        if (ZIR_UNLIKELY(stack::pending != 0)) {
            if (!stack::target_q(frame)) break;
            stack::take_pending();
            fire(ERR_THROW, "while-cond");
        }
        if (!logic::true_q()) break;
        if (ZIR_UNLIKELY(run_body_again(&body, frame, &open) >= BROKE)) break;
    }
}

}  // namespace

i32 while_star(i32 check, const i32* r) {
    if (check) check_args(6, r);
    const Cell cond = *arg(0), body = *arg(1);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    while_rounds(cond, body, frame, open);
    interpreter::close_body_walks(&open);
    stack::box_scalar(TYPE_UNSET);
    stack::unwind_set_last();
    return 0;
}

void while_from(interpreter::PartRound* part) {
    const Cell cond = *arg(0), body = *arg(1);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    if (part) interpreter::finish_part_round(&open, part);
    if (!part || outcome(frame) < BROKE) while_rounds(cond, body, frame, open);
    interpreter::close_body_walks(&open);
    stack::box_scalar(TYPE_UNSET);
    stack::unwind_set_last();
}

i32 until_star(i32 check, const i32* r) {
    if (check) check_args(7, r);
    const Cell body = *arg(0);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    for (;;) {
        Outcome o = run_body_again(&body, frame, &open);
        if (ZIR_LIKELY(o == NORMAL)) {
            // The test of the body's value may raise an error: it sees the
            // frames a closed body leaves.
            if (ZIR_UNLIKELY(TYPE_OF(stack::arguments) == TYPE_UNSET)) interpreter::close_body_walks(&open);
            if (logic::true_q()) break;
        } else if (o != CONTINUED) {
            break;
        }
    }
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
    return 0;
}

namespace {

// loop's rounds from `i` to `n`, the loop frame and the body's (`open`) as
// loop opened them.
[[gnu::always_inline]] inline void loop_rounds(const Cell& body, const stack::Frame* frame, interpreter::BodyWalk& open, i32 i, i32 n) {
    // Entered anew, two rounds or more to run: as repeat's.
    if (!open.open && i < n && interpreter::open_planned_rounds(&body, &open)) {
        const i32 last = interpreter::planned_rounds(&body, &open, nullptr, nullptr, nullptr, i, n);
        if (last >= i) {
            if (outcome(frame) >= BROKE || last >= n) return;
            i = last + 1;
        }
    }
    for (;; i++) {
        Outcome o = run_body_again(&body, frame, &open);
        // Then as many rounds as its plan runs alone at once, as repeat's
        // (worth its set-up only for two rounds left or more).
        if (o == NORMAL && open.alone && i + 1 < n) {
            const i32 last = interpreter::planned_rounds(&body, &open, nullptr, nullptr, nullptr, i + 1, n);
            if (last > i) {
                i = last;
                o = outcome(frame);
            }
        }
        if (ZIR_UNLIKELY(o >= BROKE) || i >= n) break;
    }
}

}  // namespace

i32 loop_star(i32 check, const i32* r) {
    if (check) check_args(8, r);
    get_loop_count();
    i32 n = integer::get(arg(0));
    if (n <= 0) {
        stack::box_scalar(TYPE_NONE);
        stack::keep();
        return 0;
    }
    const Cell body = *arg(1);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    loop_rounds(body, frame, open, 1, n);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
    return 0;
}

void loop_from(i32 i, interpreter::PartRound* part) {
    const i32 n = integer::get(arg(0));
    const Cell body = *arg(1);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    interpreter::finish_part_round(&open, part);
    const Outcome o = outcome(frame);
    if (o < BROKE && i < n) loop_rounds(body, frame, open, i + 1, n);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
}

namespace {

// repeat's rounds from `i` to `n` (the count in the counter), each with the
// counter and the word given the round's number, the loop frame and the
// body's (`open`) as repeat opened them.
void repeat_rounds(Cell* word, Cell* counter, const Cell& body, const stack::Frame* frame,
                   interpreter::BodyWalk& open, i32 i, i32 n) {
    // The counter is written whole each round (see cell::store): its count
    // written alone and the cell then copied to the word stalled every round
    // on the copy's load.
    const u32 header = counter->header, w1 = counter->w1, w3 = counter->w3;
    // Entered anew, two rounds or more to run: the rounds from the first
    // run from the body's plan at once, where it can run them, with no
    // round of their own first. (For one round, that round costs less.)
    if (!open.open && i < n) {
        // (The word's cell looked up once the plan is had: making it may
        // collect.)
        Cell* cell = nullptr;
        if (interpreter::open_planned_rounds(&body, &open) && (cell = context::plain_value_cell(word))) {
            const i32 last = interpreter::planned_rounds(&body, &open, counter, cell, word, i, n);
            if (last >= i) {
                if (outcome(frame) >= BROKE || last == n) return;
                i = last + 1;
            }
        }
    }
    for (;; i++) {
        cell::store(counter, header, w1, u32(i), w3);
        Outcome o;
        if (Cell* cell = context::plain_value_cell(word)) {
            // No code runs while the word is set: no exit to watch for, and
            // the body's frame may stay open.
            cell::store(cell, header, w1, u32(i), w3);
            o = run_body_again(&body, frame, &open);
            // Then as many rounds as its plan runs alone at once. (The
            // round may have moved the word's value cell.)
            if (o == NORMAL && open.alone && i < n) {
                if (Cell* again = context::plain_value_cell(word)) {
                    const i32 last = interpreter::planned_rounds(&body, &open, counter, again, word, i + 1, n);
                    if (last > i) {
                        i = last;
                        o = outcome(frame);
                    }
                }
            }
        } else {
            // A change handler may run: the frames it sees are the usual.
            interpreter::close_body_walks(&open);
            bool unused;
            o = guarded(
                    [&] {
                        set_word(word, counter);
                        return true;
                    },
                    &unused)
                    ? run_body_again(&body, frame, &open)
                    : outcome(frame);
        }
        if (ZIR_UNLIKELY(o >= BROKE) || i == n) break;
    }
}

}  // namespace

i32 repeat_star(i32 check, const i32* r) {
    if (check) check_args(9, r);
    to_loop_count(arg(1));
    i32 n = integer::get(arg(1));
    if (n <= 0) {
        stack::box_scalar(TYPE_NONE);
        stack::keep();
        return 0;
    }
    const Cell body = *arg(2);
    // The value argument becomes the counter; the word argument is the word
    // set (the body may set the word: the counting goes on regardless).
    // (Both read before the loop's frame moves the arguments.)
    Cell* word = arg(0);
    Cell* counter = arg(1);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    repeat_rounds(word, counter, body, frame, open, 1, n);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
    return 0;
}

void repeat_from(i32 i, interpreter::PartRound* part) {
    const i32 n = integer::get(arg(1));
    const Cell body = *arg(2);
    Cell* word = arg(0);
    Cell* counter = arg(1);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    // Round `i` as the plan left it (the word holds its number already).
    cell::store(counter, counter->header, counter->w1, u32(i), counter->w3);
    interpreter::finish_part_round(&open, part);
    const Outcome o = outcome(frame);
    if (o < BROKE && i < n) repeat_rounds(word, counter, body, frame, open, i + 1, n);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
}

namespace {

// forever's rounds until an exit, the loop frame and the body's (`open`) as
// forever opened them.
[[gnu::always_inline]] inline void forever_rounds(const Cell& body, const stack::Frame* frame, interpreter::BodyWalk& open) {
    for (;;) {
        Outcome o = run_body_again(&body, frame, &open);
        // Then as many rounds as its plan runs alone at once (numbered for
        // planned_rounds only: the run ends before the last).
        if (o == NORMAL && open.alone && interpreter::planned_rounds(&body, &open, nullptr, nullptr, nullptr, 1,
                                                                      INT32_MAX) > 0)
            o = outcome(frame);
        if (o >= BROKE) break;
    }
}

}  // namespace

i32 forever_star(i32 check, const i32* r) {
    if (check) check_args(10, r);
    const Cell body = *arg(0);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    forever_rounds(body, frame, open);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
    return 0;
}

void forever_from(interpreter::PartRound* part) {
    const Cell body = *arg(0);
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    interpreter::finish_part_round(&open, part);
    if (outcome(frame) < BROKE) forever_rounds(body, frame, open);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
}

namespace {

// Pushes the cells the steps read (the series, then the word or words
// block) and opens the loop frame; answers the number of words (1 for a
// single word). A block of no word is refused.
i32 open_walk(const Cell* word, const Cell* series) {
    i32 n = 1;
    if (TYPE_OF(word) == TYPE_BLOCK) {
        n = series::rest_length(word);
        if (n <= 0) fire(ERR_SCRIPT, "invalid-arg", word);
    }
    stack::push(series);
    stack::push(word);
    return n;
}

// The loop-word step of foreach and remove-each: the word or words given
// the next elements. Setting them may run a change handler, which may leave
// by an exit: a continue goes on to the next step.
enum Next { ROUND, SKIP, STOP };   // run the body; step again; end the loop
inline void foreach_rounds(const Cell& body, const stack::Frame* frame, interpreter::BodyWalk& open, bool multi, i32 n);
inline Next loop_word_step(bool multi, i32 n, const stack::Frame* frame) {
    bool more = false;
    if (ZIR_LIKELY(multi ? guarded([n] { return foreach_next_multi(n); }, &more)
                         : guarded([] { return foreach_next(); }, &more)))
        return more ? ROUND : STOP;
    Outcome o = outcome(frame);
    return o == NORMAL ? ROUND : o == CONTINUED ? SKIP : STOP;
}

}  // namespace

i32 foreach_star(i32 check, const i32* r) {
    if (check) check_args(11, r);
    const Cell body = *arg(2);
    bool multi = TYPE_OF(arg(0)) == TYPE_BLOCK;
    if (TYPE_OF(arg(1)) == TYPE_MAP) {
        // A map gives a key and a value at each step.
        if (!multi || series::rest_length(arg(0)) != 2) fire(ERR_SCRIPT, "invalid-arg", arg(0));
    }
    i32 n = open_walk(arg(0), arg(1));
    const stack::Frame* frame = open_loop();
    interpreter::BodyWalk open;
    open.continues = true;
    foreach_rounds(body, frame, open, multi, n);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
    return 0;
}

void foreach_from(i32 i, interpreter::PartRound* part) {
    const Cell body = *arg(2);
    const i32 n = open_walk(arg(0), arg(1));
    const stack::Frame* frame = open_loop();
    // (The walk's cell past the element of round `i`.)
    stack::arguments[-2].w1 += u32(i);
    interpreter::BodyWalk open;
    open.continues = true;
    interpreter::finish_part_round(&open, part);
    if (outcome(frame) < BROKE) foreach_rounds(body, frame, open, false, n);
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
}

namespace {

// foreach's rounds from the element at the walk's cell (the series, the
// loop frame's arguments - 2) on, the loop frame and the body's (`open`)
// as foreach opened them; `multi`: words given `n` at a time.
[[gnu::always_inline]] inline void foreach_rounds(const Cell& body, const stack::Frame* frame, interpreter::BodyWalk& open, bool multi, i32 n) {
    // One word over a block, the word taking a plain write: no language
    // code runs in the step, which needs no guard. The word and the series
    // are read again every round: the body may have moved the values or
    // changed the series.
    // Such rounds keep the body's frame open from one to the next; the
    // other steps may run language code and close it first.
    Cell* series = stack::arguments - 2;
    const Cell* word = stack::arguments - 1;
    for (;;) {
        if (!multi && ZIR_LIKELY(TYPE_OF(series) == TYPE_BLOCK)) {
            if (Cell* cell = context::plain_value_cell(word)) {
                SeriesBuffer* b = series::buffer_of(series);
                i32 at = series::head_index(series);
                if (at >= block::cell_count(b)) break;
                Cell value = series::head_cells(b)[at];
                cell::clear_new_line(&value);
                *cell = value;
                series->w1++;
                Outcome o = run_body_again(&body, frame, &open);
                // Then as many rounds as its plan runs alone at once, as
                // repeat's. (The round may have moved the word's value cell.)
                // (Worth its set-up only for two elements left or more.)
                if (o == NORMAL && open.alone &&
                    series::head_index(series) + 1 < block::cell_count(series::buffer_of(series))) {
                    if (Cell* again = context::plain_value_cell(word);
                        again && interpreter::planned_elements(&body, &open, series, again, word) > 0)
                        o = outcome(frame);
                }
                if (o >= BROKE) break;
                continue;
            }
        }
        // The step may run language code: the body's frame is closed for
        // it, and opened anew for the body (its plan compared again).
        interpreter::close_body_walks(&open);
        Next next = loop_word_step(multi, n, frame);
        if (next == SKIP) continue;
        if (next == STOP) break;
        if (run_body_again(&body, frame, &open) >= BROKE) break;
    }
}

}  // namespace

i32 forall_star(i32 check, const i32* r) {
    if (check) check_args(12, r);
    const Cell body = *arg(1);
    // The starting series (arguments - 2 in the frame), then the word.
    Cell* start = word::get_value(arg(0));
    if (!any_series_q(TYPE_OF(start))) {
        Cell caller, type, argument;
        stack::caller_name(&caller);
        datatype::make_at(&type, TYPE_OF(start));
        series::make_word(&argument, symbol::make("word"));
        fire(ERR_SCRIPT, "expect-arg", &caller, &type, &argument);
    }
    stack::push(arg(0));
    const stack::Frame* frame = open_loop();
    bool broke = false;
    // The body's frame stays open from one round to the next (the step runs
    // no language code), so the loop's cells are read through pointers
    // taken here.
    const Cell* word_at = stack::arguments - 1;
    const Cell* first = stack::arguments - 2;
    interpreter::BodyWalk open;
    open.continues = true;
    if (!forall_step(word_at, false)) {
        for (;;) {
            Outcome o = run_body_again(&body, frame, &open);
            if (o == BROKE) broke = true;
            if (o >= BROKE) break;
            // The word must still hold the series the loop began with (seen
            // through another datatype of its class, `as`, it still is).
            Cell word = *word_at;
            const Cell* now = context::get(&word);
            if (!any_series_q(TYPE_OF(now)) || now->w2 != first->w2) {
                Cell v = *now;
                // (Raised in the frames a closed body leaves.)
                interpreter::close_body_walks(&open);
                fire(ERR_SCRIPT, "bad-loop-series", &v);
            }
            if (forall_step(word_at, true)) break;
        }
    }
    interpreter::close_body_walks(&open);
    bool left = stack::pending != 0;
    stack::unwind_set_last();
    // After a normal end the word is back at the starting position; after a
    // break it stays where the loop stopped.
    if (!broke && !left) {
        Cell word = stack::arguments[3];
        stack::top = stack::arguments + 3;
        set_word(&word, stack::arguments + 2);
    }
    stack::keep();
    return 0;
}

i32 remove_each_star(i32 check, const i32* r) {
    if (check) check_args(13, r);
    const Cell body = *arg(2);
    bool multi = TYPE_OF(arg(0)) == TYPE_BLOCK;
    stack::push_scalar(TYPE_INTEGER)->w2 = 0;
    i32 n = open_walk(arg(0), arg(1));
    const stack::Frame* frame = open_loop();
    if (multi) set_words_count();
    // The steps may run language code: the body's frame is closed for them
    // and opened anew for each round (its plan compared again).
    interpreter::BodyWalk open;
    for (;;) {
        interpreter::close_body_walks(&open);
        Next next = loop_word_step(multi, n, frame);
        if (next == SKIP) continue;
        if (next == STOP) break;
        Outcome o = run_body_again(&body, frame, &open);
        if (o >= BROKE) break;
        if (o == CONTINUED) continue;
        interpreter::close_body_walks(&open);
        bool unused;
        if (!guarded(
                [n] {
                    remove_each_next(n);
                    return true;
                },
                &unused)) {
            if (outcome(frame) >= BROKE) break;
        }
    }
    interpreter::close_body_walks(&open);
    stack::unwind_set_last();
    // The series, changed in place, at its starting position.
    stack::set_last(arg(1));
    stack::keep();
    return 0;
}

}  // namespace natives
}  // namespace zir
