#!/usr/bin/env python3
"""Text through the library against Python's str methods.

    text_library.py BUILD_DIR

Generated texts mixing ASCII, Latin-1, the rest of the BMP and the astral
planes are stored at every width they fit (1, 2 and 4 bytes a character: a
wider character appended and taken back leaves the wider storage), and each
copy goes through uppercase, lowercase, find, find/case, replace,
replace/all, split and counting its words in a map!. Python gives the answer:
`upper` and `lower` character by character (the pool holds only letters
whose mappings are one character, so simple and full mappings agree), and
searches without case compare the upper-cased texts. Keys of the map! fold
case whatever their width, keep the spelling they were first put with, and
keep the order of first insertion.
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from text_zir import SCRIPT_HEAD, run_and_compare, simple_lower, simple_upper, zir_string  # noqa: E402

POOL = (
    list("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-")
    + ["\u00e9", "\u00c9", "\u00e0", "\u00c0", "\u00f6", "\u00d6", "\u00e7", "\u00d7", "\u00f7", "\u00bf"]
    + ["\u0101", "\u0100", "\u0435", "\u0415", "\u03b1", "\u0391", "\u20ac", "\u4e2d", "\u0142", "\u0141"]
    + ["\U00010428", "\U00010400", "\U0001f600", "\U0001d400"]
)
# Letters whose upper or lower case leaves Latin-1 (y with diaeresis, micro
# sign): changing their case widens a 1-byte string.
WIDENING = ["\u00ff", "\u00b5"]
DELIMITERS = [" ", "-", "--", "\u20ac", " \U0001f600", ";"]


def find_nocase(text, pattern):
    return simple_upper(text).find(simple_upper(pattern))


def replace_nocase(text, pattern, value, many):
    folded, fpat = simple_upper(text), simple_upper(pattern)
    out, at = [], 0
    while True:
        i = folded.find(fpat, at)
        if i < 0:
            break
        out.append(text[at:i])
        out.append(value)
        at = i + len(pattern)
        if not many:
            break
    out.append(text[at:])
    return "".join(out)


def width(text):
    top = max((ord(c) for c in text), default=0)
    return 1 if top < 0x100 else 2 if top < 0x10000 else 4


def random_text(rng, n):
    pool = POOL + (WIDENING if rng.random() < 0.3 else [])
    return "".join(rng.choice(pool) for _ in range(n))


def main():
    build = sys.argv[1]
    rng = random.Random(70)
    cases = []
    # Every printable ASCII character at every place of an 8-byte block, and
    # a letter that widens its string after a run of ASCII.
    ascii = "".join(chr(c) for c in range(0x20, 0x7F))
    for shift in range(9):
        cases.append((ascii[shift:] + ascii[:shift], "z", "*", " "))
    cases.append(("abcdefghijkl\u00ffmnop", "\u00ff", "y", "\u00ff"))
    # Searches whose first letter has two byte forms, one, or none in
    # Latin-1, matches at the very end, and needles longer than the text.
    for text, pattern in [("xxAbAB", "ab"), ("xxAbAB", "AB"), ("\u00b5m \u00b5M", "\u00b5m"),
                          ("\u00e9t\u00e9 \u00c9T\u00c9", "\u00e9T\u00c9"), ("ab\u00ff\u00ff", "\u0178"),
                          ("abc", "abcd"), ("abc", "C"), ("aaaaaaaaab", "aab"), ("Zz", "zZz")]:
        cases.append((text, pattern, "-", " "))
    for i in range(300):
        text = random_text(rng, rng.randint(0, 40))
        if text and rng.random() < 0.6:
            at = rng.randrange(len(text))
            pattern = text[at:at + rng.randint(1, 4)]
            pattern = simple_upper(pattern) if rng.random() < 0.5 else simple_lower(pattern)
        else:
            pattern = random_text(rng, rng.randint(1, 3))
        value = random_text(rng, rng.randint(0, 3))
        delimiter = rng.choice(DELIMITERS)
        cases.append((text, pattern, value, delimiter))

    script = SCRIPT_HEAD + ["counts: make map! []",
              "cases: ["]
    for text, pattern, value, delimiter in cases:
        script.append("    %s %s %s %s" % (zir_string(text), zir_string(pattern), zir_string(value),
                                           zir_string(delimiter)))
    script += ["]",
               "foreach [text pattern value delimiter] cases [",
               "    foreach w [1 2 4] [",
               "        t: at-width text w",
               "        out uppercase copy t",
               "        out lowercase copy t",
               "        out all [p: find t pattern index? p]",
               "        out all [p: find/case t pattern index? p]",
               "        out replace copy t pattern value",
               "        out replace/all copy t pattern value",
               "        parts: split t delimiter",
               "        print length? parts",
               "        foreach p parts [print p]",
               "        foreach word split t #\" \" [",
               "            unless empty? word [counts/:word: 1 + any [select counts word 0]]",
               "        ]",
               "    ]",
               "]",
               "print length? counts",
               "foreach [k n] counts [print k print n]"]

    expected = []
    counts = {}
    for text, pattern, value, delimiter in cases:
        for w in (1, 2, 4):
            del w   # every width gives the same answers
            expected.append(simple_upper(text))
            expected.append(simple_lower(text))
            i = find_nocase(text, pattern)
            expected.append("none" if i < 0 else str(i + 1))
            i = text.find(pattern)
            expected.append("none" if i < 0 else str(i + 1))
            expected.append(replace_nocase(text, pattern, value, False))
            expected.append(replace_nocase(text, pattern, value, True))
            parts = text.split(delimiter)
            expected.append(str(len(parts)))
            expected.extend(parts)
            for word in text.split(" "):
                if word:
                    key = simple_upper(word)
                    if key in counts:
                        counts[key][1] += 1
                    else:
                        counts[key] = [word, 1]
    expected.append(str(len(counts)))
    for word, n in counts.values():
        expected += [word, str(n)]

    run_and_compare(build, "text_library", script, expected)
    print("text_library: %d cases at three widths match Python (%d map keys)" % (len(cases), len(counts)))


main()
