#!/usr/bin/env python3
"""How soon an extraction ends after a stop, while it replaces many files (its own undo) and while
it undoes an earlier extraction whose process was killed (the undo of a dead run). Our
command-line extractor (zel_unzip) stops on SIGINT as the wizard's cancel stops the worker.

  python3 bench/zip_stop.py [--files N] [--folders N] [--rounds N] [--work DIR]
                            [--build DIR | --ours PATH] [--kill-at FRACTION]
                            [--stop-after SECONDS|SHARE% ...] [--cpus LIST]
                            [--fs root|loop] [--loop-gib N] [--image-dir DIR]

A folder of --files small files (20,000 unless told) in --folders sub-folders (1 unless told, the
entry i in the folder i % N), and an archive that replaces them all; each round then measures:
- own undo: starts the extraction, sends SIGINT once --kill-at of the files (half unless told)
  are in place, and times its end from the signal; it must end stopped (exit code 3) with the
  folder holding the old files again and none of the extraction's own files;
- dead undo, whole: kills an extraction with SIGKILL at the same point, and times a second
  extraction (of a tiny unrelated archive) into the folder whole: it undoes the dead run first;
- dead undo, after the stop: kills an extraction at the same point, starts a second one, waits
  until it says on stderr that it is undoing the interrupted extraction, waits --stop-after
  seconds more (1.0 unless told; several values measure each; "50%" is half of this round's
  whole undo above, which suits a file system where the undo is quick), sends SIGINT and times
  its end from the signal; then a third extraction finishes the undo (timed as "the rest"), after
  which the folder must hold the old files again.
A stopped figure counts only when the process ended stopped (exit code 3, "zel_unzip: stopped"):
one that ended otherwise (killed by the signal, which happens when it comes before zel_unzip's
handler is in place; 0 when the undo and the extraction were done before the stop; 1 on an
error), and one whose undo was over before the signal (it said so on stderr), are told in their
round and left out; the summary says how many rounds ended stopped. Prints
the minimum, median and maximum of each figure.

Every case leaves the folder checked: each file read back, no file of the extraction's own left.
The next case starts from the folder so checked (the tiny archive's file removed); only one that
fails the check is made afresh: removing 20,000 files costs seconds on a file system mounted
with discard.

The files are placed folder by folder, so the point --kill-at is watched at a file of that order
(it turns from "old" to "new"). --kill-at 1 kills the run once its last file is in place, about
when it notes that all are: killed after that, the undo of the dead run only removes the old
files; killed just before, it puts them all back. --fs loop works in a fresh ext4 file system on
a loop device, mounted without discard as desktops mount ext4 (needs root; see loopfs.py); the
root file system of our build machines is mounted with discard, which makes every unlink slow.
--cpus pins the extractions to those cores (taskset).
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import loopfs
from zipbench import add_tool_options, fresh, kill_at, ours_of, pinned, placing_order, read, unchanged

STOPPED = 3
UNDOING = "undoing an interrupted extraction"
UNDONE = "undid an interrupted extraction"


def names(files, folders):
    return ["d%d/f%d.txt" % (i % folders, i) if folders > 1 else "f%d.txt" % i for i in range(files)]


def prepare(target, entries, clean):
    """The folder holding the old files: as the last case left it when that was checked clean,
    else made afresh."""
    if clean:
        try:
            os.unlink(os.path.join(target, "other.txt"))
        except FileNotFoundError:
            pass
    else:
        fresh(target, entries)
    return False


def ending(code):
    if code == STOPPED:
        return "stopped (exit 3)"
    if code < 0:
        return "killed by signal %d" % -code
    if code == 0:
        return "finished before the stop (exit 0)"
    return "failed (exit %d)" % code


class Extraction:
    """zel_unzip running, its stderr read on a thread: the moment it said that it is undoing an
    interrupted extraction, and all it said."""

    def __init__(self, command):
        self.undoing = threading.Event()
        self.undoing_at = None
        self.undone_at = None
        self.lines = []
        self.process = subprocess.Popen(command, stderr=subprocess.PIPE, text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            if UNDOING in line and not self.undoing.is_set():
                self.undoing_at = time.monotonic()
                self.undoing.set()
            if UNDONE in line and self.undone_at is None:
                self.undone_at = time.monotonic()
            self.lines.append(line.rstrip("\n"))

    def wait_for_undoing(self):
        """True once it says so; False when it ends first."""
        while not self.undoing.wait(0.001):
            if self.process.poll() is not None:
                self.reader.join()
                return self.undoing.is_set()
        return True

    def wait(self):
        code = self.process.wait()
        self.reader.join()
        return code

    def said(self):
        return " / ".join(self.lines)


class StopPoint:
    """When the undo of the dead run is stopped: seconds after it began ("1.5"), or a share of the
    round's whole undo ("50%")."""

    def __init__(self, text):
        self.share = text.endswith("%")
        try:
            self.value = float(text[:-1]) / 100 if self.share else float(text)
        except ValueError:
            raise argparse.ArgumentTypeError("seconds or a share with %%: '%s'" % text)
        self.text = text

    def seconds(self, whole):
        if not self.share:
            return self.value
        return self.value * (whole if whole is not None else 0.0)

    def __str__(self):
        return "%s into the whole undo" % self.text if self.share else "%s s in" % self.text


def killed_at(command, marker):
    code = kill_at(command, marker)
    if code is not None:
        raise SystemExit("the extraction ended (exit %d) before the marker file %s was in place: "
                         "take more files or an earlier --kill-at" % (code, marker))


