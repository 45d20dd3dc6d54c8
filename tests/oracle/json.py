#!/usr/bin/env python3
"""load-json and to-json against Python's json on generated documents.

    json.py BUILD_DIR

Seeded random documents (nesting of arrays and objects, strings with every
escape and characters of every Unicode plane, integers across the 32-bit
range and past it, floats of every magnitude, true, false, null), each
written by Python's json.dumps in one of its layouts (compact or indented,
ASCII-only or not, separators with or without blanks). Checked:

- `load-json` of the text equals `json.loads` of it (deliberate differences:
  integers past 32 bits become floats; floats agree to the digits of the
  float's text);
- `json.loads` of `to-json`, `to-json/pretty` and `to-json/ascii` output gives
  the value back, floats equal (they are written with every digit that
  tells them apart), and the /ascii output is ASCII;
- `to-json/pretty` lays the text out as json.dumps does with the same indent
  (documents without floats, whose text differs), and every `\\u` escape has
  four upper-case digits;
- numbers written by hand in every form the grammar allows (json.dumps
  writes only some: no upper-case E, no explicit +, no -0, no exponent on
  an integer), in arrays and objects with blanks around them, read as
  json.loads reads them; texts that are no JSON number refused as
  json.loads refuses them.
"""
import json
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import json_zir  # noqa: E402

DOCUMENTS = 400

CHARS = (
    [chr(c) for c in range(0x20, 0x7F)] * 3
    + ["\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x00", "\x01", "\x1f", "\x7f"]
    + [chr(c) for c in (0x80, 0x9F, 0xA0, 0xE9, 0xFF, 0x100, 0x7FF, 0x800, 0x20AC, 0x2028, 0xD7FF,
                        0xE000, 0xFEFF, 0xFFFD, 0xFFFF)]
    + [chr(c) for c in (0x10000, 0x1F600, 0x2A6D6, 0x3134A, 0xE0001, 0xFFFFD, 0x10FFFF)]
)
INTEGERS = [0, 1, -1, 9, 10, 2**31 - 1, -2**31, 2**31, -2**31 - 1, 2**53, 10**20]


def text(rng):
    return "".join(rng.choice(CHARS) for _ in range(rng.randint(0, 12)))


def key(rng):
    return rng.choice([text(rng), "name", "a", "A", "ab-c", "x1", "1st", "a b", "é", "-1", ""])


def number(rng):
    r = rng.random()
    if r < 0.3:
        return rng.choice(INTEGERS)
    if r < 0.6:
        return rng.randint(-2**31, 2**31 - 1)
    if r < 0.8:
        return rng.choice([0.0, -0.0, 0.5, 1.5, 1e22, 1e-7, 2.5e-15, 1.7976931348623157e308, 5e-324])
    return rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 30)


def value(rng, depth):
    r = rng.random()
    if depth < 6 and r < 0.25:
        return [value(rng, depth + 1) for _ in range(rng.randint(0, 5))]
    if depth < 6 and r < 0.45:
        return {key(rng): value(rng, depth + 1) for _ in range(rng.randint(0, 5))}
    if r < 0.65:
        return text(rng)
    if r < 0.9:
        return number(rng)
    return rng.choice([True, False, None])


def number_text(rng):
    """A JSON number token: sign, integer part, fraction, exponent, each
    in any form the grammar allows (magnitudes kept inside a float's)."""
    t = rng.choice(["", "", "-"])
    if rng.random() < 0.2:
        t += "0"
    else:
        t += rng.choice("123456789") + "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 12)))
    if rng.random() < 0.5:
        t += "." + "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 10)))
    if rng.random() < 0.5:
        t += rng.choice("eE") + rng.choice(["", "+", "-"]) + "".join(
            rng.choice("0123456789") for _ in range(rng.randint(1, 2)))
    return t


# Texts that look like numbers but are none to JSON (json.loads refuses
# each, checked below): leading zeros, a bare dot or exponent, a plus sign,
# a sign alone, hexadecimal, several dots, a fraction in the exponent.
NOT_NUMBERS = ["01", "-01", "00", "1.", "-1.", ".5", "-.5", "+1", "1e", "1E+", "1e-", "-", "1.e5", "0x10",
               "1_000", "--1", "1.5.5", "1e5.5", "1e+-5", "- 1", "1ee5", "0.5e", "12a"]


def numbers(build, rng):
    """Hand-written number tokens in documents, against json.loads; the
    texts of NOT_NUMBERS each refused. Answers the failures."""
    texts, wanted = [], []
    for _ in range(60):
        tokens = [number_text(rng) for _ in range(rng.randint(1, 8))]
        blank = lambda: rng.choice(["", "", " ", "\n ", "\t"])
        if rng.random() < 0.5:
            body = ",".join(blank() + t + blank() for t in tokens)
            texts.append("[" + body + "]")
        else:
            body = ",".join('%s"k%d"%s:%s%s%s' % (blank(), i, blank(), blank(), t, blank())
                            for i, t in enumerate(tokens))
            texts.append("{" + body + "}")
        wanted.append(json.loads(texts[-1]))
    for t in NOT_NUMBERS:
        for doc in ("[%s]" % t, '{"a": %s}' % t, t):
            try:
                json.loads(doc)
                raise AssertionError("json.loads reads %r" % doc)
            except ValueError:
                pass
            texts.append(doc)
            wanted.append(ValueError)
    failures = []
    for text, want, line in zip(texts, wanted, json_zir.run(build, texts)):
        if want is ValueError:
            if not line.startswith("error "):
                failures.append("numbers: %r not refused: %s" % (text, line[:200]))
            continue
        if not line.startswith("ok "):
            failures.append("numbers: %r refused: %s" % (text, line[:200]))
            continue
        parts = line[3:].split("\t")
        for part in parts[:4]:
            where = json_zir.same(json_zir.parse_dump(part), want)
            if where:
                failures.append("numbers: %r differs from json.loads at %s: %s" % (text, where, part[:200]))
                break
    return failures


