"""Folder pages of a folder that earlier pages listed: hearthd keeps the
entries of an unchanged folder between pages, so every change must show on
the very next page, whether it changed the folder (a file created, removed,
renamed, a file swapped for a folder, all within the second after the page
before) or only an entry (a file grown, a time set, a symlink's target
replaced, gone, made or turned to an access file, a shortcut file rewritten
in place), in each order, also when the listing is cut at MaxFilelist."""

import os
import pathlib
import re
import tempfile
import time
import unittest

from hearth_harness import HearthServer, OneServerTestCase, shell_link

ITEM = re.compile(r'<SPAN class="cl(folder|file|url)">(?:<A href="([^"]*)">)?(.*?)(?:</A>)?</SPAN>'
                  r'(?:&nbsp;<SPAN class="clfilesize">([^<]*)</SPAN>)?'
                  r'&nbsp;<SPAN class="cl(?:folder|file|url)datetime">([^<]*)</SPAN>')
TOTAL = re.compile(r'<DIV class="clfoldertotal">([^<]*)</DIV>')
ORDERS = ("0", "2", "3")  # by name, by type, by date
# A folder is kept only when it had not changed for this long before it was read.
SETTLE_SECONDS = 2.5


def listed(page):
    """(kind, href, caption, size, time) of each entry, in page order."""
    return [m.groups() for m in ITEM.finditer(page)]


class KeptFolderPageTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-kept-"))
        cls.public = cls.root / "public"
        cls.outside = cls.root / "outside"
        cls.outside.mkdir()
        # One folder per case, all laid out before the one wait, so that each
        # is old enough to be kept by the time its first page is read.
        for case in ("created", "removed", "renamed", "swapped", "grown", "timed", "linked",
                     "dangling", "appearing", "retargeted", "url", "lnk"):
            folder = cls.public / case
            folder.mkdir(parents=True)
            for i in range(3):
                (folder / f"file{i}.txt").write_bytes(b"x" * (i + 1))
                os.utime(folder / f"file{i}.txt", (1_600_000_000 + i, 1_600_000_000 + i))
            (folder / "sub").mkdir()
        (cls.outside / "target.txt").write_bytes(b"t")
        os.symlink(cls.outside / "target.txt", cls.public / "linked" / "link")
        (cls.outside / "gone.txt").write_bytes(b"g")
        os.symlink(cls.outside / "gone.txt", cls.public / "dangling" / "link")
        os.symlink(cls.outside / "later.txt", cls.public / "appearing" / "link")
        # A symlink through a symlink outside, which is then pointed at an
        # access file: still a file, but never to be listed.
        (cls.outside / "plain.txt").write_bytes(b"p")
        (cls.outside / "hearthauth.txt").write_bytes(b"*\t*\n")
        os.symlink(cls.outside / "plain.txt", cls.outside / "current")
        os.symlink(cls.outside / "current", cls.public / "retargeted" / "link")
        (cls.public / "url" / "site.url").write_bytes(
            b"[InternetShortcut]\r\nURL=http://one.example/\r\n")
        for target in ("A", "B"):
            (cls.outside / target).mkdir()
        (cls.public / "lnk" / "tool.lnk").write_bytes(shell_link(str(cls.outside / "A")))
        cls.srv = HearthServer(public=cls.public, env={"LC_ALL": "C", "LANG": "C"})
        cls.srv.start()
        time.sleep(SETTLE_SECONDS)

    def page(self, path, order="0"):
        status, _, body = self.srv.request("GET", f"{path}?sort={order}")
        self.assertEqual(status, 200, path)
        return body.decode("cp932")

    def settled_pages(self, path):
        """Each order's page, read twice: the second comes from what the first
        kept. Both must be the same."""
        pages = {}
        for order in ORDERS:
            first = self.page(path, order)
            self.assertEqual(self.page(path, order), first)
            pages[order] = first
        return pages

    def captions(self, path, order="0"):
        return [caption for _, _, caption, _, _ in listed(self.page(path, order))]

    def test_names_changed_show_at_once(self):
        cases = [
            ("/created/", lambda f: (f / "new.txt").write_bytes(b"n"),
             ["sub", "file0.txt", "file1.txt", "file2.txt", "new.txt"]),
            ("/removed/", lambda f: (f / "file1.txt").unlink(), ["sub", "file0.txt", "file2.txt"]),
            ("/renamed/", lambda f: (f / "file1.txt").rename(f / "zz.txt"),
             ["sub", "file0.txt", "file2.txt", "zz.txt"]),
        ]
        for path, change, expected in cases:
            with self.subTest(path=path):
                self.settled_pages(path)
                change(self.public / path.strip("/"))
                for order in ORDERS:
                    self.assertEqual(sorted(self.captions(path, order)), sorted(expected), order)
                self.assertEqual(self.captions(path), expected)

    def test_file_swapped_for_a_folder(self):
        self.settled_pages("/swapped/")
        folder = self.public / "swapped"
        (folder / "file1.txt").unlink()
        (folder / "file1.txt").mkdir()
        entries = listed(self.page("/swapped/"))
        self.assertEqual([(kind, caption) for kind, _, caption, _, _ in entries],
                         [("folder", "file1.txt"), ("folder", "sub"), ("file", "file0.txt"),
                          ("file", "file2.txt")])

    def test_entry_changed_in_place_shows_at_once(self):
        self.settled_pages("/grown/")
        with open(self.public / "grown" / "file0.txt", "ab") as f:
            f.write(b"y" * 2047)
        for order in ORDERS:
            entries = {caption: size for _, _, caption, size, _ in listed(self.page("/grown/", order))}
            self.assertEqual(entries["file0.txt"], "2.0K/2,048bytes", order)
            self.assertIn("[サイズ]2.0K/2,053bytes", self.page("/grown/", order))

    def test_time_set_reorders_by_date(self):
        pages = self.settled_pages("/timed/")
        self.assertEqual([c for _, _, c, _, _ in listed(pages["3"])],
                         ["sub", "file2.txt", "file1.txt", "file0.txt"])
        os.utime(self.public / "timed" / "file0.txt", (1_700_000_000, 1_700_000_000))
        entries = listed(self.page("/timed/", "3"))
        self.assertEqual([c for _, _, c, _, _ in entries],
                         ["sub", "file0.txt", "file2.txt", "file1.txt"])
        shown = time.strftime("%y/%m/%d %H:%M:%S", time.localtime(1_700_000_000))
        self.assertEqual(entries[1][4], shown)

    def test_symlink_target_replaced_gone_or_made(self):
        self.settled_pages("/linked/")
        target = self.outside / "target.txt"
        target.unlink()
        target.mkdir()
        kinds = {caption: kind for kind, _, caption, _, _ in listed(self.page("/linked/"))}
        self.assertEqual(kinds.get("link"), "folder")

        self.settled_pages("/dangling/")
        (self.outside / "gone.txt").unlink()
        for order in ORDERS:
            self.assertNotIn("link", self.captions("/dangling/", order), order)

        pages = self.settled_pages("/appearing/")
        self.assertNotIn("link", [c for _, _, c, _, _ in listed(pages["0"])])
        (self.outside / "later.txt").write_bytes(b"later")
        for order in ORDERS:
            self.assertIn("link", self.captions("/appearing/", order), order)

        pages = self.settled_pages("/retargeted/")
        self.assertIn("link", [c for _, _, c, _, _ in listed(pages["0"])])
        (self.outside / "current").unlink()
        os.symlink(self.outside / "hearthauth.txt", self.outside / "current")
        for order in ORDERS:
            self.assertNotIn("link", self.captions("/retargeted/", order), order)

    def test_shortcuts_rewritten_in_place(self):
        self.settled_pages("/url/")
        with open(self.public / "url" / "site.url", "r+b") as f:
            f.write(b"[InternetShortcut]\r\nURL=http://two.example/\r\n")
        hrefs = [href for kind, href, _, _, _ in listed(self.page("/url/")) if kind == "url"]
        self.assertEqual(hrefs, ["http://two.example/"])

        pages = self.settled_pages("/lnk/")
        self.assertIn(("folder", "A"), [(k, c) for k, _, c, _, _ in listed(pages["0"])])
        with open(self.public / "lnk" / "tool.lnk", "r+b") as f:
            f.write(shell_link(str(self.outside / "B")))
        folders = [c for k, _, c, _, _ in listed(self.page("/lnk/")) if k == "folder"]
        self.assertEqual(folders, ["B", "sub"])


