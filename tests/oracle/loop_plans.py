#!/usr/bin/python3
"""Loop rounds run from plans against the same rounds walked.

    loop_plans.py BUILD_DIR

The reference is the interpreter's own walk: `ZIR_BODY_PLANS=0` turns the
plans off. Seeded random programs run loop bodies made of what plans take
(set-words, operands and operators of every kind, if, unless and either
with chosen blocks that set, leave or are walked) mixed with statements
that change what the plans rely on: the operator's and the conditional's
words given other values, the words read turned into other types, the body
block itself changed, cleared, reversed or grown, the paths it reads
changed in place or their block or object replaced, collections forced (what
`recycle` answers varies from run to run: a paren answers 0 in its place,
as a function a statement defined may take it as its argument). Each program
must print the same text and end with the same status both ways.
"""
import os
import random
import subprocess
import sys
import tempfile

GLOBALS = ["a", "b", "c", "s"]
OPERATORS = ["+", "-", "*", "<", ">", "=", "<>", ">=", "<=", "and", "or", "xor", "/", "//", "%"]
HOSTILE = [
    "set '+ :-", "set '+ :plus", "set 'a \"t\"", "a: func [x] [x]", "unset 'c", "c: 1",
    "poke body 1 first [s:]", "change next body [b]", "append body [a: a + 1]", "clear skip body 4",
    "reverse body", "poke body 3 to word! \"-\"", "if: func [c b] [none]", "if: :my-if",
    "either: :my-either", "big", "(recycle none 0)", "append log i", "log: copy []", "blk/2: i",
    "o: make object! [v: i]", "blk: next blk", "blk: [5]", "foreach p body [if path? p [poke p 2 1]]",
    "foreach p body [if path? p [poke p 1 'blk]]",
]


def operand(r):
    k = r.random()
    if k < 0.45:
        return r.choice(GLOBALS + ["i"])
    if k < 0.75:
        return str(r.randint(-5, 30))
    if k < 0.85:
        return r.choice(["0.5", "2.25", "-1.5"])
    if k < 0.9:
        return r.choice(["o/v", "blk/2", "blk/9"])
    if k < 0.93:
        return r.choice(["true", "none", '"x"'])
    if k < 0.96:
        # A call, in a paren or not (taking the operators after it).
        return r.choice(["(g i)", "h i", "(h a)", "g b", "k2 i a"])
    return r.choice(["2147483600", "-2147483600"])


def expression(r, n=None):
    n = r.randint(0, 3) if n is None else n
    out = operand(r)
    for _ in range(n):
        out += " " + r.choice(OPERATORS) + " " + operand(r)
    return out


def chosen_block(r):
    k = r.random()
    if k < 0.6:
        return r.choice(GLOBALS) + ": " + expression(r, r.randint(0, 2))
    if k < 0.7:
        return expression(r, r.randint(0, 1))
    if k < 0.8:
        return r.choice(["break", "continue", "break/return s"])
    if k < 0.85:
        return ""
    return statement(r, True)


def statement(r, nested=False, inner=False):
    k = r.random()
    if k < 0.12 and not nested and not inner:
        # A loop inside the loop, its body of the same statements, reading
        # its own word now and then.
        count = r.choice(["3", "5", "1", "0", "-2", "a and 7", "c and 3", "2.0", "1 + 2"])
        body = " ".join(statement(r, inner=True) for _ in range(r.randint(1, 3)))
        if r.random() < 0.5:
            body = body.replace(" i ", " j ").replace(" i]", " j]")
        return "repeat j %s [%s]" % (count, body)
    if k < 0.4:
        return r.choice(GLOBALS) + ": " + expression(r)
    if k < 0.5:
        return expression(r)
    if k < 0.75 and not nested:
        word = r.choice(["if", "unless", "either"])
        out = word + " " + expression(r, r.randint(0, 2))
        for _ in range(2 if word == "either" else 1):
            out += " [" + chosen_block(r) + "]"
        return out
    return r.choice(HOSTILE + CALL_HOSTILE[:4])


# Calls a function's body makes: of itself, of helpers whose bodies are
# plain, conditional or take two arguments, one with a call in its argument.
CALLS = ["(f x - 1)", "(f x - 2)", "(g x)", "(h x + 1)", "(k2 x 3)", "(g (f x - 1))", "(h i)"]
CALL_HOSTILE = ["g: :h", "h: func [y] [y * 3]", "k2: func [y z /local t] [either y > z [y] [z]]",
                "poke body 2 '>", "f: :g", "set 'g func [y] [return y]", "poke second :h 3 '<",
                "poke second :h 4 i"]


def call_expression(r):
    out = r.choice(CALLS + [operand(r)])
    for _ in range(r.randint(0, 2)):
        out += " " + r.choice(OPERATORS) + " " + r.choice(CALLS + [operand(r)])
    return out


