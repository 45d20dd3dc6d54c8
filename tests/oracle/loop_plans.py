#!/usr/bin/python3
"""Plans, the walk and the traced walk, held equal on generated programs.

    loop_plans.py BUILD_DIR [--seed N] [--count N] [--batch N] [--kind NAME] [--limit S]
                            [--show K [--shrink N]]

The plain walk is the truth. Every program runs three ways: with loop and
call plans (the default), with `ZIR_BODY_PLANS=0` (every round walked), and
under a `do/trace` whose tracer does nothing (tracing turns every shortcut
of the walk off: the full path). The three must print the same text.

The programs are generated from a seed, chosen anew at each run unless one
is given (`--seed`, or the variable ZIR_ORACLE_SEED); the seed is printed
first, and with it and `--show K` the K-th program is printed for
reproduction. Each kind below is generated in turn, so that every run, even
a short one, has programs of every kind:

- loop bodies over integers, floats, money and pairs, with conditionals
  (their values, and case's and switch's, set to words and taken by
  operators too; their chosen blocks of one statement or several, a later
  one meeting what an earlier one changed, or holding conditionals two
  deep), inner loops, paths into objects
  and into blocks that shrink;
- bodies that rebind `+`, `<`, `if`, `either`, `return` and their own
  functions while they run, or change their own block (poke, change,
  append, clear, reverse, insert) under the loop and under a loop of the
  same block nested in a round;
- recursions whose body changes itself as they run;
- natives and operators made by the program (on the slots of if, either,
  repeat, return, break, +, <) with wider and narrower specs, made again
  after `recycle` so that a record's node may be reused;
- break, continue, break/return, return and throw out of loops and calls,
  alone in their blocks or after other statements;
- errors raised at every depth under try, try/all and attempt in loop
  bodies (natives, paths, functions a few calls down, comparators, parse
  actions, change handlers), in bodies that change themselves or rebind
  the functions that raise.
- calls that nobody can see (length?, pick, the position actions, zero?,
  first, functions whose body is one pick, select or find), made without a frame, their arguments turned to values that
  make them seen, their words rebound;
- natives and actions called in loop bodies with plain arguments (alone,
  set to a word, or right of an operator), their words rebound, their
  errors' where, near and call-stack depth compared; operators on values
  the interpreter does not compute itself (strings, pairs, money, logic,
  remainders), their errors too;
- functions with refinements and locals called by paths naming refinements
  (of functions and of methods), by words and by apply, while the loop
  redefines them, changes their spec blocks and rebinds a refinement's word;
- actions that change no block (copy, length?, pick, select, find, make of
  a series) called in loop bodies that change themselves before or after
  the call, set a field by it, meet an operator made after it, rebind it;
- actions that write into their first argument (poke, append, insert,
  change, clear, remove) called on the loop's own body, its chosen blocks
  and parens, the bodies of the loops around it and in it, and a block an
  object owns whose handler changes the loop's body;
- copy, make and reduce of new series, alone and set to words, of every series
  datatype and size, while their words change datatype and the natives are
  rebound;
- reduce and compose, and writes into strings and binaries, while the
  reduced code changes the body, the target becomes the body or an owned
  text, the value written turns into a block or object, reduce is rebound;
- functions (the library's among them) and methods called in loop bodies
  by their words and paths with plain arguments, while the loop rebinds
  them, changes their bodies, replaces their objects, and the calls change
  the loop's own block, recycle, leave by break, throw and return, or
  refuse an argument;
- functions whose body is one call of a native with plain arguments, while
  the loop rebinds the native, gives the arguments functions and op!s,
  changes the bodies (from inside their own call too), and the calls raise
  errors or leave by break, throw and return.
- set-paths whose value calls a native or a function (alone or right of
  an operator) that changes what the path goes through: the map, the key's
  or index's word, the object on the path, the block, the loop's body; a
  handler of the object written; errors in the value and in the store.
- loops in methods that set their object's fields, by plain expressions
  and by calls, in an object nobody hears and in one with a change handler,
  while the fields are given values the operators refuse, unset, the
  objects made again, and memory recycled.
- parens in loop bodies: plain ones as operands (of operators, natives'
  arguments, conditions, counts, set-paths), ones holding calls that
  break, continue, throw, raise or recycle, while the body changes its own
  parens (poke, append, clear, a paren put in anew, from inside one too)
  and rebinds the operators and words they read.
- natives' arguments that are global words or values written in the code
  (read by the plan's step as it tests their types), alone, set to a word,
  in a chosen block and as a loop's count or series, while the words turn
  into floats, blocks, errors, functions, natives and op!s or lose their
  value, the word after an argument becomes an op!, a paren beside the
  argument stores into its word, and the natives are rebound or made anew.
- calls whose arguments are calls of functions, several levels deep (of
  natives, leaf calls and functions, beside arguments laid out before
  them, in conditions), while the inner or outer word is rebound (by the
  inner call's code too), the inner call raises, leaves or answers a value
  the outer call refuses, bodies are changed and memory recycled.
- functions whose body is one plain expression, called by loop bodies
  while the loop changes those bodies, rebinds their operators and words,
  pushes their results past 32 bits and redefines them.
- blocks reduced again and again, their expressions calling functions that
  change the block being reduced, raise, throw, break, return and recycle,
  while the loop rebinds what the block calls and changes its cells.

- functions whose bodies hold loops, conditionals, natives' calls and
  exits (return and exit from inside loops, break of a body's own loop),
  with arguments and locals as operands and targets, called again and
  again and recursively, returning functions that read their maker's
  frame, while the body changes its own cells, sets its locals by `set`
  and by a word bound to its frame, rebinds the natives it calls,
  recycles and raises (an error's where and near printed); the loops'
  counts and nesting small, so that a program costs what the others do.

Many programs run in one process: a batch is one script in which each
program is a block run by `zz-run`, which prints a marker, runs the block
(under `try`), puts back every word of the runtime the generator may
rebind, and prints the block's value (or its error's id and `near`) and the
program's words. A batch whose process fails (a crash, a sanitizer's report)
is split in halves and run again until the program is found.

Each program has a time limit, one way (30 s; 300 s in the sanitizer
builds; --limit S): the process is ended at the first program that runs
past it, and the rest of the batch runs again without it. The program then
runs alone: one the walk ends but the plans do not is a fault; one that runs
out walked too is reported as a time-out, with its seed, and is generated
again smaller from the same seed (--shrink N shows that form) and checked so;
a kind with no smaller form, or one still too long at its smallest, is a
fault. Time-outs are listed at the end of the run.
In the sanitizer and fuzzing builds (from the build folder's CMakeCache.txt)
200 programs run instead of 4000, a dozen of each kind: there the collector's
stress mode collects every few allocations, and a program costs some ten
times what it costs in the normal build.
"""
import os
import random
import select
import subprocess
import sys
import tempfile
import time

# The runtime's words a program may give other values: put back after each.
REBOUND = ["+", "-", "*", "<", ">", "=", "if", "either", "unless", "return", "break", "continue", "repeat",
           "loop", "length?", "foreach", "not", "negative?", "positive?", "number?", "integer?", "pair?",
           "string?", "negate", "absolute", "integer!", "catch", "try", "while", "pick", "tail?", "head?", "zero?",
           "any", "all", "error?", "none?"]
# The program's own words, set at its start and printed at its end.
STATE = ["a", "b", "c", "s", "n", "f1", "m", "pr", "lg", "bl"]

PRELUDE = ("a: 1 b: 2 c: 3 s: 0 n: 0 i: 0 d: 0 zz-k: 0 f1: 0.5 m: $2.50 pr: 1x2 lg: copy [] "
           "bl: copy [10 20 30 40 50] ob: make object! [v: 3 w: 1.5] no: make object! [o: ob] "
           "bl2: copy/deep [[1 2] [3 4] [5 6]] "
           "g: func [y] [y * 2] h: func [y] [if y > 3 [return y - 1] y] hb: func [y] [if y > 2 [return b * c] y] "
           "k2: func [y z] [either y > z [y - z] [(h z) + y]] gk: func [y] [1 :y] "
           # Allocations enough to move buffers.
           "zz-big: does [loop 10 [copy {xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}]] "
           # New global words enough to move the global values (which a
           # native's call by its word reads its slot in).
           "zz-gn: 0 zz-grow: does [loop 40 [zz-gn: zz-gn + 1 set to-word rejoin [\"zz-g\" zz-gn] zz-gn]]")

INTS = ["a", "b", "c", "s", "n", "i", "1", "2", "3", "7", "-4", "30"]
BIG = ["2147483600", "-2147483600"]
FLOATS = ["f1", "0.5", "2.25", "-1.5", "i"]
MONEY = ["m", "$1.25", "$3", "2", "a"]
PAIRS = ["pr", "1x2", "3x-1", "2", "a"]
PATHS = ["ob/v", "ob/w", "bl/1", "bl/2", "bl/4", "bl/:a", "bl/:c", "no/o/v", "no/o/w", "bl2/:b/2", "bl2/:a/2",
         "bl2/3/:a"]
CALLS = ["(g i)", "h i", "(h a)", "g b", "k2 i a", "(k2 a i)", "gk i", "hb i"]
ARITH = ["+", "-", "*"]
COMPARE = ["<", ">", "=", "<>", ">=", "<="]
BITS = ["and", "or", "xor"]
DIVIDE = ["/", "//", "%"]


class Gen:
    """A program's statements, from a pool of operands and operators."""

    def __init__(self, r, operands, operators, hostile=(), calls=False):
        self.r = r
        self.operands = operands
        self.operators = operators
        self.hostile = list(hostile)
        self.calls = calls
        self.nesting = 0

    def operand(self):
        r = self.r
        if self.calls and r.random() < 0.12:
            return r.choice(CALLS)
        if r.random() < 0.03:
            # Past 32 bits, and a path past its block's end (none!).
            return r.choice(BIG + ["bl/9"])
        return r.choice(self.operands)

    def expression(self, n=None):
        n = self.r.randint(0, 2) if n is None else n
        out = self.operand()
        for _ in range(n):
            # (Now and then a comparison: a logic! met by arithmetic later.)
            ops = COMPARE if self.r.random() < 0.06 else self.operators
            out += " " + self.r.choice(ops) + " " + self.operand()
        return out

    def condition(self):
        return self.expression(self.r.randint(0, 1)) + " " + self.r.choice(COMPARE) + " " + self.operand()

    def target(self):
        return self.r.choice(["a", "b", "c", "s", "n"])

    def chosen(self, leaving=True):
        r = self.r
        if self.nesting < 2 and r.random() < 0.15:
            # A conditional in the chosen block, alone, after a store or
            # before one; its own blocks of one statement or several, or
            # leaving, or holding one more conditional.
            self.nesting += 1
            try:
                inner = self.conditional(leaving)
            finally:
                self.nesting -= 1
            k = r.random()
            if k < 0.4:
                return inner
            if k < 0.7:
                return self.target() + ": " + self.expression() + " " + inner
            return inner + " " + self.target() + ": " + self.expression()
        k = r.random()
        if k < 0.4:
            return self.target() + ": " + self.expression()
        if k < 0.55:
            return self.statements(leaving)
        if k < 0.65:
            return self.expression(r.randint(0, 1))
        if k < 0.75 and leaving:
            return r.choice(["break", "continue", "break/return s"])
        if k < 0.85:
            # A native's call alone or set to a word: the plan's own call
            # in the conditional's frames (a select on a number raises).
            return r.choice(["append lg ", "append lg ", "insert lg ", "zz-l: append copy lg ",
                             self.target() + ": select lg ", self.target() + ": select "]) + self.operand()
        if k < 0.9:
            return ""
        return self.target() + ": " + self.expression() + " " + self.target() + ": " + self.operand()

    def statements(self, leaving=True):
        """A chosen block of a few statements: stores whose later ones may
        meet a value or an operator changed since the first ran, now and
        then a plain value or, often, a leaving word last."""
        r = self.r
        parts = [self.target() + ": " + self.expression() for _ in range(r.randint(2, 4))]
        if r.random() < 0.6:
            # A word turned by one statement into a value the plan does not
            # add (the walk does, or raises), read by the next, after a
            # count that must go up once a round.
            w = self.target()
            counted = r.choice([t for t in ("a", "b", "c", "s", "n") if t != w])
            turned = w + ": " + r.choice(['"x"', "none", "1x2", "$2", "1.5", "[1]"])
            read = r.choice([w + ": " + w + " + 1", counted + ": " + counted + " + " + w, counted + ": " + w + " * 2"])
            at = r.randint(0, len(parts))
            parts[at:at] = [counted + ": " + counted + " + 1", turned, read]
        k = r.random()
        if k < 0.15:
            parts.append(self.expression())
        elif k < 0.25:
            # A native's call first or among the stores: the stores after
            # it walked in the conditional's frames.
            parts.insert(r.randint(0, len(parts) - 1), "append lg " + self.operand())
        elif k < 0.4:
            # A native's call last, after the stores: made in the
            # conditional's frames at its place in the block.
            parts.append(r.choice(["append lg ", "insert lg ", "zz-l: append copy lg ", self.target() + ": select lg ",
                                   self.target() + ": select "]) + self.operand())
        elif k < 0.65 and leaving:
            # The commonest search: stores, then the loop left.
            parts.append(r.choice(["break", "continue"]))
        return " ".join(parts)

    def conditional(self, leaving=True):
        word = self.r.choice(["if", "unless", "either"])
        out = word + " " + self.condition()
        for _ in range(2 if word == "either" else 1):
            out += " [" + self.chosen(leaving) + "]"
        return out

    def protected(self, leaving=True):
        """`catch [...]` or `try [...]` as a statement: stores whose later
        ones may meet a value the plan does not take, a division that may
        raise, a throw, a conditional, a leaving word, one inside another."""
        r = self.r
        word = r.choice(["catch", "try"])
        k = r.random()
        if k < 0.4:
            body = self.statements(leaving)
        elif k < 0.6:
            divisor = r.choice(["(i - 2)", "(a - 1)", "0", "b", "(3 - i)"])
            body = "%s: %s %s: %s / %s" % (self.target(), self.expression(), self.target(), self.operand(), divisor)
        elif k < 0.7:
            body = self.chosen(leaving)
        elif k < 0.8:
            # (A throw only where this catch takes it: the programs of
            # most kinds run under no catch of their own.)
            raised = ["zz-undef", "s: s / 0"] + (["throw s", "throw 7"] if word == "catch" else [])
            body = "%s: %s if i = %d [%s]" % (self.target(), self.expression(), r.randint(1, 4), r.choice(raised))
        elif k < 0.9 and self.nesting < 2:
            self.nesting += 1
            try:
                body = "%s: %s %s" % (self.target(), self.expression(), self.protected(leaving))
            finally:
                self.nesting -= 1
        else:
            body = self.target() + ": " + self.expression() + " " + self.target() + ": " + self.expression()
        return "%s [%s]" % (word, body)

    def valued(self, leaving=True):
        """A conditional, case or switch whose value is used: set to a word,
        or the right operand of an operator, its blocks mostly plain
        values."""
        r = self.r
        k = r.random()
        if k < 0.15:
            # case: conditions plain or not, values blocks or expressions.
            out = "case ["
            for _ in range(r.randint(1, 3)):
                cond = self.condition() if r.random() < 0.85 else r.choice(["true", "none", "(a > 2)", "g a"])
                value = "[" + self.expression(r.randint(0, 1)) + "]" if r.random() < 0.8 else self.operand()
                out += cond + " " + value + " "
            out = out.rstrip() + "]"
            return self.target() + ": " + self.operand() + " + " + out if r.random() < 0.5 else \
                self.target() + ": " + out
        if k < 0.3:
            # switch on an integer, a word, a float (compared the long way).
            value = r.choice(["i and 3", "a", "i", "'x", "s", "f1", "i // 2"])
            cases = r.choice(["[0 [1] 1 [2] 2 [s] 3 [a + 1]]", "[1 2 [i * 2] x [7] 3 [s]]",
                              "[0.5 [9] 1 [c] x y [b]]", "[2 [" + self.expression(1) + "] 4 []]"])
            out = "switch " + value + " " + cases
            return self.target() + ": " + self.operand() + " + " + out if r.random() < 0.3 else \
                self.target() + ": " + out
        word = r.choice(["if", "unless", "either", "either", "either"])
        out = word + " " + self.condition()
        for _ in range(2 if word == "either" else 1):
            k = r.random()
            if k < 0.62:
                body = self.expression(r.randint(0, 1))
            elif k < 0.7:
                # A get-word's value: a plain one taken as its word's, a
                # function's or an unset word's left to the walk.
                body = ":" + r.choice(["a", "s", "c", "g", "zz-unset"]) + r.choice(["", "", " + 1"])
            elif k < 0.8:
                body = self.chosen(False)
            elif k < 0.9:
                body = self.conditional(False)
            else:
                body = r.choice(["break", "continue", "s: s + 1 s"] if leaving else ["s: s + 1 s", "a b"])
            out += " [" + body + "]"
        if word == "either" and r.random() < 0.5:
            out = self.operand() + " " + r.choice(self.operators) + " " + out
        return self.target() + ": " + out

    def statement(self, inner=False, leaving=True):
        r = self.r
        k = r.random()
        if r.random() < 0.08:
            return self.valued(leaving)
        if r.random() < 0.05:
            return self.protected(leaving)
        if k < 0.1 and not inner:
            count = r.choice(["3", "1", "0", "-2", "a and 3", "2.0", "1 + 2"])
            body = " ".join(self.statement(True, leaving) for _ in range(r.randint(1, 3)))
            if r.random() < 0.5:
                body = body.replace(" i ", " j ")
            return "repeat j %s [%s]" % (count, body)
        if k < 0.45:
            return self.target() + ": " + self.expression()
        if k < 0.5:
            if r.random() < 0.15:
                # A get-word as a statement: a plain value read as its
                # word's, a function's or an unset word's left to the walk.
                return ":" + r.choice(["a", "s", "c", "g", "zz-unset"]) + r.choice(["", "", " + 1", " = 2"])
            return self.expression()
        if k < 0.8:
            return self.conditional(leaving)
        if k < 0.85:
            return "append lg " + self.expression(r.randint(0, 1))
        if self.hostile and r.random() < 0.8:
            return "if i = %d [%s]" % (r.randint(1, 4), r.choice(self.hostile))
        return self.target() + ": " + self.expression()

    def body(self, n=None, leaving=True):
        n = self.r.randint(1, 4) if n is None else n
        return " ".join(self.statement(leaving=leaving) for _ in range(n))


def bounded_loop(r, body):
    """A loop that ends however its body changes (its count is its own)."""
    k = r.random()
    if k < 0.5:
        return "repeat i %d [%s]" % (r.randint(1, 7), body)
    if k < 0.7:
        return "loop %d [i: i + 1 %s]" % (r.randint(1, 7), body)
    if k < 0.8:
        return "foreach i [1 2 3 4 5] [%s]" % body
    # Loops whose step runs between the rounds (several words, a string,
    # a removal, a series word).
    if k < 0.85:
        return "foreach [i zz-w] [1 2 3 4 5 6 7 8] [%s]" % body
    if k < 0.9:
        return "foreach zz-w \"abcde\" [i: index? find \"abcde\" zz-w %s]" % body
    if k < 0.95:
        return "remove-each i [1 2 3 4 5] [%s odd? i]" % body
    return "zz-f: [1 2 3 4 5] forall zz-f [i: first zz-f %s]" % body


def any_loop(r, body):
    """Loops whose end depends on words the body leaves alone."""
    k = r.random()
    if k < 0.6:
        return bounded_loop(r, body)
    n = r.randint(1, 6)
    if k < 0.7:
        return "zz-k: 0 while [zz-k < %d] [zz-k: zz-k + 1 i: zz-k %s]" % (n, body)
    if k < 0.75:
        # A condition that is walked: the body's frame opened anew each round.
        return "zz-k: 0 while [(zz-k: zz-k + 1) <= %d] [i: zz-k %s]" % (n, body)
    if k < 0.9:
        return "zz-k: 0 forever [zz-k: zz-k + 1 i: zz-k if zz-k > %d [break] %s]" % (n, body)
    # (No `continue` in an until's body: its round would never end.)
    return "zz-k: 0 until [zz-k: zz-k + 1 i: zz-k %s zz-k >= %d]" % (body.replace("continue", "s"), n)


# --- Kinds ------------------------------------------------------------------------------------

# Divisors and dividends at the edges of the integers' range, met mid-loop
# by plans that computed the remainder and quotient of others.
INTEGER_EDGES = ["b: 0", "b: -1", "a: -2147483648", "c: 2147483647", "b: -2147483648", "a: 0"]


def kind_integers(r):
    hostile = INTEGER_EDGES if r.random() < 0.5 else ()
    gen = Gen(r, INTS, ARITH * 4 + BITS + DIVIDE, hostile=hostile, calls=r.random() < 0.3)
    return " ".join(any_loop(r, gen.body()) for _ in range(r.randint(1, 2))) + " s"


def kind_floats(r):
    gen = Gen(r, INTS + FLOATS * 2, ARITH * 4 + DIVIDE)
    return " ".join(any_loop(r, gen.body()) for _ in range(r.randint(1, 2))) + " f1"


def kind_money_pairs(r):
    pool = MONEY if r.random() < 0.5 else PAIRS
    gen = Gen(r, pool + INTS[:4], ARITH)
    body = gen.body().replace("s: ", r.choice(["m: ", "pr: ", "s: "]))
    return any_loop(r, body) + " reduce [m pr]"


SHRINK = ["remove bl", "take/last bl", "bl: next bl", "clear at bl 3", "bl: copy [7]", "insert bl 1",
          "poke bl 2 2.5", "poke bl 2 \"t\"", "ob: make object! [v: i w: 0.5]", "ob/v: ob/v + 1",
          "ob: [4 5 6]", "unset in ob 'v", "poke bl 1 :g", "bl/2: i", "ob/w: i * 0.5", "zz-big",
          "no/o: make object! [v: i w: 0.25]", "no/o: bl", "a: 9", "b: 0", "c: 1.5", "poke bl2 2 [7]",
          "bl2: [8]", "unset in no/o 'w", "no/o/v: :g", "a: :g",
          # The head of a path of two elements holding a map, then a block.
          "no: make map! reduce ['o ob]", "no: bl2", "a: 'v"]


def kind_paths(r):
    gen = Gen(r, INTS[:6] + PATHS * 2, ARITH, hostile=SHRINK)
    return bounded_loop(r, gen.body(r.randint(2, 4))) + " bl"


REBIND = ["set '+ :-", "set '+ :zz-plus", "set '< :>", "set '- :zz-plus", "if: :zz-either2", "if: :zz-if",
          "either: :zz-either", "unless: :zz-if", "g: func [y] [y + 100]", "g: :h", "h: func [y] [y]",
          "k2: func [y z] [y]", "gk: :g", "gk: func [y] [:y * 2]", "a: \"t\"", "c: 2.5", "unset 'c", "b: none", "return: :break",
          "return: func [v] [v * 10]", "zz-big",
          # Operators holding other operators, made ones among them, and
          # a right operand that rebinds the operator being called.
          "set '* :-", "set '* :+", "set '= :<>", "set '+ make op! :zz-mine", "set '+ make op! :subtract",
          "set '< make op! :greater?", "set '* make op! :zz-mine", "s: s + (set '+ :* 2)",
          "s: s * (set '* :zz-plus 1)"]
REBIND_PRELUDE = ("zz-plus: :+ zz-if: :if zz-either: :either "
                  "zz-either2: func [c blk] [either c [do blk] [none]] "
                  "zz-mine: func [x y] [add multiply x 3 y] ")


def kind_rebinding(r):
    gen = Gen(r, INTS, ARITH, hostile=REBIND, calls=True)
    return REBIND_PRELUDE + bounded_loop(r, gen.body(r.randint(2, 4))) + " s"


# Changes of the loop's own block `bod`, whose first statement is
# `s: s + 1` or `s: s + ob/v` (cells 1 to 4) and whose second a conditional
# (cells 5 to 9).
MUTATE = ["poke bod 3 '-", "poke bod 3 '*", "poke bod 4 2.5", "poke bod 4 'a", "poke bod 4 $1", "poke bod 2 'n",
          "poke bod 1 first [n:]", "change bod [c: c]", "append bod [a: a + 1]", "clear skip bod 4",
          "reverse bod", "insert bod [n: n + 1]", "remove bod", "poke bod 9 [append lg 2]",
          "poke bod 9 [break]", "poke bod 9 [(recycle 0)]", "zz-big",
          # The path of the first statement changed in place.
          "foreach p bod [if path? p [poke p 2 'w]]", "foreach p bod [if path? p [poke p 1 'bl]]"]


def kind_self_modifying(r):
    gen = Gen(r, INTS, ARITH, hostile=MUTATE)
    cond = "if %s [%s]" % (gen.condition(), gen.chosen())
    rest = gen.body(r.randint(1, 3))
    mutation = r.choice(MUTATE)
    nesting = r.random() < 0.6
    if nesting:
        # The same block looped over inside one of its own rounds, then
        # changed: the outer loop must not trust what it read before.
        # (Nothing walked after the change, now and then: a paren would
        # be a walk of its own.)
        nested = "if d = 0 [d: 1 loop 2 bod %s %s]" % (mutation, r.choice(["recycle 0", "", "(recycle 0)"]))
    else:
        nested = "if i = %d [%s]" % (r.randint(1, 3), mutation)
    # (A path to a field first, mostly: the plan stops short of it until a
    # walk has bound the field's word, so the first round is walked by the
    # loop itself, not from the plan.)
    body = "s: s + %s %s %s %s" % ("ob/v" if r.random() < (0.8 if nesting else 0.5) else "1", cond, nested, rest)
    n = r.randint(2, 6)
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod",
                     "loop %d bod" % n, "foreach [i zz-w] [1 2 3 4 5 6 7 8] bod", "remove-each i [1 2 3 4 5] bod",
                     "zz-k: 0 while [(i: zz-k: zz-k + 1) <= %d] bod" % n])
    return "bod: [%s] %s s" % (body, loop)


