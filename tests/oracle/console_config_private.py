#!/usr/bin/python3
"""The console's configuration folder as another local user could prepare it.

    console_config_private.py BUILD_DIR

- A link planted in the folder under the name a temporary file of the save
  would once have had (the process id was in it) is left alone, and the file
  it points to keeps its content; the configuration is saved, as a file of
  mode 0600, and nothing else is left in the folder.
- A folder writable by its group (or others), or owned by another user (run
  as root only), gives one warning: the file in it is neither loaded nor
  replaced.
- Without HOME the folder is under the home the password database gives the
  user, never a folder every user shares.
Every run is a console fed through a pipe and ends at "q" or at the end of
its input; each wait has a time limit.
"""
import os
import pwd
import stat
import subprocess
import sys
import tempfile

TIMEOUT = 60
WARNING = b"*** Warning: console configuration folder not used"


def quiet(err):
    """What a program wrote to stderr, less the seed a stress build reports."""
    return b"".join(line for line in err.splitlines(True) if not line.startswith(b"stress seed "))


def console(zir, env, lines, plant=None):
    """Runs the console with `lines` as its input; `plant(pid)` is called
    once it runs and before it reads anything."""
    p = subprocess.Popen([zir], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if plant:
        plant(p.pid)
    try:
        out, err = p.communicate(lines, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return None, b"timed out", -1
    return out, quiet(err), p.returncode


def planted_link(zir, failures):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home)
        folder = os.path.join(home, ".zir", "Zir-Console")
        os.makedirs(folder, mode=0o700)
        target = os.path.join(home, "precious")
        with open(target, "w") as f:
            f.write("precious\n")
        links = []

        def plant(pid):
            link = os.path.join(folder, "console-cfg.zir.%d.new" % pid)
            os.symlink(target, link)
            links.append(link)

        out, err, status = console(zir, env, b"insert system/console/history \"1 + 1\"\nq\n", plant)
        if (err, status) != (b"", 0):
            failures.append("planted link: status %d, err %r" % (status, err))
        with open(target) as f:
            if f.read() != "precious\n":
                failures.append("planted link: the file it points to was written")
        for link in links:
            if not os.path.islink(link) or os.readlink(link) != target:
                failures.append("planted link: the link was changed")
        saved = os.path.join(folder, "console-cfg.zir")
        if os.path.islink(saved) or not os.path.isfile(saved):
            failures.append("planted link: the configuration is no plain file")
        else:
            mode = stat.S_IMODE(os.stat(saved).st_mode)
            if mode != 0o600:
                failures.append("planted link: the configuration has mode %o" % mode)
            with open(saved, "rb") as f:
                if b'"1 + 1"' not in f.read():
                    failures.append("planted link: the history was not saved")
        left = sorted(os.listdir(folder))
        expected = sorted(["console-cfg.zir"] + [os.path.basename(l) for l in links])
        if left != expected:
            failures.append("planted link: files left %r" % left)


def shared_folder(zir, failures, prepare, label):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home)
        folder = os.path.join(home, ".zir", "Zir-Console")
        os.makedirs(folder, mode=0o700)
        saved = os.path.join(folder, "console-cfg.zir")
        planted = b'Zir [] buffer-lines: 10000 history: ["planted"]\n'
        with open(saved, "wb") as f:
            f.write(planted)
        prepare(folder)
        out, err, status = console(zir, env, b"probe system/console/history\n1 + 1\nq\n")
        if out is None or out.count(WARNING) != 1 or (err, status) != (b"", 0):
            failures.append("%s: status %d, out %r, err %r" % (label, status, out, err))
        elif b"planted" in out:
            failures.append("%s: the file in it was loaded: %r" % (label, out))
        with open(saved, "rb") as f:
            if f.read() != planted:
                failures.append("%s: the file in it was replaced" % label)
        if sorted(os.listdir(folder)) != ["console-cfg.zir"]:
            failures.append("%s: files left %r" % (label, sorted(os.listdir(folder))))


def without_home(zir, failures):
    """The cache folder without HOME. The run makes the configuration folder
    in the user's real home when it is missing; what it made is removed."""
    home = pwd.getpwuid(os.getuid()).pw_dir
    zir_dir = os.path.join(home, ".zir")
    made = [d for d in (zir_dir, os.path.join(zir_dir, "Zir-Console")) if not os.path.exists(d)]
    env = {k: v for k, v in os.environ.items() if k != "HOME"}
    try:
        with tempfile.TemporaryDirectory() as d:
            script = os.path.join(d, "cache.zir")
            with open(script, "w") as f:
                f.write("Zir []\nprint to-local-file system/options/cache\n")
            p = subprocess.run([zir, script], capture_output=True, env=env, timeout=TIMEOUT)
        expected = (os.path.join(home, ".zir") + "/").replace("//", "/")
        lines = p.stdout.decode(errors="replace").splitlines()
        if p.returncode != 0 or not lines or lines[-1] != expected:
            failures.append("without HOME: status %d, out %r (expected %r)" % (p.returncode, p.stdout, expected))
    finally:
        for d in reversed(made):
            if os.path.isdir(d) and not os.listdir(d):
                os.rmdir(d)


def main():
    zir = os.path.join(sys.argv[1], "zir")
    failures = []
    planted_link(zir, failures)
    shared_folder(zir, failures, lambda folder: os.chmod(folder, 0o770), "group-writable folder")
    shared_folder(zir, failures, lambda folder: os.chmod(folder, 0o707), "folder writable by others")
    if os.geteuid() == 0:
        shared_folder(zir, failures, lambda folder: os.chown(folder, 65534, 65534), "another user's folder")
    without_home(zir, failures)
    for f in failures:
        print(f)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("the configuration folder: links left alone, shared folders refused, no shared home")


main()
