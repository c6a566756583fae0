"""The peer's name in the log through a real hearthd: curl and ftplib connect,
and each connection's lines carry the name the machine's resolver gives the
address, or with ReverseLookup 0 the dotted address itself."""

import socket
import subprocess
import unittest

from hearth_harness import HOST, client_env
from test_ftp import FtpHearth, close_quietly


def machine_name(address):
    """The official name the machine's resolver gives the address, or None."""
    try:
        return socket.gethostbyaddr(address)[0]
    except OSError:
        return None


class PeerNameTest(unittest.TestCase):
    def names_logged(self, settings):
        """The host fields of the HTTP and FTP connections' lines."""
        with FtpHearth(settings=settings) as srv:
            subprocess.run(["curl", "-s", "-S", "-o", "/dev/null", "--max-time", "20",
                            srv.http.url("/")], check=True, env=client_env())
            close_quietly(srv.client("reader"))
            srv.http.wait_for_connections(1)
            srv.http.wait_for_log(lambda l: l.kind == "FTP" and l.event == "切断")
            lines = [l for l in srv.http.log_lines() if l.kind in ("HTTP", "FTP")]
        self.assertEqual({l.address for l in lines}, {HOST})
        return {kind: {l.host for l in lines if l.kind == kind} for kind in ("HTTP", "FTP")}

    def test_reverse_lookup_off_logs_the_address_as_the_name(self):
        self.assertEqual(self.names_logged({"ReverseLookup": 0}), {"HTTP": {HOST}, "FTP": {HOST}})

    def test_by_default_the_name_is_looked_up(self):
        name = machine_name(HOST)
        if name is None:
            self.skipTest(f"the machine's resolver has no name for {HOST}")
        self.assertEqual(self.names_logged({}), {"HTTP": {name}, "FTP": {name}})


if __name__ == "__main__":
    unittest.main()
