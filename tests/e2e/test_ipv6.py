"""IPv6: with ListenIPv6 on, hearthd listens on [::] beside its IPv4
listener (dual-stack off there), and the log, the connection limits, the
refused ranges of conf/igipa.ini, the chat file and FTP see the IPv6 peer in
its standard text."""

import ftplib
import io
import os
import pathlib
import socket
import subprocess
import tempfile
import time
import unittest

from hearth_harness import HOST, HearthServer, client_env, free_port
from tls_certs import TestCa
from test_ftp import FtpHearth

V6 = "::1"


def v6_url(srv, path="/"):
    return f"http://[{V6}]:{srv.port}{path}"


def curl(*args):
    return subprocess.run(["curl", "-s", "-g", *args], capture_output=True, timeout=60, env=client_env())


def ipv4_doc(srv, tries=40):
    """GET /doc.txt from 127.0.0.1. With one connection per address, the
    previous IPv4 connection's count is released just after its socket
    closes, so a refusal right after it is tried again for a moment."""
    for _ in range(tries):
        out = curl(f"http://{HOST}:{srv.port}/doc.txt").stdout
        if out:
            return out
        time.sleep(0.05)
    return b""


class IPv6Listener(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="hearth-v6-")
        public = pathlib.Path(cls.tmp.name)
        (public / "doc.txt").write_bytes(b"doc over v6\r\n")
        (public / "board.hearthchat").write_bytes(b"")
        cls.srv = HearthServer(public=public, settings={
            "ListenIPv6": 1, "ReverseLookup": 0, "UseChat": 1, "MaxConnectionsPerUser": 1})
        cls.srv.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)
        cls.tmp.cleanup()

    def test_curl_and_wget_over_ipv6_and_ipv4_beside(self):
        out = curl(v6_url(self.srv, "/doc.txt"))
        self.assertEqual(out.stdout, b"doc over v6\r\n", out.stderr)
        out = subprocess.run(["wget", "-q", "-O", "-", v6_url(self.srv, "/doc.txt")],
                             capture_output=True, timeout=60, env=client_env())
        self.assertEqual(out.stdout, b"doc over v6\r\n", out.stderr)
        self.assertEqual(ipv4_doc(self.srv), b"doc over v6\r\n")
        lines = self.srv.wait_for_log(lambda l: l.event == "切断" and l.address == V6, count=2)
        # The host field holds the address too, as ReverseLookup 0 asks.
        self.assertEqual({(l.host, l.address) for l in lines}, {(V6, V6)})

    def test_the_listener_is_ipv6_alone(self):
        with socket.create_connection((V6, self.srv.port), timeout=10) as s:
            self.assertEqual(s.family, socket.AF_INET6)
        # IPv4 reaches the IPv4 listener, whose peer is written dotted.
        self.assertEqual(ipv4_doc(self.srv), b"doc over v6\r\n")
        self.srv.wait_for_log(lambda l: l.event == "切断" and l.address == HOST)

    def test_limit_per_address_counts_ipv6_peers(self):
        def connected(l):
            return l.event == "接続" and l.address == V6
        before = len([l for l in self.srv.log_lines() if connected(l)])
        held = socket.create_connection((V6, self.srv.port), timeout=10)
        try:
            self.srv.wait_for_log(connected, count=before + 1)  # admitted and counted
            out = curl("-m", "10", v6_url(self.srv, "/doc.txt"))
            self.assertEqual(out.stdout, b"")  # closed at once: one per address
            self.assertEqual(ipv4_doc(self.srv), b"doc over v6\r\n")
        finally:
            held.close()

    def test_chat_line_holds_the_ipv6_address(self):
        out = curl("--data", "chatname=n&chatmessage=hello", v6_url(self.srv, "/board.hearthchat"))
        self.assertIn(b"hello", out.stdout)
        line = (pathlib.Path(self.tmp.name) / "board.hearthchat").read_bytes().split(b"\r\n")[0]
        self.assertEqual(line.split(b"\t")[0], V6.encode())


class HttpsOverIPv6(unittest.TestCase):
    def test_tls_listener_has_its_ipv6_listener_too(self):
        with tempfile.TemporaryDirectory(prefix="hearth-v6-tls-") as tmp:
            ca = TestCa(pathlib.Path(tmp) / "ca")
            cert, key = ca.server_pair("server")
            tls_port = free_port()
            with HearthServer(settings={"ListenIPv6": 1, "ReverseLookup": 0, "TlsPort": tls_port,
                                        "TlsCertFile": os.fsencode(cert),
                                        "TlsKeyFile": os.fsencode(key)}) as srv:
                (srv.public / "doc.txt").write_bytes(b"over tls and v6\r\n")
                # The certificate names 127.0.0.1: curl is told where that is.
                out = curl("--cacert", str(ca.cert), "--connect-to", f"127.0.0.1:{tls_port}:[{V6}]:{tls_port}",
                           f"https://127.0.0.1:{tls_port}/doc.txt")
                self.assertEqual(out.stdout, b"over tls and v6\r\n", out.stderr)
                srv.wait_for_log(lambda l: l.event == "切断" and l.address == V6)


