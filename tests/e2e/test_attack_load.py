"""Load: 3,000 idle HTTP and 1,000 idle FTP connections from 127.0.0.2 while
a GET and an FTP login from 127.0.0.3 are answered; hearthd's threads and
memory stay bounded while they are held and fall back once they are gone."""

import ftplib
import pathlib
import socket
import time
import unittest

from hearth_harness import HOST
from test_ftp import FtpHearth

IDLE_HTTP = 3000
IDLE_FTP = 1000
IDLE_FROM = "127.0.0.2"
OTHER = "127.0.0.3"
# The answer bound for the other address's GET and login. The machine may be
# shared with other work, so the best of a few tries counts.
ANSWER_SECONDS = 1.0
TRIES = 3
# Threads beyond one per held connection: the parked workers each server's
# pool keeps (64 each), the service thread, the ticker and a few more.
SPARE_THREADS = 2 * 64 + 32
# Memory a held connection may cost at most (its thread's stack pages that
# are touched, its buffers), generously, on top of what hearthd had before.
BYTES_PER_CONNECTION = 256 * 1024
SETTLE_SECONDS = 30


def status_of(pid: int):
    fields = {}
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, value = line.partition(":")
        fields[key] = value.strip()
    return int(fields["Threads"]), int(fields["VmRSS"].split()[0]) * 1024


# The idle clients' own ports lie below the kernel's ephemeral range, so the
# thousands of them never take a port that another test running beside this
# one was just handed as free.
FIRST_CLIENT_PORT = 10000
_next_client_port = [FIRST_CLIENT_PORT]


def bound_client():
    while True:
        s = socket.socket()
        port = _next_client_port[0]
        _next_client_port[0] += 1
        try:
            s.bind((IDLE_FROM, port))
            return s
        except OSError:
            s.close()
            if port > 30000:
                raise


def idle(port: int, count: int):
    socks = []
    for _ in range(count):
        s = bound_client()
        s.setblocking(False)
        try:
            s.connect((HOST, port))
        except BlockingIOError:
            pass
        socks.append(s)
    return socks


class LoadTest(unittest.TestCase):
    def test_idle_connections_from_one_address_leave_others_served(self):
        with FtpHearth(settings={"MaxConnections": 0, "MaxConnectionsPU": 0}) as srv:
            (srv.public / "f.txt").write_bytes(b"file")
            pid = srv.http.proc.pid
            threads_before, rss_before = status_of(pid)
            held = []
            try:
                held += idle(srv.http.port, IDLE_HTTP)
                held += idle(srv.ftp_port, IDLE_FTP)
                get_times, login_times = [], []
                for _ in range(TRIES):
                    start = time.monotonic()
                    with socket.socket() as s:
                        s.bind((OTHER, 0))
                        s.settimeout(30)
                        s.connect((HOST, srv.http.port))
                        s.sendall(b"GET /f.txt HTTP/1.0\r\n\r\n")
                        answer = b""
                        while chunk := s.recv(65536):
                            answer += chunk
                    get_times.append(time.monotonic() - start)
                    self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK") and answer.endswith(b"file"))
                    start = time.monotonic()
                    ftp = ftplib.FTP(source_address=(OTHER, 0))
                    ftp.connect(HOST, srv.ftp_port, timeout=30)
                    ftp.login("writer", "pw")
                    login_times.append(time.monotonic() - start)
                    ftp.close()
                self.assertLess(min(get_times), ANSWER_SECONDS, get_times)
                self.assertLess(min(login_times), ANSWER_SECONDS, login_times)
                threads_held, rss_held = status_of(pid)
                self.assertLessEqual(threads_held, threads_before + IDLE_HTTP + IDLE_FTP + SPARE_THREADS)
                self.assertLessEqual(rss_held,
                                     rss_before + (IDLE_HTTP + IDLE_FTP) * BYTES_PER_CONNECTION)
            finally:
                for s in held:
                    # A reset: no TIME_WAIT keeps the port afterwards.
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
                    s.close()
            # Once the clients are gone, the threads go too and the memory
            # that held them is given back (within the pool it keeps).
            deadline = time.monotonic() + SETTLE_SECONDS
            while True:
                threads_after, rss_after = status_of(pid)
                if threads_after <= threads_before + SPARE_THREADS or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            print(f"threads {threads_before} -> {threads_held} -> {threads_after}, "
                  f"RSS {rss_before >> 20} -> {rss_held >> 20} -> {rss_after >> 20} MiB")
            self.assertLessEqual(threads_after, threads_before + SPARE_THREADS)
            self.assertLessEqual(rss_after, max(rss_held, rss_before + 64 * BYTES_PER_CONNECTION))
            # And it still serves.
            status, _, body = srv.http.request("GET", "/f.txt")
            self.assertEqual((status, body), (200, b"file"))


if __name__ == "__main__":
    unittest.main()
