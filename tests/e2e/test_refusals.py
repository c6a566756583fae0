"""Refusals say why: every refused body, upload and chat post writes its
debug line with the reason, whatever ModernPages says. With ModernPages 1
the status pages tell the visitor the same in Japanese, with a link back, and
keep their status codes; with it off they stay the plain pages. A chat post
that is stored answers 303 to the board, so a reload never posts again."""

import base64
import os
import shutil
import unittest

from hearth_harness import HearthServer

MAX_POST = 1048576
BOUNDARY = b"----hearthRefusal"
USER, PASSWORD = "alice", "secret"
# Everyone may read and upload in up/; only alice may read in locked/.
UPLOAD_ACCESS = b"*\t*\t@ru\r\n"
LOCKED_ACCESS = b"alice\tsecret\r\n"
DEBUG = "虫取"
BODY_HEAD = "本文を受け取りません"
CHAT_HEAD = "発言を書き込みません"
SERVER_ERROR = b"HTTP/1.1 500 Internal Server Error"


def sjis(text: str) -> bytes:
    return text.encode("cp932")


def part(filename: bytes, content: bytes = b"x") -> bytes:
    return (b"--" + BOUNDARY + b'\r\nContent-Disposition: form-data; name="filedata"; filename="'
            + filename + b'"\r\nContent-Type: application/octet-stream\r\n\r\n' + content + b"\r\n")


def multipart(*parts: bytes) -> bytes:
    return b"".join(parts) + b"--" + BOUNDARY + b"--\r\n"


def upload_head(length: int) -> bytes:
    return (b"POST /up/?func=upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            b"Content-Type: multipart/form-data; boundary=" + BOUNDARY
            + b"\r\nContent-Length: " + str(length).encode() + b"\r\n\r\n")