def kind_recursion(r):
    """A recursion over a body that changes itself as it runs (the guard
    that ends it left alone)."""
    op = r.choice(["+", "-", "*"])
    prefix = ""
    if r.random() < 0.3:
        prefix += "s: s + 1 "
    k = r.randint(1, 3)
    # The change comes first in the body: `if x = k [...]`, five cells.
    o = 5 + (4 if prefix else 0)
    if r.random() < 0.6:
        body = "either x < 2 [x] [(f x - 1) %s (f x - 2)]" % op
        change = r.choice(["poke pick fb %d 2 '*" % (o + 6), "poke pick fb %d 2 'zz-minus" % (o + 6),
                           "poke first pick fb %d 4 2" % (o + 6), "poke pick fb %d 1 7" % (o + 5),
                           "poke fb %d [x * 10]" % (o + 5), "poke first pick fb %d 1 'g" % (o + 6),
                           "append lg x", "poke fb %d first [x:]" % (o + 5)])
    elif r.random() < 0.5:
        body = "if x < 2 [return x] (f x - 1) %s (f x - 2)" % op
        change = r.choice(["poke fb %d '*" % (o + 7), "poke fb %d 'zz-minus" % (o + 7),
                           "poke pick fb %d 4 2" % (o + 6), "poke pick fb %d 2 7" % (o + 5),
                           "poke fb %d [return x * 10]" % (o + 5), "poke pick fb %d 1 'g" % (o + 6),
                           "append lg x", "poke fb %d [break]" % (o + 5)])
    else:
        # The last statement a return of the recursion's value.
        body = "if x < 2 [return x] return (f x - 1) %s (f x - 2)" % op
        change = r.choice(["poke fb %d '*" % (o + 8), "poke fb %d 'zz-minus" % (o + 8),
                           "poke pick fb %d 4 2" % (o + 7), "poke fb %d 'g" % (o + 6),
                           "poke fb %d [return x * 10]" % (o + 5), "poke pick fb %d 1 'g" % (o + 7),
                           "append lg x", "append fb 1", "poke fb %d 'zz-ret" % (o + 6)])
    calls = " ".join("s: s + f %d" % r.randint(1, 8) for _ in range(r.randint(1, 3)))
    loop = "repeat i %d [s: s + f i]" % r.randint(2, 7)
    return ("zz-minus: :- zz-ret: :return f: func [x] [if x = %d [%s] %s%s] fb: reflect :f 'body %s %s s" %
            (k, change, prefix, body, r.choice([calls, loop]), r.choice(["", "f 4"])))



def kind_deep_recursion(r):
    """A recursion by calls made without a frame, each level's arguments
    and locals laid out above the last: shallow, deep, or never ending and
    caught by a try in the loop's round, the function rebound between
    rounds; the stacks whole for the calls after it."""
    op = r.choice(["+", "-"])
    shape = r.randrange(4)
    if shape == 0:
        fn, call = "f: func [x] [either x < 1 [0] [(f x - 1) %s 1]]" % op, "f %s"
    elif shape == 1:
        fn, call = "f: func [x] [if x < 1 [return 0] (f x - 1) %s 1]" % op, "f %s"
    elif shape == 2:
        fn, call = "f: func [x y z] [either x < 1 [z] [(f x - 1 z y) %s 1]]" % op, "f %s i 2"
    else:
        fn, call = "f: func [x /local t] [t: x - 1 either x < 1 [0] [(f t) %s 1]]" % op, "f %s"
    depth = r.choice(["i", "40", "700", "1000000"])
    rebind = r.choice(["", "if i = 2 [f: func [x] [x]]", "if i = 2 [f: :negate]",
                       "if i = 2 [f: func [x] [either x < 1 [2] [(f x - 1) + 2]]]"])
    if shape == 2 and rebind:
        rebind = "if i = 2 [f: func [x y z] [y]]"
    after = r.choice(["", "s: s + f 5"]) if shape != 2 else r.choice(["", "s: s + f 5 1 2"])
    # Deep and shallow runs one after the other in one statement, in a
    # block the walk runs and inside another function's call: the room a
    # run found is that of its own outermost call.
    deep, shallow = call % r.choice(["700", "1000000", "i * 300"]), call % r.choice(["3", "i"])
    mixed = r.choice(["", "e: try [s: s + (%s) + (%s)] if error? e [s: s + 1]" % (deep, shallow),
                      "e: try [s: s + do [%s] + %s] if error? e [s: s + 2]" % (deep, shallow),
                      "e: try [s: s + g i] if error? e [s: s + 3]"])
    outer = "g: func [n] [(%s) + (%s) + n] " % (shallow.replace(" i", " n"), deep.replace(" i", " n"))
    return ("%s %ss: 0 repeat i %d [e: try [s: s + %s] if error? e [s: s + 1000] %s %s] %s s" %
            (fn, outer, r.randint(2, 4), call % depth, mixed, rebind, after))

# Natives and operators the program makes (on the slots of if 1, unless 2,
# either 3, repeat 9, break 77, continue 78, return 80, add 11, lesser? 28).
NATIVES = ["if: make native! [[c b [block!]] 1]", "if: make native! [[c [logic!] b [block!]] 1]",
           "either: make native! [[c [logic! none!] t [block!] f [block!]] 3]",
           "unless: make native! [[c [integer!] b [block!]] 2]",
           "repeat: make native! [['w [word!] n [integer!] b [block!]] 9]",
           "break: make native! [[] 77]", "continue: make native! [[] 78]",
           "return: make native! [[value [integer!]] 80]",
           "set '+ make op! make action! [[a [integer!] b [integer!]] 11]",
           "set '+ make op! make action! [[a [string!] b [string!]] 11]",
           "set '+ make op! make action! [[a b] 11]", "set '+ make op! :add",
           "set '< make op! make native! [[a [integer!] b [integer!]] 28]",
           "set '< make op! make native! [[a [float!] b [float!]] 28]", "set '< make op! :greater?"]


# A native a loop's body uses, made with a spec that takes what the body
# gives it, then (its record collected) made again on the same slot with
# one that refuses it: (word, wide spec, narrow spec, a use in the body).
RENEWED = [("if", "[c b [block!]] 1", "[c [integer!] b [block!]] 1", "if i > 1 [n: n + 1]"),
           ("unless", "[c b [block!]] 2", "[c [none!] b [block!]] 2", "unless i > 2 [n: n + 1]"),
           ("either", "[c t [block!] f [block!]] 3", "[c [integer!] t [block!] f [block!]] 3",
            "either i > 1 [n: n + 1] [a: a + 1]"),
           ("repeat", "['w [word!] n b [block!]] 9", "['w [word!] n [float!] b [block!]] 9",
            "repeat j 2 [n: n + j]"),
           ("return", "[value] 80", "[value [string!]] 80", "s: s + f i")]


def kind_natives_ops(r):
    gen = Gen(r, INTS + ["f1"], ARITH, calls=True)
    made = r.choice(NATIVES)
    body = gen.body(r.randint(2, 3))
    fn = "f: func [x] [if x > 2 [return x * 2] x] "
    k = r.random()
    if k < 0.35:
        # The same body looped over before and after: a plan that knew the
        # first native by its record's node must not take the second for it.
        word, wide, narrow, use = r.choice(RENEWED)
        # (Words of their own around the use, lest the body fail early.)
        around = Gen(r, ["a", "c", "i", "2", "7"], ["+", "-"])
        return (fn + "zz-b: [i: i + 1 s: s + 1 %s %s] loop %d [%s: make native! [%s] try [loop 3 zz-b] "
                "zz-o: make native! [%s] %s: none zz-o: none recycle %s: make native! [%s] "
                "append lg error? try [loop 3 zz-b]] s" %
                (use, " ".join("%s: %s" % (r.choice("ac"), around.expression()) for _ in range(r.randint(0, 2))),
                 r.randint(3, 6), word, wide, wide, word, word, narrow))
    if k < 0.7:
        # Made, used, dropped and collected, made again narrower: a record's
        # node may come back to the same slot.
        return (fn + "loop %d [%s %s s: s + f 3 %s (recycle 0) %s %s] s" %
                (r.randint(2, 4), r.choice(NATIVES), bounded_loop(r, body), r.choice(NATIVES[:3]), made,
                 "zz-r: try [" + bounded_loop(r, body) + "]"))
    return fn + "%s if i = %d [%s] %s s" % (bounded_loop(r, body), r.randint(1, 3), made,
                                           bounded_loop(r, "s: s + f i " + body))


def exit_loop(r, body):
    """bounded_loop, or a while, forever or until whose count moves before
    the body: a continue in it cannot keep the loop going (until's round
    that continues skips its test)."""
    k = r.random()
    if k < 0.7:
        return bounded_loop(r, body)
    n = r.randint(1, 6)
    if k < 0.8:
        return "zz-k: 0 while [zz-k < %d] [zz-k: zz-k + 1 i: zz-k %s]" % (n, body)
    if k < 0.9:
        return "zz-k: 0 forever [zz-k: zz-k + 1 i: zz-k if zz-k > %d [break] %s]" % (n, body)
    return "zz-k: 0 until [zz-k: zz-k + 1 i: zz-k if zz-k > %d [break] %s zz-k >= %d]" % (n, body, n)


def kind_exits(r):
    gen = Gen(r, INTS, ARITH, calls=True)
    leave = r.choice(["break", "continue", "break/return s * 10", "throw i", "throw/name i 'zz",
                      "return i", "return s", "s: s + i break", "n: n + 1 s: s * 2 continue",
                      "n: n + 1 return s + i", "s: s * 2 n: i return n",
                      "n: i " + gen.target() + ": " + gen.expression() + " break"])
    cond = "if %s [%s]" % (gen.condition(), leave)
    body = "%s %s %s" % (gen.body(r.randint(0, 2)), cond, gen.body(r.randint(0, 2)))
    loop = exit_loop(r, body)
    if "throw/name" in leave:
        return "catch/name [%s] 'zz" % loop
    if "throw" in leave:
        return "catch [%s]" % loop
    if "return" in leave:
        return "ff: func [] [%s 0] ff" % loop
    return loop


def function_statement(gen):
    r = gen.r
    k = r.random()
    if k < 0.5:
        word = r.choice(["if", "unless", "either"])
        out = word + " x " + r.choice(COMPARE) + " " + gen.operand()
        for _ in range(2 if word == "either" else 1):
            out += " [" + r.choice(["return " + gen.expression(r.randint(0, 2)), "x * 2", "x", "s: x",
                                     "return x", "",
                                     # statements, then a return of what they made
                                     "x: x + 1 return x * 2", "s: x return s + " + gen.operand(),
                                     "x: " + gen.expression(r.randint(0, 1)) + " s: x return x",
                                     "x: x * 2 return x > 4"]) + "]"
        return out
    if k < 0.7:
        return gen.expression().replace("i", "x")
    if k < 0.8:
        return r.choice(["(g x)", "h x + 1", "(k2 x 3)", "g h x"])
    return r.choice(["return: :break", "x: none", "g: :h", "poke fb 2 '>"])


def kind_calls(r):
    gen = Gen(r, INTS, ARITH, calls=True)
    body = " ".join(function_statement(gen) for _ in range(r.randint(1, 3)))
    body += " " + r.choice(["x", "x * 2", "(g x)", "x + s", "return x * 2", "return x + s", "return (g x)"])
    # A value given on a line of its own and returned: no new-line flag.
    after = r.choice(["", "append lg f\n%d " % r.randint(0, 9), "append lg fr\n%d " % r.randint(0, 9)])
    # (fr: one that returns its argument, unchanged, on its frameless way.)
    return ("zz-ret: :return f: func [x] [%s] fb: reflect :f 'body fr: func [x] [if x > 1 [return x] 0] "
            "repeat i %d [s: s + f i + fr i] return: :zz-ret %ss" % (body, r.randint(2, 7), after))


# Objects whose methods set their fields (one of them heard by a change
# handler), called through paths; words, lit-words and other written values
# looked for in a block that the body changes; try with an error.
OBJECTS = ("ob2: make object! [v: 0 add: func [k] [v: v + k] get: func [] [v]] "
           "ob3: make object! [v: 0 hits: 0 add: func [k] [v: v + k] get: func [] [v] "
           "on-change*: func [w old new] [if w = 'v [hits: hits + 1]]] "
           "ws: copy [a 1 b 2 c 3 'd 4 %e 5 #f 6] "
           "obs: reduce [make ob2 [v: 1] make object! [w: 0 V: 2 add: func [k] [V: V * 2 + k] get: does [w]] ob3 make ob2 []] ")
WORDS = ["ob2/add i", "ob3/add i", "s: s + ob2/get", "ob2/add ob3/get", "s: s + any [select ws 'c 0]",
         "s: s + any [select ws 'd 0]", "s: s + any [select ws %e 0]", "if find ws 'b [s: s + 1]",
         "if find/case ws 'B [s: s + 100]", "append lg 'w", "append lg %f", "append lg select ws #f",
         "if 'a = first ws [s: s + 1]", "s: s + either error? try [s / 0] [1] [2]",
         "zz-k: 0 while [zz-k < 3] [zz-k: zz-k + 1 ob2/add 1]", "s: s + index? any [find ws 'c ws]",
         "foreach o obs [o/add i]", "foreach o obs [s: s + o/v]", "foreach o obs [o/v: o/v + 1]",
         "foreach o obs [s: s + o/get]",
         # Methods called inside expressions: right of an operator, as a
         # native's argument, as another method's.
         "s: s + ob3/get", "append lg ob2/get", "s: s - ob2/get + ob3/get", "s: s + ob2/add ob2/get"]
WORDS_HOSTILE = ["ob2: ob3", "ob2: make ob2 [v: 100]", "ob2/add: func [k] [v: v - k]", "ob2/add: :g",
                 "append ws [z 9]", "clear ws", "ws: copy [c 7]", "poke ws 5 'a", "poke ws 1 3",
                 "ob3/on-change*: func [w o n] [clear ws]", "recycle 0", "zz-big",
                 "obs/1: make object! [get: 1 v: 7 add: func [k] [v: k]]", "reverse obs",
                 "obs/2/add: func [k] [obs: reduce [ob3]]", "append obs make obs/1 [v: 0]",
                 "ob2/get: 7", "ob2/get: does [s]", "poke body-of get in ob2 'get 1 2",
                 "poke body-of get in ob3 'get 1 'i", "ob3/v: {t}"]


def body_loop(r, body):
    """A loop running `bod` (the block holding `body`) a few times, or a
    repeat whose own block is `body` written in place; `loop` runs `bod`
    with `i` fixed."""
    n = r.randint(2, 6)
    return r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod",
                     "repeat i %d [%s]" % (n, body), "i: 2 loop %d bod" % n])


def mixed_statements(r, uses, hostile, least, most):
    """Statements drawn from `uses`, about a quarter of them one of `hostile`
    run in one round only."""
    stmts = []
    for _ in range(r.randint(least, most)):
        if r.random() < 0.25:
            # (Now and then after a store in its block.)
            before = "s: s + 1 " if r.random() < 0.3 else ""
            stmts.append("if i = %d [%s%s]" % (r.randint(1, 4), before, r.choice(hostile)))
        else:
            stmts.append(r.choice(uses))
    return stmts


def kind_methods_words(r):
    stmts = mixed_statements(r, WORDS, WORDS_HOSTILE, 2, 5)
    return OBJECTS + bounded_loop(r, " ".join(stmts)) + " reduce [ob2/v ob3/v ob3/hits ws collect [foreach o obs [keep o/v]]]"


# Errors raised at every depth under a `try` in the loop body: by natives,
# paths, the interpreter, the library, functions a few calls down, sort
# comparators, parse actions and change handlers; caught by try, try/all and
# attempt, in bodies that change themselves, rebind the functions that raise,
# collect, and leave by break and throw.
ERRORS = ("zz-z: 0 zz-t: {x} ze: func [y] [y / zz-z] ze2: func [y] [1 + ze y] "
          "ze3: func [y] [either y > 2 [ze2 y] [do make error! {deep}]] "
          "zw: make object! [v: 0 on-change*: func [w o n] [if n = 5 [1 / 0]]] "
          "zrec: func [y] [if y > 0 [try [zrec y - 1]] ze y] "
          "zz-err: make error! [type: 'user id: 'message arg1: {left}] "
          "zz-obj: make object! [m: func [y] [remainder y zz-z]] "
          "zt: func [y [integer!] /with w [integer!]] [y] ")
RAISERS = ["i / 0", "s / zz-z", "ze i", "ze2 i", "ze3 i", "to integer! zz-t", "ob/nope", "bl/99/x", "zz-undef",
           "cause-error 'script 'expect-arg [p q r]", "do make error! {boom}", "zrec 3",
           "sort/compare copy [3 1 2] func [p q] [p / zz-z]", "parse [1 2] [some [integer! (ze i)]]",
           "zw/v: 5", "make error! [type: 'math id: 'overflow arg1: (1 / 0)]", "s: s + ze2 i",
           "foreach zz-x [1 2] [ze zz-x]", "divide i zz-z", "remainder s zz-z", "i % zz-z", "do zz-err",
           "cause-error 'user 'message [i]", "reduce [i i / zz-z]", "zz-obj/m i",
           "i + zz-t", "zz-t + i", "first none", "zt zz-t", "zt/with i zz-t", "zt first none",
           "sort/compare copy [3 1 2] func [p q] [p + zz-t]", "apply :zt [zz-t]",
           "$1 / 0", "remainder $3 zz-z", "poke copy [1] i + 1 0", "poke tail bl -1 i", "to float! zz-t"]
ERRORS_HOSTILE = ["ze: func [y] [y * 2]", "ze2: :ze3", "recycle 0", "zz-big", "zz-z: 1", "zz-z: 0",
                  "poke zz-b 1 quote s:", "append zz-b [n: n + 1]", "clear skip zz-b 6", "zw/v: 0",
                  "error?: func [v] [append lg mold/flat :v error! = type? :v]", "error?: :none?",
                  "try: :attempt", "none?: func [v] [append lg mold/flat :v none! = type? :v]"]


# Changes of the protected block `pb`, the block of the body's `catch` or
# `try` (cells 5 and 6 of `bod`), and rebindings of the two natives: made
# by the body around the statement, and (the stores the plan takes) from
# inside the block.
PROTECT_HOSTILE = ["poke pb 3 '-", "poke pb 4 2.5", "poke pb 4 'zz-undef", "poke pb 1 first [c:]",
                   "append pb [n: n + 1]", "append pb [break]", "append pb [throw 9]", "insert pb [a: a + 1]",
                   "clear pb", "remove pb", "reverse pb", "poke bod 5 'try", "poke bod 5 'catch",
                   "poke bod 6 [s: s + 100]", "catch: func [blk] [do blk]", "try: func [blk] [1]",
                   "catch: :try", "try: :catch", "catch: :zz-if", "set '+ :-", "a: \"t\"", "a: 2147483647",
                   "recycle", "zz-big", "unset 'b"]
PROTECT_INSIDE = ["pb/3: '-", "pb/4: 2.5", "pb/4: 'zz-undef", "pb/1: c", "pb/2: 'n", "catch: :try", "catch: 5",
                  "try: 5",
                  "try: :catch", "a: \"t\"", "a: 2147483647", "b: none", "s: s / 0"]


def kind_protected(r):
    """Loops whose body runs `catch [...]` or `try [...]` as a statement,
    while the body changes that block in place (from inside it too),
    rebinds catch, try and the operators, and the block raises or throws
    part-way through."""
    gen = Gen(r, INTS, ARITH * 3 + DIVIDE, hostile=PROTECT_HOSTILE, calls=r.random() < 0.4)
    parts = [gen.target() + ": " + gen.expression(), gen.statements(False)]
    if r.random() < 0.6:
        inside = "if i = %d [%s]" % (r.randint(1, 4), r.choice(PROTECT_INSIDE))
        parts.insert(r.randint(0, 2), inside if r.random() < 0.7 else inside[inside.index("[") + 1:-1])
    word = r.choice(["catch", "try"])
    # (The natives given back after the statement, now and then, so that a
    # block that rebinds its own native's word runs again as planned.)
    restore = " catch: :zz-c try: :zz-t" if r.random() < 0.5 else ""
    body = "s: s + 1 %s [%s]%s %s" % (word, " ".join(parts), restore, gen.body(r.randint(1, 3)))
    n = r.randint(2, 6)
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod",
                     "repeat i %d [repeat j 2 bod]" % n, "zz-f: func [] [repeat i %d bod] zz-f" % n])
    code = "zz-if: :if zz-c: :catch zz-t: :try bod: [%s] pb: bod/6 %s s" % (body, loop)
    return ERRORS + "catch [%s] n s" % code


def kind_errors(r):
    gen = Gen(r, INTS, ARITH)
    stmts = []
    for _ in range(r.randint(1, 4)):
        raiser = r.choice(RAISERS)
        k = r.random()
        if k < 0.3:
            stmts.append("if error? zz-e: try [%s %s] [n: n + 1 append lg reduce [zz-e/id zz-e/where mold/flat "
                         "zz-e/near mold/flat zz-e/arg1]]" % (gen.body(r.randint(0, 2)), raiser))
        elif k < 0.45:
            stmts.append(r.choice(["s: s + either error? try [%s] [1] [2]", "if not error? try [%s] [s: s + 3]",
                                   "if error? try [%s] [n: n + 1]", "append lg none? try [%s]",
                                   "append lg error? try [i: i + 0 %s]"]) % raiser)
        elif k < 0.55:
            stmts.append("append lg attempt [%s]" % raiser)
        elif k < 0.65:
            stmts.append("zz-e: try/all [%s] append lg zz-e/id" % raiser)
        elif k < 0.75:
            stmts.append("if i = %d [%s]" % (r.randint(1, 4), r.choice(ERRORS_HOSTILE)))
        elif k < 0.85:
            stmts.append("if i = %d [%s]" % (r.randint(2, 5), r.choice(["break", "throw i", "continue"])))
        elif k < 0.92:
            # A block that fails its first runs (a zero divisor), then not:
            # walked once its plan gave it up, planned again later; changed
            # in place and recycled under it now and then.
            tb = r.choice(["zz-k / zz-d", "s: s + (zz-k // zz-d)", "zz-k + 1 zz-k / zz-d"])
            runner = r.choice(["try/all zz-tb", "try zz-tb", "catch zz-tb", "attempt zz-tb", "try [%s]" % tb,
                               "catch [%s]" % tb, "either error? try [%s] [0] [1]" % tb])
            hostile = r.choice(["", "if zz-k = %d [zz-tb/1: 'i]" % r.randint(5, 30),
                                "if zz-k = %d [recycle]" % r.randint(5, 30),
                                "if zz-k = %d [zz-d: 0]" % r.randint(10, 30)])
            stmts.append("zz-tb: [%s] repeat zz-k %d [zz-d: either zz-k < %d [0] [1] %s "
                         "zz-v: %s append lg either error? :zz-v [zz-v/id] [:zz-v]]" %
                         (tb, r.randint(12, 45), r.randint(2, 8), hostile, runner))
        else:
            stmts.append(gen.statement())
    body = " ".join(stmts)
    loop = "zz-b: [%s] %s" % (body, bounded_loop(r, "do zz-b" if r.random() < 0.3 else body))
    if "zz-b" in body and "do zz-b" not in loop:
        loop = "zz-b: [%s] %s" % (body, bounded_loop(r, "do zz-b"))
    return ERRORS + "catch [%s] n" % loop


# Natives and actions called with every kind of argument, choosing blocks
# that are one plain expression (taken without their walk) or searching
# blocks of values of many datatypes, while the body rebinds the words and
# operators those blocks use, changes the cases block and the searched block
# (some from inside the very argument), recycles in an argument and makes a
# native of a narrower spec on select's slot.
CHOSEN = ("cs: copy [1 [s + 1] 2 [n] 3 [s * 2] 4 [a - c]] "
          "vs: copy [a 1 1.0 2 $1 3 \"a\" 4 A 5 #a 6 %a 7 'a 8 integer! 9 [1] 10 0 11] "
          "cas: copy [i > 4 [1] i < 2 [a + 1] b > a s * 2 true [n]] "
          "tb: copy [a * 2] ")
CHOSEN_USES = ["s: s + switch i [1 [10] 2 [s - 1] 3 [a + b]]", "s: s + switch/default i cs [0]",
               "s: s + either i > 2 [a * 2] [c]", "n: case [i < 2 [n + 1] i < 3 [s] true [0]]",
               "s: s + any [select vs 'a 0]", "s: s + any [select vs 1.0 0]", "s: s + any [select vs $1 0]",
               "s: s + any [select vs \"A\" 0]", "s: s + any [select/case vs \"A\" 0]",
               "s: s + any [select vs integer! 0]", "s: s + any [select/only vs [1] 0]",
               "s: s + any [select vs 0 -1]", "s: s + index? any [find vs #a vs]",
               "s: s + any [select vs (recycle 0 'a) 0]", "s: s + any [select (append vs 'z vs) 'z 0]",
               "s: s + any [select vs (clear skip vs 4 'a) 0]", "n: n + length? vs",
               "s: s + either error? try [switch i [1 [s / 0] 2 [zz-nothing]]] [1] [0]",
               "append lg pick vs i", "if i = 2 [s: s + case [find vs 'a [a] true [b]]]",
               "append lg reduce [s + 1 n a * c i]", "append lg reduce [n (n: n + 1) n * 2 i]", "n: n + case [a > 5 [1] s + a > 10 b true 0]",
               "append lg reduce [vs/:i i - 1 (vs: next vs) vs/:i]",
               "s: s + case cas", "n: n + case [i > 9 [1] a > 2 [n] i < 3 [s - 1] true [a * 2]]",
               "n: n + case [i > 9 [1] (i > 2) [2] true [3]]", "append lg case [i > 3 'x i > 1 [s + 1]]",
               "append lg case [i > 9 [1] i > a 'x]", "s: s + any [case [i > 9 [1] i < 3 [zz-nothing]] 0]",
               "if all [i > 1 a < 3 (n: n + 1) n > 2] [s: s + 1]", "n: n + any [i > 3 a > 9 none s]",
               "append lg all [i < 4 a + i i * 2 > s]", "s: s + any [i > 9 i < 0 (zz-nothing) 0]",
               # Type tests and not, negative?, positive? as conditions.
               "n: n + case [number? a [1] true [2]]", "s: s + either not i > 2 [1] [0]",
               "if negative? a - 3 [n: n + 1]", "append lg all [integer? a not negative? a]",
               "n: n + any [case [series? a [1] not a [2]] 0]", "if any [string? a positive? i - 2] [s: s + 1]",
               "append lg case [number? :a [a] not number? a [0]]", "unless positive? i [s: s + 1]",
               # negative?, positive? and not of a word alone, a word after it.
               "if negative? a [n: n + 1]", "append lg all [integer? a positive? a]",
               "s: s + either positive? a [1] [0]", "append lg negative? a n: n + 1",
               "c: positive? s append lg c", "if not c [n: n + 1]", "append lg not a",
               # try and catch of a block one plain expression, or of one
               # the loop changes.
               "s: s + try [a * 2]", "n: n + catch [s - i]", "append lg try [length? vs]", "s: s + try tb",
               "n: catch [n + a]", "append lg catch tb",
               # case's pairs each a condition and a block of one
               # expression: leaf calls, nested cases, many pairs.
               "s: s + case [i > 4 [a + 1] i < 2 [s * 2] true [n - 1]]",
               "append lg case [i < 3 [length? vs] a > 2 [i * 2]]",
               "s: s + case [i > 2 [case [a > 1 [a] true [0]]] true [1]]",
               "append lg case [i = 1 [1] i = 2 [a] i = 3 [s + n] i = 4 [c] i = 5 [b * 2] true [0]]",
               "n: n + case [number? a [a] true [either i > 2 [1] [2]]]"]
