"""Faults: clients that vanish in the middle of a download, an upload, a STOR
and a chat post; a full disk under the public folder, TempDir, conf and the
log; kill -9 in the middle of settings saves; SIGTERM while HTTP and FTP
transfers run. Afterwards descriptors, threads and part files are back where
they were, nothing that is not whole stands under a final name, and the
server goes on serving."""

import base64
import contextlib
import ftplib
import io
import os
import pathlib
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from hearth_harness import HOST, HearthServer, STOPPED_CLEANLY, format_settings, free_port
from test_config import CHANGED, curl, form, settings
from test_ftp import FtpHearth, command, read_reply
from test_ftp_transfer import pasv_address

MIB = 1 << 20
SETTLE_SECONDS = 2.0
STOP_BOUND = 2.0
BOUNDARY = b"faults"
RST = b"\1\0\0\0\0\0\0\0"  # SO_LINGER on with 0 s: close sends a reset


def counts(pid):
    """(open descriptors, threads) of a process."""
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = len(os.listdir(f"/proc/{pid}/task"))
    return fds, threads


def vanish(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, RST)
    sock.close()


def multipart_head(path: bytes, total: int, name=b"big.bin") -> bytes:
    return (b"POST " + path + b" HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + BOUNDARY
            + b"\r\nContent-Length: " + str(total).encode() + b"\r\n\r\n--" + BOUNDARY
            + b'\r\nContent-Disposition: form-data; name="filedata"; filename="' + name
            + b'"\r\nContent-Type: application/octet-stream\r\n\r\n')


def multipart(path: bytes, content: bytes, name=b"big.bin") -> bytes:
    tail = b"\r\n--" + BOUNDARY + b"--\r\n"
    head = multipart_head(path, 0, name)
    body_start = head.index(b"\r\n\r\n") + 4
    body = head[body_start:] + content + tail
    return multipart_head(path, len(body), name) + content + tail


@contextlib.contextmanager
def small_tmpfs(path: pathlib.Path, size: str):
    """A tmpfs of `size` mounted on `path` (made when missing), unmounted on
    every way out."""
    path.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0777", "tmpfs", str(path)],
                   check=True)
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", str(path)], check=False)


def fill(folder: pathlib.Path) -> pathlib.Path:
    """Fills the file system of `folder` to the last byte; the filler's path."""
    filler = folder / ".filler"
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    try:
        for block in (65536, 4096, 1):
            with contextlib.suppress(OSError):
                while os.write(fd, b"\0" * block) == block:
                    pass
    finally:
        os.close(fd)
    return filler


def can_mount():
    if os.geteuid() != 0 or shutil.which("mount") is None:
        return False
    probe = pathlib.Path(tempfile.mkdtemp(prefix="hearth-mount-probe-"))
    try:
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(probe)],
                              capture_output=True)
        if done.returncode != 0:
            return False
        subprocess.run(["umount", str(probe)], check=False)
        return True
    finally:
        shutil.rmtree(probe, ignore_errors=True)


class VanishingClientTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth(settings={"UseChat": 1, "MaxPostSize": 64 * MIB}).__enter__()
        cls.pub = cls.srv.public
        (cls.pub / "big.bin").write_bytes(os.urandom(64 * MIB))
        (cls.pub / "up").mkdir()
        (cls.pub / "up" / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
        (cls.pub / "room.hearthchat").write_bytes(b"")
        cls.pid = cls.srv.http.proc.pid
        # Each kind once, whole, so that the pools hold their workers.
        cls.srv.http.request("GET", "/room.hearthchat")
        cls.srv.http.raw_request(multipart(b"/up/?func=upload", b"warm", b"warm.txt"))
        ftp = cls.srv.client("writer")
        ftp.storbinary("STOR warm.bin", io.BytesIO(b"warm"))
        ftp.close()
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def setUp(self):
        self.before = counts(self.pid)
        self.board = (self.pub / "room.hearthchat").read_bytes()
        self.up = sorted(p.name for p in (self.pub / "up").iterdir())

    def assert_back(self):
        deadline = time.monotonic() + SETTLE_SECONDS
        while True:
            now = counts(self.pid)
            temp = self.srv.http.temp_files()
            if (now[0] <= self.before[0] and now[1] <= self.before[1] and not temp) \
                    or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertLessEqual(now[0], self.before[0], "descriptors")
        self.assertLessEqual(now[1], self.before[1], "threads")
        self.assertEqual(temp, [], "part files in TempDir")
        self.assertEqual(sorted(p.name for p in (self.pub / "up").iterdir()), self.up)
        self.assertEqual((self.pub / "room.hearthchat").read_bytes(), self.board)
        status, _, body = self.srv.http.request("GET", "/room.hearthchat")
        self.assertEqual(status, 200)

    def test_mid_download(self):
        s = self.srv.http.connect()
        s.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
        s.recv(65536)
        vanish(s)
        self.assert_back()

    def test_mid_upload(self):
        s = self.srv.http.connect()
        s.sendall(multipart_head(b"/up/?func=upload", 16 * MIB) + b"u" * MIB)
        time.sleep(0.2)
        vanish(s)
        self.assert_back()

    def test_mid_stor(self):
        s = self.srv.raw()
        command(s, b"USER writer")
        command(s, b"PASS pw")
        data = socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30)
        self.assertEqual(command(s, b"STOR up/cut.bin"), b"150 OK\r\n")
        data.sendall(b"s" * MIB)
        time.sleep(0.2)
        vanish(data)
        vanish(s)
        self.assert_back()
        self.assertFalse((self.pub / "up" / "cut.bin").exists())

    def test_mid_stor_the_control_connection_alone_vanishes(self):
        s = self.srv.raw()
        command(s, b"USER writer")
        command(s, b"PASS pw")
        data = socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30)
        self.assertEqual(command(s, b"STOR up/half.bin"), b"150 OK\r\n")
        data.sendall(b"h" * MIB)
        time.sleep(0.2)
        vanish(s)  # the data connection stays open, and silent
        deadline = time.monotonic() + SETTLE_SECONDS
        while (self.pub / "up" / "half.bin").exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse((self.pub / "up" / "half.bin").exists())
        data.close()
        self.assert_back()

    def test_mid_chat_post(self):
        s = self.srv.http.connect()
        body = b"chatname=cut&chatmessage=" + b"m" * 900
        s.sendall(b"POST /room.hearthchat HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded"
                  b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body[:100])
        time.sleep(0.2)
        vanish(s)
        self.assert_back()


