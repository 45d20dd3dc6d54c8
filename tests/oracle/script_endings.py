#!/usr/bin/python3
"""How the program ends when its output, its input or a signal ends a script.

    script_endings.py BUILD_DIR

Each case runs the real program with a HOME of its own that holds a console
configuration file, and checks the exit (a status, or the signal the
program died of), what reached standard error, and that the configuration
file is left exactly as it was: only the console's own quit saves it.

- Output: a reader that closes the pipe ends an endless printer by SIGPIPE,
  quietly; /dev/full and a closed standard output end the program with
  status 1 and one line on standard error, whether the text goes out by
  print or by write-stdout, in a script or at the console's prompt.
- Input: a script reading past the end of its input gets none from `input`
  and `ask` and goes on to its end.
- SIGINT: a script from the command line dies of it (the shell's 130), also
  when "--catch" would start the prompt after it; at the prompt it ends the
  console with 0.
"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60
CONFIG = b'Zir [Purpose: "Zir Console Configuration File"]\nbuffer-lines: 10000\nhistory: ["kept"]\n'


def quiet(err):
    """What a program wrote to stderr, less the seed a stress build reports."""
    return b"".join(line for line in err.splitlines(True) if not line.startswith(b"stress seed "))


class Home:
    """A HOME with a configuration file; tells whether the file was touched."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        folder = os.path.join(self.dir.name, ".zir", "Zir-Console")
        os.makedirs(folder, mode=0o700)
        self.folder = folder
        self.cfg = os.path.join(folder, "console-cfg.zir")
        with open(self.cfg, "wb") as f:
            f.write(CONFIG)
        self.inode = os.stat(self.cfg).st_ino

    def script(self, text):
        path = os.path.join(self.dir.name, "s.zir")
        with open(path, "w") as f:
            f.write("Zir []\n" + text + "\n")
        return path

    def env(self):
        return dict(os.environ, HOME=self.dir.name)

    def untouched(self):
        with open(self.cfg, "rb") as f:
            same = f.read() == CONFIG
        return same and os.stat(self.cfg).st_ino == self.inode and os.listdir(self.folder) == ["console-cfg.zir"]

    def saved(self):
        """The file was replaced by a save (a new file renamed over it)."""
        return os.stat(self.cfg).st_ino != self.inode

    def close(self):
        self.dir.cleanup()


def ending(code):
    return "signal %s" % signal.Signals(-code).name if code < 0 else "status %d" % code


failures = []


def check(name, home, code, want_code, err, want_err, out=None, want_out=None, saved=False):
    problems = []
    if code != want_code:
        problems.append("ended with %s, expected %s" % (ending(code), ending(want_code)))
    if quiet(err) != want_err:
        problems.append("stderr %r, expected %r" % (quiet(err), want_err))
    if want_out is not None and out != want_out:
        problems.append("stdout %r, expected %r" % (out, want_out))
    if saved and not home.saved():
        problems.append("the console's quit did not save its configuration")
    if not saved and not home.untouched():
        problems.append("the configuration file was touched")
    if problems:
        failures.append("%s: %s" % (name, "; ".join(problems)))
    else:
        print("ok   " + name)


def closed_pipe(zir):
    # The reader takes one line and goes away; the printer must not spin on.
    home = Home()
    p = subprocess.Popen([zir, home.script('forever [print "y"]')], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=home.env())
    first = p.stdout.readline()
    p.stdout.close()
    try:
        code = p.wait(timeout=TIMEOUT)
        err = p.stderr.read()
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        failures.append("closed pipe: the program went on printing into a closed pipe")
        home.close()
        return
    if first != b"y\n":
        failures.append("closed pipe: first line %r" % first)
    check("a pipe closed by its reader ends the printer by SIGPIPE", home, code, -signal.SIGPIPE, err, b"")
    home.close()


