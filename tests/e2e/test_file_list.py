"""The file list through a real hearthd: wget -i fetches every file of a
folder from it, and its base URL follows the settings."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from hearth_harness import HearthServer, client_env


class FileListTest(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-filelist-"))
        self.public = self.root / "public"
        self.folder = self.public / "docs"
        (self.folder / "sub").mkdir(parents=True)
        (self.folder / "sub" / "inner.txt").write_bytes(b"not in the list\n")
        (self.folder / ".hidden").write_bytes(b"never listed\n")
        self.files = {
            "a b.txt": b"with a blank\n",
            "予定表.xls": b"schedule\n",
            "十月.txt": b"october\n",
            "café ☕.txt": b"no Shift_JIS form\n",
            "plain.bin": bytes(range(256)) * 64,
        }
        for name, data in self.files.items():
            (self.folder / name).write_bytes(data)
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def list_lines(self, srv, folder="/docs/"):
        status, headers, body = srv.request("GET", folder + "?func=filelist")
        self.assertEqual(status, 200)
        self.assertIn(("Content-Disposition", 'inline; filename="filelist.txt"'), headers)
        self.assertTrue(body.endswith(b"\r\n"))
        return body.decode("ascii").split("\r\n")[:-1]

    def test_wget_fetches_every_file_of_the_folder(self):
        with HearthServer(public=self.public,
                          settings={"UseFuncFilelist": 1, "ServerIPAddress": "127.0.0.1"}) as srv:
            lines = self.list_lines(srv)
            self.assertEqual(len(lines), len(self.files))
            prefix = f"http://127.0.0.1:{srv.port}/docs/"
            for line in lines:
                self.assertTrue(line.startswith(prefix), line)
            listing = self.root / "filelist.txt"
            listing.write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))
            out = self.root / "out"
            run = subprocess.run(["wget", "-q", "-i", str(listing), "-P", str(out)],
                                 env=client_env(), capture_output=True, timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            # wget names the files by the URL's bytes; the contents tell them apart.
            got = sorted(p.read_bytes() for p in out.iterdir())
            self.assertEqual(got, sorted(self.files.values()))

    def test_the_base_url_from_the_settings(self):
        cases = [
            ({"ServerIPAddress": "files.example"}, "http://files.example:{port}/docs/"),
            ({"UseFixedAddress": 1, "FixedAddress": "https://share.example/base/"},
             "https://share.example/base/docs/"),
            ({"UseFixedAddress": 1, "FixedAddress": "https://share.example/base"},
             "https://share.example/base/docs/"),
        ]
        for settings, prefix in cases:
            with self.subTest(settings=settings):
                with HearthServer(public=self.public,
                                  settings={"UseFuncFilelist": 1, **settings}) as srv:
                    lines = self.list_lines(srv)
                    want = prefix.format(port=srv.port)
                    self.assertEqual(len(lines), len(self.files))
                    for line in lines:
                        self.assertTrue(line.startswith(want), line)

    def test_at_most_one_line_more_than_max_filelist(self):
        with HearthServer(public=self.public,
                          settings={"UseFuncFilelist": 1, "MaxFilelist": 2}) as srv:
            self.assertEqual(len(self.list_lines(srv)), 3)


if __name__ == "__main__":
    unittest.main()
