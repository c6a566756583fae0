"""The configuration page and the server address check through a real hearthd:
curl sends the form with the administrator's credentials, a GET with the
form's fields and a cross-site POST with valid credentials change nothing
(conf/server.ini stays byte for byte), a public folder that is empty or no
folder refuses the whole save,
and the address check asks endpoints of the test's own on loopback: a good
answer becomes the server's address, a refused connection, an endless answer
and an answer without a TAB line change nothing and hold up neither pages nor
the stop, and with AutoCheckCGI off no connection is made."""

import base64
import socket
import subprocess
import threading
import time
import unittest
import urllib.parse

from hearth_harness import STOPPED_CLEANLY, HearthServer, client_env

ADMIN_PASSWORD = "Config-Admin-3"
ADMIN = ("admin", ADMIN_PASSWORD)
CHANGED = "設定を変更しました。".encode("cp932")
CROSS_SITE = "他のサイトから送られた変更なので、設定は変更していません。".encode("cp932")
NO_SUCH_FOLDER = ("<EM>公開フォルダには、既にあるフォルダを指定してください。設定は変更していません。"
                  "</EM><HR>").encode("cp932")
FIND_LINK = b'<DIV class="cllinkfindform">'
# The form as a browser sends it with the search box ticked.
FORM = ("rootdir={root}&port={port}&usefuncfind=true&maxfilelist=1000&maxconnections=0"
        "&maxconnectionspu=0&maxpostsizemb=10&authrealm=hearth+server&inserthtml="
        "&inserthtmlpos=0&updateconfig=%8DX%90V")
# The request the address check sends, up to its Host field.
CHECK_REQUEST_START = (b"GET /~wren/cgi4app/hearth/hearth.cgi?20070912%20%20Moonstone%203 HTTP/1.1\r\n"
                       b"User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0) Opera 7.23  [ja]\r\n"
                       b"Host: 127.0.0.1\r\n")
# Generous bounds: a check that waits gives up after 10 s of its own, far
# later than these.
WAIT_LIMIT = 8.0


def settings(**extra):
    items = {"UseRemoteConfig": True,
             "AdminPassword": base64.b64encode(ADMIN_PASSWORD.encode()).decode()}
    items.update(extra)
    return items


def curl(srv, *args):
    """curl's output bytes for the configuration page."""
    cmd = ["curl", "-s", "-S", "--max-time", "20", "-u", ":".join(ADMIN), *args,
           srv.url("/?func=config")]
    return subprocess.run(cmd, check=True, capture_output=True, env=client_env()).stdout


def form(srv, root=None):
    root = str(srv.public) + "/" if root is None else root
    return FORM.format(root=urllib.parse.quote(root, safe=""), port=srv.port)