def summary(label, values, rounds=None):
    counted = "" if rounds is None else "  (%d of %d rounds ended stopped)" % (len(values), rounds)
    if not values:
        print("%-46s no figure%s" % (label, counted))
        return
    print("%-46s min %.3f s  median %.3f s  max %.3f s%s" % (
        label, min(values), statistics.median(values), max(values), counted))


def measure(ours, work, args):
    pin = pinned(args)
    entries = names(args.files, args.folders)
    archive = os.path.join(work, "replace.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for name in entries:
            z.writestr(name, "new")
    other = os.path.join(work, "other.zip")
    with zipfile.ZipFile(other, "w") as z:
        z.writestr("other.txt", "other")
    target = os.path.join(work, "T")
    order = placing_order(entries)
    marker = os.path.join(target, order[min(int(len(order) * args.kill_at), len(order) - 1)])
    replace = pin + [ours, archive, target]
    undo = pin + [ours, other, target]
    print("%d files in %d folder(s) in %s (mount options %s); killed or stopped once %s is in place; %d rounds%s" % (
        args.files, args.folders, work, loopfs.options_of(work), os.path.relpath(marker, target), args.rounds,
        ", on cores " + args.cpus if args.cpus else ""))
    sys.stdout.flush()

    own, whole = [], []
    stopped = {point: [] for point in args.stop_after}
    rest = {point: [] for point in args.stop_after}
    clean = False
    for round_number in range(1, args.rounds + 1):
        clean = prepare(target, entries, clean)
        os.sync()
        extraction = Extraction(replace)
        while read(marker) != "new":
            if extraction.process.poll() is not None:
                raise SystemExit("the extraction ended (exit %d) before the marker file was in place"
                                 % extraction.process.returncode)
            time.sleep(0.0005)
        asked = time.monotonic()
        extraction.process.send_signal(signal.SIGINT)
        code = extraction.wait()
        took = time.monotonic() - asked
        wrong = unchanged(target, entries)
        print("round %d, own undo: %.3f s after the stop, %s%s" % (
            round_number, took, ending(code), "; the folder: " + wrong if wrong else ""))
        if code == STOPPED and not wrong:
            own.append(took)
        clean = prepare(target, entries, not wrong)
        killed_at(replace, marker)
        record = os.path.getsize(os.path.join(target, ".zel-extraction"))
        os.sync()
        started = time.monotonic()
        code = subprocess.run(undo, stderr=subprocess.DEVNULL).returncode
        took = time.monotonic() - started
        wrong = unchanged(target, entries)
        print("round %d, dead undo, whole: %.3f s (record %.0f KiB), %s%s" % (
            round_number, took, record / 1024, "exit %d" % code, "; the folder: " + wrong if wrong else ""))
        if code == 0 and not wrong:
            whole.append(took)
        clean = not wrong

        for point in args.stop_after:
            delay = point.seconds(whole[-1] if whole else None)
            clean = prepare(target, entries, clean)
            killed_at(replace, marker)
            os.sync()
            extraction = Extraction(undo)
            if not extraction.wait_for_undoing():
                code = extraction.wait()
                print("round %d, dead undo, stop %s: ended (%s) before it said it was undoing: %s" % (
                    round_number, point, ending(code), extraction.said()))
                clean = False
                continue
            pause = extraction.undoing_at + delay - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            asked = time.monotonic()
            if extraction.process.poll() is None:
                extraction.process.send_signal(signal.SIGINT)
            code = extraction.wait()
            took = time.monotonic() - asked
            into = asked - extraction.undoing_at
            # An undo that was over before the signal: what the stop met was the tiny extraction.
            late = extraction.undone_at is not None and extraction.undone_at <= asked
            started = time.monotonic()
            finished = subprocess.run(undo, stderr=subprocess.DEVNULL).returncode
            after = time.monotonic() - started
            wrong = unchanged(target, entries)
            print("round %d, dead undo, stop %.3f s in: %s%s; the rest %.3f s (exit %d)%s" % (
                round_number, into,
                "the undo was over %.3f s after it began, before the stop; " % (extraction.undone_at - extraction.undoing_at)
                if late else "%.3f s after the stop, " % took,
                ending(code), after, finished, "; the folder: " + wrong if wrong else ""))
            clean = not wrong
            if code == STOPPED and not late:
                stopped[point].append(took)
                if finished == 0 and not wrong:
                    rest[point].append(after)
        sys.stdout.flush()

    print()
    summary("own undo, after the stop", own, args.rounds)
    summary("dead undo, whole", whole)
    for point in args.stop_after:
        summary("dead undo, after a stop %s" % point, stopped[point], args.rounds)
        summary("dead undo, the rest after it", rest[point])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--folders", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default=None)
    parser.add_argument("--kill-at", type=float, default=0.5,
                        help="share of the files in place when the extraction is stopped or killed")
    parser.add_argument("--stop-after", type=StopPoint, nargs="+", default=[StopPoint("1.0")],
                        help="seconds into the undo of the dead run at which it is stopped, or a share of the "
                             "round's whole undo (50%%)")
    add_tool_options(parser)
    args = parser.parse_args()
    ours = ours_of(args)
    if not 0 <= args.kill_at <= 1:
        raise SystemExit("--kill-at is a share of the files, from 0 to 1")
    print("ours: %s" % ours)
    if args.fs == "loop":
        loopfs.on_loop(lambda place: measure(ours, place, args), args.loop_gib, args.image_dir)
        return 0
    work = args.work or tempfile.mkdtemp(prefix="zip-stop-")
    os.makedirs(work, exist_ok=True)
    try:
        measure(ours, os.path.abspath(work), args)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    loopfs.run(main)
