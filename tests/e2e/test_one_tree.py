"""One public tree under both servers: every place of one fixture tree, taken
by every route that can reach it (HTTP GET, the search, the file list, the
upload, and the FTP commands CWD, LIST and NLST (also of a path), RETR, STOR,
DELE, MKD, RMD), with one expected outcome per place and route in one table,
so that the routes can't come to disagree about a place unnoticed.

The tree: a folder whose access file lets only its owner in, a dot-folder,
a symlink and a shortcut to each, a symlink out of the public folder, and a
folder whose Shift_JIS name ends with the byte 0x5C. Everyone may read and
upload at the top (its access file), and conf/forgeauth.txt lets everyone log
in over FTP with every right. Paths are given with ".." and "\\" where the
routes read them differently: HTTP drops such a segment, FTP resolves ".."
and reads "\\" as "/"."""

import base64
import ftplib
import io
import os
import re
import unittest
import urllib.parse

from hearth_harness import HOST, shell_link
from test_ftp import FtpHearth, close_quietly

USERS = b"*\t*\t@rwdf\r\n"
TOP_ACCESS = b"*\t*\t@ru\r\n"
LOCKED_ACCESS = b"owner\tsecret\r\n"
SJIS_FOLDER = "表"  # 0x95 0x5C in Shift_JIS
BOUNDARY = b"one-tree-boundary"

# Each row: the path as the HTTP client sends it (percent-encoded), the same
# place as an FTP path (Shift_JIS text), the place's own path on the wire
# when a search or a file list names it (None: no route may name it), and the
# outcome of each route:
#   get     HTTP status of a GET
#   find    a search from "/" for the name lists the place
#   flist   the file list of the place's folder lists it (files)
#   upload  HTTP status of an upload into it (folders)
#   cwd     FTP reply code of CWD (folders)
#   list    the FTP listing of its folder shows it
#   retr    FTP reply code of RETR (files)
#   stor    FTP reply code of STOR of a new file into it (folders)
#   dele    FTP reply code of DELE (files; in folders, of the file STOR made)
#   mkd     FTP reply code of MKD of a new folder in it (folders)
#   rmd     FTP reply code of RMD of the folder MKD made
# A route that does not apply to the place is left out of its row.
OPEN_FOLDER = dict(get=200, find=True, upload=200, cwd=250, list=True, stor=150, dele=257,
                   mkd=257, rmd=257)
