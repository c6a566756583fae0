#!/usr/bin/env python3
"""Side-by-side speed figures of hearthd and its peers on loopback.

    python3 bench/run.py [--rounds 3] [--duration 5] [--only get_4k,...]
                         [--hearthd BIN] [--peer-hearthd [NAME=]BIN ...] [--scratch DIR]
                         [--load N [--also-quiet]]

Installs the Debian tools it needs when they are missing (wrk, nginx, curl,
vsftpd), builds a release hearthd (unless --hearthd names one), lays out its
data under the scratch folder (kept between runs), starts hearthd (HTTP and
FTP), nginx (sendfile on, keepalive_timeout 0, access log off), python3 -m
http.server and vsftpd (standalone, anonymous, passive) on loopback,
runs each workload interleaved (peer, hearthd, peer, hearthd, ...), stops what
it started by process id and prints one line per figure with the ratio
hearthd / peer. --peer-hearthd adds another hearthd binary (an earlier build)
as one more peer, so a change is measured against its base in the same run.
--load N keeps the CPUs busy with N busy processes at normal priority while
the workloads run, so every server meets the same load; with --also-quiet each
round measures quiet first and then loaded, and both figures are printed.

Absolute figures on a shared machine move a lot from run to run; the ratios
within one run are the figures to read.
"""
import argparse
import ftplib
import os
import pathlib
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_SCRATCH = pathlib.Path("/tmp/hearth-bench")
LOOPBACK = "127.0.0.1"

# Debian packages of the tools, by the command that must be found.
TOOLS = {"wrk": "wrk", "nginx": "nginx", "curl": "curl", "vsftpd": "vsftpd", "openssl": "openssl"}

SMALL_FILE_BYTES = 4096
BIG_FILE_BYTES = 1 << 30
FOLDER_ENTRIES = 10000
TREE_FOLDERS = 500
TREE_FILES_PER_FOLDER = 40        # 20,000 files in the search tree
RANGE_BYTES = 4096
RANGE_REQUESTS = 300              # per server and round of the range workload
UPLOAD_BYTES = 100 * 1000 * 1000  # the multipart upload and its local copy
LOGIN_RETR_COUNT = 200            # sequential logins, each with one RETR of 4 KiB
LIST_REPEATS = 5                  # LISTs of the 10,000-entry folder per round, median kept
SEARCH_KEYWORD = "no-name-has-this"  # matches nothing, so the whole tree is walked
FTP_TIMEOUT_SECONDS = 120
PASSIVE_PORTS = 50                # size of vsftpd's passive port range
START_WAIT_SECONDS = 20
WRK_TIMEOUT_SECONDS = 10          # python's 10,000-entry page takes seconds


# ---- tools and build ------------------------------------------------------

def find_tool(name):
    return shutil.which(name) or next(
        (p for p in (f"/usr/sbin/{name}", f"/sbin/{name}") if os.access(p, os.X_OK)), None)


def ensure_tools():
    missing = [pkg for cmd, pkg in TOOLS.items() if find_tool(cmd) is None]
    if not missing:
        return
    print("installing:", " ".join(missing), flush=True)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq"] + missing, check=True, env=env,
                   stdout=subprocess.DEVNULL)


def build_hearthd():
    build = ROOT / "build" / "bench"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                    "-DHEARTH_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "-j4", "--target", "hearthd"], check=True,
                   stdout=subprocess.DEVNULL)
    return build / "service" / "hearthd"


# ---- data -----------------------------------------------------------------

