"""Access: every path form of a protected folder is challenged over HTTP (or
names nothing) and refused over FTP, and access files are never served,
listed, stored, renamed or deleted by any route, HTTP or FTP."""

import base64
import ftplib
import io
import pathlib
import tempfile
import unittest

from hearth_harness import HOST, OneServerTestCase, shell_link
from test_ftp import FtpHearth

SECRET = b"HEARTH-GUARDED-9c4b"
ACCESS_TOKEN = b"pw-ACCESS-7e21"
ACCESS = b"alice\t" + ACCESS_TOKEN + b"\t@rud\r\n"
ACCESS_FILE = "hearthauth.txt"


class AccessAttackTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-access-attack-"))
        cls.public = cls.root / "public"
        guarded = cls.public / "guarded"
        (guarded / "deep").mkdir(parents=True)
        (guarded / ACCESS_FILE).write_bytes(ACCESS)
        (guarded / "secret.txt").write_bytes(SECRET)
        (guarded / "deep" / "secret.txt").write_bytes(SECRET)
        (guarded / "room.hearthchat").write_bytes(b"10.0.0.1\t07/09/12 00:00:00\tn\t" + SECRET + b"\r\n")
        (cls.public / "open").mkdir()
        (cls.public / "open" / ACCESS_FILE).write_bytes(b"*\t*\t@rwdfu\r\n# " + ACCESS_TOKEN + b"\r\n")
        (cls.public / "open" / "plain.txt").write_bytes(b"plain")
        (cls.public / "link").symlink_to(guarded)
        (cls.public / "filelink").symlink_to(guarded / "secret.txt")
        (cls.public / "short.lnk").write_bytes(shell_link(str(guarded)))
        cls.hearth = FtpHearth(public=cls.public, users=b"writer\tpw\t@rwdf\r\n", admin=False, settings={
            "UseFuncFind": 1, "UseFuncFilelist": 1, "UseChat": 1, "UsePassive": 1})
        cls.srv = cls.hearth.http
        cls.ftp_port = cls.hearth.ftp_port
        cls.hearth.__enter__()

    def tearDown(self):
        self.assertEqual((self.public / "guarded" / ACCESS_FILE).read_bytes(), ACCESS)
        self.assertTrue((self.public / "open" / ACCESS_FILE).is_file())

    def get(self, target: bytes, head=b"", body=b""):
        req = (b"POST " if body else b"GET ") + target + b" HTTP/1.0\r\nHost: 127.0.0.1\r\n" + head
        if body:
            req += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
        return self.srv.raw_request(req + b"\r\n" + body, timeout=30)

    def test_every_path_form_of_a_protected_folder_is_challenged(self):
        forms = [b"/guarded/", b"/guarded", b"//guarded/", b"/./guarded/", b"/guarded/.",
                 b"/guarded/./", b"/%67uarded/", b"/%67%75%61%72%64%65%64/", b"/guarded//",
                 b"/guarded/secret.txt", b"/guarded//secret.txt", b"/guarded/./secret.txt",
                 b"/guarded/%73ecret.txt", b"/guarded/deep/", b"/guarded/deep/secret.txt",
                 b"/guarded/room.hearthchat", b"/link/", b"/link/secret.txt", b"/link/deep/secret.txt",
                 b"/filelink", b"/short.lnk/", b"/short.lnk/secret.txt", b"/short.lnk",
                 b"/open/../guarded/secret.txt", b"/guarded/deep/../secret.txt"]
        funcs = [b"", b"?func=filelist", b"?func=findresult&keyword=secret", b"?func=findform",
                 b"?func=uploadform"]
        for form in forms:
            for func in funcs:
                with self.subTest(path=form + func):
                    answer = self.get(form + func)
                    status = answer.split(b"\r\n", 1)[0]
                    self.assertNotIn(SECRET, answer)
                    self.assertIn(status, (b"HTTP/1.1 401 Unauthorized", b"HTTP/1.1 404 Not Found"))
                    if status.endswith(b"401 Unauthorized"):
                        self.assertIn(b"\r\nWWW-Authenticate: Basic realm=", answer)
        # The right credentials open it: the forms above were refused for
        # want of them, not for being broken.
        auth = b"Authorization: Basic " + base64.b64encode(b"alice:" + ACCESS_TOKEN) + b"\r\n"
        self.assertIn(SECRET, self.get(b"/guarded/secret.txt", head=auth))
        self.assertIn(SECRET, self.get(b"/link/secret.txt", head=auth))

    def test_a_search_from_above_leaves_the_protected_folder_out(self):
        for keyword in (b"secret", b"deep", b"hearthauth"):
            answer = self.get(b"/?func=findresult&keyword=" + keyword)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200"))
            self.assertNotIn(b"guarded/", answer)
            self.assertNotIn(b"link/", answer)

    def test_access_files_are_never_served_or_listed_over_http(self):
        auth = b"Authorization: Basic " + base64.b64encode(b"alice:" + ACCESS_TOKEN) + b"\r\n"
        for target in (b"/open/hearthauth.txt", b"/open/%68earthauth.txt", b"/open//hearthauth.txt",
                       b"/open/./hearthauth.txt", b"/open/hearthauth.txt/", b"/open/hearthauth.txt%00",
                       b"/open/hearthauth.txt?func=filelist", b"/guarded/hearthauth.txt",
                       b"/link/hearthauth.txt", b"/open/HEARTHAUTH.TXT"):
            for head in (b"", auth):
                with self.subTest(target=target, auth=bool(head)):
                    self.assertNotIn(ACCESS_TOKEN, self.get(target, head=head).split(b"\r\n\r\n", 1)[-1])
        for target in (b"/open/", b"/open/?sort=2", b"/open/?func=filelist"):
            self.assertNotIn(b"hearthauth.txt", self.get(target))
        for keyword in (b"hearthauth.txt", b"auth", b"HEARTH"):
            self.assertNotIn(b"<LI>", self.get(b"/?func=findresult&keyword=" + keyword))
        self.assertNotIn(b"hearthauth.txt", self.get(b"/guarded/?func=filelist", head=auth))
        self.assertNotIn(b"hearthauth.txt", self.get(b"/guarded/", head=auth))

    def test_an_upload_never_stores_an_access_file(self):
        boundary = b"acc"
        for name in (b"hearthauth.txt", b"HearthAuth.TXT", b"x/../hearthauth.txt", b"C:\\\\hearthauth.txt"):
            body = (b"--" + boundary + b'\r\nContent-Disposition: form-data; name="filedata"; filename="'
                    + name + b'"\r\n\r\n*\t*\t@rwdfu\r\n--' + boundary + b"--\r\n")
            self.get(b"/open/?func=upload", body=body,
                     head=b"Content-Type: multipart/form-data; boundary=" + boundary + b"\r\n")
        self.assertEqual((self.public / "open" / ACCESS_FILE).read_bytes()[:12], b"*\t*\t@rwdfu\r\n")
        self.assertIn(ACCESS_TOKEN, (self.public / "open" / ACCESS_FILE).read_bytes())
        names = sorted(p.name for p in (self.public / "open").iterdir())
        self.assertEqual([n for n in names if n.lower() == ACCESS_FILE], [ACCESS_FILE])

    def ftp(self):
        ftp = ftplib.FTP(encoding="latin-1")
        ftp.connect(HOST, self.ftp_port, timeout=30)
        ftp.login("writer", "pw")
        return ftp

    def test_ftp_never_serves_lists_stores_renames_or_deletes_an_access_file(self):
        ftp = self.ftp()
        try:
            for folder in ("/open", "/guarded", "/link"):
                lines = []
                try:
                    ftp.retrlines("LIST " + folder, lines.append)
                except ftplib.error_perm:
                    pass
                self.assertFalse(any(l.split()[-1].lower() == ACCESS_FILE for l in lines if l.split()), lines)
                for name in (ACCESS_FILE, "./" + ACCESS_FILE, "x/../" + ACCESS_FILE):
                    path = folder + "/" + name
                    data = io.BytesIO()
                    with self.assertRaises(ftplib.error_perm, msg="RETR " + path):
                        ftp.retrbinary("RETR " + path, data.write)
                    self.assertNotIn(ACCESS_TOKEN, data.getvalue())
                    with self.assertRaises(ftplib.error_perm, msg="STOR " + path):
                        ftp.storbinary("STOR " + path, io.BytesIO(b"*\t*\t@rwdfu\r\n"))
                    with self.assertRaises(ftplib.error_perm, msg="DELE " + path):
                        ftp.sendcmd("DELE " + path)
                    for rename in (f"RNFR {path}", f"RNTO {path}"):
                        try:
                            reply = ftp.sendcmd(rename)
                        except ftplib.all_errors as e:
                            reply = str(e)
                        self.assertFalse(reply.startswith(("250", "350")) and rename.startswith("RNTO"),
                                         (rename, reply))
                        if reply.startswith("350"):
                            with self.assertRaises(ftplib.error_perm):
                                ftp.sendcmd("RNTO /open/renamed.txt")
        finally:
            ftp.close()

    def test_ftp_refuses_a_protected_folder(self):
        ftp = self.ftp()
        try:
            for path in ("/guarded/secret.txt", "/guarded/deep/secret.txt", "/link/secret.txt",
                         "guarded/./secret.txt", "/open/../guarded/secret.txt"):
                data = io.BytesIO()
                with self.assertRaises(ftplib.error_perm, msg=path):
                    ftp.retrbinary("RETR " + path, data.write)
                self.assertNotIn(SECRET, data.getvalue())
            for path in ("/guarded", "/link", "/guarded/deep"):
                lines = []
                try:
                    ftp.retrlines("LIST " + path, lines.append)
                except ftplib.error_perm:
                    pass
                self.assertFalse(any("secret" in l for l in lines), (path, lines))
        finally:
            ftp.close()


if __name__ == "__main__":
    unittest.main()
