"""Names through every client. Python's email parser reads ソフト表.txt and
一覧表 (each holds a 0x5C byte in Shift_JIS) from Content-Disposition, and so
do curl -OJ and wget while Utf8Names is on; curl -T stores a UTF-8 name over
FTP under that name. With Utf8Names 1 every link and FTP name carries UTF-8,
and wget -i, wget -m, aria2c, rclone, lftp and curl save every name right."""

import email
import email.policy
import html.parser
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

from hearth_harness import HOST, HearthServer, client_env, encode_path
from test_ftp import FtpHearth

CLIENT_TIMEOUT = 120
# Each holds 0x5C in Shift_JIS: ソ and 表 end in it, 一覧表 right before the
# closing quote of its filename.
BACKSLASH_NAMES = ["ソフト表.txt", "一覧表"]
TOP_FILES = BACKSLASH_NAMES + ["café.txt", "報告書.txt"]
TREE = TOP_FILES + ["深い/résumé.txt", "深い/表/ソ.txt"]


def make_tree(root: pathlib.Path):
    for name in TREE:
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(f"content of {name}\n".encode())


def tree_files(root: pathlib.Path):
    """{relative path: bytes} of the files below root, wget's pages left out."""
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*"))
            if p.is_file() and not p.name.startswith("index.html") and p.name != "filelist.txt"}


def expected(root: pathlib.Path, names):
    return {name: (root / name).read_bytes() for name in names}


def utf8_path(path: str) -> str:
    return urllib.parse.quote(path)


class Work:
    """A fresh folder for a client to save into."""

    def __init__(self, test: unittest.TestCase):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="hearth-names-"))
        test.addCleanup(shutil.rmtree, self.path, True)

    def run(self, test, args, cwd=None):
        done = subprocess.run(args, cwd=cwd or self.path, env=client_env(), capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=CLIENT_TIMEOUT)
        test.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace")[-2000:])
        return done

    def folder(self, name):
        path = self.path / name
        path.mkdir()
        return path


def disposition_of(raw: bytes) -> email.message.EmailMessage:
    """The header block of a raw answer, read by Python's email parser."""
    head = raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n", 1)[1]
    return email.message_from_bytes(head + b"\r\n\r\n", policy=email.policy.default)


class DownloadNamesTest(unittest.TestCase):
    def test_content_disposition_names_with_shift_jis_and_utf8_names(self):
        for utf8 in (0, 1):
            with HearthServer(settings={"Utf8Names": utf8}) as srv:
                make_tree(srv.public)
                work = Work(self)
                for name in BACKSLASH_NAMES:
                    # The path as the server's own links carry it.
                    path = utf8_path("/" + name) if utf8 else encode_path("/" + name)
                    with self.subTest(utf8=utf8, name=name):
                        raw = srv.raw_request(f"GET {path} HTTP/1.0\r\n\r\n".encode())
                        self.assertEqual(disposition_of(raw).get_filename(), name)
                        self.assertIn(b'; filename="' + name.encode("utf-8" if utf8 else "cp932")
                                      + b'"\r\n', raw)
                    if not utf8:
                        continue  # curl reads only filename and cuts it at 0x5C
                    with self.subTest(client="curl -OJ", name=name):
                        into = work.folder("curl-" + name)
                        work.run(self, ["curl", "-q", "-sS", "-OJ", srv.url(path)], cwd=into)
                        self.assertEqual(tree_files(into), expected(srv.public, [name]))
                    with self.subTest(client="wget --content-disposition", name=name):
                        into = work.folder("wget-" + name)
                        work.run(self, ["wget", "-q", "--no-config", "--content-disposition",
                                        srv.url(path)], cwd=into)
                        self.assertEqual(tree_files(into), expected(srv.public, [name]))


class FtpNamesTest(unittest.TestCase):
    def test_a_utf8_name_is_stored_as_utf8_and_an_existing_shift_jis_reading_stands(self):
        # 中身 in UTF-8 also reads as the Shift_JIS bytes of 荳ｭ霄ｫ.
        for utf8 in (0, 1):
            with self.subTest(utf8=utf8), FtpHearth(settings={"Utf8Names": utf8}) as srv:
                (srv.public / "up").mkdir()
                (srv.public / "both").mkdir()
                (srv.public / "both" / "中身.txt").write_bytes(b"utf-8 reading")
                (srv.public / "both" / "荳ｭ霄ｫ.txt").write_bytes(b"shift_jis reading")
                work = Work(self)
                (work.path / "中身.txt").write_bytes(b"naka")
                url = f"ftp://{HOST}:{srv.ftp_port}"
                work.run(self, ["curl", "-q", "-sS", "-u", "writer:pw", "-T", "中身.txt",
                                url + "/up/"])
                self.assertEqual(tree_files(srv.public / "up"), {"中身.txt": b"naka"})
                # Both readings name a file: the Shift_JIS one stands, unless
                # names go out in UTF-8, as the listing then carries them.
                got = work.run(self, ["curl", "-q", "-sS", "-u", "writer:pw",
                                      url + "/both/" + utf8_path("中身.txt")]).stdout
                self.assertEqual(got, b"utf-8 reading" if utf8 else b"shift_jis reading")


