#!/usr/bin/env python3
"""Extracts zip archives with our zip layer (zel_unzip), with unzip and with bsdtar, several
rounds each, and prints per side the minimum, median and maximum wall time and peak memory, and
the ratio of our median time to the fastest tool's (below 1 is faster) with our peak memory; at
the end a table of the medians of every shape on every file system measured.

  python3 bench/zip_extract.py [--rounds N] [--work DIR] [--build DIR | --ours PATH] [--baseline FILE]
                               [--cpus LIST] [--fs root|loop|both] [--shape NAME[,NAME...]]
                               [--entries N] [--few-entries N] [--folders N] [--big-entries N]
                               [--size-mib N] [--loop-gib N] [--image-dir DIR]

Shapes of the first kind (the group "classic", or "all" as before):
- many: --entries small text entries (20,000 unless told) in 8 sub-folders, which shows the cost
  per entry;
- scattered: as many entries in --folders sub-folders (50 unless told), each entry in the next
  folder round, so that no two entries of one folder stand side by side: the cost of going from
  folder to folder;
- replace: the many archive extracted over a copy of itself (made before each run, outside the
  timing), which shows the cost of replacing files; against unzip -o and bsdtar -x (which
  replaces existing files unless told otherwise);
- big: --big-entries entries (16 unless told) in 8 sub-folders, --size-mib of content in all
  (688 unless told, which makes an archive of about 512 MiB); half of each entry is random bytes,
  half is text, so deflate has real work and zip stores nothing whole.
Shapes of the second kind (the group "layouts"), which show how the folders' layout weighs; all
with small entries as many's ("member N" eight times), each folder's entries side by side:
- replace-50: --entries files in 50 folders, extracted over a copy of their own files;
- replace-flat: --entries files all at the top of the archive, over a copy of their own files;
- flat: --entries files at the top, into an empty folder;
- flat-few: --few-entries files (2,000 unless told) at the top, into an empty folder;
- folders-100: --entries files in 100 folders, into an empty folder.
The copy that a replace shape extracts over is made with cp -a of a folder that unzip filled once,
before each run and outside the timing. --shape takes names and groups, comma-separated ("every"
is both groups); unless told, the classic shapes on the root file system, the layouts when a loop
file system is asked for.

--fs root (the default) works in --work; --fs loop in a fresh ext4 file system of --loop-gib GiB
(4 unless told) on a loop device, mounted without discard as desktops mount ext4 (the image is a
sparse file in --image-dir, /var/tmp unless told; see loopfs.py); --fs both measures on one, then
on the other. The root file system of our build machines is mounted with discard, which makes
every unlink slow. The loop file system needs root: without it, or when the mount fails, the
script says so and skips that part. The mount, the loop device and the image go when the script
ends, also on Ctrl-C, SIGTERM or a failure.

Archives are made once in the work folder (with zip, the scattered one and the layouts with
Python's zipfile, which keeps the order given) and reused by later runs; on the loop file system
only the extractions and the copies they replace lie.

--baseline runs another build of zel_unzip (an older one) as a side of its own, and prints the
ratio of ours to it as well: on a busy machine both meet the same noise in the same rounds.
--ours names the zel_unzip to measure; without it, the one of --build, which is built first.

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

import loopfs

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OURS = "zel_unzip"
BASELINE = "baseline"
TOOLS = ("unzip", "bsdtar")
CLASSIC = ["many", "scattered", "replace", "big"]
LAYOUTS = ["replace-50", "replace-flat", "flat", "flat-few", "folders-100"]
GROUPS = {"classic": CLASSIC, "all": CLASSIC, "layouts": LAYOUTS, "every": CLASSIC + LAYOUTS}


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


def make_layout_archive(work, entries, folders):
    """entries small entries in folders sub-folders (none: all at the top), each folder's entries
    side by side."""
    archive = os.path.join(work, "bench-layout-%d-in-%d.zip" % (entries, folders))
    if os.path.exists(archive):
        return archive
    with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(entries):
            name = "MEMBER%06d.TXT" % i
            if folders:
                name = "lib%03d/%s" % (i * folders // entries, name)
            z.writestr(name, "member %d\n" % i * 8)
    os.replace(archive + ".tmp", archive)
    return archive


def make_existing_copy(place, archive):
    """The archive's files as an earlier extraction left them, in the folder place, to be copied
    before each run."""
    existing = os.path.join(place, os.path.splitext(os.path.basename(archive))[0] + "-existing")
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
    """Prints the figures of one shape; returns the median time of each side and our peak."""
    sides = {
        OURS: [ours_tool, archive, out],
        "unzip": ["unzip", "-q", "-o", archive, "-d", out],
        # bsdtar replaces an existing file unless told to keep it (-k).
        "bsdtar": ["bsdtar", "-x", "-f", archive, "-C", out],
    }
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
    fastest = min(TOOLS, key=lambda name: statistics.median(times[name]))
    print("median ratio %s/%s (the fastest tool): time %.2f; %s peak memory %.2f MiB" % (
        OURS, fastest, statistics.median(times[OURS]) / statistics.median(times[fastest]),
        OURS, max(memory[OURS])))
    for other in [fastest] + ([BASELINE] if baseline else []):
        print("ratio %s/%s in each round: %s" % (
            OURS, other, " ".join("%.2f" % (a / b) for a, b in zip(times[OURS], times[other]))))
    if baseline:
        print("median ratio %s/%s: time %.2f" % (
            OURS, BASELINE, statistics.median(times[OURS]) / statistics.median(times[BASELINE])))
    sys.stdout.flush()
    medians = {name: statistics.median(times[name]) for name in sides}
    return medians, fastest, max(memory[OURS])


def shapes_asked(text, fs):
    if not text:
        return CLASSIC if fs == "root" else LAYOUTS
    shapes = []
    for word in text.split(","):
        word = word.strip()
        for shape in GROUPS.get(word, [word]):
            if shape not in CLASSIC + LAYOUTS:
                raise SystemExit("unknown shape '%s': the shapes are %s, the groups %s" % (
                    shape, ", ".join(CLASSIC + LAYOUTS), ", ".join(GROUPS)))
            if shape not in shapes:
                shapes.append(shape)
    return shapes


def archive_of(shape, args):
    """The archive of shape, made in the work folder when it is not there yet, and whether it is
    extracted over a copy of its own files."""
    work = args.work
    if shape == "many":
        return make_many_archive(work, args.entries), False
    if shape == "scattered":
        return make_scattered_archive(work, args.entries, args.folders), False
    if shape == "replace":
        return make_many_archive(work, args.entries), True
    if shape == "big":
        return make_big_archive(work, args.size_mib, args.big_entries), False
    if shape == "replace-50":
        return make_layout_archive(work, args.entries, 50), True
    if shape == "replace-flat":
        return make_layout_archive(work, args.entries, 0), True
    if shape == "flat":
        return make_layout_archive(work, args.entries, 0), False
    if shape == "flat-few":
        return make_layout_archive(work, args.few_entries, 0), False
    if shape == "folders-100":
        return make_layout_archive(work, args.entries, 100), False
    raise ValueError(shape)


def measure_on(fs, place, shapes, ours_tool, args, table):
    print("== file system: %s, %s (mount options %s)" % (fs, place, loopfs.options_of(place)))
    out = os.path.join(place, "out")
    for shape in shapes:
        archive, replaces = archive_of(shape, args)
        existing = make_existing_copy(place, archive) if replaces else None
        print("-- shape %s on %s" % (shape, fs))
        medians, fastest, peak = measure(ours_tool, archive, out, args.rounds, args.cpus, existing, args.baseline)
        table.append((shape, fs, medians, fastest, peak))
        print()


def print_table(table, baseline):
    print("== medians in seconds; ratio: ours to the fastest of unzip and bsdtar (below 1 is faster)")
    header = "%-13s %-5s %8s %8s %8s" % ("shape", "fs", "ours", "unzip", "bsdtar")
    if baseline:
        header += " %8s" % "baseline"
    print(header + " %6s  %-7s %9s" % ("ratio", "fastest", "ours peak"))
    for shape, fs, medians, fastest, peak in table:
        line = "%-13s %-5s %8.3f %8.3f %8.3f" % (shape, fs, medians[OURS], medians["unzip"], medians["bsdtar"])
        if baseline:
            line += " %8.3f" % medians[BASELINE]
        print(line + " %6.2f  %-7s %5.0f MiB" % (medians[OURS] / medians[fastest], fastest, peak))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default="/tmp/zel-bench-zip")
    parser.add_argument("--build", default=os.environ.get("ZEL_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--ours", default="", help="the zel_unzip to measure (then --build is not built)")
    parser.add_argument("--baseline", default="", help="another zel_unzip to run beside ours")
    parser.add_argument("--cpus", default="", help="cores to pin every run to, as taskset -c takes them")
    parser.add_argument("--fs", choices=["root", "loop", "both"], default="root")
    parser.add_argument("--shape", default="", help="shapes and groups, comma-separated")
    parser.add_argument("--entries", type=int, default=20000, help="entries of the many, scattered and layout archives")
    parser.add_argument("--few-entries", type=int, default=2000, help="entries of the flat-few archive")
    parser.add_argument("--folders", type=int, default=50, help="sub-folders of the scattered archive")
    parser.add_argument("--big-entries", type=int, default=16, help="entries of the big archive")
    # Content size of the big archive; the default gives an archive of about 512 MiB.
    parser.add_argument("--size-mib", type=int, default=688)
    parser.add_argument("--loop-gib", type=int, default=4, help="size of the loop file system's sparse image")
    parser.add_argument("--image-dir", default="/var/tmp", help="where the loop file system's image lies")
    args = parser.parse_args()

    if args.ours:
        ours_tool = os.path.abspath(args.ours)
    else:
        ours_tool = os.path.join(args.build, "testing", "zip", OURS)
        built = subprocess.run(["cmake", "--build", args.build, "--target", OURS], stdout=subprocess.DEVNULL)
        if built.returncode != 0 and os.path.exists(ours_tool):
            print("note: building %s in %s failed; measuring the one there" % (OURS, args.build))
    if not os.access(ours_tool, os.X_OK):
        raise SystemExit("%s is missing: build it (cmake --build BUILD --target %s) and give --build BUILD "
                         "or --ours PATH" % (ours_tool, OURS))
    for tool in ("unzip", "bsdtar", "zip", "/usr/bin/time"):
        if not shutil.which(tool):
            raise SystemExit("%s is missing (packages unzip, libarchive-tools, zip, time)" % tool)
    os.makedirs(args.work, exist_ok=True)
    args.work = os.path.abspath(args.work)
    print("ours: %s" % ours_tool)
    table = []
    if args.fs in ("root", "both"):
        measure_on("root", args.work, shapes_asked(args.shape, args.fs), ours_tool, args, table)
    if args.fs in ("loop", "both"):
        shapes = shapes_asked(args.shape, args.fs)
        # The archives first, on the root file system, outside the mount's life.
        for shape in shapes:
            archive_of(shape, args)
        loopfs.on_loop(lambda place: measure_on("loop", place, shapes, ours_tool, args, table),
                       args.loop_gib, args.image_dir)
    if table:
        print_table(table, args.baseline)
    return 0


if __name__ == "__main__":
    loopfs.run(main)
