"""The FTP server through Python's ftplib and plain sockets: login through
conf/forgeauth.txt and the administrator, the command replies, the rights,
and the confinement of paths in the FTP root.

FtpHearth, defined here, is what the other FTP suites start their hearthd
with."""

import base64
import ftplib
import os
import socket
import time
import unittest

from hearth_harness import HOST, HearthServer, format_settings, free_port

FTP_STARTED = "FTPd待機開始"
FTP_FAILED = "FTPd待機に失敗:ポートが既に利用されている可能性があります。"
GREETING = b"220- hearth 20070912  Moonstone 3\r\n220 Please enter your user name.\r\n"
# A user file with every kind of line: a user with rights after "@", a user
# without "@" (read only), and the wildcard line last.
USERS = (b"writer\tpw\t@rwdf\r\n"
         b"deleter\tpw\t@rwd\r\n"
         b"reader\tpw\r\n"
         b"*\t*\t@r\r\n")
ADMIN_PASSWORD = "adminpw"


class FtpHearth:
    """A hearthd whose FTP server is on: conf/serverf.ini with Use 1, a free
    port and the public folder as RootDir; conf/forgeauth.txt from `users`
    (None: no file); UsePassive from `passive`. `settings` go to
    conf/server.ini as with HearthServer."""

    def __init__(self, *, users=USERS, passive=True, settings=None, public=None,
                 ftp_settings=None, admin=True):
        extra = {"UsePassive": 1 if passive else 0}
        if admin:
            extra["AdminPassword"] = base64.b64encode(ADMIN_PASSWORD.encode()).decode()
        extra.update(settings or {})
        self.http = HearthServer(public=public, settings=extra)
        self.public = self.http.public
        self.ftp_port = free_port()
        conf = self.http.base / "conf"
        conf.mkdir(exist_ok=True)
        items = {"Use": 1, "Port": self.ftp_port, "RootDir": os.fsencode(self.public) + b"/"}
        items.update(ftp_settings or {})
        self.ftp_port = int(items["Port"])
        (conf / "serverf.ini").write_bytes(format_settings(items))
        if users is not None:
            (conf / "forgeauth.txt").write_bytes(users)

    def __enter__(self):
        self.http.start()
        self.http.wait_for_log(lambda l: l.kind == "service" and l.message == FTP_STARTED)
        return self

    def __exit__(self, *exc):
        return self.http.__exit__(*exc)

    def client(self, user=None, password="pw", passive=True) -> ftplib.FTP:
        """An ftplib client (names in Shift_JIS), logged in when `user` is
        given."""
        ftp = ftplib.FTP(encoding="cp932")
        ftp.connect(HOST, self.ftp_port, timeout=30)
        ftp.set_pasv(passive)
        if user is not None:
            ftp.login(user, password)
        return ftp

    def raw(self) -> socket.socket:
        """A plain control connection, the greeting read."""
        s = socket.create_connection((HOST, self.ftp_port), timeout=30)
        data = b""
        while not data.endswith(b"Please enter your user name.\r\n"):
            chunk = s.recv(4096)
            if not chunk:
                raise AssertionError(f"closed during the greeting: {data!r}")
            data += chunk
        return s

    def ftp_lines(self, event=None):
        return [l for l in self.http.log_lines()
                if l.kind == "FTP" and (event is None or l.event == event)]


def read_reply(sock) -> bytes:
    """One reply line from a plain socket, CR LF included."""
    data = b""
    while not data.endswith(b"\r\n"):
        chunk = sock.recv(1)
        if not chunk:
            raise AssertionError(f"closed before the reply ended: {data!r}")
        data += chunk
    return data


def command(sock, line: bytes) -> bytes:
    sock.sendall(line + b"\r\n")
    return read_reply(sock)


def close_quietly(ftp):
    """QUIT gets no reply: the connection just closes."""
    try:
        ftp.sock.sendall(b"QUIT\r\n")
    except OSError:
        pass
    ftp.close()


class LoginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def test_greeting_and_replies_byte_for_byte(self):
        with self.srv.raw() as s:
            for line, reply in [
                (b"SYST", b"502 (SYST )\r\n"),
                (b"", b"502 ( )\r\n"),
                (b"FEAT x y", b"502 (FEAT x y)\r\n"),
                (b"NOOP", b"250 OK\r\n"),
                (b"TYPE a", b"200 OK\r\n"),
                (b"TYPE L 8", b"504 Command not implemended for that parameter.\r\n"),
                (b"TYPE A N", b"504 Command not implemended for that parameter.\r\n"),
                (b"REST 100", b"350 Restarting at 100. Send STORE or RETRIEVE to initiate transfer.\r\n"),
                (b"REST x", b"504 Command not implemended for that parameter.\r\n"),
                (b"LIST", b"501 Permission denied.\r\n"),
                (b"CWD /", b"501 Permission denied.\r\n"),
                (b"user reader", b"331 Give me your Password\r\n"),
                (b"pass pw", b"230 Logged in.\r\n"),
                (b"PWD", b'257 "/" is current directory.\r\n'),
                (b"ABOR", b"250 OK\r\n"),
            ]:
                with self.subTest(line=line):
                    self.assertEqual(command(s, line), reply)
            s.sendall(b"QUIT\r\n")
            self.assertEqual(s.recv(100), b"")  # no reply, the connection closes

    def test_greeting_comes_first(self):
        with socket.create_connection((HOST, self.srv.ftp_port), timeout=30) as s:
            data = b""
            while len(data) < len(GREETING):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            self.assertEqual(data, GREETING)

    def test_users_of_the_user_file_and_the_administrator(self):
        cases = [
            ("writer", "pw", "230"), ("deleter", "pw", "230"), ("reader", "pw", "230"),
            ("writer", "PW", "230"),        # falls through to the wildcard line
            ("admin", ADMIN_PASSWORD, "230"),
        ]
        for user, password, code in cases:
            with self.subTest(user=user, password=password):
                ftp = self.srv.client()
                self.assertTrue(ftp.login(user, password).startswith(code))
                close_quietly(ftp)

    def test_bad_password_without_a_wildcard_line(self):
        with FtpHearth(users=b"reader\tpw\r\n\tx\r\n") as srv, srv.raw() as s:
            self.assertEqual(command(s, b"USER reader"), b"331 Give me your Password\r\n")
            self.assertEqual(command(s, b"PASS nope"), b"530 Password not accepted.\r\n")
            self.assertEqual(command(s, b"LIST"), b"501 Permission denied.\r\n")
            # A line with an empty user field never matches empty credentials.
            self.assertEqual(command(s, b"USER"), b"331 Give me your Password\r\n")
            self.assertEqual(command(s, b"PASS x"), b"530 Password not accepted.\r\n")
            self.assertEqual(command(s, b"PASS"), b"530 Password not accepted.\r\n")
            self.assertEqual(command(s, b"USER reader"), b"331 Give me your Password\r\n")
            self.assertEqual(command(s, b"PASS pw"), b"230 Logged in.\r\n")
            # A failed PASS logs the user out again.
            self.assertEqual(command(s, b"PASS bad"), b"530 Password not accepted.\r\n")
            self.assertEqual(command(s, b"PWD"), b"501 Permission denied.\r\n")
            srv.http.wait_for_log(lambda l: l.kind == "FTP" and l.event == "認証", count=5)
            auth = [l.args for l in srv.ftp_lines("認証")]
            self.assertIn(("reader", "×"), auth)
            self.assertIn(("reader", "○"), auth)
            self.assertIn(("PASS",), [l.args for l in srv.ftp_lines("命令")])
            self.assertNotIn(b"nope", srv.http.log_bytes())

    def test_no_user_file_and_an_unusable_one(self):
        with FtpHearth(users=None) as srv:
            ftp = srv.client()
            with self.assertRaises(ftplib.error_perm):
                ftp.login("anyone", "pw")
            self.assertTrue(ftp.login("admin", ADMIN_PASSWORD).startswith("230"))
            close_quietly(ftp)
        srv = FtpHearth(users=None)
        os.mkfifo(srv.http.base / "conf" / "forgeauth.txt")
        with srv:
            ftp = srv.client()
            with self.assertRaises(ftplib.error_perm):
                ftp.login("anyone", "pw")
            close_quietly(ftp)
            # The administrator can see why in the log.
            srv.http.wait_for_log(lambda l: l.kind == "FTP" and l.event == "虫取"
                                  and "forgeauth.txt" in l.args[0])

    def test_password_masked_in_the_log_whatever_its_case(self):
        with self.srv.raw() as s:
            command(s, b"USER reader")
            self.assertEqual(command(s, b"pAsS secret-word"), b"230 Logged in.\r\n")
        self.srv.http.wait_for_log(lambda l: l.kind == "FTP" and l.args == ("pAsS",))
        self.assertNotIn(b"secret-word", self.srv.http.log_bytes())

    def test_a_command_split_over_read_rounds_is_kept(self):
        with self.srv.raw() as s:
            s.sendall(b"NO")
            # Long enough for the server to read the part in rounds that end
            # without a line; the rest comes in a later read.
            time.sleep(0.3)
            s.sendall(b"OP\r\n")
            self.assertEqual(read_reply(s), b"250 OK\r\n")
            s.sendall(b"X" * 1500 + b"\r\nNOOP\r\n")  # overlong: dropped whole
            self.assertEqual(read_reply(s), b"250 OK\r\n")

    def test_passive_mode_off(self):
        with FtpHearth(passive=False) as srv, srv.raw() as s:
            self.assertEqual(command(s, b"PASV"), b"502 (PASV )\r\n")