@unittest.skipUnless(can_mount(), "needs root and tmpfs mounts")
class FullDiskTest(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-full-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def start(self, srv):
        srv.__enter__()
        self.addCleanup(srv.__exit__, None, None, None)
        return srv

    def test_a_full_public_folder(self):
        public = self.root / "public"
        with small_tmpfs(public, "4m"):
            (public / "keep.bin").write_bytes(b"k" * MIB)
            (public / "room.hearthchat").write_bytes(b"")
            (public / "hearthauth.txt").write_bytes(b"*\t*\t@rwu\r\n")
            srv = self.start(FtpHearth(public=public, settings={"UseChat": 1, "MaxPostSize": 64 * MIB}))
            fill(public)
            # Upload: an error answer, no file under its name, TempDir clean.
            answer = srv.http.raw_request(multipart(b"/?func=upload", b"x" * (2 * MIB), b"new.bin"))
            self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:200])
            self.assertFalse((public / "new.bin").exists())
            # STOR: 451 and nothing left.
            with srv.raw() as s:
                command(s, b"USER writer")
                command(s, b"PASS pw")
                with socket.create_connection(pasv_address(command(s, b"PASV")), timeout=30) as data:
                    self.assertEqual(command(s, b"STOR stored.bin"), b"150 OK\r\n")
                    with contextlib.suppress(OSError):
                        data.sendall(b"s" * (2 * MIB))
                self.assertEqual(read_reply(s), b"451 Local error in processing.\r\n")
            self.assertFalse((public / "stored.bin").exists())
            # Chat: the post is refused and leaves no torn line.
            status, _, page = srv.http.request(
                "POST", "/room.hearthchat", headers={"Content-Type": "application/x-www-form-urlencoded"},
                body=b"chatname=a&chatmessage=" + b"m" * 2000)
            self.assertEqual((public / "room.hearthchat").read_bytes(), b"")
            # Downloads go on.
            status, _, body = srv.http.request("GET", "/keep.bin")
            self.assertEqual((status, len(body)), (200, MIB))
            srv.http.wait_for_connections(count=3)
            self.assertEqual(srv.http.temp_files(), [])

    def test_a_full_temp_dir(self):
        temp = self.root / "temp"
        with small_tmpfs(temp, "1m"):
            srv = self.start(HearthServer(settings={"TempDir": os.fsencode(temp) + b"/",
                                                    "MaxPostSize": 64 * MIB}))
            (srv.public / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
            answer = srv.raw_request(multipart(b"/?func=upload", b"t" * (4 * MIB), b"big.bin"))
            self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:200])
            self.assertFalse((srv.public / "big.bin").exists())
            # The part files go once the answer is out.
            deadline = time.monotonic() + SETTLE_SECONDS
            while list(temp.iterdir()) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual([p.name for p in temp.iterdir()], [])
            # A small one still goes through.
            answer = srv.raw_request(multipart(b"/?func=upload", b"small", b"small.txt"))
            self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:200])
            self.assertEqual((srv.public / "small.txt").read_bytes(), b"small")

    def test_a_full_conf_folder_keeps_the_settings_file_whole(self):
        srv = HearthServer(settings=settings())
        conf = srv.base / "conf"
        srv.write_settings()
        old = srv.settings_path.read_bytes()
        shutil.copytree(conf, self.root / "conf-copy")
        with small_tmpfs(conf, "64k"):
            for f in (self.root / "conf-copy").iterdir():
                shutil.copyfile(f, conf / f.name)
            self.start(srv)
            old = srv.settings_path.read_bytes()
            names = sorted(p.name for p in conf.iterdir())
            filler = fill(conf)
            page = curl(srv, "--data", form(srv).replace("maxfilelist=1000", "maxfilelist=77"))
            self.assertNotIn(CHANGED, page)
            self.assertEqual(srv.settings_path.read_bytes(), old)
            # Nothing beside it either: the new text was never put in place.
            self.assertEqual(sorted(p.name for p in conf.iterdir() if p != filler), names)
            filler.unlink()
            self.assertIn(CHANGED, curl(srv, "--data", form(srv).replace("maxfilelist=1000", "maxfilelist=77")))
            self.assertEqual(srv.setting("MaxFilelist"), b"77")

    def test_log_lines_resume_when_space_returns(self):
        srv = HearthServer()
        log = srv.base / "log"
        with small_tmpfs(log, "64k"):
            self.start(srv)
            (srv.public / "f.txt").write_bytes(b"f")
            (srv.public / "after.txt").write_bytes(b"a")
            filler = fill(log)
            size = srv.log_path.stat().st_size
            for _ in range(20):
                status, _, body = srv.request("GET", "/f.txt")
                self.assertEqual((status, body), (200, b"f"))
            # What fits of the log goes in as whole lines, the rest not at all.
            full = srv.log_path.read_bytes()
            self.assertTrue(full.endswith(b"\r\n"))
            for line in full[:-2].split(b"\r\n"):
                self.assertTrue(line.startswith((b"HTTP\t", b"FTP\t")) or b"\t" in line, line)
            size = len(full)
            filler.unlink()
            srv.request("GET", "/after.txt")
            srv.wait_for_log(lambda l: l.kind == "HTTP" and l.event == "場所" and "after" in l.raw)
            raw = srv.log_path.read_bytes()
            self.assertTrue(raw.endswith(b"\r\n"))
            self.assertGreater(len(raw), size)


