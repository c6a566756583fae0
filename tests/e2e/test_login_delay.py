"""Failed logins slow down per source address: wrong passwords over HTTP
Basic, the configuration page and FTP from 127.0.0.2 count together; from the
sixth attempt on its answers wait, while 127.0.0.3 is answered at once, and a
success from 127.0.0.2 counts it afresh."""

import base64
import ftplib
import subprocess
import tempfile
import threading
import time
import pathlib
import unittest

from hearth_harness import HOST, client_env
from test_ftp import FtpHearth

SLOW = "127.0.0.2"
OTHER = "127.0.0.3"
USERS = b"user\tright\t@r\r\n"
# The threshold as shipped; the longest delay kept short for the test.
SETTINGS = {"LoginFailuresBeforeDelay": 5, "LoginDelayMaxSeconds": 2, "UseRemoteConfig": 1}
SLOWED = "ログインを遅らせます"


def basic(user, password):
    return {"Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()}


class LoginDelay(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="hearth-delay-")
        self.public = pathlib.Path(self.tmp.name)
        (self.public / "hearthauth.txt").write_bytes(USERS)
        (self.public / "doc.txt").write_bytes(b"doc\r\n")
        # A folder that lets everyone in, its user too with any password,
        # and one whose only line is the wildcard.
        (self.public / "open").mkdir()
        (self.public / "open" / "hearthauth.txt").write_bytes(USERS + b"*\t*\r\n")
        (self.public / "open" / "doc.txt").write_bytes(b"open\r\n")
        (self.public / "free").mkdir()
        (self.public / "free" / "hearthauth.txt").write_bytes(b"*\t*\r\n")
        self.server = FtpHearth(users=USERS, public=self.public, settings=SETTINGS)
        self.server.__enter__()
        self.srv = self.server.http

    def tearDown(self):
        self.server.__exit__(None, None, None)
        self.tmp.cleanup()

    # --- one attempt each, returning (answer, seconds)

    def http(self, source, password, path="/doc.txt", user="user"):
        started = time.monotonic()
        status, _, _ = self.srv.request("GET", path, headers=basic(user, password),
                                        source=source, timeout=30)
        return status, time.monotonic() - started

    def curl_config(self, source, password):
        started = time.monotonic()
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                              "--interface", source, "-u", f"admin:{password}",
                              self.srv.url("/") + "?func=config"],
                             capture_output=True, text=True, timeout=30, env=client_env())
        return int(out.stdout), time.monotonic() - started

    def ftp(self, source, password):
        with ftplib.FTP(timeout=30, source_address=(source, 0)) as f:
            f.connect(HOST, self.server.ftp_port)
            f.sendcmd("USER user")
            started = time.monotonic()
            try:
                reply = f.sendcmd("PASS " + password)
            except ftplib.error_perm as exc:
                reply = str(exc)
            return int(reply[:3]), time.monotonic() - started

    def slowed_lines(self):
        return [l for l in self.srv.log_lines() if l.event == "虫取" and SLOWED in l.args[0]]

    def test_guesses_let_in_by_a_wildcard_count_and_unchecked_logins_clear_nothing(self):
        for _ in range(5):
            # A wrong password of a known user, let in by the wildcard line:
            # a guess all the same.
            self.assertEqual(self.http(SLOW, "wrong", "/open/doc.txt")[0], 200)
            # Credentials nobody checks (the wildcard alone decides) are no
            # success that would count the address afresh.
            self.assertEqual(self.http(SLOW, "any", "/free/", user="someone")[0], 200)
        code, seconds = self.http(SLOW, "wrong", "/open/doc.txt")
        self.assertEqual(code, 200)
        self.assertGreaterEqual(seconds, 0.9)
        self.assertEqual(len(self.srv.wait_for_log(lambda l: l.event == "虫取" and SLOWED in l.args[0])), 1)

    def test_wrong_passwords_slow_down_one_address(self):
        # Five failures over the three ways in are answered without a wait.
        for attempt in (self.http, self.ftp, self.curl_config, self.http, self.ftp):
            code, _ = attempt(SLOW, "wrong")
            self.assertIn(code, (401, 530))
        self.assertEqual(self.slowed_lines(), [])

        # The sixth to the twentieth wait: at once, over both servers.
        results = []
        lock = threading.Lock()

        def attempt(kind):
            code, seconds = (self.http if kind == "http" else self.ftp)(SLOW, "wrong")
            with lock:
                results.append((kind, code, seconds, time.monotonic()))

        threads = [threading.Thread(target=attempt, args=("http" if i % 2 else "ftp",))
                   for i in range(15)]
        for t in threads:
            t.start()
        time.sleep(0.2)
        # The right password from another address is answered while they wait.
        self.assertEqual(self.http(OTHER, "right")[0], 200)
        self.assertEqual(self.ftp(OTHER, "right")[0], 230)
        other_done = time.monotonic()
        for t in threads:
            t.join(60)
        self.assertEqual(len(results), 15)
        for kind, code, seconds, done in results:
            self.assertEqual(code, 401 if kind == "http" else 530)
            self.assertGreaterEqual(seconds, 0.9, kind)
            self.assertGreater(done, other_done, kind)

        lines = self.srv.wait_for_log(lambda l: l.event == "虫取" and SLOWED in l.args[0])
        self.assertEqual(len(lines), 1)
        self.assertIn(SLOW, lines[0].args[0])
        self.assertIn("失敗6回", lines[0].args[0])
        self.assertNotIn(b"wrong", self.srv.log_bytes())

        # A success from the slowed address still waits (its answer's time
        # tells nothing), then counts the address afresh: five failures go
        # by before a new episode is logged, again at the sixth.
        code, seconds = self.http(SLOW, "right")
        self.assertEqual(code, 200)
        self.assertGreaterEqual(seconds, 0.9)
        for _ in range(5):
            self.assertEqual(self.ftp(SLOW, "wrong")[0], 530)
        self.assertEqual(len(self.slowed_lines()), 1)
        code, seconds = self.http(SLOW, "wrong")
        self.assertEqual(code, 401)
        self.assertGreaterEqual(seconds, 0.9)
        lines = self.srv.wait_for_log(lambda l: l.event == "虫取" and SLOWED in l.args[0], count=2)
        self.assertIn("失敗6回", lines[1].args[0])

