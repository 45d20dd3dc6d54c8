#!/usr/bin/env python3
"""Runs each whole program of this directory in Zir, python3 and lua5.4.

    run.py ZIR-PROGRAM [--wall] [NAME ...]

Every program exists as NAME.zir, NAME.py and NAME.lua doing the same work
and printing the same checksum (csv_load has no Lua peer: Lua has no CSV
module to measure against); the outputs are compared before a time is
reported, so a figure never comes from a program that went wrong. The
three interpreters take turns (zir, python3, lua5.4, zir, ...) five times
over, so that a change of the machine's load falls on all three alike; the
table gives each one's median time, start-up included, and the ratios
Zir time / Lua time and Zir time / Python time (above 1: Zir is slower).

The time is the processor time of the process (user and system, from the
system's account of the finished child): on a machine shared with other
work, the wall time also counts the time a program waits for a processor,
which moves with the load far more than the program's own work does. With
--wall the figures are wall times instead.

A program with no NAME.lua runs in Zir and python3 only (its Lua columns
show "-"). json_load runs python3 twice, with the json module's C
accelerators and with its pure-Python scanner and encoder (`pure` as a
second argument); the second makes a row of its own, "json_load (py)".

The programs that read input (parse_text, parse_lines, parse_count,
load_values, csv_load, json_load) get the path of a
file as their one argument; the files are written once, from a fixed seed,
into a temporary folder. Two start-up rows close the table: from exec to the
first output of a one-expression script (`print 1`, `print(1)`), always in
wall time, and from exec to exit with no work (a one-line script, `lua5.4 -e
''`, `python3 -c pass`), in the same time as the programs. Python is
Debian's, by its system path. Zir runs from
a copy of the program in the same temporary folder, as an installed program
would be read.
"""
import csv
import io
import json
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = 5
STARTUP_RUNS = 51
PEERS = ("zir", "python3", "lua5.4")
DATA_FILE = {"zir": "data.zir", "python3": "data.json", "lua5.4": "data.lua"}
# The programs that read the 10 MB text.
TEXT_PROGRAMS = ("parse_text", "parse_lines", "parse_count")
TEXT_BYTES = 10 * 1000 * 1000
DATA_BYTES = 10 * 1000 * 1000
CSV_BYTES = 50 * 1000 * 1000
JSON_BYTES = 20 * 1000 * 1000
# Programs that python3 also runs with extra arguments, as a peer of its own.
PYTHON_VARIANTS = {"json_load": ("python3 (py)", ["pure"])}


def write_text(path):
    """Lines of 0 to 15 lowercase words, one space between words."""
    rng = random.Random(1)
    letters = "abcdefghijklmnopqrstuvwxyz"
    out = []
    size = 0
    while size < TEXT_BYTES:
        words = ["".join(rng.choice(letters) for _ in range(rng.randint(1, 10)))
                 for _ in range(rng.randint(0, 15))]
        line = " ".join(words) + "\n"
        out.append(line)
        size += len(line)
    with open(path, "w") as f:
        f.write("".join(out))