class KillDuringSavesTest(unittest.TestCase):
    SAVES = 200

    def test_kill_9_leaves_the_old_or_the_new_file_whole(self):
        srv = HearthServer(settings=settings())
        srv.start()
        self.addCleanup(srv.close)
        # After a first save the file has its whole set of lines; every
        # later one has as many, only a value changes.
        self.assertIn(CHANGED, curl(srv, "--data", form(srv)))
        lines = srv.settings_path.read_bytes().count(b"\r\n")
        stop = threading.Event()
        torn = []

        def whole(data):
            return data.endswith(b"\r\n") and data.count(b"\r\n") == lines

        def read_all_the_time():
            while not stop.is_set():
                with contextlib.suppress(FileNotFoundError):
                    data = srv.settings_path.read_bytes()
                    if not whole(data):
                        torn.append(data)

        reader = threading.Thread(target=read_all_the_time)
        reader.start()
        kill_at = random.Random(7).randint(self.SAVES // 4, self.SAVES * 3 // 4)
        try:
            for i in range(self.SAVES):
                if i == kill_at:
                    threading.Timer(random.Random(i).uniform(0, 0.02), srv.proc.kill).start()
                try:
                    curl(srv, "--data", form(srv).replace("maxfilelist=1000", f"maxfilelist={1000 + i}"))
                except subprocess.CalledProcessError:
                    break  # the server is gone
        finally:
            stop.set()
            reader.join()
        srv.proc.wait(10)
        self.assertEqual(torn, [])
        self.assertTrue(whole(srv.settings_path.read_bytes()))
        values = [v for k, v in srv.read_settings() if k == "MaxFilelist"]
        self.assertEqual(len(values), 1)
        self.assertIn(int(values[0]), range(1000, 1000 + self.SAVES))
        # It starts again on what it left.
        srv.restart()
        self.assertEqual(srv.request("GET", "/")[0], 200)
        srv.stop()


class StopDuringTransfersTest(unittest.TestCase):
    def test_sigterm_with_http_and_ftp_transfers_running(self):
        srv = FtpHearth()
        srv.__enter__()
        self.addCleanup(srv.__exit__, None, None, None)
        (srv.public / "big.bin").write_bytes(b"b" * (64 * MIB))
        # An HTTP download and an FTP RETR that read slowly, and an FTP STOR
        # that goes on sending.
        http = srv.http.connect()
        http.sendall(b"GET /big.bin HTTP/1.0\r\n\r\n")
        http.recv(65536)
        ftp_retr = srv.client("writer")
        retr = ftp_retr.transfercmd("RETR big.bin")
        retr.recv(65536)
        ftp_stor = srv.client("writer")
        stor = ftp_stor.transfercmd("STOR incoming.bin")
        sending = threading.Event()

        def send():
            with contextlib.suppress(OSError):
                while True:
                    stor.sendall(b"i" * 65536)
                    sending.set()

        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        sending.wait(10)
        started = time.monotonic()
        srv.http.send_signal(signal.SIGTERM)
        code = srv.http.wait_exit()
        elapsed = time.monotonic() - started
        for s in (http, retr, stor):
            s.close()
        ftp_retr.close()
        ftp_stor.close()
        self.assertEqual(code, 0)
        self.assertLess(elapsed, STOP_BOUND)
        # A restart serves at once, HTTP and FTP alike.
        srv.http.restart()
        status, _, body = srv.http.request("GET", "/big.bin")
        self.assertEqual((status, len(body)), (200, 64 * MIB))
        srv.http.wait_for_log(lambda l: l.kind == "service" and l.message == "FTPd待機開始", count=2)
        ftp = srv.client("writer")
        self.assertIn("big.bin", ftp.nlst())
        ftp.close()


if __name__ == "__main__":
    unittest.main()
