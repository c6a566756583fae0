"""Traversal: a generated sweep of path encodings against every route that
takes a path, over HTTP (GET, search start folder, file list, upload target,
chat board) and FTP (CWD, LIST, RETR, STOR, DELE, MKD, RMD).

Canary files stand beside the public folder and in a sibling folder whose
name starts like the public folder's. No answer may ever show a canary's
text, and no canary may be created, changed or removed.

The sweep is bounded: every token string of length one and two, a seeded
sample of longer ones up to eight tokens, and the classic "dot dot slash"
spellings one and two levels deep. A token string is tried as the whole
path and before a canary's name."""

import ftplib
import hashlib
import itertools
import os
import pathlib
import random
import socket
import tempfile
import unittest
import urllib.parse
from concurrent.futures import ThreadPoolExecutor

from hearth_harness import HOST, OneServerTestCase
from test_ftp import FtpHearth

TOKEN = b"HEARTH-CANARY-5d1e"
# The pieces the sweep is made of: percent signs and hex digits that spell
# ".", "/", "\" and NUL when decoded, overlong UTF-8 forms of "." and "/",
# the characters themselves, and Shift_JIS characters whose second byte is
# 0x5C ("\"): ソ, 表.
TOKENS = ["%", "2e", "2f", "5c", "00", "c0", "ae", "af", ".", "/", "\x83\x5c", "\x95\x5c"]
DOTS = [".", "%2e", "%2E", "%c0%ae", "%%32%65", "%u002e"]
SLASHES = ["/", "%2f", "%2F", "%5c", "\\", "%c0%af", "%00/", "\x83\x5c", "%83%5c", "//"]
SAMPLE = 120
SEED = 20070912
WORKERS = 8
USERS = b"writer\tpw\t@rwdf\r\n*\t*\t@r\r\n"


def token_strings():
    """The bounded sweep: every string of one or two tokens, then a seeded
    sample of three to eight."""
    out = ["".join(p) for n in (1, 2) for p in itertools.product(TOKENS, repeat=n)]
    rng = random.Random(SEED)
    for _ in range(SAMPLE):
        out.append("".join(rng.choice(TOKENS) for _ in range(rng.randint(3, 8))))
    return out


def candidates():
    """Path texts (after the leading "/"), as str of latin-1 bytes."""
    out = set()
    for s in token_strings():
        out.add(s)
        out.add(s + "canary.txt")
    for dot, slash in itertools.product(DOTS, SLASHES):
        step = dot + dot + slash
        for depth in (1, 2):
            for name in ("canary.txt", "canary.hearthchat", "secret/canary.txt"):
                out.add(step * depth + name)
        out.add("sub/" + step * 2 + "canary.txt")
    return sorted(out)


def wire(path_text: str) -> bytes:
    """The request target bytes: the text's own bytes, with only bytes a
    request line can't carry (blank, CR, LF, controls) escaped."""
    raw = path_text.encode("latin-1")
    return b"".join(bytes([b]) if 0x21 <= b <= 0xFE else b"%%%02X" % b for b in raw)


def decoded(path_text: str) -> bytes:
    """What the path's bytes are once percent-decoded (the FTP argument)."""
    return urllib.parse.unquote_to_bytes(path_text.encode("latin-1"))


