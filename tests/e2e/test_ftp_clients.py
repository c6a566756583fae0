"""The FTP server with real command-line clients: curl in passive and active
mode, lftp mirroring a tree down and up and resuming a download, and rclone
copying trees both ways; with FtpExtensions on also ncftpget, lftp and
rclone by MLSD, a second rclone copy that finds nothing to do, and curl by
EPSV and EPRT."""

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


def tree_digest(root: pathlib.Path, names="utf-8"):
    """{relative path: sha256} of every file below root; the names as the
    disk's bytes read in `names` (a client that saved Shift_JIS names)."""
    out = {}
    for path in sorted(root.rglob("*")):
        if path.is_file():
            name = os.fsencode(path.relative_to(root)).decode(names)
            out[name] = hashlib.sha256(path.read_bytes()).hexdigest()
    return out


def make_ascii_tree(root: pathlib.Path):
    """Three levels with plain names, for clients that take names as UTF-8
    while the server sends Shift_JIS."""
    (root / "l1" / "l2").mkdir(parents=True)
    (root / "top.txt").write_bytes(b"top\n")
    (root / "l1" / "mid.bin").write_bytes(os.urandom(200_000))
    (root / "l1" / "l2" / "deep.txt").write_bytes(b"deep\n" * 500)


def make_tree(root: pathlib.Path):
    (root / "sub" / "深い").mkdir(parents=True)
    (root / "a.txt").write_bytes(b"hello\n")
    (root / "sub" / "b.bin").write_bytes(os.urandom(300_000))
    (root / "sub" / "深い" / "c.txt").write_bytes(b"deep\n" * 1000)
    (root / "empty.txt").write_bytes(b"")


class ClientRuns:
    """What the client suites share: a work folder and the ways to run a
    client against the server."""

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

    def rclone(self, *args):
        obscured = subprocess.run(["rclone", "obscure", "pw"], capture_output=True, text=True,
                                  check=True, timeout=TIMEOUT).stdout.strip()
        env = dict(client_env(), RCLONE_CONFIG=str(self.work / "rclone.conf"),
                   RCLONE_FTP_HOST=HOST, RCLONE_FTP_PORT=str(self.srv.ftp_port),
                   RCLONE_FTP_USER="writer", RCLONE_FTP_PASS=obscured)
        run = subprocess.run(["rclone", *args, "--retries", "1", "-v"], capture_output=True,
                             timeout=TIMEOUT, env=env, cwd=self.work, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace")[-3000:])
        return run

    def commands(self, word):
        """The command lines of the log that start with `word`."""
        return [l for l in self.srv.http.log_lines()
                if l.kind == "FTP" and l.args and str(l.args[0]).startswith(word)]

    def rclone_both_ways(self, tree, up):
        """rclone copies the tree down and up again; true names, whole files."""
        self.rclone("copy", f":ftp:/{tree}", str(self.work / "down"))
        self.assertEqual(tree_digest(self.work / "down"), tree_digest(self.srv.public / tree))
        # One upload at a time: parallel uploads into a new folder race on its
        # MKD, whose 501 for a folder that exists rclone does not take as done.
        self.rclone("copy", "--transfers", "1", str(self.work / "down"), f":ftp:/{up}")
        self.assertEqual(tree_digest(self.srv.public / up), tree_digest(self.srv.public / tree))


class ClientsTest(ClientRuns, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth().__enter__()
        make_tree(cls.srv.public / "tree")
        make_ascii_tree(cls.srv.public / "atree")
        (cls.srv.public / "up").mkdir()
        (cls.srv.public / "rup").mkdir()

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def test_rclone_copy_both_ways(self):
        # rclone lists each folder by LIST with its path (it once got the
        # root's listing and descended into docs/docs/docs/...). Without
        # MLSD the folder copied to must exist.
        self.rclone_both_ways("atree", "rup")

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


class ExtensionClientsTest(ClientRuns, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth(ftp_settings={"FtpExtensions": 1}).__enter__()
        make_tree(cls.srv.public / "tree")

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def test_rclone_copy_both_ways_and_again(self):
        # By MLSD with real times and sizes, UTF-8 names, into a folder that
        # does not exist yet.
        self.rclone_both_ways("tree", "rup/tree")
        self.assertTrue(self.commands("MLSD"))
        fetched, stored = len(self.commands("RETR ")), len(self.commands("STOR "))
        self.rclone("copy", ":ftp:/tree", str(self.work / "down"))
        self.rclone("copy", "--transfers", "1", str(self.work / "down"), ":ftp:/rup/tree")
        self.assertEqual(len(self.commands("RETR ")), fetched)
        self.assertEqual(len(self.commands("STOR ")), stored)

    def test_ncftpget_recursive(self):
        # ncftpget asks for no UTF-8: it saves the Shift_JIS names.
        self.run_client(["ncftpget", "-R", "-T", "-u", "writer", "-p", "pw", "-P",
                         str(self.srv.ftp_port), HOST, str(self.work / "nc"), "/tree"])
        self.assertEqual(tree_digest(self.work / "nc" / "tree", names="cp932"),
                         tree_digest(self.srv.public / "tree"))
        self.assertTrue(self.commands("MLSD"))

    def test_lftp_mirror(self):
        self.run_client(["lftp", "-u", "writer,pw", "-p", str(self.srv.ftp_port), "-e",
                         "set cmd:fail-exit yes; set net:max-retries 2; mirror /tree lf; "
                         "mirror -R lf /lftp-up; quit", HOST])
        self.assertEqual(tree_digest(self.work / "lf"), tree_digest(self.srv.public / "tree"))
        self.assertEqual(tree_digest(self.srv.public / "lftp-up"),
                         tree_digest(self.srv.public / "tree"))

    def test_curl_by_epsv_and_eprt(self):
        want = (self.srv.public / "tree" / "sub" / "b.bin").read_bytes()
        for name, extra, word, old in (("passive", [], "EPSV", "PASV"),
                                       ("active", ["--ftp-port", HOST], "EPRT", "PORT")):
            with self.subTest(mode=name):
                before = len(self.commands(word)), len(self.commands(old))
                out = self.work / f"{name}.bin"
                self.run_client(["curl", "-sS", "-u", "writer:pw", *extra,
                                 self.url("/tree/sub/b.bin"), "-o", str(out)])
                self.assertEqual(out.read_bytes(), want)
                after = len(self.commands(word)), len(self.commands(old))
                self.assertGreater(after[0], before[0])
                self.assertEqual(after[1], before[1])  # no fallback


if __name__ == "__main__":
    unittest.main()
