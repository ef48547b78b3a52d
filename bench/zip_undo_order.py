#!/usr/bin/env python3
"""How long the undo of a dead extraction takes against the order of the archive's entries, and
with a large record. Our command-line extractor (zel_unzip) is killed with SIGKILL while it puts
its new files in place; the next extraction into the folder undoes that run from its record
(.zel-extraction) before anything else.

  python3 bench/zip_undo_order.py [--files N] [--folders N] [--rounds N] [--kill-at FRACTION]
                                  [--record-mib N] [--large-folders N] [--large-rounds N]
                                  [--large-timeout SECONDS] [--no-large]
                                  [--work DIR] [--build DIR | --ours PATH] [--cpus LIST]
                                  [--fs root|loop] [--loop-gib N] [--image-dir DIR]

Order: two archives of the same --files entries (20,000 unless told) in --folders folders (300
unless told) that replace files of the same names: one with each folder's entries side by side
(grouped), one going round the folders (the entry i in the folder i % N: round). Each round, for
each order in turn (the first one changes from round to round):
- the folder of old files is made afresh (folder by folder, outside the timing);
- zel_unzip starts with the archive and is killed once --kill-at of its files (half unless told)
  are in place: the files are placed folder by folder, and a file at that point of the order
  turning from "old" to "new" tells when. A run that ends before is told and left out;
- dirty pages are written out (sync), then a second extraction of a tiny unrelated archive into
  the folder is timed whole: it undoes the dead run first. Afterwards every file must hold its
  old contents and no file of the extraction's own may be left anywhere in the folder.
Prints per order the minimum, median and maximum, the size of the dead run's record, and the
ratio of the medians round/grouped. --rounds 0 skips this case.

Large record: an archive going round --large-folders folders (1,000 unless told) with enough
entries that the dead run's record is about --record-mib MiB (64 unless told), killed while it
puts its files in place, and the undo timed as above, --large-rounds times (once unless told);
an undo still running after --large-timeout seconds (1,800 unless told) is killed and told.
The record's lines are not assumed: the number of entries comes from a small run of the same
names killed at the same point, whose record is measured (its bytes and lines per entry), and the
large run's record is measured and printed. It takes a while to make: an archive of over a
million entries (kept in the work folder for later runs), as many old files and as many new
ones; on the root file system (discard) removing them afterwards takes a long time too, on the
loop one (--fs loop) seconds. --no-large skips it.

--fs loop works in a fresh ext4 file system on a loop device, mounted without discard as desktops
mount ext4 (needs root; see loopfs.py), made large enough for the large case; the root file
system of our build machines is mounted with discard, which makes every unlink slow. The
archives stay in --work (on the root file system) either way. --cpus pins the extractions to
those cores (taskset).
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import time
import zipfile

import loopfs
from zipbench import RECORD, add_tool_options, fresh, kill_at, ours_of, pinned, placing_order, remove, unchanged

ORDERS = ("grouped", "round")


def names(files, folders, order):
    """The same paths in either order: the entry i of the round order is the (i // folders)th
    file of the folder i % folders."""
    width = len(str(folders - 1))
    round_robin = ["d%0*d/m%07d.txt" % (width, i % folders, i // folders) for i in range(files)]
    if order == "round":
        return round_robin
    return sorted(round_robin)


def make_archive(work, entries, label):
    archive = os.path.join(work, "undo-%s-%d.zip" % (label, len(entries)))
    if os.path.exists(archive):
        return archive
    with zipfile.ZipFile(archive + ".tmp", "w", zipfile.ZIP_STORED) as z:
        for name in entries:
            z.writestr(name, "new")
    os.replace(archive + ".tmp", archive)
    return archive


def make_other(work):
    other = os.path.join(work, "other.zip")
    if not os.path.exists(other):
        with zipfile.ZipFile(other + ".tmp", "w") as z:
            z.writestr("other.txt", "other")
        os.replace(other + ".tmp", other)
    return other


def marker_of(entries, kill_at_share):
    order = placing_order(entries)
    return order[min(int(len(order) * kill_at_share), len(order) - 1)]


def record_of(target):
    """Bytes and lines of the dead run's record."""
    with open(os.path.join(target, RECORD), "rb") as f:
        data = f.read()
    return len(data), data.count(b"\n")


def dead_undo(ours, archive, entries, target, other, args, made=False, timeout=None):
    """One round: the dead run and the timed undo. Returns (seconds, record bytes, record lines),
    or None when the run ended before the kill, the undo went wrong or took longer than timeout
    seconds (told)."""
    if not made:
        fresh(target, entries)
    os.sync()
    marker = os.path.join(target, marker_of(entries, args.kill_at))
    code = kill_at(pinned(args) + [ours, archive, target], marker)
    if code is not None:
        print("  the extraction ended (exit %d) before %s was in place: left out" % (code, marker))
        return None
    size, lines = record_of(target)
    os.sync()
    started = time.monotonic()
    try:
        result = subprocess.run(pinned(args) + [ours, other, target], stderr=subprocess.PIPE, text=True,
                                timeout=timeout)
    except subprocess.TimeoutExpired:
        print("  the undo had not ended after %.0f s (record %.1f MiB in %d lines): killed, left out" % (
            timeout, size / (1 << 20), lines))
        return None
    took = time.monotonic() - started
    wrong = unchanged(target, entries)
    if result.returncode != 0 or wrong:
        print("  the undo went wrong after %.3f s (record %.1f MiB in %d lines; exit %d%s%s): left out" % (
            took, size / (1 << 20), lines, result.returncode,
            "; " + result.stderr.strip() if result.stderr.strip() else "", "; the folder: " + wrong if wrong else ""))
        return None
    os.unlink(os.path.join(target, "other.txt"))
    return took, size, lines


def spread(values):
    return "min %.3f s  median %.3f s  max %.3f s" % (min(values), statistics.median(values), max(values))


def measure_orders(ours, work, place, args):
    other = make_other(work)
    entries = {order: names(args.files, args.folders, order) for order in ORDERS}
    archives = {order: make_archive(work, entries[order], "%s-%d" % (order, args.folders)) for order in ORDERS}
    target = os.path.join(place, "T")
    print("order: %d entries in %d folders, killed once %s is in place, %d rounds%s" % (
        args.files, args.folders, marker_of(entries["grouped"], args.kill_at), args.rounds,
        ", on cores " + args.cpus if args.cpus else ""))
    times = {order: [] for order in ORDERS}
    records = {order: [] for order in ORDERS}
    for round_number in range(args.rounds):
        shift = round_number % len(ORDERS)
        for order in ORDERS[shift:] + ORDERS[:shift]:
            result = dead_undo(ours, archives[order], entries[order], target, other, args)
            if result is None:
                continue
            took, size, lines = result
            print("round %d, %-7s undo %.3f s, record %.0f KiB in %d lines" % (
                round_number + 1, order, took, size / 1024, lines))
            sys.stdout.flush()
            times[order].append(took)
            records[order].append(size)
    remove(target)
    for order in ORDERS:
        if times[order]:
            print("%-7s undo of the dead run: %s  (%d rounds; record median %.0f KiB)" % (
                order, spread(times[order]), len(times[order]), statistics.median(records[order]) / 1024))
        else:
            print("%-7s undo of the dead run: no figure" % order)
    if all(times[order] for order in ORDERS):
        print("median ratio round/grouped: %.2f" % (statistics.median(times["round"]) / statistics.median(times["grouped"])))
    sys.stdout.flush()


def large_entries(ours, work, place, args):
    """The entries that make a record of about --record-mib MiB, from a small run of the same
    names killed at the same point."""
    pilot = 20000
    entries = names(pilot, args.large_folders, "round")
    archive = make_archive(work, entries, "round-%d" % args.large_folders)
    target = os.path.join(place, "pilot")
    fresh(target, entries)
    marker = os.path.join(target, marker_of(entries, args.kill_at))
    if kill_at(pinned(args) + [ours, archive, target], marker) is not None:
        raise SystemExit("the small run ended before its kill: cannot size the large record")
    size, lines = record_of(target)
    remove(target)
    per_entry = size / pilot
    lines_per_entry = lines / pilot
    wanted = args.record_mib << 20
    count = int(wanted / per_entry)
    for _ in range(3):
        # The indexes in the lines grow by a digit or two from the small run's.
        extra = len(str(count)) - len(str(pilot))
        count = int(wanted / (per_entry + lines_per_entry * extra))
    print("large: the small run's record held %.1f bytes and %.2f lines per entry: %d entries for about %d MiB" % (
        per_entry, lines_per_entry, count, args.record_mib))
    return count


def measure_large(ours, work, place, args, count):
    entries = names(count, args.large_folders, "round")
    started = time.monotonic()
    archive = make_archive(work, entries, "round-%d" % args.large_folders)
    other = make_other(work)
    target = os.path.join(place, "L")
    fresh(target, entries)
    print("large: archive %s (%.0f MiB) and %d old files ready in %.0f s" % (
        archive, os.path.getsize(archive) / (1 << 20), count, time.monotonic() - started))
    sys.stdout.flush()
    times, sizes = [], []
    ready = True
    for round_number in range(args.large_rounds):
        # An undo that gave the old files back, checked, leaves them for the next round.
        result = dead_undo(ours, archive, entries, target, other, args, made=ready, timeout=args.large_timeout)
        ready = result is not None
        if result is None:
            continue
        took, size, lines = result
        print("large round %d: record %.1f MiB in %d lines, undo %.3f s" % (round_number + 1, size / (1 << 20), lines, took))
        sys.stdout.flush()
        times.append(took)
        sizes.append(size)
    started = time.monotonic()
    remove(target)
    print("large: the folder removed in %.0f s" % (time.monotonic() - started))
    if times:
        print("large record (%d entries round %d folders, record %.1f MiB): undo of the dead run %s" % (
            count, args.large_folders, statistics.median(sizes) / (1 << 20), spread(times)))
    else:
        print("large record: no figure")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--folders", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kill-at", type=float, default=0.5,
                        help="share of the files in place when the extraction is killed")
    parser.add_argument("--record-mib", type=int, default=64, help="size of the large case's record")
    parser.add_argument("--large-folders", type=int, default=1000)
    parser.add_argument("--large-rounds", type=int, default=1)
    parser.add_argument("--large-timeout", type=float, default=1800,
                        help="seconds after which the large case's undo is given up (killed)")
    parser.add_argument("--no-large", action="store_true", help="skip the large record")
    parser.add_argument("--work", default="/tmp/zel-bench-undo")
    add_tool_options(parser)
    args = parser.parse_args()
    ours = ours_of(args)
    if not 0 <= args.kill_at <= 1:
        raise SystemExit("--kill-at is a share of the files, from 0 to 1")
    os.makedirs(args.work, exist_ok=True)
    work = os.path.abspath(args.work)
    print("ours: %s" % ours)
    if args.fs == "root":
        print("file system: root, %s (mount options %s)" % (work, loopfs.options_of(work)))
        if args.rounds:
            measure_orders(ours, work, work, args)
        if not args.no_large:
            measure_large(ours, work, work, args, large_entries(ours, work, work, args))
        return 0
    # The large case's count first, on a small file system, to size the one it needs: each
    # entry an old and a new file of a block and an inode.
    counts = []
    gib, inodes = args.loop_gib, None
    if not args.no_large:
        if not loopfs.on_loop(lambda place: counts.append(large_entries(ours, work, place, args)), 1, args.image_dir):
            return 0
        gib = max(gib, math.ceil(2 * counts[0] * (4096 + 256) * 1.3 / (1 << 30)) + 1)
        inodes = max(2 * counts[0] + 200000, 1 << 18)

    def measure_all(place):
        print("file system: loop, %d GiB, %s (mount options %s)" % (gib, place, loopfs.options(place)))
        if args.rounds:
            measure_orders(ours, work, place, args)
        if counts:
            measure_large(ours, work, place, args, counts[0])

    loopfs.on_loop(measure_all, gib, args.image_dir, inodes)
    return 0


if __name__ == "__main__":
    loopfs.run(main)
