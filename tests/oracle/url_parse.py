#!/usr/bin/python3
"""decode-url and encode-url against Python's urllib.parse.

    url_parse.py BUILD_DIR

The urls: the examples of RFC 3986 (section 1.1.2: ftp, http, ldap with an
IPv6 literal, mailto, news, tel, telnet with a port, urn) and seeded random
urls with user information, ports, paths, queries and fragments, whose
characters are escaped at random (non-ASCII characters always are, byte by
byte, in either case of hexadecimal digits).

Each url is decoded twice by the program: as a string! holding its text, and
as the url! value the lexer would make of it (its escapes decoded; the url!
escapes them again when it is molded, which is what the parser reads). Every
part must equal what `urlsplit` finds, decoded with `unquote`: the scheme,
the user information and the host (taken from `netloc`, which `hostname`
and `port` confirm), the port, the path split at its last "/" into `path`
and `target` as `split-path` splits it, the query and the fragment (none
when the url has no "?" or "#"). For the url! values, `encode-url
decode-url u` must give back `u` itself, letter case included.

Where we differ on purpose:
- a port has at most 5 digits: a longer one makes the url invalid (none),
  where Python only refuses it when `port` is read;
- a url! molds the brackets of an IP literal as "%5B" and "%5D", which the
  host rule takes as brackets; the host keeps them, as its text has them;
- the host keeps its letter case (Python's `hostname` folds it);
- the scheme keeps its letter case too (as a word; `urlsplit` folds it).
The url! route leaves out urls whose escapes stand for ":/?#[]@": its text
holds those characters decoded, and they would split it anew. The round
trip leaves out paths ending in a "." or ".." segment, to which split-path
adds a slash, and paths starting with a "." segment, whose folder %./
encode-url leaves out.
"""
import os
import random
import subprocess
import sys
import tempfile
from urllib.parse import unquote, urlsplit

TIMEOUT = 300

RFC_EXAMPLES = [
    "ftp://ftp.is.co.za/rfc/rfc1808.txt",
    "http://www.ietf.org/rfc/rfc2396.txt",
    "ldap://[2001:db8::7]/c=GB?objectClass?one",
    "mailto:John.Doe@example.com",
    "news:comp.infosystems.www.servers.unix",
    "tel:+1-816-555-1212",
    "telnet://192.0.2.16:80/",
    "urn:oasis:names:specification:docbook:dtd:xml:4.1.2",
]

# Texts no rule takes: none as a string; as a url! too, but for the last
# two, whose url! escapes the space and the "%" when it is molded.
INVALID = [
    "http://h:123456/x",  # six port digits
    "http://h:/x",  # a colon without a port
    "1a://h/",  # a scheme starts with a letter
    "http//h/",  # no scheme
    "http://h/a b",
    "http://h/%",
]
VALID_AS_URL = INVALID[-2:]

UNRESERVED = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~"
SUB_DELIMS = "!$&'()*+,;="
GEN_DELIMS = ":/?#[]@"
# What may be escaped in a part: a few of every kind, non-ASCII included.
ESCAPABLE = list("aZ9-~ %\"<>\\^`{|}") + list(SUB_DELIMS) + list(GEN_DELIMS) + [
    "\u00e9", "\u00df", "\u20ac", "\u4e2d", "\U0001F600"]


def escape(ch, rng):
    form = "%%%02X" if rng.random() < 0.7 else "%%%02x"
    return "".join(form % b for b in ch.encode("utf-8"))


def part(rng, plain, most=6):
    """Text of a part: characters of `plain` as they are, others escaped."""
    out = []
    for _ in range(rng.randint(0, most)):
        if rng.random() < 0.25:
            out.append(escape(rng.choice(ESCAPABLE), rng))
        else:
            ch = rng.choice(plain)
            out.append(escape(ch, rng) if rng.random() < 0.05 else ch)
    return "".join(out)


def generated(rng):
    scheme = rng.choice(["http", "https", "ftp", "foo+bar", "x-y.z", "svn+ssh", "a"])
    if rng.random() < 0.1:
        scheme = scheme.upper()
    pchar = UNRESERVED + SUB_DELIMS + ":@"
    text = scheme + ":"
    if rng.random() < 0.8:
        text += "//"
        if rng.random() < 0.4:
            text += part(rng, UNRESERVED + SUB_DELIMS + ":") + "@"
        kind = rng.random()
        if kind < 0.15:
            text += "[%s]" % rng.choice(["::1", "2001:db8::7", "fe80::1:2", "v1.fe80::a+en1"])
        elif kind < 0.3:
            text += ".".join(str(rng.randint(0, 255)) for _ in range(4))
        else:
            host = part(rng, UNRESERVED + SUB_DELIMS, 10)
            # An escaped "[" opens an IP literal here, on purpose.
            text += "h" + host if host.lower().startswith("%5b") else host
        if rng.random() < 0.4:
            text += ":" + str(rng.randint(0, 65535))
        for _ in range(rng.randint(0, 4)):
            text += "/" + part(rng, pchar)
    elif rng.random() < 0.5:
        # After the scheme, "//" would open an authority.
        segments = [part(rng, pchar) for _ in range(rng.randint(0, 3))]
        if segments and not segments[0]:
            segments[0] = rng.choice(UNRESERVED)
        text += "/" + "/".join(segments)
    else:
        first = part(rng, pchar)
        if not first:
            first = rng.choice(UNRESERVED)
        text += first + "".join("/" + part(rng, pchar) for _ in range(rng.randint(0, 3)))
    if rng.random() < 0.4:
        text += "?" + part(rng, pchar + "/?", 10)
    if rng.random() < 0.3:
        text += "#" + part(rng, pchar + "/?", 10)
    return text


