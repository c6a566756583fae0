"""A silent FTP client gets the idle line: the maker's web site address and
CR LF, without a reply code, about every 31 seconds; with FtpExtensions it
gets none, as strict clients take any line for the reply to their next
command. (Its own suite, as it waits that long.)"""

import select
import unittest

from test_ftp import FtpHearth, command

# The line comes after about 31 seconds; this only bounds a test that hangs.
IDLE_BOUND = 90


class IdleLineTest(unittest.TestCase):
    def test_silent_client_gets_the_idle_line(self):
        settings = {"MakerSite": "http://maker.example/"}
        with FtpHearth(settings=settings) as srv, srv.raw() as s, \
                FtpHearth(settings=settings, ftp_settings={"FtpExtensions": 1}) as ext, \
                ext.raw() as quiet:
            s.settimeout(IDLE_BOUND)
            data = b""
            while not data.endswith(b"\r\n"):
                chunk = s.recv(100)
                self.assertTrue(chunk, "closed instead")
                data += chunk
            self.assertEqual(data, b"http://maker.example/\r\n")
            # The connection goes on as before.
            s.settimeout(30)
            self.assertEqual(command(s, b"NOOP"), b"250 OK\r\n")
            # The same silence brought the other client nothing.
            ready, _, _ = select.select([quiet], [], [], 1.0)
            self.assertEqual(ready, [])
            quiet.settimeout(30)
            self.assertEqual(command(quiet, b"NOOP"), b"250 OK\r\n")


if __name__ == "__main__":
    unittest.main()
