"""Multipart request bodies with real clients: each part lands in a temporary
file of its own while the body arrives, every one of them is gone when the
connection ends, and a client that stops sending is cut off by the stall
check with its temporary file removed."""

import re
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


def post_head(length):
    return (b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary="
            + BOUNDARY + b"\r\nContent-Length: " + str(length).encode() + b"\r\n\r\n")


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
             self.srv.url("/")], capture_output=True, timeout=60, env=client_env())
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, b"200")
        self.srv.wait_for_connections(1)
        self.assertEqual(self.srv.temp_files(), [])
        statuses = [l.status for l in self.srv.log_lines() if l.event == "結果"]
        self.assertEqual(statuses, [200])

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


if __name__ == "__main__":
    unittest.main()
