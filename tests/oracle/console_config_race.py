#!/usr/bin/python3
"""Consoles that end at the same moment with one home directory.

    console_config_race.py BUILD_DIR

Every program that quits saves the console's configuration into the same
file. Three at a time, round after round, each must end quietly (no
warning that the file could not be saved), and the file left must be whole:
a header and the settings, loaded back by a fourth program, with no
half-written file of any of them left beside it.
"""
import os
import subprocess
import sys
import tempfile

ROUNDS = 60
AT_ONCE = 3


def quiet(err):
    """What a program wrote to stderr, less the seed a stress build reports."""
    return b"".join(line for line in err.splitlines(True) if not line.startswith(b"stress seed "))


def main():
    zir = os.path.join(sys.argv[1], "zir")
    failures = []
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home)
        script = os.path.join(home, "quits.zir")
        with open(script, "w") as f:
            f.write('Zir []\ninsert system/console/history "1 + 1"\nprint "done"\nquit\n')
        for n in range(ROUNDS):
            runs = [subprocess.Popen([zir, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                    for _ in range(AT_ONCE)]
            for p in runs:
                out, err = p.communicate(timeout=120)
                err = quiet(err)
                if (out, err, p.returncode) != (b"done\n", b"", 0):
                    failures.append("round %d: status %d, out %r, err %r" % (n, p.returncode, out, err))
        folder = os.path.join(home, ".zir", "Zir-Console")
        left = sorted(os.listdir(folder))
        if left != ["console-cfg.zir"]:
            failures.append("files left: %r" % left)
        check = os.path.join(home, "check.zir")
        with open(check, "w") as f:
            f.write('Zir []\nprint mold cli-console-ctx/settings/cfg\n')
        p = subprocess.run([zir, check], capture_output=True, env=env, timeout=120)
        # Each program loaded the history the last one saved and added its
        # line; the file keeps the last hundred.
        text = p.stdout.decode(errors="replace").split()
        head, entries = " ".join(text[:4]), " ".join(text[4:])
        count = entries.count('"1 + 1"')
        if (p.returncode, quiet(p.stderr), head) != (0, b"", "[ buffer-lines: 10000 history:") or \
                entries.replace('"1 + 1"', "").split() != ["[", "]", "]"] or not 0 < count <= 100:
            failures.append("loaded back: status %d, out %r, err %r" % (p.returncode, p.stdout, p.stderr))
    for f in failures[:20]:
        print(f)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("%d rounds of %d programs at once: each ended quietly, the file whole" % (ROUNDS, AT_ONCE))


main()