def write_csv(path):
    """Records of 20 fields: integers, words, decimals, words holding a comma
    or a quote (quoted), and short or empty flags; minimal quoting, LF ends."""
    rng = random.Random(3)
    letters = "abcdefghijklmnopqrstuvwxyz"

    def word(low, high):
        return "".join(rng.choice(letters) for _ in range(rng.randint(low, high)))

    out = io.StringIO(newline="")
    writer = csv.writer(out, lineterminator="\n")
    while out.tell() < CSV_BYTES:
        row = []
        for c in range(20):
            kind = c % 5
            if kind == 0:
                row.append(str(rng.randint(0, 10 ** 6)))
            elif kind == 1:
                row.append(word(1, 12))
            elif kind == 2:
                row.append("%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99)))
            elif kind == 3:
                row.append(word(0, 6) + rng.choice([",", '"', "", ""]) + word(0, 6))
            else:
                row.append(rng.choice(["", "x", "yes", "no"]))
        writer.writerow(row)
    with open(path, "w", newline="") as f:
        f.write(out.getvalue())


def source(v, open_="[", sep=" ", close="]"):
    """A value as literal source: Zir's blocks by default, Lua's tables
    with "{", ",", "}"."""
    if isinstance(v, list):
        return open_ + sep.join(source(x, open_, sep, close) for x in v) + close
    if isinstance(v, str):
        return '"' + v + '"'
    return repr(v)


def zir(v):
    return source(v)


def data_values():
    """Records like [integer float string [integer float string ...]],
    about DATA_BYTES of them in Zir source."""
    rng = random.Random(2)
    letters = "abcdefghijklmnopqrstuvwxyz"

    def leaf():
        kind = rng.randint(0, 2)
        if kind == 0:
            return rng.randint(0, 999)
        if kind == 1:
            return rng.randint(0, 99) + rng.randint(0, 3) / 4
        return "".join(rng.choice(letters) for _ in range(rng.randint(0, 8)))

    def record(depth):
        items = [leaf() for _ in range(rng.randint(1, 5))]
        if depth < 3 and rng.random() < 0.5:
            items.insert(rng.randint(0, len(items)), record(depth + 1))
        return items

    values = []
    size = 0
    while size < DATA_BYTES:
        r = record(0)
        values.append(r)
        size += len(zir(r)) + 1
    return values


def write_data(folder):
    """The same values as Zir source, a Lua table constructor and JSON."""
    values = data_values()

    def lua(v):
        return source(v, "{", ",", "}")

    with open(os.path.join(folder, "data.zir"), "w") as f:
        f.write("\n".join(zir(r) for r in values) + "\n")
    with open(os.path.join(folder, "data.lua"), "w") as f:
        f.write("return {\n" + ",\n".join(lua(r) for r in values) + "\n}\n")
    with open(os.path.join(folder, "data.json"), "w") as f:
        f.write(json.dumps(values))


def write_json(path):
    """An array of records: integers, floats, strings with escapes and text
    beyond ASCII, nested objects and arrays, true, false and null."""
    rng = random.Random(3)
    words = ["alpha", "beta", "gamma", "delta", "caf\u00e9", "na\u00efve", "\u00fcber", "x\"q\"", "a\\b",
             "line\nfeed", "tab\there", "\u4e2d\u6587", "\U0001F600"]
    out = []
    size = 0
    i = 0
    while size < JSON_BYTES:
        i += 1
        record = {
            "id": i,
            "name": " ".join(rng.choice(words) for _ in range(rng.randint(1, 4))),
            "score": round(rng.uniform(-1000, 1000), rng.randint(0, 6)),
            "active": rng.random() < 0.5,
            "parent": None if rng.random() < 0.3 else rng.randint(0, i),
            "tags": [rng.choice(words) for _ in range(rng.randint(0, 4))],
            "pos": {"x": rng.randint(-2**31, 2**31 - 1), "y": rng.random(), "z": []},
        }
        text = json.dumps(record, ensure_ascii=rng.random() < 0.3)
        out.append(text)
        size += len(text) + 2
    with open(path, "w", encoding="utf-8") as f:
        f.write("[\n" + ",\n".join(out) + "\n]\n")


def arguments(name, peer, folder):
    if name == "json_load":
        return [os.path.join(folder, "data-json.json")] + (["pure"] if peer == "python3 (py)" else [])
    if name in TEXT_PROGRAMS:
        return [os.path.join(folder, "text.txt")]
    if name == "load_values":
        return [os.path.join(folder, DATA_FILE[peer])]
    if name == "csv_load":
        return [os.path.join(folder, "data.csv")]
    return []


def command(zir, peer, path, args):
    if peer == "zir":
        return [zir, path + ".zir"] + args
    if peer.startswith("python3"):
        return ["/usr/bin/python3", path + ".py"] + args
    return ["lua5.4", path + ".lua"] + args


def timed(argv):
    """The wall time, the processor time and the output of a run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), done.returncode,
                                         done.stderr.decode(errors="replace")))
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return elapsed, cpu, done.stdout


def to_first_output(argv):
    """Seconds from exec to the first byte on standard output."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    proc.stdout.read(1)
    elapsed = time.perf_counter() - start
    proc.stdout.read()
    if proc.wait() != 0:
        sys.exit("%s failed" % " ".join(argv))
    return elapsed


def startup_rows(zir, folder, wall):
    first = os.path.join(folder, "first.zir")
    with open(first, "w") as f:
        f.write("Zir []\nprint 1\n")
    empty = os.path.join(folder, "empty.zir")
    with open(empty, "w") as f:
        f.write("Zir []\nx: 1\n")
    to_output = {"zir": [zir, first], "python3": ["/usr/bin/python3", "-c", "print(1)"],
                 "lua5.4": ["lua5.4", "-e", "print(1)"]}
    to_exit = {"zir": [zir, empty], "python3": ["/usr/bin/python3", "-c", "pass"],
               "lua5.4": ["lua5.4", "-e", ""]}
    first_times = {p: [] for p in PEERS}
    exit_times = {p: [] for p in PEERS}
    for _ in range(STARTUP_RUNS):
        for p in PEERS:
            first_times[p].append(to_first_output(to_output[p]))
            elapsed, cpu, _ = timed(to_exit[p])
            exit_times[p].append(elapsed if wall else cpu)
    return [("start: 1st output", {p: statistics.median(t) for p, t in first_times.items()}),
            ("start: to exit", {p: statistics.median(t) for p, t in exit_times.items()})]


def row(name, median, unit="s"):
    def shown(t):
        if t is None:
            return "-"
        return "%.3f s" % t if unit == "s" else "%.1f ms" % (t * 1000)
    z = median["zir"]
    lua = median.get("lua5.4")
    print("%-18s %10s %10s %10s %9s %9.2f" % (
        name, shown(z), shown(median["python3"]), shown(lua) if lua else "-",
        "%.2f" % (z / lua) if lua else "-", z / median["python3"]))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    zir = os.path.abspath(sys.argv[1])
    wall = "--wall" in sys.argv[2:]
    names = ([n for n in sys.argv[2:] if n != "--wall"]
             or sorted(f[:-4] for f in os.listdir(HERE) if f.endswith(".zir")))
    print("load average: %.2f %.2f %.2f on %d cores; %s time" % (
        os.getloadavg() + (os.cpu_count(), "wall" if wall else "processor")))
    print("%-18s %10s %10s %10s %9s %9s" % ("program", "zir", "python3", "lua5.4", "zir/lua", "zir/py"))
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        # Run from a copy, as an installed program is: a file the linker has
        # just written stays cached by the system in small pieces, and the
        # same bytes written whole start faster (0.2 to 0.6 ms here).
        copy = os.path.join(folder, "zir")
        shutil.copy2(zir, copy)
        zir = copy
        if any(n in TEXT_PROGRAMS for n in names):
            write_text(os.path.join(folder, "text.txt"))
        if "load_values" in names:
            write_data(folder)
        if "csv_load" in names:
            write_csv(os.path.join(folder, "data.csv"))
        if "json_load" in names:
            write_json(os.path.join(folder, "data-json.json"))
        for name in names:
            path = os.path.join(HERE, name)
            peers = [p for p in PEERS if p != "lua5.4" or os.path.exists(path + ".lua")]
            if name in PYTHON_VARIANTS:
                peers.append(PYTHON_VARIANTS[name][0])
            times = {p: [] for p in peers}
            outputs = {p: None for p in peers}
            for _ in range(RUNS):
                for p in peers:
                    elapsed, cpu, out = timed(command(zir, p, path, arguments(name, p, folder)))
                    times[p].append(elapsed if wall else cpu)
                    outputs[p] = out
            if len(set(outputs.values())) != 1:
                print("%s: the outputs differ (%s)" % (
                    name, ", ".join("%s %r..." % (p, outputs[p][:60]) for p in peers)))
                failed = True
                continue
            median = {p: statistics.median(t) for p, t in times.items()}
            row(name, median)
            if name in PYTHON_VARIANTS:
                variant = PYTHON_VARIANTS[name][0]
                row(name + " (py)", {"zir": median["zir"], "python3": median[variant]})
        for name, median in startup_rows(zir, folder, wall):
            row(name, median, "ms")
    print("load average: %.2f %.2f %.2f" % os.getloadavg())
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
