"""Folder listings through a real hearthd: a fixture with Japanese names, a
name outside Shift_JIS, a name that is no UTF-8, hidden entries, access
files, Internet shortcuts, a symlink and a shell link to folders outside the
public folder, a chat board and a FIFO; the three sort orders; every link of a
listing followed; a folder of 10,000 files under two limits."""

import html
import os
import pathlib
import re
import shutil
import tempfile
import unittest
import urllib.parse

from hearth_harness import HearthServer, OneServerTestCase, shell_link

# Texts of the page, decoded from Shift_JIS.
EMPTY_TEXT = "<P>このフォルダには何もありません。</P>"
TRUNCATED_NOTE = "<BR><B>ファイル等が多すぎたので省略されました。</B>"
SORT_LABELS = ("名前順", "日付順", "種類順")

# Fixture names: ソ, 表 and 十 end in the byte 0x5C in Shift_JIS.
SOFT = "ソフト"
SCHEDULE = "予定表.txt"
OCTOBER = "十月.txt"
OUTSIDE_SJIS = "café ☕.txt"       # no Shift_JIS form
NOT_UTF8 = b"bad\xff\xfe.bin"      # no UTF-8 either
SYMLINK = "outside-symlink"
SHELL_LINK = "Outside.name.lnk"    # listed as "Outside"
URL_FILE = "ソフトへ.url"
CHAT = "room.hearthchat"

# Page captions of those names: escaped, characters Shift_JIS lacks as
# numeric references, bytes that are no UTF-8 as U+FFFD references.
CAPTION_OUTSIDE_SJIS = "caf&#233;&nbsp;&#9749;.txt"
CAPTION_NOT_UTF8 = "bad&#65533;&#65533;.bin"

ITEM = re.compile(r'<SPAN class="cl(folder|file|url)">(?:<A href="([^"]*)">)?(.*?)(?:</A>)?</SPAN>')
HREF = re.compile(r'href="([^"]*)"')


def items(page: str):
    """(kind, href or None, caption) of each listed entry, in page order."""
    return [(m.group(1), m.group(2), m.group(3)) for m in ITEM.finditer(page)]


def captions(page: str):
    return [c for _, _, c in items(page)]


def set_time(path, seconds):
    os.utime(path, (seconds, seconds))


