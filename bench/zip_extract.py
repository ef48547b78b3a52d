#!/usr/bin/env python3
"""Extracts one zip archive with our zip layer (zel_unzip) and with unzip, several rounds each,
and prints per side the minimum, median and maximum wall time and peak memory, and the ratio of
the medians (ours / unzip; below 1 is faster or smaller).

  python3 bench/zip_extract.py [--rounds N] [--work DIR] [--build DIR] [--size-mib N] [--entries N]

Without --entries the archive holds 16 MiB entries in 8 sub-folders (about 1 GiB in all); half
of each entry is random bytes, half is text, so deflate has real work and zip stores nothing
whole. With --entries N it holds N small text entries in 8 sub-folders instead, which shows the
cost per entry. Archives are made once in the work folder with zip and reused by later runs.

The two tools take turns at going first, and dirty pages are written out (sync) before each run,
outside the timing, so neither pays for the other's writes. Needs /usr/bin/time (package time).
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


def zip_folder(source, archive):
    subprocess.run(["zip", "-q", "-r", archive, "."], cwd=source, check=True)
    shutil.rmtree(source)


def make_large_archive(work, size_mib):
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
    zip_folder(source, archive)
    return archive


def make_many_archive(work, entries):
    archive = os.path.join(work, "bench-entries-%d.zip" % entries)
    if os.path.exists(archive):
        return archive
    source = os.path.join(work, "source")
    shutil.rmtree(source, ignore_errors=True)
    for i in range(entries):
        folder = os.path.join(source, "lib%02d" % (i % 8))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "MEMBER%06d.TXT" % i), "w") as f:
            f.write("member %d\n" % i * 8)
    zip_folder(source, archive)
    return archive


def run(command, out):
    """One extraction into a fresh folder: wall seconds and peak resident MiB of the tool.

    The peak comes from /usr/bin/time, whose small process starts the tool: a child of this
    script would carry the script's own peak over its exec."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    report = os.path.join(os.path.dirname(out), "peak.txt")
    os.sync()
    started = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, check=True)
    elapsed = time.perf_counter() - started
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])
    return elapsed, peak_kib / 1024.0


def spread(values, unit):
    return "min %s  median %s  max %s" % tuple(
        ("%.2f" % v) + unit for v in (min(values), statistics.median(values), max(values)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default="/tmp/zel-bench-zip")
    parser.add_argument("--build", default=os.environ.get("ZEL_BUILD_DIR", os.path.join(ROOT, "build")))
    # Content size of the large archive; the default gives an archive of about 1 GiB.
    parser.add_argument("--size-mib", type=int, default=1392)
    parser.add_argument("--entries", type=int, default=0, help="many small entries instead of large ones")
    args = parser.parse_args()

    subprocess.run(["cmake", "--build", args.build, "--target", "zel_unzip"], check=True, stdout=subprocess.DEVNULL)
    ours_tool = os.path.join(args.build, "testing", "zip", "zel_unzip")
    os.makedirs(args.work, exist_ok=True)
    if args.entries:
        archive = make_many_archive(args.work, args.entries)
    else:
        archive = make_large_archive(args.work, args.size_mib)
    out = os.path.join(args.work, "out")

    sides = {
        "zel_unzip": [ours_tool, archive, out],
        "unzip": ["unzip", "-q", "-o", archive, "-d", out],
    }
    times = {name: [] for name in sides}
    memory = {name: [] for name in sides}
    for round_number in range(args.rounds):
        order = list(sides) if round_number % 2 == 0 else list(reversed(list(sides)))
        for name in order:
            elapsed, peak = run(sides[name], out)
            times[name].append(elapsed)
            memory[name].append(peak)
    shutil.rmtree(out, ignore_errors=True)

    print("archive: %s, %.0f MiB, %d rounds, order alternating" % (
        archive, os.path.getsize(archive) / (1 << 20), args.rounds))
    for name in sides:
        print("%-9s time   %s" % (name, spread(times[name], " s")))
        print("%-9s memory %s" % (name, spread(memory[name], " MiB")))
    print("median ratio zel_unzip/unzip: time %.2f, memory %.2f" % (
        statistics.median(times["zel_unzip"]) / statistics.median(times["unzip"]),
        statistics.median(memory["zel_unzip"]) / statistics.median(memory["unzip"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
