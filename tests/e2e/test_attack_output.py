"""Output: names and texts holding markup, quotes, CR/LF, TAB and Shift_JIS
bytes in every page (listing, search results, file list, upload done line,
chat, configuration page), in header fields, in log lines and in the FTP
listing. None breaks out of its place: no markup of theirs survives in a
page, no header or log line is split or gains a field, no listing line is
forged."""

import base64
import ftplib
import io
import os
import pathlib
import tempfile
import unittest

from hearth_harness import HOST, OneServerTestCase
from test_ftp import FtpHearth

ADMIN_PASSWORD = "Output-Admin-1"
MARK = "<b>x"
# Disk names (UTF-8 on disk, as hearth keeps them).
NAMES = [
    MARK + "\"'&amp;.txt",
    "a\r\nSet-Cookie: evil=1\r\n.txt",
    "tab\there.txt",
    "表<i>ソ\".txt",
    "<script>alert(1)<",
]
BAD_UTF8 = b"\xff<s>\xfe.txt"
# Pieces that must never appear raw in a page: what the names carry.
PAGE_MARKUP = [b"<b>x", b"<i>", b"<s>", b"<script", b"\"'&amp;"]
# Fields of each connection line by server and event.
LOG_FIELDS = {"接続": 6, "切断": 6, "場所": 8, "認証": 8, "命令": 7}
RESULT_FIELDS = {b"HTTP": 8, b"FTP": 7}


def header_lines(answer: bytes):
    head = answer.split(b"\r\n\r\n", 1)[0]
    return head.split(b"\r\n")