def failed_output(zir):
    full = b"*** Cannot write to standard output: No space left on device\n"
    closed = b"*** Cannot write to standard output: Bad file descriptor\n"
    cases = [
        # name, script (None: the console fed "print 1"), how stdout is given, stderr
        ("print to /dev/full", 'print "hello"', "full", full),
        ("write-stdout to /dev/full", 'write-stdout "hello"', "full", full),
        ("a long print to /dev/full", 'print append/dup copy "" "x" 5000', "full", full),
        ("print with standard output closed", 'print "hello"', "closed", closed),
        ("write-stdout with standard output closed", 'write-stdout #{00}', "closed", closed),
        ("the console's banner to /dev/full", None, "full", full),
    ]
    for name, text, how, want_err in cases:
        home = Home()
        args = [zir] if text is None else [zir, home.script(text)]
        kw = dict(stderr=subprocess.PIPE, env=home.env(), timeout=TIMEOUT)
        if how == "full":
            with open("/dev/full", "wb") as full_device:
                p = subprocess.run(args, input=b"print 1\n", stdout=full_device, **kw)
        else:
            p = subprocess.run(args, input=b"print 1\n", preexec_fn=lambda: os.close(1), **kw)
        check(name, home, p.returncode, 1, p.stderr, want_err)
        home.close()

    # With standard output closed, a file the script opens must not take its
    # place: the print fails, and the file holds only what was written to it.
    home = Home()
    target = os.path.join(home.dir.name, "data.txt")
    script = home.script('write %%%s "data"\nprint "leak"\nwrite/append %%%s "more"' % (target, target))
    p = subprocess.run([zir, script], stderr=subprocess.PIPE, env=home.env(), timeout=TIMEOUT,
                       preexec_fn=lambda: os.close(1))
    with open(target, "rb") as f:
        kept = f.read()
    if kept != b"data":
        failures.append("closed stdout: the file holds %r" % kept)
    check("a closed standard output is not reused by a file", home, p.returncode, 1, p.stderr, closed)
    home.close()


def end_of_input(zir):
    # Reading past the end: none, and the script goes on; nothing is saved.
    script = ('n: 0\nwhile [line: input] [n: n + 1 prin [mold line ""]]\n'
              'print [n mold input mold ask "more? " mold ask/hide "secret? "]\nprint "end"')
    for name, data in [("lines, the last without a line feed", b"a\n\nb"), ("no input at all", b"")]:
        home = Home()
        p = subprocess.run([zir, home.script(script)], input=data, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=home.env(), timeout=TIMEOUT)
        want = b'"a" "" "b" 3 none none none\nend\n' if data else b"0 none none none\nend\n"
        check("a script reads past the end of its input: " + name, home, p.returncode, 0, p.stderr, b"",
              p.stdout, want)
        home.close()
    # The console itself quits at the end of its input, saving as q does.
    home = Home()
    p = subprocess.run([zir], input=b"1 + 2\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=home.env(), timeout=TIMEOUT)
    check("the console quits at the end of its input", home, p.returncode, 0, p.stderr, b"",
          p.stdout.split(b"\n\n", 1)[-1], b"== 3\n", saved=True)
    home.close()
    # Failing scripts end without saving either.
    for name, text in [("a script that fails", "1 / 0"), ("a script ending with its caught error", "try [1 / 0]")]:
        home = Home()
        p = subprocess.run([zir, home.script(text)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=home.env(), timeout=TIMEOUT)
        check(name, home, p.returncode, 1 if text == "1 / 0" else 0, p.stderr, b"")
        home.close()


def wait_for(stream, text):
    """Reads the stream until `text` shows; False after the time-out."""
    seen = b""
    end = time.monotonic() + TIMEOUT
    while text not in seen and time.monotonic() < end:
        ready, _, _ = select.select([stream], [], [], 0.5)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    return text in seen


def interrupt(p, ready):
    """Sends SIGINT once the process has written `ready` (killed if it never
    does) and waits for its end; answers what it wrote to stderr."""
    if not wait_for(p.stdout, ready):
        p.kill()
    p.send_signal(signal.SIGINT)
    try:
        _, err = p.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        p.kill()
        _, err = p.communicate()
    return err


def interrupted(zir):
    cases = [
        # name, arguments before the script, expected end
        ("SIGINT stops a script: it dies of the signal", [], -signal.SIGINT),
        ("SIGINT stops a script run with --catch before its prompt", ["--catch"], -signal.SIGINT),
    ]
    for name, switches, want in cases:
        home = Home()
        half = os.path.join(home.dir.name, "half.txt")
        script = home.script('write %%%s "begun"\nprint "running"\nforever [write/append %%%s "."]' % (half, half))
        p = subprocess.Popen([zir] + switches + [script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=home.env())
        err = interrupt(p, b"running")
        check(name, home, p.returncode, want, err, b"")
        home.close()
    # At the prompt (here fed by a pipe that stays open), SIGINT ends the
    # console with 0 and without saving, as before.
    home = Home()
    p = subprocess.Popen([zir], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=home.env())
    p.stdin.write(b'print "waiting"\n')
    p.stdin.flush()
    err = interrupt(p, b"waiting")
    check("SIGINT at the console's prompt ends it with 0", home, p.returncode, 0, err, b"")
    home.close()


def main():
    zir = os.path.join(sys.argv[1], "zir")
    closed_pipe(zir)
    failed_output(zir)
    end_of_input(zir)
    interrupted(zir)
    for f in failures:
        print("FAIL " + f)
    sys.exit(1 if failures else 0)


main()
