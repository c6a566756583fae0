"""The FTP server with real command-line clients: curl in passive and active
mode, and lftp mirroring a tree down and up and resuming a download."""

import hashlib
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from hearth_harness import HOST, client_env
from test_ftp import FtpHearth

TIMEOUT = 120


def tree_digest(root: pathlib.Path):
    """{relative path: sha256} of every file below root."""
    out = {}
    for path in sorted(root.rglob("*")):
        if path.is_file():
            out[str(path.relative_to(root))] = hashlib.sha256(path.read_bytes()).hexdigest()
    return out


def make_tree(root: pathlib.Path):
    (root / "sub" / "深い").mkdir(parents=True)
    (root / "a.txt").write_bytes(b"hello\n")
    (root / "sub" / "b.bin").write_bytes(os.urandom(300_000))
    (root / "sub" / "深い" / "c.txt").write_bytes(b"deep\n" * 1000)
    (root / "empty.txt").write_bytes(b"")


class ClientsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth().__enter__()
        make_tree(cls.srv.public / "tree")
        (cls.srv.public / "up").mkdir()

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="hearth-ftp-client-"))
        self.addCleanup(shutil.rmtree, self.work, True)

    def url(self, path):
        return f"ftp://{HOST}:{self.srv.ftp_port}{path}"

    def run_client(self, args):
        run = subprocess.run(args, capture_output=True, timeout=TIMEOUT, env=client_env(),
                             cwd=self.work, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace")[-2000:])
        return run

    def lftp(self, script):
        return self.run_client(["lftp", "-u", "writer,pw", "-p", str(self.srv.ftp_port), "-e",
                                "set cmd:fail-exit yes; set net:max-retries 2; "
                                "set net:reconnect-interval-base 1; set ftp:charset cp932; "
                                + script + "; quit", HOST])

    def test_curl_passive_and_active(self):
        want = (self.srv.public / "tree" / "sub" / "b.bin").read_bytes()
        for name, extra in (("passive", []), ("active", ["--ftp-port", HOST])):
            with self.subTest(mode=name):
                out = self.work / f"{name}.bin"
                self.run_client(["curl", "-sS", "-u", "writer:pw", *extra,
                                 self.url("/tree/sub/b.bin"), "-o", str(out)])
                self.assertEqual(out.read_bytes(), want)
                up = self.work / f"up-{name}.txt"
                up.write_bytes(name.encode() * 1000)
                self.run_client(["curl", "-sS", "-u", "writer:pw", *extra, "-T", str(up),
                                 self.url("/up/")])
                self.assertEqual((self.srv.public / "up" / up.name).read_bytes(), up.read_bytes())
        listing = self.run_client(["curl", "-sS", "-u", "reader:pw", self.url("/tree/")]).stdout
        # curl turns the CR LF of an ASCII listing into LF.
        self.assertIn(b"-r--r--r--  1 ftp      ftp  6  Apr 1 04:44 a.txt\n", listing)

    def test_curl_slow_upload_is_stored_whole(self):
        # At 40 KB/s curl sends in bursts with pauses of a second and more
        # between them; the upload still ends only when curl closes.
        up = self.work / "slow400k.bin"
        up.write_bytes(os.urandom(400_000))
        self.run_client(["curl", "-sS", "--limit-rate", "40k", "-u", "writer:pw", "-T", str(up),
                         self.url("/up/")])
        self.assertEqual((self.srv.public / "up" / up.name).read_bytes(), up.read_bytes())

    def test_lftp_mirror_down_and_up(self):
        self.lftp("mirror /tree down")
        self.assertEqual(tree_digest(self.work / "down"), tree_digest(self.srv.public / "tree"))
        self.lftp("mirror -R down /up/tree")
        self.assertEqual(tree_digest(self.srv.public / "up" / "tree"),
                         tree_digest(self.srv.public / "tree"))

    def test_lftp_resumed_get(self):
        source = self.srv.public / "tree" / "sub" / "b.bin"
        part = self.work / "b.bin"
        part.write_bytes(source.read_bytes()[:100_000])
        self.lftp("get -c /tree/sub/b.bin -o b.bin")
        self.assertEqual(part.read_bytes(), source.read_bytes())
        self.srv.http.wait_for_log(lambda l: l.kind == "FTP" and l.args == ("REST 100000",))


if __name__ == "__main__":
    unittest.main()
