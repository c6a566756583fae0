"""Runs a real hearthd for end-to-end tests (Python standard library only).

A HearthServer owns one temporary folder that holds a base folder for hearthd
(conf/, log/, spfiles/, temp/ are made there by hearthd itself), the files that
catch hearthd's standard output and error, and, unless the test brings its own,
an empty public folder. The server listens on a free loopback port.

    from hearth_harness import HearthServer

    with HearthServer(public=fixture_dir, settings={"MaxFilelist": 20}) as srv:
        status, headers, body = srv.request("GET", "/")
        srv.wait_for_log(lambda l: l.event == "切断")
        code = srv.stop()                      # SIGTERM, bounded wait
        assert code == 0

Environment:
    HEARTHD        the hearthd binary (ctest sets it)
    HEARTH_SOURCE  the source root, for dist/spfiles (default: two folders up)
    HEARTH_KEEP    when set to a non-empty value, the temporary folder is kept
                   and its path printed, for a look after a failed test

hearthd listens on IPv4 only: every address here is 127.0.0.1, never
"localhost" (which may resolve to ::1 first).
"""

import http.client
import os
import pathlib
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import unittest
import tempfile
import time
import urllib.parse
import weakref
from dataclasses import dataclass

HOST = "127.0.0.1"
START_TIMEOUT = 10.0
STOP_TIMEOUT = 10.0
POLL_INTERVAL = 0.02
# Attempts when the port chosen by the harness was taken by someone else
# between choosing it and hearthd binding it.
PORT_ATTEMPTS = 3

SERVICE_FIELD = "サービス"
LISTEN_STARTED = "HTTPd待機開始"
LISTEN_FAILED = "HTTPd待機に失敗:ポートが既に利用されている可能性があります。"
STOPPED_CLEANLY = "正常にサービスを終了"
STOPPED_FORCED = "スレッドを強制停止"

# Settings whose values are file-system paths: written as their bytes on disk
# (UTF-8), while every other text value is Shift_JIS.
PATH_KEYS = frozenset({"RootDir", "TempDir"})


class HearthError(AssertionError):
    """hearthd did not start or stop as expected; the message holds the
    tail of its log and standard error."""


# --- settings files: key, TAB, escaped value, CR LF -------------------------

def escape_value(value: bytes) -> bytes:
    """The settings-file escape: TAB, LF, CR and backslash become two bytes."""
    out = bytearray()
    for b in value:
        if b == 0x09:
            out += b"\\t"
        elif b == 0x0A:
            out += b"\\l"
        elif b == 0x0D:
            out += b"\\r"
        elif b == 0x5C:
            out += b"\\\\"
        else:
            out.append(b)
    return bytes(out)


def unescape_value(stored: bytes) -> bytes:
    """Reverse of escape_value, as hearthd reads it: a backslash marks the next
    byte; an unknown escape and a trailing backslash vanish."""
    out = bytearray()
    i = 0
    while i < len(stored):
        b = stored[i]
        if b != 0x5C:
            out.append(b)
            i += 1
            continue
        if i + 1 < len(stored):
            nxt = stored[i + 1]
            out += {0x5C: b"\\", 0x74: b"\t", 0x72: b"\r", 0x6C: b"\n"}.get(nxt, b"")
        i += 2
    return bytes(out)


def setting_bytes(key: str, value) -> bytes:
    """A Python value as the raw (unescaped) bytes of a settings value.

    bytes stay as they are; bool gives "1"/"0"; int its decimal text; a path
    object, or a str for RootDir/TempDir, its file-system bytes; any other str
    is encoded as Shift_JIS (CP932)."""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, bool):
        return b"1" if value else b"0"
    if isinstance(value, int):
        return str(value).encode("ascii")
    if isinstance(value, os.PathLike) or (isinstance(value, str) and key in PATH_KEYS):
        return os.fsencode(value)
    if isinstance(value, str):
        return value.encode("cp932")
    raise TypeError(f"setting {key}: unsupported value {value!r}")


