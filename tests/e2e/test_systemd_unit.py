"""The systemd unit: it holds the confinement settings, systemd-analyze
rates its exposure OK, and where systemd runs the system (PID 1), hearthd
started by systemd-run with those settings serves a request."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request
import uuid

from hearth_harness import format_settings, free_port, hearthd_binary, source_root

UNIT = source_root() / "dist" / "hearthd.service"
REQUIRED = {
    "ProtectSystem": "strict",
    "ProtectHome": "read-only",
    "PrivateTmp": "yes",
    "NoNewPrivileges": "yes",
    "CapabilityBoundingSet": "CAP_NET_BIND_SERVICE",
    "RestrictAddressFamilies": "AF_INET AF_INET6",
    "SystemCallFilter": "@system-service",
    "ReadWritePaths": "/var/lib/hearth",
}
# Settings that confine; the others (user, folders, restarts) belong to an
# installed service.
CONFINING = ("ProtectSystem", "ProtectHome", "PrivateTmp", "NoNewPrivileges", "CapabilityBoundingSet",
             "RestrictAddressFamilies", "SystemCallFilter", "SystemCallErrorNumber", "PrivateDevices",
             "ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs", "ProtectControlGroups",
             "ProtectClock", "ProtectHostname", "ProtectProc", "RestrictNamespaces", "RestrictRealtime",
             "RestrictSUIDSGID", "LockPersonality", "MemoryDenyWriteExecute", "SystemCallArchitectures")


def service_settings():
    out = {}
    section = None
    for line in UNIT.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            section = line
            continue
        if section == "[Service]":
            key, _, value = line.partition("=")
            out[key] = value
    return out


def systemd_runs_the_system():
    return pathlib.Path("/run/systemd/system").is_dir() and shutil.which("systemd-run") is not None \
        and os.geteuid() == 0


class SystemdUnitTest(unittest.TestCase):
    def test_the_unit_confines_the_daemon(self):
        have = service_settings()
        for key, value in REQUIRED.items():
            self.assertEqual(have.get(key), value, key)

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_systemd_analyze_rates_the_exposure_ok(self):
        with tempfile.TemporaryDirectory() as d:
            unit = pathlib.Path(d) / "hearthd.service"
            shutil.copyfile(UNIT, unit)
            done = subprocess.run(["systemd-analyze", "security", "--offline=yes", "--no-pager", str(unit)],
                                  capture_output=True, text=True)
        if "--offline" in done.stderr and "unrecognized" in done.stderr:
            self.skipTest("this systemd-analyze can't read a unit file offline")
        level = re.search(r"Overall exposure level for hearthd\.service: ([0-9.]+) (\w+)", done.stdout)
        self.assertIsNotNone(level, done.stdout + done.stderr)
        self.assertLessEqual(float(level.group(1)), 3.0, done.stdout)

    @unittest.skipUnless(systemd_runs_the_system(), "systemd does not run this system (PID 1)")
    def test_hearthd_serves_under_systemd_run_with_the_unit_settings(self):
        # Outside /tmp (the service gets a private one) and /home (read-only).
        base = pathlib.Path(tempfile.mkdtemp(prefix="hearth-systemd-", dir=hearthd_binary().parent))
        self.addCleanup(shutil.rmtree, base, True)
        public = base / "public"
        public.mkdir()
        (public / "f.txt").write_bytes(b"confined")
        port = free_port()
        (base / "conf").mkdir()
        (base / "conf" / "server.ini").write_bytes(
            format_settings({"Port": port, "RootDir": os.fsencode(public) + b"/"}))
        have = service_settings()
        unit = f"hearth-e2e-{uuid.uuid4().hex[:8]}"
        cmd = ["systemd-run", f"--unit={unit}", "--collect", "--quiet",
               f"--property=ReadWritePaths={base}"]
        cmd += [f"--property={k}={have[k]}" for k in CONFINING if k in have]
        cmd += [str(hearthd_binary()), "--base", str(base)]
        subprocess.run(cmd, check=True)
        self.addCleanup(subprocess.run, ["systemctl", "stop", unit], check=False)
        deadline = time.monotonic() + 10
        body = None
        while time.monotonic() < deadline:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/f.txt", timeout=5) as r:
                    body = r.read()
                break
            except OSError:
                time.sleep(0.1)
        self.assertEqual(body, b"confined")
        subprocess.run(["systemctl", "stop", unit], check=True)


if __name__ == "__main__":
    unittest.main()
