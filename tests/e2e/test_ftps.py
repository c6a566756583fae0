"""Explicit FTPS with real clients and a test CA: curl --ssl-reqd lists,
downloads and uploads; lftp with ftp:ssl-force and ftp:ssl-protect-data
mirrors a tree down and up, its data connections resuming the control
connection's TLS session; Python's ftplib.FTP_TLS with prot_p() works with
FtpTlsRequireReuse 0 and is refused (522) while reuse is required, as its
data sessions are new ones; FtpRequireTls refuses a plain USER and an
unprotected transfer; with FtpTls off AUTH is an unknown command."""

import ftplib
import os
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import unittest

from hearth_harness import HOST, client_env
from test_ftp import FtpHearth
from test_ftp_clients import make_tree, tree_digest
from tls_certs import TestCa

TIMEOUT = 120


class FtpsTest(unittest.TestCase):
    """One hearthd with FtpTls and FtpRequireTls on, reuse required."""

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-ftps-"))
        cls.ca = TestCa(cls.root / "ca")
        cert, key = cls.ca.server_pair("server")
        cls.srv = FtpHearth(settings={"TlsCertFile": os.fsencode(cert),
                                      "TlsKeyFile": os.fsencode(key)},
                            ftp_settings={"FtpTls": 1, "FtpRequireTls": 1}).__enter__()
        make_tree(cls.srv.public / "tree")
        (cls.srv.public / "up").mkdir()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.srv.__exit__(None, None, None)
        finally:
            shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="hearth-ftps-client-"))
        self.addCleanup(shutil.rmtree, self.work, True)

    def url(self, path):
        return f"ftp://{HOST}:{self.srv.ftp_port}{path}"

    def run_client(self, args):
        run = subprocess.run(args, capture_output=True, timeout=TIMEOUT, env=client_env(),
                             cwd=self.work, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr.decode("utf-8", "replace")[-2000:])
        return run

    def curl(self, *args):
        return self.run_client(["curl", "-sS", "--ssl-reqd", "--cacert", str(self.ca.cert),
                                "-u", "writer:pw", *args])

    def tls_client(self):
        context = ssl.create_default_context(cafile=str(self.ca.cert))
        ftp = ftplib.FTP_TLS(context=context, encoding="cp932")
        ftp.connect(HOST, self.srv.ftp_port, timeout=30)
        ftp.login("writer", "pw")  # sends AUTH TLS first
        ftp.prot_p()
        return ftp

    def test_curl_lists_downloads_and_uploads(self):
        listing = self.curl(self.url("/tree/")).stdout
        self.assertIn(b"-rw-rw-rw-  1 ftp      ftp  6  Apr 1 04:44 a.txt\n", listing)
        out = self.work / "b.bin"
        self.curl(self.url("/tree/sub/b.bin"), "-o", str(out))
        self.assertEqual(out.read_bytes(), (self.srv.public / "tree" / "sub" / "b.bin").read_bytes())
        up = self.work / "curl-up.bin"
        up.write_bytes(os.urandom(200_000))
        self.curl("-T", str(up), self.url("/up/"))
        self.assertEqual((self.srv.public / "up" / up.name).read_bytes(), up.read_bytes())

    def test_lftp_mirrors_down_and_up_under_tls(self):
        settings = (f"set ssl:ca-file {self.ca.cert}; set ftp:ssl-force yes; "
                    "set ftp:ssl-protect-data yes; set ftp:ssl-protect-list yes; "
                    "set cmd:fail-exit yes; set net:max-retries 2; "
                    "set net:reconnect-interval-base 1; set ftp:charset cp932; ")
        for script in ("mirror /tree down", "mirror -R down /up/tree"):
            self.run_client(["lftp", "-u", "writer,pw", "-p", str(self.srv.ftp_port), "-e",
                             settings + script + "; quit", HOST])
        self.assertEqual(tree_digest(self.work / "down"), tree_digest(self.srv.public / "tree"))
        self.assertEqual(tree_digest(self.srv.public / "up" / "tree"),
                         tree_digest(self.srv.public / "tree"))

    def test_a_data_connection_of_another_tls_session_is_refused(self):
        ftp = self.tls_client()
        try:
            # ftplib may see the refusal on its data connection first; the
            # control connection's reply is 522 either way.
            try:
                ftp.retrbinary("RETR /tree/a.txt", lambda _: None)
                self.fail("the data connection was served")
            except ftplib.error_perm as refused:
                reply = str(refused)
            except (ssl.SSLError, OSError):
                with self.assertRaises(ftplib.error_perm) as refused:
                    ftp.getresp()
                reply = str(refused.exception)
            self.assertTrue(reply.startswith("522 "), reply)
            self.srv.http.wait_for_log(lambda l: l.kind == "FTP" and l.event == "虫取"
                                       and "no resumption" in l.args[0])
        finally:
            ftp.close()

    def test_require_tls_refuses_a_plain_login_and_an_unprotected_transfer(self):
        plain = ftplib.FTP()
        plain.connect(HOST, self.srv.ftp_port, timeout=30)
        try:
            with self.assertRaises(ftplib.error_perm) as refused:
                plain.sendcmd("USER writer")
            self.assertTrue(str(refused.exception).startswith("530 "))
        finally:
            plain.close()
        ftp = self.tls_client()
        try:
            with self.assertRaises(ftplib.error_perm) as ccc:
                ftp.sendcmd("CCC")
            self.assertTrue(str(ccc.exception).startswith("534 "))
            ftp.prot_c()
            with self.assertRaises(ftplib.error_perm) as clear:
                ftp.retrbinary("RETR /tree/a.txt", lambda _: None)
            self.assertTrue(str(clear.exception).startswith("521 "))
        finally:
            ftp.close()


    def test_the_order_of_auth_pbsz_and_prot(self):
        plain = ftplib.FTP()
        plain.connect(HOST, self.srv.ftp_port, timeout=30)
        try:
            for command, reply in (("PBSZ 0", "503 "), ("PROT P", "503 "), ("AUTH KERBEROS", "504 ")):
                with self.subTest(command), self.assertRaises(ftplib.error_perm) as refused:
                    plain.sendcmd(command)
                self.assertTrue(str(refused.exception).startswith(reply), str(refused.exception))
        finally:
            plain.close()
        ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=str(self.ca.cert)))
        ftp.connect(HOST, self.srv.ftp_port, timeout=30)
        try:
            self.assertTrue(ftp.auth().startswith("234 "))
            with self.assertRaises(ftplib.error_perm) as early:
                ftp.sendcmd("PROT P")
            self.assertTrue(str(early.exception).startswith("503 "))
            self.assertEqual(ftp.sendcmd("PBSZ 0"), "200 PBSZ=0")
            with self.assertRaises(ftplib.error_perm) as level:
                ftp.sendcmd("PROT S")
            self.assertTrue(str(level.exception).startswith("536 "))
            with self.assertRaises(ftplib.error_perm) as again:
                ftp.sendcmd("AUTH TLS")
            self.assertTrue(str(again.exception).startswith("503 "))
        finally:
            ftp.close()


