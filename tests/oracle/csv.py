#!/usr/bin/env python3
"""load-csv and to-csv against Python's csv module.

    csv.py BUILD_DIR

Seeded random tables (one to five records of one to four fields, the fields
drawn from letters, commas, semicolons, quotes, LF, CR, CR LF, spaces, empty
text and non-ASCII characters) are checked both ways, with the delimiters
",", ";" and the two-character "|;":

- reading: load-csv of the text csv.writer makes of a table (minimal
  quoting, LF line ends) must equal what csv.reader reads from it. With LF
  line ends csv.writer leaves a field holding a lone CR unquoted, and both
  readers take that CR for a line end: where csv.reader's records then
  differ in length, load-csv must answer "Data are not aligned";
- writing: csv.reader of our to-csv text must give the table back, fields
  that hold CR included.

Python cannot use a two-character delimiter: for "|;" the tables hold no "|"
or ";", and the text is written and read by Python with the unit separator
in place of "|;".

Deliberate differences, checked below as they stand:
- a record of a single empty field is an empty line in our output, which
  csv.reader reads as a record of no fields (we read it back as one empty
  field);
- an empty line is a record of one empty field for load-csv, of no fields
  for csv.reader (the comparison counts the one as the other);
- a quote that never closes is an ordinary character for load-csv, which
  reads the field up to the next delimiter; csv.reader reads on to the end
  of the text and drops the quote;
- to-csv quotes a field that holds a space, csv.writer does not.
"""
import csv
import io
import os
import random
import subprocess
import sys
import tempfile

PIECES = ["a", "b", "xyz", "1", ",", ";", '"', '""', "\n", "\r", "\r\n", " ", "  ", "é", "日本", "\U0001F600", "\t"]
DELIMITERS = [",", ";", "|;"]
UNIT = "\x1f"

SCRIPT = r"""Zir []
hex: func [s] [enbase/base to binary! s 16]
unhex: func [h] [to string! debase/base h 16]
delim: func [h /local d] [d: unhex h either 1 = length? d [first d] [d]]
show: func [r /local out] [
	if error? r [return rejoin ["E " r/arg1]]
	out: copy ""
	foreach rec r [
		append out "R"
		foreach f rec [append out "." append out hex f]
	]
	out
]
foreach [d t] reads [print show load-csv/with unhex t delim d]
foreach [d rows] writes [
	forall rows [rows/1: collect [foreach f rows/1 [keep unhex f]]]
	print hex to-csv/with rows delim d
]
"""


def zir_hex(s):
    return '"' + s.encode("utf-8").hex().upper() + '"'


def shown(rows):
    return "".join("R" + "".join("." + f.encode("utf-8").hex().upper() for f in r) for r in rows)


def field(rng, delimiter):
    pool = [p for p in PIECES if not (delimiter == "|;" and ";" in p)]
    return "".join(rng.choice(pool) for _ in range(rng.choice([0, 1, 1, 2, 3])))


def python_text(rows, delimiter):
    out = io.StringIO(newline="")
    d = UNIT if len(delimiter) > 1 else delimiter
    csv.writer(out, delimiter=d, lineterminator="\n").writerows(rows)
    return out.getvalue().replace(UNIT, delimiter)


def python_read(text, delimiter):
    if len(delimiter) > 1:
        text = text.replace(delimiter, UNIT)
        delimiter = UNIT
    return [r for r in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter)]


def run(build, reads, writes):
    script = SCRIPT.replace("reads", "[" + " ".join(zir_hex(d) + " " + zir_hex(t) for d, t in reads) + "]")
    script = script.replace("writes", "[" + " ".join(
        zir_hex(d) + " [" + " ".join("[" + " ".join(zir_hex(f) for f in r) + "]" for r in rows) + "]"
        for d, rows in writes) + "]")
    with tempfile.NamedTemporaryFile("w", suffix=".zir", delete=False, encoding="utf-8") as f:
        f.write(script)
        name = f.name
    try:
        proc = subprocess.run([os.path.join(build, "zir"), name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=600)
    finally:
        os.unlink(name)
    if proc.returncode != 0:
        raise SystemExit("zir failed: " + proc.stderr.decode("utf-8", "replace"))
    lines = proc.stdout.decode("ascii").split("\n")
    return lines[: len(reads)], [bytes.fromhex(h).decode("utf-8") for h in lines[len(reads): len(reads) + len(writes)]]


def main():
    build = sys.argv[1]
    rng = random.Random(20261212)
    tables = []
    for i in range(1500):
        delimiter = DELIMITERS[i % 3]
        width = rng.randint(1, 4)
        rows = [[field(rng, delimiter) for _ in range(width)] for _ in range(rng.randint(1, 5))]
        tables.append((delimiter, rows))

    reads = [(d, python_text(rows, d)) for d, rows in tables]
    # The differences, as they stand.
    fixed_reads = [
        (",", "a\n\nb", [["a"], [""], ["b"]], [["a"], [], ["b"]]),
        (",", 'x,"y', [["x", '"y']], [["x", "y"]]),
        (",", 'x,"y\nz,w', [["x", '"y'], ["z", "w"]], [["x", "y\nz,w"]]),
    ]
    reads += [(d, t) for d, t, _, _ in fixed_reads]
    writes = tables + [(",", [["a b", "c"]]), (",", [[""], ["x"]])]
    read_answers, write_answers = run(build, reads, writes)

    failures = 0

    def fail(message):
        nonlocal failures
        failures += 1
        if failures <= 20:
            print(message)

    aligned = 0
    for (d, rows), (_, text), got in zip(tables, reads, read_answers):
        theirs = [r if r else [""] for r in python_read(text, d)]
        if len(set(len(r) for r in theirs)) == 1:
            aligned += 1
            want = shown(theirs)
        else:
            want = "E Data are not aligned"
        if got != want:
            fail("load-csv/with %r %r: expected %s, got %s" % (text, d, want, got))
    for (d, text, ours, theirs), got in zip(fixed_reads, read_answers[len(tables):]):
        if got != shown(ours) or python_read(text, d) != theirs:
            fail("difference on %r changed: ours %s, theirs %r" % (text, got, python_read(text, d)))

    for (d, rows), text in zip(tables, write_answers):
        want = [[] if r == [""] else r for r in rows]
        if python_read(text, d) != want:
            fail("to-csv/with %r %r gave %r, which csv.reader reads as %r" % (rows, d, text, python_read(text, d)))
        if not text.endswith("\n") or text.endswith("\r\n"):
            fail("to-csv %r: lines must end with LF alone: %r" % (rows, text))
    spaces, empty = write_answers[len(tables):]
    if spaces != '"a b",c\n' or python_text([["a b", "c"]], ",") != "a b,c\n":
        fail("quoting of spaces changed: %r" % spaces)
    if empty != "\nx\n" or python_read(empty, ",") != [[], ["x"]]:
        fail("the empty record changed: %r" % empty)

    print("%d tables read (%d aligned as csv.reader reads them) and written, %d failures" %
          (len(tables), aligned, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
