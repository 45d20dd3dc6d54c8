"""Shared by the text oracles: Python's side of case changes, texts written
as the language's string literals, and a script run against the lines
Python expects.
"""
import subprocess
import sys
import tempfile


# The head of every generated script: at-width gives a text at a width of at
# least w bytes a character (a wide character appended and taken back), out
# prints a result or none.
SCRIPT_HEAD = [
    "Zir []",
    "; the text at a width of at least w bytes a character",
    "at-width: func [t w] [",
    "    t: copy t",
    "    if w > 1 [append t either w = 2 [#\"^(20AC)\"] [#\"^(1F600)\"] take/last t]",
    "    t",
    "]",
    "out: func [v] [print either none? :v ['none] [v]]",
]


def simple_upper(text):
    """upper character by character, where the mapping is one character."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in text)


def simple_lower(text):
    return "".join(c.lower() if len(c.lower()) == 1 else c for c in text)


def zir_string(text):
    out = []
    for c in text:
        if c == '"' or c == "^":
            out.append("^" + c)
        elif ord(c) >= 0x80:
            out.append("^(%X)" % ord(c))
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def run_and_compare(build, name, script, expected, timeout=600):
    """Runs the script's lines and compares what it prints, line by line,
    with `expected`; prints the first differences and exits 1 on any."""
    with tempfile.NamedTemporaryFile("w", suffix=".zir", encoding="utf-8", delete=False) as f:
        f.write("\n".join(script) + "\n")
        path = f.name
    done = subprocess.run([build + "/zir", path], capture_output=True, timeout=timeout)
    got = done.stdout.decode("utf-8").split("\n")
    if got and got[-1] == "":
        got.pop()
    if done.returncode != 0:
        print("zir failed with status", done.returncode, done.stderr.decode(errors="replace")[:2000])
        print("%s: script kept at %s" % (name, path))
        sys.exit(1)
    bad = 0
    for i in range(max(len(got), len(expected))):
        ours = got[i] if i < len(got) else "<missing>"
        want = expected[i] if i < len(expected) else "<extra>"
        if ours != want:
            bad += 1
            if bad <= 20:
                print("line %d: ours %r, python %r" % (i + 1, ours, want))
    if bad:
        print("%s: %d of %d lines differ (script kept at %s)" % (name, bad, len(expected), path))
        sys.exit(1)