CHOSEN_HOSTILE = ["a: 2147483647", "a: 2.5", "a: \"t\"", "set '+ :-", "set '+ :zz-plus", "poke cs 2 [zz-nothing]",
                  "poke cs 4 [n]", "append cs [5 [1]]", "clear cs", "vs: copy [a 9]", "insert vs 'A",
                  "select: make native! [series [series!] value]", "select: :zz-select", "recycle 0", "zz-big",
                  "switch: :zz-switch", "unset 'n", "n: 0", "poke cas 2 '<", "poke cas 4 [zz-nothing]",
                  "poke cas 7 'i", "insert cas [true [2]]", "clear skip cas 4", "set '< :>", "set '> :zz-plus",
                  "a: none", "a: -$2", "a: -0:01", "a: -1e-300", "not: :zz-negative", "number?: func [v] [v = 2]", "positive?: :zz-not",
                  "negative?: make native! [[number [integer!]] 49]", "number?: :series?",
                  "poke tb 1 'zz-nothing", "poke tb 2 '/", "poke tb 3 0", "tb: [n]", "append tb [+ 1]",
                  "try: func [b] [-1]", "catch: :zz-switch", "catch: func [b] [length? b]",
                  "a: does [1 / 0]", "try: make native! [[b [block!]] 82]", "set '= :<", "case: :zz-switch",
                  "case: func [b] [3]", "unset 'a"]


def kind_chosen_search(r):
    stmts = []
    for _ in range(r.randint(2, 4)):
        if r.random() < 0.3:
            stmts.append("if i = %d [%s]" % (r.randint(1, 4), r.choice(CHOSEN_HOSTILE)))
        else:
            stmts.append(r.choice(CHOSEN_USES))
    return (CHOSEN + "zz-plus: :+ zz-select: :select zz-switch: :switch zz-not: :not zz-negative: :negative? " +
            bounded_loop(r, " ".join(stmts)) +
            " set '+ :zz-plus select: :zz-select switch: :zz-switch reduce [s n lg cs vs cas]")


# Statements a plan cannot run (a chosen block calling a native or holding
# what the plan does not take) between statements it runs: walked alone,
# the plan going on after them unless they rebind a word, change the body,
# collect, leave or fail.
WALKED_PLAIN = ["s: s + i", "n: n + 1", "s: s * 2 - n", "n: n + s", "x: either i > 2 [s] [n]"]
WALKED_ALONE = ["x: either i > %d [append lg i] [s]", "if odd? i [append lg n]",
                "x: either i = %d [length? append lg 0] [n + 1]", "x: either even? i [:lg] [copy lg]",
                "unless i > %d [insert lg s]", "x: either i < %d [change/part lg i 1] [lg]"]
WALKED_HOSTILE = ["set '+ :-", "set '+ :zz-plus", "recycle", "break", "continue", "append 7 i", "s: \"t\"",
                  "append wb [n: n + 100]", "poke wb 1 quote n:", "lg: none", "either: :zz-if"]


def kind_walked_statements(r):
    stmts = []
    for _ in range(r.randint(3, 6)):
        k = r.random()
        if k < 0.45:
            stmts.append(r.choice(WALKED_PLAIN))
        elif k < 0.85:
            stmt = r.choice(WALKED_ALONE)
            stmts.append(stmt % r.randint(0, 5) if "%d" in stmt else stmt)
        else:
            stmts.append("x: either i = %d [%s 0] [n]" % (r.randint(1, 5), r.choice(WALKED_HOSTILE)))
    return ("zz-plus: :+ zz-either: :either zz-if: func [c a b] [if c a] lg: copy [] x: 0 "
            "wb: [" + " ".join(stmts) + "] " + bounded_loop(r, "do wb" if r.random() < 0.2 else " ".join(stmts)) +
            " set '+ :zz-plus either: :zz-either reduce [s n x lg]")


# Functions with refinements and locals called by paths naming refinements
# (`rf/dbl`, `ro/m/neg`, `rf/:flag`), by words (refinements unused) and by
# apply; mid-loop the function is redefined with other refinements, its spec
# block changed, the object's method replaced, the flag word rebound, the
# path poked, the collector run.
REFINED = ("rs: [x /dbl /add y /local t] rf: func rs [t: x if dbl [t: t * 2] if add [t: t + y] t] "
           "rg: func [x /neg /local u v] [u: x + 1 v: either neg [negate u] [u] v] "
           "ro: make object! [v: 0 m: func [k /neg /twice] [v: v + either neg [negate k] [k] "
           "if twice [v: v + k] v]] dbl: true rp: [rf/dbl] "
           # Bodies plans take whole, the frame's refinement cells read.
           "rh: func [x /neg /by k] [either neg [0 - x] [either by [x * k] [x + 1]]] "
           "rk: func [x /by k /local t] [either none? k [either by [x] [x + 2]] [k]] "
           "rn: func [x /neg /by k] [neg] rm: func [x /neg /by k /local t] [k] "
           # Bodies that set their own locals and arguments, run without a frame.
           "rj: func [x /local t u] [t: x * 2 u: t + 1 either t > 4 [u] [t]] "
           "rq: func [x /neg /local t] [x: x + 1 t: either neg [0 - x] [x] if t > 3 [t: t - 1] t] "
           # Refinements taking typed arguments, named in either order.
           "rt: func [x /by k [integer!] /add a b [integer! float!]] [either by [either add [x * k + a - b] "
           "[x * k]] [either add [a - b] [x]]] "
           # Refinements choosing negate and absolute, which refuse the
           # least integer (an overflow the walk raises): without a frame,
           # with a local set first, and of values of other datatypes.
           "ra: func [x /neg /abs /local t] [t: x either neg [negate t] [either abs [absolute t] [t]]] "
           "rb: func [x /neg] [either neg [negate x] [absolute x]] "
           # Bodies that only hand their argument to negate or absolute
           # (called over the argument's cells), one inside the other too.
           "fw: func [x] [negate x] fv: func [x] [negate absolute x] "
           "zz-ints: [5 -2147483648 -7 2147483647 0 -1 3 -2147483648 1.5 1x-2] ")
REFINED_CALLS = ["rf/dbl i", "rf/add i 3", "rf/dbl/add i a", "rf/add/dbl i (rg/neg i)", "rf i", "rg i",
                 "rg/neg i", "ro/m/neg i", "ro/m/twice/neg i", "ro/m i", "rf/:dbl i", "rf/:dbl/add i 1",
                 "apply :rf [i true false]", "apply :rf [i dbl true 2]", "apply :rg [i dbl]",
                 "rf/dbl rf/add i rg/neg 2", "do append copy rp i", "rf/add i (rg/neg i)", "rh i", "(rh i)",
                 "rh/neg i", "rh/by i 3", "rh/neg/by i 2", "rk i", "rk/by i 5", "rh rk i", "(rh i) + (rk i)", "rj i", "rq i",
                 "(rq rj i)", "rq/neg i", "rj rq/neg i", "rt/by i 2", "rt/add/by i 1 2 3", "rt/by/add i 2 1 3",
                 "rt/by i i + 1", "rt/add i i 1.5", "(rt/by i 3)", "rt/by rt/by i 2 3", "rt/add i (rh/by i 2) 1",
                 "rt/by i rk/by i 4", "rh/by i i * 2 - 1", "ra/neg i", "ra/abs 0 - i", "rb/neg i", "rb 0 - i",
                 "ra/abs/neg i", "rb/neg ra/neg i", "(rb ra/neg i)", "fw i", "fv 0 - i", "fw fv i", "rb/neg fw i"]
# Calls that meet the least integer now and then: their errors kept in lg.
REFINED_LEAST = ["try [ra/neg pick zz-ints i]", "try [ra/abs pick zz-ints i]", "try [rb/neg pick zz-ints i]",
                 "try [rb pick zz-ints i]", "try [ra pick zz-ints i]", "try [s: s + rb/neg pick zz-ints i]",
                 "attempt [rb/neg pick zz-ints i + 1]", "try [fw pick zz-ints i]", "try [fv pick zz-ints i]",
                 "try [s: s + fv pick zz-ints i]"]
# Calls the function refuses (or whose arguments run short: the statement
# after one may be its argument, so no statement here gives a value that
# depends on the run, as recycle's count of the heap would).
REFINED_ERRORS = ["rf/nope i", "rf/add i", "(rf/dbl/dbl i)", "rf/1 i", "rt/by i 1.5", "rt/add/by i 1 \"b\" 2",
                  "rt/by/by i 2 3"]
REFINED_HOSTILE = ["rf: func [x /dbl /neg] [either neg [negate x] [x + 100]]", "rf: :rg", "rg: :rf",
                   "append rs [/extra]", "clear rs", "insert rs [/first]", "dbl: not dbl", "dbl: none",
                   "ro/m: func [k /neg /twice] [k * 1000]", "ro/m: :rg", "ro: make ro [v: 7]",
                   "poke rp 1 'rf/add", "poke rp 1 'rg/neg", "poke rp 1 'ro/m/neg", "recycle 0", "zz-big",
                   "rf: func rs [x]", "rg: func [x /neg] [return x * 3]",
                   "rh: func [x /by k /neg] [either neg [x] [either by [k] [x - 1]]]", "rh: :rk", "rk: :rh",
                   "rk: func [x /by k /local t] [either by [k] [x + 7]]", "rh: func [x] [x + 50]",
                   "rj: func [x /local t u] [t: x u: t + 1 s: s + 1 u]", "rj: :rq", "rq: :rj",
                   "rq: func [x /neg /local t] [t: x * 1073741824 t + t]",
                   "rt: func [x /add a b /by k] [either add [a * 10 + b] [either by [k - x] [x]]]",
                   "rt: func [x /by k [float!] /add a b] [x]", "rt: :rh", "rt: :append", "rt: :rk",
                   "negate: :absolute", "absolute: func [v] [v * 10]", "poke zz-ints i 4", "poke zz-ints i 1.5",
                   "rb: func [x /neg] [either neg [x] [negate x]]", "ra: :rb", "rb: :ra", "absolute: :negate",
                   "poke pick body-of :ra 5 1 'absolute", "poke body-of :rb 3 [negate x + 1]",
                   "poke body-of :fv 2 'negate", "fw: :fv", "fw: func [x] [absolute x]"]

# Changes of the path `zz-b/4`: the path of the call a named loop block starts with.
PATH_POKES = ["poke zz-b/4 1 'rg", "poke zz-b/4 1 'rh", "poke zz-b/4 2 'neg", "poke zz-b/4 2 'dbl",
              "poke zz-b/4 2 in ro 'neg", "poke zz-b/4 2 'twice", "remove next zz-b/4", "append zz-b/4 'neg",
              "remove back tail zz-b/4", "change zz-b/4 'ro", "poke zz-b/4 1 'rt", "poke zz-b/4 2 'by"]


def kind_refinements(r):
    stmts = []
    for _ in range(r.randint(2, 5)):
        k = r.random()
        call = r.choice(REFINED_ERRORS if r.random() < 0.04 else REFINED_CALLS)
        if k < 0.25:
            stmts.append("if i = %d [%s]" % (r.randint(1, 4), r.choice(REFINED_HOSTILE)))
        elif k < 0.7:
            stmts.append("s: s + " + call)
        else:
            # (Now and then the refinement cells themselves, false and none.)
            pick = r.random()
            stmts.append("append lg " + (r.choice(["rn i", "rm i", "rn/neg i"]) if pick < 0.2 else
                                         r.choice(REFINED_LEAST) if pick < 0.45 else call))
    if r.random() < 0.35:
        # The loop's block named, its first call's path changed in place by
        # the rounds: another head, a refinement's word bound elsewhere or
        # spelt otherwise, an element removed or added.
        first = r.choice(["rh/neg i", "rg/neg i", "rf/dbl i", "ro/m/neg i", "rh/neg/by i 2", "rt/by i 2",
                          "rh/by i 3"])
        for _ in range(r.randint(1, 3)):
            stmts.insert(r.randint(0, len(stmts)),
                         "if i = %d [%s]" % (r.randint(1, 5), r.choice(PATH_POKES)))
        return (REFINED + "zz-b: [s: s + %s %s] repeat i %d zz-b" % (first, " ".join(stmts), r.randint(2, 7)) +
                " reduce [ro/v rs zz-b]")
    return REFINED + any_loop(r, " ".join(stmts)) + " reduce [ro/v rs]"


# Function bodies whose conditions are type tests of their arguments, or
# any and all of those and of comparisons, and whose chosen blocks negate
# or take the absolute value (run without a frame), called with values of
# many datatypes (negate refuses a char!, the least integer overflows, a
# comparison refuses a string), some reading locals that a call set (tg,
# th: the call's value of any datatype); mid-loop the predicates, negate and a
# datatype's word are rebound, the functions redefined, a body's block of
# `all` given a function that is seen, the collector run.
TESTED = ("tn: func [x] [either integer? x [negate x] [x]] "
          "tp: func [x /neg] [if pair? x [x: absolute x] either neg [negate x] [x]] "
          "tk: func [x] [unless number? x [return 0] if negative? x [return negate x] x] "
          "tl: func [x /local y z] [y: x * 2 z: y + 1 either z > 5 [z - y] [y]] "
          "tr: func [x /local y z] [z: y y: 0 if x > 2 [y: x] reduce [y + 1 z]] "
          "ta: func [x /local d] [unless any [number? x money? x time? x] [return x] "
          "d: all [not char? x negative? x] either any [d x = 0] [0] [x]] "
          "zz-tc: func [v] [append lg 'c true] "
          "tb: func [x] [if all [integer? x x > 1 x < 4] [return x * 10] any [all [pair? x x] 0]] "
          "tm: func [a b /local r up] [r: a % b up: b > 0 either all [a + r = either up [a - b] [a + b] "
          "0 < either up [r + r - b] [r + r + b]] [either up [r - b] [r + b]] [r]] "
          "tq: func [x] [all [x + 1 = either x > 2 [x + 1] [x] any [if x > 3 [x * 2] unless x < 0 [none] x]]] "
          "zz-either: :either zz-op: make op! func [a b] [either a > b [a - b] [b - a]] "
          "zz-opb: func [a [integer!] b] [a * 10 + b] zz-opt: make op! :zz-opb "
          "zz-it?: func [value] compose [(:equal?) integer! (:type?) :value] "
          "tz: func [x] [if zz-it? x [return x + 1] either zz-it? :x [0] [-1]] "
          "zz-flip: does [poke body-of :zz-it? 2 'char!]  zz-ib: body-of :zz-it? "
          "tw: func [x] [either all [not zz-it? x not char? x] [1] [either any [not zz-it? :x x = 0] [2] [3]]] "
          "tg: func [x /local r] [r: tn x either any [x - r = x r + 1 = 2] [0] [r]] "
          "th: func [x /local r s] [r: tk x s: tn r r * 2 + s] "
          # Conditionals taken as values whose chosen blocks call functions
          # and natives or hold conditionals of their own.
          "tc: func [x /local y] [y: either x > 2 [tn x] [absolute x - 5] "
          "y + either y > 1 [either y > 4 [y * 10] [tn y]] [if y < -1 [tl y]]] "
          "td: func [x] [either integer? x [unless x > 3 [length? tv]] [either string? x [x] [th 2]]] "
          # Conditionals taken as values whose condition is a type test or
          # a call nobody sees.
          "te: func [x /local y] [y: either zz-it? x [x + 1] [0] "
          "y + either tail? tv [1] [either not pair? x [2] [either zero? length? x [3] [4]]]] "
          # A type test whose argument takes some datatypes only (the
          # others are its call's error), and a body testing it.
          "zz-nt?: func [value [integer! pair! char!]] compose [(:equal?) pair! (:type?) :value] "
          "tx: func [x] [either all [not zz-nt? x number? x] [x + 1] [0]] "
          "tv: [3 -4 2.5 1x-2 \"s\" -$1 -1:00 #\"a\" -2147483648 none] ")
TESTED_CALLS = ["tn i", "tn i - 5", "tp i", "tp/neg i", "tk i - 3", "tn pick tv i", "tp pick tv i",
                "tp/neg pick tv i", "tk pick tv i", "tn tk i - 4", "either string? pick tv i [1] [tn i]",
                "tl i", "tl pick tv i", "tl tn i", "tr i", "tr pick tv i", "ta i - 2", "ta pick tv i",
                "tb i", "tb pick tv i", "tb ta i - 3", "any [tb i i]", "all [integer? i ta i]",
                "tm i - 4 3", "tm i -3", "tm pick tv i 2", "tq i", "tq pick tv i", "tq tm i 3",
                "mod pick tv i 3", "i - 4 // -3", "modulo i * 1000 7", "(i // 3)", "i // -2 + 1",
                "(i zz-op 3)", "i zz-op 2 * 3", "(i zz-opt 2)", "tn i zz-op 5", "(i - 3 zz-op 1)",
                "tz i", "tz pick tv i", "zz-it? i", "either zz-it? pick tv i [1] [2]",
                "tw i", "tw pick tv i", "all [not zz-it? pick tv i not pair? pick tv i]",
                "tg i", "tg pick tv i", "th i - 2", "th pick tv i", "tg th i",
                "tc i", "tc i - 4", "tc pick tv i", "td i", "td pick tv i", "tc td i",
                "either i > 2 [tc i] [td i]", "1 + either odd? i [tn i] [length? tv]",
                "te i", "te pick tv i", "2 * either tail? tv [1] [tn i]", "1 + either zz-it? i [tn i] [0]",
                "either not string? tv [te i] [0]", "either tk i - 2 [tn i] [0]", "1 + either tq i [1] [2]",
                "either (tb i) = 0 [tl i] [i]", "integer? pick tv length? tv", "not series? pick tv i + 1",
                "1 + either number? pick tv i [tn i] [0]", "any [pair? pick tv i zz-it? pick tv i]",
                "zz-nt? pick tv i", "tx i", "tx pick tv i", "tx i - 3 * 1x1"]
# Type tests as the loop's own conditions and operands.
TESTED_STATEMENTS = ["if zz-it? i [append lg i]", "lg: either zz-it? i [next lg] [back lg]",
                     "if pair? pick tv i [append lg 'p]", "unless zz-it? pick tv i [append lg 'u]",
                     "zz-ib/2: pick [pair! integer!] i % 2 + 1 if zz-it? i [lg: next lg]",
                     "if zz-it? 1 [lg: back lg] zz-ib/2: pick [integer! char!] i % 2 + 1"]
TESTED_HOSTILE = ["poke body-of :th 5 'tp", "poke body-of :tg 2 'tl", "tk: func [x] [\"k\"]", "integer!: 5", "integer!: type? 1", "pair?: :string?", "negate: :absolute",
                  "number?: func [v] [false]", "tn: func [x] [either string? x [x] [negate x]]", "tp: :tn",
                  "tk: func [x] [if integer? x [return x * 3] 0]", "recycle 0", "zz-big",
                  "tl: func [x /local y] [y: x y: y - 1 y]", "tr: :tl", "set '* :+", "negative?: :positive?",
                  "ta: func [x] [any [x 0]]", "poke third body-of :tb 1 'zz-tc", "tb: :ta",
                  "either: :if", "either: func [c t f] [append lg 'e zz-either :c t f]",
                  "poke second body-of :tq 9 [x + \"a\"]", "poke second body-of :tq 9 [zz-tc]",
                  "poke pick body-of :tm 11 5 'zz-tc", "poke pick body-of :tm 11 7 [a + \"a\"]",
                  "zz-op: make op! func [a b] [a * 100]", "zz-op: :+", "zz-op: make op! :tm",
                  "poke body-of :zz-opb 1 'b", "zz-opt: make op! func [a [string!] b] [a]",
                  "zz-op: make op! func [a b] [append lg 'op a]", "set '// :zz-op", "mod: :tm",
                  # The body of a type test changed in place, from the loop
                  # and from a function it calls.
                  "poke body-of :zz-it? 2 'pair!", "poke body-of :zz-it? 1 :not-equal?", "zz-flip",
                  "clear body-of :zz-it?", "zz-it?: :tz", "char?: :zz-it?", "zz-it?: :char?", "zz-ib/2: 'pair!", "zz-ib/2: pick [pair! integer!] i % 2 + 1",
                  # A chosen block of a value changed in place, its callee
                  # rebound.
                  "poke pick body-of :tc 6 1 'tk", "poke pick body-of :tc 7 1 'tp", "append pick body-of :td 4 [+ 1]",
                  "clear pick pick body-of :td 4 5", "poke pick pick body-of :tc 14 5 1 'zz-tc", "absolute: :negate",
                  "tn: func [x] [x + \"a\"]", "length?: func [x] [append lg 'len 1]",
                  # The condition of a conditional taken as a value: its
                  # test or call rebound or changed in place.
                  "poke body-of :te 3 'char?", "poke body-of :te 10 'head?", "tail?: :head?",
                  "tail?: func [s] [append lg 't none]", "zero?: :tail?", "pick: :at",
                  "pick: func [s n] [append lg 'pk 1]"]


def kind_tested_bodies(r):
    stmts = []
    for _ in range(r.randint(2, 4)):
        k = r.random()
        if k < 0.08:
            # Run every round: set-paths the loop's plan stores itself.
            stmts.append(r.choice(TESTED_HOSTILE))
        elif k < 0.25:
            stmts.append("if i = %d [%s]" % (r.randint(1, 4), r.choice(TESTED_HOSTILE)))
        elif k < 0.4:
            stmts.append(r.choice(TESTED_STATEMENTS))
        else:
            stmts.append("append lg " + r.choice(TESTED_CALLS))
    return TESTED + bounded_loop(r, " ".join(stmts)) + " lg"


# Natives and actions called by their words in loop bodies, alone, set to a
# word, or the right operand of an operator (`s: s + pick bl i`), which
# plans call in the walk's frames: while the body rebinds the natives'
# words and the operators, changes its own block and the blocks the natives
# read and write (some by those very natives), recycles, leaves by natives
# (break, throw), and raises errors in the natives (wrong types, none met
# by `+`, a word unset) whose `where`, `near` and call-stack depth are kept.
NATIVE_USES = ["s: s + length? bl", "s: s + pick bl 2", "s: s + pick bl i", "n: length? lg", "append lg i",
               "poke bl 1 i", "n: pick bl 3", "s: s - negate i", "s: s + index? bl", "append lg a * 2",
               "n: n + absolute c - 5", "insert lg i + 1", "s: s * length? bl", "s: s + pick [5 6 7] 2",
               "clear lg", "n: n < length? bl", "s: s + 1 + pick bl 1", "append bl2 i", "s: s + length? bl2",
               "n: to integer! 2.5", "change bl i", "s: s + a - length? lg", "f1: f1 * pick [0.5 2.0] 2",
               "n: n = pick bl 2", "append lg reduce [i]", "s: s + pick bl 9", "s: s + length? i",
               "n: pick bl \"x\"", "s: s + pick bl zz-nothing", "(recycle 0 0)", "zz-big",
               "n: select [a 1 b 2] 'b", "append lg 'w", "n: select bl 'zz", "append lg %f.txt",
               "s: s + select [a 1 b 2] 'a + 1", "n: index? find lg 'w",
               # poke alone or set to a word, stored by the plan's step:
               # past the tail, from the tail back, into a block maybe empty.
               "n: poke bl 2 i", "poke bl i i", "n: poke tail bl -1 a", "poke lg 1 i",
               # append, insert, clear, remove and put made in place when
               # they only store: a block with room or none, a head past the
               # tail, a map's key present, absent or removed.
               "remove lg", "n: remove bl2", "n: clear lg", "n: insert lg i", "n: append bl2 i", "remove tail lg",
               "put zz-m 'a i", "n: put zz-m 'b i", "put zz-m i i", "append lg select zz-m 'a", "remove/key zz-m 'a",
               "clear skip lg 2", "n: insert skip lg 9 i", "append lg length? zz-m",
               # Operators the interpreter does not compute itself: their
               # natives and actions called by their rows.
               "append lg \"a\" < \"b\"", "append lg 1x2 + i", "append lg $1 * i", "append lg 'a = 'a",
               "append lg 10 % (i + 1)", "append lg 10 % (i - 1)", "append lg \"x\" < i", "append lg 1.5 % i",
               "n: n + (3 % i)", "append lg bl = bl", "append lg true and i > 2",
               # The loop's own block changed by the native itself.
               "append bod [s: s + 1]", "clear skip bod 3", "poke bod 1 first [n:]", "reverse bod",
               # A chosen block of statements ending in a native's call.
               "if i > 1 [n: n + 1 append lg i]", "either odd? i [s: s + 1 poke bl 1 i] [n: n - 1 s: s + 2]",
               "unless i = 3 [s: s + a n: pick bl 2]", "if i > 0 [a: a + 1 n: n * 2 insert lg a]",
               "either i > 2 [n: i append bod [n: n + 1]] [s: s + 1 clear skip bod 5]"]
NATIVE_HOSTILE = ["zz-grow", "pick: :select", "length?: func [x] [7]", "length?: :index?", "set '+ :-", "set '+ :zz-plus",
                  "poke bod 2 'n", "poke bod 4 'index?", "append bod [n: n + 1]", "clear skip bod 4",
                  "bl: copy [1]", "bl: 5", "unset 'bl", "append: :insert", "poke: func [a b c] [a]",
                  "bod/1: first [n:]", "break", "throw i", "continue", "(recycle 0 0)", "zz-big",
                  "c: 2.5", "a: \"t\"", "lg: next lg",
                  # A native (do) putting an operator right after its own
                  # statement, alone and set to a word: the look after the
                  # call applies it.
                  "do zz-op", "n: do zz-op",
                  # poke's value an operator set to a word (the next
                  # statement's word may be it), or unset.
                  "n: poke bl 1 :+", "poke bl 1 ()", "n: poke bl 1 ()",
                  # The series those write made one they may not write in
                  # place (a hash!, a map's key unset), their words rebound.
                  "lg: make hash! [1 2]", "zz-m: make map! [b 2]", "remove skip bod 5", "remove: :clear",
                  "put: :append", "clear: func [s] [s]", "insert: :append", "bl2: tail bl2"]
NATIVE_PRELUDE = ("zz-plus: :+ zz-natives: reduce [:pick :length? :append :poke :index? :insert :remove :clear :put] "
                  "zz-put: does [set [pick length? append poke index? insert remove clear put] zz-natives] "
                  "zz-m: make map! [a 1 b 2] "
                  "zz-op: [insert skip find bod [do zz-op] 2 [* 2] 7] ")