def format_settings(settings) -> bytes:
    """The text of a settings file for a mapping or a sequence of (key, value)
    pairs, in the given order; a value None leaves its key out."""
    items = settings.items() if hasattr(settings, "items") else settings
    lines = []
    for key, value in items:
        if value is None:
            continue
        if any(c in key for c in "\t\r\n"):
            raise ValueError(f"bad settings key {key!r}")
        lines.append(key.encode("ascii") + b"\t" + escape_value(setting_bytes(key, value)) + b"\r\n")
    return b"".join(lines)


def parse_settings(data: bytes):
    """A settings file as a list of (key, unescaped value bytes) pairs in file
    order. CR LF, CR and LF end lines; a NUL ends the file; a line without a
    TAB has an empty key."""
    data = data.split(b"\0", 1)[0]
    pairs = []
    for line in re.split(rb"\r\n|\r|\n", data):
        key, tab, value = line.partition(b"\t")
        if not tab:
            key, value = b"", line
        pairs.append((key.decode("ascii", "backslashreplace"), unescape_value(value)))
    if pairs and pairs[-1] == ("", b"") and data.endswith((b"\r", b"\n")):
        pairs.pop()  # the empty text after the last line end is no line
    return pairs


# --- the log -----------------------------------------------------------------

_SERVICE_TIME = re.compile(r"\d\d:\d\d:\d\d \d\d/\d\d/\d\d\Z")


@dataclass(frozen=True)
class LogLine:
    """One line of log/log.txt, decoded from Shift_JIS, split at TABs.

    Connection lines: kind "HTTP" or "FTP", time, host, address, thread (int),
    event ("接続", "切断", "場所", "結果", "認証", "範囲", ...) and args (the
    fields after the event: for "結果" the code and reason, for "場所" the
    request path and the file-system path).
    Service lines: kind "service", time, event "サービス", message; host and
    address are empty, thread is None, args is (message,).
    Other lines: kind "other"; only raw and fields are meaningful.
    """
    raw: str
    fields: tuple
    kind: str
    time: str
    host: str
    address: str
    thread: object
    event: str
    args: tuple

    @property
    def message(self):
        """The message of a service line, else None."""
        return self.args[0] if self.kind == "service" and self.args else None

    @property
    def status(self):
        """The code of a "結果" line as an int, else None."""
        if self.event == "結果" and self.args and self.args[0].isdigit():
            return int(self.args[0])
        return None

    @classmethod
    def parse(cls, raw: str) -> "LogLine":
        fields = tuple(raw.split("\t"))
        if len(fields) >= 6 and fields[0] in ("HTTP", "FTP") and fields[4].isdigit():
            return cls(raw, fields, fields[0], fields[1], fields[2], fields[3],
                       int(fields[4]), fields[5], fields[6:])
        if len(fields) >= 3 and fields[1] == SERVICE_FIELD and _SERVICE_TIME.match(fields[0]):
            return cls(raw, fields, "service", fields[0], "", "", None, SERVICE_FIELD,
                       ("\t".join(fields[2:]),))
        return cls(raw, fields, "other", "", "", "", None, "", ())


def parse_log(data: bytes):
    """Whole CR LF lines of a log file as LogLine objects; a last line still
    being written (no CR LF yet) is left out."""
    lines = data.split(b"\r\n")
    lines.pop()  # the part after the last CR LF: empty, or not complete yet
    return [LogLine.parse(line.decode("cp932", "backslashreplace")) for line in lines]


# --- request paths -----------------------------------------------------------

def quote_segment(segment) -> str:
    """One path segment percent-encoded as hearthd's own links are: a str is
    encoded as Shift_JIS when it can be, else as its file-system bytes (UTF-8,
    with undecodable bytes kept through surrogateescape); bytes are taken as
    they are."""
    if isinstance(segment, str):
        try:
            data = segment.encode("cp932")
        except UnicodeEncodeError:
            data = os.fsencode(segment)
    else:
        data = bytes(segment)
    return urllib.parse.quote_from_bytes(data, safe="")


def encode_path(path: str) -> str:
    """A request path whose non-ASCII segments are percent-encoded by
    quote_segment; ASCII segments, "%xx" escapes and the query stay exactly as
    given, so a test keeps full control over what goes on the wire."""
    path, mark, query = path.partition("?")
    segments = path.split("/")
    out = [s if s.isascii() else quote_segment(s) for s in segments]
    return "/".join(out) + mark + query