class FtpsWithoutReuseTest(unittest.TestCase):
    def test_ftplib_prot_p_downloads_and_uploads_with_reuse_off(self):
        root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-ftps-"))
        self.addCleanup(shutil.rmtree, root, True)
        ca = TestCa(root / "ca")
        cert, key = ca.server_pair("server")
        with FtpHearth(settings={"TlsCertFile": os.fsencode(cert), "TlsKeyFile": os.fsencode(key)},
                       ftp_settings={"FtpTls": 1, "FtpTlsRequireReuse": 0}) as srv:
            content = os.urandom(500_000)
            (srv.public / "f.bin").write_bytes(content)
            ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=str(ca.cert)))
            ftp.connect(HOST, srv.ftp_port, timeout=30)
            try:
                ftp.login("writer", "pw")
                ftp.prot_p()
                got = bytearray()
                ftp.retrbinary("RETR f.bin", got.extend)
                self.assertEqual(bytes(got), content)
                with open(root / "up.bin", "wb") as f:
                    f.write(content[:123_456])
                with open(root / "up.bin", "rb") as f:
                    ftp.storbinary("STOR up.bin", f)
                self.assertEqual((srv.public / "up.bin").read_bytes(), content[:123_456])
                names = ftp.nlst()
                self.assertIn("f.bin", names)
            finally:
                ftp.close()


class FtpsWithExtensionsTest(unittest.TestCase):
    def test_feat_names_tls_and_mlsd_and_epsv_go_under_it(self):
        root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-ftps-"))
        self.addCleanup(shutil.rmtree, root, True)
        ca = TestCa(root / "ca")
        cert, key = ca.server_pair("server")
        with FtpHearth(settings={"TlsCertFile": os.fsencode(cert), "TlsKeyFile": os.fsencode(key)},
                       ftp_settings={"FtpTls": 1, "FtpTlsRequireReuse": 0,
                                     "FtpExtensions": 1}) as srv:
            (srv.public / "f.txt").write_bytes(b"secret")
            ftp = ftplib.FTP_TLS(context=ssl.create_default_context(cafile=str(ca.cert)))
            ftp.connect(HOST, srv.ftp_port, timeout=30)
            try:
                for feature in (" AUTH TLS\n", " PBSZ\n", " PROT\n", " EPSV\n"):
                    self.assertIn(feature, ftp.sendcmd("FEAT"))
                ftp.login("writer", "pw")
                ftp.prot_p()
                self.assertEqual(dict(ftp.mlsd())["f.txt"]["size"], "6")
                self.assertEqual(ftp.size("f.txt"), 6)
                self.assertEqual(ftp.quit(), "221 Goodbye.")
            finally:
                ftp.close()
            out = root / "f.txt"
            run = subprocess.run(["curl", "-sS", "--ssl-reqd", "--cacert", str(ca.cert),
                                  "-u", "writer:pw", f"ftp://{HOST}:{srv.ftp_port}/f.txt",
                                  "-o", str(out)], capture_output=True, timeout=TIMEOUT,
                                 env=client_env(), stdin=subprocess.DEVNULL)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            self.assertEqual(out.read_bytes(), b"secret")
            # curl set its data connection up by EPSV, under PROT P.
            self.assertTrue([l for l in srv.http.log_lines()
                             if l.kind == "FTP" and l.args and str(l.args[0]) == "EPSV"])


class FtpTlsOffTest(unittest.TestCase):
    def test_auth_is_an_unknown_command_when_ftptls_is_off(self):
        with FtpHearth() as srv:
            ftp = srv.client()
            try:
                with self.assertRaises(ftplib.error_perm) as unknown:
                    ftp.sendcmd("AUTH TLS")
                self.assertEqual(str(unknown.exception), "502 (AUTH TLS)")
            finally:
                ftp.close()


if __name__ == "__main__":
    unittest.main()
