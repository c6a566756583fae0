"""Download fields for today's clients: wget saves a Japanese name under its
UTF-8 form from filename*, ASCII names keep the field as it was, and while
the configuration page is on, HTML, SVG and XML files come under a sandbox
policy placed right after Content-Type."""

import pathlib
import shutil
import subprocess
import tempfile
import unittest

from hearth_harness import HearthServer, client_env

CLIENT_TIMEOUT = 60
ALBUM = "写真アルバム.zip"
SANDBOX = ("sandbox allow-scripts allow-forms allow-popups allow-modals "
           "allow-downloads")
ACTIVE = {"page.html": b"<p>page</p>", "page.htm": b"<p>page</p>",
          "picture.svg": b"<svg xmlns='http://www.w3.org/2000/svg'/>", "data.xml": b"<a/>"}
PASSIVE = {"note.txt": b"note", "style.css": b"p{}"}


def build_public(root: pathlib.Path):
    (root / ALBUM).write_bytes(b"PK\x05\x06" + b"\0" * 18)
    for name, data in {**ACTIVE, **PASSIVE}.items():
        (root / name).write_bytes(data)


class DownloadNamesTest(unittest.TestCase):
    def test_wget_saves_a_japanese_name_under_its_utf8_form(self):
        with HearthServer() as srv:
            build_public(srv.public)
            work = pathlib.Path(tempfile.mkdtemp(prefix="hearth-wget-"))
            try:
                subprocess.run(["wget", "-q", "--no-config", "--content-disposition",
                                srv.url("/" + ALBUM)], cwd=work, env=client_env(),
                               stdin=subprocess.DEVNULL, timeout=CLIENT_TIMEOUT, check=True)
                self.assertEqual(sorted(p.name for p in work.iterdir()), [ALBUM])
                self.assertEqual((work / ALBUM).read_bytes(), (srv.public / ALBUM).read_bytes())
            finally:
                shutil.rmtree(work, ignore_errors=True)
            _, headers, _ = srv.request("GET", "/" + ALBUM)
            self.assertEqual(dict(headers)["Content-Disposition"],
                             "inline; filename*=UTF-8''%E5%86%99%E7%9C%9F%E3%82%A2%E3%83%AB"
                             "%E3%83%90%E3%83%A0.zip; filename=\""
                             + ALBUM.encode("cp932").decode("latin-1") + '"')
            _, headers, _ = srv.request("GET", "/note.txt")
            self.assertEqual(dict(headers)["Content-Disposition"], 'inline; filename="note.txt"')


class DownloadSandboxTest(unittest.TestCase):
    def fields(self, srv, name, method="GET"):
        status, headers, _ = srv.request(method, "/" + name)
        self.assertEqual(status, 200)
        return [n for n, _ in headers], dict(headers)

    def test_active_documents_are_sandboxed_while_remote_config_is_on(self):
        with HearthServer(settings={"UseRemoteConfig": True}) as srv:
            build_public(srv.public)
            for name in ACTIVE:
                for method in ("GET", "HEAD"):
                    with self.subTest(name=name, method=method):
                        names, values = self.fields(srv, name, method)
                        self.assertEqual(names[names.index("Content-Type") + 1],
                                         "Content-Security-Policy")
                        self.assertEqual(values["Content-Security-Policy"], SANDBOX)
            for name in PASSIVE:
                with self.subTest(name=name):
                    self.assertNotIn("Content-Security-Policy", self.fields(srv, name)[0])

    def test_no_sandbox_while_remote_config_is_off(self):
        with HearthServer(settings={"UseRemoteConfig": False}) as srv:
            build_public(srv.public)
            for name in ACTIVE:
                with self.subTest(name=name):
                    self.assertNotIn("Content-Security-Policy", self.fields(srv, name)[0])


if __name__ == "__main__":
    unittest.main()
