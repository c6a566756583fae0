"""Downloads through real clients: every kind of entry, validators and
conditional requests, ranges, resumed and multi-connection downloads, a
sparse file beyond 4 GiB, files held by a writer, and a file that shrinks
under the transfer. The service stopping in the middle of a download is
tested with the rest of the lifecycle, in test_service."""

import calendar
import email.utils
import fcntl
import hashlib
import os
import pathlib
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from hearth_harness import HOST, HearthServer, client_env, read_head

MIB = 1 << 20
GIB = 1 << 30
CLIENT_TIMEOUT = 120

# The file fields of a download, in wire order; "Content-Range" only in a 206.
FILE_FIELDS = ["Cache-Control", "Last-Modified", "Etag", "Content-Type", "Accept-Ranges",
               "Content-Disposition"]
CLOSING_FIELDS = ["Date", "Server", "Connection"]
SERVER_NAME = "hearth 20070912  Moonstone 3"

# The 1000-byte file has a fixed write time, so its tag is known.
SMALL_MTIME = calendar.timegm((2024, 1, 1, 12, 0, 0))
SMALL_TAG = "20240101120000"
SMALL_DATE = "Mon, 01 Jan 2024 12:00:00 GMT"
SMALL_DATE_EARLIER = "Mon, 01 Jan 2024 11:59:59 GMT"

JAPANESE_NAME = "予定表.txt"          # 表 ends in the byte 0x5C in Shift_JIS
OUTSIDE_SJIS_NAME = "café☕.txt"      # no Shift_JIS form: linked by its UTF-8 bytes

SPARSE_SIZE = 5 * GIB
SPARSE_FROM = 4831838208             # 4.5 GiB
SPARSE_HEAD = 1 * MIB                # random bytes written at SPARSE_FROM
SPARSE_TAIL = 64 * 1024              # random bytes at the end of the file


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            h.update(block)
    return h.hexdigest()


def run_client(args, **kwargs):
    return subprocess.run(args, env=client_env(), stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=CLIENT_TIMEOUT, check=True, **kwargs)


def curl(*args):
    return run_client(["curl", "-q", "-sS", "-f", *args])


def wget(*args):
    return run_client(["wget", "-q", "--no-config", *args])


def header_pairs(raw_head: bytes):
    """The fields of a raw response head as (name, value bytes), wire order."""
    lines = raw_head.split(b"\r\n")
    pairs = []
    for line in lines[1:]:
        if not line:
            break
        name, _, value = line.partition(b":")
        pairs.append((name.decode("ascii"), value.lstrip(b" ")))
    return lines[0], pairs


def last_response_head(header_dump: bytes):
    """The last response head of a curl -D dump (it holds one per response)."""
    heads = [h for h in header_dump.split(b"\r\n\r\n") if h.startswith(b"HTTP/")]
    return heads[-1] + b"\r\n\r\n"


def disposition(name_bytes: bytes, disk_name: str = "") -> bytes:
    """The field for a name as sent; one with bytes above 0x7F also carries
    the disk name's UTF-8 form as filename*, before filename."""
    value = b'filename="' + name_bytes + b'"'
    if any(b > 0x7F for b in name_bytes):
        value = b"filename*=UTF-8''" + urllib.parse.quote(
            disk_name, safe="!#$&+-.^_`|~").encode("ascii") + b"; " + value
    return b"inline; " + value


def lock_bytes(lock_type):
    """A struct flock for the whole file (x86-64/aarch64 layout), l_pid 0."""
    return struct.pack("hhqqi4x", lock_type, os.SEEK_SET, 0, 0, 0)


class RawResponse:
    """A response read from a plain socket: status line, fields in wire order,
    and the body bytes that arrived before the server closed."""

    def __init__(self, sock, first_body_bytes=None):
        head, rest = read_head(sock)
        self.status_line, self.fields = header_pairs(head + b"\r\n\r\n")
        self.status = int(self.status_line.split(b" ")[1])
        self.body_start = rest

    def field(self, name):
        for n, v in self.fields:
            if n.lower() == name.lower():
                return v
        return None


