#!/usr/bin/env python3
"""Extracts zip archives with our zip layer (zel_unzip), with unzip and with bsdtar, several
rounds each, and prints per side the minimum, median and maximum wall time and peak memory, and
the ratio of our median time to the fastest tool's (below 1 is faster) with our peak memory.

  python3 bench/zip_extract.py [--rounds N] [--work DIR] [--build DIR] [--cpus LIST]
                               [--shape many|scattered|big|all] [--entries N] [--folders N]
                               [--big-entries N] [--size-mib N]

Three shapes of archive:
- many: --entries small text entries (20,000 unless told) in 8 sub-folders, which shows the cost
  per entry;
- scattered: as many entries in --folders sub-folders (50 unless told), each entry in the next
  folder round, so that no two entries of one folder stand side by side: the cost of going from
  folder to folder;
- big: --big-entries entries (16 unless told) in 8 sub-folders, --size-mib of content in all
  (688 unless told, which makes an archive of about 512 MiB); half of each entry is random bytes,
  half is text, so deflate has real work and zip stores nothing whole.
--shape all (the default) measures one after the other. Archives are made once in the work
folder (with zip, the scattered one with Python's zipfile, which keeps the order given) and
reused by later runs.

The tools take turns at going first, and dirty pages are written out (sync) before each run,
outside the timing, so none pays for another's writes. --cpus pins every run to those cores
(taskset), which steadies the figures on a busy machine. Needs /usr/bin/time (package time) and
bsdtar (package libarchive-tools).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OURS = "zel_unzip"


def zip_folder(source, archive):
    subprocess.run(["zip", "-q", "-r", archive + ".tmp", "."], cwd=source, check=True)
    os.replace(archive + ".tmp", archive)
    shutil.rmtree(source)


def make_big_archive(work, size_mib, entries):
    archive = os.path.join(work, "bench-%d-in-%d.zip" % (size_mib, entries))
    if os.path.exists(archive):
        return archive
    source = os.path.join(work, "source")
    shutil.rmtree(source, ignore_errors=True)
    rnd = random.Random(1)
    words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(5000)]
    text = " ".join(rnd.choices(words, k=900_000)).encode()[: 4 << 20]
    entry_mib = max(size_mib // entries, 1)
    for i in range(entries):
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


def make_scattered_archive(work, entries, folders):
    archive = os.path.join(work, "bench-scattered-%d-in-%d.zip" % (entries, folders))
    if os.path.exists(archive):
        return archive
    with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(entries):
            z.writestr("lib%02d/MEMBER%06d.TXT" % (i % folders, i), "member %d\n" % i * 8)
    os.replace(archive + ".tmp", archive)
    return archive


def run(command, out, cpus):
    """One extraction into a fresh folder: wall seconds and peak resident MiB of the tool.

    The peak comes from /usr/bin/time, whose small process starts the tool: a child of this
    script would carry the script's own peak over its exec."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    report = os.path.join(os.path.dirname(out), "peak.txt")
    pin = ["taskset", "-c", cpus] if cpus else []
    os.sync()
    started = time.perf_counter()
    subprocess.run(pin + ["/usr/bin/time", "-f", "%M", "-o", report] + command, check=True)
    elapsed = time.perf_counter() - started
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])
    return elapsed, peak_kib / 1024.0


def spread(values, unit):
    return "min %s  median %s  max %s" % tuple(
        ("%.2f" % v) + unit for v in (min(values), statistics.median(values), max(values)))


def measure(ours_tool, archive, out, rounds, cpus):
    sides = {
        OURS: [ours_tool, archive, out],
        "unzip": ["unzip", "-q", "-o", archive, "-d", out],
        "bsdtar": ["bsdtar", "-x", "-f", archive, "-C", out],
    }
    times = {name: [] for name in sides}
    memory = {name: [] for name in sides}
    names = list(sides)
    for round_number in range(rounds):
        # Each side goes first, in the middle and last in turn.
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            elapsed, peak = run(sides[name], out, cpus)
            times[name].append(elapsed)
            memory[name].append(peak)
    shutil.rmtree(out, ignore_errors=True)

    print("archive: %s, %.0f MiB, %d rounds, order rotating%s" % (
        archive, os.path.getsize(archive) / (1 << 20), rounds, ", on cores " + cpus if cpus else ""))
    for name in sides:
        print("%-9s time   %s" % (name, spread(times[name], " s")))
        print("%-9s memory %s" % (name, spread(memory[name], " MiB")))
    fastest = min((name for name in sides if name != OURS), key=lambda name: statistics.median(times[name]))
    print("median ratio %s/%s (the fastest tool): time %.2f; %s peak memory %.2f MiB" % (
        OURS, fastest, statistics.median(times[OURS]) / statistics.median(times[fastest]),
        OURS, max(memory[OURS])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default="/tmp/zel-bench-zip")
    parser.add_argument("--build", default=os.environ.get("ZEL_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--cpus", default="", help="cores to pin every run to, as taskset -c takes them")
    parser.add_argument("--shape", choices=["many", "scattered", "big", "all"], default="all")
    parser.add_argument("--entries", type=int, default=20000, help="entries of the many and scattered archives")
    parser.add_argument("--folders", type=int, default=50, help="sub-folders of the scattered archive")
    parser.add_argument("--big-entries", type=int, default=16, help="entries of the big archive")
    # Content size of the big archive; the default gives an archive of about 512 MiB.
    parser.add_argument("--size-mib", type=int, default=688)
    args = parser.parse_args()

    subprocess.run(["cmake", "--build", args.build, "--target", OURS], check=True, stdout=subprocess.DEVNULL)
    ours_tool = os.path.join(args.build, "testing", "zip", OURS)
    os.makedirs(args.work, exist_ok=True)
    out = os.path.join(args.work, "out")
    archives = []
    if args.shape in ("many", "all"):
        archives.append(make_many_archive(args.work, args.entries))
    if args.shape in ("scattered", "all"):
        archives.append(make_scattered_archive(args.work, args.entries, args.folders))
    if args.shape in ("big", "all"):
        archives.append(make_big_archive(args.work, args.size_mib, args.big_entries))
    for archive in archives:
        measure(ours_tool, archive, out, args.rounds, args.cpus)
    return 0


if __name__ == "__main__":
    sys.exit(main())
