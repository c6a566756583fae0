"""FTP transfers through ftplib and plain sockets, in active and passive
mode: listings byte for byte, downloads and uploads of a large file, restart
offsets (also beyond 4 GiB), refused data addresses and refused names."""

import ftplib
import hashlib
import io
import os
import resource
import select
import socket
import time
import unittest

from hearth_harness import HOST
from test_ftp import FtpHearth, close_quietly, command, read_reply

MIB = 1 << 20
GIB = 1 << 30


def pasv_address(reply: bytes):
    """(host, port) of a 227 reply."""
    inner = reply[reply.index(b"(") + 1:reply.index(b")")]
    parts = [int(p) for p in inner.split(b",")]
    return ".".join(map(str, parts[:4])), parts[4] * 256 + parts[5]


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            h.update(block)
    return h.hexdigest()


class TransferTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def client(self, user="writer", passive=True):
        ftp = self.srv.client(user, passive=passive)
        self.addCleanup(close_quietly, ftp)
        return ftp

    def test_listing_byte_for_byte(self):
        folder = self.srv.public / "list"
        (folder / "sub").mkdir(parents=True)
        (folder / "photo.jpg").write_bytes(b"p" * 1234)
        (folder / "hearthAUTH.txt").write_bytes(b"*\t*\r\n")
        (folder / "にほん.txt").write_bytes(b"abc")
        lines = {
            b"-%s  1 ftp      ftp  1234  Apr 1 04:44 photo.jpg\r\n",
            b"d%s  1 ftp      ftp  0  Apr 1 04:44 sub\r\n",
            b"-%s  1 ftp      ftp  3  Apr 1 04:44 " + "にほん.txt".encode("cp932") + b"\r\n",
        }
        for user, perms in (("reader", b"r--r--r--"), ("writer", b"rw-rw-rw-"),
                            ("admin", b"rw-rw-rw-")):
            for passive in (True, False):
                with self.subTest(user=user, passive=passive):
                    ftp = self.srv.client(user, "adminpw" if user == "admin" else "pw",
                                          passive=passive)
                    ftp.cwd("/list")
                    out = io.BytesIO()
                    self.assertEqual(ftp.retrbinary("LIST", out.write), "226 OK")
                    data = out.getvalue()
                    self.assertTrue(data.startswith(b"Total 123\r\n"), data)
                    got = data[len(b"Total 123\r\n"):].splitlines(keepends=True)
                    self.assertEqual(sorted(got), sorted(l % perms for l in lines))
                    # NLST: the names alone, one per line.
                    out = io.BytesIO()
                    self.assertEqual(ftp.retrbinary("NLST", out.write), "226 OK")
                    self.assertEqual(sorted(out.getvalue().splitlines(keepends=True)),
                                     sorted([b"photo.jpg\r\n", b"sub\r\n",
                                             "にほん.txt\r\n".encode("cp932")]))
                    close_quietly(ftp)
        (self.srv.public / "empty").mkdir()
        ftp = self.client()
        ftp.cwd("/empty")
        out = io.BytesIO()
        ftp.retrbinary("LIST", out.write)
        self.assertEqual(out.getvalue(), b"Total 123\r\n")
        # A restart offset applies to a listing too.
        ftp.sendcmd("REST 6")
        out = io.BytesIO()
        ftp.retrbinary("LIST", out.write)
        self.assertEqual(out.getvalue(), b"123\r\n")

    def test_listing_of_a_path(self):
        root = self.srv.public / "docs"
        (root / "sub" / "深い").mkdir(parents=True)
        (root / "sub" / "b.txt").write_bytes(b"bb")
        (root / "sub" / "c.bin").write_bytes(b"c")
        (root / "sub" / "表.txt").write_bytes(b"h")
        (root / "sub" / "hearthauth.txt").write_bytes(b"*\t*\r\n")
        (root / "top.txt").write_bytes(b"t")
        ftp = self.client("reader")
        ftp.cwd("/docs")
        line = "-r--r--r--  1 ftp      ftp  {}  Apr 1 04:44 {}"
        cases = (
            # (argument, LIST names, NLST lines)
            ("sub", {"b.txt", "c.bin", "表.txt", "深い"},
             ["sub/b.txt", "sub/c.bin", "sub/表.txt", "sub/深い"]),
            ("-la sub/", {"b.txt", "c.bin", "表.txt", "深い"},
             ["sub/b.txt", "sub/c.bin", "sub/表.txt", "sub/深い"]),
            ("/docs/sub/b.txt", {"b.txt"}, ["/docs/sub/b.txt"]),
            ("sub/*.txt", {"b.txt", "表.txt"}, ["sub/b.txt", "sub/表.txt"]),
            # "?" is one whole character: 表 too, whose second byte is "\\".
            ("sub\\?.*", {"b.txt", "c.bin", "表.txt"},
             ["sub\\b.txt", "sub\\c.bin", "sub\\表.txt"]),
            ("*.txt", {"top.txt"}, ["top.txt"]),
            ("sub/*.none", set(), []),
            ("-a", {"sub", "top.txt"}, ["sub", "top.txt"]),
        )
        for argument, names, nlst in cases:
            with self.subTest(argument=argument):
                lines = []
                ftp.dir(argument, lines.append)
                self.assertEqual(lines[0], "Total 123")
                self.assertEqual({l.split(" Apr 1 04:44 ", 1)[1] for l in lines[1:]}, names)
                self.assertEqual(sorted(ftp.nlst(argument)), sorted(nlst))
        lines = []
        ftp.dir("sub/b.txt", lines.append)
        self.assertEqual(lines, ["Total 123", line.format(2, "b.txt")])
        # A path that leads nowhere, or to the access file, is refused before
        # any data connection is used.
        for argument in ("nowhere", "sub/nowhere/*.txt", "sub/hearthauth.txt",
                         "sub/HEARTHAUTH.TXT", "top.txt/*", "../../etc"):
            for cmd in ("LIST", "NLST"):
                with self.subTest(argument=argument, cmd=cmd):
                    with self.assertRaisesRegex(ftplib.error_perm, "^501 Permission denied.$"):
                        ftp.retrlines(f"{cmd} {argument}", lambda _: None)
        self.assertEqual(ftp.voidcmd("NOOP"), "250 OK")

    def test_100_mb_down_and_up_in_both_modes(self):
        big = self.srv.public / "big.bin"
        with open(big, "wb") as f:
            for i in range(100):
                f.write(hashlib.sha256(str(i).encode()).digest() * (MIB // 32))
        want = sha256_file(big)
        for passive in (True, False):
            with self.subTest(passive=passive):
                ftp = self.client(passive=passive)
                h = hashlib.sha256()
                self.assertEqual(ftp.retrbinary("RETR big.bin", h.update, blocksize=MIB), "226 OK")
                self.assertEqual(h.hexdigest(), want)
                name = f"up-{int(passive)}.bin"
                with open(big, "rb") as f:
                    self.assertEqual(ftp.storbinary(f"STOR {name}", f, blocksize=MIB), "226 OK")
                self.assertEqual(sha256_file(self.srv.public / name), want)

    def test_restart_offsets(self):
        data = bytes(range(256)) * 4
        (self.srv.public / "r.bin").write_bytes(data)
        ftp = self.client()
        out = io.BytesIO()
        self.assertTrue(ftp.sendcmd("REST 100").startswith("350 Restarting at 100."))
        ftp.retrbinary("RETR r.bin", out.write)
        self.assertEqual(out.getvalue(), data[100:])
        out = io.BytesIO()
        ftp.retrbinary("RETR r.bin", out.write)  # back at 0 after the transfer
        self.assertEqual(out.getvalue(), data)
        for rest, expected in (("-50", data), ("1024", b""), ("999999", b"")):
            with self.subTest(rest=rest):
                ftp.sendcmd(f"REST {rest}")
                out = io.BytesIO()
                self.assertEqual(ftp.retrbinary("RETR r.bin", out.write), "226 OK")
                self.assertEqual(out.getvalue(), expected)
        # A STOR makes a new file, so there is nothing to resume: after a
        # restart offset it is refused and stores nothing (it would fill the
        # file's head with zero bytes). The offset goes with the refusal.
        for rest in ("100", "-50"):
            with self.subTest(stor_after_rest=rest):
                ftp.sendcmd(f"REST {rest}")
                ftp.putcmd("STOR rest-up.bin")
                self.assertEqual(ftp.getline(), "501 Permission denied.")
                self.assertFalse((self.srv.public / "rest-up.bin").exists())
        with self.assertRaisesRegex(ftplib.error_perm, "^501 Permission denied.$"):
            ftp.storbinary("STOR rest-up.bin", io.BytesIO(b"tail"), rest=1000)
        self.assertFalse((self.srv.public / "rest-up.bin").exists())
        self.assertEqual(ftp.storbinary("STOR rest-up.bin", io.BytesIO(b"whole")), "226 OK")
        self.assertEqual((self.srv.public / "rest-up.bin").read_bytes(), b"whole")
        # REST 0 is no restart.
        ftp.sendcmd("REST 0")
        self.assertEqual(ftp.storbinary("STOR rest-zero.bin", io.BytesIO(b"zero")), "226 OK")
        self.assertEqual((self.srv.public / "rest-zero.bin").read_bytes(), b"zero")

    def test_refused_names(self):
        (self.srv.public / "there.txt").write_bytes(b"old")
        (self.srv.public / "表ソ").mkdir()
        ftp = self.client()
        for line, reply in [
            ("RETR nothing.txt", "450 "),
            ("RETR 表ソ", "450 "),
            ("STOR there.txt", "450 file exists"),
            ("STOR link.LNK", "501 Permission denied."),
            # A chat board (its lines are markup on the chat page) or a
            # temporary upload file: names an upload over HTTP never keeps.
            ("STOR room.hearthchat", "501 Permission denied."),
            ("STOR ROOM.HearthChat", "501 Permission denied."),
            ("STOR 1.hearthtmp", "501 Permission denied."),
            ("STOR part.HEARTHTMP", "501 Permission denied."),
            ("STOR .hearthchat", "501 Permission denied."),
            ("STOR 表ソ", "450 "),
        ]:
            with self.subTest(line=line):
                ftp.putcmd(line)
                self.assertEqual(ftp.getline(), reply)
        self.assertEqual((self.srv.public / "there.txt").read_bytes(), b"old")
        self.assertFalse((self.srv.public / "link.LNK").exists())
        self.assertEqual(sorted(p.name for p in self.srv.public.iterdir()
                                if "hearth" in p.name.lower()), [])
        # Only the ending counts.
        self.assertEqual(ftp.storbinary("STOR room.hearthchat.txt", io.BytesIO(b"t")), "226 OK")
        self.assertEqual((self.srv.public / "room.hearthchat.txt").read_bytes(), b"t")
        ftp.putcmd("RETR bad\0name")
        self.assertEqual(ftp.getline(), "450 ")
        # A name of kana that ends in a byte of 224 or above.
        (self.srv.public / "表ソ" / "にほん").write_bytes(b"kana")
        ftp.cwd("表ソ")
        out = io.BytesIO()
        self.assertEqual(ftp.retrbinary("RETR にほん", out.write), "226 OK")
        self.assertEqual(out.getvalue(), b"kana")
        # A name Shift_JIS can't hold travels as its UTF-8 bytes.
        (self.srv.public / "café.txt").write_bytes(b"cafe")
        ftp.cwd("/")
        raw = io.BytesIO()
        ftp.retrbinary("NLST", raw.write)
        self.assertIn("café.txt\r\n".encode(), raw.getvalue().splitlines(keepends=True))
        ftp.encoding = "utf-8"
        out = io.BytesIO()
        ftp.retrbinary("RETR café.txt", out.write)
        self.assertEqual(out.getvalue(), b"cafe")

    def test_port_to_another_address_is_refused(self):
        with socket.socket() as trap:
            trap.bind(("127.0.0.2", 0))
            trap.listen(1)
            port = trap.getsockname()[1]
            with self.srv.raw() as s:
                command(s, b"USER writer")
                command(s, b"PASS pw")
                line = b"PORT 127,0,0,2,%d,%d" % (port >> 8, port & 255)
                self.assertEqual(command(s, line),
                                 b"504 Command not implemended for that parameter.\r\n")
                self.assertEqual(command(s, b"RETR x"), b"450 \r\n")
                (self.srv.public / "p.txt").write_bytes(b"p")
                self.assertEqual(command(s, b"RETR p.txt"), b"150 OK\r\n")
                self.assertEqual(read_reply(s), b"425 Cannot open data connetion\r\n")
            ready, _, _ = select.select([trap], [], [], 0)
            self.assertEqual(ready, [], "a connection was made to the other address")

    def test_port_to_a_privileged_port_is_refused(self):
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            for fields, reply in ((b"0,21", b"504 Command not implemended for that parameter.\r\n"),
                                  (b"0,0", b"504 Command not implemended for that parameter.\r\n"),
                                  (b"3,255", b"504 Command not implemended for that parameter.\r\n"),
                                  (b"-1,255", b"504 Command not implemended for that parameter.\r\n"),
                                  (b"4,0", b"200 OK\r\n")):
                with self.subTest(fields=fields):
                    self.assertEqual(command(s, b"PORT 127,0,0,1," + fields), reply)

    def test_passive_connection_from_another_address_is_refused(self):
        (self.srv.public / "mine.txt").write_bytes(b"mine" * 1000)
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            reply = command(s, b"PASV")
            self.assertTrue(reply.startswith(b"227 Entering Passive Mode (127,0,0,1,"), reply)
            host, port = pasv_address(reply)
            with socket.socket() as thief:
                thief.settimeout(30)
                thief.bind(("127.0.0.2", 0))
                thief.connect((host, port))
                self.assertEqual(thief.recv(100), b"")  # closed at once
            with socket.create_connection((host, port), timeout=30) as data:
                self.assertEqual(command(s, b"RETR mine.txt"), b"150 OK\r\n")
                got = b""
                while True:
                    chunk = data.recv(65536)
                    if not chunk:
                        break
                    got += chunk
                self.assertEqual(got, b"mine" * 1000)
                self.assertEqual(read_reply(s), b"226 OK\r\n")
        self.srv.http.wait_for_log(lambda l: l.kind == "FTP" and l.event == "虫取")

    def test_transfer_without_a_data_connection(self):
        (self.srv.public / "q.txt").write_bytes(b"q")
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            # Active mode before any PORT: nowhere to connect.
            self.assertEqual(command(s, b"RETR q.txt"), b"150 OK\r\n")
            self.assertEqual(read_reply(s), b"425 Cannot open data connetion\r\n")
            # A STOR without a data connection leaves nothing behind, so its
            # retry is not refused as an existing file.
            for _ in range(2):
                self.assertEqual(command(s, b"STOR never.txt"), b"150 OK\r\n")
                self.assertEqual(read_reply(s), b"425 Cannot open data connetion\r\n")
                self.assertFalse((self.srv.public / "never.txt").exists())
            # A port number beyond every port is taken, and fails the same way.
            self.assertEqual(command(s, b"PORT 127,0,0,1,2147483647,255"), b"200 OK\r\n")
            self.assertEqual(command(s, b"RETR q.txt"), b"150 OK\r\n")
            self.assertEqual(read_reply(s), b"425 Cannot open data connetion\r\n")
            # A second PASV closes the data connection the first one
            # accepted; the one data connection serves one transfer.
            first = socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30)
            second = pasv_address(command(s, b"PASV"))
            self.assertEqual(first.recv(10), b"")
            first.close()
            with socket.create_connection(second, timeout=30) as data:
                self.assertEqual(command(s, b"RETR q.txt"), b"150 OK\r\n")
                self.assertEqual(data.recv(10), b"q")
                self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertEqual(command(s, b"RETR q.txt"), b"150 OK\r\n")
            self.assertEqual(read_reply(s), b"425 Cannot open data connetion\r\n")

    def test_pasv_again_and_again_keeps_no_descriptor(self):
        def open_descriptors():
            return len(os.listdir(f"/proc/{self.srv.http.proc.pid}/fd"))

        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            held = []
            for _ in range(3):
                held.append(socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30))
            before = open_descriptors()
            for _ in range(30):
                held.append(socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30))
            self.assertEqual(command(s, b"NOOP"), b"250 OK\r\n")
            self.assertLessEqual(open_descriptors(), before)
            # Each PASV closed the connection the one before it accepted.
            for data in held[:-1]:
                self.assertEqual(data.recv(10), b"")
            for data in held:
                data.close()

    def test_abort_during_a_download(self):
        big = self.srv.public / "slow.bin"
        big.write_bytes(b"s" * (64 * MIB))
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            address = pasv_address(command(s, b"PASV"))
            with socket.create_connection(address, timeout=30) as data:
                self.assertEqual(command(s, b"RETR slow.bin"), b"150 OK\r\n")
                self.assertTrue(data.recv(4096))
                # Not read meanwhile: the transfer waits on full buffers. A
                # second transfer on this connection is refused meanwhile.
                self.assertEqual(command(s, b"RETR slow.bin"),
                                 b"425 Cannot open data connetion\r\n")
                self.assertEqual(command(s, b"ABOR"), b"250 OK\r\n")
                # It stops at its next block: what is in the buffers comes,
                # then the end.
                received = 0
                while True:
                    chunk = data.recv(1 << 20)
                    if not chunk:
                        break
                    received += len(chunk)
                self.assertLess(received, 32 * MIB)
                self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertEqual(command(s, b"NOOP"), b"250 OK\r\n")

    def test_a_download_whose_client_reads_nothing_ends_at_once(self):
        # The transfer waits for a client that takes no more bytes, a wait
        # bounded only by the 60 s stall bound. ABOR, and the end of the
        # control connection, end it at once.
        big = self.srv.public / "stalled.bin"
        with open(big, "wb") as f:
            f.truncate(64 * MIB)
        (self.srv.public / "after.txt").write_bytes(b"after")
        for how in ("ABOR", "control closed"):
            with self.subTest(how=how), self.srv.raw() as s:
                command(s, b"USER writer")
                command(s, b"PASS pw")
                address = pasv_address(command(s, b"PASV"))
                with socket.socket() as data:
                    data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    data.settimeout(30)
                    data.connect(address)
                    self.assertEqual(command(s, b"RETR stalled.bin"), b"150 OK\r\n")
                    self.assertTrue(data.recv(4096))
                    time.sleep(0.3)  # the buffers fill up; the transfer waits
                    started = time.monotonic()
                    if how == "ABOR":
                        self.assertEqual(command(s, b"ABOR"), b"250 OK\r\n")
                        self.assertEqual(read_reply(s), b"226 OK\r\n")
                    else:
                        s.shutdown(socket.SHUT_RDWR)
                    # What was in the buffers, then the end of the data.
                    received = 0
                    while chunk := data.recv(1 << 20):
                        received += len(chunk)
                    self.assertLess(time.monotonic() - started, 5.0)
                    self.assertLess(received, 32 * MIB)
                if how == "ABOR":
                    # The next transfer of the connection is not cut short.
                    with socket.create_connection(pasv_address(command(s, b"PASV")),
                                                  timeout=30) as data:
                        self.assertEqual(command(s, b"RETR after.txt"), b"150 OK\r\n")
                        self.assertEqual(data.recv(100), b"after")
                        self.assertEqual(read_reply(s), b"226 OK\r\n")

    def test_a_download_whose_file_shrinks_answers_451(self):
        path = self.srv.public / "shrinks.bin"
        path.write_bytes(b"x" * (64 * MIB))
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            with socket.socket() as data:
                data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                data.settimeout(30)
                data.connect(pasv_address(command(s, b"PASV")))
                self.assertEqual(command(s, b"RETR shrinks.bin"), b"150 OK\r\n")
                self.assertTrue(data.recv(4096))
                os.truncate(path, MIB)
                received = 0
                while chunk := data.recv(1 << 20):
                    received += len(chunk)
                self.assertLess(received, 64 * MIB)
            self.assertEqual(read_reply(s), b"451 Local error in processing.\r\n")
            # A whole download still answers 226.
            with socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30) as data:
                self.assertEqual(command(s, b"RETR shrinks.bin"), b"150 OK\r\n")
                received = 0
                while chunk := data.recv(1 << 20):
                    received += len(chunk)
                self.assertEqual(received, MIB)
            self.assertEqual(read_reply(s), b"226 OK\r\n")

    def test_abort_during_an_upload_keeps_what_came(self):
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            with socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30) as data:
                self.assertEqual(command(s, b"STOR aborted.bin"), b"150 OK\r\n")
                data.sendall(b"first part")
                # The bytes go to a hidden file beside the name until the end.
                deadline = time.monotonic() + 10
                while sum(p.stat().st_size
                          for p in self.srv.public.glob(".aborted.bin.*.hearthtmp")) < 10:
                    self.assertLess(time.monotonic(), deadline, "the bytes never reached the file")
                    time.sleep(0.01)
                self.assertEqual(command(s, b"ABOR"), b"250 OK\r\n")
                self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertEqual((self.srv.public / "aborted.bin").read_bytes(), b"first part")

    def test_upload_paused_and_cut_off(self):
        # A pause of seconds never ends an upload (it once ended after one to
        # two seconds without a byte, keeping the part under the name); only
        # the client's close does, and only then does the file take its name.
        with self.srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            address = pasv_address(command(s, b"PASV"))
            with socket.create_connection(address, timeout=30) as data:
                self.assertEqual(command(s, b"STOR paused.bin"), b"150 OK\r\n")
                data.sendall(b"before the pause, ")
                time.sleep(3)
                self.assertFalse((self.srv.public / "paused.bin").exists())
                data.sendall(b"after it")
            self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertEqual((self.srv.public / "paused.bin").read_bytes(),
                             b"before the pause, after it")
            # A client that vanishes (a reset) leaves nothing under the name,
            # nor a hidden file, and its retry is not refused.
            for attempt in range(2):
                address = pasv_address(command(s, b"PASV"))
                data = socket.create_connection(address, timeout=30)
                self.assertEqual(command(s, b"STOR reset.bin"), b"150 OK\r\n")
                data.sendall(b"partial")
                data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
                data.close()
                self.assertEqual(read_reply(s), b"426 Connection closed; transfer aborted.\r\n")
                self.assertFalse((self.srv.public / "reset.bin").exists())
                self.assertEqual(list(self.srv.public.glob(".reset.bin*")), [])
            # A client whose process ends closes both connections in order:
            # with the control connection gone the upload is no whole one.
            with self.srv.raw() as other:
                command(other, b"USER writer")
                command(other, b"PASS pw")
                data = socket.create_connection(pasv_address(command(other, b"PASV")),
                                                timeout=30)
                self.assertEqual(command(other, b"STOR vanished.bin"), b"150 OK\r\n")
                data.sendall(b"partial")
            data.close()
            deadline = time.monotonic() + 10
            while list(self.srv.public.glob(".vanished.bin*")):
                self.assertLess(time.monotonic(), deadline, "the hidden file stayed")
                time.sleep(0.05)
            self.assertFalse((self.srv.public / "vanished.bin").exists())
            # A name taken while the upload ran: 450, and its bytes go.
            address = pasv_address(command(s, b"PASV"))
            with socket.create_connection(address, timeout=30) as data:
                self.assertEqual(command(s, b"STOR raced.bin"), b"150 OK\r\n")
                data.sendall(b"mine")
                (self.srv.public / "raced.bin").write_bytes(b"theirs")
            self.assertEqual(read_reply(s), b"450 file exists\r\n")
            self.assertEqual((self.srv.public / "raced.bin").read_bytes(), b"theirs")
            self.assertEqual(list(self.srv.public.glob(".raced.bin*")), [])


