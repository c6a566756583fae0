"""Certificates for the TLS tests, made with the openssl command: a test CA
and server pairs it signs for 127.0.0.1 and localhost.

    ca = TestCa(folder)                  # ca.pem, the one to trust
    cert, key = ca.server_pair("a")      # a.pem, a.key
"""

import pathlib
import subprocess


def openssl(*args, cwd=None):
    return subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=cwd)


class TestCa:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.cert = self.folder / "ca.pem"
        self.key = self.folder / "ca.key"
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-nodes", "-keyout", str(self.key), "-out", str(self.cert), "-days", "2",
                "-subj", "/CN=hearth test CA")

    def server_pair(self, name, common_name="127.0.0.1"):
        """A certificate (with the CA's after it, as a chain file) and its key,
        for 127.0.0.1 and localhost."""
        cert = self.folder / f"{name}.pem"
        key = self.folder / f"{name}.key"
        csr = self.folder / f"{name}.csr"
        ext = self.folder / f"{name}.ext"
        ext.write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                       "extendedKeyUsage=serverAuth\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", str(key), "-out", str(csr), "-subj", f"/CN={common_name}")
        openssl("x509", "-req", "-in", str(csr), "-CA", str(self.cert), "-CAkey", str(self.key),
                "-CAcreateserial", "-out", str(cert), "-days", "2", "-extfile", str(ext))
        cert.write_bytes(cert.read_bytes() + self.cert.read_bytes())
        return cert, key


def served_subject(port, ca):
    """The subject line of the certificate a TLS server on 127.0.0.1:port
    shows, checked against the CA."""
    done = subprocess.run(["openssl", "s_client", "-connect", f"127.0.0.1:{port}",
                           "-CAfile", str(ca), "-verify_return_error", "-brief"],
                          input=b"", capture_output=True, timeout=20)
    for line in done.stderr.decode(errors="replace").splitlines():
        if line.startswith("Peer certificate:"):
            return line.split(":", 1)[1].strip()
    return None