def natives_program(r, prelude, uses, hostile, restore):
    """A loop over a body of `uses` and `hostile` statements, under a try
    whose error is kept; `restore` puts the natives back after it."""
    body = " ".join(mixed_statements(r, uses, hostile, 1, 5))
    loop = body_loop(r, body)
    return (prelude + "bod: [%s] zz-e: try [catch [%s]] %s "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [s n lg bl mold bod]" % (body, loop, restore))


# A native's arguments that are global words or values written in the
# code, which the plan's step reads as it tests their types: the words
# change datatype from round to round (to a float, a block, an error, a
# paren, a function, a native, an op!, unset), the word after an argument
# becomes an op!, an argument's paren sets the word another argument reads,
# the native's word is rebound; as statements of their own, set to a word,
# a conditional's chosen block and a loop's count.
READ_USES = ["append lg xa", "insert lg xa", "poke bl xc xa", "n: pick bl xc", "n: max xa xc",
             "append lg xa w2 i", "n: min xa xc w2 1", "x: append lg xa", "append lg $2", "append lg <t>",
             "append lg 1-Jan-2020", "append lg %f.txt", "append lg /ref", "n: copy xb", "append lg xb",
             "either odd? i [append lg xa] [insert lg xc]", "if i > 1 [append lg xa]",
             "unless i = 2 [poke bl xc xa]", "either i > 2 [n: max xa xc] [n: 0]", "if i < 4 [append lg xa w2 i]",
             "poke bl (xc: 1 + (i // 3)) xa", "append lg xa (xa: i * 10)", "append lg (xa: i + 1) xa",
             "repeat j xc [append lg xa]", "append lg xc repeat j xc [s: s + j]", "n: max xa (xa: 7)",
             "append lg :xa", "n: pick xb xc", "append/only lg xa", "n: copy/part xb xc", "x: append/only lg xa",
             "append/dup lg xa xc w2 1", "n: find/case xb xa", "append/only lg (xa: i + 1) xa",
             "n: copy/part xb (xc: 1 + (i // 3))", "s: s + length? copy/part xb xc",
             "if i > 1 [append/only lg xa]", "either odd? i [n: copy/part xb xc] [n: 0]",
             "unless i = 2 [append/dup lg xa xc w2 1]"]
READ_HOSTILE = ["zz-grow", "xa: 2.5", "xa: [q]", "xa: func [] [7]", "xa: :negate", "xa: make op! :add", "unset 'xa",
                "xa: try [1 / 0]", "xa: 'w", "xa: first [(1 + 1)]", "xc: 1.5", "xc: :xa", "xc: 9",
                "w2: make op! :add", "w2: make op! func [a b] [a * b]", "w2: :negate", "xa: none",
                "xb: \"str\"", "xb: make object! [a: 1]", "recycle 0", "zz-big", "append: :insert",
                "poke: func [a b c] [a]", "max: :min", "set 'xa func [] [set 'xa 3 1]", "unset 'w2",
                "xa: i", "max: make native! [[a [integer!] b [integer!]] 51]", "lg: next lg"]
READ_PRELUDE = ("xa: 1 xb: [1 2 3] xc: 2 w2: 0 zz-reads: reduce [:append :insert :poke :max :min] "
                "zz-reads-put: does [set [append insert poke max min] zz-reads] ")


def kind_read_arguments(r):
    return natives_program(r, READ_PRELUDE, READ_USES, READ_HOSTILE, "zz-reads-put")


# A function's arguments and locals as a native's arguments in its loop's
# body (read by the native's step where a global word would be), while the
# loop gives them values that are functions, operators, unset, of another
# datatype, sets one in a paren another argument reads, and recycles.
LOCAL_USES = ["append lg x", "insert lg y", "append lg x + 1", "n: pick bl y", "append lg copy/part t y",
              "append lg find t x", "lg: change/part lg y 1", "poke bl y x", "append/only lg x", "n: max x y",
              "append lg x append lg y", "s: s + length? t", "append lg x (x: i)", "append lg (y: i) y",
              "either odd? i [append lg x] [insert lg y]", "if i > 1 [n: copy/part t y]"]
LOCAL_HOSTILE = ["x: :print", "x: none", "unset 'x", "y: 2.5", "y: 'w", "x: make op! :add", "y: 1", "x: \"o\"",
                 "recycle 0", "t: 5", "y: func [] [2]", "x: [a b]", "set 'x 7", "lg: head lg", "t: tail t",
                 "break", "y: -1"]


def kind_local_arguments(r):
    body = " ".join(mixed_statements(r, LOCAL_USES, LOCAL_HOSTILE, 1, 4))
    return ("zz-lf: func [x y /local t] [t: copy \"hello-world\" %s reduce [:x :y t]] "
            "set/any 'zz-e try [zz-lf 1 2] "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [s n lg bl]" % bounded_loop(r, body))


def kind_native_calls(r):
    return natives_program(r, NATIVE_PRELUDE, NATIVE_USES, NATIVE_HOSTILE, "zz-put set '+ :zz-plus")


# Calls that nobody can see (leaf calls: length?, pick by an integer, the
# position actions, zero?, not, type?, the signs, absolute ...), which plans
# and the walk make without a frame as operands and conditions,
# alone or in expressions, and function bodies of one such call (first,
# last, a frameless function's): on blocks, strings, binaries, parens, a
# block whose head is past its tail, then on values the call refuses or
# that make it no leaf call (an object, a port-less map, an integer, a
# char index), while the body rebinds the natives' and functions' words,
# recycles and changes its own block; errors keep their `where`, `near`
# and call-stack depth.
LEAF_USES = ["append lg pm next bl", "n: pm pa", "append lg fa f1", "s: s + fa i - 2", "s: s + length? bl", "s: s + length? tx", "n: tail? bl", "n: head? next tx", "s: s + index? bl",
             "n: next bl", "n: back tail tx", "s: s + pick bl i", "s: s + pick bl 2 * i", "n: pick tx i",
             "n: pick bn 1", "s: s + pick bn i", "s: s + first bl", "n: last tx", "s: s + length? pa",
             "n: zero? s - 3", "n: zero? f1", "n: at bl i", "n: skip tx i - 2", "s: s + length? hp",
             "n: pick hp 1", "n: tail? hp", "s: s + fl bl", "n: fp tx i", "s: s + index? n",
             "n: length? bl length? tx", "s: s + (length? bl) * 2", "s: s + length? bl + i",
             "append lg pick bl i", "append lg zero? i - 2", "n: n = pick bl i", "s: s + pick bl 9",
             "s: s + pick bl length? bl", "n: at next tx length? bl", "n: pick tx index? tx",
             "s: s + pick bl length? next bl", "n: (length? tx) + pick bl length? bl", "n: skip bl length? tx",
             "s: s + (length? bl) + pick bl index? next bl", "n: zero? pick bl length? bl",
             "n: not tail? bl", "n: type? bl", "n: fs kb kk", "n: ff tx nd", "s: s + pw bl", "n: pw tx",
             "n: ff kb kk", "x: pw bl", "n: select kb 'b", "s: s + select kb 'a", "n: find kb 'd", "n: type? 'q",
             "n: same? 'b kk", "n: select kb 'b kk", "s: s + absolute i - 5", "n: absolute f1", "n: negative? i - 3",
             "n: even? i", "n: max i 2", "n: same? bl bl", "if tail? bl [n: 1]",
             "n: either zero? length? bl [1] [2]", "n: either i > 2 [absolute i - 9] [0]",
             "n: either tail? bl [1] [pick bl 1]", "s: s + either head? next tx [i] [2]",
             "n: if not tail? bl [i]", "s: s + either zero? pick bl i [0] [1]", "n: unless block? tx [i]",
             "n: either string? tx [length? tx] [0]",
             "n: any [tail? bl i]", "n: all [not tail? bl pick bl i]", "n: case [head? bl [1] true [2]]",
             # find of text in a string, as a search loop and a condition.
             "n: find tx nd", "s: s + index? any [find tx nd tx]", "if find tx \"c\" [s: s + 1]",
             "n: either i > 2 [find tx :nd] [find tx \"E\"]", "n: find next tx cs",
             "zz-p: tx while [zz-p: find zz-p nd] [s: s + 1 zz-p: skip zz-p 1]",
             # while's conditions of such calls, alone or set to a word.
             "zz-p: bl while [not tail? zz-p] [s: s + 1 zz-p: skip zz-p 1]",
             "zz-j: 1 while [zz-j <= length? bl] [zz-j: zz-j + 1 s: s + 1]",
             "zz-j: 0 while [n: pick bl zz-j + 1] [zz-j: zz-j + 1 if zz-j > 20 [break]]",
             "zz-p: tx while [zz-p: find zz-p \"c\"] [zz-p: change/part zz-p \"C\" 1 s: s + 1]",
             "s: s + length? any [find tx nd \"\"]",
             # a search's condition read from a copy of its cells: the block
             # changed by the body (its set-word, its native, an operator
             # after it, a cell taken away), a get-word argument, no
             # set-word, the searched word unset, a function's locals.
             "zz-wc: copy [zz-p: find zz-p nd] zz-p: tx zz-k: 0 while zz-wc [zz-k: zz-k + 1 if zz-k > 9 [break] "
             "zz-p: next zz-p s: s + 1 if zz-k = 2 [zz-wc/1: first [n:]]]",
             "zz-wc: copy [zz-p: find zz-p nd] zz-p: tx zz-k: 0 while zz-wc [zz-k: zz-k + 1 if zz-k > 9 [break] "
             "zz-p: next zz-p if zz-k = 1 [poke zz-wc 2 'select]]",
             "zz-wc: copy [zz-p: find zz-p nd] zz-p: tx zz-k: 0 while zz-wc [zz-k: zz-k + 1 if zz-k > 9 [break] "
             "zz-p: next zz-p if zz-k = 1 [append zz-wc [= none]]]",
             "zz-wc: copy [zz-p: find zz-p nd] zz-p: tx zz-k: 0 while zz-wc [zz-k: zz-k + 1 if zz-k > 9 [break] "
             "zz-p: next zz-p if zz-k = 2 [remove zz-wc]]",
             "zz-p: tx zz-k: 0 while [zz-p: find zz-p :nd] [zz-k: zz-k + 1 if zz-k > 9 [break] s: s + 1 zz-p: next zz-p]",
             "zz-p: tx zz-k: 0 while [find zz-p nd] [zz-k: zz-k + 1 if zz-k > 9 [break] s: s + 1 zz-p: next zz-p]",
             "zz-p: bl zz-k: 0 while [zz-p: at zz-p 2] [zz-k: zz-k + 1 if zz-k > 9 [break] s: s + 1]",
             "zz-p: tx zz-k: 0 while [zz-p: find zz-p nd] [zz-k: zz-k + 1 if zz-k > 9 [break] zz-p: next zz-p "
             "if zz-k = 2 [unset 'zz-p]]",
             "zz-p: tx zz-k: 0 while [zz-p: find zz-p nd] [zz-k: zz-k + 1 if zz-k > 9 [break] zz-p: next zz-p "
             "nd: either odd? zz-k [#\"d\"] [[x]]]",
             "zz-sw: func [t /local p k] [p: t k: 0 while [p: find p nd] [k: k + 1 if k > 9 [break] p: next p] k] "
             "s: s + zz-sw tx",
             # the same searches by a path naming refinements (find/case,
             # find/tail, both): the path poked under the loop to another
             # refinement, to one taking an argument, to another native.
             "zz-p: tx zz-k: 0 while [zz-p: find/case zz-p nd] [zz-k: zz-k + 1 if zz-k > 9 [break] s: s + 1 zz-p: next zz-p]",
             "zz-p: tx zz-k: 0 while [zz-p: find/tail zz-p :nd] [zz-k: zz-k + 1 if zz-k > 9 [break] s: s + 1]",
             "zz-p: tx zz-k: 0 while [find/case/tail zz-p nd] [zz-k: zz-k + 1 if zz-k > 9 [break] zz-p: next zz-p]",
             "zz-wc: copy/deep [zz-p: find/case zz-p nd] zz-p: tx zz-k: 0 while zz-wc [zz-k: zz-k + 1 "
             "if zz-k > 9 [break] zz-p: next zz-p if zz-k = 1 [poke zz-wc/2 2 pick [tail part nope] 1 + (i // 3)]]",
             "zz-wc: copy/deep [zz-p: find/tail/case zz-p nd] zz-p: tx zz-k: 0 while zz-wc [zz-k: zz-k + 1 "
             "if zz-k > 9 [break] if zz-k = 2 [poke zz-wc/2 1 'select]]",
             "zz-sw: func [t /local p k] [p: t k: 0 while [p: find/case p nd] [k: k + 1 if k > 9 [break] p: next p] k] "
             "s: s + zz-sw tx",
             # leaf calls among a native's arguments, by its word or a
             # path naming refinements, that call set, alone or an operand.
             "append/only lg pick bl i", "n: append lg length? tx", "s: s + length? append lg pick bl 2",
             "append lg pick bl length? bl", "insert/only lg tail? bl", "n: copy/part bl length? tx",
             "append lg at tx i", "n: find bl pick bl i",
             # select and find of a block by an integer or a word: the cells
             # met before the match compared in place, else the full search.
             "n: select kb 'b", "s: s + index? find kb 'd", "n: find kb i", "s: s + any [select kb i 0]",
             "n: select kb kk", "s: s + index? any [find bl i bl]", "if find kb 'a [s: s + 1]",
             "n: select kb 'x", "n: find kb kk", "append lg select kb #c",
             # ... and by a text: texts of its datatype decided by length and
             # bytes (ASCII letter case folded), others passed over.
             "n: select tb nd", "s: s + index? any [find tb nd tb]", "n: find tb {bB}", "if find tb nd [s: s + 1]",
             # a paren holding one leaf call, as an operand, a condition's
             # and a frameless body's.
             "n: (pick bl i) = 2", "if (length? tx) > i [n: n + 1]", "s: s + (index? bl) - (length? tx)",
             "append lg 2 * (pick bl i)", "s: s + fq bl", "n: (at tx i)",
             # find of a word in a block, alone, as a condition, in a
             # parse paren run again and again.
             "n: find wb 'y", "if find wb pick [x q w] i [s: s + 1]", "n: find next wb first [w:]",
             "parse wb [any [zz-q: any-word! (if find [x y] zz-q/1 [s: s + 1]) | skip]]",
             # parse parens of one store, made without a walk when plain:
             # a word the next round matches, a counter that may overflow.
             "parse wb [any [any-word! (s: s + 1) | skip (n: i * 2)]]", "parse tx [any [nd (s: s + i) | skip]]",
             "parse wb [any [kk (kk: n) | skip (n: i)]]",
             # a store to the word a repetition's or a search's literal
             # reads, and to another while it is planned; a repetition of
             # skip, matched at once.
             "parse tx [any [some nd (nd: tx) (s: s + 1) | skip]]", "parse tx [any [thru nd (n: i) (s: s + n)]]",
             "parse tx [any [copy zz-q some nd (nd: zz-q) | skip (s: s + 1)] any skip]",
             "parse wb [skip zz-q: any skip (n: length? zz-q)]", "parse tx [opt skip some skip (s: s + i)]",
             # blocks in a round, written there or named, run by the rounds
             # once through: one sets the word the next round's literal
             # reads, one holds a store.
             "parse tx [any [[nd (s: s + 1) | skip] opt [copy zz-q skip (nd: zz-q)]]]",
             "parse wb [any [[any-word! | skip (n: i)] [kk | skip]]]",
             # get-words as operands and arguments: a plain value read as
             # its word's, a function or unset left to the walk.
             "n: :i * 2", "s: s + pick bl :i", "n: at tx :i + 1", "append lg :nd", "n: length? :tx",
             "n: find :tx :nd", "s: s + :i",
             # arguments read by the call's own operation (a global word, a
             # value written there, a word after them that may turn into an
             # operator), the call right of an operator whose left operand
             # is a global word, set, in a condition and as an argument.
             "n: select kb kk kk", "s: s - length? tx", "n: s < length? bl", "if s > pick bl 1 [n: 2]",
             "append lg s + length? tx", "n: either s < length? tx ['a] ['b]", "s: s + length? bl kk",
             "s: s * pick bl 2", "n: pick tx 2 kk", "s: s + select kb kk"]
LEAF_HOSTILE = ["zz-grow", "kk: 1.0", "kk: \"s\"", "kk: 'd", "insert kb 1.0", "insert/only kb [b]", "kb: tail kb",
                "kb: make hash! [a 1 b 2]", "kb: quote (b 2)", "select: func [a b] [1]", "select: :find",
                "nd: \"^(20AC)\"", "nd: <c>", "nd: #\"c\"", "nd: \"\"", "nd: %de", "tx: [a \"c\"]",
                "tx: wx", "find: :select", "find: func [a b] [none]", "insert tx \"^(20AC)\"",
                "take/last tx", "cs: 7", "next: :back", "zero?: :tail?", "length?: func [x] [7]", "pick: :at", "first: :last",
                "fl: func [x] [pick x 2]", "fl: :length?", "bl: \"str\"", "bl: make object! [a: 1]", "bl: 5",
                "bl: make map! [a 1]", "tx: next tx", "clear bl", "bl: tail bl", "unset 'bl", "i: #\"a\"",
                "bod/1: first [n:]", "poke bod 2 'n", "append bod [n: length? tx]", "(recycle 0 0)", "zz-big",
                "s: 2147483647", "bn: 1.2.3", "f1: 0.0", "break", "throw i", "f1: -2147483648",
                "absolute: :negate", "not: func [x] [x]", "f1: \"s\"", "pm: :fa", "fa: :pm", "negate: :absolute",
                "if zz-pp: find bod paren! [poke first zz-pp 1 'index?]", "fq: func [x] [0]",
                "insert wb \"x\"", "wb: next wb", "append wb make object! [y: 1]", "wb: [1 #y]",
                "poke body-of :pw 3 3", "change body-of :pw 'at", "append body-of :pw [+ 1]", "fs: :ff",
                "pw: func [x] [pick x 1]", "kk: make op! func [a b] [b]",
                "insert tb 2.5", "insert tb \"^(E9)\"", "uppercase tb/1", "tb: next tb", "tb: [%c \"C\"]",
                "append tb \"^(20AC)\"", "s: 1.5"]
LEAF_PRELUDE = ("tx: copy \"abcdef\" bn: #{0102FF} pa: first [(1 2 3)] hp: at copy [1 2 3 4] 4 clear head hp "
                "fl: func [x] [length? x] fp: func [x y] [pick x y] fq: func [x] [(length? x) - 1] wb: copy [x Y z: :w] "
                "fs: func [a b] [select a b] ff: func [a b] [find a b] pw: func [x] [pick x 2] "
                "pm: func [x] [pick x -1] fa: func [x] [negate x] "
                "nd: \"c\" cs: make bitset! \"ce\" wx: copy \"ab^(20AC)cd\" "
                "kb: copy [a 1 b 2 #c 3 d: 4 \"s\" 5 e] kk: 'b tb: copy [\"a\" 1 %c 2 \"Bb\" 3 <c> 4 \"C\" 5 c 6] "
                "zz-leaf: reduce [:next :zero? :length? :pick :first :absolute :not :find :select :negate] "
                "zz-leaf-put: does [set [next zero? length? pick first absolute not find select negate] zz-leaf] ")


def kind_leaf_calls(r):
    # (The natives are put back whatever the loop leaves: the harness's own
    # printing calls some of them.)
    # (Now and then a body of many statements: past a hundred cells.)
    least, most = (16, 30) if r.random() < 0.15 else (1, 5)
    body = " ".join(mixed_statements(r, LEAF_USES, LEAF_HOSTILE, least, most))
    # Now and then the statements are a function's body that the walk takes
    # (a loop in it keeps a plan from taking it whole), so that a set-word
    # of a leaf call is stored by the walk's own shortcut.
    loop = body_loop(r, body) if r.random() < 0.7 else (
        "zz-wf: func [] append copy [while [false] []] bod loop %d [i: i + 1 zz-wf]" % r.randint(2, 5))
    return (LEAF_PRELUDE + "bod: [%s] set/any 'zz-e try [catch [%s]] zz-leaf-put "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [s n lg bl mold bod]" % (body, loop))


# Natives and actions called through paths naming refinements (`append/only`,
# `copy/part`, `find/tail`, `change/part`, a get-word refinement), alone, set
# to a word or a path or the right operand of an operator, while the body
# rebinds their words (to another native, to a function taking the same
# refinements, to a plain value), flips the get-word's value, pokes the
# path (the body's own paths too, in place), changes the series they work
# on (from an argument too), recycles,
# and raises their errors (a refinement the native has not, one named
# twice, a number or a paren in its place, an argument of the wrong type)
# whose `where`, `near` and call-stack depth are kept; a refinement's
# argument read from a word that the body turns into a function, unsets or
# gives a value of the wrong type.
NATIVE_REFINED_USES = ["append/only lg bl", "append/only lg [x]", "n: length? copy/part bl 2",
                       "s: s + length? copy/part bl i", "s: s + index? find/tail bl 20",
                       "n: find/last bl 30", "change/part bl i 1", "insert/only lg reduce [i]",
                       "s: s + length? copy/:zz-pt bl 2", "append/:zz-pt lg bl", "n: do zz-rp",
                       "append/only/dup lg i 2", "s: s + pick find/case/tail bl 20 1",
                       "s: s + length? append/only copy/part bl (clear lg 3) i",
                       "s: s + length? copy/part bl (zz-pt: not zz-pt 2)", "append/only lg copy/deep/part bl2 1",
                       "s: s + length? copy/part/deep bl 2", "n: to integer! select/skip bl 30 2",
                       "s: s + length? copy/part bl zz-n", "n: find/part/tail bl 20 i - 1 + zz-n",
                       "change/dup lg i 2", "n: select/skip/last bl 30 2", "n: find/reverse tail bl 20",
                       "n: find/match bl 10", "append/part lg bl i", "remove/part lg 2", "insert/dup zz-s {ab} 2",
                       "n: find/case zz-s {B}", "remove/part zz-s 3", "append/only bod [n: n + 1]",
                       "remove/part skip bod 20 1",
                       "n: copy/part bl i", "s: s + round/down i / 2", "append/dup lg 'w i",
                       "n: find/tail/case bl 20", "zz-m/k: copy/part bl 1", "n: change/part copy bl :zz-n 1",
                       "n: copy/part bl (i)", "s: s + round/to i zz-n",
                       "append/only lg :zz-n", "n: copy/part bl :zz-n", "s: s + length? copy/part :bl :zz-n",
                       # Set to a function's local, to an object's field
                       # (its change seen by a handler), to an op! value;
                       # right of an operator with a float on its left.
                       "s: s + zz-fl 2", "repeat zz-j 2 bind [v: copy/part bl zz-j] zz-ob",
                       "n: select/skip zz-ops 'p 2", "zz-f: 0.5 zz-f: zz-f + round/down 2.5 s: s + zz-f",
                       "n: change/part zz-s {Q} 1", "n: s < round/to i 2", "n: change/part tail lg i 0",
                       # The one statement of a conditional's chosen block.
                       "if odd? i [append/only lg bl]", "either i > 2 [n: copy/part bl i] [n: find/case zz-s {B}]",
                       "unless i = 3 [change/part bl i 1]", "if i < 4 [n: copy/part bl zz-n]",
                       "either even? i [append/only lg :zz-n] [zz-ob/v: 1]", "if i > 0 [poke bod 1 'copy/deep]",
                       "if i > 1 [n: copy/nope bl]", "if i > 1 [n: copy/part/part bl 1 1]"]
NATIVE_REFINED_ERRORS = ["copy/nope bl", "copy/part/part bl 1 1", "copy/2 bl", "copy/(zz-pt) bl",
                         "copy/part bl {x}", "append/only"]
NATIVE_REFINED_HOSTILE = ["append: :insert", "copy: func [v /part n /deep] [[1]]", "copy: 5", "find: :select",
                          "zz-pt: not zz-pt", "zz-pt: none", "poke zz-rp 1 'copy/deep", "poke zz-rp 1 'copy/nope",
                          "bl: copy [1]", "clear bl", "lg: copy []", "recycle 0", "zz-big", "break", "throw i",
                          "poke bod 1 'copy/part", "append bod [append/only lg i]",
                          "zz-n: does [i]", "unset 'zz-n", "zz-n: {x}", "zz-n: 2",
                          "foreach zz-c bod [if path? :zz-c [poke zz-c 2 'deep]]", "round: :absolute",
                          "zz-m: none", "copy: func [v /deep /types t /part n] [reduce [n]]",
                          "find: func [s v /tail /case] [case]", "change: :insert", "select: :find",
                          "poke zz-ops 2 :-", "zz-s: tail zz-s", "zz-ob/v: 9"]
NATIVE_REFINED_PRELUDE = ("zz-pt: true zz-rp: [copy/part bl 2] zz-n: 1 zz-m: copy [k 0] zz-s: copy {xb} "
                          "zz-fl: func [k /local t] [repeat j k [t: copy/part bl j s: s + length? t] length? t] "
                          "zz-ops: reduce ['p :+] zz-ob: make object! [v: none "
                          "on-change*: func [w o n] [append lg type? :n]] "
                          "zz-refined: reduce [:copy :append :find :change :insert :select :round] "
                          "zz-put2: does [set [copy append find change insert select round] zz-refined] ")


def kind_native_refinements(r):
    uses = NATIVE_REFINED_USES + (NATIVE_REFINED_ERRORS if r.random() < 0.3 else [])
    return natives_program(r, NATIVE_REFINED_PRELUDE, uses, NATIVE_REFINED_HOSTILE, "zz-put2")


# change/part of text in loop bodies, set to a word (a global, a function's
# local) or alone, which the plan makes without a frame when the text is
# changed in place, and find/case and find/tail of text likewise: texts walked from head to tail by values longer,
# shorter and as long as the count, of one byte a code point and wider,
# the value the series itself, counts of 0, negative, past the tail or not
# integers; while the body cuts the text under the position, gives it an
# owner that hears its changes, rebinds change and find (to insert, to
# select, to a function), pokes the path or the count in the body,
# recycles, and raises.
TEXT_CHANGE_USES = ["n: zz-t: change/part zz-t zz-v 1", "n: zz-t: change/part zz-t {-} zz-k",
                    "change/part zz-t zz-v zz-k", "n: change/part zz-t {ab} 1",
                    "if tail? zz-t [zz-t: head zz-t]", "zz-t: find zz-t {a} unless zz-t [zz-t: zz-h]",
                    "n: zz-tf zz-t", "n: zz-t: change/part zz-t zz-t 1",
                    "n: zz-t: change/part zz-t skip zz-h 2 2", "either odd? i [n: change/part zz-t zz-v 1] [n: 0]",
                    "append lg copy zz-h", "n: zz-t: find/tail zz-t {a} unless zz-t [zz-t: zz-h]",
                    "n: find/case zz-t zz-v", "n: find/case/tail zz-h {A}",
                    # Case changes of the text in place, alone and set.
                    "uppercase zz-t", "n: lowercase zz-h", "n: uppercase zz-v", "append lg uppercase copy zz-h",
                    # The case of a new copy, alone and set.
                    "n: uppercase copy zz-t", "lowercase copy zz-v", "zz-t: uppercase copy zz-t"]
TEXT_CHANGE_HOSTILE = ["zz-t: tail zz-t", "clear at zz-h 3", "zz-v: {^(E9)}", "zz-v: {^(3A3)^(3A9)}", "zz-v: 7",
                       "zz-v: zz-t", "zz-v: {}", "zz-v: {xyz}", "zz-k: 0", "zz-k: -1", "zz-k: 99", "zz-k: {x}",
                       "zz-k: 2", "zz-wo/f: zz-h", "change: :insert", "change: func [s v /part k] [s]",
                       "poke bod 3 'change/dup", "poke bod 6 2", "recycle 0", "zz-big", "zz-t: none", "break",
                       "append zz-h {aXa}", "zz-h: zz-t: copy {a^(E9)a}", "find: :select",
                       "append zz-h {aAa}", "zz-v: #\"A\"", "zz-v: [a]",
                       "append zz-h {^(FF)^(B5)}", "uppercase: :lowercase", "lowercase: func [t] [t]",
                       "uppercase: 3", "zz-v: %Fi", "zz-v: <tG>"]
TEXT_CHANGE_PRELUDE = ("zz-h: zz-t: copy {abcabcabc} zz-v: {X} zz-k: 1 zz-c0: :change "
                       "zz-wo: make object! [f: none on-deep-change*: func [o w t a nw x p] [append lg a]] "
                       "zz-tf: func [t /local q] [q: t repeat j 2 [q: change/part q zz-v 1] q] "
                       "zz-f0: :find zz-u0: :uppercase zz-l0: :lowercase "
                       "zz-cput: does [set 'change :zz-c0 set 'find :zz-f0 set 'uppercase :zz-u0 set 'lowercase :zz-l0] ")


def kind_text_changes(r):
    return natives_program(r, TEXT_CHANGE_PRELUDE, TEXT_CHANGE_USES, TEXT_CHANGE_HOSTILE, "zz-cput")


# Functions called by their words in loop bodies, alone, set to a word or
# the right operand of an operator (`s: s + fa i`), which plans call in the
# walk's frames when the body needs one: bodies calling natives, choosing
# blocks, setting locals, leaving the loop (break, throw) or the function
# (return), refusing an argument of the wrong type; library functions
# (first, mod, replace); while the body rebinds the functions' words (to a
# native, to another function of more arguments, to a plain value), changes
# the functions' bodies and its own block from inside a call, recycles, and
# raises errors whose `where`, `near` and call-stack depth are kept. Type
# predicates of typesets (the library's `series?`, `number?`, and `ft?` made
# the same way), while the typeset's word is given another typeset, a
# datatype, and the predicate's body is changed.
FUNCS = ("zz-set: make typeset! [integer! percent!] ft?: func [value [any-type!]] compose [(:find) zz-set "
         "(:type?) :value] ftb: reflect :ft? 'body "
         "fa: func [x] [length? append copy [1 2] x] fb2: func [x [integer!] y] [pick reduce [x y] 2] "
         "fc: func [x /local t] [t: x * 2 if t > 6 [t: t - 1] t + length? lg] "
         "fd: func [x] [if x > 3 [return x * 10] x + 1] fe: func [x] [if x = 3 [break] x] "
         "fl: func [x] [if x > 2 [return fa x] x] "
         "ff2: func [x] [if x = 4 [throw x] x] fg: func [x /neg] [either neg [0 - x] [first reduce [x]]] "
         "fh: func [x] [append bod [n: n + 1] x] fk: func [x] [poke fbd 1 x * 3 x] fbd: reflect :fa 'body "
         "fm: func [x] [clear bod x] fr2: func [x] [recycle x] fs: func [x [string!]] [x] "
         "fo: make object! [v: 0 add: func [k] [v: v + k] get: func [] [v] two: func [p q [integer!]] [p + q]] "
         "fo2: make fo [v: 100] fp: 'fo/add fb3: reduce [:fa] fos: reduce [fo fo2 make fo [v: 7]] ")
FUNC_USES = ["s: s + fa i", "n: fa i", "fa i", "s: s + fb2 i 5", "n: fb2 i i", "s: s + fc i", "s: s + fd i",
             "n: fd i + 1", "s: s + fe i", "s: s + ff2 i", "s: s + fg i", "s: s + fh i", "s: s + fk i",
             "s: s + first bl", "s: s + mod i 3", "n: n + last bl", "append lg replace copy {a-b} {-} i",
             "s: s + fm i", "s: s + fr2 i", "s: s + fb2 {x} 1", "s: s + fs i", "n: fs {t}", "s: s + fa zz-nothing",
             "s: s * fa i", "n: n < fc i", "fo/add i", "s: s + fo/get", "n: fo/two i 1", "s: s + fo/two i {x}",
             "s: s + fo/add 1", "s: s + fb3/1 i", "fo2/add i", "foreach fx fos [fx/add i]",
             "foreach fx fos [s: s + fx/two i 2]", "s: s + fos/2/get", "s: s + either ft? i [1] [2]",
             "n: ft? n", "if series? bl [s: s + 1]", "n: number? s", "s: s + either any-function? :fa [1] [0]",
             "append lg ft? fo", "unless any [ft? n number? n] [s: s + 1]",
             # A body leaving by a call's return: chosen often enough, its
             # calls take the frame from then on, in the middle of a loop.
             "s: s + fl i", "n: fl i + 1", "loop 60 [n: n + fl 3]", "loop 60 [n: n + fl i]"]
FUNC_HOSTILE = ["fa: :length?", "fa: func [x] [x * 100]", "fa: func [x y] [x + y]", "fa: 7", "fc: :fa",
                "fb2: func [x y z] [z]", "fd: :fe", "poke fbd 2 'insert", "append fbd [+ 1]", "clear fbd",
                "first: :last", "append bod [n: n + 1]", "clear skip bod 2", "unset 'fa", "recycle 0", "zz-big",
                "set '+ :-", "set '+ :zz-plus", "bl: copy [9 8]", "fo: fo2", "fo/add: :negate",
                "fo/get: func [] [v * 2]", "fo/two: 5", "fo: make object! [add: get: two: none]",
                "fo/add: func [k] [clear bod k]", "poke fb3 1 :length?", "poke fos 2 make object! [v: 1]",
                "fos/3/add: 9", "fos/1/two: :add", "append fos make fo []", "zz-set: make typeset! [string! logic!]",
                "zz-set: integer!", "zz-set: 5", "poke ftb 1 :equal?", "clear ftb", "append ftb [+ 1]",
                "ft?: :number?"]


def kind_function_calls(r):
    body = " ".join(mixed_statements(r, FUNC_USES, FUNC_HOSTILE, 1, 4))
    n = r.randint(2, 6)
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod",
                     "repeat i %d [%s]" % (n, body), "repeat i %d bod" % n])
    return (FUNCS + "zz-plus: :+ zz-first: :first bod: [%s] set/any 'zz-e try [catch [%s]] set '+ :zz-plus "
            "first: :zz-first if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [s n lg bl mold bod fo/v fo2/v fos/3/v]" % (body, loop))



# Functions whose body is one call of a native or action by its word with
# plain arguments (`pick s k`, `type? :v`, `select o 'v`, `divide x y`,
# `return x`, `throw x`, `either x [..] [..]`), which the walk calls without
# stepping through the body: user and library functions, called in loop
# bodies alone, set to a word or right of an operator, while the body
# rebinds the native's word (to another native, a function, a plain value),
# gives an argument a function or an op! (which the walk then calls), an
# unset value or one of a type the native refuses, changes the functions'
# bodies (from inside their own call too), recycles, and leaves by break,
# throw and return; their errors' `where`, `near` and call-stack depth kept.
NATIVE_BODIES = ("nbl: copy [5 6 7] np: func [s k] [pick s k] ng: func [v [any-type!]] [type? :v] "
                 "nl: func [o] [select o 'v] nd: func [x y] [divide x y] nr: func [x] [return x] "
                 "nt: func [x] [throw x] nb: func [] [break] nc: func [x] [either x > 2 [x * 2] [0]] "
                 "nn: func [x] [negate x] na: func [x] [append nab x] nab: reflect :na 'body "
                 "nw: func [b] [pick b 2] nwb: reflect :nw 'body nz: func [x /r] [pick nbl 1] "
                 "nk: func [x] [add x 2] nkb: reflect :nk 'body nv: func [x] [length? %file] "
                 "nx: func [x /local y] [pick bl y] nq: func [k] [pick [5 6 7] k] nm: func [x] [absolute x] "
                 "nu: func [x] [not x] nub: reflect :nu 'body "
                 "ni: func [x /into o] [unless into [o: make block! 2] append o x o] "
                 "ne: func [x] [either x > 2 [append nab x] [x: x + 1] x * 2] neb: reflect :ne 'body ")
NATIVE_BODY_USES = ["s: s + np nbl 2", "n: np nbl i", "s: s + np bl i", "append lg ng i", "append lg ng s", "append lg ng if i = 3 [recycle]",
                    "append lg ng :np", "s: s + nl ob", "s: s + nd 12 i", "s: s + nd i zz-k", "s: s + nr i",
                    "n: nr i + 1", "s: s + nt i", "s: s + nc i", "n: nn i", "s: s - nn i", "na i",
                    "s: s + nw bl", "s: s + nw nbl", "s: s + nz/r i", "s: s + nk i", "n: nk i * 2",
                    "s: s + nv 0", "n: nx 1", "append lg np bl :g", "append lg np bl :+", "append lg np 5 1",
                    "s: s + first nbl", "s: s + second bl", "n: n + last bl", "append lg words-of ob",
                    "n: np nbl zz-nothing", "if i = 3 [nb]", "s: s + nk 1.5", "s: s + np nbl 1 + 1",
                    "s: s + any [nq i 0]", "s: s + nm i - 2147483647 - 2", "append lg nu i", "append lg nu :nr",
                    "append lg nu :ng", "append lg nu none",
                    "append lg ni i", "append lg ni/into i copy [0]", "s: s + length? ni/into s nbl", "s: s + ne i"]
NATIVE_BODY_HOSTILE = ["pick: :last", "pick: func [a b] [b]", "pick: 5", "negate: :abs", "add: :multiply",
                       "poke nwb 1 'length?", "poke nwb 2 'nbl", "append nwb [+ 1]", "clear nwb",
                       "insert nkb 'negate", "poke nkb 3 '+", "append nab 'x", "clear nab", "nab/1: 'insert",
                       "np: :nw", "nbl: copy [1]", "clear nbl", "zz-k: 0", "zz-k: 2", "recycle 0", "zz-big",
                       "first: :last", "ob: make object! [v: 8]", "poke nwb 2 quote :bl",
                       "absolute: :negate", "not: :tail?", "poke nub 1 'zero?", "poke nub 2 'bl", "nu: :nm",
                       "unless: :if", "poke neb 1 'if", "poke neb 3 '<", "clear neb", "ni: :nk"]


def kind_native_bodies(r):
    body = " ".join(mixed_statements(r, NATIVE_BODY_USES, NATIVE_BODY_HOSTILE, 1, 4))
    loop = body_loop(r, body)
    restore = ("set [pick negate add first absolute not unless] zz-natives")
    return (NATIVE_BODIES + "zz-k: 1 zz-natives: reduce [:pick :negate :add :first :absolute :not :unless] bod: [%s] "
            "set/any 'zz-e try [catch [%s]] %s "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [s n lg bl nbl mold bod mold nwb mold nkb mold nab mold nub mold neb]" % (body, loop, restore))

# Maps read and written by paths (`mp/:k`, `mp/key`, `mp/:k: v`) and object
# fields written by set-paths (`ob/v: i`, `no/o/v: s`), which the walk takes
# without its work cells: while the body puts keys anew, empties or swaps
# the map, gives keys values that are functions or of types no map takes,
# swaps and empties the objects on the path, and recycles; and keys the
# map's probe leaves to the full call (a wide text, a narrow one meeting the
# long s stored wide).
MAPS = ("mp: make map! [a 1 \"K1\" 2 3 4] ks: \"k1\" kw: 'a on: make object! [m: mp p: ob] "
        "mf: func [] [5] wk: func [t] [t: copy t append t #\"^(20AC)\" take/last t t] "
        "mz: func [t] [if string? :t [append t \"z\"] 1] "
        "mc: func [m k] [loop 2 [m/:k: 1 + any [select m k 0]]] mq: make map! [a 100] "
        "mo: func [o k /local t] [t: o loop 2 [t/v: k o/v: o/v + 1]] ")
MAP_USES = ["s: s + mp/:kw", "s: s + any [mp/:ks 0]", "s: s + any [mp/:i 0]", "mp/:i: i", "mp/:ks: s",
            "mp/a: mp/a + 1", "mp/:kw: i * 2", "on/m/:kw: n", "n: n + any [on/m/b 1]", "ob/v: i",
            "s: s + ob/v", "no/o/v: s", "on/p/w: 0.5 * i", "f1: f1 + no/o/w", "append lg mp/:ks",
            "append lg mp/zz", "n: n + length? mp", "mp/:ks: mp/:ks", "mp/:kw: 1 + any [mp/:kw 0]",
            "ob/v: s + length? lg", "no/o/v: 2 * either i > 2 [mf] [i]", "mp/:i: i + select mp kw",
            "bl/:a: i", "bl/2: bl/2 + 1", "bl2/:b/2: s + length? bl", "if i > 1 [mp/:kw: i]",
            "either odd? i [ob/v: i] [no/o/v: i + 0.5]", "if i < 3 [bl/:a: s]",
            # Lookups and stores by natives, the plan's cells left uncompared
            # after them while mp is a map.
            "s: s + any [select mp ks 0]", "c: select mp kw", "put mp ks i", "put mp i s", "c: find mp 'a",
            "c: copy mp", "n: n + length? copy mp", "c: put mp kw n",
            # Lookups a map's probe may leave to the full call.
            "n: n + any [select mp i 0]", "c: select mp ks", "mp/:ks: 1 + any [select mp ks 0]",
            # A select, then a store of the same key: the pair found shared
            # while nothing but the plan's operations ran between them.
            "mp/:kw: 1 + any [select mp kw 0]", "mp/:i: 1 + any [select mp i 0]",
            "c: any [select mp ks 0] mp/:ks: c", "mp/:ks: (any [select mp ks 0]) + mz ks",
            "c: any [select mp kw 0] put mp i 0 mp/:kw: c",
            # The same through a function's words, through a longer path
            # to the same map, and into a block by the key's word.
            "mc mp kw", "mc mp ks", "mc mp i", "on/m/:kw: 1 + any [select on/m kw 0]",
            "on/m/:ks: 1 + any [select mp ks 0]", "bl/:i: 1 + any [select mp i 0]",
            "mq/:kw: 1 + any [select mp kw 0]", "mq/:ks: 1 + any [select mp ks 0]",
            # A field's set-path whose head is a function's argument or local.
            "mo ob i", "mo no/o s"]
MAP_HOSTILE = ["mp: bl", "mp: copy [a 1 b 2]", "mp: ob", "mp: make map! []", "clear mp", "mp/a: none", "mp/a: :mf", "mp/:kw: :mf", "ks: \"new\"",
               "ks: [1]", "unset 'ks", "kw: 'zz", "append ks \"x\"", "ob: make ob [v: 9]", "no/o: none",
               "no/o: make object! [v: 1]", "ob/v: :mf", "on/m: bl", "remove/part find mp 'a 1",
               "mp: make map! [a 0.5]", "recycle 0", "zz-big", "clear bl", "a: 0", "bl: next bl",
               "bl2: [[1]]", "put mp \"^(17F)\" 7", "ks: \"s\"", "ks: \"^(17F)x\"", "ks: #\"a\"",
               "mp: make map! [a 3 \"k1\" 4]", "select: func [m k] [if map? :m [clear m] 3]",
               "any: func [b] [mp: make map! [a 5] 2]",
               # Texts kept two bytes a character, stored or searched: the
               # table's own probe leaves them to the full search.
               "mp: make map! reduce ['a 1 wk \"K1\" 2 3 4]", "ks: wk \"K1\"",
               # The object swapped for one that hears of its changes, or
               # whose field lies at another slot.
               "ob: make ob [on-change*: func [w o n] [append lg w]]", "ob: make object! [q: 0 v: 1]"]


def kind_maps_set_paths(r):
    body = " ".join(mixed_statements(r, MAP_USES, MAP_HOSTILE, 2, 5))
    # Sometimes the map's word holds a block when the loop's plan is made
    # (a select of it then left to the walk), a map again later.
    start = r.choice(["mp: copy [a 1 \"K1\" 2 3 4] ", "mp: bl "]) if r.random() < 0.3 else ""
    return (MAPS + start + "zz-e: try [%s] if error? zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [mold/flat mp mold/flat mq ob/v lg]" % any_loop(r, body))


# Calls that can change no block, the plan's cells left uncompared after
# them; the body changed by the statement before or after one, a field set
# by one, an operator after one made a function that changes the body, the
# native's word rebound, an argument of a type whose call may run code.
KEEPING = ["c: copy bod", "s: s + length? bod", "c: pick bod 2", "c: select bod 's", "c: find bod 'c",
           "c: make block! 3", "c: make string! 2", "s: s + length? bl", "c: copy \"ab\"", "s: s - pick bl 2",
           "c: copy bl2", "n: length? copy bod"]
KEEPING_HOSTILE = ["poke bod 1 first [n:]", "append bod [s: s + 1]", "change bod [c: length? bl]", "reverse bod",
                   "insert bod [c: copy bod]", "clear skip bod 6", "poke bod 2 'bl", "length?: :index?",
                   "zz-q: make op! func [a b] [poke bod 1 first [n:] a]", "c: copy ob", "(recycle 0 0)",
                   "zz-q: make op! func [a b] [a]", "bind bod ob"]


def kind_keeping_calls(r):
    stmts = [r.choice(KEEPING) for _ in range(r.randint(1, 3))]
    if r.random() < 0.4:
        # A word after the call that may come to hold an operator.
        stmts.insert(r.randrange(len(stmts) + 1), "v: length? bod zz-q 1")
    if r.random() < 0.3:
        stmts.insert(r.randrange(len(stmts) + 1), "v: copy bl")
    if r.random() < 0.4:
        # A change the body's own statement makes at each round (the same
        # change after the first).
        hostile = r.choice(["poke bod 2 'bl", "change bod [c: length? bl]", "poke bod 1 first [n:]",
                            "poke bod 3 'bl2"])
    else:
        hostile = "if i = %d [%s]" % (r.randint(1, 3), r.choice(KEEPING_HOSTILE))
    stmts.insert(r.randrange(len(stmts) + 1), hostile)
    n = r.randint(2, 6)
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod"])
    return "zz-q: 0 v: 0 bod: [%s] %s reduce [s ob/v v]" % (" ".join(stmts), loop)


# Actions that write into their first argument (poke, append, insert,
# change, clear, remove), the plan's cells left uncompared after them when
# that block is none the plan copied: the loop's own body, a chosen block
# and a paren of it written by them (which must be compared), the body of
# the loop around it and of the loop in it, a block an object owns whose
# handler changes the loop's body, a block that becomes the body.
TARGET_PRELUDE = ("zz-q: 0 v: 0 sw: first [n:] pa: first [(1 + 1)] out: [] own: make object! [w: copy [1] "
                  "on-deep-change*: func [o w t a n i p] [if a = 'appended [append bod [s: s + 1000]]]] ")
TARGETS = ["poke lg 1 i", "append lg i", "insert lg i", "change lg i", "clear lg", "remove lg", "v: append lg i",
           "s: s + length? append lg i", "append bl2 i", "poke bl 2 i", "append own/w i", "remove own/w",
           "append out [s: s + 10]", "clear out", "append pa 1", "poke pa 1 i", "s: s + length? lg",
           "v: pick lg 1", "n: n + 1", "append ch [s: s + 100]", "poke ch 1 sw", "change ch [v:]", "clear ch",
           "append bod [s: s + 1]", "poke bod 4 sw", "insert bod [n: n + 1]", "change bod [s: s * 2]", "remove bod"]
TARGET_HOSTILE = ["append bod [s: s + 1]", "poke bod 1 sw", "remove bod", "clear skip bod 3",
                  "insert bod [n: n + 1]", "change bod [s: s * 2]", "append ch [s: s + 100]", "poke ch 2 'n",
                  "clear ch", "lg: bod", "lg: ch", "lg: out", "lg: own/w", "lg: copy []", "recycle 0",
                  "append own/w 5", "repeat j 2 [append bod [v: v + 1]]", "repeat j 2 [append lg j]"]


def kind_target_writes(r):
    body = " ".join(mixed_statements(r, TARGETS, TARGET_HOSTILE, 2, 5))
    n = r.randint(2, 5)
    inner = r.choice(["", "repeat j 2 [append lg j append out [s: s + 1]] ", "repeat j 2 [poke bod 1 first [n:]] "])
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod",
                     "repeat i %d [%s]" % (n, body)])
    return (TARGET_PRELUDE + "bod: [if i > 0 [s: s + 1] %s%s] ch: fifth bod out: [%s] zz-e: try [loop 2 out] "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [s n v lg bl mold bod mold ch mold pa mold own/w]" % (inner, body, loop))



# reduce and compose called without refinements, and writes of texts,
# chars and integers into strings and binaries: the plan's cells are left
# uncompared after them when no code ran (no walk, no native called) or
# the target is a text no object owns. The reduced block's code changes the
# loop's body, a word of it comes to hold a function or an operator, the
# target becomes the body or an owned text whose handler changes the body,
# the value written becomes a block or an object, reduce is rebound.
MADE_PRELUDE = ("zz-q: 0 zz-g: 0 v: 0 c: none tx: copy \"ab\" tb: copy #{01} sw: first [n:] "
                "zz-r: :reduce own: make object! [t: copy \"o\" "
                "on-deep-change*: func [o w t a n i p] [if a = 'appended [append bod [s: s + 1000]]]] ")
MADE = ["c: reduce [i i + 1 s]", "c: reduce [i zz-g]", "c: compose [a (i) (s + 1) [(i)]]",
        "c: reduce [i (n: n + 1) i * 2]", "s: s + length? reduce [i form i v]", "c: reduce [bl/1 zz-g bl/2]",
        "append tx i", "append tx \"cd\"", "append tx #\"e\"", "insert tx v", "poke tx 1 #\"z\"",
        "change tx \"y\"", "append tb i", "append tb \"x\"", "s: s + length? append tx i", "v: i",
        "append own/t \"k\"", "append tx c", "c: compose [(zz-g) x]"]
MADE_HOSTILE = ["append bod [s: s + 1]", "poke bod 1 sw", "clear skip bod 4", "remove bod",
                "insert bod [n: n + 1]", "zz-g: does [poke bod 1 sw 5]", "zz-g: 7",
                "zz-g: make op! func [a b] [a]", "tx: bod", "tx: own/t", "tx: copy \"\"", "v: [p q]",
                "v: own", "v: #\"w\"", "v: bod", "reduce: func [x] [append bod [n: n - 1] zz-r x]",
                "reduce: :zz-r", "compose: :reduce", "recycle 0", "c: reduce [(append bod [s: s + 3])]",
                "tb: bod", "tx: \"lit\""]


# copy, make and reduce of new series as statements of their own or set to a word
# (made without the native's frame where the allocation is the fast kind):
# copies of blocks at their head, past it and past their tail, of parens,
# narrow and wide texts, binaries, vectors, hash! and objects, empty series
# and sizes too large for the fast way, prototypes, negative sizes (an
# error for a text), the copy written into afterwards; the words copied
# change datatype, the natives are rebound, words of a function's context
# and of an object are set, memory is recycled; reduce's blocks hold plain
# expressions, calls that change the body, parens, errors and overflows.
# (bl never becomes the body or a copy of it: `c: reduce bl` would then
# recurse until the machine stack runs out, where a tracer's calls take
# more of it.)
NEW_SERIES_PRELUDE = ("c: none bl: [1 [2 3]\n 4] tx: copy \"ab\" wt: copy \"a\u0100b\" tb: copy #{0102} "
                      "hh: make hash! [a 1 b 2] vv: make vector! [integer! 32 [1 2]] pp: first [(1 2)] "
                      "zz-cp: :copy zz-mk: :make zz-rd: :reduce zz-k: 3 zz-g: 2 ob: make object! [c: 0] "
                      "zz-f: func [x /local c] [c: copy x append c 9 c] ")
NEW_SERIES = ["c: copy bl", "c: copy tx", "c: copy wt", "copy tb", "c: copy next bl", "c: copy at bl 9",
              "c: copy pp", "c: copy hh", "c: copy vv", "c: copy ob", "c: make block! zz-k", "c: make block! 0",
              "c: make block! i - 3", "c: make string! i", "c: make string! 3 - i", "c: make paren! 2",
              "c: make tx 4", "c: make [] 2", "c: make binary! 2", "c: make block! 70000", "c: make map! 2",
              "c: make string! 1.5", "append c i", "c: copy bl append c i", "append lg copy tx",
              "append/only lg c: copy bl", "c: zz-f bl", "ob/c: copy tx", "c: copy \"\"", "c: copy []",
              "append/only lg c", "make block! 1", "c: copy tail tx", "c: copy next wt",
              "c: reduce [i zz-k]", "c: reduce [i + 1 tx\n 'q]", "reduce [s]", "c: reduce []",
              "c: reduce bl", "c: reduce next bl", "c: reduce [zz-k * 2 (i) s]", "c: reduce [i zz-g]",
              "c: reduce [length? tx i]", "c: reduce [i 10 / zz-k]", "c: reduce [2147483647 + i]"]
NEW_SERIES_HOSTILE = ["copy: func [x] [append bod [s: s + 1] zz-cp x]", "copy: :zz-cp", "make: func [a b] [b]",
                      "make: :zz-mk", "bl: 'w", "bl: none", "tx: 7", "recycle 0", "append bod [c: copy bl]",
                      "clear bl", "bl: next bl", "zz-k: -1", "zz-k: 2.5", "tx: bod", "bl: [i tx]",
                      "change bod [c: copy tx]", "remove bod", "copy: :reverse", "zz-k: 100000",
                      "bl: copy [1 2 3]", "tx: copy \"ab\"", "zz-g: does [append bod [s: s + 1] 1]",
                      "unset 'zz-g", "zz-k: 0", "reduce: func [b] [reverse zz-rd b]", "reduce: :zz-rd",
                      "zz-g: make op! :add", "bl: [i (s: s + 1)]"]


def kind_new_series(r):
    body = " ".join(mixed_statements(r, NEW_SERIES, NEW_SERIES_HOSTILE, 2, 6))
    loop = body_loop(r, body)
    return (NEW_SERIES_PRELUDE + "bod: [%s] zz-e: try [catch [%s]] copy: :zz-cp make: :zz-mk reduce: :zz-rd "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [s n mold c mold lg mold bl tx wt tb mold bod ob/c]" % (body, loop))


def kind_made_values(r):
    body = " ".join(mixed_statements(r, MADE, MADE_HOSTILE, 2, 5))
    n = r.randint(2, 5)
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod",
                     "repeat i %d [%s]" % (n, body)])
    return (MADE_PRELUDE + "bod: [if i > 0 [s: s + 1] %s] zz-e: try [%s] reduce: :zz-r "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [s n v mold/flat c tx tb lg mold/flat bod own/t]" % (body, loop))

# Loop natives, catch and try called by an outer loop's plan as natives
# (alone, set to a word, right of an operator; foreach's and forall's words
# taken as written), whose bodies run from their own plans, call natives
# that change the outer loop's body or their own, store into them by
# set-paths the inner plan makes itself, leave by break, continue and throw,
# raise errors or recycle: after such a call the outer plan is compared with
# its cells unless nothing was walked, no native called and no path stored.
INNER_LOOPS = ["foreach x [1 2 3] [%s]", "foreach [x y] [1 2 3 4] [%s]", "foreach x ib [%s]",
               "zz-k: 0 while [zz-k < 3] [zz-k: zz-k + 1 %s]", "loop 2 [%s]", "loop 2 ib",
               # (whiles the outer plan runs: a condition that turns to a call
               # or is written into by the body, one of a call from the start.)
               "zz-k: 0 while [zz-k < zz-m] [zz-k: zz-k + 1 %s]", "zz-k: 0 while [zz-k < length? ib] [zz-k: zz-k + 1 %s]",
               # (conditions of calls nobody sees, one storing its value.)
               "zz-k: 0 while [not zz-k >= length? ib] [zz-k: zz-k + 1 %s]",
               "zz-k: 0 while [zz-q: pick ib zz-k + 1] [zz-k: zz-k + 1 if zz-k > 3 [break] %s]",
               "zz-k: 0 forever [zz-k: zz-k + 1 if zz-k > 2 [break] %s]",
               "zz-k: 0 until [zz-k: zz-k + 1 %s zz-k >= 2]", "catch [%s]", "try [%s]",
               "zz-f: [1 2 3] forall zz-f [%s]", "repeat x 2 [%s]", "remove-each x [1 2 3] [%s odd? x]",
               # (Two whiles of one body block, composed in: the body's plan
               # is shared by conditions of the same shape.)
               "zz-k: 0 while [zz-k < 2] (zz-sb) zz-k: 1 while [4 > zz-k] (zz-sb)"]
INNER_USES = ["s: s + 1", "n: n + x", "s: s + n", "x: x + 1", "if s > 20 [break]", "if n > 9 [continue]",
              "if s > 12 [n: n + x break]", "if x > 1 [s: s + x n: n + 1 continue]",
              # (A later statement of the block given up, then raised: the
              # one before it is not run again.)
              "try [s: s + 1 n: n + 10 / (x - 2)]"]
INNER_HOSTILE = ["append bod [s: s + 1]", "poke bod 1 first [n:]", "clear skip bod 4", "remove bod",
                 "append clear next ib [s: s + 2]", "poke ib 1 first [s:]", "insert bod [n: n + 1]", "throw 7",
                 "s: s / 0", "recycle s: s + 0", "poke bod 2 'zz-w", "foreach: :loop", "loop: :repeat",
                 # (Its block may land as a forever's body once `remove bod`
                 # has shifted the cells: it ends by a throw, which the
                 # program's catch takes. It may land as a foreach's words
                 # too, which set the words they name: a break there would
                 # leave the forever with none, but a number among the
                 # words is refused before any is set.)
                 "change next bod [[x y throw 0]]", "bod: [s: s - 1]", "ib: [n: n - 1]", "bod/2: 5", "ib/4: s",
                 "zz-m: does [2]", "zz-m: 2.5", "set '< :>", "while: :loop",
                 "length?: func [x] [2]", "pick: func [a b] [if b < 3 [b]]", "ib: 'w", "zz-k: none",
                 "if all [block? zz-c: pick any [find bod 'while []] 2 3 = length? zz-c] [poke zz-c 3 1]"]


def kind_inner_loops(r):
    stmts = []
    for _ in range(r.randint(1, 3)):
        inner = " ".join(mixed_statements(r, INNER_USES, INNER_HOSTILE, 1, 3))
        call = r.choice(INNER_LOOPS)
        # (No `continue` in an until's body: its round would never end.)
        call = call.replace("%s", inner.replace("continue", "s") if call.startswith("zz-k: 0 until") else inner)
        k = r.random()
        stmts.append(call if k < 0.5 else ("v: " + call) if k < 0.8 else "s: s + " + call)
    if r.random() < 0.5:
        stmts.insert(r.randrange(len(stmts) + 1), r.choice(INNER_USES[:4]))
    # An inner loop (repeat, loop, foreach) the outer plan runs
    # itself, its body written into by a set-path of the outer body (zz-in
    # is that body), or by one
    # that reaches it from the outer body (`bod/4/4:`) or from a block that
    # holds the outer body (zz-h, which no plan copies).
    inner_stored = r.random() < 0.3
    at = 4
    if inner_stored:
        first, at = r.choice([("repeat x 2 [s: s + x]", 4), ("loop 2 [s: s + i]", 3), ("foreach x [1 2] [s: s + x]", 4)])
        stmts.insert(r.randrange(len(stmts) + 1),
                     r.choice(["zz-in/4: i", "if i = 2 [zz-in/3: '*]", "zz-in/4: 'n", "if i > 2 [zz-in/1: first [n:]]",
                               # (Only the fourth cell, an operand: a body shifted by
                               # `remove bod` may be a forever's, which must go on counting.)
                               "bod/%d/4: i" % at, "zz-h/1/%d/4: i" % at,
                               # Emptied (its plan made again holds no code) and
                               # filled again with other statements, the same block.
                               "if i = 2 [clear zz-in catch zz-in catch zz-in append zz-in [n: n + 7]]",
                               "if i = 2 [clear zz-in] if i = 3 [catch zz-in catch zz-in append zz-in [v: v + i]]"]))
        stmts.insert(0, first)
    n = r.randint(2, 5)
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4 5] bod",
                     "zz-k2: 0 while [zz-k2 < %d] [zz-k2: zz-k2 + 1 i: zz-k2 do bod]" % n])
    # (The shared body of two whiles, composed into the outer body.)
    shared = ""
    if any("(zz-sb)" in st for st in stmts):
        shared = "zz-sb: [zz-k: zz-k + 1 %s] " % " ".join(mixed_statements(r, INNER_USES, INNER_HOSTILE, 1, 2))
    # (A throw that no inner catch takes ends the outer loop.)
    return (shared + "x: 0 y: 0 v: 0 zz-w: 0 zz-q: 0 zz-m: 3 ib: [s: s + 1 n: n + 1] bod: %s[%s] %szz-t: catch [%s] "
            "reduce [s n v x zz-t mold bod mold ib mold zz-q]" % ("compose/only " if shared else "", " ".join(stmts),
                                                        "zz-in: bod/%d zz-h: reduce [bod] " % at if inner_stored else "",
                                                        loop))