class ConfigPageTest(unittest.TestCase):
    def test_curl_sends_the_form_and_the_switch_is_on_at_once_and_saved(self):
        with HearthServer(settings=settings()) as srv:
            status, _, _ = srv.request("GET", "/?func=config")
            self.assertEqual(status, 401)
            self.assertNotIn(FIND_LINK, srv.request("GET", "/")[2])
            page = curl(srv, "--data", form(srv))
            self.assertIn(CHANGED, page)
            self.assertIn(b'name="usefuncfind" checked', page)
            self.assertIn(FIND_LINK, srv.request("GET", "/")[2])
            self.assertEqual(srv.setting("UseFuncFind"), b"1")

    def test_a_cross_site_post_with_valid_credentials_changes_nothing(self):
        with HearthServer(settings=settings()) as srv:
            curl(srv)  # a first look changes nothing either
            before = srv.settings_path.read_bytes()
            for header in ("Origin: http://evil.example", "Origin: null",
                           "Referer: http://evil.example/attack.html",
                           "Sec-Fetch-Site: cross-site"):
                with self.subTest(header=header):
                    page = curl(srv, "-H", header, "--data", form(srv))
                    self.assertIn(CROSS_SITE, page)
                    self.assertNotIn(CHANGED, page)
                    self.assertEqual(srv.settings_path.read_bytes(), before)
                    self.assertNotIn(FIND_LINK, srv.request("GET", "/")[2])
            # The server's own page as the referrer passes, also through a
            # TLS proxy in front.
            page = curl(srv, "-H", f"Origin: http://127.0.0.1:{srv.port}",
                        "-H", f"Referer: {srv.url('/?func=config')}", "--data", form(srv))
            self.assertIn(CHANGED, page)
            page = curl(srv, "-H", f"Origin: https://127.0.0.1:{srv.port}",
                        "-H", f"Referer: https://127.0.0.1:{srv.port}/?func=config",
                        "--data", form(srv).replace("usefuncfind=true&", ""))
            self.assertIn(CHANGED, page)
            self.assertEqual(srv.setting("UseFuncFind"), b"0")

    def test_a_get_with_the_fields_changes_nothing(self):
        # A link, or another site's <img referrerpolicy=no-referrer>: the
        # browser sends the cached login and neither Origin nor Referer.
        with HearthServer(settings=settings()) as srv:
            before = srv.settings_path.read_bytes()
            for query in ("&updateconfig=1&rootdir=/etc/",
                          "&updateconfig=1&rootdir=&port=1&usefuncfind=true"):
                with self.subTest(query):
                    cmd = ["curl", "-s", "-S", "--max-time", "20", "-u", ":".join(ADMIN), "-w",
                           "%{http_code}", srv.url("/?func=config") + query]
                    out = subprocess.run(cmd, check=True, capture_output=True,
                                         env=client_env()).stdout
                    self.assertTrue(out.endswith(b"200"), out[-200:])
                    self.assertIn(b'<FORM method="post" action="/?func=config">', out)
                    self.assertNotIn(CHANGED, out)
                    self.assertEqual(srv.settings_path.read_bytes(), before)
                    self.assertEqual(srv.request("GET", "/etc/hostname")[0], 404)
                    self.assertNotIn(FIND_LINK, srv.request("GET", "/")[2])

    def test_a_public_folder_that_is_empty_or_no_folder_refuses_the_whole_save(self):
        with HearthServer(settings=settings()) as srv:
            (srv.public / "shared.txt").write_bytes(b"here")
            before = srv.settings_path.read_bytes()
            for root in ("", "/no/such/folder/", str(srv.public / "shared.txt")):
                with self.subTest(root=root):
                    page = curl(srv, "--data", form(srv, root))
                    self.assertIn(NO_SUCH_FOLDER, page)
                    self.assertNotIn(CHANGED, page)
                    self.assertEqual(srv.settings_path.read_bytes(), before)
                    # Nothing of the save: the search box it ticked stays off.
                    self.assertNotIn(FIND_LINK, srv.request("GET", "/")[2])
                    self.assertEqual(srv.request("GET", "/etc/hostname")[0], 404)
                    self.assertEqual(srv.request("GET", "/shared.txt")[2], b"here")
            # An existing folder is taken, and published at once.
            other = srv.root / "other share"
            other.mkdir()
            (other / "b.txt").write_bytes(b"there")
            self.assertIn(CHANGED, curl(srv, "--data", form(srv, str(other))))
            self.assertEqual(srv.setting("RootDir"), (str(other) + "/").encode())
            self.assertEqual(srv.request("GET", "/b.txt")[2], b"there")


class Endpoint:
    """A listening socket on loopback that serves one connection: it reads the
    request's header block, then runs `behaviour(conn)`, then waits until the
    client closes its end."""

    def __init__(self, behaviour=None):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.request = b""
        self.connected = threading.Event()
        self.client_gone = threading.Event()
        self.behaviour = behaviour
        self.thread = None
        if behaviour is not None:
            self.thread = threading.Thread(target=self._serve, daemon=True)
            self.thread.start()

    def _serve(self):
        self.listener.settimeout(WAIT_LIMIT)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        self.connected.set()
        with conn:
            conn.settimeout(WAIT_LIMIT)
            try:
                while b"\r\n\r\n" not in self.request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    self.request += chunk
                self.behaviour(conn)
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            self.client_gone.set()

    def accepted_nothing(self):
        self.listener.setblocking(False)
        try:
            conn, _ = self.listener.accept()
            conn.close()
            return False
        except BlockingIOError:
            return True

    def close(self):
        self.listener.close()
        if self.thread:
            self.thread.join(WAIT_LIMIT + 2)


def answer(body):
    """An answer that keeps its connection open, as a keep-alive server does."""
    def send(conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body)
    return send


def endless(conn):
    conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
    while True:
        conn.sendall(b"x" * 4096)


