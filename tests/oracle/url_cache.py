#!/usr/bin/python3
"""The download cache (path-thru, exists-thru?, read-thru, load-thru,
do-thru) against a local HTTP server and hashlib.

    url_cache.py BUILD_DIR

Starts tests/data/http_server.py on 127.0.0.1 and runs the program with a
HOME of its own, so the cache folder is HOME/.zir/cache/. The server counts
the requests of each path, which tells how many downloads a call made.
Checks:
- path-thru: the same path for the same url, in this run and the next;
  another for the url in other letter case; two levels below thru-cache,
  the subfolder named by the first two characters of the file, the file
  named by hashlib.md5 of the url's text in upper-case hexadecimal digits;
- read-thru: once downloaded, read from the cache (in a later run too); with
  /update downloaded again; /binary gives the served bytes; text read
  through the cache equals what read gives; exists-thru? of a file tests
  that file;
- load-thru: a PNG (its suffix after the path, before a query) is an image!
  both times, /as png decodes a path without suffix, the script is the same
  block both times; read-thru after it gives the served bytes (the cache
  holds what was received); do-thru runs the script at every call and
  downloads it once;
- a 404 answer is given as read gives it, leaves no cache file, and
  load-thru of it answers none;
- a cache folder that cannot be made (its parent a regular file) raises
  make-dir's error, and thru-cache stays unset.
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import urllib.request

TIMEOUT = 120
HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "data", "http_server.py")

failures = []


def check(name, got, want):
    if got != want:
        failures.append("%s:\n   got  %r\n   want %r" % (name, got, want))


class Runner:
    def __init__(self, build, home, base):
        self.program = os.path.join(build, "zir")
        self.home = home
        self.base = base

    def run(self, code, cwd=None):
        """Runs a script; answers its output lines (failing on a bad status)."""
        path = os.path.join(self.home, "run.zir")
        with open(path, "w") as f:
            f.write("Zir []\nbase: %s\n%s\n" % (self.base, code))
        env = dict(os.environ, HOME=self.home, NO_PROXY="*")
        done = subprocess.run([self.program, path], capture_output=True, timeout=TIMEOUT, env=env,
                              cwd=cwd or self.home)
        if done.returncode != 0:
            failures.append("script failed (%d):\n%s\n%s" % (done.returncode, code, done.stderr.decode()))
        return done.stdout.decode("utf-8").splitlines()


def contents(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        return str(e)


def main():
    build = os.path.abspath(sys.argv[1])
    server = subprocess.Popen(["/usr/bin/python3", SERVER], stdout=subprocess.PIPE)
    try:
        port = int(server.stdout.readline())
        with tempfile.TemporaryDirectory() as home:
            cases(build, home, port)
    finally:
        server.terminate()
        server.wait()
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


def cases(build, home, port):
    base = "http://127.0.0.1:%d" % port
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def fetch(path):
        with opener.open(base + path, timeout=30) as answer:
            return answer.read()

    def count(path):
        return int(fetch("/count?path=" + urllib.request.quote(path, safe="")))

    z = Runner(build, home, base)
    cache = os.path.join(home, ".zir", "cache")

    # path-thru
    url = base + "/Text?Case"
    out = z.run("""
        p: path-thru base/Text?Case
        print [p = path-thru base/Text?Case  p = path-thru base/text?case]
        print system/options/thru-cache
        print p
    """)
    check("path-thru stable, case counts", out[0], "true false")
    check("thru-cache", out[1], cache + "/")
    digits = hashlib.md5(url.encode()).hexdigest().upper()
    check("path-thru file", out[2], os.path.join(cache, digits[:2], digits))
    check("subfolder made", os.path.isdir(os.path.join(cache, digits[:2])), True)
    check("next run, same path", z.run("print path-thru base/Text?Case"), [out[2]])
    # The digest is of the url's own text, not of its escaped mold.
    out = z.run('print second split-path path-thru to url! rejoin [base "/a b/\u00e9"]')
    check("path-thru of text to escape", out, [hashlib.md5((base + "/a b/\u00e9").encode()).hexdigest().upper()])

    # read-thru: one download, then the cache; /update downloads again.
    out = z.run("""
        print exists-thru? base/text?1
        print mold read-thru base/text?1
        print mold read-thru base/text?1
        print exists-thru? base/text?1
        print (read-thru base/text?1) == read base/text?1
    """)
    check("read-thru text", out, ["false", '"a^/bé^/"', '"a^/bé^/"', "true", "true"])
    check("read-thru downloads once", count("/text?1"), 2)  # and once for read itself
    z.run("read-thru base/text?1")
    check("a later run reads the cache", count("/text?1"), 2)
    z.run("read-thru/update base/text?1")
    check("read-thru/update downloads", count("/text?1"), 3)
    digits = hashlib.md5((base + "/text?1").encode()).hexdigest().upper()
    check("the cache holds the bytes received", contents(os.path.join(cache, digits[:2], digits)), fetch("/text"))
    out = z.run("""
        b: read-thru/binary base/bytes
        print [b == read-thru/binary base/bytes  b == read/binary base/bytes  length? b]
    """)
    check("read-thru/binary", out, ["true true 256"])
    check("binary downloaded once", count("/bytes"), 2)

    # exists-thru? of a file tests the file itself.
    local = os.path.join(home, "local.txt")
    check("exists-thru? file", z.run("print exists-thru? %local.txt"), ["false"])
    open(local, "w").close()
    check("exists-thru? file", z.run("print exists-thru? %local.txt"), ["true"])

    # load-thru and do-thru
    png = fetch("/image.png")
    out = z.run("""
        a: load-thru base/image.png?x
        b: load-thru base/image.png?x
        print [type? a type? b a/size a = b]
        print [type? load-thru/as base/picture 'png]
        s: load-thru base/script.zir?load
        print [mold s = load-thru base/script.zir?load]
        print [block? s s == load read base/script.zir]
        print enbase/base read-thru/binary base/image.png?x 16
        print [(read-thru base/script.zir?load) == read base/script.zir]
    """)
    check("load-thru image", out[0], "image image 3x2 true")
    check("load-thru/as", out[1], "image")
    check("load-thru script", out[2:4], ["true", "true true"])
    check("cache of load-thru holds the bytes", out[4], png.hex().upper())
    check("read-thru after load-thru", out[5], "true")
    check("load-thru downloads once", count("/image.png?x"), 1)
    check("load-thru script once", count("/script.zir?load"), 1)
    out = z.run("""
        print mold do-thru base/script.zir?do
        print mold do-thru base/script.zir?do
        print thru-runs
    """)
    check("do-thru runs each time", out, ["[served script]", "[served script]", "2"])
    check("do-thru downloads once", count("/script.zir?do"), 1)
    z.run("do-thru/update base/script.zir?do")
    check("do-thru/update downloads", count("/script.zir?do"), 2)

    # A 404 is no file.
    out = z.run("""
        print mold read-thru base/missing
        print mold load-thru base/missing
        print exists-thru? base/missing
        print enbase/base read-thru/binary base/missing 16
    """)
    check("404", out, ['"no such page"', "none", "false", b"no such page".hex().upper()])
    digits = hashlib.md5((base + "/missing").encode()).hexdigest().upper()
    check("404 leaves no file", os.path.exists(os.path.join(cache, digits[:2], digits)), False)
    check("404 asked each time", count("/missing"), 3)

    # A cache folder under a regular file.
    plain = os.path.join(home, "plain")
    open(plain, "w").close()
    out = z.run("""
        system/options/thru-cache: none
        system/options/cache: %%%s/
        e: try [path-thru base/text]
        print [e/type e/id e/arg1]
        print mold system/options/thru-cache
    """ % plain)
    check("cache under a file", out, ["access cannot-open %s/" % plain, "none"])


if __name__ == "__main__":
    sys.exit(main())
