"""hearthd as a service: its command line, the log lines of its lifecycle and
of one request, a second instance on a port in use, and stops while
connections run."""

import os
import signal
import socket
import stat
import subprocess
import threading
import time
import unittest

from hearth_harness import (LISTEN_FAILED, LISTEN_STARTED, STOPPED_CLEANLY, STOPPED_FORCED,
                            HearthServer, client_env, free_port, parse_log, read_head)

# A stop must end the process this fast even while a download runs; the wait
# for connections is half a second.
STOP_BOUND = 2.0
GIB = 1 << 30


class CommandLineTest(unittest.TestCase):
    def run_hearthd(self, *args):
        srv = HearthServer(spfiles=None)
        self.addCleanup(srv.close)
        return subprocess.run([str(srv.binary), *args], capture_output=True, timeout=30,
                              stdin=subprocess.DEVNULL)

    def test_help_version_and_bad_arguments(self):
        help_run = self.run_hearthd("--help")
        self.assertEqual(help_run.returncode, 0)
        self.assertIn(b"--base DIR", help_run.stdout)
        version = self.run_hearthd("--version")
        self.assertEqual(version.returncode, 0)
        self.assertTrue(version.stdout.startswith(b"hearthd "), version.stdout)
        for args in (["--bogus"], ["--base"], ["--base", "/nonexistent/hearth-base"]):
            with self.subTest(args=args):
                run = self.run_hearthd(*args)
                self.assertNotEqual(run.returncode, 0)
                self.assertTrue(run.stderr, "no message on stderr")


class LifecycleTest(unittest.TestCase):
    def test_stop_without_connections_logs_the_normal_line(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name), HearthServer() as srv:
                srv.send_signal(sig)
                started = time.monotonic()
                self.assertEqual(srv.wait_exit(), 0)
                self.assertLess(time.monotonic() - started, STOP_BOUND)
                self.assertEqual(srv.service_messages(), [LISTEN_STARTED, STOPPED_CLEANLY])

    def test_one_request_logs_four_lines_on_one_thread(self):
        with HearthServer() as srv:
            (srv.public / "hello.txt").write_bytes(b"hello\r\n")
            status, _, body = srv.request("GET", "/hello.txt")
            self.assertEqual((status, body), (200, b"hello\r\n"))
            srv.wait_for_connections(1)
            groups = srv.lines_by_thread()
            self.assertEqual(len(groups), 1, groups)
            (thread, lines), = groups.items()
            self.assertEqual([l.event for l in lines], ["接続", "場所", "結果", "切断"])
            self.assertEqual(lines[1].args, ("/hello.txt", str(srv.public / "hello.txt")))
            self.assertEqual(lines[2].args[0], "200")
            self.assertEqual({l.address for l in lines}, {"127.0.0.1"})


class LogMovedAwayTest(unittest.TestCase):
    """The log may be moved away, replaced or given a new folder while
    hearthd runs: the next connection's lines land at log/log.txt again."""

    def fetch(self, srv, count):
        run = subprocess.run(["curl", "-q", "-sS", "-f", "-o", "/dev/null", srv.url("/hello.txt")],
                             capture_output=True, timeout=30, env=client_env(),
                             stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr)
        srv.wait_for_connections(count)

    def events(self, path):
        return [l.event for l in parse_log(path.read_bytes()) if l.kind == "HTTP"]

    def test_each_move_is_noticed_at_the_next_connection(self):
        one_connection = ["接続", "場所", "結果", "切断"]
        with HearthServer() as srv:
            (srv.public / "hello.txt").write_bytes(b"hello\r\n")
            log_dir = srv.log_path.parent
            self.fetch(srv, 1)
            # Moved away, as a log rotation does.
            os.rename(srv.log_path, log_dir / "log.1")
            self.fetch(srv, 1)
            self.assertEqual(self.events(log_dir / "log.1"), one_connection)
            self.assertEqual(self.events(srv.log_path), one_connection)
            # Replaced by another file moved onto its name.
            (log_dir / "fresh.txt").write_bytes(b"")
            os.rename(log_dir / "fresh.txt", srv.log_path)
            self.fetch(srv, 1)
            self.assertEqual(self.events(srv.log_path), one_connection)
            # The whole log folder moved away and a new one made.
            os.rename(log_dir, log_dir.with_name("log-old"))
            log_dir.mkdir()
            self.fetch(srv, 1)
            self.assertEqual(self.events(log_dir.with_name("log-old") / "log.txt"),
                             one_connection)
            self.assertEqual(self.events(srv.log_path), one_connection)
            self.assertEqual(self.events(log_dir.with_name("log-old") / "log.1"), one_connection)