# Set-paths whose value is a call (`mp/:w: 1 + any [select mp w 0]`,
# `bl/:a: pick bl 2`, `ob/v: fq i`), which plans make in the set-path's
# frame and store after it, and set-paths whose value a plan computes with
# calls of its own: while the call changes what the path goes through (it
# empties or swaps the map, gives the key's or the index's word another
# value, replaces the object on the path, shrinks the block, changes the
# loop's own block, or the block the path is), rebinds the native, recycles,
# leaves by break and throw, raises in the value or in the store (a field
# the object has not, an index past the tail, a key no map takes, none on
# the path), and a handler of the object written changes the loop's body.
COMPUTED = ("mp: make map! [a 1 \"K1\" 2 3 4] ks: \"k1\" kw: 'a zv: 0 "
            "oh: make object! [v: 0 on-change*: func [w o n] [if n = 3 [append bod [s: s + 1]] zv: n]] "
            "fz: func [x] [clear mp x] fk: func [x] [kw: 'zz x] fo: func [x] [no/o: make object! [v: x w: 0] x] "
            "fa: func [x] [a: 9 x] fb: func [x] [clear bl x] fp: func [x] [poke bod 1 first [n:] x] "
            "fq: func [x] [x * 2] fr: func [x] [recycle x] fx: func [x] [if x = 3 [break] x] "
            "ft: func [x] [if x = 2 [throw x] x] fm: func [x] [mp: make map! [a 5] x] "
            "fs: func [x] [select: :pick x] ")