class CuttingRelay:
    """A one-connection TCP relay to hearthd that passes the request on and
    closes both sides once `cut_after` bytes of the answer went through."""

    def __init__(self, port, cut_after):
        self.target = port
        self.cut_after = cut_after
        self.listener = socket.create_server((HOST, 0))
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._run, daemon=True)

    def url(self, path):
        return f"http://{HOST}:{self.port}{path}"

    def _run(self):
        self.listener.settimeout(CLIENT_TIMEOUT)
        client, _ = self.listener.accept()
        with client, socket.create_connection((HOST, self.target)) as upstream:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = client.recv(65536)
                if not chunk:
                    return
                request += chunk
            upstream.sendall(request)
            passed = 0
            while passed < self.cut_after:
                chunk = upstream.recv(min(65536, self.cut_after - passed))
                if not chunk:
                    break
                client.sendall(chunk)
                passed += len(chunk)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.thread.join(CLIENT_TIMEOUT)
        self.listener.close()
        return False


class DownloadTest(unittest.TestCase):
    """One hearthd over a fixture folder; every test only reads it, except the
    ones that make and remove files of their own."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = pathlib.Path(tempfile.mkdtemp(prefix="hearth-download-"))
        public = cls.tmp / "public"
        outside = cls.tmp / "outside"
        public.mkdir()
        outside.mkdir()
        cls.public = public

        cls.big = public / "big.bin"
        cls.big.write_bytes(os.urandom(4 * MIB + 12345))
        cls.big_sha = sha256_file(cls.big)

        cls.small = public / "small.txt"
        cls.small_data = bytes((i * 7 + 3) % 251 for i in range(1000))
        cls.small.write_bytes(cls.small_data)
        os.utime(cls.small, (SMALL_MTIME, SMALL_MTIME))

        (public / JAPANESE_NAME).write_bytes(os.urandom(30000))
        (public / OUTSIDE_SJIS_NAME).write_bytes(os.urandom(20481))
        (public / "sub").mkdir()
        (public / "sub" / "index.html").write_bytes(b"<html><body>default page</body></html>\n")
        (outside / "target.bin").write_bytes(os.urandom(15000))
        os.symlink(outside / "target.bin", public / "linked.bin")
        (public / "board.hearthchat").write_bytes("12:00\tだれか\tこんにちは\r\n".encode("cp932"))

        cls.sparse = public / "sparse.bin"
        cls.sparse_head = os.urandom(SPARSE_HEAD)
        cls.sparse_tail = os.urandom(SPARSE_TAIL)
        with open(cls.sparse, "wb") as f:
            f.truncate(SPARSE_SIZE)
            f.seek(SPARSE_FROM)
            f.write(cls.sparse_head)
            f.seek(SPARSE_SIZE - SPARSE_TAIL)
            f.write(cls.sparse_tail)
        cls.sparse_ok = os.stat(cls.sparse).st_blocks * 512 < 64 * MIB

        cls.srv = HearthServer(public=public)
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        try:
            code = cls.srv.stop()
            assert code == 0, f"hearthd exit code {code}"
        finally:
            cls.srv.close()
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="client-", dir=self.tmp))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def names(self, headers):
        return [n for n, _ in headers]

    def value(self, headers, name):
        values = [v for n, v in headers if n.lower() == name.lower()]
        self.assertEqual(len(values), 1, f"{name} in {headers}")
        return values[0]

    # --- every kind of entry ---

    def test_every_kind_of_entry_with_curl_and_wget(self):
        style = self.srv.base / "spfiles" / "style.css"
        entries = [
            # (request path, file on disk, Content-Disposition name bytes or None)
            ("/big.bin", self.big, b"big.bin"),
            ("/" + JAPANESE_NAME, self.public / JAPANESE_NAME, JAPANESE_NAME.encode("cp932")),
            ("/" + OUTSIDE_SJIS_NAME, self.public / OUTSIDE_SJIS_NAME,
             OUTSIDE_SJIS_NAME.encode("utf-8")),
            ("/sub/", self.public / "sub" / "index.html", b"index.html"),
            ("/hearth.spfile.style", style, b"style.css"),
            ("/linked.bin", self.tmp / "outside" / "target.bin", None),
            ("/board.hearthchat", self.public / "board.hearthchat", b"board.hearthchat"),
        ]
        for path, disk, name in entries:
            expected = disk.read_bytes()
            with self.subTest(client="curl", path=path):
                out, dump = self.work / "curl.out", self.work / "curl.head"
                curl("-D", str(dump), "-o", str(out), self.srv.url(path))
                self.assertEqual(out.read_bytes(), expected)
                status, fields = header_pairs(dump.read_bytes())
                self.assertEqual(status, b"HTTP/1.1 200 OK")
                self.assertEqual(self.names(fields), FILE_FIELDS + ["Content-Length"] + CLOSING_FIELDS)
                self.assertEqual(dict(fields)["Content-Length"], str(len(expected)).encode())
                if name is not None:
                    self.assertEqual(dict(fields)["Content-Disposition"], disposition(name, disk.name))
            with self.subTest(client="wget", path=path):
                out = self.work / "wget.out"
                wget("-O", str(out), self.srv.url(path))
                self.assertEqual(out.read_bytes(), expected)

    def test_content_types_come_from_the_mime_table(self):
        for path, mime in [("/small.txt", "text/plain"), ("/sub/", "text/html"),
                           ("/hearth.spfile.style", "text/css"),
                           ("/board.hearthchat", "application/octet-stream")]:
            with self.subTest(path=path):
                status, headers, _ = self.srv.request("HEAD", path)
                self.assertEqual(status, 200)
                self.assertEqual(self.value(headers, "Content-Type"), mime)

    # --- the fields of an answer ---

    def test_full_answer_fields_in_order(self):
        status, headers, body = self.srv.request("GET", "/small.txt")
        self.assertEqual(status, 200)
        self.assertEqual(body, self.small_data)
        self.assertEqual(self.names(headers), FILE_FIELDS + ["Content-Length"] + CLOSING_FIELDS)
        expected = {
            "Cache-Control": "private",
            "Last-Modified": SMALL_DATE,
            "Etag": SMALL_TAG,
            "Content-Type": "text/plain",
            "Accept-Ranges": "bytes",
            "Content-Disposition": 'inline; filename="small.txt"',
            "Content-Length": "1000",
            "Server": SERVER_NAME,
            "Connection": "close",
        }
        self.assertEqual({n: v for n, v in headers if n in expected}, expected)
        date = email.utils.parsedate_to_datetime(self.value(headers, "Date"))
        self.assertLess(abs(date.timestamp() - time.time()), 300)

    def test_head_sends_every_field_and_no_body(self):
        raw = self.srv.raw_request(b"HEAD /small.txt HTTP/1.1\r\nHost: x\r\n\r\n")
        head, sep, body = raw.partition(b"\r\n\r\n")
        self.assertTrue(sep)
        self.assertEqual(body, b"")
        status, fields = header_pairs(head + sep)
        self.assertEqual(status, b"HTTP/1.1 200 OK")
        self.assertEqual(self.names(fields), FILE_FIELDS + ["Content-Length"] + CLOSING_FIELDS)
        self.assertEqual(dict(fields)["Content-Length"], b"1000")
        self.assertEqual(dict(fields)["Etag"], SMALL_TAG.encode())

    # --- ranges ---

    def test_first_hundred_bytes(self):
        status, headers, body = self.srv.request("GET", "/small.txt", {"Range": "bytes=0-99"})
        self.assertEqual(status, 206)
        self.assertEqual(self.names(headers),
                         FILE_FIELDS + ["Content-Range", "Content-Length"] + CLOSING_FIELDS)
        self.assertEqual(self.value(headers, "Content-Range"), "bytes 0-99/1000")
        self.assertEqual(self.value(headers, "Content-Length"), "100")
        self.assertEqual(body, self.small_data[:100])
        self.srv.wait_for_log(lambda l: l.event == "範囲" and l.args == ("0", "99", "100"))

    def test_ranges_inside_the_file(self):
        for value, first, last in [("bytes=500-", 500, 999), ("bytes=900-5000", 900, 999),
                                   ("bytes=600-100", 600, 999), ("bytes=0-0,5-9", 0, 0),
                                   ("BYTES=1-2", 1, 2), ("bytes=999-", 999, 999)]:
            with self.subTest(range=value):
                status, headers, body = self.srv.request("GET", "/small.txt", {"Range": value})
                self.assertEqual(status, 206)
                self.assertEqual(self.value(headers, "Content-Range"), f"bytes {first}-{last}/1000")
                self.assertEqual(self.value(headers, "Content-Length"), str(last - first + 1))
                self.assertEqual(body, self.small_data[first:last + 1])

    def test_ranges_that_give_the_whole_file(self):
        # Other units, suffix ranges, bad positions, and ranges that start at
        # or past the end: 200 with every byte, never a negative length.
        for value in ["items=0-9", "bytes=-500", "bytes=x-9", "bytes=1000-", "bytes=1000-1000",
                      "bytes=5000-6000", ""]:
            with self.subTest(range=value):
                fields = {"Range": value} if value else {}
                status, headers, body = self.srv.request("GET", "/small.txt", fields)
                self.assertEqual(status, 200)
                self.assertNotIn("Content-Range", self.names(headers))
                self.assertEqual(self.value(headers, "Content-Length"), "1000")
                self.assertEqual(body, self.small_data)

    def test_empty_file_with_a_range(self):
        empty = self.public / "empty.txt"
        empty.write_bytes(b"")
        try:
            status, headers, body = self.srv.request("GET", "/empty.txt", {"Range": "bytes=0-"})
            self.assertEqual(status, 200)
            self.assertEqual(self.value(headers, "Content-Length"), "0")
            self.assertEqual(body, b"")
        finally:
            empty.unlink()

    def test_sparse_file_read_from_four_and_a_half_gib(self):
        if not self.sparse_ok:
            self.skipTest("the temporary file system does not keep sparse files")
        length = SPARSE_SIZE - SPARSE_FROM
        dump = self.work / "head"
        got = hashlib.sha256()
        count = 0
        with subprocess.Popen(
                ["curl", "-q", "-sS", "-f", "-D", str(dump), "-H", f"Range: bytes={SPARSE_FROM}-",
                 self.srv.url("/sparse.bin")],
                env=client_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE) as proc:
            for block in iter(lambda: proc.stdout.read(MIB), b""):
                got.update(block)
                count += len(block)
            self.assertEqual(proc.wait(CLIENT_TIMEOUT), 0)
        status, fields = header_pairs(dump.read_bytes())
        self.assertEqual(status, b"HTTP/1.1 206 Partial Content")
        fields = dict(fields)
        self.assertEqual(fields["Content-Range"],
                         f"bytes {SPARSE_FROM}-{SPARSE_SIZE - 1}/{SPARSE_SIZE}".encode())
        self.assertEqual(fields["Content-Length"], str(length).encode())
        self.assertEqual(count, length)
        want = hashlib.sha256(self.sparse_head)
        zeros = bytes(MIB)
        gap = length - SPARSE_HEAD - SPARSE_TAIL
        for _ in range(gap // MIB):
            want.update(zeros)
        want.update(bytes(gap % MIB))
        want.update(self.sparse_tail)
        self.assertEqual(got.hexdigest(), want.hexdigest())
        self.srv.wait_for_log(lambda l: l.event == "範囲" and l.args[:1] == ("4,831,838,208",))

    # --- resumed and parallel downloads ---

    def test_curl_resumes_after_a_ranged_start(self):
        out = self.work / "big.bin"
        curl("-r", f"0-{MIB - 1}", "-o", str(out), self.srv.url("/big.bin"))
        self.assertEqual(out.stat().st_size, MIB)
        curl("-C", "-", "-o", str(out), self.srv.url("/big.bin"))
        self.assertEqual(sha256_file(out), self.big_sha)

    def test_curl_resumes_an_interrupted_transfer(self):
        # The first transfer runs through a relay that cuts the connection
        # after part of the body, as a dropped line would.
        out = self.work / "big.bin"
        with CuttingRelay(self.srv.port, cut_after=MIB + 4321) as relay:
            first = subprocess.run(["curl", "-q", "-sS", "-o", str(out), relay.url("/big.bin")],
                                   env=client_env(), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=CLIENT_TIMEOUT)
        self.assertEqual(first.returncode, 18, first.stderr)  # partial file
        partial = out.stat().st_size
        self.assertGreater(partial, 0)
        self.assertLess(partial, self.big.stat().st_size)
        curl("-C", "-", "-o", str(out), self.srv.url("/big.bin"))
        self.assertEqual(sha256_file(out), self.big_sha)
        self.srv.wait_for_log(lambda l: l.event == "範囲" and l.args[:1] == (f"{partial:,}",))

    def test_wget_continues_a_partial_file(self):
        out = self.work / "big.bin"
        out.write_bytes(self.big.read_bytes()[:MIB + 777])
        wget("-c", "-P", str(self.work), self.srv.url("/big.bin"))
        self.assertEqual(sha256_file(out), self.big_sha)

    def test_aria2c_with_four_connections(self):
        before = len([l for l in self.srv.log_lines() if l.event == "範囲"])
        run_client(["aria2c", "-q", "--no-conf", "-x4", "-s4", "-k1M", "--file-allocation=none",
                    "--allow-overwrite=true", "--auto-file-renaming=false",
                    "-d", str(self.work), "-o", "big.bin", self.srv.url("/big.bin")])
        self.assertEqual(sha256_file(self.work / "big.bin"), self.big_sha)
        # The pieces after the first came as ranges of their own.
        self.srv.wait_for_log(lambda l: l.event == "範囲", count=before + 3)

    # --- validators and conditional requests ---

    def test_conditional_requests(self):
        cases = [
            # (fields, status, body expected)
            ({"If-None-Match": SMALL_TAG}, 304, b""),
            ({"If-None-Match": "*"}, 304, b""),
            ({"If-None-Match": f'"{SMALL_TAG}"'}, 200, self.small_data),
            ({"If-None-Match": "20000101000000"}, 200, self.small_data),
            ({"If-Match": SMALL_TAG}, 200, self.small_data),
            ({"If-Match": "*"}, 200, self.small_data),
            ({"If-Match": "20000101000000"}, 412, None),
            ({"If-Modified-Since": SMALL_DATE}, 304, b""),
            ({"If-Modified-Since": SMALL_DATE_EARLIER}, 200, self.small_data),
            ({"If-Modified-Since": "Monday, 01-Jan-24 12:00:00 GMT"}, 304, b""),
            ({"If-Modified-Since": "not a date"}, 200, self.small_data),
            ({"If-None-Match": "20000101000000", "If-Modified-Since": SMALL_DATE}, 200,
             self.small_data),
            ({"If-Unmodified-Since": SMALL_DATE}, 200, self.small_data),
            ({"If-Unmodified-Since": SMALL_DATE_EARLIER}, 412, None),
        ]
        for fields, want_status, want_body in cases:
            with self.subTest(fields=fields):
                status, headers, body = self.srv.request("GET", "/small.txt", fields)
                self.assertEqual(status, want_status)
                if want_body is not None:
                    self.assertEqual(body, want_body)
                else:
                    self.assertIn(b"412 Precondition Failed", body)
                if status in (304, 412):
                    # The file's fields, then the status page's type.
                    self.assertEqual(self.names(headers)[:6], FILE_FIELDS)
                    self.assertEqual(headers[-4], ("Content-Type", "text/html;charset=Shift_JIS"))
                    self.assertNotIn("Content-Length", self.names(headers))
                    tags = [v for n, v in headers if n == "Etag"]
                    repeated = "If-Match" in fields or "If-None-Match" in fields
                    self.assertEqual(tags, [SMALL_TAG] * (2 if repeated else 1))

    def test_not_modified_head_has_no_body(self):
        raw = self.srv.raw_request(
            f"GET /small.txt HTTP/1.1\r\nIf-None-Match: {SMALL_TAG}\r\n\r\n".encode())
        head, sep, body = raw.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 304 Not Modified\r\n"))
        self.assertEqual(body, b"")

    def test_tag_follows_the_write_time(self):
        path = self.public / "changing.txt"
        path.write_bytes(b"one")
        os.utime(path, (SMALL_MTIME, SMALL_MTIME))
        try:
            _, headers, _ = self.srv.request("GET", "/changing.txt")
            self.assertEqual(self.value(headers, "Etag"), SMALL_TAG)
            os.utime(path, (SMALL_MTIME + 61, SMALL_MTIME + 61))
            status, headers, body = self.srv.request("GET", "/changing.txt",
                                                     {"If-None-Match": SMALL_TAG})
            self.assertEqual(status, 200)
            self.assertEqual(body, b"one")
            self.assertEqual(self.value(headers, "Etag"), "20240101120101")
        finally:
            path.unlink()

    # --- sharing ---

    def test_file_held_by_a_writer_gives_409(self):
        path = self.public / "locked.txt"
        path.write_bytes(b"being written")
        locks = {
            "posix lockf": lambda fd: fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB),
            "open file description": lambda fd: fcntl.fcntl(
                fd, fcntl.F_OFD_SETLK, lock_bytes(fcntl.F_WRLCK)),
        }
        try:
            for kind, take in locks.items():
                with self.subTest(lock=kind):
                    fd = os.open(path, os.O_RDWR)
                    try:
                        # The answer of the last request may still hold its
                        # reader's lock for a moment after its last byte.
                        deadline = time.monotonic() + 10
                        while True:
                            try:
                                take(fd)
                                break
                            except OSError:
                                if time.monotonic() > deadline:
                                    raise
                                time.sleep(0.01)
                        status, headers, body = self.srv.request("GET", "/locked.txt")
                        self.assertEqual(status, 409)
                        self.assertEqual(self.names(headers), ["Content-Type"] + CLOSING_FIELDS)
                        self.assertIn(b"409 Conflict", body)
                    finally:
                        os.close(fd)
                    status, _, body = self.srv.request("GET", "/locked.txt")
                    self.assertEqual((status, body), (200, b"being written"))
        finally:
            path.unlink()

    def test_readers_share_a_file(self):
        fd = os.open(self.small, os.O_RDONLY)
        try:
            fcntl.fcntl(fd, fcntl.F_OFD_SETLK, lock_bytes(fcntl.F_RDLCK))
            status, _, body = self.srv.request("GET", "/small.txt")
            self.assertEqual((status, body), (200, self.small_data))
        finally:
            os.close(fd)

    def test_file_that_shrinks_ends_the_connection_without_a_page(self):
        path = self.public / "shrinking.bin"
        size = 64 * MIB
        with open(path, "wb") as f:
            f.truncate(size)   # zeros: any status page would show as other bytes
        try:
            with self.srv.connect(timeout=30) as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024)
                s.sendall(b"GET /shrinking.bin HTTP/1.1\r\n\r\n")
                resp = RawResponse(s)
                self.assertEqual(resp.status, 200)
                self.assertEqual(resp.field("Content-Length"), str(size).encode())
                body = bytearray(resp.body_start)
                while len(body) < 64 * 1024:
                    body += s.recv(65536)
                os.truncate(path, 0)
                while True:
                    chunk = s.recv(1 << 16)
                    if not chunk:
                        break
                    body += chunk
            self.assertLess(len(body), size)
            self.assertEqual(body.count(0), len(body), "bytes other than the file's were sent")
            # The connection ended with its disconnect line and no second result.
            def shrinking():
                return [g for g in self.srv.connections()
                        if any(l.event == "場所" and l.args[:1] == ("/shrinking.bin",)
                               for l in g)]
            self.srv.wait_for_log(lambda l: any(g[-1].event == "切断" for g in shrinking()))
            group, = shrinking()
            self.assertEqual([l.status for l in group if l.event == "結果"], [200])
        finally:
            path.unlink()


if __name__ == "__main__":
    unittest.main()