def split_path(path):
    """The folder and the last part of a decoded path, as split-path has them."""
    if path in ("/", ".", "..", "./", "../"):
        return (path if path.endswith("/") else path + "/"), None
    end = len(path) - 1 if path.endswith("/") else len(path)
    pos = path.rfind("/", 0, end)
    if pos >= 0:
        folder, rest = path[: pos + 1], path[pos + 1:]
    else:
        folder, rest = "./", path
    if not folder:
        folder = "./"
    if rest in (".", ".."):
        rest += "/"
    return folder, rest


def expected(text):
    """The parts urlsplit finds, decoded, in the program's field order."""
    sp = urlsplit(text)
    user_info = host = port = None
    if text[len(sp.scheme) + 1:].startswith("//"):
        user_info, at, host_port = sp.netloc.rpartition("@")
        user_info = unquote(user_info) if at else None
        host = host_port
        if host_port.startswith("["):
            host = host_port[: host_port.index("]") + 1]
        elif ":" in host_port:
            host = host_port[: host_port.index(":")]
        assert host.strip("[]").lower() == (sp.hostname or "").lower(), (text, host, sp.hostname)
        port = sp.port
        host = unquote(host)
    path, target = split_path(unquote(sp.path)) if sp.path else (None, None)
    before_fragment = text.split("#", 1)[0]
    query = unquote(sp.query) if "?" in before_fragment else None
    fragment = unquote(sp.fragment) if "#" in text else None
    scheme = text[: len(sp.scheme)]
    assert scheme.lower() == sp.scheme
    return [scheme, user_info, host, None if port is None else str(port), path, target, query, fragment]


def escapes_of(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "%" and all(c in "0123456789abcdefABCDEF" for c in text[i + 1:i + 3]):
            out.append(text[i:i + 3])
            i += 3
        else:
            i += 1
    return out


SCRIPT = r"""Zir []
field: func [v] [either none? v ["-"] [rejoin ["+" enbase/base to binary! form v 16]]]
show: func [o] [
    either o [
        foreach w [scheme user-info host port path target query fragment] [prin field get in o w prin tab]
        print ""
    ][
        print "none"
    ]
]
foreach line read/lines %URLS% [
    show decode-url line
    u: to url! dehex line
    o: decode-url u
    show o
    print either o [either u == v: encode-url o ["same"] [mold v]] ["none"]
]
"""


def main():
    build = sys.argv[1]
    rng = random.Random(20261212)
    urls = RFC_EXAMPLES + [generated(rng) for _ in range(1500)]
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "urls.txt")
        with open(listing, "w") as f:
            f.write("\n".join(urls + INVALID) + "\n")
        script = os.path.join(tmp, "decode.zir")
        with open(script, "w") as f:
            f.write(SCRIPT.replace("%URLS%", "%" + listing))
        run = subprocess.run([os.path.join(build, "zir"), script], capture_output=True, timeout=TIMEOUT)
    if run.returncode != 0:
        print("the program failed (%d): %s" % (run.returncode, run.stderr.decode(errors="replace")))
        return 1
    lines = run.stdout.decode("utf-8").split("\n")
    failures = []

    def parts_of(line):
        if line == "none":
            return None
        out = []
        for f in line.split("\t")[:8]:
            out.append(None if f == "-" else bytes.fromhex(f[1:]).decode("utf-8"))
        return out

    checked_url_route = 0
    for k, text in enumerate(urls + INVALID):
        as_string, as_url, round_trip = lines[3 * k: 3 * k + 3]
        if text in INVALID:
            if as_string != "none":
                failures.append("%s as a string: parsed, should be none" % text)
            if (as_url != "none") != (text in VALID_AS_URL):
                failures.append("%s as a url: %s" % (text, as_url))
            continue
        want = expected(text)
        got = parts_of(as_string)
        if got != want:
            failures.append("%s as a string:\n   got  %r\n   want %r" % (text, got, want))
        if any(unquote(e) in GEN_DELIMS for e in escapes_of(text)):
            continue
        checked_url_route += 1
        got = parts_of(as_url)
        if got != want:
            failures.append("%s as a url:\n   got  %r\n   want %r" % (text, got, want))
        # split-path gives a last part of "." or ".." a slash, and a path
        # starting with the segment "." the folder %./ that encode-url
        # leaves out (the folder of a rootless path with no slash).
        dots = got and (got[5] in ("./", "../") or unquote(urlsplit(text).path).split("/")[0] == ".")
        if round_trip != "same" and not dots:
            failures.append("%s: encode-url decode-url gives %s" % (text, round_trip))
    for f in failures[:30]:
        print(f)
    print("%d urls (%d also as url! values), %d failures" % (len(urls), checked_url_route, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
