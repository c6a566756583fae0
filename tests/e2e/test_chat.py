"""Chat boards through a real hearthd: many clients posting to one board at
once leave every post as one whole line, curl posts and reloads, and a body
cut short stores nothing."""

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


if __name__ == "__main__":
    unittest.main()
