#!/usr/bin/env python3
"""Text edited in place at an offset, with /part, against Python slices.

    text_edits.py BUILD_DIR

Each generated text is stored at every width it fits (1, 2 and 4 bytes a
character), taken at a random head, and edited by change, change/part,
insert/part and append/part (a negative count takes what lies before the
value's head), remove/part, copy/part, find/part, uppercase/part and
replace, with counts that are negative, zero, inside the text and past its
tail. The value put in is another text of any width at an offset, or
the edited text itself at an offset (its text as it was before the change
goes in). Python's slices give the answer: the narrow in-place routes, the
width-changing ones and the general splice must all agree with it.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from text_zir import SCRIPT_HEAD, run_and_compare, simple_upper, zir_string  # noqa: E402

POOL = (
    list("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-")
    + ["\u00e9", "\u00c9", "\u00f6", "\u00d6", "\u00d7", "\u00bf"]
    + ["\u0101", "\u0100", "\u03b1", "\u0391", "\u20ac", "\u4e2d"]
    + ["\U00010428", "\U00010400", "\U0001f600"]
)


def random_text(rng, n):
    narrow = rng.random() < 0.5
    pool = [c for c in POOL if ord(c) < 0x100] if narrow else POOL
    return "".join(rng.choice(pool) for _ in range(n))


def change(s, i, v, n):
    """change (n None) or change/part: the text after and the index of the result."""
    if n is not None:
        if n == 0:
            return s, i
        if n < 0:
            back = min(-n, i)
            i -= back
            if back == 0:
                return s, i
            n = back
    if i >= len(s):
        return s + v, len(s) + len(v)
    replaced = len(v) if n is None else n
    replaced = min(replaced, len(s) - i)
    return s[:i] + v + s[i + replaced:], i + len(v)


def part_of(whole, vh, n):
    """What /part n takes of a value: from its head on, or from before it when negative."""
    return whole[vh:vh + n] if n >= 0 else whole[max(0, vh + n):vh]


def insert_part(s, i, whole, vh, n):
    v = part_of(whole, vh, n)
    return s[:i] + v + s[i:], i + len(v)


def remove_part(s, i, n):
    if n < 0:
        return s, i
    return s[:i] + s[i + n:], i


def copy_part(s, i, n):
    return s[i:i + n] if n >= 0 else s[max(0, i + n):i]


def find_part(s, i, p, n, case):
    if n <= 0 or not p:
        return None
    stretch = s[i:i + n]
    at = stretch.find(p) if case else simple_upper(stretch).find(simple_upper(p))
    return None if at < 0 else i + at


def upper_part(s, i, n):
    if n < 0:
        return s
    return s[:i] + simple_upper(s[i:i + n]) + s[i + n:]


def replace(s, p, v, many, case):
    hay, needle = (s, p) if case else (simple_upper(s), simple_upper(p))
    out, at = [], 0
    while True:
        k = hay.find(needle, at)
        if k < 0:
            break
        out += [s[at:k], v]
        at = k + len(p)
        if not many:
            break
    out.append(s[at:])
    return "".join(out)


def main():
    build = sys.argv[1]
    rng = random.Random(91)
    cases = []
    for _ in range(160):
        text = random_text(rng, rng.randint(0, 24))
        head = rng.randint(0, len(text))
        value = random_text(rng, rng.randint(0, 6))
        vhead = rng.randint(0, len(value))
        n = rng.choice([-30, -3, -1, 0, 1, 2, 5, 40, rng.randint(-len(text) - 2, len(text) + 2)])
        own = rng.random() < 0.25   # the value is the edited text itself
        own_head = rng.randint(0, len(text))
        if text and rng.random() < 0.7:
            k = rng.randrange(len(text))
            pattern = text[k:k + rng.randint(1, 3)]
            if rng.random() < 0.5:
                pattern = pattern.swapcase()
        else:
            pattern = random_text(rng, rng.randint(1, 2))
        cases.append((text, head, value, vhead, n, own, own_head, pattern))

    script = SCRIPT_HEAD + ["at-index: func [r] [print index? r]",
              "cases: ["]
    for text, head, value, vhead, n, own, own_head, pattern in cases:
        script.append("    %s %d %s %d %d %s %d %s" % (zir_string(text), head + 1, zir_string(value), vhead + 1, n,
                                                      "true" if own else "false", own_head + 1, zir_string(pattern)))
    script += ["]",
               "foreach [text hd value vhead n own own-head pattern] cases [",
               "    foreach w [1 2 4] [",
               "        foreach vw [1 4] [",
               "            fresh: does [at at-width text w hd]",
               "            v: either own = 'true [none] [at at-width value vw vhead]",
               "            s: fresh r: change s any [v at head s own-head]",
               "            out head s at-index r",
               "            s: fresh r: change/part s any [v at head s own-head] n",
               "            out head s at-index r",
               "            s: fresh r: insert/part s any [v at head s own-head] n",
               "            out head s at-index r",
               "            s: fresh r: append/part s any [v at head s own-head] n",
               "            out head s at-index r",
               "        ]",
               "        s: fresh r: remove/part s n",
               "        out head s at-index r",
               "        out copy/part fresh n",
               "        out all [p: find/part fresh pattern n index? p]",
               "        out all [p: find/part/case fresh pattern n index? p]",
               "        s: fresh uppercase/part s n",
               "        out head s",
               "        out replace fresh pattern text",
               "        out replace/all fresh pattern text",
               "        out replace/all/case fresh pattern text",
               "    ]",
               "]"]

    expected = []
    for text, head, value, vhead, n, own, own_head, pattern in cases:
        for w in (1, 2, 4):
            for vw in (1, 4):
                whole, vh = (text, own_head) if own else (value, vhead)
                v = whole[vh:]
                for s, r in (change(text, head, v, None), change(text, head, v, n),
                             insert_part(text, head, whole, vh, n)):
                    expected += [s, str(r + 1)]
                # append/part puts the value at the tail and answers the head.
                expected += [text + part_of(whole, vh, n), "1"]
            s, r = remove_part(text, head, n)
            expected += [s, str(r + 1)]
            expected.append(copy_part(text, head, n))
            for case in (False, True):
                at = find_part(text, head, pattern, n, case)
                expected.append("none" if at is None else str(at + 1))
            expected.append(upper_part(text, head, n))
            rest = text[head:]
            expected.append(replace(rest, pattern, text, False, False))
            expected.append(replace(rest, pattern, text, True, False))
            expected.append(replace(rest, pattern, text, True, True))

    # A block of texts (any width, any head, short and long), chars,
    # integers and the target itself appended to a text of each width at a
    # head: the target runs out of room at any element, and the answer is
    # every element's text in order.
    joins = []
    for _ in range(120):
        text = random_text(rng, rng.randint(0, 20))
        head = rng.randint(0, len(text))
        items = []
        for _ in range(rng.randint(0, 7)):
            kind = rng.random()
            if kind < 0.45:
                v = random_text(rng, rng.choice([0, 1, 3, 8, 20, 45]))
                items.append(("text", v, rng.randint(0, len(v)), rng.choice([1, 4])))
            elif kind < 0.65:
                items.append(("char", rng.choice(POOL)))
            elif kind < 0.9:
                items.append(("int", rng.choice([0, -1, 7, 42, -2147483648, 2147483647,
                                                 rng.randint(-10**6, 10**6)])))
            else:
                items.append(("self",))
        joins.append((text, head, items))
    script.append("joins: [")
    for text, head, items in joins:
        parts = []
        for it in items:
            if it[0] == "text":
                parts.append("(at at-width %s %d %d)" % (zir_string(it[1]), it[3], it[2] + 1))
            elif it[0] == "char":
                parts.append('#"^(%X)"' % ord(it[1]))
            elif it[0] == "int":
                parts.append(str(it[1]))
            else:
                parts.append("s")
        script.append("    %s %d [%s]" % (zir_string(text), head + 1, " ".join(parts)))
    script += ["]",
               "foreach [text hd items] joins [",
               "    foreach w [1 2 4] [",
               "        s: at at-width text w hd",
               "        out append s reduce items",
               "    ]",
               "]"]
    for text, head, items in joins:
        joined = ""
        for it in items:
            if it[0] == "text":
                joined += it[1][it[2]:]
            elif it[0] == "char":
                joined += it[1]
            elif it[0] == "int":
                joined += str(it[1])
            else:
                joined += text[head:]
        expected += [text + joined] * 3

    run_and_compare(build, "text_edits", script, expected, timeout=300)
    print("text_edits: %d cases and %d joins at three widths match Python (%d lines)"
          % (len(cases), len(joins), len(expected)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