COMPUTED_USES = ["mp/:kw: 1 + any [select mp kw 0]", "mp/:i: 1 + any [select mp i 0]", "mp/:ks: select mp 'a",
                 "mp/:kw: length? append lg i", "mp/a: 1 + length? lg", "bl/:a: pick bl 2", "bl/:a: 1 + pick bl 3",
                 "bl/2: s + length? lg", "ob/v: length? lg", "no/o/v: s + fq i", "no/o/w: fo i",
                 "mp/:kw: fk i", "mp/:kw: 1 + fk i", "bl/:a: fa i", "bl/:a: 10 + fa i", "bl/3: fb i",
                 "mp/:i: fz i", "mp/:kw: fm i", "ob/v: fp i", "mp/:kw: fr i", "mp/:i: fx i", "bl/1: ft i",
                 "mp/:kw: fs i", "oh/v: fq i", "oh/v: 1 + length? lg", "bl/:a: fq i", "mp/:ks: fq s",
                 "bod/1: first [n:]", "bod/1: pick [n: s:] 2", "bl/1: pick bod 2", "bl2/:b/1: 1 + pick bl 1", "mp/:kw: either i > 2 [fq i] [i]",
                 "bl/2: (fq i) + 1", "ob/v: select ob 'w"]
COMPUTED_ERRORS = ["ob/nope: length? lg", "bl/99: pick bl 1", "mp/:lg: length? lg", "no/o/v/x: fq i",
                   "mp/:kw: select 5 i", "bl/:a: 1 + pick bl 99", "mp/:kw: fq {x}"]
COMPUTED_HOSTILE = ["mp: make map! []", "clear mp", "kw: 'zz", "ks: \"new\"", "a: 7", "a: 1", "clear bl",
                    "bl: copy [1]", "no/o: none", "no/o: make object! [v: 1]", "select: :pick", "pick: :select",
                    "append bod [s: s + 1]", "poke bod 1 first [n:]", "(recycle 0 0)", "zz-big", "set '+ :-"]


