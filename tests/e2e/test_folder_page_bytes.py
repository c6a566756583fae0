"""Folder pages compared whole, byte for byte, with pages kept in
data/folder_page/: a fixed folder (Japanese and ASCII names, names that need
escaping, a name outside Shift_JIS, a name that is no UTF-8, control bytes,
an Internet shortcut, a shell link, a chat board, sizes from 0 bytes to
several GiB, times from 1999 to 2100) in the three sort orders, a folder of
plain ASCII names that collation orders, a folder of more lines than go out
with the head, and an empty folder. (A listing cut
short at MaxFilelist shows the entries the folder gives first, so its page
depends on the file system and is checked elsewhere.)

Run with HEARTH_WRITE_PAGES=1 to write the kept pages anew from the hearthd
under test."""

import os
import pathlib
import tempfile
import unittest

from hearth_harness import HearthServer, OneServerTestCase, shell_link

PAGES = pathlib.Path(__file__).parent / "data" / "folder_page"
WRITE_PAGES = bool(os.environ.get("HEARTH_WRITE_PAGES"))

# Entries of the top folder: (disk name as bytes, size, write time).
FILES = [
    ("readme.txt".encode(), 0, 1_000_000_000),
    ("README2.TXT".encode(), 1, 1_000_000_100),
    ("Apple.txt".encode(), 999, 1_100_000_000),
    ("apple.txt".encode(), 1000, 1_100_000_100),
    ("予定表.txt".encode(), 1023, 1_200_000_000),
    ("十月.dat".encode(), 1024, 1_300_000_000),
    ("ソフト一覧.日本".encode(), 123_456, 1_400_000_000),
    ("a&b<c>\"d'e.txt".encode(), 5_000_000, 1_500_000_000),
    ("50% off+more #1.txt".encode(), 1_073_741_824, 1_600_000_000),
    ("café ☕.txt".encode(), 3 * 1_073_741_824 + 17, 1_700_000_000),
    (b"bad\xff\xfe.bin", 42, 1_800_000_000),
    ("tab\there.txt".encode(), 7, 1_900_000_000),
    ("no-extension".encode(), 12, 2_000_000_000),
    ("ｶﾀｶﾅ.txt".encode(), 3, 4_102_444_800),
    ("中文.TXT".encode(), 8, 946_684_799),
]
FOLDERS = [("ソフト".encode(), 1_050_000_000), (b"plain", 1_150_000_000),
           ("x&y".encode(), 1_250_000_000), (b"empty", 1_350_000_000)]
URL_SHORTCUTS = [
    ("リンク.url".encode(), b"http://example.com/?a=1&b=\"2\"", 1_450_000_000),
    (b"script.url", b"javascript:alert(1)", 1_550_000_000),
]
CHAT = ("部屋.hearthchat".encode(), 1_650_000_000)
SHELL_LINK = (b"Target.name.lnk", 1_750_000_000)
MANY = 140  # entries of a folder whose page leaves after its head
# A folder of plain ASCII names that collation puts in an order of its own:
# case, digits, blanks, punctuation, a TAB and a control byte.
ASCII_NAMES = ["a", "A", "ab", "aB", "Ab", "AB", "a b", "a-b", "a_b", "a.b", "a~b", "a!b",
               "a#b", "a$b", "a%b", "a&b", "a'b", "a(b", "a)b", "a+b", "a,b", "a;b", "a=b",
               "a@b", "a[b", "a]b", "a^b", "a`b", "a{b", "a}b", "a\tb", "x\x01y", "1", "01",
               "001", "10", "9", "file9.txt", "file10.txt", "FILE9.TXT", "File9.Txt", "-", "_",
               "~", "z", "Z", "zz", "Zz.TXT", "readme", "README", "Readme.md"]

# A MIME table with icons, one of them for a Shift_JIS extension.
MIME = "txt\ttext/plain\t/icons/text.gif\r\n日本\tapplication/x-nihon\t/icons/nihon.gif\r\n".encode("cp932")


