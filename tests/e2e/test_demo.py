"""The demo of `make run`: the layout turns every function on and prints the
tour, and every address it prints answers with the login it names: the
folders, the upload folder (anyone may upload), the members' folder, the
chat board, search, the file list, the configuration page with the
administrator password printed at start (stored only as a hash, new at each
run) and FTP with the guest login. Ctrl-C (SIGINT) stops the server."""

import base64
import ftplib
import re
import signal
import subprocess
import unittest
import urllib.parse

from hearth_harness import HOST, HearthServer, client_env, free_port, source_root

LAYOUT = source_root() / "scripts" / "demo-layout.sh"
TIMEOUT = 60


def curl(*args):
    done = subprocess.run(["curl", "-q", "-sS", "-o", "/dev/null", "-w", "%{http_code}", *args],
                          env=client_env(), stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIMEOUT, check=True)
    return done.stdout.decode()


def quote_url(url: str) -> str:
    """A printed address as a client sends it: non-ASCII bytes as UTF-8 escapes."""
    return urllib.parse.quote(url, safe=":/?=&.")


class DemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.ftp_port = free_port()
        cls.tls_port = free_port()
        cls.srv = HearthServer(settings={"Port": cls.port}, write_settings=False, spfiles=None)
        cls.tour = cls.layout()
        cls.password = cls.admin_password(cls.tour)
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.srv.running:
                cls.srv.stop()
        finally:
            cls.srv.close()

    @classmethod
    def layout(cls):
        done = subprocess.run(["bash", str(LAYOUT), str(cls.srv.base), str(cls.port),
                               str(cls.srv.binary)],
                              env={**client_env(), "DEMO_FTP_PORT": str(cls.ftp_port),
                                   "DEMO_TLS_PORT": str(cls.tls_port)},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                              check=True)
        return done.stdout.decode()

    @staticmethod
    def admin_password(tour):
        return re.search(r"\?func=config\s+user admin, password (\S+)", tour).group(1)

    def addresses(self):
        """(address, user, password) of every line of the tour."""
        found = []
        for line in self.tour.splitlines()[1:]:
            url = re.search(r"(?:https?|ftp)://\S+", line).group(0)
            login = re.search(r"user (\w+), password (\S+?)(?:\s|$)", line)
            found.append((url, *(login.groups() if login else (None, None))))
        return found

    def test_every_http_address_of_the_tour_answers_with_its_login(self):
        http = [a for a in self.addresses() if a[0].startswith("http://")]
        self.assertEqual(len(http), 7)
        for url, user, password in http:
            with self.subTest(url=url):
                self.assertTrue(url.startswith(f"http://127.0.0.1:{self.port}/"))
                if user:
                    self.assertEqual(curl(quote_url(url)), "401")
                    self.assertEqual(curl("-u", f"{user}:{password}", quote_url(url)), "200")
                else:
                    self.assertEqual(curl(quote_url(url)), "200")

    def test_https_serves_the_same_pages_with_the_demos_certificate(self):
        https = [a[0] for a in self.addresses() if a[0].startswith("https://")]
        self.assertEqual(https, [f"https://127.0.0.1:{self.tls_port}/"])
        cert = self.srv.base / "conf" / "demo-cert.pem"
        self.assertEqual(curl("--cacert", str(cert), https[0]), "200")

    def test_the_folder_page_shows_every_function(self):
        _, _, page = self.srv.request("GET", "/", headers={
            "Authorization": "Basic " + base64.b64encode(f"admin:{self.password}".encode()).decode()})
        for piece in ["?func=findform", "?func=filelist", "clsearchbox", "viewport",
                      '<A href="/?func=config">']:
            self.assertIn(piece.encode(), page)
        _, _, upload = self.srv.request("GET", "/アップロード/")
        self.assertIn(b'class="cluploadarea"', upload)

    def test_anyone_may_upload_into_the_upload_folder(self):
        local = self.srv.root / "手紙.txt"
        local.write_bytes(b"from the tour")
        url = quote_url(f"http://127.0.0.1:{self.port}/アップロード/?func=upload")
        self.assertEqual(curl("-F", f"filedata=@{local}", url), "200")
        self.assertEqual((self.srv.base / "public" / "アップロード" / "手紙.txt").read_bytes(),
                         b"from the tour")

    def test_ftp_serves_the_public_folder_to_the_guest_and_the_administrator(self):
        self.assertIn(f"ftp://127.0.0.1:{self.ftp_port}/", self.tour)
        for user, password in [("guest", "demo"), ("admin", self.password)]:
            with self.subTest(user=user):
                ftp = ftplib.FTP()
                ftp.encoding = "utf-8"
                ftp.connect(HOST, self.ftp_port, timeout=TIMEOUT)
                try:
                    ftp.login(user, password)
                    # The extensions of today's clients: UTF-8 names, MLSD.
                    self.assertIn(" UTF8", ftp.sendcmd("FEAT"))
                    ftp.sendcmd("OPTS UTF8 ON")
                    self.assertIn("はじめに.txt", ftp.nlst())
                    self.assertIn("予定表.txt", [name for name, _ in ftp.mlsd()])
                    ftp.quit()
                finally:
                    ftp.close()

    def test_the_password_is_stored_only_as_a_hash_and_is_new_at_each_run(self):
        ini = self.srv.settings_path.read_bytes()
        self.assertRegex(ini, rb"\r\nAdminPassword\t\$argon2id\$[^\r]+\r\n")
        for path in self.srv.base.rglob("*"):
            if path.is_file():
                data = path.read_bytes()
                self.assertNotIn(self.password.encode(), data, path)
                self.assertNotIn(base64.b64encode(self.password.encode()), data, path)
        again = self.layout()
        password = self.admin_password(again)
        self.assertNotEqual(password, self.password)
        changed = self.srv.settings_path.read_bytes()
        # Only the hash changed, and it is still one line.
        strip = lambda data: re.sub(rb"AdminPassword\t[^\r]*\r\n", b"", data)
        self.assertEqual(strip(changed), strip(ini))
        self.assertEqual(changed.count(b"AdminPassword\t"), 1)
        # The new password is the one the restarted server takes.
        self.srv.restart()
        url = f"http://127.0.0.1:{self.port}/?func=config"
        self.assertEqual(curl("-u", f"admin:{password}", url), "200")
        self.assertEqual(curl("-u", f"admin:{self.password}", url), "401")
        type(self).password = password

    def test_zz_ctrl_c_stops_the_demo(self):
        self.srv.send_signal(signal.SIGINT)
        self.assertEqual(self.srv.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
