"""The FTP server's connection limits and timeouts: a flood of silent
connections from one address is refused from the 33rd on with 421, the ones
held end at LoginTimeout, and other addresses are served meanwhile; a
logged-in connection that stays silent ends at IdleTimeout, one whose
transfer runs does not."""

import ftplib
import http.client
import os
import resource
import socket
import time
import unittest

from hearth_harness import HOST
from test_ftp import FtpHearth, command, read_reply
from test_ftp_transfer import pasv_address

FLOOD = 2000
PER_ADDRESS = 32  # MaxConnectionsPerUser's default
LOGIN_TIMEOUT = 3
IDLE_TIMEOUT = 4  # longer, so the silent flood meets the login bound first
TOO_MANY = b"421 Too many connections.\r\n"
TIMEOUT = b"421 Timeout.\r\n"


def read_all(sock, bound=30):
    """Everything the server sends until it closes."""
    sock.settimeout(bound)
    data = b""
    while chunk := sock.recv(4096):
        data += chunk
    return data


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class LimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        cls.nofile = (soft, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4096)), hard))
        cls.srv = FtpHearth(ftp_settings={"LoginTimeout": LOGIN_TIMEOUT,
                                          "IdleTimeout": IDLE_TIMEOUT}).__enter__()
        (cls.srv.public / "x.txt").write_bytes(b"x")

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)
        resource.setrlimit(resource.RLIMIT_NOFILE, cls.nofile)

    def connect_from(self, source):
        s = socket.socket()
        s.settimeout(30)
        s.bind((source, 0))
        s.connect((HOST, self.srv.ftp_port))
        return s

    def test_a_flood_from_one_address(self):
        held = []
        self.addCleanup(lambda: [s.close() for s in held])
        started = time.monotonic()
        for i in range(FLOOD):
            s = self.connect_from("127.0.0.2")
            if i < PER_ADDRESS:
                held.append(s)
                continue
            with s:
                self.assertEqual(read_all(s), TOO_MANY, f"connection {i + 1}")
        for s in held:
            self.assertEqual(read_reply(s), b"220- hearth 20070912  Moonstone 3\r\n")
            self.assertEqual(read_reply(s), b"220 Please enter your user name.\r\n")
        # Another address is served at once: an FTP login and a GET.
        ftp = ftplib.FTP(encoding="cp932")
        ftp.connect(HOST, self.srv.ftp_port, timeout=10, source_address=("127.0.0.3", 0))
        self.assertEqual(ftp.login("reader", "pw"), "230 Logged in.")
        ftp.close()
        web = http.client.HTTPConnection(HOST, self.srv.http.port, timeout=10,
                                         source_address=("127.0.0.3", 0))
        web.request("GET", "/")
        self.assertEqual(web.getresponse().status, 200)
        web.close()
        # The held connections wait without costing CPU, then end at the
        # login bound.
        pid = self.srv.http.proc.pid
        before = cpu_seconds(pid)
        time.sleep(1.5)
        self.assertLess(cpu_seconds(pid) - before, 0.5)
        for s in held:
            self.assertEqual(read_all(s, bound=LOGIN_TIMEOUT + 30), TIMEOUT)
        self.assertGreaterEqual(time.monotonic() - started, LOGIN_TIMEOUT)
        # With them gone the address is admitted again.
        with self.connect_from("127.0.0.2") as s:
            self.assertEqual(read_reply(s), b"220- hearth 20070912  Moonstone 3\r\n")

    def test_idle_bound_and_a_running_transfer(self):
        with self.srv.raw() as s:
            command(s, b"USER writer")
            self.assertEqual(command(s, b"PASS pw"), b"230 Logged in.\r\n")
            # Logged in: the login bound is over. An upload that pauses
            # longer than the idle bound keeps its connection.
            with socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30) as data:
                self.assertEqual(command(s, b"STOR slow-idle.bin"), b"150 OK\r\n")
                data.sendall(b"a")
                time.sleep(max(LOGIN_TIMEOUT, IDLE_TIMEOUT) + 1)
                data.sendall(b"b")
            self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertEqual(command(s, b"NOOP"), b"250 OK\r\n")
            started = time.monotonic()
            self.assertEqual(read_all(s, bound=IDLE_TIMEOUT + 30), TIMEOUT)
            self.assertGreaterEqual(time.monotonic() - started, IDLE_TIMEOUT - 0.5)
        self.assertEqual((self.srv.public / "slow-idle.bin").read_bytes(), b"ab")


if __name__ == "__main__":
    unittest.main()