class ListingFixture:
    """The public folder and the folders outside it that its links lead to."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-listing-"))
        self.public = self.root / "public"
        outside_a = self.root / "outside" / "A"
        outside_b = self.root / "outside" / "B"
        for d in (self.public, outside_a, outside_b):
            d.mkdir(parents=True)
        (outside_a / "in-a.txt").write_bytes(b"in a\n")
        (outside_b / "in-b.txt").write_bytes(b"in b\n")
        p = self.public
        (p / SOFT).mkdir()
        (p / SOFT / "readme.txt").write_bytes(b"readme\n")
        self.files = {
            SCHEDULE: "予定\n".encode("utf-8"),
            OCTOBER: b"10\n",
            OUTSIDE_SJIS: b"coffee\n",
            CHAT: b"a chat board is downloaded like any file\n",
        }
        for name, data in self.files.items():
            (p / name).write_bytes(data)
        self.raw_name_data = b"raw name\n"
        with open(os.path.join(os.fsencode(p), NOT_UTF8), "wb") as f:
            f.write(self.raw_name_data)
        (p / ".hidden.txt").write_bytes(b"hidden\n")
        (p / ".git").mkdir()
        (p / ".git" / "config").write_bytes(b"[core]\n")
        (p / "hearthauth.txt").write_bytes(b"*\t*\r\n")
        (p / "HEARTHAUTH.TXT").write_bytes(b"*\t*\r\n")  # the access file in any case
        # A relative URL: it leads to the folder beside it.
        (p / URL_FILE).write_bytes(b"[InternetShortcut]\r\nURL=%83%5C%83t%83g/\r\n")
        (p / SYMLINK).symlink_to(outside_a, target_is_directory=True)
        (p / SHELL_LINK).write_bytes(shell_link(str(outside_b)))
        os.mkfifo(p / "pipe")
        # Write times that give one order per kind.
        set_time(p / SHELL_LINK, 1_700_000_000)     # the link's own time counts
        set_time(p / SOFT, 1_600_000_000)
        set_time(outside_a, 1_500_000_000)          # the symlink shows its target's
        for i, name in enumerate([SCHEDULE, OCTOBER, OUTSIDE_SJIS, None, CHAT]):
            path = os.path.join(os.fsencode(p), NOT_UTF8) if name is None else p / name
            set_time(path, 1_650_000_000 - i * 100_000_000)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class ListingTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture = ListingFixture()
        # The root collation (what a C locale gives), so the name order is known.
        cls.srv = HearthServer(public=cls.fixture.public, env={"LC_ALL": "C", "LANG": "C"})
        cls.srv.start()

    @classmethod
    def release_files(cls):
        cls.fixture.close()

    def get(self, path):
        status, headers, body = self.srv.request("GET", path)
        return status, dict(headers), body

    def page(self, path="/"):
        status, headers, body = self.get(path)
        self.assertEqual(status, 200, path)
        self.assertEqual(headers.get("Content-Type"), "text/html")
        return body.decode("cp932")  # strict: every byte is Shift_JIS text

    def test_root_page_frame_and_labels(self):
        page = self.page("/")
        self.assertIn("<TITLE>TOP</TITLE>", page)
        self.assertIn('<DIV class="cllocbar">TOP/<BR></DIV>', page)
        for label in SORT_LABELS:
            self.assertEqual(page.count(label), 2, label)
        self.assertIn(">Powered by hearth</A>", page)

    def test_headers_and_head(self):
        status, headers, body = self.srv.request("GET", "/")
        names = [n for n, _ in headers]
        self.assertEqual(names, ["Content-Disposition", "Content-Type", "Cache-Control", "Content-Length",
                                 "Date", "Server", "Connection"])
        self.assertEqual(dict(headers)["Content-Disposition"], 'inline; filename="index.html"')
        self.assertEqual(int(dict(headers)["Content-Length"]), len(body))
        status, headers, body = self.srv.request("HEAD", "/")
        self.assertEqual(status, 200)
        self.assertEqual([n for n, _ in headers], ["Content-Disposition", "Content-Type", "Cache-Control",
                                                   "Date", "Server", "Connection"])
        self.assertEqual(body, b"")

    def test_what_is_listed_and_the_totals(self):
        page = self.page("/")
        got = sorted(captions(page))
        want = sorted(["Outside", SYMLINK, SOFT, SCHEDULE, OCTOBER, CAPTION_OUTSIDE_SJIS, CAPTION_NOT_UTF8,
                       CHAT, "ソフトへ"])
        self.assertEqual(got, want)
        for never in (".hidden", ".git", "hearthauth.txt", "HEARTHAUTH.TXT", "pipe"):
            self.assertNotIn(never, page)
        size = sum(len(d) for d in self.fixture.files.values()) + len(self.fixture.raw_name_data)
        self.assertIn(f'<DIV class="clfoldertotal">[ファイル]6&nbsp;[フォルダ]3&nbsp;[サイズ]{size}/{size}bytes</DIV>',
                      page)

    def test_names_are_linked_by_the_bytes_the_server_resolves(self):
        links = {caption: href for _, href, caption in items(self.page("/"))}
        self.assertEqual(links[SOFT], "%83%5C%83t%83g/?sort=0")
        self.assertEqual(links[SCHEDULE], "%97%5C%92%E8%95%5C.txt")
        self.assertEqual(links[OCTOBER], "%8F%5C%8C%8E.txt")
        self.assertEqual(links[CAPTION_OUTSIDE_SJIS], "caf%C3%A9%20%E2%98%95.txt")
        self.assertEqual(links[CAPTION_NOT_UTF8], "bad%FF%FE.bin")
        self.assertEqual(links["Outside"], "Outside.name.lnk/?sort=0")
        self.assertEqual(links[SYMLINK], "outside-symlink/?sort=0")
        self.assertEqual(links["ソフトへ"], "%83%5C%83t%83g/")
        self.assertEqual(links[CHAT], "room.hearthchat")

    def test_sort_orders(self):
        folders_by_name = ["Outside", SYMLINK, SOFT]
        files_by_name = [CAPTION_NOT_UTF8, CAPTION_OUTSIDE_SJIS, CHAT, SCHEDULE, OCTOBER]
        by_name = folders_by_name + files_by_name + ["ソフトへ"]
        by_date = ["Outside", SOFT, SYMLINK,
                   SCHEDULE, OCTOBER, CAPTION_OUTSIDE_SJIS, CAPTION_NOT_UTF8, CHAT,
                   "ソフトへ"]
        by_type = ["Outside", SYMLINK, SOFT,
                   CAPTION_NOT_UTF8, CHAT, CAPTION_OUTSIDE_SJIS, OCTOBER, SCHEDULE,
                   "ソフトへ"]
        for query, order, shown in [("", by_name, 0), ("?sort=0", by_name, 0), ("?sort=1", by_name, 1),
                                    ("?sort=x", by_name, 0), ("?sort=3", by_date, 3),
                                    ("?sort=2", by_type, 2), ("?sort=258", by_type, 2),
                                    ("?sort=259", by_date, 3)]:
            with self.subTest(query=query):
                page = self.page("/" + query)
                self.assertEqual(captions(page), order)
                self.assertIn(f'<A href="%83%5C%83t%83g/?sort={shown}">', page)

    def test_every_link_answers(self):
        """Every link of the listing and of the pages it leads to answers 200;
        files come back with their bytes."""
        expected_bodies = {urllib.parse.quote(n.encode("cp932") if n != OUTSIDE_SJIS else n.encode("utf-8"),
                                              safe=""): d for n, d in self.fixture.files.items()}
        expected_bodies[urllib.parse.quote(NOT_UTF8, safe="")] = self.fixture.raw_name_data
        seen = set()
        pages = ["/", "/?sort=3"]
        followed = 0
        while pages:
            base = pages.pop()
            page = self.page(base)
            for href in HREF.findall(page):
                href = html.unescape(href)
                if href.startswith(("http://", "https://")):
                    continue  # the footer's outside address
                target = urllib.parse.urljoin("http://h" + base, href)[len("http://h"):]
                if target in seen:
                    continue
                seen.add(target)
                if target.startswith("/hearth.spfile."):
                    status, _, _ = self.get(target)
                    self.assertEqual(status, 200, target)
                    continue
                path = target.split("?")[0]
                name = path.rsplit("/", 1)[-1]
                status, headers, body = self.get(target)
                followed += 1
                self.assertEqual(status, 200, target)
                if path.endswith("/"):
                    if path.count("/") <= 2:
                        pages.append(target)
                elif name in expected_bodies:
                    self.assertEqual(body, expected_bodies[name], target)
        self.assertGreaterEqual(followed, 15)
        for folder, inner in [("/Outside.name.lnk/", "in-b.txt"), ("/outside-symlink/", "in-a.txt"),
                              ("/" + SOFT + "/", "readme.txt")]:
            self.assertIn(inner, captions(self.page(folder)), folder)

    def test_entries_that_are_not_served(self):
        for path in ["/.hidden.txt", "/.git/config", "/.git/", "/hearthauth.txt", "/HEARTHAUTH.TXT", "/pipe"]:
            with self.subTest(path=path):
                status, _, _ = self.get(path)
                self.assertEqual(status, 404)

    def test_subfolder_title_and_location_bar(self):
        page = self.page("/" + SOFT + "/")
        self.assertIn(f"<TITLE>{SOFT}</TITLE>", page)
        self.assertIn(f'<DIV class="cllocbar"><A href="../">TOP/</A>&nbsp;{SOFT}/<BR></DIV>', page)
        self.assertEqual(captions(page), ["readme.txt"])


class WhatTheListingLeavesOutTest(OneServerTestCase):
    """Entries a listing never shows, in a folder beside ordinary ones:
    shortcuts that lead nowhere it may show, the access file in another case
    and through a symlink, names whose links would lead elsewhere; and a name
    with control bytes, shown readably and still served by its link."""

    CONTROL_NAME = "line\nbreak\t.txt"
    CONTROL_CAPTION = "line\\x0Abreak\\x09.txt"

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-listing-left-out-"))
        p = cls.public = cls.root / "public"
        outside = cls.root / "outside"
        for d in (p, outside / "shared", outside / ".ssh", p / ".private"):
            d.mkdir(parents=True)
        (outside / ".ssh" / "id_ed25519").write_bytes(b"key\n")
        (outside / "HearthAuth.txt").write_bytes(b"*\t*\r\n")
        (p / ".private" / "notes.txt").write_bytes(b"private\n")
        (p / "HearthAuth.TXT").write_bytes(b"*\t*\r\n")
        (p / "innocent.txt").symlink_to(outside / "HearthAuth.txt")
        cls.srv = HearthServer(public=p, env={"LC_ALL": "C", "LANG": "C"})
        # Relative to hearthd's working folder this names its own settings.
        relative = os.path.relpath(cls.srv.settings_path, cls.srv.root)
        for name, target in [("relative.lnk", relative),
                             ("private.lnk", str(p / ".private" / "notes.txt")),
                             ("ssh.lnk", str(outside / ".ssh")),
                             ("access.lnk", str(outside / "HearthAuth.txt")),
                             ("shared.lnk", str(outside / "shared"))]:
            (p / name).write_bytes(shell_link(target))
        (p / "ok.txt").write_bytes(b"ok\n")
        (p / "back\\slash.txt").write_bytes(b"unreachable\n")
        # 表 is 0x95 0x5C in Shift_JIS: both names are linked as %95%5C.txt,
        # which the server reads as 表 first.
        (p / "表.txt").write_bytes(b"utf-8 name\n")
        with open(os.path.join(os.fsencode(p), b"\x95\x5c.txt"), "wb") as f:
            f.write(b"raw name\n")
        (p / cls.CONTROL_NAME).write_bytes(b"control\n")
        cls.srv.start()
        assert cls.srv.settings_path.exists()

    def test_only_what_can_be_shown_and_served_is_listed(self):
        status, _, body = self.srv.request("GET", "/")
        self.assertEqual(status, 200)
        page = body.decode("cp932")
        self.assertEqual(sorted(captions(page)),
                         sorted(["shared", "ok.txt", "表.txt", self.CONTROL_CAPTION]))
        for never in ("server.ini", "notes", "ssh", "id_ed25519", "HearthAuth", "innocent", "access",
                      "slash", "relative"):
            self.assertNotIn(never, page)
        size = len(b"ok\n") + len(b"utf-8 name\n") + len(b"control\n")
        self.assertIn(f"[ファイル]3&nbsp;[フォルダ]1&nbsp;[サイズ]{size}/{size}bytes", page)

    def test_links_lead_to_the_entries_they_stand_for(self):
        _, _, body = self.srv.request("GET", "/")
        links = {caption: href for _, href, caption in items(body.decode("cp932"))}
        self.assertEqual(links["表.txt"], "%95%5C.txt")
        self.assertEqual(links[self.CONTROL_CAPTION], "line%0Abreak%09.txt")
        for caption, want in [("表.txt", b"utf-8 name\n"), (self.CONTROL_CAPTION, b"control\n"),
                              ("ok.txt", b"ok\n")]:
            with self.subTest(caption=caption):
                status, _, got = self.srv.request("GET", "/" + links[caption])
                self.assertEqual((status, got), (200, want))
        status, _, _ = self.srv.request("GET", "/" + links["shared"])
        self.assertEqual(status, 200)


class LimitTest(unittest.TestCase):
    """MaxFilelist takes the first listable entries as the folder gives them;
    the note shows only when a further listable entry exists."""

    FILES = 50

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-listing-limit-"))
        p = cls.public = cls.root / "public"
        p.mkdir()
        for i in range(cls.FILES):
            (p / f"f{i:03d}.txt").write_bytes(b"x")
        # Entries that are never listed, many of them, mixed in.
        for i in range(500):
            (p / f".hidden{i}").write_bytes(b"h")
            (p / f"dangling{i}").symlink_to(cls.root / "nowhere")
            (p / f"relative{i}.lnk").write_bytes(shell_link("f000.txt"))
        cls.order = [n for n in os.listdir(p) if n.startswith("f")]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_limits(self):
        for limit, note in [(10, True), (self.FILES - 1, True), (self.FILES, False)]:
            with self.subTest(limit=limit):
                with HearthServer(public=self.public, settings={"MaxFilelist": limit},
                                  env={"LC_ALL": "C", "LANG": "C"}) as srv:
                    status, _, body = srv.request("GET", "/", timeout=60)
                    self.assertEqual(srv.stop(), 0)
                self.assertEqual(status, 200)
                page = body.decode("cp932")
                names = captions(page)
                self.assertEqual(names, sorted(self.order[:limit]))
                self.assertEqual(TRUNCATED_NOTE in page, note)
                self.assertIn(f"[ファイル]{limit}&nbsp;[フォルダ]0&nbsp;[サイズ]{limit}/{limit}bytes", page)


class EmptyAndLargeFolderTest(unittest.TestCase):
    COUNT = 10_000

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-listing-many-"))
        cls.many = cls.root / "many"
        cls.many.mkdir()
        for i in range(cls.COUNT):
            with open(cls.many / f"f{i:05d}.txt", "wb") as f:
                f.write(b"x")
        (cls.root / "empty").mkdir()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def listing(self, public, limit):
        with HearthServer(public=public, settings={"MaxFilelist": limit},
                          env={"LC_ALL": "C", "LANG": "C"}) as srv:
            status, _, body = srv.request("GET", "/", timeout=60)
            self.assertEqual(status, 200)
            self.assertEqual(srv.stop(), 0)
            return body.decode("cp932")

    def test_limit_below_the_count(self):
        page = self.listing(self.many, 1000)
        names = captions(page)
        self.assertEqual(len(names), 1000)
        self.assertEqual(names, sorted(names))
        self.assertIn(TRUNCATED_NOTE, page)
        self.assertIn("[ファイル]1,000&nbsp;[フォルダ]0&nbsp;[サイズ]1000/1,000bytes", page)

    def test_limit_above_the_count(self):
        page = self.listing(self.many, 20000)
        names = captions(page)
        self.assertEqual(names, [f"f{i:05d}.txt" for i in range(self.COUNT)])
        self.assertNotIn(TRUNCATED_NOTE, page)
        self.assertIn("[ファイル]10,000&nbsp;[フォルダ]0&nbsp;[サイズ]9.8K/10,000bytes", page)

    def test_empty_folder(self):
        page = self.listing(self.root / "empty", 1000)
        self.assertIn(EMPTY_TEXT, page)
        self.assertNotIn("clfoldertotal", page)


if __name__ == "__main__":
    unittest.main()
