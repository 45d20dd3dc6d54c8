#!/usr/bin/python3
"""The program under a limit on its address space (ulimit -v).

    memory_limits.py BUILD_DIR

Each case runs the real program with RLIMIT_AS set in the child:

- it starts, with a script and as a console, under 1 GB (the evaluator's
  own stack takes 513 MiB of it), and a program making millions of series
  grows its node table past what start-up reserves;
- running out of memory inside a loop under `try` gives the no-memory error,
  and the script goes on; uncaught, it is reported as any error, status 1,
  never a crash or a C++ termination;
- the services' own buffers (a read of a device that never ends, a file
  larger than what is left) answer no-memory too.

AddressSanitizer reserves terabytes of shadow memory and cannot run under a
small RLIMIT_AS: in a sanitizer build (ZIR_SANITIZE, or the clang build of
ZIR_FUZZ, which has the sanitizers too) every case is skipped, and said so.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile

GB = 1000000 * 1024          # `ulimit -v 1000000`, in bytes
SMALL = 800000 * 1024        # what is left after start-up: about 250 MB

FILL = "x: copy [] r: try [forever [append x make string! 100]] "

# (what, limit, script, expected output or a check of it, status or statuses)
CASES = [
    ("starts under 1 GB", GB, 'print 1 + 1', "2\n", 0),
    ("a node table grown past start-up's", GB,
     'x: copy [] loop 3000000 [append x copy "ab"] print length? x\n'
     'r: try [forever [append x copy "ab"]] print r/id print "after"',
     "3000000\nno-memory\nafter\n", 0),
    ("no-memory under try, and the script goes on", SMALL,
     FILL + 'print [r/id 1000 < length? x] print "after"', "no-memory true\nafter\n", 0),
    ("try/keep", SMALL,
     "x: copy [] r: try/keep [forever [append x make string! 100]] print r/id", "no-memory\n", 0),
    # The space given back at the first refusal lets the script go on: an
    # error is then built as usual.
    ("an error after running out", SMALL, FILL + "r: try [1 / 0] print r/id", "zero-divide\n", 0),
    # Filling again eats that space; the error still reaches try, and once
    # the data is dropped the script has memory again.
    ("twice in a row", SMALL,
     FILL + "print r/id r: try [forever [append x make string! 100]] x: none recycle print r/id",
     "no-memory\nno-memory\n", 0),
    # Printing after the second fill may find no memory: the error is then
    # reported (by the launcher, or failing that by the program's entry),
    # never a crash; or the space given back at the refusal (frames kept for
    # reuse are returned first) is enough to print, and the script ends well.
    ("no memory left to print with", SMALL,
     FILL + "print r/id r: try [forever [append x make string! 100]] print [r/id length? x]",
     lambda out, code: out.startswith("no-memory\n") and (
         re.fullmatch(r"no-memory\nno-memory \d+\n", out) is not None if code == 0
         else "not enough memory" in out or out.endswith("no-memory\n")),
     (0, 1, 254)),
    ("uncaught: reported, status 1", SMALL,
     "x: copy [] forever [insert x make string! 100000]",
     lambda out, code: out.startswith("*** Internal Error: not enough memory"), 1),
    ("read/binary/part of /dev/zero", SMALL,
     "r: try [read/binary/part %/dev/zero 1500000000] print r/id print \"after\"", "no-memory\nafter\n", 0),
    ("read/binary of /dev/zero, uncaught", SMALL,
     "read/binary %/dev/zero",
     lambda out, code: out.startswith("*** Internal Error: not enough memory"), 1),
    ("read/binary of a file larger than what is left", SMALL,
     "r: try [read/binary %big.bin] print r/id", "no-memory\n", 0),
]


def quiet(err):
    """What a program wrote to stderr, less the seed a stress build reports."""
    return b"".join(line for line in err.splitlines(True) if not line.startswith(b"stress seed "))


def sanitizer_build(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            return any(line.strip() in ("ZIR_SANITIZE:BOOL=ON", "ZIR_FUZZ:BOOL=ON") for line in f)
    except OSError:
        return False


def limited(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run(zir, args, limit, folder, text_in=None):
    p = subprocess.run([zir] + args, input=text_in, capture_output=True, cwd=folder, timeout=120,
                       preexec_fn=limited(limit), env=dict(os.environ, HOME=folder))
    return p.returncode, p.stdout.decode(errors="replace"), quiet(p.stderr).decode(errors="replace")


def main():
    build = os.path.abspath(sys.argv[1])
    zir = os.path.join(build, "zir")
    if sanitizer_build(build):
        print("skipped: a sanitizer build (AddressSanitizer cannot run under a limit on the address space)")
        return
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            f.truncate(1500000000)   # sparse: nothing is written
        for what, limit, script, expected, status in CASES:
            path = os.path.join(folder, "case.zir")
            with open(path, "w") as f:
                f.write("Zir []\n" + script + "\n")
            code, out, err = run(zir, [path], limit, folder)
            ok = expected(out, code) if callable(expected) else out == expected
            if not ok or code not in (status if isinstance(status, tuple) else (status,)) or "terminate" in err:
                failures.append("%s: status %d (want %s), out %r, err %r" % (what, code, status, out[:300], err[:300]))
        # The console itself, its input from a pipe.
        code, out, err = run(zir, [], GB, folder, b"print 40 + 2\n")
        if code != 0 or "\n42\n" not in out or err:
            failures.append("console under 1 GB: status %d, out %r, err %r" % (code, out[:300], err[:300]))
    for f in failures:
        print(f)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("%d cases under a limit on the address space, and the console" % len(CASES))


main()