class WriteFailureTest(unittest.TestCase):
    def test_a_failed_write_answers_451_and_removes_the_file(self):
        srv = FtpHearth()
        # hearthd inherits a file-size limit of 1 MiB.
        soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
        resource.setrlimit(resource.RLIMIT_FSIZE, (MIB, hard))
        try:
            srv.__enter__()
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        self.addCleanup(srv.__exit__, None, None, None)
        with srv.raw() as s:
            command(s, b"USER writer")
            command(s, b"PASS pw")
            address = pasv_address(command(s, b"PASV"))
            with socket.create_connection(address, timeout=30) as data:
                self.assertEqual(command(s, b"STOR big.bin"), b"150 OK\r\n")
                try:
                    data.sendall(b"b" * (4 * MIB))
                except OSError:
                    pass  # the server stopped reading
            self.assertEqual(read_reply(s), b"451 Local error in processing.\r\n")
            self.assertFalse((srv.public / "big.bin").exists())
            # A retry is not refused as an existing file.
            address = pasv_address(command(s, b"PASV"))
            with socket.create_connection(address, timeout=30) as data:
                self.assertEqual(command(s, b"STOR big.bin"), b"150 OK\r\n")
                data.sendall(b"small")
            self.assertEqual(read_reply(s), b"226 OK\r\n")
            self.assertEqual((srv.public / "big.bin").read_bytes(), b"small")