class RefusedIPv6Range(unittest.TestCase):
    def test_ipv6_range_refuses_before_anything_is_logged(self):
        srv = HearthServer(settings={"ListenIPv6": 1})
        (srv.base / "conf").mkdir(parents=True, exist_ok=True)
        (srv.base / "conf" / "igipa.ini").write_bytes(b"::/64\t\tloopback net\r\n")
        with srv:
            out = curl("-m", "10", v6_url(srv, "/"))
            self.assertEqual(out.stdout, b"")
            status, _, _ = srv.request("GET", "/")
            self.assertEqual(status, 200)
            srv.wait_for_connections(1)
            self.assertFalse([l for l in srv.log_lines() if l.address == V6])


class FtpOverIPv6(unittest.TestCase):
    def test_login_and_commands_pasv_and_port_cannot_name_ipv6(self):
        with FtpHearth(ftp_settings={"ListenIPv6": 1}) as server:
            with ftplib.FTP() as f:
                f.connect(V6, server.ftp_port, timeout=30)
                self.assertEqual(f.af, socket.AF_INET6)
                f.login("reader", "pw")
                self.assertTrue(f.sendcmd("PWD").startswith('257 "/"'))
                with self.assertRaises(ftplib.error_temp) as pasv:
                    f.sendcmd("PASV")
                self.assertTrue(str(pasv.exception).startswith("425"))
                with self.assertRaises(ftplib.error_perm) as port:
                    f.sendcmd("PORT 127,0,0,1,4,1")
                self.assertTrue(str(port.exception).startswith("501"))
            lines = server.http.wait_for_log(lambda l: l.kind == "FTP" and l.event == "切断")
            self.assertEqual(lines[0].address, V6)
            # IPv4 keeps its own listener.
            with ftplib.FTP() as f:
                f.connect(HOST, server.ftp_port, timeout=30)
                f.login("reader", "pw")


    def test_epsv_serves_an_ipv6_client_from_its_own_address(self):
        with FtpHearth(ftp_settings={"ListenIPv6": 1, "FtpExtensions": 1}) as server:
            (server.public / "six.txt").write_bytes(b"over IPv6")
            with ftplib.FTP() as f:
                f.connect(V6, server.ftp_port, timeout=30)
                f.login("writer", "pw")
                # ftplib asks for EPSV over IPv6.
                lines = []
                f.retrlines("NLST", lines.append)
                self.assertIn("six.txt", lines)
                got = bytearray()
                f.retrbinary("RETR six.txt", got.extend)
                self.assertEqual(bytes(got), b"over IPv6")
                f.storbinary("STOR up6.txt", io.BytesIO(b"up"))
                self.assertEqual((server.public / "up6.txt").read_bytes(), b"up")
                # EPRT names no IPv6 data address: only passive mode is served.
                with self.assertRaises(ftplib.error_perm):
                    f.sendcmd("EPRT |2|::1|5000|")
            self.assertTrue([l for l in server.http.log_lines()
                             if l.kind == "FTP" and l.args and str(l.args[0]) == "EPSV"])

    def test_lftp_gets_and_puts_over_ipv6_by_epsv(self):
        with FtpHearth(ftp_settings={"ListenIPv6": 1, "FtpExtensions": 1}) as server:
            (server.public / "six.txt").write_bytes(b"lftp over IPv6")
            with tempfile.TemporaryDirectory(prefix="hearth-v6-lftp-") as work:
                (pathlib.Path(work) / "put6.txt").write_bytes(b"put by lftp")
                run = subprocess.run(
                    ["lftp", "-u", "writer,pw", "-p", str(server.ftp_port), "-e",
                     "set cmd:fail-exit yes; set net:max-retries 2; set ftp:prefer-epsv yes; "
                     "get six.txt -o got6.txt; put put6.txt; quit", V6],
                    capture_output=True, timeout=60, env=client_env(), cwd=work,
                    stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace")[-2000:])
                self.assertEqual((pathlib.Path(work) / "got6.txt").read_bytes(), b"lftp over IPv6")
            self.assertEqual((server.public / "put6.txt").read_bytes(), b"put by lftp")
            lines = server.http.log_lines()
            self.assertTrue([l for l in lines if l.kind == "FTP" and l.address == V6])
            self.assertTrue([l for l in lines
                             if l.kind == "FTP" and l.args and str(l.args[0]) == "EPSV"])


if __name__ == "__main__":
    unittest.main()