def kind_computed_set_paths(r):
    uses = COMPUTED_USES + (COMPUTED_ERRORS if r.random() < 0.3 else [])
    body = " ".join(mixed_statements(r, uses, COMPUTED_HOSTILE, 1, 4))
    loop = body_loop(r, body)
    return (COMPUTED + "zz-plus: :+ zz-sp: reduce [:select :pick] bod: [%s] "
            "set/any 'zz-e try [catch [%s]] set '+ :zz-plus set [select pick] zz-sp "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [mold/flat mp s n lg bl ob/v no/o/v oh/v zv mold bod]" % (body, loop))
# Functions whose arguments have type blocks (or a `return:` entry after
# them), which calls without a frame take once the values laid out fit the
# types: called in loop bodies alone, set to a word, right of an operator,
# through refinements and methods, with values of types they take and
# refuse, while the body redefines them with other types, rebinds them to
# natives and recycles; errors keep `where`, `near` and the call stack.
TYPED = ("ty1: func [x [integer!]] [x * 2] ty2: func [x [integer! float!] y [number!]] [either x > y [x] [y]] "
         "ty3: func [x [integer!] /local t] [t: x + 1 if t > 3 [t: t * 2] t] "
         "ty4: func [x [number!] /by k [integer!]] [either by [x * k] [x]] "
         "ty5: func [x [integer!] return: [integer!]] [x + 7] ty6: func [v [any-type!]] [either unset? get/any 'v [0] [1]] "
         "ty7: func [x [integer! none!] return: [integer!] /local t] [t: any [x 0] t + 1] "
         "tyo: make object! [v: 0 add: func [k [integer!]] [v: v + k] get: func [k [number!]] [v + k]] "
         "tyv: [1 2 2.5 $1 none \"s\" 3] ")
TYPED_USES = ["s: s + ty1 i", "n: ty1 i", "ty1 i", "s: s + ty2 i 2", "n: ty2 f1 i", "s: s + ty3 i",
              "n: ty3 i", "s: s + ty4 i", "s: s + ty4/by i 3", "n: ty4/by f1 i", "s: s + ty5 i", "n: ty5 i",
              "s: s + ty6 i", "s: s + ty7 i", "s: s + ty7 none", "tyo/add i", "s: s + tyo/get i",
              "s: s + ty1 pick tyv i", "s: s + ty3 pick tyv i", "s: s + ty2 pick tyv i 1", "s: s + ty5 pick tyv i",
              "s: s + ty4/by i pick tyv i", "tyo/add pick tyv i", "s: s + tyo/get pick tyv i",
              "s: s + ty7 pick tyv i", "n: n + ty1 a", "s: s + ty1 f1", "s: s + ty2 m 1"]
TYPED_HOSTILE = ["ty1: func [x [float!]] [x]", "ty1: func [x [integer! float!]] [x * 3]", "ty1: :negate",
                 "ty3: func [x [string!]] [0]", "ty2: func [x y [integer!]] [x - y]", "ty5: :ty1",
                 "tyo/add: func [k [float!]] [k]", "tyo: make tyo [v: 100]", "poke tyv 2 2.0", "tyv: [1]",
                 "ty4: func [x /by k [float!]] [x]", "recycle 0", "zz-big", "set '+ :-", "f1: 3"]


def kind_typed_calls(r):
    body = " ".join(mixed_statements(r, TYPED_USES, TYPED_HOSTILE, 1, 4))
    loop = body_loop(r, body)
    return (TYPED + "zz-plus: :+ bod: [%s] set/any 'zz-e try [catch [%s]] set '+ :zz-plus "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [s n lg tyo/v mold tyv]" % (body, loop))


# any and all whose blocks the walk may decide without the call's frame
# (plain expressions, type tests, `not`), and the same blocks once a word
# in them holds a function, an op! or unset, once `any` and `all` are
# rebound (a word holding them), the body poked, a collection run, a value pushed as an argument
# or an operand; their errors keep `where`, `near` and the stack's depth. Blocks whose expressions
# call functions, hold parens or conditionals, run longer than the plan takes, or meet a type
# test not called yet after the first expression (read then by the walk's reader), with those
# functions and the predicates rebound mid-loop.
BLOCK_TEST_USES = ["s: s + any [zz-a 1]", "append lg any [none zz-b]", "append lg all [zz-a zz-b]",
                   "n: all [i > 2 integer? i i * 2]", "if any [block? bl string? bl] [s: s + 1]",
                   "append lg any [not zz-a zz-b = 2]", "n: any [zz-a = 5 none]", "append lg all []",
                   "s: s + any [zz-f 2]", "append lg all [true zz-f]", "append lg any [zz-a (s: s + 1) 3]",
                   "append lg reduce [any [none i] all [i 7]]", "s: s + 1 + any [none i]",
                   "append lg any [bl/1 0]", "append lg all [:zz-a none? zz-f]", "append lg any 1",
                   "append lg all [true 1 / 0]", "append lg any [none zz-nowhere]",
                   "append lg any [none 1] + 1", "append lg zz-any [zz-f zz-a]", "n: zz-any [none i]",
                   "s: s + any [zz-h i 0]", "if all [i > 1 zz-h i] [s: s + 1]", "append lg zz-any [zz-h i zz-a]",
                   "append lg all [1 2 3 4 5 6 7 8 9 zz-b i]", "append lg any [none false none false none false none false none i]",
                   "append lg any [zz-a = 5 zz-tt? i i]", "append lg all [i zz-tt? zz-a zz-b]",
                   "s: s + (zz-h 3) + any [none zz-h i 1]", "append lg reduce [any [zz-h i none] zz-h i]",
                   "s: s + either all [i + 1 = either i > 2 [i + 1] [i] zz-a] [1] [2]",
                   "append lg all [(i > 1) (zz-b)]", "append lg any [not char? i negative? i - 3]",
                   "append lg zz-gb i", "s: s + any [zz-gb i 0]", "if zz-gb i [any [zz-a zz-b]]",
                   # any and all as a conditional's or a loop's condition and
                   # inside one another, in the loop and in a function's body.
                   "unless all [zz-a any [zz-f zz-b]] [s: s + 1]", "s: s + either any [all [zz-a i > 2] zz-f] [1] [2]",
                   "append lg any [all [zz-b zz-a] none]", "append lg zz-ga i", "s: s + zz-ga i",
                   # (Its body breaks out itself: with `all` rebound to any's
                   # native the condition no longer ends the loop.)
                   "zz-k: 0 while [all [zz-k < 3 any [zz-a zz-b]]] [zz-k: zz-k + 1 s: s + 1 if zz-k > 5 [break]]"]
BLOCK_TEST_HOSTILE = ["zz-a: none", "zz-a: 5", "zz-b: false", "zz-b: :zz-g", "zz-a: does [i]", "zz-f: :zz-g",
                      "zz-any: :all", "zz-any: func [b] ['mine]", "zz-any: :any", "bl: copy [1]",
                      "poke bod 1 'zz-any", "recycle 0",
                      "zz-big", "break", "throw i", "zz-a: :+", "unset 'zz-b", "zz-f: true",
                      "append bod [append lg any [zz-a 4]]", "zz-h: func [k] [k * 100]", "zz-h: :zz-g",
                      "zz-tt?: :zz-g", "zz-tt?: func [v] [v]", "char?: :zz-g", "negative?: :zz-h",
                      "zz-gb: func [k] [zz-any [k]]", "poke second body-of :zz-gb 3 'zz-g",
                      "poke third body-of :zz-ga 1 'zz-g", "any: func [b] [do b]", "all: :any",
                      "poke second third body-of :zz-ga 3 'zz-a"]
BLOCK_TEST_PRELUDE = ("zz-a: true zz-b: 2 zz-f: none zz-g: does [s: s + 10 i] zz-any: :any "
                      "zz-h: func [k] [either k > 2 [k] [none]] zz-tt?: func [value [any-type!]] [string! = type? :value] "
                      "zz-gb: func [k] [all [integer? k k > 2 k]] "
                      "zz-ga: func [k] [either any [all [integer? k k > 2] zz-f] [k] [0]] ")


def kind_block_tests(r):
    return natives_program(r, BLOCK_TEST_PRELUDE, BLOCK_TEST_USES, BLOCK_TEST_HOSTILE, "")


# Loops in methods that set their object's fields (`v: v + i` in a loop
# of a method's body), in an object whose changes nobody hears and in one
# with a change handler, while the loop gives the fields values the
# operators refuse, overflows, recycles, unsets and makes the objects again.
FIELD_USES = ["v: v + i", "w: w * 2 + i", "t: t + 0.25", "v: v - w", "s: s + v", "w: i", "v: v + n",
              "bump i", "t: t * v", "if v > 3 [w: w + 1]", "v: either w > 2 [v + 1] [v - 1]",
              "v: max v i", "t: pick [0.5 1.5] 1", "w: length? zz-out", "v: 1 + max v i", "w: loop 2 [w + 1]",
              "v: bump i"]
FIELD_HOSTILE = ["v: {x}", "w: 1.5", "recycle 0", "v: v + 2147483647", "unset 'w", "zf: make zf [v: 100]",
                 "zz-hits: zz-hits + 10", "t: none", "bump: func [k] [v: k]"]


def kind_field_loops(r):
    def method_loop():
        return bounded_loop(r, " ".join(mixed_statements(r, FIELD_USES, FIELD_HOSTILE, 1, 4)))
    prelude = ("zf: make object! [v: 0 w: 1 t: 0.5 bump: func [k] [w: w + k] run: func [n] [%s v]] "
               "zh: make object! [v: 0 w: 1 t: 0.5 on-change*: func [x o n] [zz-hits: zz-hits + 1 append zz-out x] "
               "bump: func [k] [w: w + k] run: func [n] [%s v]] s: 0 zg: zf "
               % (method_loop(), method_loop()))
    calls = []
    for _ in range(r.randint(1, 3)):
        calls.append(r.choice(["zr: try [zf/run %d]", "zr: try [zh/run %d]", "zr: try [zg/run %d]"]) % r.randint(1, 3))
        calls.append("append zz-out either error? zr [zr/id] [zr]")
    return ("zz-out: copy [] zz-hits: 0 " + prelude + " ".join(calls) +
            " reduce [zz-out zg/v zg/w zg/t zf/v zh/v zh/w zh/t zz-hits s]")


# Parens in loop bodies: plain ones read as operands (left and right of
# operators, natives' arguments, conditions, counts, chosen blocks' values,
# a value alone), ones holding calls (natives, functions, `if` that breaks,
# continues or throws, a divisor of zero, recycle) handed to the walk, while
# the body changes its own parens (poke, append, clear, a paren put in
# anew, from inside the paren too), rebinds the operators and words they
# read, and recycles. `pp` is the body's first paren, plain or holding a
# call (its function rebound, its word poked: another function, a native).
PAREN_USES = ["s: s + (i % 7)", "s: (i * 2) - s", "n: (a + i) * (b - 1) + n", "append lg (i * 2)",
              "s: s + pick bl (i % 3) + 1", "if (i % 2) = 0 [s: s + (i)]", "c: either (i and 1) = 1 [(s + 1)] [s]",
              "(i + a)", "repeat j (i % 3) [n: n + (j)]", "s: s + (length? lg)", "(append lg i)",
              "v: (length? bl) + i", "s: s + (g i)", "s: s + (h a) * 2", "s: s + (if i > 3 [break] i)",
              "s: s + (if odd? i [continue] 1)", "s: s + (a / (i - 2))", "f1: f1 + (f1 * i)", "s: s + (bl/:a)",
              "(s: s + 1)", "v: (s: s + i) + 1", "s: s + (ob/v)", "s: s + (c)", "v: (i) + (a)",
              "s: s + (poke pp 1 'a i)", "s: s + (append pp [+ 1] 1)", "bl/:a: (length? lg) + 1", "ob/v: (i * 2)",
              "bl/2: s + (g i)", "ob/v: ob/v + (i % 3)", "s: s + (ob/v + i) * 2", "n: (no/o/v * i) + n",
              # Parens of calls the plan makes as it makes them unwritten:
              # a native's argument that is a function's, leaf or test call,
              # a function's argument that is a function's call.
              "append lg (g i)", "poke bl 2 (g i)", "append lg (length? bl)", "append lg (integer? s)",
              "s: s + g (h i)", "append lg (k2 a i)", "c: pick bl (length? bl)", "x: (g i) s: s + x",
              "append lg (g (h i))", "n: n + (k2 i a) * (g a)", "s: s + ((g i))", "append lg ((length? bl))",
              "n: n + (((k2 a i)))"]
PAREN_ERRORS = ["s: s + ()", "s: s + (zz-unset)", "s: s + (i +)", "s: s + (2147483600 + s * 100)"]
PAREN_HOSTILE = ["poke pp 2 '-", "append pp [* 2]", "clear pp", "poke pp 1 'zz-unset", "poke pp 3 1.5",
                 "poke bod 4 to paren! [i * 3]", "poke bod 4 to paren! [length? lg]", "recycle 0",
                 "s: s + (recycle 0 1)", "set '+ :-", "set '% :zz-plus", "a: \"t\"", "a: :g", "c: 2.5",
                 "throw 5", "change bod [(s: s * 2)]", "append bod [(n: n + 1)]", "zz-big", "bl: copy [7]",
                 "g: func [y] [y + 100]", "g: func [y z] [y - z]", "g: :negate", "g: 5", "poke pp 1 'h",
                 "poke pp 2 3", "poke pp 1 'length?", "h: func [y [string!]] [y]", "poke pp 1 to paren! [g i]",
                 "poke pp 1 pp"]


def kind_parens(r):
    uses = PAREN_USES + (PAREN_ERRORS if r.random() < 0.3 else [])
    rest = " ".join(mixed_statements(r, uses, PAREN_HOSTILE, 1, 4))
    # (The body's first statement holds `pp`, which the others change.)
    first = r.choice(["s: s + (a + 1)", "s: s + (a * i)", "n: n - (a + 1) * 2", "v: v + (a)", "s: s + (g i)",
                      "v: v + (k2 a 1)"])
    loop = r.choice(["repeat i %d bod" % r.randint(2, 6), "loop %d [i: i + 1 do bod]" % r.randint(2, 6),
                     "foreach i [1 2 3 4 5] bod"])
    return (REBIND_PRELUDE + "zz-mod: :%% v: 0 bod: [%s %s] pp: fourth bod zz-e: try [catch [%s]] "
            "set '+ :zz-plus set '%% :zz-mod "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [s n v c f1 lg mold bod]" % (first, rest, loop))


# Methods of objects made from one prototype (each with its own copies),
# called by a loop's path that meets one object after another, in a loop
# entered again and again: alone, set to a word or a path, right of an
# operator; while the loop replaces one object's method (the same shape,
# another arity, a value that is no function), makes new objects whose
# methods were never called, unsets a field a method reads, gives a typed
# argument a value it refuses, and recycles. An error's `where` is looked
# up in each object: the word naming the call is bound as the walk leaves it.
# Methods whose body is one store into a field run without a frame: their
# bodies are changed in place too (another operator, a set-word bound to
# nothing), and a field grown past the integers.
PROTO_PRELUDE = ("zp: make object! [v: 0 w: 1 add: func [k] [v: v + k] get: func [] [v] "
                 "two: func [k [integer!]] [v: v + k + k] oops: func [] [v: v + 1 w] "
                 "sub: func [k /twice /local t] [v: v - k] put-w: func [k] [w: k * w] "
                 "peek: func [k /r m /local t] [t] mix: func [k j] [v: v * j + k] calc: func [k] [v * k + w]] "
                 "zo: collect [repeat j 3 [keep make zp [v: j * 10]]] zt: make object! [v: 0] x: 0 ")
PROTO_USES = ["a/add i", "s: s + a/get", "a/two i", "x: a/add 1", "s: s + a/add i", "zt/v: a/get",
              "zt/v: 1 + a/get", "s: s + a/oops", "x: a/two 1", "a/add a/get", "a/sub i", "x: a/sub/twice 2",
              "a/put-w 3", "s: s + a/put-w 1", "x: a/peek i", "a/peek i", "x: a/peek/r i 5",
              "a/mix i 2", "x: a/mix 1 i", "a/ADD i", "s: s + a/Get",
              # Methods of a plain body inside expressions: in a paren, as
              # another call's argument, set to a word and to a path.
              "x: a/calc i", "s: s + (a/calc 2)", "s: s + a/calc a/get", "zt/v: a/calc i", "s: s + (a/get)"]
PROTO_HOSTILE = ["a/add: func [k] [v: v - k]", "a/add: func [k j] [v: v + k * j]", "a/add: 5",
                 "if 6 > length? zo [append zo make zp [v: 50]]", "unset in a 'w", "a/two {x}", "a/two: func [k] [k]",
                 "recycle 0", "zz-big", "zp/add: func [k] [v: k * 3]", "a/w: {t}",
                 "zo/1: make object! [v: 9 w: 0 add: func [k] [v: k] get: does [v] two: func [k] [v] oops: does [v]]",
                 "clear next zo", "if 6 > length? zo [append zo make last zo []]",
                 "poke body-of get in a 'add 3 '*", "poke body-of get in a 'sub 1 to set-word! {w}",
                 "a/w: 2147483647", "a/put-w: func [k] [w: k print w]", "poke body-of get in a 'peek 1 'r",
                 "poke body-of get in a 'peek 1 'k",
                 # The first operand of a store bound to another object's
                 # field, to another field, the set-word to another object.
                 "poke body-of get in a 'add 2 in zt 'v", "poke body-of get in a 'add 2 in a 'w",
                 "poke body-of get in a 'add 1 to set-word! in zt 'v",
                 # Objects of another make met by the same path: their fields
                 # in another order, fewer of them, one more, a twin spelling.
                 "if 6 > length? zo [append zo make object! [add: func [k] [v: v + k + 1] v: 7 get: does [v] mix: :add]]",
                 "if 6 > length? zo [append zo make object! [v: 1 add: func [k] [v: k]]]",
                 "if 6 > length? zo [append zo make zp [u: 0 Add: func [k] [v: v - k]]]",
                 "a/mix: func [k j] [w: j + k]", "poke body-of get in a 'mix 3 '-",
                 # A plain method given refinements, a typed argument, a
                 # body that is no plain expression; its body changed.
                 "a/calc: func [k /r] [k]", "a/calc: func [k [integer!]] [w - k]", "a/calc: func [k] [w: k]",
                 "poke body-of get in a 'calc 1 'w", "zp/calc: func [k] [v + k]"]


# (zz-bound: for each path of the loop's code whose head is `a`, which of
# the objects its element word is bound to, as the walk leaves it: the
# word's value the same as that object's field.)
PROTO_BOUND = ("zz-bound: func [b] [collect [foreach c b [if block? :c [keep zz-bound c] "
               "if all [path? :c 'a = first c word? second c] [keep/only collect [foreach o zo "
               "[keep attempt [same? get/any second c get/any in o second c]]]]]]] ")


def kind_prototype_methods(r):
    stmts = mixed_statements(r, PROTO_USES, PROTO_HOSTILE, 1, 4)
    loop = bounded_loop(r, "foreach a zo [%s]" % " ".join(stmts))
    return (PROTO_PRELUDE + PROTO_BOUND + "zz-code: [%s] zz-e: try zz-code "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near "
            "collect [foreach o zo [keep same? get/any zz-e/where get/any in o zz-e/where]]]] "
            "reduce [x zt/v collect [foreach o zo [keep o/v]] zz-bound zz-code]" % loop)


# Blocks that catch, try and while's condition run once per call, met again
# and again by a loop: their statements (set-words, plain expressions, an
# inner throw or error) run by the block's plan from the second call on,
# while the loop changes the very block (from inside it too), throws named
# and unnamed values through them, raises errors in them, leaves the loop
# by break and continue from inside them, rebinds catch, try and while,
# and recycles. A while's condition block holds statements before its test;
# what changes it leaves its counter alone, so that every while ends.
CODE_BLOCKS = ("zz-c: 0 cb: [s: s + 1 n: n + s] tb: [n: n + 2 s - n] wc: [zz-c: zz-c + 1 n: n + 1 zz-c < 3] "
               "zc: :catch zt: :try zwh: :while ")
CODE_USES = ["zz-v: catch cb", "s: s + catch [n: n + 1 s]", "s: s + try [x: x + 1 x]", "zz-v: try tb",
             "zz-c: 0 while wc [s: s + 1]", "zz-c: 0 while [zz-c: zz-c + 1 x: x + zz-c zz-c < 2] [n: n + x]",
             "n: n + catch [s: s + 1 if s > 6 [throw 100] n]", "zz-v: catch/name [x: x + 1 throw/name 3 'b] 'b",
             "zz-v: catch/name [catch/name [n: n + 1 throw/name s 'a] 'b] 'a",
             "if error? zz-v: try [n: n + 1 s / 0] [x: x + 1 append lg reduce [zz-v/id mold/flat zz-v/near]]",
             "s: s + catch [x: x + 1 either x > 3 [throw x] [1]]", "zz-v: try/all [n: n + 1 throw 4]",
             "catch [s: s + 1 if s > 8 [break] n: n + 1]", "try [n: n + 1 if odd? n [continue] s: s + 1]",
             "zz-c: 0 while [zz-c: zz-c + 1 if zz-c > 2 [break] true] [s: s + zz-c]"]
CODE_HOSTILE = ["poke cb 3 first [x:]", "append cb [s: s + 10]", "clear cb", "tb: [zz-undef]",
                "poke tb 4 first [n / 0]", "append clear wc [false]", "insert wc [s: s + 5]", "poke find wc [n: n] 3 first [s:]",
                "catch: :zt", "try: :zc", "while: func [c b] [s: s + 100]", "recycle 0", "throw 9",
                "catch: :zc try: :zt while: :zwh", "set '< :>", "cb/2: 'n", "wc/4: 2"]


def kind_code_blocks(r):
    stmts = mixed_statements(r, CODE_USES, CODE_HOSTILE, 1, 4)
    body = " ".join(stmts)
    return (CODE_BLOCKS + "x: 0 zz-v: 0 bod: [%s] zz-t: catch [%s] "
            "catch: :zc try: :zt while: :zwh "
            "reduce [s n x zz-c zz-t mold/all :zz-v mold bod mold cb mold tb mold wc]" % (body, body_loop(r, body)))


# Functions made again and again from one body block (func copies it at
# each call): bodies that call natives (their copies keep their frame) or
# are plain, each copy called a few times in the loop, alone, set to a word
# and right of an operator, while the body changes the block between copies
# (in place, to another length, from plain to calling and back), rebinds
# the natives and words the copies read, keeps a copy past its round and
# recycles; collect's keep made at each collect among them.
COPIED = ("zsa: copy [append lg x x + 1] zsb: copy [x * 2] zsc: copy [either x > 2 [append lg x] [x]] "
          "zmk: func [b] [func [x] b] zf: none zkept: none ")
COPIED_USES = ["zf: zmk zsa s: s + zf i", "zf: zmk zsb n: n + zf i", "zf: zmk zsc s: s + zf i zf i + 1",
               "zf: zmk zsa loop 3 [s: s + zf i]", "zf: zmk zsb repeat k 3 [n: n + zf k]",
               "zkept: zmk zsa", "if function? :zkept [s: s + zkept i]", "s: s + length? collect [repeat k i [keep k]]",
               "append lg collect [foreach k [1 2] [keep k * i]]", "zf: zmk zsc n: 1 + zf 3"]
COPIED_HOSTILE = ["change zsa [x * 3]", "change zsb [append lg]", "append zsb [+ 1]", "clear zsc",
                  "zsa: copy [x - 1]", "poke zsb 1 'i", "recycle", "append: :insert", "x: 100",
                  "zsc/2: 'i", "insert zsa [s: s + 1]", "keep: :negate"]


def kind_copied_bodies(r):
    body = " ".join(mixed_statements(r, COPIED_USES, COPIED_HOSTILE, 2, 5))
    n = r.randint(2, 5)
    loop = r.choice(["repeat i %d bod" % n, "loop %d [i: i + 1 do bod]" % n, "foreach i [1 2 3 4] bod",
                     "repeat i %d [%s]" % (n, body)])
    return (COPIED + "zz-app: :append bod: [%s] zz-e: try [%s] append: :zz-app "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [s n mold/flat lg mold/flat zsa mold/flat zsb mold/flat zsc]" % (body, loop))


# Calls whose arguments are calls of functions (`not ne? bl`, `negate q1 i`,
# `q2 i q1 i`, `pick bl q1 i`, `q1 q1 q1 i`), several levels deep: as
# statements, set to a word, right of an operator, a conditional's
# condition (if, either, while, any, all), arguments of natives and of leaf
# calls, beside other arguments laid out before them; while the body
# rebinds the inner or the outer word (to a native, a function of other
# arity, a plain value, one setting a word the statement reads), has an
# inner function raise or leave (break, throw, an error with its where and
# near), answer a value the outer call refuses (a string to negate, unset,
# none), changes an inner function's body or its own block, recycles.
NESTED = ("q1: func [x] [x + 1] q2: func [x y] [x - y] qe: func [s] [either s [zero? length? s] [true]] "
          "qt: func [x [integer!]] [x * 3] qs: func [x] [either x > 2 [{big}] [x]] "
          "qn: func [x] [if x > 3 [return none] x] qb: func [x] [if x = 4 [break] x] "
          "qw: func [x] [if x = 3 [throw x] x] qd: func [x] [100 / (x - 3)] "
          "qr: func [x] [set 'q1 func [x] [x * 10] x] qu: func [x] [if x > 2 [unset 'qa] x] "
          "qa: 5 q1b: reflect :q1 'body qz: func [] [7] "
          "zz-nested: reduce [:q1 :q2 :qe :qt :not :negate :pick] "
          "zz-nested-put: does [set [q1 q2 qe qt not negate pick] zz-nested] ")
NESTED_USES = ["s: s + negate q1 i", "n: not qe bl", "n: not qe lg", "if not qe bl [s: s + 1]",
               "either not qe lg [s: s + 2] [s: s - 1]", "s: s + q1 q1 i", "s: s + q1 q1 q1 i",
               "s: s + q2 i q1 i", "s: s + q2 q1 i q1 2", "n: q2 q2 i 1 q2 i 2", "s: s + pick bl q1 i",
               "n: pick bl q2 5 q1 i", "append lg q1 i", "append lg negate q2 i 3", "s: s + absolute q2 1 i",
               "s: s + qt q1 i", "s: s + negate qt i", "n: negate qs i", "s: s + q1 qn i", "n: not qn i",
               "s: s + negate qb i", "s: s + q1 qw i", "s: s + negate qd i", "s: s + q1 qr i",
               "n: q2 qa qu i", "s: s + length? copy qe bl", "n: max q1 i q2 i 1", "n: min qa q1 qa",
               "if all [not qe bl q1 i] [s: s + 3]", "if any [qe lg not qe bl] [s: s + 4]",
               "while [not qe lg] [remove lg]", "s: s + (negate q1 i) + 1", "n: negate q1 qz",
               "s: s + q1 i + negate q1 i", "insert lg pick bl q1 i", "s: s + index? at bl q1 i",
               "n: zero? q2 i i", "unless zero? q2 i 2 [s: s + 1]", "poke bl 1 q1 i",
               "n: same? q1 i q1 i", "s: s + q1 length? bl", "s: s + negate q1 length? bl"]
NESTED_HOSTILE = ["q1: :negate", "q1: func [x y] [x * y]", "q1: 7", "q1: :qs", "negate: :q1", "not: :zero?",
                  "qe: :empty?", "qe: func [s] [lg]", "qt: func [x] [{t}]", "poke q1b 1 'i", "append q1b [+ 1]",
                  "clear q1b", "unset 'q1", "pick: func [a b] [b]", "lg: copy [1 2]", "clear lg", "bl: copy [5]",
                  "recycle 0", "zz-big", "append bod [s: s + q1 1]", "clear skip bod 2",
                  "q2: func [x y] [set 'q2 :add x]", "qa: {x}", "qa: 2"]


def caught_loop_program(r, prelude, uses, hostile, put_back, results):
    """A loop over a body of uses and hostile statements, its error kept
    with where, stack and near, the rebound words put back before the
    results are read."""
    body = " ".join(mixed_statements(r, uses, hostile, 1, 5))
    return (prelude + "bod: [%s] set/any 'zz-e try [catch [%s]] %s "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where zz-e/stack mold/flat zz-e/near]] "
            "reduce [%s mold bod]" % (body, body_loop(r, body), put_back, results))


def kind_nested_calls(r):
    return caught_loop_program(r, NESTED, NESTED_USES, NESTED_HOSTILE, "zz-nested-put", "s n lg bl")


# A native's or action's call as the last argument of another native's
# (`uppercase copy tx`, `append lg form i`, `s: s + length? copy bl`): the
# inner call can be seen (it allocates, runs code, raises), so the walk
# makes it inside the outer call's frame. Inner calls that raise
# (`to integer!` of a text, a value the outer row refuses, unset), run code
# that leaves (`do [break]`, `do [throw i]`), recycles, changes the loop's
# own block or rebinds the outer and inner words; the words rebound to
# other natives, to functions, to values.
NATIVE_NEST = ("tx: copy \"abc\" sp: rejoin [tab \"x\" tab \"y\" tab] zz-s: \"12\" "
               "zz-nn: reduce [:copy :uppercase :form :length? :trim :mold :reverse :append :to :do :reduce :insert :find] "
               "zz-nn-put: does [set [copy uppercase form length? trim mold reverse append to do reduce insert find] "
               "zz-nn] ")
NATIVE_NEST_USES = ["n: uppercase copy tx", "n: length? copy bl", "append lg form i", "s: s + length? copy bl",
                    "append lg mold copy bl", "n: trim copy sp", "append lg to integer! form i",
                    "s: s + to integer! zz-s", "append lg reverse copy bl", "n: length? append copy bl i",
                    "s: s + length? mold i", "n: max i length? copy bl", "append tx form i",
                    "s: s + length? reduce [i i]", "uppercase copy tx", "length? copy bl",
                    "n: 3 * length? copy bl", "n: length? do [bl]", "append lg do [i * 2]",
                    "n: length? reduce [recycle 0 bl]", "append/only lg copy bl", "n: pick bl length? copy bl", "n: lowercase copy tx", "tx: uppercase copy tx",
                    "s: s + to integer! form length? copy bl", "n: same? bl copy bl", "n: lowercase form 'Ab",
                    # Not the last argument: the outer arguments after it
                    # read after the inner call.
                    "n: append form i \"-\"", "n: insert copy bl 0", "n: find copy tx \"b\"",
                    "n: append form i zz-s", "n: insert copy bl i + 1", "s: s + length? append copy bl i",
                    "n: skip copy bl s", "append copy lg i", "n: insert do [zz-s: \"q\" copy bl] zz-s",
                    "n: append do [poke bod 3 \"z\" copy tx] \"y\"", "n: insert copy bl 10 / (i - 2)",
                    # In a conditional's chosen block.
                    "if i > 1 [append lg form i]", "if i > 2 [n: length? copy bl]",
                    "either i > 2 [append lg mold copy bl] [n: uppercase copy tx]",
                    "if i > 1 [n: insert copy bl 0]", "unless i > 3 [append lg to integer! zz-s]",
                    "if i > 1 [append lg do [if i = 3 [break] i]]", "if i > 0 [append lg length? do [length?: :index? bl]]"]
NATIVE_NEST_HOSTILE = ["copy: :form", "uppercase: :lowercase", "form: func [x] [x]", "length?: :index?",
                       "zz-s: \"x1\"", "zz-s: 5", "bl: 7", "tx: 5", "n: length? copy 5", "append lg to integer! tx",
                       "n: length? do [break]", "append lg do [throw i]", "n: length? do [print i]",
                       "n: length? do [copy: :mold bl]", "append lg do [poke bod 1 first [n:] 1]",
                       "n: length? reduce [clear skip bod 2 bl]", "append lg do [append bod [n: 1] 2]",
                       "n: length? do [length?: :index? bl]", "recycle 0", "do: :reduce", "to: func [a b] [b]",
                       "s: s + to integer! do [zz-s]", "unset 'zz-s", "trim: 3", "append lg mold do [:i]",
                       "n: length? reduce [zz-nn-put bl]", "append lg do [unset 'i 1]",
                       "n: insert do [clear skip bod 4 copy bl] 1", "n: insert do [zz-s: does [7] copy bl] zz-s",
                       "n: insert do [if i = 2 [break] copy bl] i", "n: insert do [()] 1", "insert: :append",
                       "n: skip copy bl do [zz-s: \"x\" 1] zz-s", "if i > 1 [n: skip copy bl zz-s]",
                       "if i > 1 [append lg do [poke bod 2 'n i]]", "find: :select", "zz-s: [1]",
                       "n: insert copy bl 1 / 0", "tx: copy \"a^(FF)^(B5)b\"", "tx: %aB", "tx: next next tx",
                       "tx: copy \"^(3A3)x\"", "tx: [a]"]


# Calls whose arguments are one operator on a word and a word or a value
# written there (`ca n - 1`, `cg i + zz-k d`), computed into the callee's
# argument cells, and two calls' values joined by an operator (`(ca n - 1)
# + (ca n - 2)`): recursions on their argument and on a local, global and
# loop words as operands, typed arguments; while the round rebinds the
# operators (to other actions, functions, values), the callees, the
# operands' words (to floats, money, texts, none, integers that overflow),
# changes the bodies in place, recycles and leaves by break and throw.
CARGS = ("zz-cm: :- zz-cp: :+ zz-cl: :< "
            "ca: func [n] [either n < 2 [n] [(ca n - 1) + (ca n - 2)]] cab: reflect :ca 'body "
            "cb: func [n /local d] [d: 1 either n < 1 [0] [(cb n - d) + n]] "
            "cg: func [x y] [x * 3 + y] "
            "ct: func [n [integer!]] [either n < 1 [0] [(ct n - 1) + 2]] "
            "cr: func [n] [if n < 2 [return n] (cr n - 1) - (cr n - 2)] "
            "cc: func [n] [either n < 2 [n = 0] [(ca n - 1) < (ca n - 2)]] "
            "zz-c-put: does [set [- + <] reduce [:zz-cm :zz-cp :zz-cl]] ")
CARGS_USES = ["s: s + ca 6", "n: ca i + 2", "s: s + cb i", "s: s + cg i + zz-k i - 1", "n: cg n - 1 zz-k",
                 "s: s + ct i * 2", "s: s + cr i + 3", "append lg cc 4", "s: s + cg s * 2 a",
                 "if i > 2 [s: s + ca i - 1]", "append lg ca zz-k + 3", "s: s + (ca i) + (ca 3)",
                 "n: cg a + b c - a", "s: s + cb n - 1"]
CARGS_HOSTILE = ["-: :zz-cp", "+: :zz-cm", "-: func [a b] [a]", "+: 5", "set '< :greater?", "zz-c-put",
                    "zz-k: 1.5", "zz-k: $2", "zz-k: \"t\"", "zz-k: none", "zz-k: 2147483647", "a: -2147483647",
                    "ca: :cb", "ca: func [n] [n]", "poke cab 2 'zz-k", "poke pick cab 6 2 '*", "poke first pick cab 6 4 2",
                    "poke first pick cab 6 2 'zz-k", "poke pick cab 6 2 '-", "poke first pick cab 6 3 'zz-cm", "recycle 0", "if i = 3 [break]", "if i = 2 [throw i]",
                    "n: ct 0.5", "s: 1.5", "n: 2147483647"]


def kind_computed_arguments(r):
    return caught_loop_program(r, CARGS, CARGS_USES, CARGS_HOSTILE, "zz-c-put", "s n lg bl")


def kind_native_nests(r):
    return caught_loop_program(r, NATIVE_NEST, NATIVE_NEST_USES, NATIVE_NEST_HOSTILE, "zz-nn-put", "s n lg bl tx")


# Blocks reduced again and again (the block's own plan computes its
# expressions, calls of functions among them, and leaves the rest to the
# walk): a block held in a word, one written in the loop, one a function
# reduces, the same block reduced by a loop inside a round of another; its
# expressions call functions and natives, read words, paths and parens,
# set words, give unset values, raise errors, throw, break and return,
# recycle, and change the very block being reduced (a cell poked, cells
# appended, the block cleared or changed), while the loop rebinds the
# functions and natives the block calls, changes its cells and makes it
# anew.
REDUCED = ("rg: func [y] [y + 1] rf: func [] [first bl] ru: func [] [exit] rt: func [x] [throw x] "
           "rk: func [] [break] re: func [x] [x / zz-k] rr: func [] [recycle 1] rv: func [x] [return x * 2] "
           "rw: func [] [poke rb 1 'rg 7] rc: func [] [clear rb 0] ra: func [] [append rb [rg 2] 1] "
           "rx: func [] [change next rb [rf] 3] rn: func [] [zz-k: zz-k + 1] rd: func [] [reduce rb] "
           "rl: func [b] [reduce b] ")
REDUCED_EXPRESSIONS = ["rg i", "rg a", "first bl", "length? bl", "rf", "i", "a + 1", "(rg 2)", "ob/v", "bl/2",
                       "g i", "h a", "k2 i a", "form i", "rg rg i", "rg i + 1", '"s"', "'w", "x: rg 3",
                       "either i > 2 [rg i] [0]", "rv i", "pick bl i", "rg length? bl", "(i)", "rg x",
                       "rn", "x: i"]
REDUCED_HOSTILE_EXPRESSIONS = ["ru", "rw", "rc", "ra", "rr", "re 1", "rt 5", "rk", "rx", "mold rb", "rg"]
REDUCED_USES = ["append/only lg reduce rb", "append/only lg reduce rb", "append/only lg rd",
                "append/only lg reduce [rg i first bl i]", "append/only lg rl rb", "n: length? reduce rb",
                "foreach q [1 2] [append/only lg reduce rb]", "append/only lg reduce [rf rg n length? bl]",
                "s: s + length? reduce [rg i rg i]", "append/only lg rl rb2"]
REDUCED_HOSTILE = ["rg: :h", "rg: func [y] [y * 3]", "first: :last", "poke rb 2 'rg", "append rb [rg 1]",
                   "clear rb", "rb: copy [rg 1 i]", "recycle", "change rb [length? bl]", "rf: :rn",
                   "zz-k: 1", "poke rb 1 'rw", "bl: copy [7]", "insert rb [rt 3]", "rb2: rb"]


def kind_reduced_blocks(r):
    def block():
        cells = []
        for _ in range(r.randint(1, 5)):
            pool = REDUCED_HOSTILE_EXPRESSIONS if r.random() < 0.2 else REDUCED_EXPRESSIONS
            cells.append(r.choice(pool))
        return " ".join(cells)
    body = " ".join(mixed_statements(r, REDUCED_USES, REDUCED_HOSTILE, 1, 4))
    return (REDUCED + "x: 0 rb: copy [%s] rb2: copy [%s] bod: [%s] zz-e: try [catch [%s]] "
            "if error? zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [s n x zz-k mold/flat lg mold/flat rb mold/flat rb2]"
            % (block(), block(), body, body_loop(r, body)))


def kind_empty_bodies(r):
    """Loops whose body is empty, the condition or the step doing the work:
    conditions that fill the body, empty it, rebind words, recycle or break."""
    gen = Gen(r, INTS, ARITH)
    hostile = ["", "", "recycle", "append bod [s: s + 1]", "clear bod", "insert bod [if s > 40 [break]]",
               "break", "i: 'x", "bod: [s: s + 2]", "append bod [zz-k: zz-k + 1]", "(recycle 0)"]
    parts = []
    for _ in range(r.randint(1, 3)):
        n = r.randint(0, 6)
        trouble = "if zz-k = %d [%s]" % (r.randint(1, 4), r.choice(hostile))
        step = "zz-k: zz-k + 1 i: zz-k s: s + %s %s" % (gen.expression(), trouble)
        loop = r.choice(["zz-k: 0 while [%s zz-k <= %d] bod" % (step, n),
                         "zz-k: 0 while [%s zz-k <= %d] []" % (step, n),
                         "repeat i %d bod" % n, "loop %d bod" % n, "foreach i [1 2 3 4 5] bod",
                         "foreach [i zz-w] [1 2 3 4 5 6 7 8] bod", "remove-each i [1 2 3 4 5] bod",
                         "zz-k: 0 until [%s zz-k > %d]" % (step, n),
                         "repeat j %d [zz-k: 0 while [%s zz-k <= %d] bod]" % (r.randint(1, 3), step, n)])
        parts.append("bod: copy [] set/any 'zz-v %s if unset? get/any 'zz-v [s: s + 1000]" % loop)
    return " ".join(parts) + " reduce [s zz-k mold/flat bod]"


# Functions whose body is one plain expression (operands and operators in
# turn: their own arguments, locals and refinements, global words, values
# written there), called by loop bodies, alone, right of operators, as
# arguments of one another, while the loop changes the bodies (an operator
# swapped, a float written, cells added or removed), rebinds the operators
# and the global words they read (to floats, none, functions, unset),
# pushes results past 32 bits, redefines the functions, grows the global
# words and recycles.
PLAIN_BODIES = ("qa: func [x] [x * 2] qb: func [x y] [x - y + a] qc: func [x /r] [x] qd: func [x /local t] [t] "
                "qe: func [x] [:x] qf: func [x] [x < 3] qg: func [x] [x and 7 xor 5] qh: func [x] [x // 3] "
                "qi: func [x] [x + 2147483600] qj: func [x] [7] qk: func [x] [a + b * x] ql: func [x] [x + f1] "
                "qm: func [x] [x % 3] qn: func [x] [x - 1 = b] qo: func [x /r y] [y] qp: func [x] [x or c + 1 * 3] "
                "qab: reflect :qa 'body qkb: reflect :qk 'body qgb: reflect :qg 'body ")
PLAIN_BODY_USES = ["s: s + qa i", "n: qa i", "s: s + qb i a", "n: qc i", "s: s + qc/r i", "append lg qd i",
                   "s: s + qe i", "append lg qf i", "if qf i [s: s + 1]", "s: s + qg i", "s: s + qh i",
                   "s: s + qi i", "n: qi s", "s: s + qj i", "s: s + qk i", "s: s + ql i", "n: qm i",
                   "s: s + qa qk i", "s: s + (qa i)", "s: s + qb qa i 3", "append lg qn i", "append lg qo i",
                   "s: s + qp i", "n: n + qa qa qa i", "s: qa s", "s: s + qa 1.5", "append lg qa {x}",
                   "s: s + qb i qk a", "n: qk qk i"]
PLAIN_BODY_HOSTILE = ["poke qab 2 '+", "poke qab 2 'xor", "poke qab 3 1.5", "poke qab 1 'a", "append qab [+ 1]",
                      "clear qab", "insert qab 'negate", "append qab [* s]", "poke qkb 2 '-", "poke qkb 5 'i",
                      "poke qgb 4 '+", "a: 1.5", "a: none", "a: :qa", "b: 2147483647", "c: -2147483648",
                      "unset 'b", "set '* :-", "set '+ :*", "set '+ func [x y] [x]", "set '< :>",
                      "qa: func [x] [x * 3]", "qa: :qb", "qa: func [x /local t y] [y]", "qk: func [x] [x]",
                      "recycle 0", "zz-big", "zz-grow", "b: 5 c: 2"]


def kind_plain_bodies(r):
    body = " ".join(mixed_statements(r, PLAIN_BODY_USES, PLAIN_BODY_HOSTILE, 1, 4))
    return (PLAIN_BODIES + "bod: [%s] set/any 'zz-e try [%s] "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [s n lg mold qab mold qkb mold qgb]" % (body, body_loop(r, body)))


# Type tests of a word's value (a loop's global word, a function's argument
# or local in a body run without a frame; alone, in any and all, after
# `not`), which a plan answers from the value's datatype once its reader has
# answered them: the word comes to hold another datatype, a function, an op
# or unset, the word after the test's argument an op, the datatype's word
# another datatype, the predicates and `not` other functions; natives run
# between tests (each test read again), the body is poked, a collection runs.
WORD_TEST_USES = ["append lg integer? tv", "s: s + tk tv", "append lg not char? tv", "append lg tdown tv",
                  "if any [string? tv block? tv] [s: s + 1]", "n: either pair? tv [1] [2]",
                  "append lg all [not none? tv number? tv]", "s: s + tm i 7", "append lg tm tv 3",
                  "append lg any [integer? tv zz-w 1]", "tv: pick tvs 1 + (i // 6)", "append lg tnar? tv",
                  "n: tk pick tvs i", "if tnar? tv [s: s + 2]", "append lg reduce [integer? i series? bl]"]
WORD_TEST_HOSTILE = ["tv: :g", "unset 'tv", "tv: :+", "tv: 1.5", "tv: \"t\"", "zz-w: :+", "zz-w: :*",
                     "integer!: pair!", "number!: make typeset! [pair!]", "char?: func [v] [true]",
                     "integer?: :string?", "not: func [v] [v]", "tk: func [x] [x]", "recycle 0", "zz-big",
                     "poke bod 1 'tv", "tnar?: :integer?", "tvs: [a 1]", "poke tvs 1 #\"c\""]
WORD_TEST_PRELUDE = ("tv: 5 zz-w: true tvs: reduce [1 \"s\" #\"c\" none 2.5 -3] "
                     "tk: func [x] [either integer? x [1] [either string? x [2] [either series? x [3] [4]]]] "
                     "tdown: func [b] [all [not char? b number? b negative? b]] "
                     "tm: func [a b /local r] [r: a % b unless any [number? r money? r time? r] [return 0] r] "
                     "tnar?: func [value [char! pair! block! word! none! integer!]] "
                     "compose [(:equal?) pair! (:type?) :value] ")
WORD_TEST_RESTORE = "integer!: type? 1 number!: make typeset! [integer! float! percent!]"


def kind_word_type_tests(r):
    return natives_program(r, WORD_TEST_PRELUDE, WORD_TEST_USES, WORD_TEST_HOSTILE, WORD_TEST_RESTORE)


# Functions whose bodies are walked in their frames or run from their
# plans: loops over the function's own words, conditionals whose blocks call
# natives, exits from inside the loops, recursion, a function made and
# returned, hostile statements changing the body, its locals and the words
# it calls.
FRAMED = ("mk: func [k /local z] [z: k func [y] [y + z]] zf: none zz-app: :append zz-sel: :select zd: 0 zz-tl: [] "
          "zr: func [y /local t] [t: 0 repeat j y [t: t + j] t] ")
FRAMED_HOSTILE = ["poke fb 1 first [q:]", "append fb [s: s + 1]", "set 'p 100", "set bind 'q 'x 7", "recycle 0",
                  "zz-big", "p: {t}", "q: none", "x: 1.5", "clear skip fb 4", "zr: func [y] [y]",
                  "append: :insert", "select: func [a b] [b]", "s: s / 0", "zz-undef", "f: func [x] [x]",
                  "change fb [p: p + 1 return p]", "break", "exit", "return q"]


FRAMED_KEPT = ["append lg p", "append/only lg [q]", "insert tail lg q", "poke fb length? fb 'q",
               "append fb [s: s + 1]", "poke fb 2 x", "append zz-tl q clear zz-tl", "poke lg 1 p"]


class FramedGen(Gen):
    """Statements over a function's argument `x` and locals `p`, `q`, the
    loops' counts and nesting bounded by `size` (2, 1 or 0)."""

    recursed = False
    size = 2

    def target(self):
        return self.r.choice(["p", "q", "q", "p", "x", "s"])


# Loop counts by size: small, as the loops nest and the function recurses.
FRAMED_COUNTS = [["1", "2"], ["x and 3", "2", "q and 1", "p and 1", "1"], ["x and 7", "3", "q and 3", "p and 3", "2"]]


def framed_statement(gen, depth=0):
    r = gen.r
    k = r.random()
    loop_body = lambda: " ".join(framed_statement(gen, depth + 1) for _ in range(r.randint(1, 1 + gen.size)))
    if k < 0.2 and depth < max(1, gen.size):
        # (Each depth's while counts in a local of its own: one shared with
        # the while around it would set that one back, for ever.)
        loop = r.choice(["repeat j %s [%s]", "loop %s [%s]", "foreach j [1 2 3] [%s%s]",
                         "w%d: 0 while [w%d < (%%s)] [w%d: w%d + 1 %%s]" % ((depth,) * 4)])
        count = r.choice(FRAMED_COUNTS[gen.size])
        if loop.startswith("foreach"):
            return loop % ("", loop_body())
        return loop % (count, loop_body())
    if r.random() < (0.2 if depth > 0 else 0.1):
        # A write by a native that changes no other block: into the log, a
        # block of the program's, or the running body (its last cell, ahead
        # of the statement running, or its end), which the body's plan must
        # see before it goes on.
        return r.choice(FRAMED_KEPT)
    if k < 0.3 and depth > 0:
        # Leaving the loop or the function from inside a loop.
        return "if %s [%s]" % (gen.condition(), r.choice(["break", "return p", "exit", "continue",
                                                           "return x + q", "break/return q"]))
    if k < 0.5:
        return gen.target() + ": " + gen.expression()
    if k < 0.65:
        word = r.choice(["if", "unless", "either"])
        blocks = []
        for _ in range(2 if word == "either" else 1):
            blocks.append(r.choice(["zz-app lg " + gen.operand(), "append lg " + gen.operand(),
                                    gen.target() + ": " + gen.expression(),
                                    "append/only lg :q q: q + 1", "q: any [select lg " + gen.operand() + " 0]",
                                    gen.target() + ": either p > 2 [p] [q]", ""]))
        return word + " " + gen.condition() + " " + " ".join("[" + b + "]" for b in blocks)
    if k < 0.72:
        calls = ["append lg p", "q: q + length? lg", "p: p + zr x and %d" % ((1 << gen.size + 1) - 1),
                 "q: q + (zr 2)", "zf: mk x q: q + zf 2", "q: q + first reduce [p]"]
        if depth == 0 and not gen.recursed:
            # (One recursion a body, outside its loops: the calls stay few.)
            # (Bounded by a count of its own: the body may set x.)
            calls.append("if all [integer? x x > 1 zd < %d] [zd: zd + 1 q: q + f x - 1 zd: zd - 1]" %
                         (2 * gen.size + 2))
        out = r.choice(calls)
        gen.recursed = gen.recursed or out.startswith("if all")
        return out
    if k < 0.8 and gen.hostile:
        return "if x = %d [%s]" % (r.randint(1, 4), r.choice(gen.hostile))
    return gen.target() + ": " + gen.expression()


def kind_framed_bodies(r, shrink=0):
    gen = FramedGen(r, ["x", "p", "q", "s", "a", "1", "2", "3"], ARITH, hostile=FRAMED_HOSTILE)
    gen.size = max(0, 2 - shrink)
    body = "p: 0 q: x " + " ".join(framed_statement(gen) for _ in range(r.randint(2, 3 + gen.size)))
    body += " " + r.choice(["p + q", "q", "return p", "p", "reduce [p q]", ""])
    n = r.randint(2, 2 + 2 * gen.size)
    calls = r.choice(["repeat i %d [append lg f i]" % n, "repeat i %d [s: s + length? reduce [f i]]" % n,
                      "foreach i [1 2 3 4] [append lg f i] append lg f 1",
                      "repeat i %d [append lg f i append lg f i]" % n])
    return (FRAMED + "f: func [x /local p q w0 w1] [%s] fb: reflect :f 'body "
            "set/any 'zz-e try [%s] append: :zz-app select: :zz-sel "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id zz-e/where mold/flat zz-e/near]] "
            "reduce [s mold/flat lg mold/flat fb]" % (body, calls))


# Function bodies run from their plans across calls (the library's among
# them: extract, mod, //, rejoin, replace), written between calls and inside
# a call by each kind of writer a program has: the series actions, a
# set-path, parse's change, bind, load/into, new-line, sort, swap, the
# library's replace, remove-each, the collector. A plan trusted since its
# last comparison must see each write.
WRITTEN_LIBRARY = ["append lg extract [1 2 3 4 5] 2", "append lg mod x - 3 4", "append lg x - 4 // 3",
                   "append lg rejoin [\"a\" x r]", "append lg replace copy \"a-b-c\" \"-\" x",
                   "append lg replace/all copy \"a-b-c\" \"-\" r", "s: s + x", ""]
WRITTEN_WRITERS = ["poke fb 4 %(k)d", "change at fb 3 '+", "append fb [* 2]", "insert at fb 4 [%(k)d +]",
                   "remove back tail fb", "clear at fb 5", "fb/4: %(k)d", "set 'fb/4 %(k)d",
                   "parse fb [thru '- change integer! (%(k)d) to end]", "bind fb context [x: %(k)d]",
                   "new-line at fb 3 true", "reverse/part at fb 2 3", "swap at fb 2 at fb 4",
                   "load/into form [+ %(k)d] tail fb", "replace fb 1 %(k)d", "recycle 0",
                   "remove-each v fb [v = 1]", "take/last fb", "sort/part at fb 4 2", "trim fb",
                   "put fb 'x 'r", "insert tail fb [r: r * 3]", "fb: copy fb append fb 5"]


def kind_written_bodies(r):
    k = r.randint(0, 9)
    writer = r.choice(WRITTEN_WRITERS) % {"k": k}
    lib = r.choice(WRITTEN_LIBRARY)
    inside = r.random() < 0.4
    body = "r: x - 1 %s %s r" % (lib, ("if x = %d [%s]" % (r.randint(1, 4), writer)) if inside else "")
    n = r.randint(3, 6)
    at = r.randint(2, n)
    write = "" if inside else "if i = %d [%s] " % (at, writer)
    calls = r.choice(["repeat i %d [append lg f i %s]" % (n, write),
                      "foreach i [1 2 3 4 5 6] [append lg f i %s]" % write,
                      "i: 0 loop %d [i: i + 1 s: s + f i %s]" % (n, write),
                      "repeat i %d [append lg f i %sappend lg f i]" % (n, write)])
    return ("s: 0 lg: [] f: func [x /local r] [%s] fb: body-of :f "
            "set/any 'zz-e try [%s] "
            "if error? get/any 'zz-e [append lg reduce [zz-e/id mold/flat zz-e/near]] "
            "reduce [s mold/flat lg mold/flat body-of :f]" % (body, calls))
# Conditionals taken as values whose blocks are one cell each (`either c [1]
# [w]`, `if c [:g]`, `unless c [o/x]`), read by plans from their copies;
# mid-loop the body's blocks are poked into other values, words, calls and
# parens, grown past one cell, the words they hold rebound to functions or
# unset, the conditionals and the condition's operator rebound, the
# collector run.
SINGLE_CELLS = ["1", "-2", "2.5", "\"t\"", "#\"c\"", "[a]", "w", "s", "a", ":w", ":g", "o/x", "o/b", "zz-none"]
SINGLE_HOSTILE = ["poke first find wb block! 1 50", "poke first find wb block! 1 'w", "poke first find wb block! 1 'g",
                  "poke first find wb block! 1 first [(s + 1)]", "append first find wb block! [+ 1]",
                  "clear first find wb block!", "w: does [5]", "w: 4", "unset 'w", "w: 2.5", "o/x: \"x\"",
                  "either: :zz-either2", "if: :zz-if2", "unless: :zz-if2", "set '> :<", "recycle", "break",
                  "g: 3", "o: make object! [x: 9 b: 8]"]


def kind_single_cells(r):
    stmts = []
    for _ in range(r.randint(2, 4)):
        k = r.random()
        cond = r.choice(["i > %d" % r.randint(0, 4), "odd? i", "i = %d" % r.randint(1, 4), "a > i"])
        cells = " ".join("[%s]" % r.choice(SINGLE_CELLS) for _ in range(2))
        if k < 0.4:
            stmts.append("x: either %s %s" % (cond, cells))
        elif k < 0.6:
            stmts.append("s: s + either %s %s" % (cond, r.choice(["[1] [2]", "[w] [a]", "[:w] [1]", "[o/b] [s]"])))
        elif k < 0.75:
            stmts.append("y: %s %s [%s]" % (r.choice(["if", "unless"]), cond, r.choice(SINGLE_CELLS)))
        else:
            stmts.append("if i = %d [%s]" % (r.randint(1, 4), r.choice(SINGLE_HOSTILE)))
    body = " ".join(stmts)
    loop = r.choice(["repeat i %d wb" % r.randint(1, 6), "foreach i [1 2 3 4 5] wb",
                     "repeat zz-k 2 [repeat i 3 [%s]]" % body])
    return ("zz-either: :either zz-if: :if zz-unless: :unless zz-gt: :> "
            "zz-either2: func [c t f] [either c [1000] [2000]] zz-if2: func [c t] [3000] "
            "o: make object! [x: 7 b: [p q]] w: 3 g: does [4] a: 2 x: y: 0 zz-none: none "
            "wb: [" + body + "] " + loop +
            " either: :zz-either if: :zz-if unless: :zz-unless set '> :zz-gt "
            "reduce [s x y mold wb attempt [w]]")


KINDS = [("integers", kind_integers), ("floats", kind_floats), ("money-pairs", kind_money_pairs),
         ("paths", kind_paths), ("rebinding", kind_rebinding), ("self-modifying", kind_self_modifying),
         ("recursion", kind_recursion), ("natives-ops", kind_natives_ops), ("exits", kind_exits),
         ("calls", kind_calls), ("methods-words", kind_methods_words), ("errors", kind_errors),
         ("chosen-search", kind_chosen_search), ("refinements", kind_refinements),
         ("native-calls", kind_native_calls), ("leaf-calls", kind_leaf_calls), ("function-calls", kind_function_calls),
         ("maps-set-paths", kind_maps_set_paths), ("keeping-calls", kind_keeping_calls),
         ("target-writes", kind_target_writes), ("made-values", kind_made_values), ("native-refinements", kind_native_refinements), ("tested-bodies", kind_tested_bodies),
         ("native-bodies", kind_native_bodies), ("inner-loops", kind_inner_loops),
         ("computed-set-paths", kind_computed_set_paths), ("typed-calls", kind_typed_calls),
         ("block-tests", kind_block_tests), ("copied-bodies", kind_copied_bodies), ("field-loops", kind_field_loops), ("parens", kind_parens),
         ("prototype-methods", kind_prototype_methods), ("code-blocks", kind_code_blocks),
         ("walked-statements", kind_walked_statements), ("deep-recursion", kind_deep_recursion),
         ("protected", kind_protected), ("read-arguments", kind_read_arguments),
         ("local-arguments", kind_local_arguments),
         ("nested-calls", kind_nested_calls), ("native-nests", kind_native_nests),
         ("reduced-blocks", kind_reduced_blocks), ("empty-bodies", kind_empty_bodies),
         ("plain-bodies", kind_plain_bodies), ("word-type-tests", kind_word_type_tests),
         ("text-changes", kind_text_changes), ("new-series", kind_new_series),
         ("computed-arguments", kind_computed_arguments), ("framed-bodies", kind_framed_bodies),
         ("written-bodies", kind_written_bodies), ("single-cells", kind_single_cells)]
# Kinds whose generator takes a `shrink`: how much smaller to make the
# program than the seed would (after a time-out).
SCALED = {"framed-bodies"}


def program(seed, k, only=None, shrink=0):
    """The k-th program of a seed: its kind's name and its code. `shrink`:
    the same program made smaller (for the kinds that scale), after it ran
    out of time."""
    r = random.Random("%d/%d" % (seed, k))
    kinds = [x for x in KINDS if only is None or x[0] == only]
    name, make = kinds[k % len(kinds)]
    code = make(r, shrink) if name in SCALED else make(r)
    # Some values at the start of a line: their new-line flag must go where
    # the walk takes it (a `return` clears it).
    words = code.split(" ")
    code = "".join(w + ("\n" if r.random() < 0.05 else " ") for w in words).rstrip()
    return name, PRELUDE + " " + code


# --- Batches ------------------------------------------------------------------------------------

def batch_script(programs, traced):
    words = " ".join(REBOUND)
    saved = " ".join(":" + w for w in REBOUND)
    state = " ".join(STATE)
    run = ("do/trace code func [e c o v r fr] [[init end] none]" if traced else "do code")
    lines = [
        "Zir []",
        "zz-words: [%s] zz-saved: reduce [%s]" % (words, saved),
        "zz-run: func [k code /local r] [",
        "    print [\"=== program\" k]",
        "    set/any 'r try [%s]" % run,
        "    set zz-words zz-saved",
        # (A recursion that runs out of machine stack does so at a depth of
        # its own with a tracer, whose calls take more of it: where it stops,
        # and what it had done until then, are not compared.)
        "    if all [error? get/any 'r r/id = 'stack-overflow] [print \"error stack-overflow\" exit]",
        "    print either error? get/any 'r [rejoin [\"error \" r/id \" near \" mold/flat r/near]] [mold/all get/any 'r]",
        "    foreach w [%s] [prin mold/all get/any w prin \" \"] print \"\"" % state,
        "]",
    ]
    for k, code in programs:
        lines.append("zz-run %d [%s]" % (k, code))
    lines.append('print "=== end"')
    return "\n".join(lines) + "\n"


def run_batch(zir, folder, programs, mode, limit):
    """A batch one way: (ok, {k: output}, why, late); not ok when the
    process failed. Each program has `limit` seconds (from its marker to the
    next): the process is ended at the first that runs longer, whose number
    is `late` (None when every program ended in time)."""
    path = os.path.join(folder, "batch-%s.zir" % mode)
    with open(path, "w") as f:
        f.write(batch_script(programs, mode == "traced"))
    env = dict(os.environ)
    # A home of its own: the console saves its configuration there.
    env["HOME"] = folder
    if mode == "walked":
        env["ZIR_BODY_PLANS"] = "0"
    late = None
    chunks = []
    with open(os.path.join(folder, "stderr-%s" % mode), "w+b") as err:
        p = subprocess.Popen([zir, path], stdout=subprocess.PIPE, stderr=err, env=env)
        try:
            # (The console writes each print straight to its descriptor:
            # a program's marker arrives as it starts.)
            current = programs[0][0]
            since = time.monotonic()
            tail = b""
            fd = p.stdout.fileno()
            while True:
                left = since + limit - time.monotonic()
                if left <= 0:
                    late = current
                    break
                if not select.select([fd], [], [], left)[0]:
                    continue
                data = os.read(fd, 1 << 16)
                if not data:
                    break
                chunks.append(data)
                lines = (tail + data).split(b"\n")
                tail = lines.pop()
                for line in lines:
                    if line.startswith(b"=== program "):
                        current = int(line.split()[2])
                        since = time.monotonic()
        finally:
            if p.poll() is None and late is not None:
                p.kill()
            p.stdout.close()
            p.wait()
        err.seek(0)
        stderr = err.read()
    if late is not None:
        return False, {}, "time-out: program %d ran past %d s" % (late, limit), late
    text = b"".join(chunks).decode(errors="replace")
    outputs = {}
    current = None
    for line in text.splitlines():
        if line.startswith("=== program "):
            current = int(line.split()[2])
            outputs[current] = []
        elif line == "=== end":
            current = None
        elif current is not None:
            outputs[current].append(line)
    # (The collector's stress mode names its seed on stderr: not a fault.)
    errors = "\n".join(line for line in stderr.decode(errors="replace").splitlines()
                       if not line.startswith("stress seed "))
    ok = p.returncode == 0 and text.endswith("=== end\n") and not errors
    why = "status %d%s" % (p.returncode, (": " + errors[-2000:]) if errors else "")
    return ok, outputs, why, None


MODES = ("planned", "walked", "traced")
LIMIT, LIMIT_SANITIZED = 30, 300


class Checker:
    """Runs batches three ways and reports what differs or fails. A batch
    whose process fails is split until the program is found. A program
    that runs past the time limit is run alone; if the walk itself runs
    out there, the program is reported as a time-out (with its seed) and
    generated again smaller, from the same seed, and that one is checked;
    one the walk ends but the plans do not is a fault."""

    def __init__(self, zir, folder, seed, only, limit, report):
        self.zir, self.folder, self.seed, self.only, self.limit = zir, folder, seed, only, limit
        self.report = report
        self.late = []   # (k, shrink) of each program that ran out of time

    def run(self, programs, shrink=0):
        results = {m: run_batch(self.zir, self.folder, programs, m, self.limit) for m in MODES}
        late = set(results[m][3] for m in MODES if results[m][3] is not None)
        if late and len(programs) > 1:
            # (Those after a late one did not run that way: the rest again.)
            for k, code in programs:
                if k in late:
                    self.run([(k, code)], shrink)
            self.run([x for x in programs if x[0] not in late], shrink)
            return
        if late:
            self.ran_out(programs[0][0], shrink, results)
            return
        if not all(results[m][0] for m in MODES):
            if len(programs) == 1:
                k = programs[0][0]
                for m in MODES:
                    if not results[m][0]:
                        self.report(k, shrink, "the %s run failed: %s" % (m, results[m][2]))
                        break
                return
            half = len(programs) // 2
            self.run(programs[:half], shrink)
            self.run(programs[half:], shrink)
            return
        for k, _ in programs:
            outs = {m: results[m][1].get(k) for m in MODES}
            if outs["planned"] != outs["walked"] or outs["traced"] != outs["walked"]:
                lines = []
                for m in MODES:
                    lines.append("  %s: %s" % (m, " | ".join(outs[m] or ["<nothing>"])))
                self.report(k, shrink, "outputs differ\n" + "\n".join(lines))

    def ran_out(self, k, shrink, results):
        """Program k, alone, ran past the limit some way."""
        late = [m for m in MODES if results[m][3] is not None]
        if "walked" not in late and "planned" in late:
            self.report(k, shrink, "the planned run ran past %d s where the walk ended" % self.limit)
            return
        self.late.append((k, shrink))
        name, code = program(self.seed, k, self.only, shrink)
        smaller = program(self.seed, k, self.only, shrink + 1)[1]
        print("program %d (%s) of seed %d: time-out, ran past %d s %s%s" %
              (k, name, self.seed, self.limit, " and ".join(late), "" if smaller == code else
               "; checked again smaller (shrink %d)" % (shrink + 1)))
        print("  (show it: loop_plans.py BUILD --seed %d --show %d%s%s)" %
              (self.seed, k, " --kind " + self.only if self.only else "",
               " --shrink %d" % shrink if shrink else ""))
        sys.stdout.flush()
        if smaller == code:
            self.report(k, shrink, "ran out of time, and its kind has no smaller form")
            return
        self.run([(k, smaller)], shrink + 1)


def sanitized(build):
    """Whether the build folder is a sanitizer or fuzzing build."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(("ZIR_SANITIZE:", "ZIR_FUZZ:")) and line.strip().split("=")[-1].upper() in (
                        "ON", "1", "TRUE", "YES"):
                    return True
    except OSError:
        pass
    return False


def main():
    args = sys.argv[1:]
    build = args[0]
    options = {}
    for i in range(1, len(args) - 1, 2):
        options[args[i]] = args[i + 1]
    zir = os.path.join(build, "zir")
    slow = sanitized(build)
    seed = int(options.get("--seed") or os.environ.get("ZIR_ORACLE_SEED") or random.SystemRandom().randrange(1 << 30))
    only = options.get("--kind")
    if only is not None and only not in [name for name, _ in KINDS]:
        sys.exit("unknown kind %r; the kinds are: %s" % (only, " ".join(name for name, _ in KINDS)))
    count = int(options.get("--count") or (200 if slow else 4000))
    shrink = int(options.get("--shrink") or 0)
    if "--show" in options:
        name, code = program(seed, int(options["--show"]), only, shrink)
        print("; seed %d, program %s (%s)%s" % (seed, options["--show"], name,
                                               " shrink %d" % shrink if shrink else ""))
        print(batch_script([(int(options["--show"]), code)], False))
        return
    print("seed %d: %d programs%s (reproduce: loop_plans.py BUILD --seed %d)" %
          (seed, count, " (sanitizer build)" if slow else "", seed))
    sys.stdout.flush()
    per_batch = int(options.get("--batch") or (100 if slow else 250))
    # Seconds a program may run, one way: some hundred times what the
    # slowest generated ones take on a loaded machine.
    limit = int(options.get("--limit") or (LIMIT_SANITIZED if slow else LIMIT))
    faults = []

    def report(k, shrink, what):
        name, code = program(seed, k, only, shrink)
        faults.append(k)
        print("program %d (%s) of seed %d: %s" % (k, name, seed, what))
        print("  code: " + code)
        print("  (show it: loop_plans.py BUILD --seed %d --show %d%s%s)" %
              (seed, k, " --kind " + only if only else "", " --shrink %d" % shrink if shrink else ""))
        sys.stdout.flush()

    started = time.time()
    with tempfile.TemporaryDirectory() as folder:
        checker = Checker(zir, folder, seed, only, limit, report)
        for first in range(0, count, per_batch):
            programs = [(k, program(seed, k, only)[1]) for k in range(first, min(count, first + per_batch))]
            checker.run(programs)
            if len(faults) > 20:
                break
    if checker.late:
        print("seed %d: programs that ran out of time (reported above): %s" %
              (seed, " ".join("%d (shrink %d)" % x for x in checker.late)))
    if faults:
        print("seed %d: %d of %d programs differ or fail" % (seed, len(faults), count))
        sys.exit(1)
    print("seed %d: %d programs alike planned, walked and traced (%.0f s)" % (seed, count, time.time() - started))

main()
