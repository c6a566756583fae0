"""Multipart request bodies with real clients, sent as uploads to a folder
where everyone holds the upload right (only an upload takes parts): each part
lands in a temporary file of its own while the body arrives, every one of them is gone when the
connection ends, and a client that stops sending is cut off by the stall
check with its temporary file removed. A body is read no further than its
Content-Length, holds at most 256 parts, fails when a part is cut short, and
must keep arriving at a minimum average rate."""

import os
import re
import select
import socket
import subprocess
import time
import unittest

from hearth_harness import HearthServer, client_env

BOUNDARY = b"----hearthE2E"
PART_NAME = re.compile(r"^([0-9A-F]{8}-[0-9A-F]{4}-)(\d+)\.hearthtmp$")


def part(name, content, filename=None):
    disposition = b'form-data; name="' + name + b'"'
    if filename is not None:
        disposition += b'; filename="' + filename + b'"'
    return (b"--" + BOUNDARY + b"\r\nContent-Disposition: " + disposition
            + b"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + b"\r\n")


# Everyone may read and upload in the public folder.
ACCESS_FILE = b"*\t*\t@ru\r\n"
UPLOAD_PATH = "/?func=upload"


def post_head(length):
    return (b"POST " + UPLOAD_PATH.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary="
            + BOUNDARY + b"\r\nContent-Length: " + str(length).encode() + b"\r\n\r\n")


# A part with one short header line and no content.
EMPTY_PART = b"--" + BOUNDARY + b"\r\na: b\r\n\r\n\r\n"
CLOSING = b"--" + BOUNDARY + b"--\r\n"
# After this long a body must average BODY_MIN_RATE bytes per second.
BODY_PACE_GRACE = 20.0
BODY_MIN_RATE = 500


def read_all(sock):
    chunks = []
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def wait_until(predicate, timeout=10.0):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(0.02)


class MultipartTest(unittest.TestCase):
    def setUp(self):
        self.srv = HearthServer()
        self.addCleanup(self.srv.close)
        (self.srv.public / "hearthauth.txt").write_bytes(ACCESS_FILE)
        self.srv.start()

    def part_files(self):
        """{index: name} of the part files in TempDir, all of one connection."""
        found = {}
        for name in self.srv.temp_files():
            m = PART_NAME.match(name)
            self.assertIsNotNone(m, name)
            found[int(m.group(2))] = name
        return found

    def test_parts_land_in_numbered_files_that_are_gone_when_the_connection_ends(self):
        contents = [b"just a field", bytes(range(256)) * 40 + b"\r\n--" + BOUNDARY[:-1], b""]
        body = (part(b"comment", contents[0]) + part(b"filedata", contents[1], b"a.bin")
                + part(b"filedata", contents[2], b"empty.txt"))
        closing = b"--" + BOUNDARY + b"--\r\n"
        with self.srv.connect() as s:
            s.sendall(post_head(len(body) + len(closing)))
            # Everything but the closing line's "--\r\n": the last part is
            # complete, the body is not.
            s.sendall(body + closing[:-4])
            files = wait_until(lambda: len(self.part_files()) == 3 and self.part_files())
            self.assertEqual(sorted(files), [0, 1, 2], self.srv.temp_files())
            prefixes = {PART_NAME.match(n).group(1) for n in files.values()}
            self.assertEqual(len(prefixes), 1, files)
            for i, content in enumerate(contents):
                path = self.srv.temp_dir / files[i]
                self.assertEqual(wait_until(lambda: path.read_bytes() == content), True, i)
            s.sendall(closing[-4:])
            answer = read_all(s)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:200])
        self.srv.wait_for_connections(1)
        self.assertEqual(self.srv.temp_files(), [])

    def test_curl_upload_of_several_files_leaves_no_temporary_file(self):
        a = self.srv.root / "a.txt"
        b = self.srv.root / "b.bin"
        a.write_bytes("予定表\r\n".encode("cp932"))
        b.write_bytes(b"\0" * 300000)
        run = subprocess.run(
            ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}",
             "-F", f"filedata=@{a}", "-F", f"filedata=@{b}", "-F", "comment=hello",
             self.srv.url(UPLOAD_PATH)], capture_output=True, timeout=60, env=client_env())
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, b"200")
        self.srv.wait_for_connections(1)
        self.assertEqual(self.srv.temp_files(), [])
        statuses = [l.status for l in self.srv.log_lines() if l.event == "結果"]
        self.assertEqual(statuses, [200])

    def test_a_large_upload_keeps_no_disk_room_beyond_its_bytes(self):
        # The part file has room set aside for the whole rest of the body, a
        # long field after the file among it; what the file did not fill is
        # given back before it takes its name.
        big = self.srv.root / "big.bin"
        note = self.srv.root / "note.txt"
        content = os.urandom(3 << 20)
        big.write_bytes(content)
        note.write_bytes(b"n" * (4 << 20))
        run = subprocess.run(
            ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}",
             "-F", f"filedata=@{big};filename=landed.bin", "-F", f"comment=<{note}",
             self.srv.url(UPLOAD_PATH)], capture_output=True, timeout=60, env=client_env())
        self.assertEqual(run.stdout, b"200", run.stderr)
        landed = self.srv.public / "landed.bin"
        self.assertEqual(landed.read_bytes(), content)
        self.assertLess(landed.stat().st_blocks * 512, len(content) + (1 << 20))
        self.srv.wait_for_connections(1)
        self.assertEqual(self.srv.temp_files(), [])

    def test_answers_to_bodies_left_partly_unread_are_read_whole(self):
        # The body counts as received while most of its bytes were never
        # read: the answer must reach the client, not a reset.
        multipart = part(b"filedata", b"x" * 300000, b"a.bin") + b"--" + BOUNDARY + b"--\r\n"
        for name, content_type, length, body in (
                ("quoted boundary", b'multipart/form-data; boundary="' + BOUNDARY + b'"',
                 len(multipart), multipart),
                ("bytes past the length", b"application/x-www-form-urlencoded", 5,
                 b"msg=h" + b"y" * 300000)):
            with self.subTest(name), self.srv.connect() as s:
                s.sendall(b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: " + content_type
                          + b"\r\nContent-Length: " + str(length).encode() + b"\r\n\r\n" + body)
                chunks = []
                while chunk := s.recv(65536):  # a reset raises
                    chunks.append(chunk)
                head, _, page = b"".join(chunks).partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
                announced = re.search(rb"\r\nContent-Length: (\d+)", head)
                self.assertEqual(len(page), int(announced.group(1)))

    def check_cut_off(self, sent, bounds):
        """Sends the head and `sent`, then nothing more: the server must close
        the connection within `bounds` seconds of the last byte, with the
        part file there until then and gone afterwards."""
        body_length = len(sent) + 100000  # announced, never sent
        with self.srv.connect(timeout=30) as s:
            s.sendall(post_head(body_length) + sent)
            stopped = time.monotonic()
            self.assertTrue(wait_until(lambda: 0 in self.part_files()), self.srv.temp_files())
            read_all(s)
            elapsed = time.monotonic() - stopped
        low, high = bounds
        self.assertGreater(elapsed, low)
        self.assertLess(elapsed, high)
        self.srv.wait_for_connections(1)
        self.assertEqual(self.srv.temp_files(), [])

    def test_client_that_stops_mid_part_is_cut_off_by_the_stall_check(self):
        # The stall check looks every 3 ticks of one second: it finds no
        # growth 4 to 8 ticks after the client stopped.
        self.check_cut_off(part(b"filedata", b"s" * 50000, b"big.bin")[:-2], (3.0, 12.0))

    def test_client_that_sends_nothing_after_the_part_header_is_cut_off(self):
        # No byte at all for 3 ticks ends the part.
        head = (b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="filedata"; '
                b'filename="x"\r\n\r\n')
        self.check_cut_off(head, (2.0, 8.0))

    def test_bodies_of_many_empty_parts_are_answered_500_and_downloads_go_on(self):
        (self.srv.public / "f.bin").write_bytes(b"d" * 70000)
        many = EMPTY_PART * 1000 + CLOSING
        # A Content-Length that ends inside the seventh part's CR LF and
        # delimiter, with the other parts still sent behind it.
        short = len(EMPTY_PART) * 6 + len(EMPTY_PART) - len(b"--" + BOUNDARY) - 3
        for name, length in (("more parts than a body holds", len(many)),
                             ("a short Content-Length before many parts", short)):
            with self.subTest(name):
                with self.srv.connect() as s:
                    s.sendall(post_head(length) + many)
                    answer = read_all(s)
                self.assertTrue(answer.startswith(b"HTTP/1.1 500 "), answer[:100])
                status, _, data = self.srv.request("GET", "/f.bin")
                self.assertEqual((status, len(data)), (200, 70000))
        self.srv.wait_for_connections(4)
        self.assertEqual(self.srv.temp_files(), [])

    def test_an_upload_cut_short_gets_no_200(self):
        body = part(b"filedata", b"c" * 50000, b"cut.bin") + CLOSING
        inside = body.index(b"ccc") + 20000
        for name, length, sent, shut in (
                ("Content-Length ends inside the file", inside, body, False),
                ("the client stops inside the file", len(body), body[:inside], True)):
            with self.subTest(name), self.srv.connect() as s:
                s.sendall(post_head(length) + sent)
                if shut:
                    s.shutdown(socket.SHUT_WR)
                answer = read_all(s)
                self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:100])
                if not shut:
                    self.assertTrue(answer.startswith(b"HTTP/1.1 500 "), answer[:100])
        self.srv.wait_for_connections(2)
        self.assertNotIn(200, [l.status for l in self.srv.log_lines() if l.event == "結果"])
        self.assertEqual(self.srv.temp_files(), [])

    def test_bodies_trickled_below_the_minimum_rate_are_cut_off_after_the_grace(self):
        # Four bytes a second, a multipart and an urlencoded body side by
        # side: each keeps the stall checks content, not the rate.
        heads = {
            "multipart": post_head(10 ** 6) + b"--" + BOUNDARY
                         + b'\r\nContent-Disposition: form-data; name="filedata"; filename="s"\r\n\r\n',
            "urlencoded": b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
                          b"\r\nContent-Length: 1000000\r\n\r\nmsg=",
        }
        socks = {name: self.srv.connect(timeout=5) for name in heads}
        for s in socks.values():
            self.addCleanup(s.close)
        began = {}
        for name, head in heads.items():
            socks[name].sendall(head)
            began[name] = time.monotonic()
        ended = {}
        answers = {name: b"" for name in heads}
        give_up = time.monotonic() + BODY_PACE_GRACE * 3
        while len(ended) < len(socks) and time.monotonic() < give_up:
            for name, s in socks.items():
                if name in ended:
                    continue
                try:
                    s.sendall(b"x")
                    readable, _, _ = select.select([s], [], [], 0.125)
                    if not readable:
                        continue
                    chunk = s.recv(65536)
                    if chunk:
                        answers[name] += chunk
                        continue
                except OSError:
                    pass  # a reset or a broken pipe: the server has closed
                ended[name] = time.monotonic()
        for name in heads:
            self.assertIn(name, ended, "still connected")
            self.assertGreater(ended[name] - began[name], BODY_PACE_GRACE - 1, name)
            self.assertFalse(answers[name].startswith(b"HTTP/1.1 200"), name)
        self.srv.wait_for_connections(2)
        self.assertEqual(self.srv.temp_files(), [])


if __name__ == "__main__":
    unittest.main()
