"""A small HTTP server for the HTTP client's tests, on 127.0.0.1.

Prints its port on the first line of its output, then serves until it is
terminated. With the arguments --tls CERT KEY it speaks HTTPS. Routes:
  /echo...     any method: the request as text ("METHOD path", then each header
               as "name: value" with the name in lower case, a blank line and the
               body as received)
  /repeat      a response with the header X-Multi twice and X-Single once
  /redirect    302 to /echo?from=redirect
  /loop        302 to itself
  /missing     404 with the body "no such page"
  /text        UTF-8 text with CR LF line ends, under a Latin-1 charset label
               (any query)
  /bytes       the 256 byte values in order
  /empty-value a response whose header X-Empty has an empty value
  /stall       the headers, then nothing for 4 seconds
  /to?status=N&url=U
               a redirect with status N (302 when not given) to U
  /drip        a body of 100 bytes announced, sent at 2 bytes a second
  /big-length  a body of 10 MB announced, its first byte sent, then nothing for
               4 seconds
  /endless     a chunked body sent without end, 4 KiB a chunk
  /log         what the server was asked since the last /log: for each request
               its line and headers as /echo shows them, and its body
  /script.zir  a script that counts its runs in the word thru-runs (any query)
  /image.png   a PNG image of 3x2 pixels (any query); /picture the same bytes
  /count?path=P
               how many requests the server had for P (path and query)
Every request but /log and /count is written to the log and counted.
"""
import http.server
import ssl
import sys
import threading
import time
import urllib.parse
import zlib

log = []
counts = {}
log_lock = threading.Lock()

SCRIPT = b'Zir [Title: "thru"]\nthru-runs: 1 + any [attempt [thru-runs] 0]\n[served script]\n'


def png_bytes():
    """A PNG of 3x2 pixels, 8-bit RGB."""
    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data
                + zlib.crc32(kind + data).to_bytes(4, "big"))
    rows = b"".join(b"\x00" + b"".join(bytes([40 * x + y, 10 * y, 200 - x]) for x in range(3))
                    for y in range(2))
    header = (3).to_bytes(4, "big") + (2).to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PNG = png_bytes()

METHODS = ["GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length) if length else b""
        path = self.path
        text = "%s %s\n" % (self.command, path)
        for name, value in self.headers.items():
            text += "%s: %s\n" % (name.lower(), value)
        request = text.encode() + b"\n" + body
        if path == "/log":
            with log_lock:
                seen = b"".join(log)
                log.clear()
            self.answer(200, seen, [("Content-Type", "text/plain")])
            return
        if path.startswith("/count?"):
            asked = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)["path"][0]
            with log_lock:
                seen = counts.get(asked, 0)
            self.answer(200, str(seen).encode(), [("Content-Type", "text/plain")])
            return
        with log_lock:
            log.append(request + b"\n")
            counts[path] = counts.get(path, 0) + 1
        try:
            self.route(path, request)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def route(self, path, request):
        if path.startswith("/echo"):
            self.answer(200, request, [("Content-Type", "text/plain")])
        elif path.startswith("/to?"):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
            status = int(query.get("status", ["302"])[0])
            self.answer(status, b"moved", [("Location", query["url"][0])])
        elif path == "/drip":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            for _ in range(100):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.5)
        elif path == "/big-length":
            self.send_response(200)
            self.send_header("Content-Length", str(10 * 1000 * 1000))
            self.end_headers()
            self.wfile.write(b"x")
            self.wfile.flush()
            time.sleep(4)
        elif path == "/endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"%x\r\n%s\r\n" % (4096, b"y" * 4096)
            while True:
                self.wfile.write(chunk)
        elif path == "/repeat":
            self.answer(200, b"ok", [("X-Multi", "one"), ("X-Single", "alone"), ("x-multi", "two")])
        elif path == "/redirect":
            self.answer(302, b"moved", [("Location", "/echo?from=redirect")])
        elif path == "/loop":
            self.answer(302, b"again", [("Location", "/loop")])
        elif path.split("?")[0] == "/script.zir":
            self.answer(200, SCRIPT, [("Content-Type", "text/plain")])
        elif path.split("?")[0] in ("/image.png", "/picture"):
            self.answer(200, PNG, [("Content-Type", "image/png")])
        elif path == "/missing":
            self.answer(404, b"no such page", [("Content-Type", "text/plain")])
        elif path.split("?")[0] == "/text":
            self.answer(200, "a\r\nb\u00e9\r\n".encode(), [("Content-Type", "text/plain; charset=iso-8859-1")])
        elif path == "/bytes":
            self.answer(200, bytes(range(256)), [("Content-Type", "application/octet-stream")])
        elif path == "/empty-value":
            self.send_response(200)
            self.send_header("X-Empty", "")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.flush()
            time.sleep(4)
        else:
            self.answer(500, b"unknown route")


for method in METHODS:
    setattr(Handler, "do_" + method, Handler.handle_any)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) == 4 and sys.argv[1] == "--tls":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