class KeptCutListingTest(OneServerTestCase):
    """A listing cut at MaxFilelist shows the entries the folder gives first;
    its later pages must show what changed as at once as a whole listing's."""

    LIMIT = 3

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-kept-cut-"))
        cls.public = cls.root / "public"
        for case in ("removed", "grown"):
            folder = cls.public / case
            folder.mkdir(parents=True)
            for i in range(6):
                (folder / f"file{i}.txt").write_bytes(b"x")
        cls.srv = HearthServer(public=cls.public, settings={"MaxFilelist": cls.LIMIT},
                               env={"LC_ALL": "C", "LANG": "C"})
        cls.srv.start()
        time.sleep(SETTLE_SECONDS)

    def entries(self, path):
        status, _, body = self.srv.request("GET", path)
        self.assertEqual(status, 200, path)
        page = body.decode("cp932")
        self.assertIn("ファイル等が多すぎたので省略されました。", page)
        return {caption: size for _, _, caption, size, _ in listed(page)}

    def test_a_shown_entry_removed(self):
        first = self.entries("/removed/")
        self.assertEqual(self.entries("/removed/"), first)
        gone = sorted(first)[0]
        (self.public / "removed" / gone).unlink()
        after = self.entries("/removed/")
        self.assertNotIn(gone, after)
        self.assertEqual(len(after), self.LIMIT)

    def test_a_shown_entry_grown(self):
        first = self.entries("/grown/")
        self.assertEqual(self.entries("/grown/"), first)
        grown = sorted(first)[0]
        (self.public / "grown" / grown).write_bytes(b"y" * 10)
        self.assertEqual(self.entries("/grown/")[grown], "10/10bytes")


if __name__ == "__main__":
    unittest.main()