class SecondInstanceTest(unittest.TestCase):
    """A second hearthd on the base folder and port of a running one."""

    BOUNDARY = b"hearth-e2e-boundary"
    CONTENT = 1 << 20

    def start_upload(self, srv):
        """A multipart POST whose part is still being sent; the socket and the
        bytes of the part not sent yet."""
        prefix = (b"--" + self.BOUNDARY + b"\r\n"
                  b'Content-Disposition: form-data; name="filedata"; filename="big.bin"\r\n'
                  b"Content-Type: application/octet-stream\r\n\r\n")
        suffix = b"\r\n--" + self.BOUNDARY + b"--\r\n"
        length = len(prefix) + self.CONTENT + len(suffix)
        sock = srv.connect()
        sock.sendall(b"POST /?func=upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     b"Content-Type: multipart/form-data; boundary=" + self.BOUNDARY + b"\r\n"
                     b"Content-Length: " + str(length).encode() + b"\r\n\r\n" + prefix
                     + b"u" * 4096)
        return sock, self.CONTENT - 4096, suffix

    def wait_for_temp_file(self, srv):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            names = [n for n in srv.temp_files() if n.endswith(".hearthtmp")]
            if names:
                return srv.temp_dir / names[0]
            time.sleep(0.02)
        self.fail("no temporary part file appeared")

    def test_second_instance_fails_once_and_leaves_the_upload_in_flight(self):
        with HearthServer() as srv:
            # Everyone may upload: only an upload's parts go to TempDir.
            (srv.public / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
            sock, remaining, suffix = self.start_upload(srv)
            with sock:
                part_file = self.wait_for_temp_file(srv)
                inode = part_file.stat().st_ino

                # Keep the part growing, so the stall check leaves it alone.
                done = threading.Event()
                sent = [0]

                def feed():
                    while not done.is_set() and sent[0] + 1024 < remaining:
                        sock.sendall(b"u" * 1024)
                        sent[0] += 1024
                        done.wait(0.1)

                feeder = threading.Thread(target=feed)
                feeder.start()
                try:
                    second = srv.launch()
                    code = srv.wait_exit(proc=second, timeout=30)
                finally:
                    done.set()
                    feeder.join()
                self.assertNotEqual(code, 0)
                messages = srv.service_messages()
                self.assertEqual(messages.count(LISTEN_FAILED), 1, messages)
                self.assertEqual(messages.count(LISTEN_STARTED), 1, messages)

                self.assertTrue(part_file.exists(), "the second hearthd deleted the upload")
                self.assertEqual(part_file.stat().st_ino, inode)

                sock.sendall(b"u" * (remaining - sent[0]) + suffix)
                head, _ = read_head(sock)
                self.assertTrue(head.startswith(b"HTTP/1.1 200 "), head)
            srv.wait_for_connections(1)
            self.assertTrue(srv.running)
            status, _, _ = srv.request("GET", "/")
            self.assertEqual(status, 200)


CANNOT_READ = "設定ファイルを読み込めません:"
# The port hearthd takes when conf/server.ini gives none.
DEFAULT_PORT = 80


def unreadable_kinds():
    """Ways a file can be there and not readable. Root reads every file, so
    a file without permission only counts for another user."""
    kinds = ["folder", "fifo"]
    if os.geteuid() != 0:
        kinds.append("no permission")
    return kinds


def make_unreadable(path, kind, data=b""):
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "folder":
        path.mkdir()
        (path / "kept").write_bytes(b"x")
    elif kind == "fifo":
        os.mkfifo(path, 0o600)
    else:
        path.write_bytes(data)
        path.chmod(0)


def fingerprint(path):
    """What a test can tell of an entry without reading it through hearthd:
    its kind, and a file's mode and bytes (read after giving the permission
    back)."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return "nothing"
    if stat.S_ISFIFO(st.st_mode):
        return "fifo"
    if stat.S_ISDIR(st.st_mode):
        return ("folder", sorted(os.listdir(path)))
    mode = stat.S_IMODE(st.st_mode)
    os.chmod(path, mode | stat.S_IRUSR)
    try:
        return ("file", mode, path.read_bytes())
    finally:
        os.chmod(path, mode)


class UnreadableStartupFileTest(unittest.TestCase):
    """Files that are there but can't be read: the refused ranges and the
    MIME table stop the start, the settings file leaves the defaults."""

    def test_unreadable_ranges_or_types_stop_the_start_before_it_listens(self):
        for name in ("conf/igipa.ini", "spfiles/mime.txt"):
            for kind in unreadable_kinds():
                for first_start in (False, True):
                    with self.subTest(file=name, kind=kind, first_start=first_start):
                        self.check_start_stops(name, kind, first_start)

    def check_start_stops(self, name, kind, first_start):
        srv = HearthServer()
        self.addCleanup(srv.close)
        if not first_start:
            srv.port = free_port()
            srv.write_settings()
        settings_before = fingerprint(srv.settings_path)
        path = srv.base / name
        make_unreadable(path, kind, b"127.0.0.1\t127.0.0.1\t\r\n")
        before = fingerprint(path)

        code = srv.wait_exit(proc=srv.launch())
        self.assertEqual(code, 1)
        lines = srv.log_lines()
        self.assertEqual([l.message for l in lines], [CANNOT_READ + str(path)], lines)
        self.assertEqual(fingerprint(path), before)
        self.assertEqual(fingerprint(srv.settings_path), settings_before)
        self.assertFalse(srv.temp_dir.exists())

    def test_unreadable_settings_file_is_left_as_it_is_while_the_defaults_serve(self):
        # Without its settings hearthd listens on the default port: a network
        # namespace of its own keeps that port free whatever else runs here.
        probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no network namespace for the default port: "
                          + probe.stderr.decode(errors="replace"))
        for kind in unreadable_kinds():
            with self.subTest(kind=kind):
                self.check_defaults_serve(kind)

    def check_defaults_serve(self, kind):
        srv = HearthServer()
        self.addCleanup(srv.close)
        sample = srv.base / "sample"
        sample.mkdir()
        (sample / "hello.txt").write_bytes(b"from the default folder\r\n")
        make_unreadable(srv.settings_path, kind, b"Port\t8080\r\nUsePassive\t1\r\n")
        before = fingerprint(srv.settings_path)

        proc = self.launch_in_namespace(srv)
        self.wait_listening(srv, proc, DEFAULT_PORT)
        run = subprocess.run(
            ["nsenter", f"--net=/proc/{proc.pid}/ns/net", "curl", "-sS", "--max-time", "10",
             "-w", "\n%{http_code}", f"http://127.0.0.1:{DEFAULT_PORT}/hello.txt"],
            capture_output=True, env=client_env(), timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, b"from the default folder\r\n\n200")
        srv.wait_for_connections(1)

        proc.send_signal(signal.SIGTERM)
        self.assertEqual(srv.wait_exit(proc=proc), 0)
        self.assertEqual(srv.service_messages(),
                         [CANNOT_READ + str(srv.settings_path), LISTEN_STARTED, STOPPED_CLEANLY])
        self.assertEqual(fingerprint(srv.settings_path), before)

    def launch_in_namespace(self, srv):
        """hearthd --base on the server's base folder, alone in a new network
        namespace with its loopback up; the Popen is hearthd itself."""
        out = open(srv.root / "netns.stdout", "wb")
        err = open(srv.root / "netns.stderr", "wb")
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        proc = subprocess.Popen(
            ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$0" --base "$1"',
             str(srv.binary), str(srv.base)],
            stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=srv.root)

        def end():
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.addCleanup(end)
        return proc

    def wait_listening(self, srv, proc, port):
        """Waits until the process owns an IPv4 listener on the port of its
        own namespace."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            self.assertIsNone(proc.poll(), "hearthd ended\n" + srv.diagnostics())
            try:
                with open(f"/proc/{proc.pid}/net/tcp") as f:
                    rows = [line.split() for line in list(f)[1:]]
                sockets = {os.readlink(f"/proc/{proc.pid}/fd/{fd}")
                           for fd in os.listdir(f"/proc/{proc.pid}/fd")}
            except OSError:
                rows, sockets = [], set()
            for cols in rows:
                if (cols[3] == "0A" and int(cols[1].split(":")[1], 16) == port
                        and f"socket:[{cols[9]}]" in sockets):
                    return
            time.sleep(0.02)
        self.fail("hearthd did not listen\n" + srv.diagnostics())


class StopDuringDownloadTest(unittest.TestCase):
    def test_sigterm_ends_a_running_download_at_once(self):
        for reading in (True, False):
            with self.subTest(client="reading" if reading else "not reading"):
                self.check_stop_during_download(reading)

    def check_stop_during_download(self, reading):
        with HearthServer() as srv:
            with open(srv.public / "huge.bin", "wb") as f:
                f.truncate(GIB)  # sparse
            sock = srv.connect()
            with sock:
                sock.sendall(b"GET /huge.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                head, _ = read_head(sock)
                self.assertTrue(head.startswith(b"HTTP/1.1 200 "), head)
                self.assertIn(b"Content-Length: " + str(GIB).encode(), head)

                done = threading.Event()
                received = [0]

                def drain():
                    # About 6 MB/s: far from the end of the file when the stop
                    # comes.
                    sock.settimeout(10)
                    while not done.is_set():
                        try:
                            chunk = sock.recv(65536)
                        except OSError:
                            return
                        if not chunk:
                            return
                        received[0] += len(chunk)
                        time.sleep(0.01)

                drainer = threading.Thread(target=drain) if reading else None
                if drainer:
                    drainer.start()
                try:
                    time.sleep(0.5)
                    srv.send_signal(signal.SIGTERM)
                    started = time.monotonic()
                    code = srv.wait_exit()
                    elapsed = time.monotonic() - started
                finally:
                    done.set()
                    if drainer:
                        drainer.join()
            self.assertEqual(code, 0)
            self.assertLess(elapsed, STOP_BOUND)
            if reading:
                self.assertLess(received[0], GIB)
            messages = srv.service_messages()
            self.assertEqual(messages, [LISTEN_STARTED, STOPPED_CLEANLY])
            self.assertNotIn(STOPPED_FORCED, messages)


if __name__ == "__main__":
    unittest.main()
