"""FtpExtensions 1: FEAT, OPTS UTF8, SYST, SIZE, MDTM, MLSD, MLST, EPSV and
EPRT with their checks, 221 on QUIT and ABOR as RFC 959 answers it, through
Python's ftplib and plain sockets; and PassivePorts and PassiveAddress, which
hold without the extensions too."""

import calendar
import ftplib
import io
import os
import socket
import time
import unittest

from hearth_harness import HOST, free_port
from test_ftp import FtpHearth, command, read_reply
from test_ftp_transfer import MIB, pasv_address

EXTENSIONS = {"FtpExtensions": 1}
REFUSED = b"504 Command not implemended for that parameter.\r\n"


def read_lines(sock, last_prefix: bytes) -> bytes:
    """Reply lines up to and including the one that starts with last_prefix."""
    data = b""
    while True:
        line = read_reply(sock)
        data += line
        if line.startswith(last_prefix):
            return data


def epsv_port(reply: bytes) -> int:
    return int(reply[reply.index(b"(|||") + 4:reply.index(b"|)")])


class ExtensionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth(ftp_settings=EXTENSIONS).__enter__()
        docs = cls.srv.public / "docs"
        (docs / "sub").mkdir(parents=True)
        (docs / "a.txt").write_bytes(b"alpha")
        (docs / "b.txt").write_bytes(b"bravo!")
        (docs / "sub" / "c.txt").write_bytes(b"c")
        (docs / "hearthauth.txt").write_bytes(b"*\t*\t@r\r\n")
        cls.mtime = calendar.timegm((2021, 3, 4, 5, 6, 7))
        os.utime(docs / "a.txt", (cls.mtime, cls.mtime))

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def client(self, user="writer", **kw):
        ftp = self.srv.client(user, **kw)
        self.addCleanup(ftp.close)
        return ftp

    def test_ftplib_the_way_current_code_uses_it(self):
        ftp = self.client()
        feat = ftp.sendcmd("FEAT")
        self.assertTrue(feat.startswith("211-Features:\n"), feat)
        for feature in ("EPRT", "EPSV", "MDTM", "MLST type*;size*;modify*;perm*;unique*;",
                        "REST STREAM", "SIZE", "UTF8"):
            self.assertIn(f"\n {feature}\n", feat)
        self.assertTrue(feat.endswith("\n211 End"), feat)
        self.assertEqual(ftp.sendcmd("SYST"), "215 UNIX Type: L8")
        self.assertEqual(sorted(ftp.nlst("docs")), ["docs/a.txt", "docs/b.txt", "docs/sub"])
        lines = []
        ftp.dir("docs/sub", lines.append)
        self.assertEqual(lines, ["Total 123", "-rw-rw-rw-  1 ftp      ftp  1  Apr 1 04:44 c.txt"])
        ftp.cwd("/docs")
        self.assertEqual(sorted(ftp.nlst("*.txt")), ["a.txt", "b.txt"])
        self.assertEqual(ftp.size("a.txt"), 5)
        self.assertEqual(ftp.size("/docs/b.txt"), 6)
        self.assertEqual(ftp.voidcmd("MDTM a.txt"), "213 20210304050607")
        facts = dict(ftp.mlsd())
        self.assertEqual(sorted(facts), ["a.txt", "b.txt", "sub"])  # no access file
        self.assertEqual(facts["a.txt"]["type"], "file")
        self.assertEqual(facts["a.txt"]["size"], "5")
        self.assertEqual(facts["a.txt"]["modify"], "20210304050607")
        self.assertEqual(facts["a.txt"]["perm"], "rd")  # @rwdf: read, delete
        self.assertEqual(facts["sub"]["type"], "dir")
        self.assertEqual(facts["sub"]["perm"], "elcmd")
        st = os.stat(self.srv.public / "docs" / "a.txt")
        self.assertEqual(facts["a.txt"]["unique"], f"{st.st_dev:x}U{st.st_ino:x}")
        self.assertEqual(dict(ftp.mlsd("/docs/sub")).keys(), {"c.txt"})
        entry = ftp.sendcmd("MLST a.txt")
        self.assertEqual(entry.splitlines()[0], "250-Listing /docs/a.txt")
        self.assertIn("type=file;size=5;modify=20210304050607;", entry.splitlines()[1])
        self.assertTrue(entry.splitlines()[1].endswith("; /docs/a.txt"))
        for cmd in ("SIZE nowhere", "SIZE sub", "MDTM nowhere", "MLST nowhere",
                    "MLST hearthauth.txt", "SIZE HEARTHAUTH.TXT", "MLSD a.txt"):
            with self.subTest(cmd=cmd), self.assertRaisesRegex(ftplib.error_perm, "^550 "):
                if cmd.startswith("MLSD"):
                    list(ftp.mlsd("a.txt"))
                else:
                    ftp.sendcmd(cmd)
        self.assertEqual(ftp.quit(), "221 Goodbye.")

    def test_utf8_names_after_opts(self):
        sjis_name = "旧名.txt".encode("cp932")  # a disk name that is no UTF-8
        (self.srv.public / "docs").joinpath(os.fsdecode(sjis_name)).write_bytes(b"old")
        self.addCleanup(lambda: (self.srv.public / "docs" / os.fsdecode(sjis_name)).unlink())
        ftp = ftplib.FTP(encoding="utf-8")
        ftp.connect(HOST, self.srv.ftp_port, timeout=30)
        self.addCleanup(ftp.close)
        ftp.login("writer", "pw")
        self.assertEqual(ftp.sendcmd("OPTS UTF8 ON"), "200 OK")
        ftp.cwd("/docs")
        ftp.storbinary("STOR 日本語の名前.txt", io.BytesIO(b"nihongo"))
        self.assertEqual((self.srv.public / "docs" / "日本語の名前.txt").read_bytes(), b"nihongo")
        names = ftp.nlst()
        self.assertIn("日本語の名前.txt", names)
        self.assertIn("旧名.txt", names)  # its Shift_JIS reading, in UTF-8
        self.assertIn("日本語の名前.txt", dict(ftp.mlsd()))
        for name, want in (("日本語の名前.txt", b"nihongo"), ("旧名.txt", b"old")):
            out = io.BytesIO()
            ftp.retrbinary(f"RETR {name}", out.write)
            self.assertEqual(out.getvalue(), want)
        self.assertEqual(ftp.size("日本語の名前.txt"), 7)
        self.assertEqual(ftp.sendcmd("OPTS UTF8 OFF"), "200 OK")
        raw = []
        ftp.encoding = "cp932"
        ftp.retrlines("NLST", raw.append)
        self.assertIn("旧名.txt", raw)

    def test_abort_as_ftplib_does_it(self):
        (self.srv.public / "big.bin").write_bytes(b"b" * (64 * MIB))
        ftp = self.client()
        conn = ftp.transfercmd("RETR big.bin")
        self.assertTrue(conn.recv(4096))
        # ftplib sends "ABOR\r\n" with its last byte urgent: the line still
        # comes whole. The transfer it cut answers 426, then ABOR 226.
        self.assertTrue(ftp.abort().startswith("426 "))
        self.assertEqual(ftp.getresp(), "226 OK")
        conn.close()
        self.assertEqual(ftp.voidcmd("NOOP"), "250 OK")
        # With no transfer running ABOR answers 226 alone; Telnet's IP and
        # DM in front of it are no part of the command.
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            self.assertEqual(command(s, b"\xff\xf4\xff\xf2ABOR"), b"226 OK\r\n")
            self.assertEqual(command(s, b"NOOP"), b"250 OK\r\n")
            # An upload that ABOR cut is a cut upload: nothing stays.
            port = epsv_port(command(s, b"EPSV"))
            with socket.create_connection((HOST, port), timeout=30) as data:
                self.assertEqual(command(s, b"STOR cut.bin"), b"150 OK\r\n")
                data.sendall(b"part")
                time.sleep(0.2)
                s.sendall(b"ABOR\r\n")
                self.assertEqual(read_reply(s), b"426 Connection closed; transfer aborted.\r\n")
                self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertFalse((self.srv.public / "cut.bin").exists())
            self.assertEqual(list(self.srv.public.glob(".cut.bin*")), [])

    def test_epsv_and_eprt_keep_the_checks_of_pasv_and_port(self):
        (self.srv.public / "e.txt").write_bytes(b"extended")
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            port = epsv_port(command(s, b"EPSV"))
            with socket.socket() as thief:
                thief.settimeout(30)
                thief.bind(("127.0.0.2", 0))
                thief.connect((HOST, port))
                self.assertEqual(thief.recv(100), b"")  # closed at once
            with socket.create_connection((HOST, port), timeout=30) as data:
                self.assertEqual(command(s, b"RETR e.txt"), b"150 OK\r\n")
                self.assertEqual(data.recv(100), b"extended")
            self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertEqual(command(s, b"EPSV 2"),
                             b"522 Network protocol not supported, use (1)\r\n")
            with socket.socket() as trap:
                trap.bind(("127.0.0.2", 0))
                trap.listen(1)
                other = trap.getsockname()[1]
                for line in (b"EPRT |1|127.0.0.2|%d|" % other, b"EPRT |1|127.0.0.1|21|",
                             b"EPRT |1|127.0.0.1|0|", b"EPRT |1|x|5000|", b"EPRT"):
                    with self.subTest(line=line):
                        self.assertEqual(command(s, line), REFUSED)
                self.assertEqual(command(s, b"EPRT |2|::1|5000|"),
                                 b"522 Network protocol not supported, use (1)\r\n")
            with socket.socket() as mine:
                mine.bind((HOST, 0))
                mine.listen(1)
                line = b"EPRT |1|127.0.0.1|%d|" % mine.getsockname()[1]
                self.assertEqual(command(s, line), b"200 OK\r\n")
                self.assertEqual(command(s, b"RETR e.txt"), b"150 OK\r\n")
                data, _ = mine.accept()
                with data:
                    self.assertEqual(data.recv(100), b"extended")
                self.assertEqual(read_reply(s), b"226 OK\r\n")
            # After EPSV ALL only EPSV sets a data connection up.
            self.assertEqual(command(s, b"EPSV ALL"), b"200 OK\r\n")
            self.assertEqual(command(s, b"PASV"), REFUSED)
            self.assertEqual(command(s, b"PORT 127,0,0,1,20,0"), REFUSED)
            self.assertTrue(command(s, b"EPSV").startswith(b"229 Entering Extended Passive"))

    def test_without_the_extensions_nothing_changes(self):
        with FtpHearth() as plain, plain.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            for word in (b"FEAT", b"SYST", b"SIZE x", b"MDTM x", b"MLSD", b"MLST",
                         b"EPSV", b"EPRT |1|127.0.0.1|5000|", b"OPTS UTF8 ON"):
                with self.subTest(word=word):
                    name, _, arg = word.partition(b" ")
                    self.assertEqual(command(s, word), b"502 (" + name + b" " + arg + b")\r\n")
            self.assertEqual(command(s, b"ABOR"), b"250 OK\r\n")
            s.sendall(b"QUIT\r\n")
            self.assertEqual(s.recv(100), b"")  # no 221


class PassiveSettingsTest(unittest.TestCase):
    def test_passive_ports_and_address_in_both_modes(self):
        low = free_port()
        for ext in (0, 1):
            settings = {"PassivePorts": f"{low}-{low + 9}", "PassiveAddress": "127.0.0.9",
                        "FtpExtensions": ext}
            with self.subTest(ext=ext), FtpHearth(ftp_settings=settings) as srv, \
                    srv.raw() as s:
                command(s, b"USER writer")
                command(s, b"PASS pw")
                (srv.public / "p.txt").write_bytes(b"p")
                reply = command(s, b"PASV")
                self.assertTrue(reply.startswith(b"227 Entering Passive Mode (127,0,0,9,"), reply)
                host, port = pasv_address(reply)
                self.assertIn(port, range(low, low + 10))
                with socket.create_connection((host, port), timeout=30) as data:
                    self.assertEqual(command(s, b"RETR p.txt"), b"150 OK\r\n")
                    self.assertEqual(data.recv(10), b"p")
                self.assertEqual(read_reply(s), b"226 OK\r\n")


if __name__ == "__main__":
    unittest.main()