def recursion(r):
    """A recursion guarded by a conditional."""
    guard = "x < %d" % r.randint(1, 3)
    if r.random() < 0.5:
        return "either %s [%s] [%s]" % (guard, expression(r, r.randint(0, 1)), call_expression(r))
    return "if %s [return %s] %s" % (guard, expression(r, r.randint(0, 1)), call_expression(r))


def function_statement(r):
    """A statement of a function's body: a value, or a conditional whose
    blocks return, leave a value or set a global; a recursion guarded by
    a conditional, or a value made of calls; now and then a hostile one.
    The argument is x."""
    k = r.random()
    if k < 0.1:
        return call_expression(r)
    if k < 0.25:
        return recursion(r)
    if k < 0.3:
        return r.choice(CALL_HOSTILE)
    if k < 0.35:
        return expression(r).replace(" i ", " x ")
    if k < 0.85:
        word = r.choice(["if", "unless", "either"])
        out = word + " x " + r.choice(OPERATORS) + " " + operand(r)
        for _ in range(2 if word == "either" else 1):
            out += " [" + r.choice(["return " + expression(r, r.randint(0, 2)), "x * 2", "x",
                                     r.choice(GLOBALS) + ": x", "return x", ""]) + "]"
        return out
    return r.choice(HOSTILE + ["return: :break", "x: none"])


PRELUDE = """Zir []
plus: :+ my-if: :if my-either: :either
big: does [loop 10 [copy "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"]]
o: make object! [v: 3] blk: [10 20 30]
show: func [code] [
    log: copy [] a: 1 b: 2 c: 3 s: 0 body: copy/deep code o: make object! [v: 3] blk: copy [10 20 30]
    g: func [y] [y * 2] h: func [y] [if y > 3 [return y - 1] y]
    k2: func [y z] [either y > z [y - z] [(h z) + y]]
    set/any 'r try [repeat i 7 body]
    set '+ :plus if: :my-if either: :my-either
    print either error? get/any 'r [rejoin ["error " r/id " " mold r/near]] [mold/all get/any 'r]
    print mold/all reduce [log a b c s]
]
my-return: :return
showf: func [code] [
    log: copy [] a: 1 b: 2 c: 3 s: 0 body: copy/deep code o: make object! [v: 3] blk: copy [10 20 30]
    f: func [x] body
    g: func [y] [y * 2] h: func [y] [if y > 3 [return y - 1] y]
    k2: func [y z] [either y > z [y - z] [(h z) + y]]
    set/any 'r try [repeat i 7 [s: s + f i if i = 4 [body: second :f]]]
    set '+ :plus if: :my-if either: :my-either return: :my-return
    print either error? get/any 'r [rejoin ["error " r/id " " mold r/near]] [mold/all get/any 'r]
    print mold/all reduce [log a b c s]
]
"""


def program(seed):
    r = random.Random(seed)
    lines = [PRELUDE]
    for _ in range(25):
        k = r.random()
        if k < 0.2:
            # A recursive function, now and then with a statement before.
            body = recursion(r)
            if r.random() < 0.3:
                body = function_statement(r) + " " + body
            lines.append("showf [" + body + "]")
        elif k < 0.45:
            # A function called from a loop: calls whose body a plan takes.
            body = " ".join(function_statement(r) for _ in range(r.randint(1, 3)))
            lines.append("showf [" + body + "]")
        else:
            lines.append("show [" + " ".join(statement(r) for _ in range(r.randint(1, 4))) + "]")
    return "\n".join(lines) + "\n"


def run(zir, path, plans):
    # A home of its own: the console saves its configuration there at the
    # end, and other programs running at the same time must not meet it.
    env = dict(os.environ)
    env["HOME"] = os.path.dirname(path)
    if not plans:
        env["ZIR_BODY_PLANS"] = "0"
    p = subprocess.run([zir, path], capture_output=True, env=env, timeout=120)
    return p.returncode, p.stdout


def main():
    zir = os.path.join(sys.argv[1], "zir")
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for seed in range(1, 201):
            path = os.path.join(folder, "p%d.zir" % seed)
            with open(path, "w") as f:
                f.write(program(seed))
            walked = run(zir, path, False)
            planned = run(zir, path, True)
            if walked != planned:
                failures += 1
                print("seed %d: walked status %d, planned status %d" % (seed, walked[0], planned[0]))
                print(program(seed))
                w = walked[1].decode(errors="replace").splitlines()
                p = planned[1].decode(errors="replace").splitlines()
                for i in range(max(len(w), len(p))):
                    a = w[i] if i < len(w) else "<none>"
                    b = p[i] if i < len(p) else "<none>"
                    if a != b:
                        print("line %d: walked %r, planned %r" % (i + 1, a, b))
                        break
    if failures:
        print("%d of 200 programs differ" % failures)
        sys.exit(1)
    print("200 programs alike, planned and walked")


main()