class LargeFileTest(unittest.TestCase):
    def test_restart_beyond_4_gib_in_a_sparse_file(self):
        with FtpHearth() as srv:
            path = srv.public / "sparse.bin"
            offset = 4_500_000_000
            marker = b"hearth beyond four gigabytes" * 100
            with open(path, "wb") as f:
                f.truncate(5 * GIB)
                f.seek(offset)
                f.write(marker)
            with srv.raw() as s:
                command(s, b"USER writer")
                command(s, b"PASS pw")
                self.assertEqual(command(s, b"REST 4500000000"),
                                 b"350 Restarting at 4500000000. Send STORE or RETRIEVE to "
                                 b"initiate transfer.\r\n")
                address = pasv_address(command(s, b"PASV"))
                with socket.create_connection(address, timeout=30) as data:
                    self.assertEqual(command(s, b"RETR sparse.bin"), b"150 OK\r\n")
                    got = b""
                    while len(got) < len(marker) + 16:
                        chunk = data.recv(65536)
                        self.assertTrue(chunk)
                        got += chunk
                    self.assertEqual(got[:len(marker) + 16], marker + b"\0" * 16)
                # Closing the data connection early cuts the download, and
                # the reply says so.
                self.assertEqual(read_reply(s),
                                 b"426 Connection closed; transfer aborted.\r\n")


if __name__ == "__main__":
    unittest.main()
