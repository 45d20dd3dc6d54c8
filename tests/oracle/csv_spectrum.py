#!/usr/bin/env python3
"""load-csv against the csv-spectrum corpus.

    csv_spectrum.py BUILD_DIR

tests/data/csv-spectrum holds pairs csvs/NAME.csv and json/NAME.json: a CSV
text whose first line is the header, and the records it stands for, with
string values. `load-csv/header/as-records` of each text (read as bytes, so
the CR LF inside a quoted field of newlines_crlf stays) must give those
records, keys in the same order, values equal; `load` of the file, which goes
through the codec, must give the same block of records as plain `load-csv`.

location_coordinates.json does not describe its CSV (it is one object, not an
array, and holds another phone number), so that text is compared with
Python's csv.DictReader instead.
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "csv-spectrum")
AGAINST_PYTHON = {"location_coordinates"}

# For each file: "F name", then per record "R" and per field "K hexkey hexvalue";
# then "L" and the same for `load` of the file, plain records as "V hexvalue".
SCRIPT = r"""Zir []
hex: func [s] [enbase/base to binary! s 16]
foreach name %s [
	f: rejoin [%s name %%.csv]
	print ["F" name]
	records: load-csv/header/as-records to string! read/binary f
	either error? records [print ["E" records/arg1]] [
		foreach r records [
			print "R"
			foreach [k v] body-of r [print ["K" hex k hex v]]
		]
	]
	print "L"
	print equal? load f load-csv to string! read/binary f
]
"""


def records_of(lines):
    """The zir output as {name: (records, load-agrees)}."""
    out, name, records, mode = {}, None, None, None
    for line in lines:
        parts = line.split(" ")
        if parts[0] == "F":
            name, records = parts[1], []
            out[name] = [records, None]
        elif parts[0] == "E":
            out[name][0] = "error: " + line[2:]
        elif parts[0] == "R":
            records.append([])
        elif parts[0] == "K":
            key = bytes.fromhex(parts[1]).decode("utf-8") if len(parts) > 1 else ""
            value = bytes.fromhex(parts[2]).decode("utf-8") if len(parts) > 2 else ""
            records[-1].append((key, value))
        elif parts[0] == "L":
            mode = name
        elif mode:
            out[mode][1] = line == "true"
            mode = None
    return out


def main():
    build = sys.argv[1]
    names = sorted(f[:-4] for f in os.listdir(os.path.join(DATA, "csvs")) if f.endswith(".csv"))
    folder = os.path.abspath(os.path.join(DATA, "csvs")) + "/"
    with tempfile.NamedTemporaryFile("w", suffix=".zir", delete=False) as f:
        f.write(SCRIPT % ("[" + " ".join("%" + n for n in names) + "]", "%" + folder))
        script = f.name
    try:
        proc = subprocess.run([os.path.join(build, "zir"), script], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
    finally:
        os.unlink(script)
    if proc.returncode != 0:
        print("zir failed:", proc.stderr.decode("utf-8", "replace"))
        return 1
    got = records_of(proc.stdout.decode("utf-8").splitlines())
    failures = 0
    for name in names:
        if name in AGAINST_PYTHON:
            with open(os.path.join(DATA, "csvs", name + ".csv"), newline="", encoding="utf-8") as f:
                want = [list(r.items()) for r in csv.DictReader(f)]
        else:
            with open(os.path.join(DATA, "json", name + ".json"), encoding="utf-8") as f:
                want = [list(r.items()) for r in json.load(f)]
        records, load_agrees = got.get(name, (None, None))
        if records != want:
            failures += 1
            print("%s: expected %r\n  got %r" % (name, want, records))
        if load_agrees is not True:
            failures += 1
            print("%s: load of the file differs from load-csv of its bytes" % name)
    print("%d files, %d failures" % (len(names), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
