"""The README's own examples run against the demo: every block fenced as
```sh is run with bash in a folder of its own, against a demo laid out by
scripts/demo-layout.sh and served by hearthd, with the demo's ports (8080
for HTTP, 8443 for HTTPS, 2121 for FTP) turned into free ones, `demo/`
leading to the demo's base folder as it does in the source tree, hearthd on
the PATH, and the administrator password the tour printed in $ADMIN_PASSWORD. So the examples
can't drift from what the server does."""

import os
import re
import subprocess
import tempfile
import unittest

from hearth_harness import HearthServer, client_env, free_port, source_root

README = source_root() / "README.md"
LAYOUT = source_root() / "scripts" / "demo-layout.sh"
TIMEOUT = 120
BLOCK = re.compile(r"^```sh\n(.*?)^```$", re.S | re.M)


def readme_examples():
    return BLOCK.findall(README.read_text(encoding="utf-8"))


class ReadmeExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.ftp_port = free_port()
        cls.tls_port = free_port()
        cls.srv = HearthServer(settings={"Port": cls.port}, write_settings=False, spfiles=None)
        done = subprocess.run(["bash", str(LAYOUT), str(cls.srv.base), str(cls.port),
                               str(cls.srv.binary)],
                              env={**client_env(), "DEMO_FTP_PORT": str(cls.ftp_port),
                                   "DEMO_TLS_PORT": str(cls.tls_port)},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                              check=True)
        cls.password = re.search(r"user admin, password (\S+)", done.stdout.decode()).group(1)
        cls.srv.start()

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.srv.running:
                assert cls.srv.stop() == 0, "hearthd did not stop cleanly"
        finally:
            cls.srv.close()

    def test_the_readme_has_examples_and_the_file_list_line_among_them(self):
        examples = readme_examples()
        self.assertGreaterEqual(len(examples), 4)
        self.assertTrue(any("wget -i" in e for e in examples))

    def test_every_example_runs(self):
        for example in readme_examples():
            script = (example.replace("8080", str(self.port)).replace("8443", str(self.tls_port))
                      .replace("2121", str(self.ftp_port)))
            with self.subTest(example=example), tempfile.TemporaryDirectory() as work:
                os.symlink(self.srv.base, os.path.join(work, "demo"))
                done = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=work,
                                      env={**client_env(), "ADMIN_PASSWORD": self.password,
                                           "PATH": f"{self.srv.binary.parent}:{os.environ['PATH']}"},
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=TIMEOUT)
                self.assertEqual(done.returncode, 0,
                                 f"stdout:\n{done.stdout.decode(errors='replace')}\n"
                                 f"stderr:\n{done.stderr.decode(errors='replace')}")


if __name__ == "__main__":
    unittest.main()
