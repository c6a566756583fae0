"""The FTP server in the service: its settings file on the first start, its
two service lines, a port in use, and a stop while an FTP client stays
connected."""

import os
import socket
import time
import unittest

from hearth_harness import (HOST, LISTEN_STARTED, STOPPED_CLEANLY, STOPPED_FORCED, HearthServer,
                            format_settings)
from test_ftp import FTP_FAILED, FTP_STARTED, FtpHearth, command

STOP_BOUND = 5.0


class FtpServiceTest(unittest.TestCase):
    def test_first_start_leaves_an_empty_settings_file_and_no_ftp_line(self):
        with HearthServer() as srv:
            serverf = srv.base / "conf" / "serverf.ini"
            self.assertTrue(serverf.exists())
            self.assertEqual(serverf.read_bytes(), b"")
            self.assertEqual(srv.stop(), 0)
            self.assertEqual(srv.service_messages(), [LISTEN_STARTED, STOPPED_CLEANLY])

    def test_port_in_use_leaves_http_alone(self):
        with socket.socket() as taken:
            taken.bind(("0.0.0.0", 0))
            taken.listen(1)
            srv = FtpHearth(ftp_settings={"Port": taken.getsockname()[1]})
            srv.http.start()
            try:
                srv.http.wait_for_log(lambda l: l.kind == "service" and l.message == FTP_FAILED)
                (srv.public / "x.txt").write_bytes(b"x")
                status, _, body = srv.http.request("GET", "/x.txt")
                self.assertEqual((status, body), (200, b"x"))
                self.assertEqual(srv.http.stop(), 0)
                self.assertEqual(srv.http.service_messages(),
                                 [LISTEN_STARTED, FTP_FAILED, STOPPED_CLEANLY])
            finally:
                srv.http.close()

    def test_root_without_trailing_slash(self):
        srv = FtpHearth()
        (srv.http.base / "conf" / "serverf.ini").write_bytes(format_settings(
            [("Use", 1), ("Port", srv.ftp_port), ("RootDir", os.fsencode(srv.public))]))
        (srv.public / "f.txt").write_bytes(b"f")
        with srv:
            ftp = srv.client("reader")
            self.assertIn("f.txt", ftp.nlst())
            ftp.close()

    def test_refused_ranges_hold_for_ftp(self):
        srv = FtpHearth()
        (srv.http.base / "conf" / "igipa.ini").write_bytes(b"127.0.0.2\t127.0.0.2\tblocked\r\n")
        with srv:
            with socket.socket() as refused:
                refused.settimeout(30)
                refused.bind(("127.0.0.2", 0))
                refused.connect((HOST, srv.ftp_port))
                try:
                    self.assertEqual(refused.recv(100), b"")  # closed without a greeting
                except ConnectionResetError:
                    pass
            srv.raw().close()  # 127.0.0.1 is greeted

    def test_stop_while_a_client_sits_idle(self):
        with FtpHearth() as srv:
            sock = srv.raw()
            self.addCleanup(sock.close)
            self.assertEqual(command(sock, b"USER reader"), b"331 Give me your Password\r\n")
            self.assertEqual(command(sock, b"PASS pw"), b"230 Logged in.\r\n")
            srv.http.send_signal()
            started = time.monotonic()
            sock.settimeout(STOP_BOUND * 2)
            try:
                closed = sock.recv(100) == b""
            except ConnectionResetError:
                closed = True
            self.assertTrue(closed)
            self.assertEqual(srv.http.wait_exit(), 0)
            self.assertLess(time.monotonic() - started, STOP_BOUND)
            self.assertEqual(srv.http.service_messages(),
                             [LISTEN_STARTED, FTP_STARTED, STOPPED_FORCED])


    def test_stop_during_a_download(self):
        with FtpHearth() as srv:
            (srv.public / "big.bin").write_bytes(b"b" * (64 << 20))
            sock = srv.raw()
            self.addCleanup(sock.close)
            command(sock, b"USER reader")
            command(sock, b"PASS pw")
            reply = command(sock, b"PASV")
            inner = reply[reply.index(b"(") + 1:reply.index(b")")].split(b",")
            data = socket.create_connection((HOST, int(inner[4]) * 256 + int(inner[5])), timeout=30)
            self.addCleanup(data.close)
            self.assertEqual(command(sock, b"RETR big.bin"), b"150 OK\r\n")
            self.assertTrue(data.recv(4096))
            # The data connection is not read any further: the transfer waits,
            # a wait that the stop ends long before the 60 s stall bound.
            time.sleep(0.3)  # the buffers fill up
            srv.http.send_signal()
            started = time.monotonic()
            self.assertEqual(srv.http.wait_exit(), 0)
            self.assertLess(time.monotonic() - started, STOP_BOUND)
            self.assertEqual(srv.http.service_messages(),
                             [LISTEN_STARTED, FTP_STARTED, STOPPED_FORCED])
            received = 0
            try:
                while True:
                    chunk = data.recv(1 << 20)
                    if not chunk:
                        break
                    received += len(chunk)
            except ConnectionResetError:
                pass
            self.assertLess(received, 64 << 20)


if __name__ == "__main__":
    unittest.main()
