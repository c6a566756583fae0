"""Chat boards through a real hearthd: many clients posting to one board at
once leave every post as one whole line, curl posts and reloads, and a body
cut short stores nothing; only a POST of the board's own site posts (links,
GETs and other sites' posts, also to a protected board with the visitor's
login, post nothing), a board written by hand shows its markup as text,
posts of the longest line all count, and a message too long is refused with
a line that says so."""

import base64
import http.client
import re
import subprocess
import threading
import unittest
import urllib.parse

from hearth_harness import HOST, HearthServer, client_env

BOARD = "room.hearthchat"
LINE = re.compile(rb"127\.0\.0\.1\t\d\d/\d\d/\d\d \d\d:\d\d:\d\d\t([^\t\r\n]*)\t([^\t\r\n]+)")
NAME_FIELD = re.compile(rb'name="chatname" value="([^"]*)"')
MESSAGE_FIELD = re.compile(rb'name="chatmessage" value="([^"]*)"')
FORM_TYPE = {"Content-Type": "application/x-www-form-urlencoded"}
CROSS_SITE = "他のサイトから送られた発言なので、書き込んでいません。".encode("cp932")
TOO_LONG = "発言が長すぎるので、書き込んでいません。名前と内容を短くしてください。".encode("cp932")
# The longest line a post may append, CR LF included.
MAX_LINE = 16384


def form(**fields) -> bytes:
    """An urlencoded body of Shift_JIS fields, as a browser sends the form."""
    return urllib.parse.urlencode({k: v.encode("cp932") for k, v in fields.items()}).encode()


def board_lines(path):
    """The lines of a board file; fails on bytes after the last CR LF."""
    data = path.read_bytes()
    assert data == b"" or data.endswith(b"\r\n"), data[-80:]
    return data.split(b"\r\n")[:-1] if data else []


