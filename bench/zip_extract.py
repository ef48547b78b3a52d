#!/usr/bin/env python3
"""Extracts one large multi-entry zip archive with our zip layer (zel_unzip) and with unzip,
several rounds each, and prints the wall-time ratio (ours / unzip; below 1 is faster).

  python3 bench/zip_extract.py [--rounds N] [--work DIR] [--build DIR] [--size-mib N]

The archive (16 MiB entries in 8 sub-folders) is made once in the work folder with zip and
reused by later runs. Half of each
entry is random bytes, half is text, so deflate has real work and zip stores nothing whole.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def make_archive(work, size_mib):
    archive = os.path.join(work, "bench-%d.zip" % size_mib)
    if os.path.exists(archive):
        return archive
    source = os.path.join(work, "source")
    shutil.rmtree(source, ignore_errors=True)
    rnd = random.Random(1)
    words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(5000)]
    text = " ".join(rnd.choices(words, k=900_000)).encode()[: 4 << 20]
    entry_mib = 16
    for i in range(size_mib // entry_mib):
        folder = os.path.join(source, "lib%02d" % (i % 8))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "FILE%03d.SAVF" % i), "wb") as f:
            for block in range(entry_mib):
                if block % 2:
                    f.write(os.urandom(1 << 20))
                else:
                    start = rnd.randrange(len(text) - (1 << 20))
                    f.write(text[start:start + (1 << 20)])
    subprocess.run(["zip", "-q", "-r", archive, "."], cwd=source, check=True)
    shutil.rmtree(source)
    return archive


def timed(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    started = time.perf_counter()
    subprocess.run(command, check=True)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default="/tmp/zel-bench-zip")
    parser.add_argument("--build", default=os.environ.get("ZEL_BUILD_DIR", os.path.join(ROOT, "build")))
    # Content size; the default gives an archive of about 1 GiB.
    parser.add_argument("--size-mib", type=int, default=1392)
    args = parser.parse_args()

    subprocess.run(["cmake", "--build", args.build, "--target", "zel_unzip"], check=True, stdout=subprocess.DEVNULL)
    ours_tool = os.path.join(args.build, "testing", "zip", "zel_unzip")
    os.makedirs(args.work, exist_ok=True)
    archive = make_archive(args.work, args.size_mib)
    out = os.path.join(args.work, "out")

    ours, theirs = [], []
    for _ in range(args.rounds):
        ours.append(timed([ours_tool, archive, out], out))
        theirs.append(timed(["unzip", "-q", "-o", archive, "-d", out], out))
    shutil.rmtree(out, ignore_errors=True)

    print("archive: %s, %.0f MiB" % (archive, os.path.getsize(archive) / (1 << 20)))
    print("zel_unzip s: %s" % " ".join("%.2f" % t for t in ours))
    print("unzip     s: %s" % " ".join("%.2f" % t for t in theirs))
    ratio = statistics.median(ours) / statistics.median(theirs)
    print("median ratio zel_unzip/unzip: %.2f" % ratio)
    return 0


if __name__ == "__main__":
    sys.exit(main())
