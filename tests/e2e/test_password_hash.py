"""Passwords stored as argon2id hashes: `hearthd --hash-password` makes the
line to paste, a folder's access file and conf/forgeauth.txt check it, and
files with passwords in clear keep working beside it."""

import ftplib
import os
import pathlib
import pty
import select
import subprocess
import tempfile
import unittest

from hearth_harness import HOST, client_env, hearthd_binary
from test_ftp import FtpHearth


def hash_password(password: bytes) -> str:
    out = subprocess.run([str(hearthd_binary()), "--hash-password"], input=password + b"\n",
                         capture_output=True, timeout=60, check=True)
    line = out.stdout.decode("ascii")
    assert line.endswith("\n") and line.count("\n") == 1, line
    return line.strip()


class HashPasswordCommand(unittest.TestCase):
    def test_pipe_gives_one_hash_line(self):
        first = hash_password(b"s3cret")
        second = hash_password(b"s3cret")
        self.assertTrue(first.startswith("$argon2id$"), first)
        self.assertNotEqual(first, second)  # a fresh salt each time
        self.assertNotIn("s3cret", first)

    def test_empty_input_is_refused(self):
        out = subprocess.run([str(hearthd_binary()), "--hash-password"], input=b"",
                             capture_output=True, timeout=60)
        self.assertEqual(out.returncode, 2)
        self.assertEqual(out.stdout, b"")

    def test_terminal_does_not_echo(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(str(hearthd_binary()), [str(hearthd_binary()), "--hash-password"])
        seen = b""
        try:
            seen += read_until(fd, b"Password: ")
            os.write(fd, b"typed-secret\n")
            seen += read_until(fd, b"\n$argon2id$", eof=True)
        finally:
            _, status = os.waitpid(pid, 0)
            os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertIn(b"$argon2id$", seen)
        self.assertNotIn(b"typed-secret", seen)


def read_until(fd, marker, eof=False, timeout=60):
    data = b""
    while marker not in data or eof:
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def curl_status(url, user, password):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-u",
                          f"{user}:{password}", url], capture_output=True, text=True, timeout=60,
                         env=client_env())
    return int(out.stdout)


class HashedAccessFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="hearth-hash-")
        public = pathlib.Path(cls.tmp.name)
        stored = hash_password(b"hashed-pw").encode("ascii")
        users = (b"hasher\t" + stored + b"\t@r\r\n"
                 b"plain\tclear-pw\t@rw\r\n")
        (public / "hearthauth.txt").write_bytes(users)
        (public / "doc.txt").write_bytes(b"doc\r\n")
        # The login delay stays out of the way of the wrong passwords here.
        cls.server = FtpHearth(users=users, public=public, settings={"LoginFailuresBeforeDelay": 0})
        cls.server.__enter__()
        cls.srv = cls.server.http
        cls.stored = stored.decode("ascii")

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        cls.tmp.cleanup()

    def test_http_checks_the_hash(self):
        url = self.srv.url("/doc.txt")
        for user, password, status in (("hasher", "hashed-pw", 200), ("hasher", "wrong", 401),
                                       ("hasher", self.stored, 401),  # the hash is no password
                                       ("plain", "clear-pw", 200), ("plain", "wrong", 401)):
            with self.subTest(user=user, password=password):
                self.assertEqual(curl_status(url, user, password), status)
        self.assertNotIn(b"hashed-pw", self.srv.log_bytes())

    def test_ftp_user_file_checks_the_hash(self):
        for user, password, reply in (("hasher", "hashed-pw", "230"), ("hasher", "wrong", "530"),
                                      ("plain", "clear-pw", "230")):
            with self.subTest(user=user, password=password):
                with ftplib.FTP() as f:
                    f.connect(HOST, self.server.ftp_port, timeout=60)
                    f.sendcmd("USER " + user)
                    try:
                        answer = f.sendcmd("PASS " + password)
                    except ftplib.error_perm as exc:
                        answer = str(exc)
                    self.assertTrue(answer.startswith(reply), answer)

    def test_lftp_logs_in_with_the_hashed_user(self):
        out = subprocess.run(["lftp", "-u", "hasher,hashed-pw", "-p", str(self.server.ftp_port),
                              "-e", "set ftp:passive-mode on; cat doc.txt; bye", HOST],
                             capture_output=True, timeout=60, env=client_env())
        self.assertEqual(out.stdout, b"doc\r\n", out.stderr)


if __name__ == "__main__":
    unittest.main()
