#!/usr/bin/env python3
"""The local HTTPS server of the demo and of the end-to-end tests.

Python 3 standard library only.

    server.py --port 8443 --cert CERT --key KEY --root demo/site
        serves the demo hosted application from ROOT.

    server.py --port 8443 --cert CERT --key KEY --scenario NAME
              --scenarios-dir tests/e2e/scenarios --results FILE
        serves the scenario page NAME.html at "/" and every other file of the
        scenarios folder at its own path; POST /report appends its JSON body
        to FILE, one line a report.

In both modes the built page API package (page-api/dist, or --package-dir)
is served under /tavorin/, so a page imports it as "/tavorin/index.js"; when
it has not been built (npm run build in page-api/) those paths answer 404.

In both modes a file F may have a sidecar F.headers (for a page, also
NAME.headers next to NAME.html) whose "Header: value" lines are added to the
response, so a page can be served with, say, its own Content-Security-Policy.

Service paths (both modes):
    POST /report          one JSON report -> one line of the results file; 204
    GET  /hits            JSON object: path -> number of GET requests so far
    GET  /connections     JSON: {"accepted": N}, the connections accepted so far,
                          those whose TLS handshake failed included
    GET  /echo-headers    JSON: the request's method, path and headers
    GET  /download        an attachment (Content-Disposition), octet-stream
    GET  /status/NNN      an empty answer with that status
    GET  /redirect?to=U   302 to U
    GET  /cut?page=P&ms=N the start of the page P (a file of the site) with a length
                          beyond it; after N ms (at most 10 000) the connection
                          ends, as a server that goes away mid-answer
    GET  /hold?ms=N&page=P  the page P (a file of the site) after N ms (at most
                          10 000), as a server slow to answer
    GET  /other-origin    JSON: {"origin": "https://localhost:N"} with
                          --other-origin, else 404
Every answer carries Cache-Control: no-store, so a reload really reloads,
unless its sidecar gives a Cache-Control of its own.

With --other-origin the same site is also served on a free port N that the
system picks: another origin on the same host (and certificate), for pages
that embed a frame of a foreign origin.

The server listens on the loopback addresses only (127.0.0.1 and ::1) and,
once listening, prints one line "listening on https://localhost:PORT/" to
standard output. It logs nothing to standard error unless --verbose.
"""

import argparse
import errno
import http.server
import json
import mimetypes
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

CORS_HEADERS = (
    ("Access-Control-Allow-Origin", "*"),
    ("Access-Control-Allow-Methods", "GET, POST, OPTIONS"),
    ("Access-Control-Allow-Headers", "Content-Type"),
    ("Access-Control-Max-Age", "600"),
)

# Where the built page API package is served.
PACKAGE_PREFIX = "/tavorin/"

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".svg": "image/svg+xml",
    ".txt": "text/plain; charset=utf-8",
    ".png": "image/png",
    ".ico": "image/x-icon",
}


def read_sidecar(path):
    """Header lines of a sidecar file: "Name: value"; '#' starts a comment."""
    headers = []
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            name, sep, value = line.partition(":")
            if not sep or not name.strip():
                raise ValueError(f"{path}: not a header line: {raw!r}")
            headers.append((name.strip(), value.strip()))
    return headers


