#!/usr/bin/env python3
"""What idle connections cost hearthd: GET latency and CPU time.

Starts a release hearthd (built in build/release when it is missing) on a free
loopback port, then:
  1. times GETs from 127.0.0.3 with nothing else connected;
  2. opens --idle connections from 127.0.0.2 that send nothing (or, with
     --half-line, half a request line) and times GETs from 127.0.0.3 while
     they are held, until hearthd ends the first of them (silence limit);
  3. reads hearthd's CPU time (/proc/PID/stat) from before the idle
     connections were opened until hearthd had ended them all.
One line per figure, with the ratio of the latencies. With --before OTHER (a
hearthd built from another commit) both are measured and every figure gets
its before/after ratio.

    python3 bench/idle_connections.py                    # build/release/service/hearthd
    python3 bench/idle_connections.py --before /tmp/old/hearthd --idle 2000

Not a test: it asserts nothing and `make test` doesn't run it.
"""

import argparse
import os
import pathlib
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_HEARTHD = ROOT / "build" / "release" / "service" / "hearthd"
SERVER = "127.0.0.1"
IDLE_FROM = "127.0.0.2"
GET_FROM = "127.0.0.3"
REQUEST = b"GET /f.txt HTTP/1.0\r\n\r\n"
HALF_LINE = b"GET /f.t"
# Descriptors beyond the idle connections (hearthd's own files, the GETs).
SPARE_FDS = 256
# GETs of the measurement without idle connections, and most GETs while they
# are held.
BASE_GETS = 50
MAX_LOADED_GETS = 200
# Longest wait for one GET, for hearthd to start, and for it to end the idle
# connections.
GET_TIMEOUT = 60.0
START_TIMEOUT = 10.0
IDLE_END_TIMEOUT = 300.0


def ensure_release_build():
    if DEFAULT_HEARTHD.exists():
        return DEFAULT_HEARTHD
    build = ROOT / "build" / "release"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                    "-DHEARTH_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j6", "--target", "hearthd"], check=True,
                   stdout=subprocess.DEVNULL)
    return DEFAULT_HEARTHD


def raise_fd_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < needed:
        if hard != resource.RLIM_INFINITY and hard < needed:
            sys.exit(f"RLIMIT_NOFILE hard limit {hard} is below the {needed} descriptors needed")
        resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))  # hearthd inherits it


def free_port():
    with socket.socket() as s:
        s.bind((SERVER, 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    """User plus system CPU time of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def timed_get(port):
    """Seconds from connect to the end of the answer of one GET."""
    start = time.monotonic()
    with socket.socket() as s:
        s.settimeout(GET_TIMEOUT)
        s.bind((GET_FROM, 0))
        s.connect((SERVER, port))
        s.sendall(REQUEST)
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    if not data.startswith(b"HTTP/1.1 200 "):
        raise RuntimeError(f"unexpected answer: {data[:80]!r}")
    return time.monotonic() - start


class IdleConnections:
    """Connections that wait silently; a thread notes when hearthd ends each."""

    def __init__(self, port, count, half_line):
        self.selector = selectors.DefaultSelector()
        self.open = 0
        self.first_end = threading.Event()
        self.all_ended = threading.Event()
        for _ in range(count):
            s = socket.socket()
            s.bind((IDLE_FROM, 0))
            s.connect((SERVER, port))  # loopback: the backlog takes it at once
            if half_line:
                s.sendall(HALF_LINE)
            s.setblocking(False)
            self.selector.register(s, selectors.EVENT_READ)
            self.open += 1
        self.watcher = threading.Thread(target=self.watch, daemon=True)
        self.watcher.start()

    def watch(self):
        while self.open:
            for key, _ in self.selector.select(1.0):
                try:
                    if key.fileobj.recv(4096):
                        continue
                except OSError:
                    pass
                self.selector.unregister(key.fileobj)
                key.fileobj.close()
                self.open -= 1
                self.first_end.set()
        self.all_ended.set()

    def close(self):
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()


def measure(hearthd, idle, half_line):
    with tempfile.TemporaryDirectory(prefix="hearth-bench-") as base:
        base = pathlib.Path(base)
        (base / "conf").mkdir()
        (base / "sample").mkdir()
        (base / "sample" / "f.txt").write_bytes(b"x" * 100)
        port = free_port()
        (base / "conf" / "server.ini").write_bytes(f"Port\t{port}\r\n".encode())
        proc = subprocess.Popen([str(hearthd), "--base", str(base)], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + START_TIMEOUT
            while True:
                try:
                    timed_get(port)
                    break
                except OSError:
                    if time.monotonic() > deadline or proc.poll() is not None:
                        raise RuntimeError("hearthd did not start")
                    time.sleep(0.05)

            base_gets = [timed_get(port) for _ in range(BASE_GETS)]

            cpu_before = cpu_seconds(proc.pid)
            opened = time.monotonic()
            conns = IdleConnections(port, idle, half_line)
            try:
                loaded_gets = []
                while len(loaded_gets) < MAX_LOADED_GETS and (
                        not loaded_gets or not conns.first_end.is_set()):
                    loaded_gets.append(timed_get(port))
                if not conns.all_ended.wait(IDLE_END_TIMEOUT):
                    raise RuntimeError(f"hearthd still held idle connections after "
                                       f"{IDLE_END_TIMEOUT} s")
                held = time.monotonic() - opened
                cpu = cpu_seconds(proc.pid) - cpu_before
            finally:
                conns.close()
        finally:
            proc.terminate()
            proc.wait(30)
    return {
        "base": statistics.median(base_gets),
        "loaded": statistics.median(loaded_gets),
        "loaded_max": max(loaded_gets),
        "loaded_count": len(loaded_gets),
        "cpu": cpu,
        "held": held,
    }


def ratio(a, b):
    return f"{a / b:.1f}x" if b > 0 else "n/a"


def report(name, r, idle):
    print(f"[{name}] GET latency without idle connections: median {r['base'] * 1000:.2f} ms")
    print(f"[{name}] GET latency with {idle} idle connections: median {r['loaded'] * 1000:.2f} ms "
          f"(max {r['loaded_max'] * 1000:.2f} ms, {r['loaded_count']} GETs), "
          f"{ratio(r['loaded'], r['base'])} the latency without")
    print(f"[{name}] hearthd CPU while they waited: {r['cpu'] * 1000:.0f} ms, "
          f"{r['cpu'] * 1000 / idle:.3f} ms per idle connection")
    print(f"[{name}] idle connections held until hearthd ended them all: {r['held']:.2f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--hearthd", type=pathlib.Path, help="the hearthd to measure")
    parser.add_argument("--before", type=pathlib.Path, help="another hearthd to compare with")
    parser.add_argument("--idle", type=int, default=2000, help="idle connections (2000)")
    parser.add_argument("--half-line", action="store_true",
                        help="idle connections send half a request line")
    args = parser.parse_args()
    hearthd = args.hearthd or ensure_release_build()
    raise_fd_limit(args.idle + SPARE_FDS)

    runs = []
    if args.before:
        runs.append(("before", measure(args.before, args.idle, args.half_line)))
    runs.append(("after" if args.before else "hearthd",
                 measure(hearthd, args.idle, args.half_line)))
    for name, r in runs:
        report(name, r, args.idle)
    if args.before:
        b, a = runs[0][1], runs[1][1]
        print(f"[before/after] GET latency with idle connections: {ratio(b['loaded'], a['loaded'])}")
        print(f"[before/after] hearthd CPU per idle connection: {ratio(b['cpu'], a['cpu'])}")


if __name__ == "__main__":
    main()
