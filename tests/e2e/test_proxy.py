"""A reverse proxy in front: a real nginx (Debian's) on loopback passes
requests to hearthd, whose TrustedProxy names it. The log, the limit per
address, the refused ranges, the chat line and the login delay see the
client behind the proxy (127.0.0.2, 127.0.0.3); an X-Forwarded-For from a
peer that is not trusted changes nothing, and one a trusted proxy sends
malformed leaves the proxy's own address, with a debug line."""

import base64
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from hearth_harness import HearthServer, client_env, free_port

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
PROXY = "127.0.0.1"
CLIENT_A = "127.0.0.2"
CLIENT_B = "127.0.0.3"
REFUSED = "127.0.0.5"
UNTRUSTED = "127.0.0.4"
MALFORMED = "X-Forwarded-For から送り手を読めません"
SLOWED = "ログインを遅らせます"

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {root}/body;
    proxy_temp_path {root}/proxy;
    fastcgi_temp_path {root}/fastcgi;
    uwsgi_temp_path {root}/uwsgi;
    scgi_temp_path {root}/scgi;
    # The proxy as the README shows it.
    server {{
        listen 127.0.0.1:{plain};
        location / {{
            proxy_pass http://127.0.0.1:{hearth};
            proxy_set_header Host $http_host;
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
            proxy_set_header X-Forwarded-Proto $scheme;
            proxy_request_buffering off;
            proxy_buffering off;
        }}
    }}
    # As one that ends TLS would pass its requests on.
    server {{
        listen 127.0.0.1:{tls};
        location / {{
            proxy_pass http://127.0.0.1:{hearth};
            proxy_set_header Host $http_host;
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
            proxy_set_header X-Forwarded-Proto https;
        }}
    }}
}}
"""


class Nginx:
    """nginx in the foreground with its own prefix in a temporary folder."""

    def __init__(self, hearth_port):
        self.root = tempfile.mkdtemp(prefix="hearth-nginx-")
        self.plain = free_port()
        self.tls = free_port()
        conf = pathlib.Path(self.root) / "nginx.conf"
        conf.write_text(NGINX_CONF.format(root=self.root, plain=self.plain, tls=self.tls,
                                          hearth=hearth_port))
        self.proc = subprocess.Popen([NGINX, "-p", self.root, "-c", str(conf), "-e",
                                      os.path.join(self.root, "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection((PROXY, self.plain), timeout=1).close()
                socket.create_connection((PROXY, self.tls), timeout=1).close()
                break
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("nginx did not start: " + self.proc.stderr.read().decode())
                time.sleep(0.05)

    def url(self, path, tls=False):
        return f"http://{PROXY}:{self.tls if tls else self.plain}{path}"

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def curl(source, url, *args):
    out = subprocess.run(["curl", "-s", "-o", "-", "-w", "\n%{http_code}", "--interface", source,
                          *args, url], capture_output=True, timeout=60, env=client_env())
    body, _, code = out.stdout.rpartition(b"\n")
    return int(code or 0), body


def basic(user, password):
    return "Authorization: Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


@unittest.skipUnless(os.path.exists(NGINX), "nginx is not installed")
class BehindNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="hearth-proxy-")
        public = pathlib.Path(cls.tmp.name) / "public"
        (public / "members").mkdir(parents=True)
        (public / "doc.txt").write_bytes(b"doc\r\n")
        (public / "board.hearthchat").write_bytes(b"")
        (public / "members" / "hearthauth.txt").write_bytes(b"user\tright\r\n")
        cls.board = public / "board.hearthchat"
        cls.srv = HearthServer(public=public, settings={
            "TrustedProxy": "127.0.0.1, ::1", "ReverseLookup": 0, "UseChat": 1,
            "MaxConnectionsPerUser": 1, "LoginDelayMaxSeconds": 1})
        (cls.srv.base / "conf").mkdir(parents=True, exist_ok=True)
        (cls.srv.base / "conf" / "igipa.ini").write_bytes(REFUSED.encode() + b"\t" + REFUSED.encode() + b"\t\r\n")
        cls.srv.__enter__()
        cls.nginx = Nginx(cls.srv.port)

    @classmethod
    def tearDownClass(cls):
        cls.nginx.close()
        cls.srv.__exit__(None, None, None)
        cls.tmp.cleanup()

    def connection_of(self, address, path):
        """The log lines of the one connection that asked for `path` (a name
        of its own: 404) from `address`."""
        def match(group):
            return any(l.event == "場所" and l.args[0] == path for l in group) and \
                any(l.event == "切断" for l in group)
        deadline = time.monotonic() + 10
        while True:
            groups = [g for g in self.srv.connections() if match(g)]
            if groups or time.monotonic() > deadline:
                break
            time.sleep(0.02)
        self.assertEqual(len(groups), 1, path)
        self.assertEqual({l.address for l in groups[0]}, {address}, path)
        self.assertEqual([l.event for l in groups[0]][:2], ["接続", "場所"])
        return groups[0]

    def test_log_names_the_client_behind_the_proxy(self):
        code, body = curl(CLIENT_A, self.nginx.url("/doc.txt"))
        self.assertEqual((code, body), (200, b"doc\r\n"))
        for client, path in ((CLIENT_A, "/seen-a"), (CLIENT_B, "/seen-b")):
            code, _ = curl(client, self.nginx.url(path))
            self.assertEqual(code, 404)
            self.connection_of(client, path)

    def test_forged_forwarded_for_changes_nothing(self):
        # Sent straight to hearthd from a peer that is not trusted.
        code, _ = curl(UNTRUSTED, self.srv.url("/forged-direct"), "-H", "X-Forwarded-For: 10.9.9.9")
        self.assertEqual(code, 404)
        self.connection_of(UNTRUSTED, "/forged-direct")
        # Sent through the proxy, which appends the real client.
        code, _ = curl(CLIENT_A, self.nginx.url("/forged-proxied"), "-H", "X-Forwarded-For: 10.9.9.9")
        self.assertEqual(code, 404)
        self.connection_of(CLIENT_A, "/forged-proxied")

    def test_malformed_field_from_the_proxy_leaves_the_proxy(self):
        code, _ = curl(PROXY, self.srv.url("/malformed"), "-H", "X-Forwarded-For: 203.0.113.7, bogus")
        self.assertEqual(code, 404)
        lines = self.connection_of(PROXY, "/malformed")
        debug = [l for l in lines if l.event == "虫取"]
        self.assertEqual(len(debug), 1)
        self.assertIn(MALFORMED, debug[0].args[0])

    def test_request_that_ends_early_is_logged_with_the_proxy(self):
        # The lines held for the client are written with the proxy's address
        # when no header block came.
        with socket.create_connection((PROXY, self.srv.port), timeout=10) as s:
            s.sendall(b"GET /ended-early HTTP/1.0\r\n")
            s.shutdown(socket.SHUT_WR)
            s.recv(100)
        lines = self.connection_of(PROXY, "/ended-early")
        self.assertEqual([l.event for l in lines], ["接続", "場所", "切断"])

    def test_refused_range_holds_for_the_client(self):
        code, _ = curl(REFUSED, self.nginx.url("/refused"))
        self.assertEqual(code, 502)  # hearthd closed the proxy's connection without a word
        code, _ = curl(CLIENT_B, self.nginx.url("/after-refused"))
        self.assertEqual(code, 404)
        self.connection_of(CLIENT_B, "/after-refused")
        self.assertFalse([l for l in self.srv.log_lines() if l.address == REFUSED or
                          (l.args and l.args[0] == "/refused")])

    def test_limit_per_address_counts_the_client(self):
        # A post whose body comes slowly holds one connection of CLIENT_A.
        held = socket.create_connection((PROXY, self.nginx.plain), timeout=30,
                                        source_address=(CLIENT_A, 0))
        try:
            held.sendall(b"POST /board.hearthchat?held HTTP/1.1\r\nHost: x\r\n"
                         b"Content-Type: application/x-www-form-urlencoded\r\n"
                         b"Content-Length: 100\r\n\r\nchatname=")
            self.srv.wait_for_log(lambda l: l.event == "場所" and l.args[0] == "/board.hearthchat"
                                  and l.address == CLIENT_A)
            code, _ = curl(CLIENT_A, self.nginx.url("/second"))
            self.assertEqual(code, 502)  # over the limit: closed at once
            code, _ = curl(CLIENT_B, self.nginx.url("/doc.txt"))
            self.assertEqual(code, 200)
        finally:
            held.close()
        self.assertFalse([l for l in self.srv.log_lines() if l.args and l.args[0] == "/second"])
        # Once it ended, the client is admitted again.
        deadline = time.monotonic() + 10
        while curl(CLIENT_A, self.nginx.url("/doc.txt"))[0] != 200:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)

    def test_chat_line_holds_the_client(self):
        before = self.board.read_bytes()
        code, _ = curl(CLIENT_B, self.nginx.url("/board.hearthchat"), "--data", "chatname=b&chatmessage=hi")
        self.assertEqual(code, 200)
        line = self.board.read_bytes()[len(before):]
        self.assertTrue(line.startswith(CLIENT_B.encode() + b"\t"), line)

    def test_forwarded_https_picks_the_own_origin(self):
        host = f"{PROXY}:{self.nginx.tls}"
        for origin, posted in ((f"http://{host}", False), (f"https://{host}", True)):
            before = self.board.read_bytes()
            code, _ = curl(CLIENT_A, self.nginx.url("/board.hearthchat", tls=True), "-H", "Origin: " + origin,
                           "--data", "chatname=o&chatmessage=" + ("yes" if posted else "no"))
            self.assertEqual(code, 200)
            self.assertEqual(self.board.read_bytes() != before, posted, origin)

    def test_login_delay_sees_the_client(self):
        url = self.nginx.url("/members/doc.txt")
        for _ in range(6):
            code, _ = curl(CLIENT_A, url, "-H", basic("user", "wrong"))
            self.assertEqual(code, 401)
        lines = self.srv.wait_for_log(lambda l: l.event == "虫取" and SLOWED in l.args[0])
        self.assertIn(CLIENT_A, lines[0].args[0])
        self.assertEqual(lines[0].address, CLIENT_A)


if __name__ == "__main__":
    unittest.main()