class Site:
    """What is served: a root folder, the page at "/", and the shared state."""

    def __init__(self, root, index, results, verbose, package_dir=None):
        self.root = os.path.realpath(root)
        self.package_dir = os.path.realpath(package_dir) if package_dir else None
        self.index = index
        self.results = results
        self.verbose = verbose
        self.other_origin = None  # "https://localhost:N" with --other-origin
        if results:
            open(results, "a").close()  # there from the start, even before a report
        self.hits = {}
        self.connections = 0
        self.lock = threading.Lock()

    def count_connection(self):
        with self.lock:
            self.connections += 1

    def count(self, path):
        with self.lock:
            self.hits[path] = self.hits.get(path, 0) + 1

    def hit_counts(self):
        with self.lock:
            return dict(self.hits)

    def append_report(self, line):
        with self.lock:
            if self.results:
                with open(self.results, "a", encoding="utf-8") as f:
                    f.write(line + "\n")
                    f.flush()

    def resolve(self, url_path):
        """The file for a URL path inside the root, or None. Sidecars are not served."""
        root = self.root
        if url_path == "/":
            rel = self.index
        elif url_path.startswith(PACKAGE_PREFIX) and self.package_dir:
            root = self.package_dir
            rel = urllib.parse.unquote(url_path[len(PACKAGE_PREFIX):])
        else:
            rel = urllib.parse.unquote(url_path.lstrip("/"))
        if rel.endswith(".headers") or "\0" in rel:
            return None
        full = os.path.realpath(os.path.join(root, rel))
        if full != root and not full.startswith(root + os.sep):
            return None
        if os.path.isdir(full):
            full = os.path.join(full, "index.html")
        return full if os.path.isfile(full) else None

    @staticmethod
    def sidecars(path):
        found = [path + ".headers"]
        stem, ext = os.path.splitext(path)
        if ext == ".html":
            found.append(stem + ".headers")
        return [p for p in found if os.path.isfile(p)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "TavorinTestServer/1"

    @property
    def site(self):
        return self.server.site

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        if self.site.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), format % args))

    def answer(self, status, body=b"", content_type=None, headers=(), cors=False):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        if not any(name.lower() == "cache-control" for name, _ in headers):
            self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        if cors:
            for name, value in CORS_HEADERS:
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def answer_cut(self, page, seconds):
        full = self.site.resolve(page)
        if full is None:
            self.answer(404, b"not found\n", "text/plain; charset=utf-8")
            return
        with open(full, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body) + 100000))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        time.sleep(seconds)
        self.close_connection = True

    def answer_json(self, status, value):
        self.answer(status, json.dumps(value).encode(), "application/json", cors=True)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_OPTIONS(self):
        self.answer(204, cors=True)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        body = self.read_body()
        if path != "/report":
            self.answer(404, cors=True)
            return
        text = body.decode("utf-8", errors="replace")
        try:
            line = json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False)
        except ValueError:
            line = json.dumps({"invalid_report": text}, ensure_ascii=False)
        self.site.append_report(line)
        self.answer(204, cors=True)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        split = urllib.parse.urlsplit(self.path)
        path, query = split.path, urllib.parse.parse_qs(split.query)
        self.site.count(path)
        if path == "/hits":
            self.answer_json(200, self.site.hit_counts())
        elif path == "/connections":
            with self.site.lock:
                accepted = self.site.connections
            self.answer_json(200, {"accepted": accepted})
        elif path == "/echo-headers":
            self.answer_json(200, {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
            })
        elif path == "/download":
            self.answer(200, b"\x00\x01not a page\x02\x03" * 64, "application/octet-stream",
                        headers=[("Content-Disposition", 'attachment; filename="booking.bin"')])
        elif path.startswith("/status/") and path[8:].isdigit() and 200 <= int(path[8:]) <= 599:
            self.answer(int(path[8:]), cors=True)
        elif path == "/other-origin" and self.site.other_origin:
            self.answer_json(200, {"origin": self.site.other_origin})
        elif path == "/redirect" and query.get("to"):
            self.answer(302, headers=[("Location", query["to"][0])])
        elif path == "/hold" and query.get("page") and query.get("ms", [""])[0].isdigit():
            time.sleep(min(int(query["ms"][0]), 10000) / 1000)
            self.serve_file(query["page"][0])
        elif path == "/cut" and query.get("page") and query.get("ms", [""])[0].isdigit():
            self.answer_cut(query["page"][0], min(int(query["ms"][0]), 10000) / 1000)
        else:
            self.serve_file(path)

    def serve_file(self, path):
        full = self.site.resolve(path)
        if full is None:
            self.answer(404, b"not found\n", "text/plain; charset=utf-8")
            return
        headers = []
        try:
            for sidecar in self.site.sidecars(full):
                headers.extend(read_sidecar(sidecar))
            with open(full, "rb") as f:
                body = f.read()
        except (OSError, ValueError) as e:
            self.answer(500, (str(e) + "\n").encode(), "text/plain; charset=utf-8")
            return
        ext = os.path.splitext(full)[1].lower()
        content_type = TYPES.get(ext) or mimetypes.guess_type(full)[0] or "application/octet-stream"
        if any(name.lower() == "content-type" for name, _ in headers):
            content_type = None
        self.answer(200, body, content_type, headers=headers)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family, site, context):
        self.address_family = family
        self.site = site
        super().__init__(address, Handler)
        # The handshake happens in the request's own thread, on first read,
        # so one slow or broken client cannot hold up the listening loop.
        self.socket = context.wrap_socket(self.socket, server_side=True,
                                          do_handshake_on_connect=False)

    def get_request(self):
        # Every client that connects, before any handshake: a client that
        # gives up on the certificate is seen here and nowhere else.
        request = super().get_request()
        self.site.count_connection()
        return request

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def handle_error(self, request, client_address):
        # Clients that drop the connection (a killed web process, a closed
        # window) are normal here; say so only when asked to be verbose.
        if self.site.verbose:
            super().handle_error(request, client_address)