def set_time(path, seconds):
    os.utime(path, (seconds, seconds))


def make_file(path, size, seconds):
    with open(path, "wb") as f:
        f.truncate(size)
    set_time(path, seconds)


class FolderPageBytesTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-page-bytes-"))
        public = cls.root / "public"
        target = cls.root / "outside" / "target-folder"
        target.mkdir(parents=True)
        public.mkdir()
        pub = os.fsencode(public)
        for name, size, seconds in FILES:
            make_file(os.path.join(pub, name), size, seconds)
        for name, _ in FOLDERS:
            os.mkdir(os.path.join(pub, name))
        for name, url, seconds in URL_SHORTCUTS:
            path = os.path.join(pub, name)
            with open(path, "wb") as f:
                f.write(b"[InternetShortcut]\r\nURL=" + url + b"\r\n")
            set_time(path, seconds)
        chat = os.path.join(pub, CHAT[0])
        with open(chat, "wb") as f:
            f.write(b"")
        set_time(chat, CHAT[1])
        link = os.path.join(pub, SHELL_LINK[0])
        with open(link, "wb") as f:
            f.write(shell_link(str(target)))
        set_time(link, SHELL_LINK[1])
        many = public / "plain"
        for i in range(MANY):
            make_file(many / f"n{i:03d}.dat", i * 37, 1_234_567_890 + i * 61)
        ascii_folder = public / "ascii"
        ascii_folder.mkdir()
        for i, name in enumerate(ASCII_NAMES):
            if i % 7 == 3:
                (ascii_folder / name).mkdir()
                set_time(ascii_folder / name, 1_300_000_000 - i * 1_000)
            else:
                make_file(ascii_folder / name, i * 11, 1_300_000_000 + i * 1_000)
        set_time(ascii_folder, 1_320_000_000)
        for name, seconds in FOLDERS:
            set_time(os.path.join(pub, name), seconds)
        cls.srv = HearthServer(
            public=public, spfiles="direct",
            settings={"UseChat": 1, "UseFuncFind": 1,
                      "UseFuncFilelist": 1, "InsertHtml": "<P>above &amp; below</P>",
                      "InsertHtmlPos": 3},
            env={"LC_ALL": "C", "LANG": "C", "TZ": "UTC"})
        (cls.srv.base / "spfiles" / "mime.txt").write_bytes(MIME)
        cls.srv.start()

    def check_page(self, path, kept_name):
        status, headers, body = self.srv.request("GET", path)
        self.assertEqual(status, 200, path)
        self.assertEqual(dict(headers).get("Content-Length"), str(len(body)), path)
        kept = PAGES / kept_name
        if WRITE_PAGES:
            PAGES.mkdir(parents=True, exist_ok=True)
            kept.write_bytes(body)
        self.assertEqual(body, kept.read_bytes(), path)

    def test_top_folder_in_each_order(self):
        for sort in ("0", "2", "3", "258"):
            with self.subTest(sort=sort):
                self.check_page(f"/?sort={sort}", f"top_sort{sort}.html")
        self.check_page("/", "top_sort0.html")

    def test_folder_of_many_lines_in_each_order(self):
        for sort in ("0", "2", "3"):
            with self.subTest(sort=sort):
                self.check_page(f"/plain/?sort={sort}", f"many_sort{sort}.html")

    def test_folder_of_ascii_names_in_each_order(self):
        for sort in ("0", "2", "3"):
            with self.subTest(sort=sort):
                self.check_page(f"/ascii/?sort={sort}", f"ascii_sort{sort}.html")

    def test_empty_folder_and_a_folder_named_with_markup(self):
        self.check_page("/empty/", "empty.html")
        self.check_page("/x%26y/", "markup_title.html")
        self.check_page("/%83%5C%83t%83g/", "japanese_title.html")


if __name__ == "__main__":
    unittest.main()
