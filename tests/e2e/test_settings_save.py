"""A save of the settings through a real hearthd: curl sends the configuration
form with the administrator's login, and the lines of conf/server.ini that the
server does not own (notes, blank lines, other programs' keys, any line end)
come back byte for byte while its own keys change."""

import os
import unittest

from hearth_harness import HearthServer, format_settings, free_port
from test_config import CHANGED, curl, form, settings

# Lines of one's own at the top of the file, each of another make.
HAND_TOP = (b"# my note\r\n"
            b"\r\n"
            b"\t\r\n"
            b"  indented note, LF only\n"
            b"UsePassive\t1\r"
            b"Unknown\t\\q \xe6\x97\xa5 \x93\xfa\r\n")
# A note between two of the server's own keys.
HAND_MID = b"# the port below\r\n"


class SettingsSaveTest(unittest.TestCase):
    def test_a_save_keeps_the_lines_it_does_not_own_byte_for_byte(self):
        port = free_port()
        srv = HearthServer(settings={"Port": port}, write_settings=False)
        own = settings(UseFuncFind=0)
        srv.settings_path.parent.mkdir(exist_ok=True)
        srv.settings_path.write_bytes(
            HAND_TOP
            + format_settings({"RootDir": os.fsencode(srv.public) + b"/"})
            + HAND_MID
            + format_settings({"Port": port, **own}))
        with srv:
            self.assertIn(CHANGED, curl(srv, "--data", form(srv)))
            saved = srv.settings_path.read_bytes()
            self.assertEqual(srv.setting("UseFuncFind"), b"1")
        self.assertTrue(saved.startswith(HAND_TOP), saved)
        self.assertIn(HAND_MID + b"Port\t%d\r\n" % port, saved)
        self.assertEqual(saved.count(b"# my note"), 1)


if __name__ == "__main__":
    unittest.main()