def listen(port, site, context):
    """Servers on the loopback addresses for port (0: a free one, the same on
    both), or None after saying why not."""
    servers = []
    any_port = port == 0
    for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
        try:
            servers.append(Server((host, port), family, site, context))
            port = servers[0].server_address[1]
        except OSError as e:
            # Without IPv6 on the machine, IPv4 alone serves "localhost"; so
            # it does when the free IPv4 port is taken on IPv6.
            if family == socket.AF_INET6 and servers and (any_port or e.errno in (
                    errno.EAFNOSUPPORT, errno.EADDRNOTAVAIL)):
                continue
            for s in servers:
                s.server_close()
            print(f"server.py: cannot listen on {host} port {port}: {e}", file=sys.stderr)
            return None
    return servers


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description="HTTPS server of the Tavorin demo and E2E tests")
    p.add_argument("--port", type=int, default=8443)
    p.add_argument("--cert", required=True, help="PEM certificate")
    p.add_argument("--key", required=True, help="PEM private key")
    p.add_argument("--root", default=os.path.join(here, "site"),
                   help="the demo site folder (without --scenario)")
    p.add_argument("--scenario", help="serve this scenario page at /")
    p.add_argument("--scenarios-dir", help="folder of the scenario pages")
    p.add_argument("--results", help="file that POST /report appends to")
    p.add_argument("--package-dir", default=os.path.join(os.path.dirname(here), "page-api", "dist"),
                   help="the built page API package, served under /tavorin/")
    p.add_argument("--verbose", action="store_true", help="log requests to standard error")
    p.add_argument("--other-origin", action="store_true",
                   help="also serve the site on a free port, another origin")
    args = p.parse_args(argv)

    if args.scenario:
        if not args.scenarios_dir:
            p.error("--scenario needs --scenarios-dir")
        root, index = args.scenarios_dir, args.scenario + ".html"
        if not os.path.isfile(os.path.join(root, index)):
            p.error(f"no scenario page {os.path.join(root, index)}")
    else:
        root, index = args.root, "index.html"
    site = Site(root, index, args.results, args.verbose, args.package_dir)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    servers = listen(args.port, site, context)
    if servers is None:
        return 2
    if args.other_origin:
        # The port that IPv4 got, then the same one on IPv6 too.
        other = listen(0, site, context)
        if other is None:
            return 2
        servers += other
        site.other_origin = f"https://localhost:{other[0].server_address[1]}"
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    print(f"listening on https://localhost:{args.port}/", flush=True)
    try:
        for t in threads:
            t.join()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