CLOSED_FOLDER = dict(cwd=501, list=False, stor=501, mkd=501)
PLACES = [
    # A plain file and a plain folder.
    ("/plain.txt", "plain.txt", "/plain.txt",
     dict(get=200, find=True, flist=True, retr=150, list=True)),
    ("/a/", "a", "/a/", OPEN_FOLDER),
    # The protected folder, and a symlink and a shortcut to it. The search
    # names a folder before it looks inside (its link is then refused).
    ("/locked/", "locked", "/locked/", dict(CLOSED_FOLDER, get=401, find=True, upload=401)),
    ("/locked/m.txt", "locked/m.txt", None,
     dict(get=401, find=False, flist=False, retr=501, list=False, dele=501)),
    ("/lockedlink/", "lockedlink", "/lockedlink/",
     dict(CLOSED_FOLDER, get=401, find=True, upload=401)),
    ("/lockedlink/m.txt", "lockedlink/m.txt", None,
     dict(get=401, find=False, flist=False, retr=501, list=False, dele=501)),
    # FTP reads a shortcut as the file it is: a path below it names nothing.
    ("/locked.lnk/m.txt", "locked.lnk/m.txt", None, dict(get=401, find=False, retr=450)),
    # The dot-folder, and a symlink and a shortcut to it: never served,
    # listed, searched or entered.
    ("/.git/", ".git", None, dict(CLOSED_FOLDER, get=404, find=False, upload=404)),
    ("/.git/config", ".git/config", None,
     dict(get=404, find=False, flist=False, retr=501, list=False, dele=501)),
    ("/repo/", "repo", None, dict(CLOSED_FOLDER, get=404, find=False, upload=404)),
    ("/repo/config", "repo/config", None,
     dict(get=404, find=False, flist=False, retr=501, list=False, dele=501)),
    ("/dot.lnk/config", "dot.lnk/config", None, dict(get=404, find=False, retr=450)),
    ("/dot.lnk", "dot.lnk", None, dict(get=404, find=False, retr=150, list=True)),
    # The access file itself, by its name and through a symlink.
    ("/hearthauth.txt", "hearthauth.txt", None, dict(get=404, retr=501, list=False, dele=501)),
    # Inside the protected folder the challenge comes first.
    ("/locked/HEARTHAUTH.TXT", "locked/HEARTHAUTH.TXT", None, dict(get=401, retr=501)),
    ("/peek", "peek", None, dict(get=404, retr=501, list=False, dele=501)),
    # A symlink out of the public folder leads where it leads, on every route.
    ("/out/", "out", "/out/", OPEN_FOLDER),
    ("/out/o.txt", "out/o.txt", "/out/o.txt",
     dict(get=200, find=True, flist=True, retr=150, list=True)),
    # ".." and "\": HTTP drops the segment, FTP resolves ".." and reads "\"
    # as "/". The file list of "/a/../b/" names a/b's file by its place.
    ("/a/../b/f.txt", "a/../b/f.txt", None, dict(get=200, retr=450)),
    ("/a/../b/", "a/../b", None, dict(get=200, flist=True, cwd=501)),
    ("/../plain.txt", "../plain.txt", None, dict(get=200, retr=150)),
    ("/a%5Cb/f.txt", "a\\b\\f.txt", None, dict(get=404, retr=150)),
    ("/a/b/f.txt", "a/b/f.txt", "/a/b/f.txt",
     dict(get=200, find=True, flist=True, retr=150, list=True)),
    # A Shift_JIS name whose second byte is 0x5C is a name, not a "\".
    ("/%95%5C/", SJIS_FOLDER, "/%95%5C/", OPEN_FOLDER),
    ("/%95%5C/s.txt", SJIS_FOLDER + "/s.txt", "/%95%5C/s.txt",
     dict(get=200, find=True, flist=True, retr=150, list=True)),
    # Last: a plain file that DELE may remove.
    ("/victim.txt", "victim.txt", "/victim.txt", dict(get=200, retr=150, list=True, dele=257)),
]


def multipart(filename: bytes) -> bytes:
    return (b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="filedata"; filename="'
            + filename + b'"\r\nContent-Type: application/octet-stream\r\n\r\nup\r\n--'
            + BOUNDARY + b"--\r\n")


def reply_code(call) -> int:
    """The reply code of an ftplib call, also when it raises."""
    try:
        reply = call()
    except ftplib.Error as error:
        reply = str(error)
    return int(str(reply)[:3])


def build_tree(public, outside):
    (public / "plain.txt").write_bytes(b"plain")
    (public / "victim.txt").write_bytes(b"victim")
    (public / "hearthauth.txt").write_bytes(TOP_ACCESS)
    (public / "a" / "b").mkdir(parents=True)
    (public / "a" / "b" / "f.txt").write_bytes(b"f")
    (public / "locked").mkdir()
    (public / "locked" / "HEARTHAUTH.TXT").write_bytes(LOCKED_ACCESS)
    (public / "locked" / "m.txt").write_bytes(b"members")
    (public / ".git").mkdir()
    (public / ".git" / "config").write_bytes(b"secret config")
    os.symlink(".git", public / "repo")
    os.symlink("locked", public / "lockedlink")
    os.symlink("hearthauth.txt", public / "peek")
    (public / "dot.lnk").write_bytes(shell_link(str(public / ".git")))
    (public / "locked.lnk").write_bytes(shell_link(str(public / "locked")))
    outside.mkdir()
    (outside / "o.txt").write_bytes(b"outside")
    os.symlink(outside, public / "out")
    (public / SJIS_FOLDER).mkdir()
    (public / SJIS_FOLDER / "s.txt").write_bytes(b"sjis")


class OneTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth(users=USERS, settings={"UseFuncFind": 1, "UseFuncFilelist": 1})
        cls.http = cls.srv.http
        build_tree(cls.srv.public, cls.http.root / "outside")
        cls.srv.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def setUp(self):
        self.ftp = ftplib.FTP(encoding="cp932")
        self.ftp.connect(HOST, self.srv.ftp_port, timeout=30)
        self.ftp.set_pasv(True)
        self.ftp.login("guest", "pw")
        self.addCleanup(close_quietly, self.ftp)

    # ---- the routes

    def get(self, path):
        return self.http.request("GET", path)[0]

    def links_of_search(self, keyword):
        status, _, body = self.http.request(
            "GET", "/?func=findresult&keyword=" + urllib.parse.quote(keyword.encode("cp932")))
        self.assertEqual(status, 200)
        return re.findall(rb'<LI><A href="([^"]*)"', body)

    def file_list(self, folder_path):
        status, _, body = self.http.request("GET", folder_path + "?func=filelist")
        if status != 200:
            return None
        return [urllib.parse.urlsplit(line.decode("ascii")).path for line in body.split(b"\r\n")
                if line]

    def upload(self, folder_path):
        body = multipart(b"up.txt")
        return self.http.request("POST", folder_path + "?func=upload", body=body, headers={
            "Content-Type": "multipart/form-data; boundary=" + BOUNDARY.decode()})[0]

    def ftp_listing_by_path_shows(self, ftp_path):
        """LIST and NLST with the folder as their path (the current folder
        stays "/") agree on whether the place is shown, and say it."""
        parent, _, name = ("/" + ftp_path).rstrip("/").rpartition("/")
        parent = parent or "/"
        names, nlst = [], []
        try:
            self.ftp.retrlines("LIST " + parent,
                               lambda line: names.append(line.partition(" Apr 1 04:44 ")[2]))
            self.ftp.retrlines("NLST " + parent, nlst.append)
        except ftplib.Error:
            return False
        prefix = parent if parent.endswith("/") else parent + "/"
        self.assertEqual(name in names, prefix + name in nlst, ftp_path)
        return name in names

    def ftp_listing_shows(self, ftp_path):
        parent, _, name = ("/" + ftp_path).rstrip("/").rpartition("/")
        if reply_code(lambda: self.ftp.sendcmd("CWD " + (parent or "/"))) != 250:
            return False
        names = []
        try:
            self.ftp.retrlines("LIST", lambda line: names.append(line.partition(" Apr 1 04:44 ")[2]))
        except ftplib.Error:
            return False
        finally:
            self.ftp.sendcmd("CWD /")
        return name in names

    def ftp_retr(self, ftp_path):
        return reply_code(lambda: self.ftp.retrbinary("RETR " + ftp_path, lambda data: None))

    def ftp_stor(self, ftp_path):
        return reply_code(lambda: self.ftp.storbinary("STOR " + ftp_path, io.BytesIO(b"x")))

    # ---- the table

    def outcomes(self, http_path, ftp_path, named, wanted):
        """What each route in `wanted` gives for one place, as the rows write
        it. Only the routes a row names run (DELE removes what it may)."""
        got = {}
        is_folder = http_path.endswith("/")
        leaf = urllib.parse.unquote_to_bytes(http_path.rstrip("/").rpartition("/")[2])
        if "get" in wanted:
            got["get"] = self.get(http_path)
        if "find" in wanted:
            links = self.links_of_search(leaf.decode("cp932"))
            for link in links:  # every link a search gives leads where it says
                if not link.lower().endswith(b"hearthauth.txt"):  # named, never served
                    self.assertNotEqual(self.get(link.decode()), 404, link)
            decoded = [urllib.parse.unquote_to_bytes(link.decode()) for link in links]
            if named is not None:
                got["find"] = named.encode() in links
            else:
                got["find"] = any(d.rstrip(b"/").endswith(b"/" + leaf) for d in decoded)
        if "flist" in wanted:
            folder = http_path if is_folder else http_path.rpartition("/")[0] + "/"
            lines = self.file_list(folder)
            for line in lines or []:  # each line answers 200 (the access file is named, never served)
                if not line.lower().endswith("hearthauth.txt"):
                    self.assertEqual(self.get(line), 200, line)
            got["flist"] = lines is not None and (is_folder or (named or http_path) in lines)
        if "upload" in wanted:
            got["upload"] = self.upload(http_path)
        if "cwd" in wanted:
            got["cwd"] = reply_code(lambda: self.ftp.sendcmd("CWD /" + ftp_path))
            self.ftp.sendcmd("CWD /")
        if "list" in wanted:
            got["list"] = self.ftp_listing_shows(ftp_path)
            # LIST and NLST of the folder by its path show the same.
            self.assertEqual(self.ftp_listing_by_path_shows(ftp_path), got["list"], ftp_path)
        if "retr" in wanted:
            got["retr"] = self.ftp_retr(ftp_path)
            if got["retr"] == 226:
                got["retr"] = 150
        if "stor" in wanted:
            got["stor"] = self.ftp_stor(ftp_path + "/new.txt")
            if got["stor"] == 226:
                got["stor"] = 150
        if "dele" in wanted:
            target = ftp_path + "/new.txt" if is_folder else ftp_path
            got["dele"] = reply_code(lambda: self.ftp.sendcmd("DELE " + target))
        if "mkd" in wanted:
            got["mkd"] = reply_code(lambda: self.ftp.sendcmd("MKD " + ftp_path + "/newdir"))
        if "rmd" in wanted:
            got["rmd"] = reply_code(lambda: self.ftp.sendcmd("RMD " + ftp_path + "/newdir"))
        return got

    def test_every_route_gives_each_place_its_one_outcome(self):
        for http_path, ftp_path, named, expected in PLACES:
            with self.subTest(place=http_path):
                self.assertEqual(self.outcomes(http_path, ftp_path, named, expected), expected)

    def test_the_owner_reaches_the_protected_folder_on_both_servers(self):
        auth = "Basic " + base64.b64encode(b"owner:secret").decode()
        status, _, body = self.http.request("GET", "/locked/m.txt", headers={"Authorization": auth})
        self.assertEqual((status, body), (200, b"members"))
        ftp = ftplib.FTP(encoding="cp932")
        ftp.connect(HOST, self.srv.ftp_port, timeout=30)
        self.addCleanup(close_quietly, ftp)
        ftp.login("owner", "secret")
        data = []
        ftp.retrbinary("RETR locked/m.txt", data.append)
        self.assertEqual(b"".join(data), b"members")
        ftp.cwd("/")
        names = ftp.nlst()
        self.assertIn("locked", names)
        self.assertIn("lockedlink", names)
        self.assertNotIn(".git", names)
        self.assertNotIn("repo", names)


