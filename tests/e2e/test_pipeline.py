"""The request pipeline with real clients: the closing header fields, the
limits of the request line and header block with their status pages (read
whole by the client, never cut off by a reset), requests without header
fields, clients that half-close after their request, POST without a length
or with too long a body, HEAD, other methods, functions that are switched
off, the log lines of a request, and a stop while requests are still
arriving with a long SocketRetryWait."""

import http.client
import re
import socket
import subprocess
import time
import unittest

from hearth_harness import HOST, HearthServer, STOPPED_CLEANLY, STOPPED_FORCED, client_env

SERVER = "hearth 20070912  Moonstone 3"
# More than one download block, so the answer goes on after the first.
BIG = bytes(range(256)) * (5 * 1024)
STATUS_TYPE = "text/html;charset=Shift_JIS"
PAGE_END = b"</BODY>\r\n</HTML>\r\n"


def read_all(sock):
    """Everything the server sends until it closes; a reset fails the test
    (the answer would be lost)."""
    chunks = []
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def split_response(data):
    """(status line, [(name, value)], body) of raw response bytes."""
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        raise AssertionError(f"no complete header block: {data[:300]!r}")
    lines = head.decode("latin-1").split("\r\n")
    fields = [tuple(line.split(": ", 1)) for line in lines[1:]]
    return lines[0], fields, body


class PipelineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = HearthServer(settings={"MaxPostSize": 1000})
        (cls.srv.public / "a.txt").write_bytes(b"0123456789" * 10)
        (cls.srv.public / "big.bin").write_bytes(BIG)
        (cls.srv.public / "sub").mkdir()
        (cls.srv.public / ".hidden").mkdir()
        (cls.srv.public / ".hidden" / "inside.txt").write_bytes(b"secret")
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        cls.srv.stop()
        cls.srv.close()

    def exchange(self, data, pause_after=None, rest=b""):
        """Sends the bytes (then, after a pause, the rest) and reads the whole
        answer."""
        with self.srv.connect() as s:
            s.sendall(data)
            if pause_after is not None:
                time.sleep(pause_after)
                s.sendall(rest)
            return read_all(s)

    def assertStatusPage(self, data, code, reason, head_only=False):
        status, fields, body = split_response(data)
        self.assertEqual(status, f"HTTP/1.1 {code} {reason}")
        self.assertEqual([n for n, _ in fields], ["Content-Type", "Date", "Server", "Connection"])
        self.assertEqual(dict(fields)["Content-Type"], STATUS_TYPE)
        self.assertNotIn("Content-Length", dict(fields))
        if head_only:
            self.assertEqual(body, b"")
        else:
            title = f"{code} {reason}".encode()
            self.assertIn(b"<TITLE>" + title + b"</TITLE>", body)
            self.assertIn(b"<H1>" + title + b"</H1>", body)
            self.assertTrue(body.endswith(PAGE_END), body[-100:])

    def test_answers_end_with_date_server_and_connection(self):
        conn = http.client.HTTPConnection(HOST, self.srv.port, timeout=10)
        conn.putrequest("GET", "/", skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", f"{HOST}:{self.srv.port}")
        conn.endheaders()
        resp = conn.getresponse()
        body = resp.read()
        conn.close()
        self.assertEqual(resp.status, 200)
        names = [n for n, _ in resp.getheaders()]
        self.assertEqual(names[-3:], ["Date", "Server", "Connection"])
        self.assertEqual(resp.getheader("Server"), SERVER)
        self.assertEqual(resp.getheader("Connection"), "close")
        self.assertRegex(resp.getheader("Date"),
                         r"^[A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT$")
        self.assertIn(b"a.txt", body)

    def test_requests_without_header_fields(self):
        for name, first, rest in (
                ("in one go", b"GET /a.txt HTTP/1.0\r\n\r\n", None),
                ("empty line later", b"GET /a.txt HTTP/1.0\r\n", b"\r\n"),
                ("split empty line", b"GET /a.txt HTTP/1.0\r\n\r", b"\n")):
            with self.subTest(name):
                data = self.exchange(first, 0.2 if rest else None, rest or b"")
                status, _, body = split_response(data)
                self.assertEqual(status, "HTTP/1.1 200 OK")
                self.assertEqual(body, b"0123456789" * 10)

    def test_client_that_half_closes_after_its_request_gets_the_answer(self):
        # The client's end of data ends the reading only; the answer still
        # goes out whole.
        form = b"msg=hello"
        parts = b"--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nabc\r\n--B--\r\n"
        cases = (
            ("no header field", b"GET /a.txt HTTP/1.0\r\n\r\n", 200, b"0123456789" * 10),
            ("header fields", b"GET /a.txt HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n",
             200, b"0123456789" * 10),
            ("long download", b"GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n", 200, BIG),
            ("head", b"HEAD /a.txt HTTP/1.0\r\n\r\n", 200, b""),
            ("status page", b"GET /missing.txt HTTP/1.0\r\n\r\n", 404, None),
            ("form body", b"POST /sub/ HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded"
             b"\r\nContent-Length: " + str(len(form)).encode() + b"\r\n\r\n" + form, 200, None),
            ("multipart body", b"POST /sub/ HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B"
             b"\r\nContent-Length: " + str(len(parts)).encode() + b"\r\n\r\n" + parts, 200, None),
        )
        for name, request, code, body in cases:
            with self.subTest(name):
                data = self.srv.raw_request(request, shut_write=True)
                status, fields, got = split_response(data)
                self.assertTrue(status.startswith(f"HTTP/1.1 {code} "), status)
                self.assertEqual([n for n, _ in fields][-3:], ["Date", "Server", "Connection"])
                if body is not None:
                    self.assertEqual(got, body)
                else:
                    self.assertTrue(got.endswith(PAGE_END), got[-100:])
        # An unfinished request ends without an answer as soon as the client
        # ends its data.
        self.assertEqual(self.srv.raw_request(b"GET / HTTP/1.1\r\nHost: x\r\n", shut_write=True),
                         b"")

    def test_too_long_request_line_gets_414_read_whole(self):
        for size in (2001, 64 * 1024):
            with self.subTest(size=size):
                data = self.exchange(b"G" * size)
                self.assertStatusPage(data, 414, "Request-URI Too Large")

    def test_too_long_header_block_gets_413_read_whole(self):
        request = b"GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + b"f" * 20000 + b"\r\n"
        self.assertStatusPage(self.exchange(request), 413, "Request Entity Too Large")

    def test_unfinished_request_ends_without_an_answer(self):
        for name, data in (("request line", b"GET / HTTP/1.1"),
                           ("header block", b"GET / HTTP/1.1\r\nHost: x\r\n")):
            with self.subTest(name):
                started = time.monotonic()
                with self.srv.connect(timeout=20) as s:
                    s.sendall(data)
                    self.assertEqual(read_all(s), b"")
                # 1000 passes of about a millisecond.
                self.assertLess(time.monotonic() - started, 15)

    def test_post_without_length_gets_411(self):
        for name, request in (
                ("no field", b"POST / HTTP/1.1\r\nHost: x\r\n\r\nmsg=hello"),
                ("empty field", b"POST / HTTP/1.1\r\nContent-Length: \r\n\r\nmsg=hello"),
                ("no header fields", b"POST / HTTP/1.0\r\n\r\n")):
            with self.subTest(name):
                self.assertStatusPage(self.exchange(request), 411, "Length Required")

    def test_multipart_body_above_max_post_size_gets_500_read_whole(self):
        body = b"--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" + b"x" * 3000 \
            + b"\r\n--B--\r\n"
        request = (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B"
                   b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        self.assertStatusPage(self.exchange(request), 500, "Internal Server Error")
        self.assertEqual(self.srv.temp_files(), [])

    def test_oversized_post_through_curl(self):
        # curl sends the whole body while the answer is already there.
        run = subprocess.run(
            ["curl", "-sS", "-o", "-", "-w", "\n%{http_code}", "-H", "Expect:",
             "-F", "f=@-;filename=big.bin", self.srv.url("/")],
            input=b"y" * 20000, capture_output=True, timeout=60, env=client_env())
        self.assertEqual(run.returncode, 0, run.stderr)
        body, _, code = run.stdout.rpartition(b"\n")
        self.assertEqual(code, b"500")
        self.assertTrue(body.endswith(PAGE_END))

    def test_head_of_a_file_has_the_download_fields_and_no_body(self):
        data = self.exchange(b"HEAD /a.txt HTTP/1.0\r\n\r\n")
        status, fields, body = split_response(data)
        self.assertEqual(status, "HTTP/1.1 200 OK")
        self.assertEqual(dict(fields)["Content-Length"], "100")
        self.assertEqual([n for n, _ in fields][-3:], ["Date", "Server", "Connection"])
        self.assertEqual(body, b"")

    def test_other_methods_are_served_as_get(self):
        for method in (b"DELETE", b"PUT", b"get"):
            with self.subTest(method=method):
                data = self.exchange(method + b" /a.txt HTTP/1.1\r\nHost: x\r\n\r\n")
                status, _, body = split_response(data)
                self.assertEqual(status, "HTTP/1.1 200 OK")
                self.assertEqual(body, b"0123456789" * 10)

    def test_functions_that_are_off_fall_through_to_the_folder_page(self):
        _, _, plain = self.srv.request("GET", "/sub/")
        for func in ("filelist", "FILELIST", "findform", "findresult", "uploadform", "upload",
                     "config", "chat"):
            with self.subTest(func=func):
                status, _, page = self.srv.request("GET", f"/sub/?func={func}")
                self.assertEqual(status, 200)
                self.assertEqual(page, plain)

    def test_status_pages(self):
        cases = (
            ("GET", b"/missing.txt", 404, "Not Found", False),
            ("HEAD", b"/missing.txt", 404, "Not Found", True),
            ("GET", b"/sub", 404, "Not Found", False),       # a folder without its slash
            ("GET", b"/.hidden/", 404, "Not Found", False),  # a hidden folder
            ("GET", b"/.hidden/inside.txt", 404, "Not Found", False),
            ("HEAD", b"/.hidden/", 404, "Not Found", True),
        )
        for method, path, code, reason, head_only in cases:
            with self.subTest(method=method, path=path):
                data = self.exchange(method.encode() + b" " + path + b" HTTP/1.0\r\n\r\n")
                self.assertStatusPage(data, code, reason, head_only)

    def test_one_request_leaves_its_lines_on_one_thread(self):
        # Lines of connections that began before (an earlier test's last
        # lines may still come) are left out: only threads whose connect line
        # comes after this point count.
        before = len(self.srv.log_lines())
        self.exchange(b"GET /a.txt?x=1 HTTP/1.0\r\nUser-Agent: t\r\n\r\n")
        self.exchange(b"G" * 3000)
        deadline = time.monotonic() + 10
        while True:
            groups = self.srv.connections(lines=self.srv.log_lines()[before:])
            ended = [g for g in groups if g[-1].event == "切断"]
            if len(ended) >= 2 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        shapes = sorted(tuple((l.event,) + l.args for l in group) for group in groups)
        local = str(self.srv.public / "a.txt")
        self.assertIn((("接続",), ("場所", "/a.txt", local), ("結果", "200", "OK"), ("切断",)),
                      shapes)
        self.assertIn((("接続",), ("結果", "414", "Request-URI Too Large"), ("切断",)), shapes)


class StopWithLongRetryWaitTest(unittest.TestCase):
    def test_requests_still_arriving_end_within_the_stop_wait(self):
        # Each pass waits up to 5 seconds, far beyond the half second that
        # the stop waits for connections: the waits must see the stop flag
        # on their own for the stop to end cleanly.
        with HearthServer(settings={"SocketRetryWait": 5000}) as srv:
            waiting = (b"GET /a", b"GET / HTTP/1.0\r\n", b"GET / HTTP/1.1\r\nHost: x\r\n",
                       b"GET / HTTP/1.0\r\n\r")
            socks = [srv.connect() for _ in waiting]
            try:
                for sock, data in zip(socks, waiting):
                    sock.sendall(data)
                # Every connection but the first has read its request line.
                srv.wait_for_log(lambda l: l.kind == "HTTP" and l.event == "場所",
                                 count=len(waiting) - 1)
                self.assertEqual(srv.stop(), 0)
            finally:
                for sock in socks:
                    sock.close()
            messages = srv.service_messages()
            self.assertIn(STOPPED_CLEANLY, messages)
            self.assertNotIn(STOPPED_FORCED, messages)


class ConnectionIdTest(unittest.TestCase):
    def test_part_file_names_carry_the_tick_count_and_a_random_number(self):
        # Shown by the name of a part file while its body is still on its way
        # to a folder where everyone may upload.
        with HearthServer() as srv:
            (srv.public / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
            with srv.connect() as s:
                body = b"--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nabc\r\n--B"
                s.sendall(b"POST /?func=upload HTTP/1.1\r\n"
                          b"Content-Type: multipart/form-data; boundary=B\r\n"
                          b"Content-Length: " + str(len(body) + 4).encode() + b"\r\n\r\n" + body)
                deadline = time.monotonic() + 10
                while not srv.temp_files() and time.monotonic() < deadline:
                    time.sleep(0.02)
                names = srv.temp_files()
                s.sendall(b"--\r\n")
                read_all(s)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^[0-9A-F]{8}-[0-9A-F]{4}-0\.hearthtmp$")


if __name__ == "__main__":
    unittest.main()