def written(back, orig):
    """Whether json.loads of our text (`back`) is the original value as we
    hold and write it."""
    if isinstance(orig, bool) or orig is None:
        return back is orig
    if isinstance(orig, int):
        if -2**31 <= orig < 2**31:
            return type(back) is int and back == orig
        return isinstance(back, float) and json_zir.close(back, float(orig))
    if isinstance(orig, float):
        if not isinstance(back, float):
            return False
        return back == orig
    if isinstance(orig, str):
        return back == orig
    if isinstance(orig, list):
        return isinstance(back, list) and len(back) == len(orig) and all(map(written, back, orig))
    return (isinstance(back, dict) and set(back) == set(orig)
            and all(written(back[k], orig[k]) for k in orig))


RUN = r'''
foreach [f out] files [
	v: load-json to string! read/binary f
	either error? v [print ["error" v/arg1]] [
		print ["ok" dump :v copy ""]
		write/binary rejoin [out %.compact] to binary! to-json :v
		write/binary rejoin [out %.pretty] to binary! to-json/pretty :v "  "
		write/binary rejoin [out %.ascii] to binary! to-json/ascii :v
	]
]
'''


def main():
    build = sys.argv[1]
    rng = random.Random(20261212)
    docs = [value(rng, 0) for _ in range(DOCUMENTS)]
    failures = []
    with tempfile.TemporaryDirectory() as d:
        files = []
        for i, doc in enumerate(docs):
            layout = rng.choice([{}, {"indent": 2}, {"indent": "\t"}, {"separators": (",", ":")},
                                 {"ensure_ascii": False}, {"ensure_ascii": False, "indent": 1}])
            with open(os.path.join(d, "d%d.json" % i), "wb") as f:
                f.write(json.dumps(doc, **layout).encode("utf-8"))
            files.append("%%%s/d%d.json %%%s/o%d" % (d, i, d, i))
        script = os.path.join(d, "run.zir")
        with open(script, "w", encoding="utf-8") as f:
            f.write("Zir []\n" + json_zir.DUMP + "files: [" + " ".join(files) + "]\n" + RUN)
        proc = subprocess.run([os.path.join(build, "zir"), script], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=1200)
        if proc.returncode != 0:
            print("zir failed (%d): %s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")))
            sys.exit(1)
        lines = proc.stdout.decode("utf-8").splitlines()
        if len(lines) != len(docs):
            print("%d lines for %d documents" % (len(lines), len(docs)))
            sys.exit(1)
        for i, (doc, line) in enumerate(zip(docs, lines)):
            if not line.startswith("ok "):
                failures.append("d%d: refused: %s" % (i, line))
                continue
            where = json_zir.same(json_zir.parse_dump(line[3:]), doc)
            if where:
                failures.append("d%d: load-json differs from json.loads at %s" % (i, where))
            for kind in ("compact", "pretty", "ascii"):
                with open(os.path.join(d, "o%d.%s" % (i, kind)), "rb") as f:
                    out = f.read().decode("utf-8")
                if not written(json.loads(out), doc):
                    failures.append("d%d: json.loads of the %s text differs: %s" % (i, kind, out[:200]))
                if kind == "ascii" and not out.isascii():
                    failures.append("d%d: /ascii text is not ASCII" % i)
                escapes = re.findall(r'\\(u[^"]{0,4}|.)', out)
                if any(e[0] == "u" and not re.fullmatch("u[0-9A-F]{4}", e) for e in escapes):
                    failures.append("d%d: a \\u escape not in 4 upper-case digits: %s" % (i, out[:200]))
                if kind == "pretty" and not any(True for _ in floats(doc)):
                    # Python writes the same layout: one level per line, ": " after
                    # keys, "," at line ends, empty containers as [] and {}.
                    # Python writes escapes in lower case.
                    want = json.dumps(json.loads(out), indent=2, ensure_ascii=False)
                    if lower_escapes(out) != want:
                        failures.append("d%d: /pretty layout differs:\n%s\n---\n%s" % (i, out[:300], want[:300]))
    failures += numbers(build, rng)
    for f in failures[:20]:
        print(f)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("json: %d documents and the number texts agree with Python's json" % len(docs))


def lower_escapes(text):
    def lower(m):
        return m.group(0).lower() if m.group(1)[0] == "u" else m.group(0)
    return re.sub(r"\\(u[0-9A-F]{4}|.)", lower, text)


def floats(v):
    if isinstance(v, list):
        for x in v:
            yield from floats(x)
    elif isinstance(v, dict):
        for x in v.values():
            yield from floats(x)
    elif isinstance(v, float) or (isinstance(v, int) and not isinstance(v, bool) and not -2**31 <= v < 2**31):
        yield v


if __name__ == "__main__":
    main()
