"""Request bodies that will be refused are never read: real clients (curl -F,
Python's http.client) that post an upload without the right get their answer
while TempDir stays empty throughout; a body longer than MaxPostSize by its
Content-Length is refused before it is sent; curl's "Expect: 100-continue"
gets "100 Continue" at once for an upload that will be taken and the final
status without it for one that won't; and many slow uploads at once cost a
bounded buffer each."""

import base64
import http.client
import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from hearth_harness import HOST, HearthServer, client_env

CLIENT_TIMEOUT = 60
MAX_POST = 10 * 1048576
LARGE = 8 * 1000 * 1000
USER, PASSWORD = "bob", "pw"
ADMIN, ADMIN_PASSWORD = "admin", "Refusal-Admin-1"
BOUNDARY = b"----hearthRefusal"
# What curl prints when it gave up waiting for the go-ahead.
CURL_GAVE_UP = "Done waiting for 100-continue"
CONTINUE = "< HTTP/1.1 100 Continue"


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


class TempDirWatch:
    """Looks at TempDir every few milliseconds while a client runs and keeps
    the name and size of every part file it ever saw."""

    def __init__(self, temp_dir: pathlib.Path):
        self.temp_dir = temp_dir
        self.seen = {}
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._run)

    def _run(self):
        while not self._done.is_set():
            try:
                for entry in os.scandir(self.temp_dir):
                    try:
                        size = entry.stat().st_size
                    except FileNotFoundError:
                        continue
                    self.seen[entry.name] = max(size, self.seen.get(entry.name, 0))
            except FileNotFoundError:
                pass
            time.sleep(0.002)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self._thread.join()


class RefusedBodyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = HearthServer(settings={
            "MaxPostSize": MAX_POST, "UseRemoteConfig": True,
            "AdminPassword": base64.b64encode(ADMIN_PASSWORD.encode()).decode()})
        public = cls.srv.public
        # "login": bob alone, who may read and upload; "readonly": everyone
        # may read, nobody upload; "open": everyone may read and upload.
        for name, access in (("login", b"bob\tpw\t@ru\r\n"), ("readonly", b"*\t*\r\n"),
                             ("open", b"*\t*\t@ru\r\n")):
            (public / name).mkdir()
            (public / name / "hearthauth.txt").write_bytes(access)
        cls.srv.start()
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="hearth-refusal-client-"))
        cls.large = cls.work / "large.bin"
        cls.large.write_bytes(os.urandom(LARGE))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        try:
            code = cls.srv.stop()
            assert code == 0, f"hearthd exit code {code}"
        finally:
            cls.srv.close()

    def curl_upload(self, path, local, *args):
        """curl -F of `local` to `path`, verbosely: (status, curl's stderr)."""
        run = subprocess.run(
            ["curl", "-q", "-sS", "-v", "-o", "/dev/null", "-w", "%{http_code}", *args,
             "-F", f"filedata=@{local};filename=up.bin", self.srv.url(path)],
            env=client_env(), stdin=subprocess.DEVNULL, capture_output=True,
            timeout=CLIENT_TIMEOUT)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace")[-2000:])
        return run.stdout.decode(), run.stderr.decode(errors="replace")

    def client_post(self, path, body, content_type, headers=()):
        """http.client sends the head and the whole body, then reads the
        answer: (status, the answer's fields, its page)."""
        conn = http.client.HTTPConnection(HOST, self.srv.port, timeout=CLIENT_TIMEOUT)
        try:
            conn.request("POST", path, body=body,
                         headers={"Content-Type": content_type, **dict(headers)})
            response = conn.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            conn.close()

    def multipart(self, content):
        return (b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="filedata"; '
                b'filename="up.bin"\r\n\r\n' + content + b"\r\n--" + BOUNDARY + b"--\r\n")

    def wait_until_all_ended(self):
        deadline = time.monotonic() + 10
        while True:
            events = [l.event for l in self.srv.log_lines() if l.kind == "HTTP"]
            if events.count("接続") == events.count("切断"):
                return
            self.assertLess(time.monotonic(), deadline, "a connection did not end")
            time.sleep(0.02)

    def assert_temp_dir_stayed_empty(self, watch):
        self.assertEqual(watch.seen, {})
        self.wait_until_all_ended()
        self.assertEqual(self.srv.temp_files(), [])

    def test_an_upload_without_the_right_is_answered_before_its_body(self):
        parts = f"multipart/form-data; boundary={BOUNDARY.decode()}"
        body = self.multipart(self.large.read_bytes())
        cases = [
            # (client, path, how, expected status)
            ("curl -F", "/login/?func=upload", (), "401"),
            ("curl -F without waiting for a go-ahead", "/login/?func=upload",
             ("-H", "Expect:"), "401"),
            ("curl -F with a wrong password", "/login/?func=upload", ("-u", "bob:nope"), "401"),
            ("http.client", "/login/?func=upload", None, 401),
            # The right to read but not to upload: the folder's page, as before.
            ("http.client without the upload right", "/readonly/?func=upload", None, 200),
            ("http.client to the configuration page", "/?func=config", None, 401),
            ("http.client to a path that is not there", "/missing/?func=upload", None, 404),
        ]
        for name, path, how, expected in cases:
            with self.subTest(name), TempDirWatch(self.srv.temp_dir) as watch:
                if how is None:
                    status, fields, _ = self.client_post(path, body, parts)
                    self.assertEqual(status, expected)
                    if expected == 401:
                        self.assertIn("WWW-Authenticate", dict(fields))
                else:
                    status, log = self.curl_upload(path, self.large, *how)
                    self.assertEqual(status, expected)
                    # Told at once: curl neither waited for a go-ahead nor got one.
                    self.assertNotIn(CONTINUE, log)
                    self.assertNotIn(CURL_GAVE_UP, log)
            self.assert_temp_dir_stayed_empty(watch)
        for folder in ("login", "readonly"):
            self.assertEqual(sorted(p.name for p in (self.srv.public / folder).iterdir()),
                             ["hearthauth.txt"])

    def test_a_body_longer_than_max_post_size_is_refused_by_its_length(self):
        # bob may upload, but not this much: the 500 comes without the body.
        too_large = self.work / "too_large.bin"
        too_large.write_bytes(b"t" * (MAX_POST + 1))
        with TempDirWatch(self.srv.temp_dir) as watch:
            status, log = self.curl_upload("/login/?func=upload", too_large, "-u", "bob:pw")
        self.assertEqual(status, "500")
        self.assertNotIn(CONTINUE, log)
        self.assertNotIn(CURL_GAVE_UP, log)
        self.assert_temp_dir_stayed_empty(watch)
        self.assertFalse((self.srv.public / "login" / "up.bin").exists())

    def test_an_upload_that_will_be_taken_gets_its_go_ahead_at_once(self):
        content = self.work / "taken.bin"
        content.write_bytes(os.urandom(3 * 1048576))
        cases = [("bob in his folder", "/login/", ("-u", "bob:pw")),
                 ("anyone where everyone may upload", "/open/", ())]
        for name, folder, how in cases:
            with self.subTest(name):
                status, log = self.curl_upload(folder + "?func=upload", content, *how)
                self.assertEqual(status, "200")
                self.assertIn("> Expect: 100-continue", log)
                self.assertIn(CONTINUE, log)
                self.assertNotIn(CURL_GAVE_UP, log)
                stored = self.srv.public / folder.strip("/") / "up.bin"
                self.assertEqual(stored.read_bytes(), content.read_bytes())
                stored.unlink()
        # The configuration page's own login: the administrator's form is
        # read after the go-ahead, anyone else's is refused without one.
        form = self.work / "form.txt"
        form.write_bytes(b"note=" + b"n" * 100000)
        for name, user, expected, go_ahead in (("administrator", f"{ADMIN}:{ADMIN_PASSWORD}",
                                                "200", True),
                                               ("someone else", "bob:pw", "401", False)):
            with self.subTest(name):
                run = subprocess.run(
                    ["curl", "-q", "-sS", "-v", "-o", "/dev/null", "-w", "%{http_code}",
                     "-u", user, "-H", "Expect: 100-continue", "--data-binary", f"@{form}",
                     self.srv.url("/?func=config")],
                    env=client_env(), stdin=subprocess.DEVNULL, capture_output=True,
                    timeout=CLIENT_TIMEOUT)
                log = run.stderr.decode(errors="replace")
                self.assertEqual(run.stdout.decode(), expected)
                self.assertEqual(CONTINUE in log, go_ahead)
                self.assertNotIn(CURL_GAVE_UP, log)


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class SlowUploadMemoryTest(unittest.TestCase):
    # Below the count of parked connection threads the server keeps, so the
    # second round runs on the threads of the first.
    CONNECTIONS = 60
    # The buffer of one upload connection; besides, the blocks that all
    # connections share (8 MiB at most) and what else the round allocates.
    BUFFER_KIB = 64
    SLACK_KIB = 16 * 1024

    def setUp(self):
        self.srv = HearthServer()
        self.addCleanup(self.srv.close)
        (self.srv.public / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
        self.srv.start()

    def hold(self, head, count, ready):
        """Opens `count` connections that send `head` and then a byte each
        fifth of a second; returns them once `ready()` holds, and the
        hearthd's VmRSS then."""
        socks = []
        for _ in range(count):
            s = self.srv.connect(timeout=10)
            self.addCleanup(s.close)
            s.sendall(head)
            socks.append(s)
        deadline = time.monotonic() + 30
        while not ready():
            self.assertLess(time.monotonic(), deadline, "the connections were not all served")
            for s in socks:
                s.sendall(b"x")
            time.sleep(0.2)
        for s in socks:
            s.sendall(b"x")
        time.sleep(0.3)
        return socks, vm_rss_kib(self.srv.proc.pid)

    def release(self, socks, ended):
        for s in socks:
            s.close()
        self.srv.wait_for_connections(count=ended, timeout=30)

    def test_slow_uploads_cost_a_bounded_buffer_each(self):
        n = self.CONNECTIONS
        # First as many slow urlencoded posts, which hold a thread each but no
        # part buffer: the threads' own cost is paid then.
        form = (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
                b"\r\nContent-Length: 1000000\r\n\r\nmsg=")
        socks, _ = self.hold(form, n, lambda: len(
            [l for l in self.srv.log_lines() if l.event == "場所"]) >= n)
        self.release(socks, n)
        before = vm_rss_kib(self.srv.proc.pid)
        # Then slow uploads on those threads, each past the first buffer's
        # worth of content.
        upload = (b"POST /?func=upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                  b"boundary=" + BOUNDARY + b"\r\nContent-Length: 10000000\r\n\r\n--" + BOUNDARY
                  + b'\r\nContent-Disposition: form-data; name="filedata"; filename="s"\r\n\r\n'
                  + b"s" * (self.BUFFER_KIB * 1024 + 10000))
        socks, during = self.hold(upload, n, lambda: len(self.srv.temp_files()) >= n)
        grown = during - before
        self.assertLess(grown, n * self.BUFFER_KIB + self.SLACK_KIB,
                        f"{n} slow uploads took {grown} KiB more")
        self.release(socks, 2 * n)
        self.assertEqual(self.srv.temp_files(), [])


if __name__ == "__main__":
    unittest.main()
