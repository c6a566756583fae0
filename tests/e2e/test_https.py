"""HTTPS beside the plain port, with real clients and a test CA: curl with
--cacert downloads (Range too), lists, logs in, uploads and saves the
configuration page over TLS, and the bytes match the plain port's; openssl
s_client is refused TLS 1.1; a plain HTTP client on the TLS port is closed
with a debug line; TlsRedirect sends the plain port to https without reading
credentials; a certificate pair that can't be used stops the start with one
line naming the file; SIGHUP serves a new pair to the next connection and
keeps the old one when the new one is bad."""

import base64
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from hearth_harness import (HOST, HearthError, HearthServer, OneServerTestCase, client_env,
                            free_port)
from tls_certs import TestCa, served_subject

ADMIN_PASSWORD = "Tls-Admin-7"
USER, PASSWORD = "alice", "secret"
ACCESS_FILE = b"alice\tsecret\t@ru\r\n"
CHANGED = "設定を変更しました。".encode("cp932")
CANNOT_USE = "HTTPSの証明書か鍵を使えません:"
PAIR_LOADED = "HTTPSの証明書と鍵を読み込みました"
PAIR_KEPT = "(前の証明書と鍵を使い続けます)"
BIG = os.urandom(3 << 20) + b"end"


def curl(*args, check=True):
    return subprocess.run(["curl", "-q", "-sS", "--max-time", "30", *args], env=client_env(),
                          capture_output=True, check=check)


def tls_settings(ca_pair, **extra):
    cert, key = ca_pair
    items = {"TlsPort": free_port(), "TlsCertFile": os.fsencode(cert),
             "TlsKeyFile": os.fsencode(key)}
    items.update(extra)
    return items


def wait_port_open(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection((HOST, port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.02)
    raise HearthError(f"nothing listens on {port}")


class HttpsTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-tls-"))
        cls.ca = TestCa(cls.root / "ca")
        settings = tls_settings(cls.ca.server_pair("server"), UseRemoteConfig=True,
                                AdminPassword=base64.b64encode(ADMIN_PASSWORD.encode()).decode())
        cls.srv = HearthServer(settings=settings)
        (cls.srv.public / "big.bin").write_bytes(BIG)
        (cls.srv.public / "ACCESS").mkdir()
        (cls.srv.public / "ACCESS" / "hearthauth.txt").write_bytes(ACCESS_FILE)
        (cls.srv.public / "ACCESS" / "inside.txt").write_bytes(b"for alice\n")
        cls.srv.start()
        cls.tls_port = settings["TlsPort"]
        wait_port_open(cls.tls_port)

    def https(self, path):
        return f"https://127.0.0.1:{self.tls_port}{path}"

    def curl_tls(self, *args, check=True):
        return curl("--cacert", str(self.ca.cert), *args, check=check)

    def test_downloads_whole_and_by_range_match_the_file(self):
        self.assertEqual(self.curl_tls(self.https("/big.bin")).stdout, BIG)
        part = self.curl_tls("-r", "1000-299999", "-D", "-", self.https("/big.bin")).stdout
        head, body = part.split(b"\r\n\r\n", 1)
        self.assertTrue(head.startswith(b"HTTP/1.1 206 "))
        self.assertIn(b"Content-Range: bytes 1000-299999/" + str(len(BIG)).encode(), head)
        self.assertEqual(body, BIG[1000:300000])

    def test_the_listing_is_the_plain_ports_page_and_alpn_names_http11(self):
        done = self.curl_tls("-v", self.https("/"))
        plain = curl(self.srv.url("/")).stdout
        self.assertIn(b"big.bin", done.stdout)
        self.assertEqual(done.stdout, plain)
        self.assertIn(b"ALPN: server accepted http/1.1", done.stderr)

    def test_a_basic_login_and_an_upload(self):
        refused = self.curl_tls("-o", "/dev/null", "-w", "%{http_code}",
                                self.https("/ACCESS/inside.txt"))
        self.assertEqual(refused.stdout, b"401")
        got = self.curl_tls("-u", f"{USER}:{PASSWORD}", self.https("/ACCESS/inside.txt"))
        self.assertEqual(got.stdout, b"for alice\n")
        local = self.root / "sent.bin"
        local.write_bytes(b"sent over tls\n" * 1000)
        code = self.curl_tls("-u", f"{USER}:{PASSWORD}", "-o", "/dev/null", "-w", "%{http_code}",
                             "-F", f"filedata=@{local};filename=up.bin",
                             self.https("/ACCESS/?func=upload")).stdout
        self.assertEqual(code, b"200")
        self.assertEqual((self.srv.public / "ACCESS" / "up.bin").read_bytes(), local.read_bytes())

    def test_the_configuration_page_saves_from_its_https_origin(self):
        root = (str(self.srv.public) + "/").replace("/", "%2F")
        form = (f"rootdir={root}&port={self.srv.port}&usefuncfind=true&maxfilelist=1000"
                "&maxconnections=0&maxconnectionspu=0&maxpostsizemb=10&authrealm=hearth+server"
                "&inserthtml=&inserthtmlpos=0&updateconfig=%8DX%90V")
        page = self.curl_tls("-u", f"admin:{ADMIN_PASSWORD}", "-H",
                             f"Origin: https://127.0.0.1:{self.tls_port}", "--data", form,
                             self.https("/?func=config")).stdout
        self.assertIn(CHANGED, page)
        self.assertEqual(self.srv.setting("UseFuncFind"), b"1")
        # The save keeps the TLS keys as they were written, and adds none.
        self.assertEqual(self.srv.setting("TlsPort"), str(self.tls_port).encode())
        self.assertIsNone(self.srv.setting("TlsRedirect"))

    def test_tls_1_1_is_refused(self):
        done = subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{self.tls_port}",
                               "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"],
                              input=b"", capture_output=True, timeout=20)
        self.assertNotEqual(done.returncode, 0)
        self.srv.wait_for_log(lambda l: l.kind == "HTTP" and l.event == "虫取"
                              and "unsupported protocol" in l.args[0])

    def test_plain_http_on_the_tls_port_is_closed_with_a_debug_line(self):
        with socket.create_connection((HOST, self.tls_port), timeout=10) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            answer = b""
            try:
                while chunk := s.recv(65536):
                    answer += chunk
            except ConnectionResetError:
                pass
        self.assertNotIn(b"HTTP/1.1", answer)
        lines = self.srv.wait_for_log(lambda l: l.kind == "HTTP" and l.event == "虫取"
                                      and "http request" in l.args[0])
        self.assertTrue(lines[0].args[0].startswith("TLS handshake failed: "))


class RedirectTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-tls-"))
        cls.ca = TestCa(cls.root / "ca")
        settings = tls_settings(cls.ca.server_pair("server"), TlsRedirect=True)
        cls.srv = HearthServer(settings=settings)
        (cls.srv.public / "ACCESS").mkdir()
        (cls.srv.public / "ACCESS" / "hearthauth.txt").write_bytes(ACCESS_FILE)
        cls.srv.start()
        cls.tls_port = settings["TlsPort"]
        wait_port_open(cls.tls_port)

    def test_a_plain_request_gets_301_to_https_and_its_credentials_are_not_read(self):
        basic = base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        status, headers, _ = self.srv.request("GET", "/ACCESS/?func=find&x=%41",
                                              headers={"Authorization": f"Basic {basic}"})
        self.assertEqual(status, 301)
        self.assertEqual(dict(headers)["Location"],
                         f"https://127.0.0.1:{self.tls_port}/ACCESS/?func=find&x=%41")
        self.srv.wait_for_connections(1)
        self.assertFalse([l for l in self.srv.log_lines() if l.event == "認証"])
        # The target it names answers over TLS, and there the login is read.
        got = curl("--cacert", str(self.ca.cert), "-u", f"{USER}:{PASSWORD}", "-o", "/dev/null",
                   "-w", "%{http_code}", "--location-trusted", self.srv.url("/ACCESS/"))
        self.assertEqual(got.stdout, b"200")


class HandshakeLimitsTest(unittest.TestCase):
    def test_a_waiting_handshake_counts_as_a_connection_and_the_stop_ends_it(self):
        root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-tls-"))
        self.addCleanup(shutil.rmtree, root, True)
        ca = TestCa(root / "ca")
        settings = tls_settings(ca.server_pair("server"), MaxConnections=1)
        with HearthServer(settings=settings) as srv:
            wait_port_open(settings["TlsPort"])  # that connection has ended by now
            srv.wait_for_connections(1)
            silent = socket.create_connection((HOST, settings["TlsPort"]), timeout=10)
            try:
                srv.wait_for_log(lambda l: l.kind == "HTTP" and l.event == "接続", count=2)
                # The one connection allowed waits in its handshake: a plain
                # request is closed without an answer.
                refused = curl("-o", "/dev/null", "-w", "%{http_code}", srv.url("/"), check=False)
                self.assertNotEqual(refused.returncode, 0)
                self.assertEqual(refused.stdout, b"000")
                # The stop ends the waiting handshake at once: a clean stop.
                self.assertEqual(srv.stop(), 0)
                self.assertIn("正常にサービスを終了", srv.service_messages())
            finally:
                silent.close()


