"""Access control through real clients: per-folder access files (a user line
before the wildcard line, a user line alone, a wildcard line without the read
right, any letter case of the file name), access files that are there but
can't be used, links judged where they lead, the administrator login in every
folder, a flood of wrong administrator passwords, and hidden folders."""

import base64
import ctypes
import ctypes.util
import http.client
import os
import pathlib
import subprocess
import tempfile
import threading
import time
import unittest

from hearth_harness import HearthServer, client_env, shell_link

REALM_CHALLENGE = 'Basic realm="hearth server"'
ADMIN_USER = "admin"
ADMIN_PASSWORD = "Hearth-Admin-7"
DOC = b"the document\n"

# A request of another client during the flood must be answered within this
# many seconds (it is served at once when the server works; minutes when every
# wrong password runs the KDF on every core).
PROMPT_ANSWER = 8.0
FLOOD_REQUESTS = 200
FLOOD_THREADS = 20
OTHER_CLIENT = "127.0.0.3"

ACCESS_FILES = {
    # folder: (access-file name, text)
    "mixed": ("hearthauth.txt", b"alice\tsecret\t@ru\r\n*\t*\r\n"),
    "private": ("hearthauth.txt", b"alice\tsecret\r\n"),
    "noread": ("hearthauth.txt", b"*\t*\t@u\r\n"),
    "blank": ("hearthauth.txt", b"\r\nalice\tsecret\r\n"),
    "Upper": ("HearthAuth.TXT", b"bob\tpw\r\n"),
}


def basic(user, password):
    token = base64.b64encode(f"{user}:{password}".encode("latin-1")).decode("ascii")
    return {"Authorization": "Basic " + token}


def field(headers, name):
    """Values of the response fields with that name (any case), wire order."""
    return [v for n, v in headers if n.lower() == name.lower()]


def build_public(root: pathlib.Path):
    for folder, (name, text) in ACCESS_FILES.items():
        (root / folder).mkdir()
        (root / folder / name).write_bytes(text)
        (root / folder / "doc.txt").write_bytes(DOC)
    (root / "Upper" / "inner").mkdir()
    (root / "Upper" / "inner" / "doc.txt").write_bytes(DOC)
    (root / "open.txt").write_bytes(DOC)
    for hidden in (".git", ".ssh", ".hidden/sub"):
        (root / hidden).mkdir(parents=True)
    (root / ".git" / "config").write_bytes(b"[core]\n")
    (root / ".ssh" / "id_rsa").write_bytes(b"key\n")
    (root / ".hidden" / "sub" / "doc.txt").write_bytes(DOC)


def curl_status(url, *args):
    """curl's status code and the response head for a GET of url."""
    out = subprocess.run(["curl", "-q", "-sS", "-D", "-", "-o", os.devnull, *args, url],
                         env=client_env(), stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=60, check=True).stdout.decode("latin-1")
    status = int(out.split(" ", 2)[1])
    return status, out