def lay_out_data(data):
    """The public folder every server publishes; made once, kept."""
    data.mkdir(parents=True, exist_ok=True)
    os.chmod(data, 0o755)
    small = data / "small.bin"
    if not small.exists() or small.stat().st_size != SMALL_FILE_BYTES:
        small.write_bytes(os.urandom(SMALL_FILE_BYTES))
    big = data / "big.bin"
    if not big.exists() or big.stat().st_size != BIG_FILE_BYTES:
        print("writing 1 GiB of random bytes ...", flush=True)
        with open(big.with_suffix(".part"), "wb") as f:
            for _ in range(BIG_FILE_BYTES // (8 << 20)):
                f.write(os.urandom(8 << 20))
        big.with_suffix(".part").rename(big)
    folder = data / "dir10k"
    done = folder / ".complete"
    if not done.exists():
        folder.mkdir(exist_ok=True)
        for i in range(FOLDER_ENTRIES):
            (folder / f"file{i:05d}.txt").write_bytes(b"x" * (i % 200))
        done.touch()
    upload = data / "upload"           # FTP STOR target, writable by vsftpd's ftp user
    upload.mkdir(exist_ok=True)
    os.chmod(upload, 0o777)
    posted = data / "posted"           # multipart uploads, opened by its access file
    posted.mkdir(exist_ok=True)
    (posted / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
    body = data.parent / "upload100m.bin"  # outside the public folder
    if not body.exists() or body.stat().st_size != UPLOAD_BYTES:
        body.write_bytes(os.urandom(UPLOAD_BYTES))
    tree = data / "tree"
    done = tree / ".complete"
    if not done.exists():
        for d in range(TREE_FOLDERS):
            sub = tree / f"folder{d:03d}"
            sub.mkdir(parents=True, exist_ok=True)
            for i in range(TREE_FILES_PER_FOLDER):
                (sub / f"item{d:03d}_{i:02d}.dat").write_bytes(b"y" * 16)
        done.touch()


def make_certificate(scratch):
    """One self-signed RSA certificate for 127.0.0.1 that every TLS server of
    the run uses (RSA, as vsftpd takes it); made once, kept."""
    folder = scratch / "tls"
    folder.mkdir(parents=True, exist_ok=True)
    cert, key = folder / "cert.pem", folder / "key.pem"
    if not cert.exists() or not key.exists():
        subprocess.run([find_tool("openssl"), "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                        "-days", "3650", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(key), "-out", str(cert)],
                       check=True, capture_output=True)
    os.chmod(folder, 0o755)
    os.chmod(key, 0o644)  # nginx's workers read it as another user (a bench key only)
    return cert, key


# ---- servers --------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, name):
    deadline = time.monotonic() + START_WAIT_SECONDS
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"{name} ended at start (status {proc.returncode})")
        try:
            with socket.create_connection((LOOPBACK, port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"{name} did not listen on {port}")


class Server:
    """One server process on loopback, stopped by its process id."""

    def __init__(self, name, argv, port, folder, stop_signal=signal.SIGTERM, ftp_port=None,
                 tls_port=None):
        self.name, self.argv, self.port, self.folder = name, argv, port, folder
        self.stop_signal = stop_signal
        self.ftp_port = ftp_port  # where it speaks FTP, if it does
        self.tls_port = tls_port  # where it speaks HTTPS, if it does
        self.proc = None

    def start(self):
        out = open(self.folder / f"{self.name}.out", "wb")
        self.proc = subprocess.Popen(self.argv, stdout=out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        out.close()
        wait_for_port(self.port, self.proc, self.name)
        if self.ftp_port is not None and self.ftp_port != self.port:
            wait_for_port(self.ftp_port, self.proc, self.name)
        if self.tls_port is not None:
            wait_for_port(self.tls_port, self.proc, self.name)

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        os.kill(self.proc.pid, self.stop_signal)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def url(self, path):
        return f"http://{LOOPBACK}:{self.port}{path}"

    def tls_url(self, path):
        return f"https://{LOOPBACK}:{self.tls_port}{path}"


def hearthd_server(name, binary, scratch, data, tls):
    base = scratch / name
    (base / "conf").mkdir(parents=True, exist_ok=True)
    (base / "_spfiles").mkdir(exist_ok=True)
    for f in (ROOT / "dist" / "spfiles").iterdir():
        if f.is_file():
            shutil.copyfile(f, base / "_spfiles" / f.name)
    log = base / "log" / "log.txt"
    if log.exists():
        log.unlink()
    port, ftp_port, tls_port = free_port(), free_port(), free_port()
    lines = [(b"Port", str(port).encode()), (b"RootDir", os.fsencode(data) + b"/"),
             (b"MaxFilelist", str(FOLDER_ENTRIES * 2).encode()), (b"UsePassive", b"1"),
             (b"UseFuncFind", b"1"), (b"MaxPostSize", str(UPLOAD_BYTES * 2).encode()),
             (b"TlsPort", str(tls_port).encode()), (b"TlsCertFile", os.fsencode(tls[0])),
             (b"TlsKeyFile", os.fsencode(tls[1]))]
    (base / "conf" / "server.ini").write_bytes(b"".join(k + b"\t" + v + b"\r\n" for k, v in lines))
    # FTPS offered, not required; data connections must resume the control
    # connection's session (the default), as curl's do.
    ftp = [(b"Use", b"1"), (b"Port", str(ftp_port).encode()), (b"RootDir", os.fsencode(data)),
           (b"FtpTls", b"1")]
    (base / "conf" / "serverf.ini").write_bytes(b"".join(k + b"\t" + v + b"\r\n" for k, v in ftp))
    # Anonymous logins (any user, any password) may read and store, as on vsftpd.
    (base / "conf" / "forgeauth.txt").write_bytes(b"*\t*\t@rw\r\n")
    return Server(name, [str(binary), "--base", str(base)], port, base, ftp_port=ftp_port,
                  tls_port=tls_port)


def nginx_server(scratch, data, tls):
    folder = scratch / "nginx"
    for sub in ("", "temp"):
        (folder / sub).mkdir(parents=True, exist_ok=True)
    port, tls_port = free_port(), free_port()
    temp = folder / "temp"
    conf = folder / "nginx.conf"
    conf.write_text(f"""
worker_processes auto;
daemon off;
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{ worker_connections 8192; }}
http {{
  access_log off;
  sendfile on;
  keepalive_timeout 0;
  default_type application/octet-stream;
  client_body_temp_path {temp}/body;
  proxy_temp_path {temp}/proxy;
  fastcgi_temp_path {temp}/fastcgi;
  uwsgi_temp_path {temp}/uwsgi;
  scgi_temp_path {temp}/scgi;
  server {{
    listen {LOOPBACK}:{port};
    root {data};
    autoindex on;
  }}
  server {{
    listen {LOOPBACK}:{tls_port} ssl;
    ssl_certificate {tls[0]};
    ssl_certificate_key {tls[1]};
    ssl_protocols TLSv1.2 TLSv1.3;
    root {data};
    autoindex on;
  }}
}}
""")
    return Server("nginx", [find_tool("nginx"), "-p", str(folder), "-c", str(conf)], port, folder,
                  stop_signal=signal.SIGQUIT, tls_port=tls_port)


def vsftpd_server(scratch, data, name="vsftpd", tls=None):
    """vsftpd standalone with a config file of its own: anonymous read and
    upload, passive ports on loopback, no transfer log; with `tls` (a
    certificate and its key) explicit FTPS, as ssl_enable=YES gives it."""
    folder = scratch / name
    (folder / "empty").mkdir(parents=True, exist_ok=True)
    port = free_port()
    # The FTPS instance takes the range after the plain one's.
    first_passive = free_port_range(PASSIVE_PORTS, skip=0 if tls is None else 1)
    conf = folder / "vsftpd.conf"
    conf.write_text(f"""listen=YES
listen_ipv6=NO
listen_address={LOOPBACK}
listen_port={port}
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root={data}
write_enable=YES
anon_upload_enable=YES
anon_umask=022
pasv_enable=YES
pasv_address={LOOPBACK}
pasv_min_port={first_passive}
pasv_max_port={first_passive + PASSIVE_PORTS - 1}
max_clients=0
max_per_ip=0
xferlog_enable=NO
vsftpd_log_file={folder}/vsftpd.log
secure_chroot_dir={folder}/empty
seccomp_sandbox=NO
dirmessage_enable=NO
use_localtime=NO
""")
    if tls is not None:
        with open(conf, "a") as f:
            f.write(f"""ssl_enable=YES
allow_anon_ssl=YES
rsa_cert_file={tls[0]}
rsa_private_key_file={tls[1]}
ssl_ciphers=HIGH
""")
    os.chmod(conf, 0o600)  # vsftpd refuses a config file others can write
    return Server(name, [find_tool("vsftpd"), str(conf)], port, folder, ftp_port=port)


def free_port_range(count, skip=0):
    """The first of `count` ports in a row that no one listens on now, above
    the kernel's range of ephemeral ports (where the other workloads' many
    short connections would take ports of the range at random); `skip` free
    ranges are passed over first."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        above = int(f.read().split()[1]) + 1
    for first in range(max(above, 1024), 65536 - count, count):
        try:
            for p in range(first, first + count):
                with socket.socket() as s:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    s.bind((LOOPBACK, p))
            if skip == 0:
                return first
            skip -= 1
        except OSError:
            continue
    raise RuntimeError("no free passive port range")


def python_server(scratch, data):
    folder = scratch / "python"
    folder.mkdir(parents=True, exist_ok=True)
    port = free_port()
    return Server("python", [sys.executable, "-m", "http.server", "--bind", LOOPBACK,
                             "--directory", str(data), str(port)], port, folder)


# ---- load -----------------------------------------------------------------

BUSY_LOOP = "while True:\n    pass\n"


class Load:
    """N busy processes at normal priority, started and stopped by process id."""

    def __init__(self, count):
        self.count = count
        self.procs = []

    def start(self):
        for _ in range(self.count):
            self.procs.append(subprocess.Popen([sys.executable, "-c", BUSY_LOOP],
                                               stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL))
        time.sleep(0.2)  # every one of them on a CPU before the first figure

    def stop(self):
        for proc in self.procs:
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGKILL)
        for proc in self.procs:
            proc.wait()
        self.procs = []


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return f.read().split()[0]
    except OSError:
        return "?"


# ---- measurements ---------------------------------------------------------

def wrk_rate(url, connections, seconds):
    """Requests per second, a new connection for each request."""
    out = subprocess.run([find_tool("wrk"), "-t4", f"-c{connections}", f"-d{seconds}s",
                          f"--timeout={WRK_TIMEOUT_SECONDS}s", "-H", "Connection: close", url],
                         check=True, capture_output=True, text=True).stdout
    rate = None
    for line in out.splitlines():
        if line.startswith("Requests/sec:"):
            rate = float(line.split()[1])
        if "Non-2xx" in line or "Socket errors" in line:
            print("   wrk:", line.strip(), flush=True)
    if rate is None:
        raise RuntimeError("wrk gave no rate:\n" + out)
    return rate


def download_rate(url, extra=()):
    """Bytes per second of one GET through curl."""
    out = subprocess.run([find_tool("curl"), "-s", "--noproxy", "*", *extra, "-o", "/dev/null",
                          "-w", "%{size_download} %{time_total}", url],
                         check=True, capture_output=True, text=True).stdout.split()
    size, seconds = int(out[0]), float(out[1])
    if size != BIG_FILE_BYTES:
        raise RuntimeError(f"short download: {size} bytes")
    return size / seconds


def range_latency(port, path, requests):
    """Median seconds of one range request on a connection of its own, from
    the connect to the end of the answer."""
    times = []
    for i in range(requests):
        first = (i * 7919 * RANGE_BYTES) % (BIG_FILE_BYTES - RANGE_BYTES)
        request = (f"GET {path} HTTP/1.1\r\nHost: {LOOPBACK}\r\nRange: bytes={first}-"
                   f"{first + RANGE_BYTES - 1}\r\nConnection: close\r\n\r\n").encode()
        began = time.perf_counter()
        with socket.create_connection((LOOPBACK, port)) as s:
            s.sendall(request)
            got = 0
            while chunk := s.recv(65536):
                got += len(chunk)
        times.append(time.perf_counter() - began)
        if got < RANGE_BYTES:
            raise RuntimeError(f"short range answer: {got} bytes")
    return statistics.median(times)


# ---- workloads ------------------------------------------------------------
# Each: name, unit, peers, higher_is_better, measure(server, args) or None
# (a hook for a workload that comes with later work).

def measure_get_4k(server, args):
    return wrk_rate(server.url("/small.bin"), 50, args.duration)


def measure_get_1g(server, args):
    return download_rate(server.url("/big.bin"))


def measure_range_4k(server, args):
    return range_latency(server.port, "/big.bin", RANGE_REQUESTS)


def measure_folder_10k(server, args):
    return wrk_rate(server.url("/dir10k/"), 8, args.duration)


def measure_get_4k_tls(server, args):
    # wrk makes a new TLS connection, with a full handshake, for each request.
    return wrk_rate(server.tls_url("/small.bin"), 50, args.duration)


def measure_get_1g_tls(server, args):
    return download_rate(server.tls_url("/big.bin"), ("--cacert", str(args.tls[0])))


def ftp_transfer_rate(server, args, upload, tls=False):
    """Bytes per second of one passive RETR or STOR of the 1 GiB file, through
    curl; `tls`: explicit FTPS with the data under TLS too."""
    base = f"ftp://{LOOPBACK}:{server.ftp_port}"
    common = [find_tool("curl"), "-s", "--noproxy", "*", "--disable-epsv", "-w",
              "%{size_download} %{size_upload} %{time_total}"]
    if tls:
        common += ["--ssl-reqd", "--cacert", str(args.tls[0])]
    if upload:
        target = f"upload/{server.name}.bin"
        (args.data / target).unlink(missing_ok=True)
        argv = common + ["-T", str(args.data / "big.bin"), f"{base}/{target}"]
    else:
        argv = common + ["-o", "/dev/null", f"{base}/big.bin"]
    try:
        out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout.split()
    finally:
        if upload:
            (args.data / target).unlink(missing_ok=True)
    size = int(float(out[1] if upload else out[0]))
    if size != BIG_FILE_BYTES:
        raise RuntimeError(f"short FTP transfer: {size} bytes")
    return size / float(out[2])


def measure_ftp_retr_1g(server, args):
    return ftp_transfer_rate(server, args, upload=False)


def measure_ftp_stor_1g(server, args):
    return ftp_transfer_rate(server, args, upload=True)


def measure_ftps_retr_1g(server, args):
    return ftp_transfer_rate(server, args, upload=False, tls=True)


def ftp_login(server):
    ftp = ftplib.FTP()
    ftp.connect(LOOPBACK, server.ftp_port, timeout=FTP_TIMEOUT_SECONDS)
    ftp.login()  # anonymous
    ftp.set_pasv(True)
    return ftp


def ftp_end(ftp):
    # hearthd closes on QUIT without a reply; either way the session is over.
    try:
        ftp.quit()
    except (EOFError, OSError, ftplib.Error):
        pass
    ftp.close()


def measure_ftp_list_10k(server, args):
    """Median seconds of one passive LIST of the 10,000-entry folder, from
    PASV to the closing reply, on one logged-in session."""
    ftp = ftp_login(server)
    try:
        ftp.cwd("dir10k")
        times = []
        for _ in range(LIST_REPEATS):
            lines = []
            began = time.perf_counter()
            ftp.retrlines("LIST", lines.append)
            times.append(time.perf_counter() - began)
            if len(lines) < FOLDER_ENTRIES:
                raise RuntimeError(f"short listing: {len(lines)} lines")
        return statistics.median(times)
    finally:
        ftp_end(ftp)


def measure_ftp_login_retr(server, args):
    """Sessions per second: connect, anonymous login, passive RETR of 4 KiB, QUIT,
    one after another."""
    began = time.perf_counter()
    for _ in range(LOGIN_RETR_COUNT):
        ftp = ftp_login(server)
        got = bytearray()
        ftp.retrbinary("RETR small.bin", got.extend)
        ftp_end(ftp)
        if len(got) != SMALL_FILE_BYTES:
            raise RuntimeError(f"short RETR: {len(got)} bytes")
    return LOGIN_RETR_COUNT / (time.perf_counter() - began)


UPLOAD_BOUNDARY = b"hearth-bench-boundary"


def post_file(server, path, body):
    """One multipart/form-data POST of the file `body` as the part "filedata",
    its bytes sent with sendfile (no copy through this process): curl -F reads
    and copies every byte itself and tops out below what hearthd takes, so it
    measured the client. Returns the status code of the answer."""
    head = (b"--" + UPLOAD_BOUNDARY + b"\r\n"
            b'Content-Disposition: form-data; name="filedata"; filename="' +
            body.name.encode() + b'"\r\nContent-Type: application/octet-stream\r\n\r\n')
    tail = b"\r\n--" + UPLOAD_BOUNDARY + b"--\r\n"
    length = len(head) + body.stat().st_size + len(tail)
    request = (f"POST {path} HTTP/1.1\r\nHost: {LOOPBACK}:{server.port}\r\n"
               f"Content-Type: multipart/form-data; boundary={UPLOAD_BOUNDARY.decode()}\r\n"
               f"Content-Length: {length}\r\nConnection: close\r\n\r\n").encode()
    with socket.create_connection((LOOPBACK, server.port), timeout=60) as sock, \
            open(body, "rb") as data:
        sock.sendall(request + head)
        sock.sendfile(data)
        sock.sendall(tail)
        answer = b""
        while chunk := sock.recv(65536):
            answer += chunk
    status = answer.split(b"\r\n", 1)[0].split(b" ")
    return int(status[1]) if len(status) > 1 and status[1].isdigit() else 0


def measure_upload_100m(server, args):
    """Bytes per second of a 100 MB multipart upload (post_file: sendfile, no
    "Expect: 100-continue", as browsers send none); the peer is a timed cp of
    the same file on the same disk."""
    body = args.data.parent / "upload100m.bin"
    target = args.data / "posted" / "upload100m.bin"
    target.unlink(missing_ok=True)
    # The previous run's dirty pages are written out first, so that no run
    # pays for the write-back of the one before it.
    os.sync()
    try:
        began = time.perf_counter()
        if server.name == "local copy":
            subprocess.run(["cp", str(body), str(target)], check=True)
        else:
            status = post_file(server, "/posted/?func=upload", body)
            if status != 200 or not target.exists() or target.stat().st_size != UPLOAD_BYTES:
                raise RuntimeError(f"upload failed: status {status}")
        return UPLOAD_BYTES / (time.perf_counter() - began)
    finally:
        target.unlink(missing_ok=True)


def measure_search_20k(server, args):
    """Seconds of one search over the 20,000-file tree for a name that is nowhere;
    for the peer, find -name over the same tree."""
    if server.name == "find":
        return measure_find_20k(server, args)
    out = subprocess.run([find_tool("curl"), "-s", "--noproxy", "*", "-o", "/dev/null", "-w",
                          "%{http_code} %{time_total}",
                          server.url(f"/tree/?func=findresult&keyword={SEARCH_KEYWORD}")],
                         check=True, capture_output=True, text=True).stdout.split()
    if out[0] != "200":
        raise RuntimeError(f"search answered {out[0]}")
    return float(out[1])


def measure_find_20k(server, args):
    """Seconds of find -name over the same tree for the same name: the peer of the search."""
    began = time.perf_counter()
    out = subprocess.run(["find", str(args.data / "tree"), "-name", f"*{SEARCH_KEYWORD}*"],
                         check=True, capture_output=True).stdout
    if out:
        raise RuntimeError("find found the name that is nowhere")
    return time.perf_counter() - began


class LocalCopy:
    """The peer of the upload: cp of the same bytes, no server."""
    name = "local copy"


class LocalFind:
    """The peer of the search: find -name over the same tree, no server."""
    name = "find"


WORKLOADS = [
    ("get_4k", "req/s", ("nginx", "python"), True, measure_get_4k),
    ("get_1g", "MB/s", ("nginx",), True, measure_get_1g),
    ("range_4k_median", "ms", ("nginx",), False, measure_range_4k),
    ("folder_10k", "pages/s", ("nginx", "python"), True, measure_folder_10k),
    ("upload_100m", "MB/s", ("local copy",), True, measure_upload_100m),
    ("ftp_retr_1g", "MB/s", ("vsftpd",), True, measure_ftp_retr_1g),
    ("ftp_stor_1g", "MB/s", ("vsftpd",), True, measure_ftp_stor_1g),
    ("ftp_list_10k", "ms", ("vsftpd",), False, measure_ftp_list_10k),
    ("ftp_login_retr_200", "logins/s", ("vsftpd",), True, measure_ftp_login_retr),
    # The same certificate everywhere; nginx with ssl_protocols TLSv1.2 TLSv1.3.
    ("get_4k_tls", "req/s", ("nginx",), True, measure_get_4k_tls),
    ("get_1g_tls", "MB/s", ("nginx",), True, measure_get_1g_tls),
    ("ftps_retr_1g", "MB/s", ("vsftpd-tls",), True, measure_ftps_retr_1g),
    # python's http.server has no search: find -name walks the same tree.
    ("search_20k", "ms", ("find",), False, measure_search_20k),
]

UNIT_SCALE = {"MB/s": 1e-6, "ms": 1e3}


def shown(value, unit):
    v = value * UNIT_SCALE.get(unit, 1)
    return f"{v:,.2f}" if v < 100 else f"{v:,.0f}"


def run_workload(name, unit, peer_names, measure, servers, hearthd, args):
    """Interleaved rounds: each peer, then hearthd, again and again; in each
    condition of the run (quiet, loaded) in turn within every round. Returns
    the peers and {condition: {server name: [values]}}, with the load
    averages seen in each condition under the key "load"."""
    peers = [servers[p] for p in peer_names if p in servers]
    peers += [s for n, s in servers.items() if n.startswith("hearthd-")]
    values = {c: {s.name: [] for s in peers + [hearthd]} for c in args.conditions}
    for c in args.conditions:
        values[c]["load"] = []
    for _ in range(args.rounds):
        for condition in args.conditions:
            if condition == "loaded":
                args.load.start()
            try:
                got = values[condition]
                for peer in peers:
                    for server in (peer, hearthd):
                        got[server.name].append(measure(server, args))
                if not peers:
                    got[hearthd.name].append(measure(hearthd, args))
                got["load"].append(load_average())
            finally:
                if condition == "loaded":
                    args.load.stop()
    return peers, values


def idle_connections(binary, args):
    """Runs bench/idle_connections.py when it is there and relays its lines."""
    script = ROOT / "bench" / "idle_connections.py"
    if not script.exists():
        print(f"{'idle_2000':<20} not measured yet (bench/idle_connections.py is not here)")
        return
    done = subprocess.run([sys.executable, str(script), "--hearthd", str(binary)],
                          capture_output=True, text=True)
    for line in done.stdout.splitlines():
        print(line)
    if done.returncode != 0:
        print(f"{'idle_2000':<20} failed (status {done.returncode}): {done.stderr.strip()[-300:]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hearthd", help="a built hearthd to measure (default: build one)")
    parser.add_argument("--peer-hearthd", action="append", default=[], metavar="[NAME=]BIN",
                        help="another hearthd (an earlier build) as a peer, shown as "
                             "hearthd-NAME (default hearthd-peer); may be given again")
    parser.add_argument("--scratch", default=str(DEFAULT_SCRATCH), help="data and server folders")
    parser.add_argument("--rounds", type=int, default=3, help="interleaved rounds per workload")
    parser.add_argument("--duration", type=int, default=5, help="seconds of one wrk run")
    parser.add_argument("--only", help="comma-separated workload names")
    parser.add_argument("--load", type=int, default=0, metavar="N",
                        help="N busy processes keep the CPUs busy while the workloads run")
    parser.add_argument("--also-quiet", action="store_true",
                        help="with --load: each round measures quiet first, then loaded")
    args = parser.parse_args()
    args.load = Load(args.load) if args.load > 0 else None
    if args.load is None:
        args.conditions = ["quiet"]
    else:
        args.conditions = (["quiet"] if args.also_quiet else []) + ["loaded"]

    ensure_tools()
    binary = pathlib.Path(args.hearthd) if args.hearthd else build_hearthd()
    scratch = pathlib.Path(args.scratch)
    scratch.mkdir(parents=True, exist_ok=True)
    os.chmod(scratch, 0o755)  # nginx's workers run as another user
    data = scratch / "data"
    lay_out_data(data)
    args.data = data
    args.tls = make_certificate(scratch)

    only = set(args.only.split(",")) if args.only else None
    servers = {"nginx": nginx_server(scratch, data, args.tls),
               "python": python_server(scratch, data),
               "vsftpd": vsftpd_server(scratch, data),
               "vsftpd-tls": vsftpd_server(scratch, data, "vsftpd-tls", args.tls)}
    for given in args.peer_hearthd:
        name, _, path = given.rpartition("=") if "=" in given else ("peer", "", given)
        servers["hearthd-" + name] = hearthd_server("hearthd-" + name, path, scratch, data,
                                                    args.tls)
    hearthd = hearthd_server("hearthd", binary, scratch, data, args.tls)
    started = []
    try:
        for server in list(servers.values()) + [hearthd]:
            server.start()
            started.append(server)
        servers["local copy"] = LocalCopy()
        servers["find"] = LocalFind()
        load = f"; load {args.load.count} busy processes" if args.load else ""
        print(f"machine: {os.cpu_count()} cores, {cpu_model()}; rounds {args.rounds}, "
              f"wrk {args.duration} s{load}; load average {load_average()}", flush=True)
        for name, unit, peer_names, higher, measure in WORKLOADS:
            if only is not None and name not in only:
                continue
            if measure is None:
                print(f"{name:<20} not measured yet (hearthd lacks the function)")
                continue
            peers, by_condition = run_workload(name, unit, peer_names, measure, servers, hearthd,
                                               args)
            for condition, values in by_condition.items():
                label = name if len(by_condition) == 1 else f"{name} {condition}"
                seen = f"  (load average {'/'.join(values['load'])})" if args.load else ""
                ours = statistics.median(values[hearthd.name])
                if not peers:
                    print(f"{label:<27} hearthd {shown(ours, unit):>10} {unit:<8} (no peer){seen}",
                          flush=True)
                for peer in peers:
                    theirs = statistics.median(values[peer.name])
                    if theirs <= 0:
                        print(f"{label:<27} {peer.name}: no answer within the run")
                        continue
                    print(f"{label:<27} hearthd {shown(ours, unit):>10} {unit:<8} "
                          f"{peer.name:<13} {shown(theirs, unit):>10} {unit:<8} "
                          f"ratio {ours / theirs:.2f}x{seen}", flush=True)
        if only is None or "idle_2000" in only:
            idle_connections(binary, args)
    finally:
        if args.load:
            args.load.stop()
        for server in reversed(started):
            server.stop()


def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    main()