class FtpIgnoresAccessFilesTest(unittest.TestCase):
    """FtpIgnoresAccessFiles 1: the rights come from conf/forgeauth.txt alone,
    and dot-places are listed and entered; the access file stays refused."""

    def test_the_old_rule(self):
        srv = FtpHearth(users=USERS, ftp_settings={"FtpIgnoresAccessFiles": 1})
        build_tree(srv.public, srv.http.root / "outside")
        with srv:
            ftp = ftplib.FTP(encoding="cp932")
            ftp.connect(HOST, srv.ftp_port, timeout=30)
            self.addCleanup(close_quietly, ftp)
            ftp.login("guest", "pw")
            names = ftp.nlst()
            for name in (".git", "repo", "locked"):
                self.assertIn(name, names)
            for path, content in ((".git/config", b"secret config"),
                                  ("repo/config", b"secret config"),
                                  ("locked/m.txt", b"members")):
                data = []
                ftp.retrbinary("RETR " + path, data.append)
                self.assertEqual(b"".join(data), content, path)
            self.assertEqual(reply_code(lambda: ftp.retrbinary("RETR hearthauth.txt",
                                                               lambda d: None)), 501)
            self.assertEqual(reply_code(lambda: ftp.sendcmd("CWD .git")), 250)


if __name__ == "__main__":
    unittest.main()
