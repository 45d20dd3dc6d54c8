"""Shared by the JSON oracles: runs load-json and to-json in the real program
and reads back the values it decoded, in a form of our own (never through
to-json, which is under test too).

A decoded value is written as tokens separated by blanks: "[" items "]",
"{" key value ... "}" (a key "w:HEX" for a word, "s:HEX" for a string), "i:N",
"f:FORM" (the float as mold writes it), "s:HEX", "T", "F", "N"; HEX is the
text's code points in hexadecimal, each followed by "." (empty text: "s:").
"""
import os
import subprocess
import tempfile

DUMP = r'''
hex-of: func [s /local out] [
	out: make string! 8 * length? s
	foreach c s [append out form to-hex to integer! c append out #"."]
	out
]
dump: func [v out /local k] [
	switch/default type?/word :v [
		block! [append out "[ " foreach x v [dump :x out] append out "] "]
		map! [
			append out "{ "
			foreach k words-of v [
				append out either word? k ["w:"] ["s:"]
				append out hex-of form k
				append out " "
				dump select/case v k out
			]
			append out "} "
		]
		integer! [repend out ["i:" v " "]]
		float! [repend out ["f:" mold v " "]]
		string! [repend out ["s:" hex-of v " "]]
		logic! [append out either v ["T "] ["F "]]
		none! [append out "N "]
	] [repend out ["?:" mold type? :v " "]]
	out
]
; One line per text: "ok" and the dump, then tab-separated the dumps of
; load-json of to-json's compact, /pretty and /ascii text, and that compact
; text; or "error" MESSAGE; or "raise" TYPE ID.
report: func [text /local v] [
	v: try [load-json text]
	case [
		all [error? v v/type = 'user] [prin ["error" v/arg1]]
		error? v [prin ["raise" v/type v/id]]
		true [
			prin rejoin [
				"ok " dump :v copy "" tab
				dump load-json to-json :v copy "" tab
				dump load-json to-json/pretty :v "  " copy "" tab
				dump load-json to-json/ascii :v copy "" tab
				to-json :v
			]
		]
	]
	print ""
]
'''


def run(build, texts, extra=""):
    """Runs report over each text (str: as it is; bytes: decoded by the
    program as UTF-8); answers one line of output per text."""
    with tempfile.TemporaryDirectory() as d:
        names = []
        for i, t in enumerate(texts):
            name = os.path.join(d, "t%d" % i)
            with open(name, "wb") as f:
                f.write(t.encode("utf-8") if isinstance(t, str) else t)
            names.append(name)
        script = os.path.join(d, "run.zir")
        with open(script, "w", encoding="utf-8") as f:
            f.write("Zir []\n" + DUMP + extra + "\n")
            f.write("foreach f [%s] [report to string! read/binary f]\n" %
                    " ".join("%" + n for n in names))
        proc = subprocess.run([os.path.join(build, "zir"), script], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=1200)
        if proc.returncode != 0:
            raise RuntimeError("zir failed (%d): %s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")))
        lines = proc.stdout.decode("utf-8", "surrogatepass").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        if len(lines) != len(texts):
            raise RuntimeError("%d lines for %d texts" % (len(lines), len(texts)))
        return lines


def parse_dump(text):
    """The dump as a Python value: words and strings as str, maps as dict
    (later keys win), floats as float (mold's text), integers as int."""
    tokens = text.split()
    pos = 0

    def hex_text(h):
        return "".join(chr(int(x, 16)) for x in h.split(".") if x)

    def value():
        nonlocal pos
        t = tokens[pos]
        pos += 1
        if t == "[":
            out = []
            while tokens[pos] != "]":
                out.append(value())
            pos += 1
            return out
        if t == "{":
            out = {}
            while tokens[pos] != "}":
                k = tokens[pos]
                pos += 1
                key = hex_text(k[2:])
                out[key] = value()
            pos += 1
            return out
        if t == "T":
            return True
        if t == "F":
            return False
        if t == "N":
            return None
        kind, _, rest = t.partition(":")
        if kind == "i":
            return int(rest)
        if kind == "f":
            return float(rest.replace("1.#INF", "inf").replace("1.#NaN", "nan"))
        if kind == "s":
            return hex_text(rest)
        raise ValueError("unknown token " + t)

    v = value()
    if pos != len(tokens):
        raise ValueError("tokens left over")
    return v


def same(ours, theirs, path="$"):
    """None when our decoded value stands for Python's, else where they
    differ. Deliberate differences: integers past 32 bits are floats here;
    floats agree to mold's digits (relative 1e-15)."""
    if isinstance(theirs, bool) or theirs is None:
        return None if ours is theirs else path
    if isinstance(theirs, int):
        if isinstance(ours, bool):
            return path
        if isinstance(ours, int):
            return None if ours == theirs and -2**31 <= theirs < 2**31 else path
        if isinstance(ours, float) and not -2**31 <= theirs < 2**31:
            return None if close(ours, float(theirs)) else path
        return path
    if isinstance(theirs, float):
        return None if isinstance(ours, float) and close(ours, theirs) else path
    if isinstance(theirs, str):
        return None if ours == theirs else path
    if isinstance(theirs, list):
        if not isinstance(ours, list) or len(ours) != len(theirs):
            return path
        for i, (a, b) in enumerate(zip(ours, theirs)):
            r = same(a, b, "%s[%d]" % (path, i))
            if r:
                return r
        return None
    if isinstance(theirs, dict):
        if not isinstance(ours, dict) or set(ours) != set(theirs):
            return path
        for k in theirs:
            r = same(ours[k], theirs[k], "%s.%s" % (path, k))
            if r:
                return r
        return None
    return path


def close(a, b):
    if a == b:
        return True
    if a != a or b != b:
        return a != a and b != b
    return abs(a - b) <= 1e-15 * max(abs(a), abs(b))


def same_written(back, ours, path="$"):
    """None when `back` (a value read back from to-json's text) is `ours`:
    floats are written with every digit that tells them apart, so they come
    back equal."""
    if isinstance(ours, float):
        if not isinstance(back, float):
            return path
        return None if back == ours else path
    if isinstance(ours, list):
        if not isinstance(back, list) or len(back) != len(ours):
            return path
        for i, (a, b) in enumerate(zip(back, ours)):
            r = same_written(a, b, "%s[%d]" % (path, i))
            if r:
                return r
        return None
    if isinstance(ours, dict):
        if not isinstance(back, dict) or set(back) != set(ours):
            return path
        for k in ours:
            r = same_written(back[k], ours[k], "%s.%s" % (path, k))
            if r:
                return r
        return None
    return None if type(back) is type(ours) and back == ours else path


NOTHING = object()


def check_ok(line, python_value=NOTHING):
    """The faults of one "ok" line: the decoded value against Python's (when
    given) and the three round trips through to-json. Answers a list."""
    fields = line[3:].split("\t")
    ours = parse_dump(fields[0])
    faults = []
    if python_value is not NOTHING:
        where = same(ours, python_value)
        if where:
            faults.append("differs from Python's at %s: %s" % (where, fields[0][:300]))
    for kind, dump in zip(("compact", "pretty", "ascii"), fields[1:4]):
        where = same_written(parse_dump(dump), ours)
        if where:
            faults.append("%s text does not give the value back (at %s): %s" % (kind, where, dump[:300]))
    return faults
