#!/usr/bin/env python3
"""clang-tidy over every source file of a compile database, in parallel, with
a cache: a file whose check passed is not checked again until it, a project
header, its compile command, the checks or clang-tidy itself change.

    scripts/tidy.py BUILD_DIR [-j N] [--tidy clang-tidy-16]

Findings in the project's own headers count as well (each is shown once).
Exit status 1 when anything is found."""

import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LAYERS = ("platform", "net", "http", "support", "tree", "httpd", "ftpd", "service", "tests")


def project_headers_digest() -> str:
    h = hashlib.sha256()
    for layer in LAYERS:
        for p in sorted((ROOT / layer).rglob("*.h")) if (ROOT / layer).is_dir() else ():
            if "node_modules" in p.parts:
                continue
            h.update(str(p.relative_to(ROOT)).encode() + b"\0" + p.read_bytes() + b"\0")
    return h.hexdigest()


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", type=int, default=os.cpu_count())
    ap.add_argument("--tidy", default="clang-tidy-16")
    args = ap.parse_args()
    build = pathlib.Path(args.build).resolve()
    entries = json.loads((build / "compile_commands.json").read_text())
    files = sorted({str(pathlib.Path(e["directory"], e["file"]).resolve()) for e in entries})
    files = [f for f in files if pathlib.Path(f).is_relative_to(ROOT)
             and pathlib.Path(f).relative_to(ROOT).parts[0] in LAYERS]
    commands = {str(pathlib.Path(e["directory"], e["file"]).resolve()): e.get("command") or
                " ".join(e.get("arguments", [])) for e in entries}
    version = subprocess.run([args.tidy, "--version"], capture_output=True, text=True, check=True).stdout
    common = hashlib.sha256((version + (ROOT / ".clang-tidy").read_text() + project_headers_digest())
                            .encode()).hexdigest()
    cache = build / "tidy-cache"
    cache.mkdir(exist_ok=True)
    header_filter = "^" + str(ROOT) + "/(" + "|".join(LAYERS) + ")/"

    def key(f):
        h = hashlib.sha256(common.encode())
        h.update(commands[f].encode() + b"\0" + pathlib.Path(f).read_bytes())
        return h.hexdigest()

    todo = [f for f in files if not (cache / key(f)).exists()]
    print(f"clang-tidy: {len(files)} files, {len(files) - len(todo)} unchanged since they passed, "
          f"{len(todo)} to check", flush=True)

    def check(f):
        done = subprocess.run([args.tidy, "-p", str(build), "--quiet", f"--header-filter={header_filter}", f],
                              capture_output=True, text=True)
        found = [l for l in done.stdout.splitlines() if ": warning: " in l or ": error: " in l]
        if done.returncode == 0 and not found:
            (cache / key(f)).touch()
            return f, []
        return f, done.stdout.splitlines() or done.stderr.splitlines()

    shown = set()
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max(1, args.j)) as pool:
        for f, lines in pool.map(check, todo):
            if not lines:
                continue
            failed += 1
            block = "\n".join(lines)
            head = lines[0]
            if head in shown:
                continue
            shown.add(head)
            print(block, flush=True)
    if failed:
        print(f"clang-tidy: findings in {failed} files", file=sys.stderr)
        return 1
    print("clang-tidy: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