class DelayEnds(unittest.TestCase):
    def test_stop_ends_the_waits(self):
        """Answers waiting up to 30 s do not hold the stop up: it is clean."""
        with tempfile.TemporaryDirectory(prefix="hearth-delay-") as tmp:
            public = pathlib.Path(tmp)
            (public / "hearthauth.txt").write_bytes(USERS)
            server = FtpHearth(users=USERS, public=public, settings={"LoginDelayMaxSeconds": 30})
            with server:
                srv = server.http
                for _ in range(5):
                    srv.request("GET", "/", headers=basic("user", "wrong"), source=SLOW)
                errors = []

                def waiter():
                    try:
                        srv.request("GET", "/", headers=basic("user", "wrong"), source=SLOW, timeout=60)
                    except OSError as exc:
                        errors.append(exc)

                threads = [threading.Thread(target=waiter) for _ in range(8)]
                for t in threads:
                    t.start()
                srv.wait_for_log(lambda l: SLOWED in l.raw)
                time.sleep(1.5)
                self.assertEqual(srv.stop(), 0)
                for t in threads:
                    t.join(30)
                self.assertIn("正常にサービスを終了", srv.service_messages())
                self.assertNotIn("スレッドを強制停止", srv.service_messages())


class DelayOff(unittest.TestCase):
    def test_zero_switches_it_off(self):
        with tempfile.TemporaryDirectory(prefix="hearth-delay-") as tmp:
            public = pathlib.Path(tmp)
            (public / "hearthauth.txt").write_bytes(USERS)
            with FtpHearth(users=USERS, public=public,
                           settings={"LoginFailuresBeforeDelay": 0}) as server:
                srv = server.http
                for _ in range(12):
                    status, _, _ = srv.request("GET", "/", headers=basic("user", "wrong"), source=SLOW)
                    self.assertEqual(status, 401)
                self.assertFalse(any(SLOWED in l.raw for l in srv.log_lines()))


if __name__ == "__main__":
    unittest.main()