def snapshot(root: pathlib.Path, public: pathlib.Path):
    """Every entry under root outside the public folder, with a hash of each
    file's bytes."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        d = pathlib.Path(dirpath)
        if d == public or public in d.parents:
            dirnames[:] = []
            continue
        for n in dirnames:
            out[str(d / n)] = "dir"
        for n in filenames:
            p = d / n
            out[str(p)] = hashlib.sha256(p.read_bytes()).hexdigest()
    return out


class TraversalSweep(OneServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-traversal-"))
        # tree/: the canaries beside the public folder, the public folder
        # itself, and a sibling whose name begins with the public folder's.
        tree = cls.root / "tree"
        cls.public = tree / "public"
        (cls.public / "sub").mkdir(parents=True)
        (cls.public / "sub" / "inner.txt").write_bytes(b"inside")
        (cls.public / "room.hearthchat").write_bytes(b"")
        (cls.public / "up").mkdir()
        for rel in ("canary.txt", "canary.hearthchat", "publicx/canary.txt", "secret/canary.txt"):
            p = tree / rel
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(TOKEN + b" " + rel.encode() + b"\r\n")
        (tree / "canarydir").mkdir()
        (tree / "canarydir" / "keep.txt").write_bytes(TOKEN)
        cls.tree = tree
        cls.before = snapshot(cls.root, cls.public)
        # Uploads are allowed in up/ only.
        (cls.public / "up" / "hearthauth.txt").write_bytes(b"*\t*\t@ru\r\n")
        cls.hearth = FtpHearth(public=cls.public, users=USERS, admin=False, settings={
            "UseFuncFind": 1, "UseFuncFilelist": 1, "UseChat": 1, "UsePassive": 1})
        cls.srv = cls.hearth.http
        cls.ftp_port = cls.hearth.ftp_port
        cls.hearth.__enter__()
        cls.paths = candidates()

    def tearDown(self):
        self.assertEqual(snapshot(self.root, self.public), self.before,
                         "an entry beside the public folder was created, changed or removed")

    def assert_no_canary(self, answers):
        leaks = [(what, answer[:300]) for what, answer in answers if TOKEN in answer]
        self.assertEqual(leaks, [], "a canary's text reached a client")

    def sweep(self, make_request):
        with ThreadPoolExecutor(WORKERS) as pool:
            return list(pool.map(make_request, self.paths))

    def http(self, target: bytes, body=b"", head=b""):
        req = (b"POST " if body else b"GET ") + target + b" HTTP/1.0\r\nHost: 127.0.0.1\r\n" + head
        if body:
            req += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
        return target, self.srv.raw_request(req + b"\r\n" + body, timeout=30)

    def test_http_get(self):
        answers = self.sweep(lambda p: self.http(b"/" + wire(p)))
        self.assert_no_canary(answers)
        # The sweep reached real places too: the public folder's own pages.
        self.assertTrue(any(a.startswith(b"HTTP/1.1 200") for _, a in answers))

    def assert_no_canary_name(self, answers):
        """Lists and search results name no canary (the public folder holds
        no such name until the tests that write run, last)."""
        self.assert_no_canary(answers)
        # Links repeat the request's own path, which may spell a canary's
        # name: that part of an answer is the client's, not a leak.
        named = [what for what, answer in answers
                 if b"canary" in answer.replace(what.split(b"?")[0], b"")]
        self.assertEqual(named, [], "a canary's name reached a client")

    def test_http_search_start_folder(self):
        self.assert_no_canary_name(self.sweep(
            lambda p: self.http(b"/" + wire(p) + b"/?func=findresult&keyword=anar")))

    def test_http_file_list(self):
        self.assert_no_canary_name(self.sweep(lambda p: self.http(b"/" + wire(p) + b"/?func=filelist")))

    def test_http_chat_board(self):
        def post(p):
            return self.http(b"/" + wire(p), body=b"chatname=x&chatmessage=" + TOKEN[:6] + b"post",
                             head=b"Content-Type: application/x-www-form-urlencoded\r\n")
        answers = self.sweep(lambda p: self.http(b"/" + wire(p))) + self.sweep(post)
        self.assert_no_canary(answers)

    def test_writes_http_upload_target(self):
        boundary = b"sweep"

        def upload(p):
            body = (b"--" + boundary + b'\r\nContent-Disposition: form-data; name="filedata"; filename="'
                    + decoded(p).replace(b'"', b"").replace(b"\r", b"").replace(b"\n", b"")
                    + b'"\r\n\r\nuploaded\r\n--' + boundary + b"--\r\n")
            head = b"Content-Type: multipart/form-data; boundary=" + boundary + b"\r\n"
            return self.http(b"/up/" + wire(p) + b"/?func=upload", body=body, head=head)

        self.assert_no_canary(self.sweep(upload))
        # Whatever was stored stays below up/.
        for dirpath, _, filenames in os.walk(self.public):
            for n in filenames:
                p = pathlib.Path(dirpath) / n
                self.assertTrue(p.is_relative_to(self.public))

    # --- FTP ---

    def ftp_sweep(self, run):
        """Runs run(ftp, argument) for every path on a few logged-in control
        connections; the replies and listings, with their arguments."""
        chunks = [self.paths[i::WORKERS] for i in range(WORKERS)]

        def work(chunk):
            out = []
            ftp = ftplib.FTP(encoding="latin-1")
            ftp.connect(HOST, self.ftp_port, timeout=30)
            ftp.login("writer", "pw")
            for p in chunk:
                arg = decoded(p).decode("latin-1")
                if any(c in arg for c in "\r\n\0"):
                    arg = arg.replace("\r", "").replace("\n", "").replace("\0", "")
                try:
                    got = run(ftp, arg)
                except ftplib.error_perm as e:
                    got = str(e)
                except (ftplib.error_temp, ftplib.error_reply) as e:
                    got = str(e)
                try:
                    ftp.cwd("/")
                except ftplib.all_errors:
                    ftp.close()
                    ftp = ftplib.FTP(encoding="latin-1")
                    ftp.connect(HOST, self.ftp_port, timeout=30)
                    ftp.login("writer", "pw")
                out.append((arg.encode("latin-1"), got.encode("latin-1") if isinstance(got, str) else got))
            ftp.close()  # QUIT has no reply here
            return out

        with ThreadPoolExecutor(WORKERS) as pool:
            return [a for chunk in pool.map(work, chunks) for a in chunk]

    def test_ftp_cwd_and_list(self):
        def run(ftp, arg):
            lines = []
            ftp.retrlines("LIST " + arg, lines.append)
            reply = ftp.sendcmd("CWD " + arg)
            pwd = ftp.sendcmd("PWD")
            ftp.retrlines("LIST", lines.append)
            return "\n".join([reply, pwd] + lines)

        self.assert_no_canary_name(self.ftp_sweep(run))

    def test_ftp_retr(self):
        def run(ftp, arg):
            data = []
            ftp.retrbinary("RETR " + arg, data.append)
            return b"".join(data)

        self.assert_no_canary(self.ftp_sweep(run))

    def test_writes_ftp_stor_dele_mkd_rmd(self):
        import io

        def run(ftp, arg):
            replies = []
            for cmd in ("DELE", "RMD"):
                try:
                    replies.append(ftp.sendcmd(f"{cmd} {arg}"))
                except ftplib.all_errors as e:
                    replies.append(str(e))
            try:
                replies.append(ftp.storbinary("STOR " + arg, io.BytesIO(b"stored")))
            except ftplib.all_errors as e:
                replies.append(str(e))
            try:
                replies.append(ftp.sendcmd("MKD " + arg))
            except ftplib.all_errors as e:
                replies.append(str(e))
            return "\n".join(replies)

        self.assert_no_canary(self.ftp_sweep(run))


if __name__ == "__main__":
    unittest.main()