class OutputTest(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-output-"))
        cls.public = cls.root / "public"
        cls.public.mkdir()
        for name in NAMES:
            (cls.public / name).write_bytes(b"content")
        (cls.public / os.fsdecode(BAD_UTF8)).write_bytes(b"content")
        odd = cls.public / (MARK + "\tfolder")
        odd.mkdir()
        (odd / "inner.txt").write_bytes(b"x")
        up = cls.public / "up"
        up.mkdir()
        (up / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
        guarded = cls.public / "guarded"
        guarded.mkdir()
        (guarded / "hearthauth.txt").write_bytes(b"alice\tpw\r\n")
        (cls.public / "room.hearthchat").write_bytes(b"")
        cls.hearth = FtpHearth(public=cls.public, users=b"writer\tpw\t@rwdf\r\n", admin=False, settings={
            "UseFuncFind": 1, "UseFuncFilelist": 1, "UseChat": 1, "UsePassive": 1,
            "UseRemoteConfig": 1,
            "AdminPassword": base64.b64encode(ADMIN_PASSWORD.encode()).decode(),
            "AuthRealm": "realm\"\r\nSet-Cookie: evil=1\r\n<b>x</b>".encode("latin-1")})
        cls.srv = cls.hearth.http
        cls.ftp_port = cls.hearth.ftp_port
        cls.hearth.__enter__()

    def get(self, target: bytes, head=b"", body=b""):
        req = (b"POST " if body else b"GET ") + target + b" HTTP/1.0\r\nHost: 127.0.0.1\r\n" + head
        if body:
            req += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
        return self.srv.raw_request(req + b"\r\n" + body, timeout=30)

    def assert_page_clean(self, answer: bytes, status=b"200"):
        self.assertTrue(answer.startswith(b"HTTP/1.1 " + status), answer[:200])
        body = answer.split(b"\r\n\r\n", 1)[1]
        for piece in PAGE_MARKUP:
            self.assertNotIn(piece, body)
        self.assert_headers_whole(answer)

    def assert_headers_whole(self, answer: bytes):
        for line in header_lines(answer)[1:]:
            self.assertIn(b": ", line, line)
            self.assertNotIn(b"\r", line)
            self.assertNotIn(b"\n", line)
            self.assertFalse(line.lower().startswith(b"set-cookie"), line)

    def test_listing_search_and_file_list(self):
        self.assert_page_clean(self.get(b"/"))
        for sort in (b"0", b"2", b"3"):
            self.assert_page_clean(self.get(b"/?sort=" + sort))
        self.assert_page_clean(self.get(b"/?func=findresult&keyword=." ))
        self.assert_page_clean(self.get(b"/?func=findresult&keyword=%3Cb%3E"))
        # The file list is text: one URL a line, each name percent-encoded.
        answer = self.get(b"/?func=filelist")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"))
        self.assert_headers_whole(answer)
        lines = answer.split(b"\r\n\r\n", 1)[1].split(b"\r\n")
        for line in lines:
            if line:
                self.assertTrue(line.startswith(b"http://"), line)
                for byte in b"<>\" \t\r\n":
                    self.assertNotIn(byte, line, line)

    def test_download_header_fields(self):
        for name in NAMES:
            quoted = "".join(c if c.isalnum() else "".join(f"%{b:02X}" for b in c.encode("cp932"))
                             for c in name).encode()
            answer = self.get(b"/" + quoted)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200"), (name, answer[:300]))
            self.assert_headers_whole(answer)
            self.assertTrue(answer.endswith(b"\r\n\r\ncontent"))

    def test_realm_in_the_challenge(self):
        answer = self.get(b"/guarded/")
        self.assertTrue(answer.startswith(b"HTTP/1.1 401"), answer[:200])
        self.assert_headers_whole(answer)

    def test_upload_done_line(self):
        boundary = b"out"
        # A name with a TAB can name no file: refused, and the refusal shows
        # nothing of it either.
        for filename, status in ((b"<b>x</b>\"'.txt", b"200"), ("表<i>.txt".encode("cp932"), b"200"),
                                 (b"a\tb<s>.txt", b"500")):
            body = (b"--" + boundary + b'\r\nContent-Disposition: form-data; name="filedata"; filename="'
                    + filename.replace(b'"', b"%22") + b'"\r\n\r\nup\r\n--' + boundary + b"--\r\n")
            answer = self.get(b"/up/?func=upload", body=body,
                              head=b"Content-Type: multipart/form-data; boundary=" + boundary + b"\r\n")
            self.assert_page_clean(answer, status)

    def test_chat(self):
        body = ("chatname=" + "%3Cb%3Ex%3C%2Fb%3E%22%27%0D%0A%09" + "&chatmessage="
                + "%3Cscript%3Ealert(1)%3C%2Fscript%3E%0Anext%09tab%95%5C").encode()
        answer = self.get(b"/room.hearthchat", body=body,
                          head=b"Content-Type: application/x-www-form-urlencoded\r\n")
        self.assert_page_clean(answer)
        self.assert_page_clean(self.get(b"/room.hearthchat"))
        lines = (self.public / "room.hearthchat").read_bytes().split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        for line in lines[:-1]:
            self.assertEqual(line.count(b"\t"), 3, line)
            self.assertNotIn(b"\n", line)
            self.assertNotIn(b"\r", line)

    def test_configuration_page(self):
        auth = b"Authorization: Basic " + base64.b64encode(b"admin:" + ADMIN_PASSWORD.encode()) + b"\r\n"
        answer = self.get(b"/?func=config", head=auth)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:300])
        self.assert_headers_whole(answer)
        body = answer.split(b"\r\n\r\n", 1)[1]
        self.assertNotIn(b"<b>x</b>", body)
        self.assertIn(b'name="authrealm" value="realm&quot;', body)

    def test_log_lines_keep_their_fields(self):
        for name in NAMES:
            self.get(b"/" + name.encode("cp932", "replace").replace(b" ", b"%20")
                     .replace(b"\r", b"%0D").replace(b"\n", b"%0A").replace(b"\t", b"%09"))
        self.get(b"/%0D%0Aforged%09line")
        ftp = ftplib.FTP(encoding="latin-1")
        ftp.connect(HOST, self.ftp_port, timeout=30)
        ftp.login("writer", "pw")
        for arg in ("x\tforged", "y\x0bz", "\x1b[31mred"):
            try:
                ftp.sendcmd("CWD " + arg)
            except ftplib.all_errors:
                pass
        ftp.close()
        self.srv.wait_for_connections(count=len(NAMES) + 1)
        raw = self.srv.log_bytes()
        self.assertTrue(raw.endswith(b"\r\n"))
        for line in raw[:-2].split(b"\r\n"):
            self.assertNotIn(b"\n", line)
            self.assertNotIn(b"\r", line)
            fields = line.split(b"\t")
            if fields[0] not in (b"HTTP", b"FTP"):
                continue
            event = fields[5].decode("cp932", "replace")
            if event in LOG_FIELDS:
                self.assertEqual(len(fields), LOG_FIELDS[event], line)
            if event == "結果":
                self.assertEqual(len(fields), RESULT_FIELDS[fields[0]], line)

    def test_ftp_listing(self):
        ftp = ftplib.FTP(encoding="latin-1")
        ftp.connect(HOST, self.ftp_port, timeout=30)
        ftp.login("writer", "pw")
        out = io.BytesIO()
        ftp.retrbinary("LIST", out.write)
        ftp.close()
        lines = out.getvalue().split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        # One line per entry at most: a name that could forge a line is left
        # out or mended, never split.
        entries = len(list(self.public.iterdir())) - 0
        self.assertLessEqual(len(lines) - 1, entries)
        for line in lines[:-1]:
            self.assertNotIn(b"\n", line)
            self.assertNotIn(b"\r", line)
            self.assertFalse(line.startswith(b"Set-Cookie"), line)


if __name__ == "__main__":
    unittest.main()
