#!/usr/bin/env python3
"""Extracts zip archives with our zip layer (zel_unzip), with unzip and with bsdtar, several
rounds each, and prints per side the minimum, median and maximum wall time and peak memory, and
the ratio of our median time to the fastest tool's (below 1 is faster) with our peak memory.

  python3 bench/zip_extract.py [--rounds N] [--work DIR] [--build DIR] [--baseline FILE] [--cpus LIST]
                               [--shape many|scattered|replace|big|all] [--entries N]
                               [--folders N] [--big-entries N] [--size-mib N]

Four shapes:
- many: --entries small text entries (20,000 unless told) in 8 sub-folders, which shows the cost
  per entry;
- scattered: as many entries in --folders sub-folders (50 unless told), each entry in the next
  folder round, so that no two entries of one folder stand side by side: the cost of going from
  folder to folder;
- replace: the many archive extracted over a copy of itself (made before each run, outside the
  timing), which shows the cost of replacing files; against unzip -o only;
- big: --big-entries entries (16 unless told) in 8 sub-folders, --size-mib of content in all
  (688 unless told, which makes an archive of about 512 MiB); half of each entry is random bytes,
  half is text, so deflate has real work and zip stores nothing whole.
--shape all (the default) measures one after the other. Archives are made once in the work
folder (with zip, the scattered one with Python's zipfile, which keeps the order given) and
reused by later runs.

--baseline runs another build of zel_unzip (an older one) as a side of its own, and prints the
ratio of ours to it as well: on a busy machine both meet the same noise in the same rounds.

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
BASELINE = "baseline"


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


def make_existing_copy(work, archive):
    """The archive's files as an earlier extraction left them, to be copied before each run."""
    existing = os.path.splitext(archive)[0] + "-existing"
    if not os.path.isdir(existing):
        shutil.rmtree(existing + ".tmp", ignore_errors=True)
        subprocess.run(["unzip", "-q", archive, "-d", existing + ".tmp"], check=True)
        os.replace(existing + ".tmp", existing)
    return existing


def run(command, out, cpus, existing=None):
    """One extraction into a fresh folder, or into a copy of the folder existing: wall seconds
    and peak resident MiB of the tool.

    The peak comes from /usr/bin/time, whose small process starts the tool: a child of this
    script would carry the script's own peak over its exec."""
    shutil.rmtree(out, ignore_errors=True)
    if existing:
        subprocess.run(["cp", "-a", existing, out], check=True)
    else:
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


def measure(ours_tool, archive, out, rounds, cpus, existing=None, baseline=""):
    sides = {
        OURS: [ours_tool, archive, out],
        "unzip": ["unzip", "-q", "-o", archive, "-d", out],
    }
    if not existing:
        sides["bsdtar"] = ["bsdtar", "-x", "-f", archive, "-C", out]
    if baseline:
        sides[BASELINE] = [baseline, archive, out]
    times = {name: [] for name in sides}
    memory = {name: [] for name in sides}
    names = list(sides)
    for round_number in range(rounds):
        # Each side goes first, in the middle and last in turn.
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            elapsed, peak = run(sides[name], out, cpus, existing)
            times[name].append(elapsed)
            memory[name].append(peak)
    shutil.rmtree(out, ignore_errors=True)

    print("archive: %s, %.0f MiB, %d rounds, order rotating%s%s" % (
        archive, os.path.getsize(archive) / (1 << 20), rounds, ", on cores " + cpus if cpus else "",
        ", over an existing copy" if existing else ""))
    for name in sides:
        print("%-9s time   %s" % (name, spread(times[name], " s")))
        print("%-9s memory %s" % (name, spread(memory[name], " MiB")))
    fastest = min((name for name in sides if name not in (OURS, BASELINE)), key=lambda name: statistics.median(times[name]))
    print("median ratio %s/%s (the fastest tool): time %.2f; %s peak memory %.2f MiB" % (
        OURS, fastest, statistics.median(times[OURS]) / statistics.median(times[fastest]),
        OURS, max(memory[OURS])))
    for other in [fastest] + ([BASELINE] if baseline else []):
        print("ratio %s/%s in each round: %s" % (
            OURS, other, " ".join("%.2f" % (a / b) for a, b in zip(times[OURS], times[other]))))
    if baseline:
        print("median ratio %s/%s: time %.2f" % (
            OURS, BASELINE, statistics.median(times[OURS]) / statistics.median(times[BASELINE])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default="/tmp/zel-bench-zip")
    parser.add_argument("--build", default=os.environ.get("ZEL_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--baseline", default="", help="another zel_unzip to run beside ours")
    parser.add_argument("--cpus", default="", help="cores to pin every run to, as taskset -c takes them")
    parser.add_argument("--shape", choices=["many", "scattered", "replace", "big", "all"], default="all")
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
    archives = []  # each with the folder that it is extracted over, or None
    if args.shape in ("many", "all"):
        archives.append((make_many_archive(args.work, args.entries), None))
    if args.shape in ("scattered", "all"):
        archives.append((make_scattered_archive(args.work, args.entries, args.folders), None))
    if args.shape in ("replace", "all"):
        archive = make_many_archive(args.work, args.entries)
        archives.append((archive, make_existing_copy(args.work, archive)))
    if args.shape in ("big", "all"):
        archives.append((make_big_archive(args.work, args.size_mib, args.big_entries), None))
    for archive, existing in archives:
        measure(ours_tool, archive, out, args.rounds, args.cpus, existing, args.baseline)
    return 0


if __name__ == "__main__":
    sys.exit(main())