class AccessFiles(unittest.TestCase):
    """One server: access files in several folders, an administrator whose
    password is written by hand in base64."""

    @classmethod
    def setUpClass(cls):
        cls.public_dir = tempfile.TemporaryDirectory(prefix="hearth-access-")
        public = pathlib.Path(cls.public_dir.name)
        build_public(public)
        password = base64.b64encode(ADMIN_PASSWORD.encode("ascii")).decode("ascii")
        cls.srv = HearthServer(public=public, settings={"AdminPassword": password})
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.srv.stop()
        finally:
            cls.srv.close()
            cls.public_dir.cleanup()

    def get(self, path, headers=None):
        return self.srv.request("GET", path, headers=headers)

    def assert_served(self, path, headers=None, challenge=False):
        status, resp_headers, body = self.get(path, headers)
        self.assertEqual(status, 200, path)
        self.assertEqual(body, DOC)
        self.assertEqual(field(resp_headers, "WWW-Authenticate"),
                         [REALM_CHALLENGE] if challenge else [])

    def assert_refused(self, path, headers=None, challenge=True):
        status, resp_headers, body = self.get(path, headers)
        self.assertEqual(status, 401, path)
        self.assertIn(b"401", body)  # the status page, read to the end
        self.assertEqual(field(resp_headers, "WWW-Authenticate"),
                         [REALM_CHALLENGE] if challenge else [])

    def test_user_line_then_wildcard(self):
        # Without credentials the wildcard line admits, and asks for nothing.
        self.assert_served("/mixed/doc.txt")
        # The user's own line: read and upload, and the challenge field.
        self.assert_served("/mixed/doc.txt", basic("alice", "secret"), challenge=True)
        # A wrong password falls through to the wildcard line.
        self.assert_served("/mixed/doc.txt", basic("alice", "wrong"))
        status, _, _ = self.get("/mixed/")
        self.assertEqual(status, 200)

    def test_user_line_only(self):
        self.assert_refused("/private/doc.txt")
        self.assert_refused("/private/")
        self.assert_refused("/private/doc.txt", basic("bob", "secret"))
        self.assert_refused("/private/doc.txt", basic("alice", "Secret"))
        self.assert_served("/private/doc.txt", basic("alice", "secret"), challenge=True)
        # The same through curl, which answers the challenge itself.
        url = self.srv.url("/private/doc.txt")
        status, head = curl_status(url)
        self.assertEqual(status, 401)
        self.assertIn("WWW-Authenticate: " + REALM_CHALLENGE, head)
        status, _ = curl_status(url, "-u", "alice:secret")
        self.assertEqual(status, 200)

    def test_wildcard_without_read_right(self):
        # No read right and no challenge: 401 without "WWW-Authenticate".
        self.assert_refused("/noread/doc.txt", challenge=False)
        self.assert_refused("/noread/doc.txt", basic("alice", "secret"), challenge=False)

    def test_line_without_user_matches_nobody(self):
        # "Basic Og==" is the empty user with the empty password.
        self.assert_refused("/blank/doc.txt", {"Authorization": "Basic Og=="})
        self.assert_refused("/blank/doc.txt")
        self.assert_served("/blank/doc.txt", basic("alice", "secret"), challenge=True)

    def test_access_file_in_any_letter_case_governs(self):
        self.assert_refused("/Upper/doc.txt")
        self.assert_refused("/Upper/inner/doc.txt")
        self.assert_served("/Upper/doc.txt", basic("bob", "pw"), challenge=True)
        self.assert_served("/Upper/inner/doc.txt", basic("bob", "pw"), challenge=True)
        # The access file is never served, whatever its case.
        for name in ("HearthAuth.TXT", "hearthauth.txt", "HEARTHAUTH.TXT"):
            status, _, body = self.get("/Upper/" + name, basic("bob", "pw"))
            self.assertEqual(status, 404, name)
            self.assertNotIn(b"bob\tpw", body)
        status, _, body = self.get("/private/hearthauth.txt", basic("alice", "secret"))
        self.assertEqual(status, 404)
        self.assertNotIn(b"secret", body)

    def test_administrator_everywhere(self):
        admin = basic(ADMIN_USER, ADMIN_PASSWORD)
        for folder in ACCESS_FILES:
            self.assert_served(f"/{folder}/doc.txt", admin)
            status, _, _ = self.get(f"/{folder}/", admin)
            self.assertEqual(status, 200, folder)
        self.assert_served("/Upper/inner/doc.txt", admin)
        self.assert_served("/open.txt", admin)
        status, _ = curl_status(self.srv.url("/private/doc.txt"), "-u",
                                f"{ADMIN_USER}:{ADMIN_PASSWORD}")
        self.assertEqual(status, 200)
        # Name and password count byte for byte.
        self.assert_refused("/private/doc.txt", basic(ADMIN_USER, ADMIN_PASSWORD.lower()))
        self.assert_refused("/private/doc.txt", basic("Admin", ADMIN_PASSWORD))
        # The login is logged with the user's name, never the password.
        self.srv.wait_for_log(lambda l: l.event == "認証" and l.args == ("admin", "○"))
        self.srv.wait_for_log(lambda l: l.event == "認証" and l.args == ("admin", "×"))
        self.srv.wait_for_connections(count=1)
        self.assertNotIn(ADMIN_PASSWORD.encode("ascii"), self.srv.log_bytes())
        self.assertNotIn(ADMIN_PASSWORD.lower().encode("ascii"), self.srv.log_bytes())
        self.assertNotIn(b"secret", self.srv.log_bytes())

    def test_hidden_folders_are_not_found(self):
        admin = basic(ADMIN_USER, ADMIN_PASSWORD)
        for path in ("/.git/config", "/.git/", "/.ssh/id_rsa", "/.ssh/", "/.hidden/sub/doc.txt",
                     "/.hidden/sub/"):
            for headers in (None, admin):
                status, _, _ = self.get(path, headers)
                self.assertEqual(status, 404, path)
        status, _ = curl_status(self.srv.url("/.git/config"))
        self.assertEqual(status, 404)

    def test_path_never_climbs_out(self):
        for target in (b"/../../../../etc/passwd", b"/mixed/../../etc/passwd",
                       b"/%2e%2e/%2e%2e/etc/passwd", b"/..%2f..%2fetc%2fpasswd",
                       b"/private/%00/doc.txt"):
            raw = self.srv.raw_request(b"GET " + target + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            status = int(raw.split(b" ", 2)[1])
            self.assertIn(status, (401, 404), target)
            self.assertNotIn(b"root:", raw)


WILDCARD = b"*\t*\r\n"
ALICE_ONLY = b"alice\tsecret\r\n"
# Log text of a request ended for an access file that can't be used.
UNUSABLE = "アクセスファイルを使えません"


class UnusableAccessFiles(unittest.TestCase):
    """An access file that is there but can't be used (a FIFO, a dangling
    symlink, a folder, more than 1 MiB) ends the request without an answer,
    in its folder and below, and the log says which file and why; links are
    judged where they lead."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="hearth-unusable-")
        top = pathlib.Path(cls.tmp.name)
        public = top / "public"
        public.mkdir()
        cls.public = public
        for folder in ("fifo", "dangling", "folder", "big", "variant", "locked", "later"):
            (public / folder / "sub").mkdir(parents=True)
            (public / folder / "doc.txt").write_bytes(DOC)
            (public / folder / "sub" / "doc.txt").write_bytes(DOC)
        os.mkfifo(public / "fifo" / "hearthauth.txt")
        (public / "dangling" / "HearthAuth.txt").symlink_to(top / "nowhere")
        # The exact name wins, also when it names a folder.
        (public / "folder" / "hearthauth.txt").mkdir()
        (public / "folder" / "HearthAuth.txt").write_bytes(WILDCARD)
        (public / "big" / "hearthauth.txt").write_bytes(WILDCARD + b"#" * (1 << 20))
        # The first variant in byte order is a FIFO.
        os.mkfifo(public / "variant" / "HEARTHAUTH.TXT")
        (public / "variant" / "HearthAuth.txt").write_bytes(WILDCARD)
        (public / "locked" / "hearthauth.txt").write_bytes(ALICE_ONLY)
        # Links beside and into the protected folder.
        (public / "peek.txt").symlink_to(public / "locked" / "hearthauth.txt")
        (public / "doclink.txt").symlink_to(public / "locked" / "doc.txt")
        (public / "sublink").symlink_to(public / "locked" / "sub")
        (public / "sub.lnk").write_bytes(shell_link(str(public / "locked" / "sub")))
        # Shortcuts into dot-folders, inside and outside the public folder.
        (top / "home" / ".ssh").mkdir(parents=True)
        (top / "home" / ".ssh" / "id_rsa").write_bytes(b"key\n")
        (public / ".git").mkdir()
        (public / ".git" / "config").write_bytes(b"[core]\n")
        (public / "key.lnk").write_bytes(shell_link(str(top / "home" / ".ssh" / "id_rsa")))
        (public / "git.lnk").write_bytes(shell_link(str(public / ".git" / "config")))
        password = base64.b64encode(ADMIN_PASSWORD.encode("ascii")).decode("ascii")
        cls.srv = HearthServer(public=public, settings={"AdminPassword": password})
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        try:
            cls.srv.stop()
        finally:
            cls.srv.close()
            cls.tmp.cleanup()

    def get(self, path, headers=None):
        return self.srv.request("GET", path, headers=headers)

    def assert_no_answer(self, path):
        raw = self.srv.raw_request(b"GET " + path.encode("ascii") + b" HTTP/1.1\r\nHost: x\r\n\r\n")
        self.assertEqual(raw, b"", path)

    def test_unusable_access_file_ends_the_request(self):
        cases = {
            "fifo": ("hearthauth.txt", "通常のファイルではありません"),
            "dangling": ("HearthAuth.txt", "リンク先がありません"),
            "folder": ("hearthauth.txt", "通常のファイルではありません"),
            "big": ("hearthauth.txt", "1MiBを超えています"),
            "variant": ("HEARTHAUTH.TXT", "通常のファイルではありません"),
        }
        for folder, (name, reason) in cases.items():
            with self.subTest(folder=folder):
                for path in (f"/{folder}/doc.txt", f"/{folder}/", f"/{folder}/sub/doc.txt"):
                    self.assert_no_answer(path)
                with self.assertRaises(http.client.RemoteDisconnected):
                    self.get(f"/{folder}/doc.txt", basic("alice", "secret"))
                expected = f"{UNUSABLE}({reason}): {self.public / folder / name}"
                self.srv.wait_for_log(lambda l: l.event == "虫取" and l.args == (expected,))
                # The administrator is served whatever the access file is.
                status, _, body = self.get(f"/{folder}/doc.txt", basic(ADMIN_USER, ADMIN_PASSWORD))
                self.assertEqual((status, body), (200, DOC))
        # curl sees an empty reply.
        done = subprocess.run(["curl", "-q", "-sS", "-o", os.devnull, self.srv.url("/fifo/doc.txt")],
                              env=client_env(), stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 52, done.stderr)

    def test_link_to_the_access_file_is_never_served(self):
        for headers in (None, basic("alice", "secret")):
            status, _, body = self.get("/peek.txt", headers)
            self.assertEqual(status, 404)
            self.assertNotIn(b"secret", body)

    def test_link_into_a_protected_folder_is_protected(self):
        for path in ("/doclink.txt", "/sublink/doc.txt", "/sub.lnk/doc.txt", "/sublink/"):
            with self.subTest(path=path):
                status, headers, _ = self.get(path)
                self.assertEqual(status, 401)
                self.assertEqual(field(headers, "WWW-Authenticate"), [REALM_CHALLENGE])
                status, _, body = self.get(path, basic("alice", "secret"))
                self.assertEqual(status, 200)
                if path.endswith(".txt"):
                    self.assertEqual(body, DOC)
        status, _ = curl_status(self.srv.url("/doclink.txt"))
        self.assertEqual(status, 401)
        status, _ = curl_status(self.srv.url("/doclink.txt"), "-u", "alice:secret")
        self.assertEqual(status, 200)

    def test_shortcut_into_a_dot_folder_is_not_found(self):
        for path in ("/key.lnk", "/git.lnk"):
            status, _, body = self.get(path, basic(ADMIN_USER, ADMIN_PASSWORD))
            self.assertEqual(status, 404, path)
            self.assertNotIn(b"key", body)

    def test_access_file_created_after_a_request_counts_at_once(self):
        self.assertEqual(self.get("/later/doc.txt")[0], 200)
        (self.public / "later" / "HearthAuth.Txt").write_bytes(ALICE_ONLY)
        self.assertEqual(self.get("/later/doc.txt")[0], 401)
        self.assertEqual(self.get("/later/sub/doc.txt")[0], 401)
        self.assertEqual(self.get("/later/doc.txt", basic("alice", "secret"))[0], 200)


def argon2id_hash(password: bytes):
    """libsodium's argon2id string for the password at its interactive cost
    (the cost hearthd uses), or None without libsodium."""
    name = ctypes.util.find_library("sodium")
    if not name:
        return None
    try:
        lib = ctypes.CDLL(name)
    except OSError:
        return None
    if lib.sodium_init() < 0:
        return None
    lib.crypto_pwhash_argon2id_opslimit_interactive.restype = ctypes.c_size_t
    lib.crypto_pwhash_argon2id_memlimit_interactive.restype = ctypes.c_size_t
    lib.crypto_pwhash_argon2id_strbytes.restype = ctypes.c_size_t
    out = ctypes.create_string_buffer(lib.crypto_pwhash_argon2id_strbytes())
    rc = lib.crypto_pwhash_argon2id_str(
        out, password, ctypes.c_ulonglong(len(password)),
        ctypes.c_ulonglong(lib.crypto_pwhash_argon2id_opslimit_interactive()),
        ctypes.c_size_t(lib.crypto_pwhash_argon2id_memlimit_interactive()))
    return out.value.decode("ascii") if rc == 0 else None


class WrongPasswordFlood(unittest.TestCase):
    """Many connections with the administrator's name and wrong passwords
    while other clients keep being served."""

    def test_flood_leaves_other_clients_served(self):
        stored = argon2id_hash(ADMIN_PASSWORD.encode("ascii"))
        if stored is None:
            self.skipTest("libsodium not found for the stored hash")
        with tempfile.TemporaryDirectory(prefix="hearth-flood-") as tmp:
            public = pathlib.Path(tmp)
            (public / "hearthauth.txt").write_bytes(b"alice\tsecret\r\n")
            (public / "doc.txt").write_bytes(DOC)
            # The flood's own address is slowed (for a second at most here);
            # the other clients come from another one.
            with HearthServer(public=public, settings={"AdminPassword": stored,
                                                       "LoginDelayMaxSeconds": 1}) as srv:
                self.run_flood(srv)

    def run_flood(self, srv):
        admin = basic(ADMIN_USER, ADMIN_PASSWORD)
        # The administrator's password is accepted before the flood.
        status, _, _ = srv.request("GET", "/doc.txt", headers=admin)
        self.assertEqual(status, 200)

        flood_statuses = []
        flood_errors = []
        lock = threading.Lock()
        counter = iter(range(FLOOD_REQUESTS))

        def flooder():
            while True:
                with lock:
                    n = next(counter, None)
                if n is None:
                    return
                try:
                    status, _, _ = srv.request("GET", "/doc.txt",
                                               headers=basic(ADMIN_USER, f"wrong-{n}"), timeout=60)
                except OSError as exc:
                    with lock:
                        flood_errors.append(repr(exc))
                    continue
                with lock:
                    flood_statuses.append(status)

        done = threading.Event()
        probes = []

        def prober():
            # Other clients: a user of the access file and the stylesheet.
            while not done.is_set():
                for path, headers in (("/doc.txt", basic("alice", "secret")),
                                      ("/hearth.spfile.style", None)):
                    started = time.monotonic()
                    try:
                        status, _, _ = srv.request("GET", path, headers=headers, timeout=60,
                                                   source=OTHER_CLIENT)
                    except OSError as exc:
                        status = repr(exc)
                    probes.append((path, status, time.monotonic() - started))
                time.sleep(0.05)

        threads = [threading.Thread(target=flooder) for _ in range(FLOOD_THREADS)]
        probe_thread = threading.Thread(target=prober)
        for t in threads:
            t.start()
        probe_thread.start()
        for t in threads:
            t.join(300)
        done.set()
        probe_thread.join(120)

        self.assertEqual(flood_errors, [])
        self.assertEqual(len(flood_statuses), FLOOD_REQUESTS)
        self.assertEqual(set(flood_statuses), {401})
        self.assertTrue(probes)
        for path, status, seconds in probes:
            self.assertEqual(status, 200, path)
            self.assertLess(seconds, PROMPT_ANSWER, path)
        # Afterwards the administrator still logs in.
        status, _, _ = srv.request("GET", "/doc.txt", headers=admin)
        self.assertEqual(status, 200)
        self.assertNotIn(b"wrong-1", srv.log_bytes())


class DotNamedPublicFolder(unittest.TestCase):
    """A public folder whose own name starts with "." (such as ~/.share) is
    served; only folders inside it are hidden."""

    def test_root_and_its_entries_are_served(self):
        with tempfile.TemporaryDirectory(prefix="hearth-dot-") as tmp:
            public = pathlib.Path(tmp) / ".share"
            (public / "sub").mkdir(parents=True)
            (public / "sub" / "doc.txt").write_bytes(DOC)
            (public / ".inner").mkdir()
            with HearthServer(public=public) as srv:
                status, _, body = srv.request("GET", "/")
                self.assertEqual(status, 200)
                self.assertIn(b"sub", body)
                self.assertEqual(srv.request("GET", "/sub/")[0], 200)
                self.assertEqual(srv.request("GET", "/sub/doc.txt")[2], DOC)
                self.assertEqual(srv.request("GET", "/.inner/")[0], 404)


if __name__ == "__main__":
    unittest.main()
