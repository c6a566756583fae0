"""FTP attacks on the control and data connections: PORT and EPRT aimed at
other hosts and at low ports (the bounce), a passive port taken by another
address, lines of 1 MiB, floods of 0xFF and NUL bytes and Telnet IAC
sequences. After each, the session still answers, or the server at least
still serves a new one; no connection goes where it was not asked from."""

import select
import socket
import time
import unittest

from hearth_harness import HOST
from test_ftp import FtpHearth, command, read_reply
from test_ftp_transfer import pasv_address

MIB = 1 << 20


def login(s):
    command(s, b"USER writer")
    command(s, b"PASS pw")


class FtpAttackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth().__enter__()
        (cls.srv.public / "p.txt").write_bytes(b"payload")

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def assert_still_serves(self):
        with self.srv.raw() as s:
            login(s)
            self.assertEqual(command(s, b"NOOP"), b"250 OK\r\n")

    def test_port_and_eprt_never_reach_another_host_or_a_low_port(self):
        with socket.socket() as trap:
            trap.bind(("127.0.0.2", 0))
            trap.listen(4)
            trap_port = trap.getsockname()[1]
            with socket.socket() as low:
                # A listener on loopback that the low-port forms below would
                # hit if the server took them (port 1023 stands for them all).
                low.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                try:
                    low.bind(("127.0.0.1", 1023))
                    low.listen(4)
                except OSError:
                    low.close()
                    low = None
                targets = [
                    b"PORT 127,0,0,2,%d,%d" % (trap_port >> 8, trap_port & 255),
                    b"PORT 192,0,2,1,0,80",
                    b"PORT 10,0,0,1,0,25",
                    b"PORT 127,0,0,1,3,255",  # 1023
                    b"PORT 127,0,0,1,0,25",
                    b"PORT 127,0,0,1,0,1",
                    b"PORT 0,0,0,0,0,21",
                    b"PORT 127,0,0,1,0,0",
                    b"PORT 255,255,255,255,255,255",
                    b"PORT 127,0,0,1,-1,21",
                    b"PORT 127,0,0,1,256,21",
                    b"EPRT |1|127.0.0.2|%d|" % trap_port,
                    b"EPRT |1|127.0.0.1|1023|",
                    b"EPRT |2|::1|21|",
                    b"EPRT |1|192.0.2.1|80|",
                ]
                with self.srv.raw() as s:
                    login(s)
                    # The client's own address below 1024 and any other
                    # address are refused at once.
                    for line in targets[:7]:
                        self.assertEqual(command(s, line),
                                         b"504 Command not implemended for that parameter.\r\n", line)
                    for line in targets:
                        with self.subTest(line=line):
                            reply = command(s, line)
                            self.assertRegex(reply, rb"^[2-5]\d\d[ -]")
                            if reply.startswith(b"200"):
                                # Taken as given: the transfer must then fail
                                # without a connection.
                                self.assertEqual(command(s, b"RETR p.txt"), b"150 OK\r\n")
                                self.assertEqual(read_reply(s), b"425 Cannot open data connetion\r\n")
                    self.assertEqual(command(s, b"NOOP"), b"250 OK\r\n")
                listeners = [trap] + ([low] if low is not None else [])
                ready, _, _ = select.select(listeners, [], [], 0.2)
                self.assertEqual(ready, [], "a data connection went where PORT or EPRT pointed")

    def test_a_passive_port_taken_from_another_address_serves_nobody(self):
        with self.srv.raw() as s:
            login(s)
            host, port = pasv_address(command(s, b"PASV"))
            thieves = []
            for address in ("127.0.0.2", "127.0.0.3"):
                thief = socket.socket()
                thief.settimeout(30)
                thief.bind((address, 0))
                thief.connect((host, port))
                thieves.append(thief)
            for thief in thieves:
                self.assertEqual(thief.recv(100), b"")  # closed, nothing sent
                thief.close()
            with socket.create_connection((host, port), timeout=30) as data:
                self.assertEqual(command(s, b"RETR p.txt"), b"150 OK\r\n")
                self.assertEqual(data.recv(100), b"payload")
                self.assertEqual(read_reply(s), b"226 OK\r\n")

    def test_lines_of_a_mebibyte(self):
        with self.srv.raw() as s:
            login(s)
            s.sendall(b"CWD " + b"a" * MIB + b"\r\n")
            s.sendall(b"X" * MIB)  # and one that never ends
            s.sendall(b"\r\nNOOP\r\n")
            # The overlong lines are dropped whole; the session goes on.
            self.assertEqual(read_reply(s), b"250 OK\r\n")
        self.assert_still_serves()

    def test_floods_of_ff_nul_and_telnet_commands(self):
        floods = [b"\xff" * (256 * 1024), b"\x00" * (256 * 1024),
                  b"\xff\xf4\xff\xf2" * 4096,            # IAC IP, IAC DM (an urgent abort)
                  b"\xff\xfb\x01\xff\xfd\x03" * 4096,    # IAC WILL ECHO, IAC DO SGA
                  b"\xff\xfa\x18" + b"\x01" * 4096,       # a sub-negotiation that never ends
                  ]
        for flood in floods:
            with self.subTest(flood=flood[:6]):
                with self.srv.raw() as s:
                    login(s)
                    try:
                        s.sendall(flood + b"\r\nNOOP\r\n")
                        deadline = time.monotonic() + 10
                        got = b""
                        s.settimeout(10)
                        while b"250 OK\r\n" not in got and time.monotonic() < deadline:
                            chunk = s.recv(65536)
                            if not chunk:
                                break
                            got += chunk
                    except OSError:
                        got = b""
                    # Either the NOOP is answered or the connection was
                    # closed; the server replies to nothing else.
                    for line in got.split(b"\r\n"):
                        if line:
                            self.assertRegex(line, rb"^[2-5]\d\d")
                self.assert_still_serves()
        # IAC before a command word: the line is trimmed of it.
        with self.srv.raw() as s:
            login(s)
            self.assertEqual(command(s, b"\xff\xf4\xff\xf2NOOP"), b"250 OK\r\n")


if __name__ == "__main__":
    unittest.main()
