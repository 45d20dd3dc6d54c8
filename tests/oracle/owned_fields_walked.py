#!/usr/bin/python3
"""Owned fields set from plans and from the interpreter's walk.

    owned_fields_walked.py BUILD_DIR

The behaviour scripts on fields of owning objects run once more with the
body plans turned off (`ZIR_BODY_PLANS=0`): the set-words, paths and natives
that store into the fields must make the owner hear the same changes either
way, so each script must still print its expected output.
"""
import os
import subprocess
import sys

SCRIPTS = ["owned_fields.zir", "options_path_owned.zir"]


def main():
    zir = os.path.abspath(os.path.join(sys.argv[1], "zir"))
    here = os.path.dirname(os.path.abspath(__file__))
    runner = os.path.join(here, "..", "run-script.py")
    env = dict(os.environ, ZIR_BODY_PLANS="0")
    failures = 0
    for name in SCRIPTS:
        script = os.path.join(here, "..", "scripts", name)
        p = subprocess.run([sys.executable, runner, zir, script], env=env, capture_output=True, text=True)
        if p.returncode != 0:
            failures += 1
            print("%s walked:\n%s%s" % (name, p.stdout, p.stderr))
    print("%d of %d scripts differ when walked" % (failures, len(SCRIPTS)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