class LinkHrefs(html.parser.HTMLParser):
    """The href of every link of a class, in page order."""

    def __init__(self, span_class):
        super().__init__()
        self.span_class = span_class
        self.inside = False
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "span":
            self.inside = attrs.get("class") == self.span_class
        elif tag == "a" and self.inside:
            self.hrefs.append(attrs["href"])


class Utf8NamesClientsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = FtpHearth(settings={"Utf8Names": 1, "UseFuncFilelist": 1, "UseFuncFind": 1,
                                      "ServerIPAddress": HOST}).__enter__()
        make_tree(cls.srv.public / "tree")
        cls.tree = cls.srv.public / "tree"

    @classmethod
    def tearDownClass(cls):
        cls.srv.__exit__(None, None, None)

    def setUp(self):
        self.work = Work(self)

    def url(self, path):
        return self.srv.http.url(path)

    def run_client(self, *args, cwd=None):
        return self.work.run(self, list(args), cwd=cwd)

    def test_wget_reads_the_file_list(self):
        self.run_client("curl", "-q", "-sS", "-o", "filelist.txt", self.url("/tree/?func=filelist"))
        listed = (self.work.path / "filelist.txt").read_bytes().decode("ascii").split("\r\n")
        self.assertIn(self.url("/tree/" + utf8_path("報告書.txt")), listed)
        self.run_client("wget", "-q", "--no-config", "-i", "filelist.txt")
        self.assertEqual(tree_files(self.work.path), expected(self.tree, TOP_FILES))

    def test_wget_mirrors_the_tree(self):
        # The pages declare Shift_JIS, the charset wget would read their
        # links in; told that the links are UTF-8, it keeps their names.
        self.run_client("wget", "-q", "--no-config", "-m", "-np", "-nH", "--remote-encoding=UTF-8",
                        self.url("/tree/"))
        self.assertEqual(tree_files(self.work.path / "tree"), expected(self.tree, TREE))

    def test_aria2c_follows_the_page_links(self):
        _, _, page = self.srv.http.request("GET", "/tree/")
        hrefs = LinkHrefs("clfile")
        hrefs.feed(page.decode("cp932"))
        self.assertIn(utf8_path("報告書.txt"), hrefs.hrefs)
        self.run_client("aria2c", "-q", "-Z", *[self.url("/tree/" + h) for h in hrefs.hrefs])
        self.assertEqual(tree_files(self.work.path), expected(self.tree, TOP_FILES))

    def test_rclone_copies_the_top_folder(self):
        self.run_client("rclone", "copy", "--config", os.devnull, "--max-depth", "1", ":http:",
                        str(self.work.path / "copy"), "--http-url", self.url("/tree/"))
        self.assertEqual(tree_files(self.work.path / "copy"), expected(self.tree, TOP_FILES))

    def test_lftp_and_curl_list_and_fetch_over_ftp(self):
        self.run_client("lftp", "-u", "writer,pw", "-p", str(self.srv.ftp_port), "-e",
                        "set cmd:fail-exit yes; set net:max-retries 2; mirror /tree down; quit", HOST)
        self.assertEqual(tree_files(self.work.path / "down"), expected(self.tree, TREE))
        base = f"ftp://{HOST}:{self.srv.ftp_port}/tree/"
        listing = self.run_client("curl", "-q", "-sS", "-u", "reader:pw", base).stdout
        for name in TOP_FILES + ["深い"]:
            self.assertIn(b" " + name.encode() + b"\n", listing)
        got = self.run_client("curl", "-q", "-sS", "-u", "reader:pw",
                              base + utf8_path("深い/表/ソ.txt")).stdout
        self.assertEqual(got, (self.tree / "深い" / "表" / "ソ.txt").read_bytes())

    def test_links_carry_utf8_while_the_pages_stay_shift_jis(self):
        folder = utf8_path("/tree/深い/")
        status, _, page = self.srv.http.request("GET", folder)
        self.assertEqual(status, 200)
        self.assertIn("<TITLE>深い</TITLE>".encode("cp932"), page)
        self.assertIn('<A href="../../">TOP/</A>&nbsp;<A href="../">tree/</A>&nbsp;深い/<BR>'
                      .encode("cp932"), page)
        self.assertIn(b'<A href="r%C3%A9sum%C3%A9.txt">r&#233;sum&#233;.txt</A>', page)
        self.assertIn(b'<A href="%E8%A1%A8/?sort=0">' + "表".encode("cp932") + b"</A>", page)
        # The search sends its keyword from the Shift_JIS form.
        keyword = urllib.parse.quote("表".encode("cp932"))
        _, _, found = self.srv.http.request("GET", f"/tree/?func=findresult&keyword={keyword}")
        self.assertIn(b'<A href="/tree/' + utf8_path("ソフト表.txt").encode() + b'">', found)
        self.assertIn(b'<A href="/tree/' + utf8_path("深い/表/").encode() + b'">/tree/'
                      + "深い/表/".encode("cp932") + b"</A>", found)


if __name__ == "__main__":
    unittest.main()