class HangupTest(unittest.TestCase):
    def test_without_tls_sighup_ends_hearthd_as_before(self):
        with HearthServer() as srv:
            srv.send_signal(signal.SIGHUP)
            self.assertEqual(srv.wait_exit(), -signal.SIGHUP)

    def test_a_taken_tls_port_stops_the_start_with_its_line(self):
        root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-tls-"))
        self.addCleanup(shutil.rmtree, root, True)
        ca = TestCa(root / "ca")
        with socket.socket() as taken:
            taken.bind((HOST, 0))
            taken.listen()
            settings = tls_settings(ca.server_pair("server"), TlsPort=taken.getsockname()[1])
            srv = HearthServer(settings=settings)
            try:
                srv.port = free_port()
                srv.write_settings()
                proc = srv.launch()
                self.assertEqual(srv.wait_exit(proc=proc), 1)
                self.assertEqual(srv.service_messages()[-1],
                                 "HTTPSd待機に失敗:ポートが既に利用されている可能性があります。")
            finally:
                srv.close()


class PairTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-tls-"))
        cls.ca = TestCa(cls.root / "ca")

    def test_a_pair_that_cant_be_used_stops_the_start_with_its_line(self):
        good_cert, good_key = self.ca.server_pair("good")
        _, other_key = self.ca.server_pair("other")
        not_pem = self.root / "not.pem"
        not_pem.write_bytes(b"hello\n")
        cases = [("missing certificate", self.root / "none.pem", good_key, "none.pem: missing"),
                 ("key of another", good_cert, other_key, "other.key: does not match"),
                 ("not PEM", not_pem, good_key, "not.pem: not a PEM certificate")]
        for name, cert, key, expected in cases:
            with self.subTest(name):
                srv = HearthServer(settings=tls_settings((cert, key)))
                try:
                    srv.port = free_port()
                    srv.write_settings()
                    proc = srv.launch()
                    self.assertEqual(srv.wait_exit(proc=proc), 1)
                    messages = [m for m in srv.service_messages() if m.startswith(CANNOT_USE)]
                    self.assertEqual(len(messages), 1, srv.service_messages())
                    self.assertIn(expected, messages[0])
                    self.assertNotIn("HTTPd待機開始", srv.service_messages())
                finally:
                    srv.close()

    def test_sighup_serves_a_new_pair_and_keeps_it_when_the_next_is_bad(self):
        first = self.ca.server_pair("first", common_name="first.test")
        second = self.ca.server_pair("second", common_name="second.test")
        live_cert, live_key = self.root / "live.pem", self.root / "live.key"
        shutil.copyfile(first[0], live_cert)
        shutil.copyfile(first[1], live_key)
        settings = tls_settings((live_cert.name, live_key.name))
        srv = HearthServer(settings=settings)
        # Relative names are below the base folder.
        shutil.copyfile(live_cert, srv.base / live_cert.name)
        shutil.copyfile(live_key, srv.base / live_key.name)
        with srv:
            port = settings["TlsPort"]
            wait_port_open(port)
            self.assertIn("first.test", served_subject(port, self.ca.cert))
            shutil.copyfile(second[0], srv.base / live_cert.name)
            shutil.copyfile(second[1], srv.base / live_key.name)
            srv.send_signal(signal.SIGHUP)
            srv.wait_for_log(lambda l: l.kind == "service" and l.message == PAIR_LOADED)
            self.assertIn("second.test", served_subject(port, self.ca.cert))
            (srv.base / live_key.name).write_bytes(b"broken\n")
            srv.send_signal(signal.SIGHUP)
            srv.wait_for_log(lambda l: l.kind == "service" and l.message.startswith(CANNOT_USE)
                             and l.message.endswith(PAIR_KEPT))
            self.assertIn("second.test", served_subject(port, self.ca.cert))
            self.assertEqual(srv.stop(), 0)


if __name__ == "__main__":
    unittest.main()
