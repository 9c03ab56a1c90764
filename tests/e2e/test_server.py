"""demo/server.py on its own: scenario pages, sidecar headers, reports, service paths."""

import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from run_scenario import SERVER, SOURCE_DIR

MAKE_CERT = os.path.join(SOURCE_DIR, "tools", "make_cert.sh")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tavorin-server-test-")
        subprocess.run([MAKE_CERT, os.path.join(cls.tmp, "certs")], check=True)
        cls.cert = os.path.join(cls.tmp, "certs", "cert.pem")
        cls.key = os.path.join(cls.tmp, "certs", "key.pem")
        cls.scenarios = os.path.join(cls.tmp, "scenarios")
        os.makedirs(os.path.join(cls.scenarios, "sub"))
        files = {
            "csp.html": "<p>csp</p>",
            "csp.headers": "# the page's own policy\nContent-Security-Policy: default-src 'self'\n"
                           "\nX-Scenario: csp\n",
            "other.html": "<p>other</p>",
            "sub/data.json": '{"a": 1}',
            "sub/data.json.headers": "Content-Type: application/x-booking+json\n",
        }
        for name, text in files.items():
            with open(os.path.join(cls.scenarios, name), "w") as f:
                f.write(text)
        with open(os.path.join(cls.tmp, "secret.txt"), "w") as f:
            f.write("outside the root")
        cls.package = os.path.join(cls.tmp, "package")
        os.makedirs(os.path.join(cls.package, "sub"))
        with open(os.path.join(cls.package, "index.js"), "w") as f:
            f.write("export const x = 1;\n")
        cls.results = os.path.join(cls.tmp, "results.jsonl")
        cls.port = free_port()
        cls.proc = subprocess.Popen(
            [sys.executable, SERVER, "--port", str(cls.port), "--cert", cls.cert, "--key", cls.key,
             "--scenario", "csp", "--scenarios-dir", cls.scenarios, "--results", cls.results,
             "--other-origin", "--package-dir", cls.package],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        cls.ready = cls.proc.stdout.readline().decode()
        cls.context = ssl.create_default_context(cafile=cls.cert)

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(10)
        cls.stderr = cls.proc.stderr.read()
        cls.proc.stdout.close()
        cls.proc.stderr.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def request(self, path, method="GET", body=None, host="localhost", port=None):
        req = urllib.request.Request(f"https://{host}:{port or self.port}{path}", data=body,
                                     method=method)
        try:
            with urllib.request.urlopen(req, context=self.context, timeout=10) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def test_says_where_it_listens(self):
        self.assertEqual(self.ready, f"listening on https://localhost:{self.port}/\n")

    def test_serves_the_scenario_page_at_the_root_with_its_sidecar_headers(self):
        status, headers, body = self.request("/")
        self.assertEqual((status, body), (200, b"<p>csp</p>"))
        self.assertEqual(headers["Content-Security-Policy"], "default-src 'self'")
        self.assertEqual(headers["X-Scenario"], "csp")
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        self.assertEqual(headers["Cache-Control"], "no-store")

    def test_serves_the_same_site_on_another_origin(self):
        status, _, body = self.request("/other-origin")
        self.assertEqual(status, 200)
        origin = json.loads(body)["origin"]
        self.assertRegex(origin, r"^https://localhost:\d+$")
        other = int(origin.rsplit(":", 1)[1])
        self.assertNotEqual(other, self.port)
        self.assertEqual(self.request("/other.html", port=other)[::2], (200, b"<p>other</p>"))

    def test_serves_other_files_of_the_scenarios_folder(self):
        status, headers, body = self.request("/other.html?x=1")
        self.assertEqual((status, body), (200, b"<p>other</p>"))
        self.assertNotIn("Content-Security-Policy", headers)
        status, headers, body = self.request("/sub/data.json")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/x-booking+json"))

    def test_refuses_sidecars_missing_files_and_paths_outside_the_root(self):
        for path in ("/csp.headers", "/missing.html", "/../secret.txt", "/%2e%2e/secret.txt",
                     "/sub/../../secret.txt"):
            with self.subTest(path=path):
                self.assertEqual(self.request(path)[0], 404)

    def test_serves_the_page_api_package_under_its_own_prefix_only(self):
        status, headers, body = self.request("/tavorin/index.js")
        self.assertEqual((status, body), (200, b"export const x = 1;\n"))
        self.assertEqual(headers["Content-Type"], "text/javascript; charset=utf-8")
        for path in ("/index.js", "/tavorin/missing.js", "/tavorin/../secret.txt",
                     "/tavorin/%2e%2e/secret.txt", "/tavorin/sub/../../secret.txt", "/tavorin/"):
            with self.subTest(path=path):
                self.assertEqual(self.request(path)[0], 404)

    def test_counts_connections_whose_handshake_fails(self):
        def accepted():
            return json.loads(self.request("/connections")[2])["accepted"]
        before = accepted()
        with socket.create_connection(("127.0.0.1", self.port)) as s:
            s.sendall(b"GET / HTTP/1.1\r\n\r\n")  # not TLS: the handshake fails
            s.recv(100)
        # The count comes before the handshake, so it is there once the
        # server has answered the next request, which is counted too.
        self.assertEqual(accepted() - before, 2)

    def test_listens_on_both_loopback_addresses(self):
        self.assertEqual(self.request("/", host="127.0.0.1")[0], 200)
        if socket_has_ipv6():
            self.assertEqual(self.request("/", host="[::1]")[0], 200)

    def test_report_appends_one_line_per_body_and_answers_204_with_cors(self):
        before = open(self.results).read().splitlines()
        status, headers, _ = self.request("/report", "POST", b'{"done": true,\n "n": [1, 2]}')
        self.assertEqual(status, 204)
        self.assertEqual(headers["Access-Control-Allow-Origin"], "*")
        self.request("/report", "POST", b"not json")
        lines = open(self.results).read().splitlines()[len(before):]
        self.assertEqual([json.loads(line) for line in lines],
                         [{"done": True, "n": [1, 2]}, {"invalid_report": "not json"}])
        status, headers, _ = self.request("/report", "OPTIONS")
        self.assertEqual(status, 204)
        self.assertIn("POST", headers["Access-Control-Allow-Methods"])

    def test_service_paths(self):
        self.request("/other.html")
        status, _, body = self.request("/hits")
        self.assertEqual(status, 200)
        self.assertGreaterEqual(json.loads(body)["/other.html"], 1)
        before = json.loads(self.request("/connections")[2])["accepted"]
        self.request("/hits")
        after = json.loads(self.request("/connections")[2])["accepted"]
        self.assertEqual(after - before, 2)  # urllib connects once a request
        status, _, body = self.request("/echo-headers")
        echoed = json.loads(body)
        self.assertEqual((echoed["method"], echoed["path"]), ("GET", "/echo-headers"))
        self.assertIn("Host", [k for k, _ in echoed["headers"]])
        status, headers, _ = self.request("/download")
        self.assertTrue(headers["Content-Disposition"].startswith("attachment"))
        self.assertEqual(self.request("/status/418")[0], 418)


def socket_has_ipv6():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class DemoSiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tavorin-server-test-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        subprocess.run([MAKE_CERT, cls.tmp], check=True)
        cls.cert = os.path.join(cls.tmp, "cert.pem")
        cls.key = os.path.join(cls.tmp, "key.pem")
        cls.context = ssl.create_default_context(cafile=cls.cert)

    def _command(self, port):
        return [sys.executable, SERVER, "--port", str(port), "--cert", self.cert,
                "--key", self.key]

    def _start(self, **popen_kw):
        """The server on a free port, ended when the test ends; (process, port)."""
        port = free_port()
        proc = subprocess.Popen(self._command(port), stdout=subprocess.PIPE, **popen_kw)
        self.addCleanup(proc.wait, 10)
        for pipe in (proc.stdout, proc.stderr):
            if pipe:
                self.addCleanup(pipe.close)
        self.addCleanup(proc.terminate)
        proc.stdout.readline()  # "listening on ...": it is ready
        return proc, port

    def test_without_a_scenario_serves_the_demo_site(self):
        _, port = self._start()
        with urllib.request.urlopen(f"https://localhost:{port}/", context=self.context,
                                    timeout=10) as r:
            page = r.read().decode()
        with open(os.path.join(SOURCE_DIR, "demo", "site", "index.html")) as f:
            self.assertEqual(page, f.read())

    def test_writes_nothing_to_stderr_even_for_broken_clients(self):
        proc, port = self._start(stderr=subprocess.PIPE)
        for path in ("/", "/missing", "/status/500"):
            try:
                urllib.request.urlopen(f"https://localhost:{port}{path}", context=self.context,
                                       timeout=10)
            except urllib.error.HTTPError:
                pass
        # A client that speaks plain HTTP to it, and one that hangs up mid-handshake.
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            s.recv(100)
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(b"\x16\x03\x01\x00")
        proc.terminate()
        _, err = proc.communicate(timeout=10)
        self.assertEqual(err, b"")

    def test_a_taken_port_is_an_error_with_a_message(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            s.listen()
            r = subprocess.run(self._command(s.getsockname()[1]), capture_output=True,
                               timeout=20)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"cannot listen", r.stderr)


class CertificateTest(unittest.TestCase):
    def test_make_cert_writes_a_localhost_certificate_and_a_private_key(self):
        tmp = tempfile.mkdtemp(prefix="tavorin-cert-test-")
        self.addCleanup(shutil.rmtree, tmp, True)
        out = os.path.join(tmp, "new", "dir")
        subprocess.run([MAKE_CERT, out], check=True)
        self.assertEqual(sorted(os.listdir(out)), ["cert.pem", "key.pem"])
        self.assertEqual(os.stat(os.path.join(out, "key.pem")).st_mode & 0o077, 0)
        text = subprocess.run(["openssl", "x509", "-in", os.path.join(out, "cert.pem"), "-noout",
                               "-text"], capture_output=True, text=True, check=True).stdout
        self.assertIn("DNS:localhost", text)
        self.assertIn("IP Address:127.0.0.1", text)
        self.assertIn("prime256v1", text)
        end = subprocess.run(["openssl", "x509", "-in", os.path.join(out, "cert.pem"), "-noout",
                              "-checkend", str(9 * 365 * 86400)], capture_output=True)
        self.assertEqual(end.returncode, 0, "valid for less than nine years")


if __name__ == "__main__":
    unittest.main()