class AddressCheckTest(unittest.TestCase):
    def check_settings(self, port, on=True):
        return settings(AutoCheckCGI=on, AddressCheckHost="127.0.0.1", AddressCheckPort=port,
                        UseFuncFilelist=True)

    def file_list(self, srv):
        """The file list of the top folder, which holds one file."""
        (srv.public / "a.txt").write_bytes(b"a")
        status, _, body = srv.request("GET", "/?func=filelist")
        self.assertEqual(status, 200)
        return body

    def saved_address(self, srv):
        """ServerIPAddress as the next save of the configuration page writes it."""
        self.assertIn(CHANGED, curl(srv, "--data", form(srv)))
        return srv.setting("ServerIPAddress")

    def test_a_good_answer_becomes_the_address_of_the_server(self):
        # An answer with a port of its own keeps it: the server's port is not
        # added a second time.
        cases = [(b"no tab\r\n198.51.100.7\tok\r\n", b"198.51.100.7",
                  "http://198.51.100.7:{port}/a.txt\r\n"),
                 (b"example.org:8080\tok\r\n", b"example.org:8080",
                  "http://example.org:8080/a.txt\r\n")]
        for body, address, line in cases:
            with self.subTest(address=address):
                self.check_good_answer(body, address, line)

    def check_good_answer(self, body, address, line):
        endpoint = Endpoint(answer(body))
        try:
            with HearthServer(settings=self.check_settings(endpoint.port)) as srv:
                self.assertTrue(endpoint.client_gone.wait(WAIT_LIMIT),
                                "the check waited for the endpoint's close")
                self.assertTrue(endpoint.request.startswith(CHECK_REQUEST_START), endpoint.request)
                self.assertTrue(endpoint.request.endswith(
                    b"TE: deflate, gzip, chunked, identity, trailers\r\n\r\n"))
                # Taken over right after the endpoint's connection ends: the
                # file list's URLs name the address found.
                deadline = time.monotonic() + WAIT_LIMIT
                expected = line.format(port=srv.port).encode()
                while self.file_list(srv) != expected and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(self.file_list(srv), expected)
                while self.saved_address(srv) != address and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(srv.setting("ServerIPAddress"), address)
        finally:
            endpoint.close()

    def test_answers_that_change_nothing_hold_up_neither_pages_nor_the_stop(self):
        cases = {
            "without a TAB line": answer(b"<html>error</html>"),
            "an address with a path": answer(b"evil.example/x\tok\r\n"),
            "endless": endless,
            "silent": lambda conn: None,
        }
        for name, behaviour in cases.items():
            with self.subTest(name):
                endpoint = Endpoint(behaviour)
                try:
                    with HearthServer(settings=self.check_settings(endpoint.port)) as srv:
                        self.assertTrue(endpoint.connected.wait(WAIT_LIMIT))
                        # Pages are served while the check runs or after it.
                        self.assertEqual(srv.request("GET", "/")[0], 200)
                        self.assertEqual(self.file_list(srv),
                                         f"http://localhost:{srv.port}/a.txt\r\n".encode())
                        self.assertEqual(self.saved_address(srv), b"localhost")
                        self.assertEqual(srv.stop(), 0)
                        self.assertIn(STOPPED_CLEANLY, srv.service_messages())
                        # The check let go of the endpoint, not waiting for its
                        # deadline.
                        self.assertTrue(endpoint.client_gone.wait(WAIT_LIMIT))
                finally:
                    endpoint.close()

    def test_a_refused_connection_changes_nothing(self):
        closed = Endpoint()
        port = closed.port
        closed.close()  # nothing listens there any more
        with HearthServer(settings=self.check_settings(port)) as srv:
            self.assertEqual(srv.request("GET", "/")[0], 200)
            self.assertEqual(self.saved_address(srv), b"localhost")
            self.assertEqual(srv.stop(), 0)

    def test_with_the_check_off_no_connection_is_made(self):
        endpoint = Endpoint()
        try:
            with HearthServer(settings=self.check_settings(endpoint.port, on=False)) as srv:
                self.assertEqual(srv.request("GET", "/")[0], 200)
                self.assertEqual(srv.stop(), 0)
            self.assertTrue(endpoint.accepted_nothing())
        finally:
            endpoint.close()


if __name__ == "__main__":
    unittest.main()