class RightsAndPathsTest(unittest.TestCase):
    def setUp(self):
        self.srv = FtpHearth().__enter__()
        self.addCleanup(self.srv.__exit__, None, None, None)
        pub = self.srv.public
        (pub / "a" / "b").mkdir(parents=True)
        (pub / "a" / "file.txt").write_bytes(b"x")
        (pub / "hearthauth.txt").write_bytes(b"*\t*\r\n")
        (pub / "a" / "HearthAuth.TXT").write_bytes(b"*\t*\r\n")

    def test_cwd_and_cdup_never_leave_the_root(self):
        with self.srv.raw() as s:
            command(s, b"USER reader")
            command(s, b"PASS pw")
            for line, reply in [
                (b"CWD ..", b'250 "/" is current directory.\r\n'),
                (b"CWD /a/", b'250 "/a" is current directory.\r\n'),
                (b"PWD", b'257 "/a" is current directory.\r\n'),
                (b"CWD b", b'250 "/a/b" is current directory.\r\n'),
                (b"CWD ..\\..", b'250 "/" is current directory.\r\n'),
                (b"CWD ....//", b"501 Permission denied.\r\n"),
                (b"CWD ../../../..", b'250 "/" is current directory.\r\n'),
                (b"CWD a/file.txt", b"501 Permission denied.\r\n"),
                (b"CWD nothing", b"501 Permission denied.\r\n"),
                (b"CWD a\tb", b"501 Permission denied.\r\n"),
                (b"CWD /a/b", b'250 "/a/b" is current directory.\r\n'),
                (b"CDUP", b'250 "/a" is current directory.\r\n'),
                (b"CDUP", b'250 "/" is current directory.\r\n'),
                (b"CDUP", b'250 "/" is current directory.\r\n'),
            ]:
                with self.subTest(line=line):
                    self.assertEqual(command(s, line), reply)

    def test_the_access_file_is_hidden_and_refused(self):
        ftp = self.srv.client("writer")
        for folder in ("/", "/a"):
            ftp.cwd(folder)
            names = ftp.nlst()
            self.assertFalse([n for n in names if "hearthauth" in n.lower()], names)
        ftp.cwd("/")
        os.symlink(self.srv.public / "hearthauth.txt", self.srv.public / "alias.txt")
        for line in ("RETR hearthauth.txt", "RETR a/HEARTHAUTH.txt", "RETR alias.txt",
                     "DELE hearthauth.txt", "DELE a/hearthauth.TXT", "STOR hearthAuth.txt",
                     "MKD b/hearthauth.txt", "RMD hearthauth.txt"):
            with self.subTest(line=line):
                self.assertEqual(self._send(ftp, line), "501 Permission denied.")
        self.assertTrue((self.srv.public / "hearthauth.txt").exists())
        self.assertTrue((self.srv.public / "a" / "HearthAuth.TXT").exists())
        close_quietly(ftp)

    @staticmethod
    def _send(ftp, line):
        ftp.putcmd(line)
        return ftp.getline()

    def test_make_and_remove_with_and_without_the_rights(self):
        pub = self.srv.public
        (pub / "gone.txt").write_bytes(b"x")
        (pub / "full").mkdir()
        (pub / "full" / "x").write_bytes(b"x")
        # reader: read only; deleter: no "f"; writer: every right.
        for user, line, reply in [
            ("reader", "MKD new", "501 Permission denied."),
            ("reader", "DELE gone.txt", "501 Permission denied."),
            ("reader", "RMD a/b", "501 Permission denied."),
            ("deleter", "MKD new", "501 Permission denied."),
            ("writer", "MKD new", '257 "/new" created.'),
            ("writer", "MKD new", "501 Permission denied."),
            ("writer", "MKD no/such", "501 Permission denied."),
            ("deleter", "DELE gone.txt", '257 "/gone.txt" deleted.'),
            ("deleter", "DELE gone.txt", "501 Permission denied."),
            ("deleter", "DELE a", "501 Permission denied."),
            ("deleter", "RMD full", "501 Permission denied."),
            ("deleter", "RMD a/b", '257 "/a/b" deleted.'),
            ("deleter", "RMD /", "501 Permission denied."),
            ("deleter", "RMD new", '257 "/new" deleted.'),
        ]:
            with self.subTest(user=user, line=line):
                ftp = self.srv.client(user)
                self.assertEqual(self._send(ftp, line), reply)
                close_quietly(ftp)
        self.assertFalse((pub / "gone.txt").exists())
        self.assertFalse((pub / "a" / "b").exists())
        self.assertTrue((pub / "full" / "x").exists())


if __name__ == "__main__":
    unittest.main()
