"""Uploads with real clients: curl stores a file into a folder where its user
holds the upload right, under the renamed or numbered free name, byte for
byte up to MaxPostSize and refused past it before the body is read; parallel
uploads of one name all land in names of their own, also while their copies
are removed; names that can't name a file and parts cut short store
nothing."""

import base64
import hashlib
import http.client
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import unittest

from hearth_harness import HOST, HearthServer, client_env

CLIENT_TIMEOUT = 60
USER, PASSWORD = "alice", "secret"
# alice may read and upload; everyone else may read.
ACCESS_FILE = b"alice\tsecret\t@ru\r\n*\t*\r\n"
MAX_POST = 1048576
BOUNDARY = b"----hearthUpload"
PARALLEL = 20

# "      アップロード完了&nbsp;[&nbsp;" and what closes the done line.
DONE_HEAD = "      アップロード完了&nbsp;[&nbsp;".encode("cp932")
DONE_TAIL = b"&nbsp;]<BR><BR>\r\n"


def curl(*args, check=True):
    return subprocess.run(["curl", "-q", "-sS", *args], env=client_env(),
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=CLIENT_TIMEOUT, check=check)


def multipart(filename: bytes, content: bytes, name=b"filedata") -> bytes:
    return (b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="' + name
            + b'"; filename="' + filename + b'"\r\nContent-Type: application/octet-stream\r\n\r\n'
            + content + b"\r\n--" + BOUNDARY + b"--\r\n")


def auth_header() -> bytes:
    return b"Authorization: Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode())


def post_head(path: bytes, length: int, authorized=True) -> bytes:
    return (b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            + (auth_header() + b"\r\n" if authorized else b"")
            + b"Content-Type: multipart/form-data; boundary=" + BOUNDARY
            + b"\r\nContent-Length: " + str(length).encode() + b"\r\n\r\n")


def status_of(raw: bytes) -> bytes:
    return raw.split(b"\r\n", 1)[0]


class UploadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.srv = HearthServer(settings={"MaxPostSize": MAX_POST})
        (cls.srv.public / "ACCESS").mkdir()
        (cls.srv.public / "ACCESS" / "hearthauth.txt").write_bytes(ACCESS_FILE)
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        try:
            code = cls.srv.stop()
            assert code == 0, f"hearthd exit code {code}"
        finally:
            cls.srv.close()

    def setUp(self):
        # Each test gets a folder of its own below the one that grants uploads.
        self.folder = self.srv.public / "ACCESS" / self._testMethodName
        self.folder.mkdir()
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="hearth-upload-client-"))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def url(self):
        return self.srv.url(f"/ACCESS/{self._testMethodName}/?func=upload")

    def stored(self):
        return sorted(p.name for p in self.folder.iterdir())

    def curl_upload(self, filename: str, content: bytes):
        """curl -F as a browser's form sends it, the name in Shift_JIS: the
        status and the page."""
        local = self.work / "local.bin"
        local.write_bytes(content)
        out = self.work / "page.html"
        field = b"filedata=@" + bytes(local) + b";filename=" + filename.encode("cp932")
        done = curl("-u", f"{USER}:{PASSWORD}", "-o", str(out), "-w", "%{http_code}",
                    "-F", field, self.url())
        return done.stdout.decode(), out.read_bytes()

    def raw_upload(self, filename: bytes, content=b"x", name=b"filedata"):
        body = multipart(filename, content, name)
        path = f"/ACCESS/{self._testMethodName}/?func=upload".encode()
        return self.srv.raw_request(post_head(path, len(body)) + body)

    def test_the_renaming_table_with_curl(self):
        cases = [
            ("index.html", "index0.html"),
            ("tool.LNK", "tool.LNK_"),
            ("room.hearthchat", "room.hearthchat_"),
            ("HearthAuth.TXT", "HearthAuth.TXT_"),
            ("D:\\Users\\x\\report.doc", "report.doc"),
            ("../../x.txt", "x.txt"),
            ("index.html.txt", "index.html.txt"),
            ("予定表.xls", "予定表.xls"),
        ]
        for sent, expected in cases:
            with self.subTest(sent=sent):
                content = f"content of {sent}".encode("utf-8")
                code, page = self.curl_upload(sent, content)
                self.assertEqual(code, "200")
                self.assertEqual((self.folder / expected).read_bytes(), content)
                self.assertIn(DONE_HEAD + expected.encode("cp932") + DONE_TAIL, page)
        # ../../x.txt stayed inside the folder; nothing else was made.
        self.assertEqual(self.stored(), sorted(e for _, e in cases))
        self.assertFalse((self.srv.public / "x.txt").exists())

    def test_taken_names_get_the_first_free_number(self):
        for expected in ["a.txt", "a0.txt", "a1.txt"]:
            code, page = self.curl_upload("a.txt", expected.encode())
            self.assertEqual(code, "200")
            self.assertIn(DONE_HEAD + expected.encode() + DONE_TAIL, page)
        for expected in ["index0.html", "index00.html"]:
            self.curl_upload("index.html", expected.encode())
        self.assertEqual({n: (self.folder / n).read_bytes() for n in self.stored()},
                         {n: n.encode() for n in ["a.txt", "a0.txt", "a1.txt", "index0.html",
                                                  "index00.html"]})

    def test_a_file_up_to_max_post_size_is_stored_byte_for_byte(self):
        # The whole body is exactly MaxPostSize bytes; one more is refused.
        overhead = len(multipart(b"big.bin", b""))
        content = os.urandom(MAX_POST - overhead)
        body_file = self.work / "body"
        for extra, expected in [(0, "200"), (1, "500")]:
            with self.subTest(body=MAX_POST + extra):
                body_file.write_bytes(multipart(b"big.bin", content + b"\0" * extra))
                done = curl("-u", f"{USER}:{PASSWORD}", "-o", "/dev/null", "-w", "%{http_code}",
                            "-H", "Content-Type: multipart/form-data; boundary=" + BOUNDARY.decode(),
                            "--data-binary", f"@{body_file}", self.url(), check=False)
                self.assertEqual(done.stdout.decode(), expected)
        self.assertEqual(self.stored(), ["big.bin"])
        self.assertEqual(hashlib.sha256((self.folder / "big.bin").read_bytes()).hexdigest(),
                         hashlib.sha256(content).hexdigest())

    def test_a_body_over_max_post_size_is_refused_before_it_is_sent(self):
        # Only the head goes out: the answer comes without a byte of the body.
        path = f"/ACCESS/{self._testMethodName}/?func=upload".encode()
        with self.srv.connect() as s:
            s.sendall(post_head(path, MAX_POST + 1))
            answer = s.recv(65536)
        self.assertEqual(status_of(answer), b"HTTP/1.1 500 Internal Server Error")
        self.assertEqual(self.stored(), [])

    def test_parallel_uploads_of_one_name_all_land(self):
        contents = [f"upload number {i}\n".encode() * (i + 1) for i in range(PARALLEL)]
        procs = []
        for i, content in enumerate(contents):
            local = self.work / f"local{i}"
            local.write_bytes(content)
            procs.append(subprocess.Popen(
                ["curl", "-q", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-u",
                 f"{USER}:{PASSWORD}", "-F", f"filedata=@{local};filename=same.txt", self.url()],
                env=client_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE))
        codes = [p.communicate(timeout=CLIENT_TIMEOUT)[0] for p in procs]
        self.assertEqual(codes, [b"200"] * PARALLEL)
        names = self.stored()
        self.assertEqual(names, sorted(["same.txt"] + [f"same{d}.txt" for d in range(PARALLEL - 1)]))
        self.assertEqual(sorted((self.folder / n).read_bytes() for n in names), sorted(contents))

    def test_parallel_uploads_of_one_name_while_the_copies_are_removed(self):
        # Each upload either finds a free name or takes the next one after a
        # name taken meanwhile, also when the file that took it is removed
        # before anyone looks again: every answer is 200, and each names a
        # file that was stored (the remover saw it, or it is still there).
        threads, rounds = 8, 40
        answers = []  # (status, stored name, content) of every upload
        removed = []  # contents the remover took away
        uploading = threading.Event()
        uploading.set()
        path = f"/ACCESS/{self._testMethodName}/?func=upload"

        def upload(t):
            for i in range(rounds):
                content = f"upload {i} of thread {t}\n".encode()
                body = multipart(b"same.txt", content)
                conn = http.client.HTTPConnection(HOST, self.srv.port, timeout=CLIENT_TIMEOUT)
                try:
                    conn.request("POST", path, body, {
                        "Authorization": auth_header().split(b": ", 1)[1].decode(),
                        "Content-Type": "multipart/form-data; boundary=" + BOUNDARY.decode()})
                    response = conn.getresponse()
                    page = response.read()
                finally:
                    conn.close()
                found = re.search(re.escape(DONE_HEAD) + b"(.*?)" + re.escape(DONE_TAIL), page)
                answers.append((response.status, found and found.group(1).decode(), content))

        def remove_copies():
            while uploading.is_set():
                for entry in self.folder.glob("same*.txt"):
                    content = entry.read_bytes()  # never replaced: the file removed below
                    entry.unlink()
                    removed.append(content)

        remover = threading.Thread(target=remove_copies)
        remover.start()
        try:
            workers = [threading.Thread(target=upload, args=(t,)) for t in range(threads)]
            for w in workers:
                w.start()
            for w in workers:
                w.join()
        finally:
            uploading.clear()
            remover.join()
        self.assertEqual(len(answers), threads * rounds)
        self.assertEqual([a for a in answers if a[0] != 200], [])
        for _, name, _ in answers:
            self.assertRegex(name, r"^same\d*\.txt$")
        kept = [p.read_bytes() for p in self.folder.iterdir()]
        self.assertEqual(sorted(removed + kept), sorted(c for _, _, c in answers))
        self.assertEqual(self.srv.temp_files(), [])

    def test_a_name_held_by_a_symlink_leading_nowhere_is_taken(self):
        nowhere = self.work / "nowhere"
        for name in ("dl.txt", "dl0.txt"):
            (self.folder / name).symlink_to(nowhere)
        code, page = self.curl_upload("dl.txt", b"stored beside the links")
        self.assertEqual(code, "200")
        self.assertIn(DONE_HEAD + b"dl1.txt" + DONE_TAIL, page)
        self.assertEqual((self.folder / "dl1.txt").read_bytes(), b"stored beside the links")
        self.assertTrue((self.folder / "dl.txt").is_symlink())
        self.assertTrue((self.folder / "dl0.txt").is_symlink())
        self.assertFalse(nowhere.exists())
        # A folder of the name is no file that takes it: nothing is stored.
        (self.folder / "sub.txt").mkdir()
        code, _ = self.curl_upload("sub.txt", b"x")
        self.assertEqual(code, "500")
        self.assertEqual(self.stored(), ["dl.txt", "dl0.txt", "dl1.txt", "sub.txt"])
        self.assertEqual(list((self.folder / "sub.txt").iterdir()), [])

    def test_names_that_cannot_name_a_file_store_nothing(self):
        for name in [b".", b"..", b"dir\\..", b"C:\\dir\\", b"a/", b"a\x01b.txt", b"tab\t.txt",
                     b"a\x7f.txt", b"nul\x00.txt", b"&#47;..&#47;x.txt", b"&#10;.txt"]:
            with self.subTest(name=name):
                self.assertEqual(status_of(self.raw_upload(name)),
                                 b"HTTP/1.1 500 Internal Server Error")
        self.assertEqual(self.stored(), [])
        self.assertEqual(self.srv.temp_files(), [])

    def test_any_name_a_browser_sends_is_stored_as_chosen(self):
        # A Shift_JIS form sends what Shift_JIS lacks as character
        # references; a ";" or an escaped quote belongs to the quoted name;
        # the renaming and the free number go by the decoded name.
        cases = [
            (b"a;b.txt", "a;b.txt", b"a;b.txt"),
            (b'q\\"x.txt', 'q"x.txt', b"q&quot;x.txt"),
            (b"caf&#233;_&#128512;.txt", "café_😀.txt", b"caf&#233;_&#128512;.txt"),
            (b"&#54620;&#xAD6D;&#50612;.txt", "한국어.txt", b"&#54620;&#44397;&#50612;.txt"),
            ("一覧表".encode("cp932"), "一覧表", "一覧表".encode("cp932")),
            (b"caf&#233;_&#128512;.txt", "café_😀0.txt", b"caf&#233;_&#128512;0.txt"),
            (b"hearthauth&#46;txt", "hearthauth.txt_", b"hearthauth.txt_"),
        ]
        for sent, stored, shown in cases:
            with self.subTest(sent=sent):
                answer = self.raw_upload(sent, content=stored.encode())
                self.assertEqual(status_of(answer), b"HTTP/1.1 200 OK")
                self.assertIn(DONE_HEAD + shown + DONE_TAIL, answer)
                self.assertEqual((self.folder / stored).read_bytes(), stored.encode())
        self.assertEqual(self.stored(), sorted(stored for _, stored, _ in cases))

    def test_no_file_chosen_gives_the_form_and_no_filedata_part_gives_500(self):
        answer = self.raw_upload(b"")
        self.assertEqual(status_of(answer), b"HTTP/1.1 200 OK")
        self.assertNotIn(DONE_HEAD, answer)
        self.assertIn(b'name="filedata"', answer)
        self.assertEqual(status_of(self.raw_upload(b"a.txt", name=b"other")),
                         b"HTTP/1.1 500 Internal Server Error")
        self.assertEqual(self.stored(), [])

    def test_a_part_cut_short_stores_nothing(self):
        body = multipart(b"cut.txt", b"0123456789" * 100)
        path = f"/ACCESS/{self._testMethodName}/?func=upload".encode()
        # The client ends its data inside the part.
        answer = self.srv.raw_request(post_head(path, len(body)) + body[:len(body) // 2],
                                      shut_write=True)
        self.assertEqual(status_of(answer), b"HTTP/1.1 500 Internal Server Error")
        self.srv.wait_for_connections(count=1)
        self.assertEqual(self.stored(), [])

    def test_upload_needs_the_upload_right(self):
        body = multipart(b"a.txt", b"x")
        path = f"/ACCESS/{self._testMethodName}/?func=upload".encode()
        answer = self.srv.raw_request(post_head(path, len(body), authorized=False) + body)
        # Without it the folder's listing answers and nothing is stored.
        self.assertEqual(status_of(answer), b"HTTP/1.1 200 OK")
        self.assertNotIn(DONE_HEAD, answer)
        self.assertEqual(self.stored(), [])

    def test_path_and_stored_name_are_escaped_on_the_page(self):
        folder = self.folder / "<i>x"
        folder.mkdir()
        local = self.work / "local.bin"
        local.write_bytes(b"x")
        out = self.work / "page.html"
        curl("-u", f"{USER}:{PASSWORD}", "-o", str(out), "-F",
             f"filedata=@{local};filename=<b>.txt",
             self.srv.url(f"/ACCESS/{self._testMethodName}/<i>x/?func=upload"))
        page = out.read_bytes()
        self.assertIn(DONE_HEAD + b"&lt;b&gt;.txt" + DONE_TAIL, page)
        self.assertIn(f"/ACCESS/{self._testMethodName}/&lt;i&gt;x/<BR>".encode(), page)
        self.assertNotIn(b"<i>", page)
        self.assertNotIn(b"<b>", page)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["<b>.txt"])


@unittest.skipUnless(os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev
                     != os.stat(tempfile.gettempdir()).st_dev, "no second file system")
class UploadAcrossFileSystemsTest(unittest.TestCase):
    def test_a_part_file_on_another_file_system_is_stored_whole(self):
        temp = tempfile.mkdtemp(prefix="hearth-e2e-temp-", dir="/dev/shm")
        try:
            with HearthServer(settings={"TempDir": temp + "/"}) as srv:
                (srv.public / "hearthauth.txt").write_bytes(ACCESS_FILE)
                content = os.urandom(300000)
                body = multipart(b"far.bin", content)
                answer = srv.raw_request(post_head(b"/?func=upload", len(body)) + body)
                self.assertEqual(status_of(answer), b"HTTP/1.1 200 OK")
                self.assertIn(DONE_HEAD + b"far.bin" + DONE_TAIL, answer)
                # Stored whole under its name; no hidden copy stays beside it.
                self.assertEqual(sorted(p.name for p in srv.public.iterdir()),
                                 ["far.bin", "hearthauth.txt"])
                self.assertEqual((srv.public / "far.bin").read_bytes(), content)
                srv.wait_for_connections(count=1)
                self.assertEqual(os.listdir(temp), [])
        finally:
            shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
