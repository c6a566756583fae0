#!/usr/bin/env python3
"""What a folder listing costs in a large folder against a small one, with
the same MaxFilelist: a listing reads the folder only as far as it shows it,
so the two pages should cost about the same (a ratio near 1).

    python3 bench/listing.py [--large 40000] [--small 60] [--limit 50] [--rounds 20] [--access-file]

Uses the hearthd that HEARTHD names, else build/asan or build/release. Prints
the median time of one page for each folder and their ratio; asserts nothing.

Without an access file named exactly "hearthauth.txt", path resolution also
looks through the folder's names for one in another letter case. It remembers
the answer per folder, but not for a folder changed within the last two
seconds (a name created within one tick of the file system's clock would go
unseen), so the pages are measured once the new folders are older than that.
--access-file puts an access file in each folder, so the listing's own cost
shows alone.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from hearth_harness import HearthServer  # noqa: E402


# A folder changed more recently than this is read again on every request.
RECENT_CHANGE_SECONDS = 2.5


def make_folder(path: pathlib.Path, count: int, access_file: bool):
    path.mkdir()
    if access_file:
        (path / "hearthauth.txt").write_bytes(b"*\t*\r\n")
    for i in range(count):
        with open(path / f"file{i:06d}.txt", "wb") as f:
            f.write(b"x")


def page_times(srv, path, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        status, _, _ = srv.request("GET", path, timeout=120)
        times.append(time.perf_counter() - start)
        if status != 200:
            raise SystemExit(f"{path}: status {status}")
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--large", type=int, default=40_000)
    parser.add_argument("--small", type=int, default=60)
    parser.add_argument("--limit", type=int, default=50)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--access-file", action="store_true",
                        help="give both folders an access file, so that resolution finds it at once")
    args = parser.parse_args()
    root = pathlib.Path(tempfile.mkdtemp(prefix="hearth-bench-listing-"))
    try:
        public = root / "public"
        public.mkdir()
        make_folder(public / "large", args.large, args.access_file)
        make_folder(public / "small", args.small, args.access_file)
        with HearthServer(public=public, settings={"MaxFilelist": args.limit},
                          env={"LC_ALL": "C", "LANG": "C"}) as srv:
            # Past the access-name lookup's window for freshly changed folders.
            time.sleep(RECENT_CHANGE_SECONDS)
            page_times(srv, "/large/", 2)  # warm the caches
            page_times(srv, "/small/", 2)
            large = statistics.median(page_times(srv, "/large/", args.rounds))
            small = statistics.median(page_times(srv, "/small/", args.rounds))
            srv.stop()
        print(f"hearthd: {os.environ.get('HEARTHD', 'found by the harness')}")
        print(f"MaxFilelist {args.limit}, median of {args.rounds} pages")
        print(f"{args.large:>8} entries: {large * 1000:8.2f} ms")
        print(f"{args.small:>8} entries: {small * 1000:8.2f} ms")
        print(f"ratio large/small: {large / small:.2f}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