def form_post(path: bytes, body: bytes, extra: bytes = b"") -> bytes:
    return (b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra
            + b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\n\r\n" + body)


def split_answer(raw: bytes):
    head, _, body = raw.partition(b"\r\n\r\n")
    return head.split(b"\r\n"), body


class RefusalTest(unittest.TestCase):
    """One server with ModernPages on, one with it off, on public folders of
    their own."""

    @classmethod
    def setUpClass(cls):
        cls.servers = {}
        for modern in (True, False):
            srv = HearthServer(settings={"MaxPostSize": MAX_POST, "UseChat": True,
                                         "ModernPages": modern, "UseRemoteConfig": True,
                                         "AdminPassword": base64.b64encode(b"secret").decode()})
            (srv.public / "up").mkdir()
            (srv.public / "up" / "hearthauth.txt").write_bytes(UPLOAD_ACCESS)
            (srv.public / "locked").mkdir()
            (srv.public / "locked" / "hearthauth.txt").write_bytes(LOCKED_ACCESS)
            (srv.public / "board.hearthchat").write_bytes(b"")
            srv.start()
            cls.servers[modern] = srv

    @classmethod
    def tearDownClass(cls):
        for srv in cls.servers.values():
            try:
                assert srv.stop() == 0, "hearthd did not stop cleanly"
            finally:
                srv.close()

    def debug_lines(self, srv, head):
        return [line.args[0] for line in srv.log_lines()
                if line.event == DEBUG and line.args and line.args[0].startswith(head)]

    def assert_refusal(self, srv, modern, raw, status, page_text, back):
        head, body = split_answer(raw)
        self.assertEqual(head[0], status)
        if modern:
            page = body.decode("cp932")
            self.assertIn(page_text, page)
            self.assertIn(f'<A href="{back[0]}">{back[1]}</A>', page)
            self.assertIn('<META name="viewport" content="width=device-width, initial-scale=1">',
                          page)
            # The code stays in the title.
            self.assertIn("<TITLE>" + status.split(b" ")[1].decode(), page)
        else:
            reason = status.split(b" ", 1)[1]
            self.assertIn(b"<TITLE>" + reason + b"</TITLE>", body)
            self.assertNotIn(b"clrefusal", body)
            self.assertNotIn(b"viewport", body)

    def test_refused_uploads_log_their_reason_and_say_why(self):
        folder_back = ("./", "フォルダに戻る")
        cases = [
            # (what, request, log head, log reason, page text)
            ("over MaxPostSize", upload_head(MAX_POST + 1), BODY_HEAD,
             f"(大きすぎる本文): {MAX_POST + 1} > {MAX_POST}",
             "ファイルが大きすぎるので、アップロードできませんでした。一度に送れるのはおおよそ1MBまでです。"),
            ("too many parts", None, BODY_HEAD, "(部分が多すぎます): 256",
             "一度に送られた部分が多すぎるので"),
            ("a name that can't be stored", None, "アップロードを保存しません", "(使えない名前)",
             "このファイル名では保存できないので"),
            ("no file part", None, "アップロードを保存しません", "(ファイルがありません)",
             "送られた内容にファイルがありませんでした。"),
            ("no POST", b"GET /up/?func=upload HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
             "アップロードを保存しません", "(POSTではありません)",
             "アップロードはフォームから送ってください。"),
        ]
        many = multipart(*([part(b"e.txt", b"")] * 257))
        bad_name = multipart(part(b"a\x01b.txt"))
        no_file = multipart(part(b"a.txt").replace(b'name="filedata"', b'name="other"'))
        requests = {"too many parts": upload_head(len(many)) + many,
                    "a name that can't be stored": upload_head(len(bad_name)) + bad_name,
                    "no file part": upload_head(len(no_file)) + no_file}
        for modern, srv in self.servers.items():
            for what, request, log_head, reason, text in cases:
                with self.subTest(modern=modern, what=what):
                    before = len(self.debug_lines(srv, log_head))
                    raw = srv.raw_request(request or requests[what])
                    self.assert_refusal(srv, modern, raw, SERVER_ERROR, text, folder_back)
                    srv.wait_for_log(lambda l: l.event == DEBUG and l.args
                                     and l.args[0].startswith(log_head + reason))
                    self.assertEqual(len(self.debug_lines(srv, log_head)), before + 1)
            self.assertEqual(sorted(p.name for p in (srv.public / "up").iterdir()),
                             ["hearthauth.txt"])

    def test_a_temp_dir_that_is_gone_is_a_refusal_with_its_line(self):
        for modern, srv in self.servers.items():
            with self.subTest(modern=modern):
                shutil.rmtree(srv.temp_dir)
                try:
                    body = multipart(part(b"t.txt", b"data"))
                    raw = srv.raw_request(upload_head(len(body)) + body)
                finally:
                    os.mkdir(srv.temp_dir)
                self.assert_refusal(srv, modern, raw, SERVER_ERROR,
                                    "サーバーの一時フォルダに書き込めない(ディスクがいっぱいなど)ので",
                                    ("./", "フォルダに戻る"))
                lines = srv.wait_for_log(lambda l: l.event == DEBUG and l.args and
                                         l.args[0].startswith(BODY_HEAD + "(一時ファイルを作れません): "))
                self.assertIn(str(srv.temp_dir), lines[-1].args[0])
                self.assertFalse((srv.public / "up" / "t.txt").exists())

    def test_401_and_404_pages_keep_their_codes(self):
        for modern, srv in self.servers.items():
            with self.subTest(modern=modern):
                raw = srv.raw_request(b"GET /locked/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                self.assert_refusal(srv, modern, raw, b"HTTP/1.1 401 Unauthorized",
                                    "ユーザー名とパスワードが必要です", ("/", "トップに戻る"))
                head, _ = split_answer(raw)
                self.assertTrue(any(h.startswith(b"WWW-Authenticate: Basic") for h in head))
                raw = srv.raw_request(b"GET /no-such-file.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                self.assert_refusal(srv, modern, raw, b"HTTP/1.1 404 Not Found",
                                    "見つかりませんでした", ("/", "トップに戻る"))

    def test_chat_posts_not_stored_log_why_and_a_stored_one_redirects(self):
        cases = [
            ("too long", b"chatname=a&chatmessage=" + b"m" * 20000, b"", "(長すぎる発言)"),
            ("another site", b"chatname=a&chatmessage=hello", b"Origin: http://other.example\r\n",
             "(他のサイトからの発言)"),
        ]
        for modern, srv in self.servers.items():
            board = srv.public / "board.hearthchat"
            for what, body, extra, reason in cases:
                with self.subTest(modern=modern, what=what):
                    raw = srv.raw_request(form_post(b"/board.hearthchat", body, extra))
                    self.assertEqual(split_answer(raw)[0][0], b"HTTP/1.1 200 OK")
                    srv.wait_for_log(lambda l: l.event == DEBUG and l.args and
                                     l.args[0] == CHAT_HEAD + reason)
            self.assertEqual(board.read_bytes(), b"")
            with self.subTest(modern=modern, what="stored"):
                name = sjis("花子").hex("%", 1).upper()
                body = b"chatname=%" + name.encode() + b"&chatmessage=hi+there"
                head, page = split_answer(srv.raw_request(form_post(b"/board.hearthchat", body)))
                if modern:
                    self.assertEqual(head[0], b"HTTP/1.1 303 See Other")
                    self.assertIn(b"Location: /board.hearthchat?chatname=%" + name.encode(), head)
                    self.assertEqual(page, b"")
                    # The page it leads to shows the post once and keeps the name.
                    _, shown = split_answer(srv.raw_request(
                        b"GET /board.hearthchat?chatname=%" + name.encode()
                        + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
                    self.assertEqual(shown.count(b'class="clchatline"'), 1)
                    self.assertIn(b'name="chatname" value="' + sjis("花子") + b'"', shown)
                else:
                    self.assertEqual(head[0], b"HTTP/1.1 200 OK")
                self.assertEqual(board.read_bytes().count(b"\r\n"), 1)
                board.write_bytes(b"")

    def test_only_the_administrator_sees_the_configuration_link(self):
        link = b'<A href="/?func=config">' + sjis("設定ページ") + b"</A>"
        for modern, srv in self.servers.items():
            for who, password, shown in [("admin", "secret", modern), ("admin", "Secret", False),
                                         (None, None, False)]:
                with self.subTest(modern=modern, who=who, password=password):
                    auth = b""
                    if who:
                        auth = (b"Authorization: Basic "
                                + base64.b64encode(f"{who}:{password}".encode()) + b"\r\n")
                    _, page = split_answer(srv.raw_request(
                        b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + b"\r\n"))
                    self.assertEqual(link in page, shown)

class FullDiskTest(unittest.TestCase):
    """A part file that can't take its bytes: hearthd runs under a file size
    limit (RLIMIT_FSIZE, with SIGXFSZ ignored, so a write past it fails as on
    a full disk)."""

    LIMIT_KIB = 256

    def test_a_failed_part_write_is_a_refusal_with_its_line(self):
        srv = HearthServer(settings={"ModernPages": True})
        try:
            wrapper = srv.root / "limited-hearthd"
            wrapper.write_text('#!/bin/bash\ntrap "" XFSZ\n'
                               f'ulimit -f {self.LIMIT_KIB}\nexec "{srv.binary}" "$@"\n')
            wrapper.chmod(0o755)
            srv.binary = wrapper
            (srv.public / "up").mkdir()
            (srv.public / "up" / "hearthauth.txt").write_bytes(UPLOAD_ACCESS)
            srv.start()
            body = multipart(part(b"big.bin", b"x" * (2 * self.LIMIT_KIB * 1024)))
            head, page = split_answer(srv.raw_request(upload_head(len(body)) + body))
            self.assertEqual(head[0], SERVER_ERROR)
            self.assertIn("ディスクに書き込めなかった", page.decode("cp932"))
            srv.wait_for_log(lambda l: l.event == DEBUG and l.args and l.args[0].startswith(
                BODY_HEAD + "(一時ファイルに書き込めません): "))
            self.assertEqual(sorted(p.name for p in (srv.public / "up").iterdir()),
                             ["hearthauth.txt"])
            self.assertEqual(srv.stop(), 0)
        finally:
            srv.close()


if __name__ == "__main__":
    unittest.main()