def client_env():
    """The environment for curl, wget and aria2c: no proxy (a proxy would be
    asked for 127.0.0.1), no user configuration."""
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env["HOME"] = tempfile.gettempdir()
    return env


def read_head(sock):
    """Reads a response from a plain socket up to the end of its header
    block; (head, body bytes already read)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError(f"connection closed before the header block ended: {data!r}")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head, rest


def free_port() -> int:
    """A port that was free a moment ago on every local address of both
    families, as hearthd binds it (bound to port 0, closed). A port free on
    127.0.0.1 alone may still be held on 127.0.0.2 (a client's connection
    there waiting out its TIME-WAIT), which keeps hearthd from binding it."""
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            s.bind(("::", 0))
            return s.getsockname()[1]
    except OSError:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("0.0.0.0", 0))
            return s.getsockname()[1]


def source_root() -> pathlib.Path:
    env = os.environ.get("HEARTH_SOURCE")
    if env:
        return pathlib.Path(env)
    return pathlib.Path(__file__).resolve().parent.parent.parent


def hearthd_binary() -> pathlib.Path:
    env = os.environ.get("HEARTHD")
    if env:
        return pathlib.Path(env)
    root = source_root()
    for build in ("asan", "release"):
        candidate = root / "build" / build / "service" / "hearthd"
        if candidate.exists():
            return candidate
    raise HearthError("set HEARTHD to the hearthd binary")


def _listening_inodes(port: int):
    """Socket inodes of IPv4 TCP listeners on the port, from /proc/net/tcp."""
    inodes = set()
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            cols = line.split()
            local, state, inode = cols[1], cols[3], cols[9]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                inodes.add(inode)
    return inodes


def _process_socket_inodes(pid: int):
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        pass
    return inodes


def _tail(path: pathlib.Path, limit=4000) -> str:
    try:
        data = path.read_bytes()
    except OSError:
        return "(none)"
    return data[-limit:].decode("utf-8", "replace")


def _cleanup(procs, root, keep):
    for proc in procs:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    if keep:
        print(f"hearth_harness: kept {root}", file=sys.stderr)
    else:
        shutil.rmtree(root, ignore_errors=True)


class HearthServer:
    """One hearthd on a temporary base folder.

    Arguments (all optional, keyword):
      public     the public folder (RootDir); used in place, never copied or
                 removed. Default: an empty folder `<tmp>/public`.
      settings   extra conf/server.ini keys, a mapping or (key, value) pairs,
                 written after Port and RootDir (a key given again here
                 replaces the harness's own value in place; None leaves the key
                 out). Values as in setting_bytes.
      write_settings  False: the harness writes no conf/server.ini (a first
                 start, or a file the test wrote itself); hearthd then
                 listens on port 80 unless settings names a Port.
      spfiles    "drop": copy dist/spfiles/* into _spfiles/ (hearthd moves
                 them into spfiles/ at start; default); "direct": copy into
                 spfiles/; None: no installation files.
      args       extra command-line arguments after `--base DIR`.
      env        extra environment variables for hearthd.

    Nothing runs until start() or the `with` block, so a test can still
    change files in base or public first.

    Attributes: root (the temporary folder), base (the base folder, a Path),
    public (Path), port (int), binary (Path), proc (the running Popen or None).
    """

    def __init__(self, *, public=None, settings=None, write_settings=True,
                 spfiles="drop", args=(), env=None):
        self.binary = hearthd_binary()
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-e2e-"))
        self.base = self.root / "base"
        self.base.mkdir()
        if public is None:
            public = self.root / "public"
            public.mkdir()
        self.public = pathlib.Path(public)
        self.extra_settings = settings
        self.write_settings_file = write_settings
        self.args = tuple(str(a) for a in args)
        self.env = dict(env or {})
        self.proc = None
        self._procs = []
        self._launches = 0
        self.port = None
        self._finalizer = weakref.finalize(
            self, _cleanup, self._procs, self.root, bool(os.environ.get("HEARTH_KEEP")))
        if spfiles is not None:
            self.install_spfiles("_spfiles" if spfiles == "drop" else "spfiles")

    # --- layout ---

    @property
    def settings_path(self) -> pathlib.Path:
        return self.base / "conf" / "server.ini"

    @property
    def log_path(self) -> pathlib.Path:
        return self.base / "log" / "log.txt"

    @property
    def temp_dir(self) -> pathlib.Path:
        """The default TempDir (hearthd makes it at start)."""
        return self.base / "temp"

    def install_spfiles(self, folder="_spfiles"):
        """Copies dist/spfiles/* into base/<folder>."""
        src = source_root() / "dist" / "spfiles"
        dst = self.base / folder
        dst.mkdir(exist_ok=True)
        for f in sorted(src.iterdir()):
            if f.is_file():
                shutil.copyfile(f, dst / f.name)

    def settings_items(self):
        """The (key, value) pairs that start() writes to conf/server.ini."""
        items = [("Port", self.port), ("RootDir", os.fsencode(self.public) + b"/")]
        extra = self.extra_settings or {}
        for key, value in (extra.items() if hasattr(extra, "items") else extra):
            for i, (k, _) in enumerate(items):
                if k == key:
                    items[i] = (key, value)
                    break
            else:
                items.append((key, value))
        return items

    def write_settings(self, settings=None):
        """Writes conf/server.ini from settings_items(), or from the given
        mapping/pairs exactly (no Port or RootDir added)."""
        self.settings_path.parent.mkdir(exist_ok=True)
        items = self.settings_items() if settings is None else settings
        self.settings_path.write_bytes(format_settings(items))

    def read_settings(self):
        """conf/server.ini as (key, unescaped bytes) pairs, in file order."""
        return parse_settings(self.settings_path.read_bytes())

    def setting(self, key, default=None):
        """The unescaped bytes of the first line with the key, or default."""
        for k, v in self.read_settings():
            if k == key:
                return v
        return default

    # --- process ---

    def start(self, timeout=START_TIMEOUT):
        """Writes the settings (unless write_settings=False), starts hearthd and
        waits until it owns a listening socket on the port. Raises HearthError
        when hearthd ends or does not listen within the timeout. When the
        harness chose the port and hearthd could not listen on it, it tries
        again with another port. Without a settings file hearthd takes its
        default port 80 (or a Port the test wrote itself into conf/server.ini:
        then pass it in settings too, so that the harness watches that port)."""
        if self.running:
            raise HearthError("already running")
        explicit = self._explicit_port()
        if not self.write_settings_file:
            self.port = explicit if explicit is not None else 80
            return self._launch_and_wait(timeout)
        for attempt in range(PORT_ATTEMPTS):
            self.port = free_port() if explicit is None else explicit
            self.write_settings()
            failures_before = self._listen_failures()
            try:
                return self._launch_and_wait(timeout)
            except HearthError:
                if explicit is not None or attempt + 1 == PORT_ATTEMPTS \
                        or self._listen_failures() == failures_before:
                    raise
        raise AssertionError("unreachable")

    def restart(self, timeout=START_TIMEOUT):
        """Stops hearthd if it runs and starts it again on the same base folder
        and port, leaving conf/server.ini as hearthd left it."""
        if self.running:
            self.stop()
        return self._launch_and_wait(timeout)

    def _launch_and_wait(self, timeout):
        proc = self.launch()
        self.proc = proc
        outcome = self._wait_listening(proc, timeout)
        if outcome == "listening":
            return self
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        raise HearthError(f"hearthd did not start ({outcome}, exit {proc.returncode})\n"
                          + self.diagnostics())

    def _explicit_port(self):
        extra = self.extra_settings or {}
        for key, value in (extra.items() if hasattr(extra, "items") else extra):
            if key == "Port" and value is not None:
                return int(value)
        return None

    def _listen_failures(self):
        return sum(1 for l in self.log_lines() if l.kind == "service" and l.message == LISTEN_FAILED)

    def _wait_listening(self, proc, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                return "exited"
            try:
                listening = _listening_inodes(self.port)
            except OSError:
                listening = set()
            if listening and listening & _process_socket_inodes(proc.pid):
                return "listening"
            time.sleep(POLL_INTERVAL)
        return "timeout"

    def launch(self, args=None):
        """Starts one more hearthd on this base folder and returns its Popen
        without waiting (for a second instance on the same port, say). Its
        output goes to <root>/hearthd-N.stdout and .stderr; the harness kills
        it at cleanup if it still runs."""
        self._launches += 1
        n = self._launches
        env = dict(os.environ)
        env.update(self.env)
        cmd = [str(self.binary), "--base", str(self.base)]
        cmd += list(self.args if args is None else args)
        with open(self.root / f"hearthd-{n}.stdout", "wb") as out, \
                open(self.root / f"hearthd-{n}.stderr", "wb") as err:
            proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    env=env, cwd=self.root)
        proc.output_number = n
        self._procs.append(proc)
        return proc

    def stderr_text(self, proc=None) -> str:
        proc = proc or self.proc or (self._procs[-1] if self._procs else None)
        if proc is None:
            return ""
        return _tail(self.root / f"hearthd-{proc.output_number}.stderr", limit=1 << 20)

    def diagnostics(self) -> str:
        log = b""
        try:
            log = self.log_path.read_bytes()[-4000:]
        except OSError:
            pass
        err = "(none)"
        if self._procs:
            err = _tail(self.root / f"hearthd-{self._procs[-1].output_number}.stderr")
        return ("--- log/log.txt (tail) ---\n" + log.decode("cp932", "replace")
                + "\n--- stderr (tail) ---\n" + err)

    @property
    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def send_signal(self, sig=signal.SIGTERM):
        if self.proc is None:
            raise HearthError("not started")
        self.proc.send_signal(sig)

    def wait_exit(self, timeout=STOP_TIMEOUT, proc=None) -> int:
        """Waits for hearthd (or the given launched process) to end by itself;
        its exit code (negative: killed by that signal). On timeout it is
        killed and HearthError raised."""
        proc = proc or self.proc
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise HearthError(f"hearthd still ran after {timeout} s\n" + self.diagnostics())

    def stop(self, timeout=STOP_TIMEOUT) -> int:
        """SIGTERM, then waits at most timeout seconds; the exit code. Already
        ended: its code. Too slow: killed, and HearthError raised."""
        if self.proc is None:
            raise HearthError("not started")
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.wait_exit(timeout)

    def close(self):
        """Kills what still runs and removes the temporary folder (kept when
        HEARTH_KEEP is set)."""
        self._finalizer()

    def __enter__(self):
        if self.proc is None:
            self.start()
        return self

    def __exit__(self, *exc):
        try:
            if self.running:
                self.stop()
        finally:
            self.close()
        return False

    # --- addresses and requests ---

    def url(self, path="/") -> str:
        """http://127.0.0.1:PORT + path, non-ASCII segments encoded by
        encode_path."""
        if not path.startswith("/"):
            path = "/" + path
        return f"http://{HOST}:{self.port}{encode_path(path)}"

    def connect(self, timeout=10.0) -> socket.socket:
        """A connected TCP socket to the server."""
        return socket.create_connection((HOST, self.port), timeout=timeout)

    def raw_request(self, data: bytes, timeout=10.0, shut_write=False) -> bytes:
        """Sends the bytes as they are and returns everything the server sends
        until it closes the connection. shut_write: also close our sending
        side after the bytes."""
        with self.connect(timeout) as s:
            s.sendall(data)
            if shut_write:
                s.shutdown(socket.SHUT_WR)
            chunks = []
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            return b"".join(chunks)

    def request(self, method, path, headers=None, body=None, timeout=10.0, source=None):
        """One request through http.client; (status, headers, body). headers is
        the response's list of (name, value) pairs in wire order; body is read
        to the end (status pages end with the connection). The path goes
        through encode_path. source: the loopback address to connect from."""
        pairs = list(headers.items() if hasattr(headers, "items") else headers or ())
        conn = http.client.HTTPConnection(HOST, self.port, timeout=timeout,
                                          source_address=(source, 0) if source else None)
        try:
            conn.putrequest(method, encode_path(path), skip_accept_encoding=True)
            for name, value in pairs:
                conn.putheader(name, value)
            if body is not None and not any(n.lower() == "content-length" for n, _ in pairs):
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            resp = conn.getresponse()
            data = resp.read()
            return resp.status, resp.getheaders(), data
        finally:
            conn.close()

    # --- the log ---

    def log_bytes(self) -> bytes:
        try:
            return self.log_path.read_bytes()
        except FileNotFoundError:
            return b""

    def log_lines(self):
        """Every complete line of log/log.txt as a LogLine."""
        return parse_log(self.log_bytes())

    def service_messages(self):
        """The messages of the service lines, in order."""
        return [l.message for l in self.log_lines() if l.kind == "service"]

    def lines_by_thread(self, kind="HTTP"):
        """Connection lines grouped by thread id, each group in file order."""
        groups = {}
        for l in self.log_lines():
            if l.kind == kind:
                groups.setdefault(l.thread, []).append(l)
        return groups

    def connections(self, kind="HTTP", lines=None):
        """Connection lines grouped by connection, each group in file order.
        A thread serves one connection at a time but may serve many in turn:
        a group runs from a connect line ("接続") to the next one on that
        thread. Lines of a thread before its first connect line are left out
        (their connection began before the lines given)."""
        groups = []
        current = {}
        for l in self.log_lines() if lines is None else lines:
            if l.kind != kind:
                continue
            if l.event == "接続":
                current[l.thread] = []
                groups.append(current[l.thread])
            if l.thread in current:
                current[l.thread].append(l)
        return groups

    def wait_for_log(self, predicate, timeout=10.0, count=1):
        """Waits until at least count lines satisfy predicate(LogLine); returns
        those lines. hearthd writes a connection's last lines after the client
        has its answer, so a test that reads the log waits here. Raises
        HearthError on timeout."""
        deadline = time.monotonic() + timeout
        while True:
            found = [l for l in self.log_lines() if predicate(l)]
            if len(found) >= count:
                return found
            if time.monotonic() >= deadline:
                raise HearthError(f"log: {len(found)} of {count} expected lines after "
                                  f"{timeout} s\n" + self.diagnostics())
            time.sleep(POLL_INTERVAL)

    def wait_for_connections(self, count=1, timeout=10.0):
        """Waits until count HTTP connections have logged their disconnect;
        returns the disconnect lines."""
        return self.wait_for_log(lambda l: l.kind == "HTTP" and l.event == "切断",
                                 timeout=timeout, count=count)

    def temp_files(self):
        """Names of the files in the default TempDir."""
        try:
            return sorted(p.name for p in self.temp_dir.iterdir())
        except FileNotFoundError:
            return []


def shell_link(target: str) -> bytes:
    """A shell link file whose link info names target as its local base path."""
    header = struct.pack("<I16sII", 0x4C, bytes.fromhex("0114020000000000c000000000000046"),
                         0x2, 0x20) + bytes(48)
    volume = struct.pack("<IIII", 0x11, 3, 0, 0x10) + b"\0"
    base = target.encode("cp932") + b"\0"
    info_header = 0x1C
    base_at = info_header + len(volume)
    suffix_at = base_at + len(base)
    body = volume + base + b"\0"
    info = struct.pack("<IIIIIII", info_header + len(body), info_header, 1, info_header,
                       base_at, 0, suffix_at) + body
    return header + info + struct.pack("<I", 0)


class OneServerTestCase(unittest.TestCase):
    """Tests of a class that share one server, which setUpClass starts into
    cls.srv. At the end the server must stop cleanly; then the files the class
    made for it go: cls.root, a folder, unless release_files says otherwise."""

    srv = None
    root = None

    @classmethod
    def release_files(cls):
        if cls.root is not None:
            shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.srv is not None and cls.srv.running and cls.srv.stop() != 0:
                raise AssertionError("hearthd did not stop cleanly")
        finally:
            if cls.srv is not None:
                cls.srv.close()
            cls.release_files()


__all__ = [
    "HOST", "HearthError", "HearthServer", "LogLine", "OneServerTestCase", "LISTEN_FAILED", "LISTEN_STARTED",
    "STOPPED_CLEANLY", "STOPPED_FORCED", "client_env", "shell_link", "encode_path", "escape_value", "format_settings",
    "free_port", "parse_log", "parse_settings", "quote_segment", "setting_bytes",
    "unescape_value",
]
