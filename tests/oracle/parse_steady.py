#!/usr/bin/env python3
"""Repetitions of searches, single characters, skips and copies: untraced
parse against the same parse traced.

    parse_steady.py BUILD_DIR [--count N] [--seed S]

Traced (a callback that lets every step pass), parse runs every rule through
its general states; untraced, the rounds of a repetition whose rules only
search for a character, match one, skip or copy (kept or not) run without
that bookkeeping once a round has matched them all. Generated rules of those
kinds (and of others beside them: longer texts, alternatives, counted
repetitions, while, a word naming the literal, charsets, /case, /part) over generated texts must
give the same answer, the same collected values and the same values in the
copies' words both ways. One script holds every case; it prints a line for
each case that differs.
"""
import random
import subprocess
import sys
import tempfile

ALPHABET = "ab ,A"
LITERALS = ['"a"', '"b"', '" "', '","', '#"a"', '#","', '#" "', '"A"', '"ab"', '" ,"', 'cs1', 'cs2', 'w']


def lit(rng):
    return rng.choice(LITERALS)


def item(rng):
    k = rng.random()
    if k < 0.25:
        return "keep copy x to %s %s" % (lit(rng), rng.choice([lit(rng), "skip"]))
    if k < 0.35:
        return "copy y thru %s" % lit(rng)
    if k < 0.45:
        return "keep copy x %s" % rng.choice([lit(rng), "skip", "to " + lit(rng), "thru " + lit(rng)])
    if k < 0.6:
        return lit(rng)
    if k < 0.7:
        return "skip"
    if k < 0.8:
        return "to " + lit(rng)
    if k < 0.9:
        return "thru " + lit(rng)
    return "copy y " + rng.choice([lit(rng), "skip", "to " + lit(rng)])


def rule(rng):
    rep = rng.choice(["any", "any", "any", "some", "opt", "2 5", "0 3", "while"])
    # (A round of while that consumes nothing goes round again for ever: each
    # of its alternatives ends with a skip, which fails at the end.)
    step = " skip" if rep == "while" else ""
    rounds = " ".join(item(rng) for _ in range(rng.randint(1, 4))) + step
    if rng.random() < 0.15:
        rounds += " | " + " ".join(item(rng) for _ in range(rng.randint(1, 2))) + step
    tail = rng.choice(["keep copy x to end", "to end", ""])
    return "[collect [%s [%s] %s]]" % (rep, rounds, tail)


def text(rng):
    n = rng.choice([0, 3, 10, 30, 60])
    s = "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, n)))
    if rng.random() < 0.05:
        s += "\u00e9"
    return s


def main():
    args = sys.argv[1:]
    build = args[0]
    count, seed = 3000, 20261215
    if "--count" in args:
        count = int(args[args.index("--count") + 1])
    if "--seed" in args:
        seed = int(args[args.index("--seed") + 1])
    rng = random.Random(seed)
    lines = [
        "Zir []",
        "yes: func [event match? rule input stack] [true]",
        "cs1: charset \" ,\"",
        "cs2: complement charset \"a\"",
        "differs: 0",
        "check: func [s r c n] [",
        "    x: y: none",
        "    a: reduce [case [n [parse/part copy s r n] c [parse/case copy s r] true [parse copy s r]] x y]",
        "    x: y: none",
        "    b: reduce [case [n [parse/part/trace copy s r n :yes] c [parse/case/trace copy s r :yes] true [parse/trace copy s r :yes]] x y]",
        "    unless a = b [differs: differs + 1 print [\"differs:\" mold s mold r c mold a mold b]]",
        "]",
    ]
    for _ in range(count):
        w = rng.choice(LITERALS[:-1])
        s = text(rng).replace('"', "")
        c = rng.choice(["false", "false", "true", "part"])
        n = str(rng.randint(0, len(s) + 1)) if c == "part" else "none"
        lines.append("w: %s check \"%s\" %s %s %s" % (w, s, rule(rng), "false" if c == "part" else c, n))
    lines.append("print [\"cases:\" %d \"differing:\" differs]" % count)
    with tempfile.NamedTemporaryFile("w", suffix=".zir", encoding="utf-8", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    proc = subprocess.run([build + "/zir", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1200)
    out = proc.stdout.decode("utf-8", "replace")
    last = out.strip().splitlines()[-1] if out.strip() else ""
    print("\n".join(out.splitlines()[:20]))
    if proc.returncode != 0 or last != "cases: %d differing: 0" % count:
        print("status", proc.returncode, "script", path)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