class ChatTest(unittest.TestCase):
    def setUp(self):
        self.srv = HearthServer(settings={"UseChat": 1})
        self.board = self.srv.public / BOARD
        self.board.write_bytes(b"")
        self.srv.start()
        self.addCleanup(self.srv.close)

    def test_fifty_clients_posting_twenty_messages_each_leave_1000_whole_lines(self):
        clients, posts = 50, 20
        failures = []

        def poster(client):
            for i in range(posts):
                conn = http.client.HTTPConnection(HOST, self.srv.port, timeout=60)
                try:
                    body = form(chatname=f"客{client}", chatmessage=f"発言 {client}-{i} " + "x" * 40)
                    conn.request("POST", "/" + BOARD, body=body, headers=FORM_TYPE)
                    resp = conn.getresponse()
                    page = resp.read()
                    if resp.status != 200 or MESSAGE_FIELD.search(page).group(1) != b"":
                        failures.append((client, i, resp.status))
                except Exception as e:  # noqa: BLE001 - reported below
                    failures.append((client, i, repr(e)))
                finally:
                    conn.close()

        threads = [threading.Thread(target=poster, args=(c,)) for c in range(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(failures, [])

        lines = board_lines(self.board)
        self.assertEqual(len(lines), clients * posts)
        seen = []
        for line in lines:
            m = LINE.fullmatch(line)
            self.assertIsNotNone(m, line)
            seen.append((m.group(1), m.group(2)))
        expected = [(f"客{c}".encode("cp932"),
                     f"発言&nbsp;{c}-{i}&nbsp;".encode("cp932") + b"x" * 40)
                    for c in range(clients) for i in range(posts)]
        self.assertEqual(sorted(seen), sorted(expected))
        # Each client's posts are in the order it sent them.
        for c in range(clients):
            mine = [m for n, m in seen if n == f"客{c}".encode("cp932")]
            self.assertEqual(mine, [m for n, m in expected if n == f"客{c}".encode("cp932")])

    def curl(self, *args) -> bytes:
        return subprocess.run(["curl", "-sS", "--max-time", "30", *args, self.srv.url("/" + BOARD)],
                              check=True, capture_output=True, env=client_env()).stdout

    def test_curl_posts_and_reloads(self):
        name = urllib.parse.quote("山田 & <b>".encode("cp932"))
        page = self.curl("--data", f"chatname={name}&chatmessage=hello+there")
        self.assertEqual(NAME_FIELD.search(page).group(1), "山田 &amp; &lt;b&gt;".encode("cp932"))
        self.assertIn(b'<SPAN class="clchatmessage">hello&nbsp;there&nbsp;</SPAN>', page)
        [line] = board_lines(self.board)
        self.assertEqual(LINE.fullmatch(line).groups(),
                         ("山田&nbsp;&amp;&nbsp;&lt;b&gt;".encode("cp932"), b"hello&nbsp;there"))

        # The reload button: nothing posted, the typed text kept.
        page = self.curl("--data", "chatmessage=not+yet&reload=1")
        self.assertEqual(MESSAGE_FIELD.search(page).group(1), b"not yet")
        self.assertEqual(len(board_lines(self.board)), 1)
        # A HEAD never posts.
        head = self.curl("--head", "--get", "--data", "chatmessage=head")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
        self.assertEqual(len(board_lines(self.board)), 1)

    def test_a_body_cut_short_posts_nothing(self):
        body = b"chatname=bob&chatmessage=this+message+was+cut"
        head = (f"POST /{BOARD} HTTP/1.1\r\nHost: {HOST}\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\n"
                f"Content-Length: {len(body) + 40}\r\n\r\n").encode()
        answer = self.srv.raw_request(head + body, shut_write=True)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:200])
        # The message stays in the form, as a reload keeps it.
        self.assertEqual(MESSAGE_FIELD.search(answer).group(1), b"this message was cut")
        self.assertEqual(board_lines(self.board), [])
        # The same body whole is posted.
        whole = head.replace(str(len(body) + 40).encode(), str(len(body)).encode()) + body
        self.srv.raw_request(whole)
        self.assertEqual(len(board_lines(self.board)), 1)


    def post(self, path, body: bytes, headers=()):
        """A form post through http.client; (status, page)."""
        status, _, page = self.srv.request("POST", path, dict(FORM_TYPE, **dict(headers)), body)
        return status, page

    def test_only_a_post_of_the_boards_own_site_posts(self):
        # A protected board: the visitor's browser sends its cached login
        # with every request, also one that another site's page makes.
        (self.srv.public / "club").mkdir()
        (self.srv.public / "club" / "hearthauth.txt").write_bytes(b"alice\tsecret\r\n")
        club = self.srv.public / "club" / BOARD
        club.write_bytes(b"")
        login = "Basic " + base64.b64encode(b"alice:secret").decode()
        own = f"http://{HOST}:{self.srv.port}"
        for path, board, auth in (("/" + BOARD, self.board, {}),
                                  ("/club/" + BOARD, club, {"Authorization": login})):
            with self.subTest(path):
                # A link, with or without the page it was on, and an image.
                for referer in ((), (("Referer", "http://evil.example/page.html"),),
                                (("Referer", own + "/"),)):
                    status, _, page = self.srv.request(
                        "GET", path + "?chatname=x&chatmessage=from+a+link",
                        dict(auth, **dict(referer)))
                    self.assertEqual(status, 200)
                    self.assertEqual(MESSAGE_FIELD.search(page).group(1), b"from a link")
                    self.assertNotIn(CROSS_SITE, page)
                out = self.curl_at(path, "--get", "--data", "chatmessage=by+curl+get",
                                   *(("-H", f"Authorization: {login}") if auth else ()))
                self.assertIn(b'name="chatmessage" value="by curl get"', out)
                self.assertEqual(board_lines(board), [])
                # Posts sent by another site's page.
                for field in (("Origin", "http://evil.example"), ("Origin", "null"),
                              ("Referer", "http://evil.example/attack.html"),
                              ("Sec-Fetch-Site", "cross-site")):
                    status, page = self.post(path, form(chatmessage="cross"), dict(auth, **dict([field])))
                    self.assertEqual(status, 200, field)
                    self.assertIn(b"<EM>" + CROSS_SITE + b"</EM>", page, field)
                    self.assertEqual(board_lines(board), [], field)
                # The board's own page, plain or through a TLS proxy in front.
                for origin in (own, f"https://{HOST}:{self.srv.port}"):
                    status, page = self.post(path, form(chatmessage="own"),
                                             dict(auth, Origin=origin, Referer=origin + path))
                    self.assertNotIn(CROSS_SITE, page)
                self.assertEqual([LINE.fullmatch(l).group(2) for l in board_lines(board)],
                                 [b"own", b"own"])

    def curl_at(self, path, *args) -> bytes:
        return subprocess.run(["curl", "-sS", "--max-time", "30", *args, self.srv.url(path)],
                              check=True, capture_output=True, env=client_env()).stdout

    def test_a_board_written_by_hand_shows_its_markup_as_text(self):
        self.board.write_bytes(
            b"10.0.0.1\t07/09/12 00:00:00\t<b>bob</b>\t<script>alert(1)</script>\r\n"
            b"10.0.0.1\t07/09/12 00:00:01\t\"'\t<img src=x onerror=alert(2)>&copy;\r\n")
        status, _, page = self.srv.request("GET", "/" + BOARD)
        self.assertEqual(status, 200)
        for markup in (b"<script", b"<img", b"<b>", b"&copy;"):
            self.assertNotIn(markup, page)
        self.assertIn(b'<SPAN class="clchatname">&quot;&#39;:&nbsp;</SPAN><SPAN class="clchatmessage">'
                      b"&lt;img src=x onerror=alert(2)&gt;&amp;copy;&nbsp;</SPAN>", page)
        self.assertIn(b"&lt;script&gt;alert(1)&lt;/script&gt;", page)
        # Posts hearth stores come back as they were stored.
        self.post("/" + BOARD, form(chatname="a&b", chatmessage='<i>"x"</i> y'))
        self.assertIn(b'<SPAN class="clchatname">a&amp;b:&nbsp;</SPAN><SPAN class="clchatmessage">'
                      b"&lt;i&gt;&quot;x&quot;&lt;/i&gt;&nbsp;y&nbsp;</SPAN>", self.srv.request("GET", "/" + BOARD)[2])

    def test_posts_of_the_longest_line_all_count_and_a_longer_one_is_refused(self):
        # A line is address, TAB, time, TAB, name, TAB, message, CR LF.
        longest = MAX_LINE - len("127.0.0.1\t07/09/12 00:00:00\t\t\r\n")
        for i in range(21):
            status, page = self.post("/" + BOARD, f"chatmessage={i:02}".encode() + b"x" * (longest - 2))
            self.assertEqual(status, 200)
            self.assertEqual(MESSAGE_FIELD.search(page).group(1), b"")
        self.assertEqual([len(l) + 2 for l in board_lines(self.board)], [MAX_LINE] * 21)
        shown = re.findall(rb'<SPAN class="clchatmessage">(\d\d)x', self.srv.request("GET", "/" + BOARD)[2])
        self.assertEqual(shown, [f"{i:02}".encode() for i in range(20, 0, -1)])  # ChatMaxLine 20

        # One byte more is refused, and the page says why.
        status, page = self.post("/" + BOARD, b"chatmessage=" + b"y" * (longest + 1))
        self.assertEqual(status, 200)
        self.assertIn(b"<EM>" + TOO_LONG + b"</EM>", page)
        self.assertEqual(len(MESSAGE_FIELD.search(page).group(1)), longest + 1)
        self.assertEqual(len(board_lines(self.board)), 21)
        self.assertNotIn(TOO_LONG, self.srv.request("GET", "/" + BOARD)[2])


if __name__ == "__main__":
    unittest.main()
