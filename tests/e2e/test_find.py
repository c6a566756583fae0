"""The search through a real hearthd: a tree of 20,000 files in 500 folders,
shortcut and symlink loops that lead back to an ancestor, names outside
Shift_JIS, and a stop while a search walks a large tree."""

import html
import os
import pathlib
import re
import shutil
import tempfile
import threading
import unittest
import urllib.parse

from hearth_harness import STOPPED_CLEANLY, STOPPED_FORCED, HearthServer, shell_link

COUNT_TEXT = re.compile(r"結果件数：(\d+)<BR>")
RESULT = re.compile(r'<LI><A href="([^"]*)">([^<]*)</A>')
TRUNCATED_NOTE = "<BR><B>ファイル等が多すぎたので省略されました。</B>"

GROUPS = 25            # top folders
FOLDERS_PER_GROUP = 19  # sub-folders in each: 25 + 25 * 19 = 500 folders
FILES_PER_FOLDER = 40   # 500 * 40 = 20,000 files


def make_big_tree(top: pathlib.Path):
    """500 folders of 40 files; one file in each folder is named hit-*.txt."""
    folders = []
    for g in range(GROUPS):
        group = top / f"g{g:02d}"
        folders.append(group)
        folders.extend(group / f"d{d:02d}" for d in range(FOLDERS_PER_GROUP))
    for n, folder in enumerate(folders):
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"hit-{n:03d}.txt").write_bytes(b"%d\n" % n)
        for i in range(FILES_PER_FOLDER - 1):
            (folder / f"f{i:02d}.dat").write_bytes(b"")
    return folders


class SearchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-find-"))
        cls.public = cls.root / "public"
        cls.folders = make_big_tree(cls.public / "big")
        p = cls.public
        # Loops: a shortcut and a symlink from deep inside back to an ancestor.
        loop = p / "loop" / "a" / "b"
        loop.mkdir(parents=True)
        (p / "loop" / "top-hit.txt").write_bytes(b"top\n")
        (loop / "deep-hit.txt").write_bytes(b"deep\n")
        (loop / "up.lnk").write_bytes(shell_link(str(p / "loop")))
        os.symlink(p / "loop" / "a", loop / "back")
        (p / "names").mkdir()
        (p / "names" / "café ☕.txt").write_bytes(b"coffee\n")
        (p / "names" / "予定表.txt").write_bytes(b"plan\n")
        (p / "kana").mkdir()
        for name in ("アイ.txt", "ヂイ.txt", "ReadMe.TXT"):
            (p / "kana" / name).write_bytes(b"kana\n")
        cls.srv = HearthServer(public=p, settings={"UseFuncFind": 1})
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.srv.running:
                cls.srv.stop()
        finally:
            cls.srv.close()
            shutil.rmtree(cls.root, ignore_errors=True)

    def find(self, folder, keyword):
        status, _, body = self.srv.request(
            "GET", folder + "?func=findresult&keyword=" + keyword, timeout=120)
        self.assertEqual(status, 200)
        page = body.decode("cp932")
        count = int(COUNT_TEXT.search(page).group(1))
        return count, RESULT.findall(page), page

    def test_a_tree_of_20000_files_in_500_folders(self):
        count, results, page = self.find("/big/", "HIT-")
        self.assertEqual(count, len(self.folders))
        self.assertEqual(len(results), len(self.folders))
        self.assertNotIn(TRUNCATED_NOTE, page)
        links = {link for link, _ in results}
        self.assertEqual(len(links), len(self.folders))
        # Each result opens its file.
        for link, text in results[:: len(results) // 10]:
            self.assertEqual(html.unescape(text), urllib.parse.unquote(link))
            status, _, body = self.srv.request("GET", link)
            self.assertEqual(status, 200)
            self.assertEqual(body, (self.public / link.lstrip("/")).read_bytes())
        # A keyword that matches nothing walks the whole tree and ends.
        count, results, _ = self.find("/big/", "nothing-has-this-name")
        self.assertEqual((count, results), (0, []))

    def test_loops_back_to_an_ancestor_end(self):
        count, results, _ = self.find("/loop/a/b/", "hit")
        links = sorted(link for link, _ in results)
        # The start's own file, and the ancestor's once, through the first way
        # back in the folder's order; the start is never walked again.
        self.assertEqual(count, 2)
        self.assertIn("/loop/a/b/deep-hit.txt", links)
        other = [l for l in links if l != "/loop/a/b/deep-hit.txt"]
        self.assertEqual(len(other), 1)
        self.assertEqual(other[0], "/loop/a/b/up.lnk/top-hit.txt")
        status, _, body = self.srv.request("GET", other[0])
        self.assertEqual((status, body), (200, b"top\n"))

    def test_names_a_browser_sends_from_a_shift_jis_form(self):
        # 予定 as Shift_JIS bytes; é as the reference a browser sends for a
        # character the form's charset lacks.
        for keyword, name in (("%97%5C%92%E8", "予定表.txt"), ("caf%26%23233%3B", "café ☕.txt")):
            count, results, _ = self.find("/names/", keyword)
            self.assertEqual(count, 1, keyword)
            status, _, body = self.srv.request("GET", results[0][0])
            self.assertEqual((status, body), (200, (self.public / "names" / name).read_bytes()))


    def test_case_folds_on_ascii_letters_only(self):
        # ア is 83 41 and ヂ 83 61 in Shift_JIS: their second bytes look like
        # "A" and "a" but are no letters.
        cases = [("%83A", ["/kana/%83A%83C.txt"]),
                 ("%83a", ["/kana/%83a%83C.txt"]),
                 ("readme.txt", ["/kana/ReadMe.TXT"]),
                 ("README", ["/kana/ReadMe.TXT"])]
        for keyword, links in cases:
            with self.subTest(keyword=keyword):
                count, results, _ = self.find("/kana/", keyword)
                self.assertEqual(sorted(link for link, _ in results), links)
                self.assertEqual(count, len(links))


class StopDuringSearchTest(unittest.TestCase):
    def test_a_stop_ends_a_long_search(self):
        with tempfile.TemporaryDirectory(prefix="hearth-find-stop-") as root:
            public = pathlib.Path(root) / "public"
            make_big_tree(public)
            # Four trees of 20,000 files: a walk of some seconds.
            for n in range(3):
                make_big_tree(public / f"copy{n}")
            srv = HearthServer(public=public, settings={"UseFuncFind": 1})
            with srv:
                answer = {}

                def search():
                    try:
                        answer["reply"] = srv.request(
                            "GET", "/?func=findresult&keyword=nothing-has-this-name", timeout=120)
                    except Exception as e:  # the test reports what the client saw
                        answer["error"] = e

                client = threading.Thread(target=search)
                client.start()
                # The status line goes out before the walk begins.
                srv.wait_for_log(lambda l: l.status == 200)
                srv.send_signal()
                code = srv.wait_exit()
                client.join(30)
                self.assertFalse(client.is_alive())
                self.assertEqual(code, 0)
                messages = srv.service_messages()
                self.assertIn(STOPPED_CLEANLY, messages)
                self.assertNotIn(STOPPED_FORCED, messages)
                # The connection ended by itself: its last line is there. (Its
                # page is built, but a stopping server sends nothing more.)
                self.assertTrue(any(l.event == "切断" for l in srv.log_lines()))


if __name__ == "__main__":
    unittest.main()
