#!/usr/bin/env python3
"""How soon an extraction ends after a stop, while it replaces many files (its own undo) and while
it undoes an earlier extraction whose process was killed (the undo of a dead run). Our
command-line extractor (zel_unzip) stops on SIGINT as the wizard's cancel stops the worker.

  python3 bench/zip_stop.py [--files N] [--folders N] [--rounds N] [--work DIR] [--build DIR]

Each round makes a folder of --files small files (20,000 unless told) in --folders sub-folders
(1 unless told), and an archive that replaces them all; then:
- own undo: starts the extraction, sends SIGINT once half of the files are in place, and times
  its end from the signal; the folder must hold the old files again;
- dead undo: kills an extraction with SIGKILL once half of the files are in place, starts a new
  one, sends SIGINT 5 ms later, and times its end; then lets a third extraction finish the undo
  and times it whole.
Prints the minimum, median and maximum of each.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def names(files, folders):
    return ["d%d/f%d.txt" % (i % folders, i) if folders > 1 else "f%d.txt" % i for i in range(files)]


def fresh(target, entries):
    shutil.rmtree(target, ignore_errors=True)
    for name in entries:
        path = os.path.join(target, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("old")


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def start_until_half(ours, archive, target, marker):
    process = subprocess.Popen([ours, archive, target], stderr=subprocess.DEVNULL)
    while read(marker) != "new":
        if process.poll() is not None:
            raise SystemExit("the extraction ended before half of its files were in place")
        time.sleep(0.0005)
    return process


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--folders", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default=None)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    ours = os.path.join(args.build, "testing", "zip", "zel_unzip")
    if not os.path.exists(ours):
        raise SystemExit("build zel_unzip first (cmake --build build --target zel_unzip)")
    work = args.work or tempfile.mkdtemp(prefix="zip-stop-")
    entries = names(args.files, args.folders)
    archive = os.path.join(work, "replace.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for name in entries:
            z.writestr(name, "new")
    other = os.path.join(work, "other.zip")
    with zipfile.ZipFile(other, "w") as z:
        z.writestr("other.txt", "other")
    target = os.path.join(work, "T")
    marker = os.path.join(target, entries[len(entries) // 2])
    own, dead_stop, dead_whole = [], [], []
    for _ in range(args.rounds):
        fresh(target, entries)
        process = start_until_half(ours, archive, target, marker)
        asked = time.monotonic()
        process.send_signal(signal.SIGINT)
        process.wait()
        own.append(time.monotonic() - asked)
        if read(marker) != "old" or any(n.endswith(".new") or n.endswith(".old") for n in os.listdir(os.path.dirname(marker))):
            raise SystemExit("the stopped extraction left the folder changed")

        fresh(target, entries)
        process = start_until_half(ours, archive, target, marker)
        process.kill()
        process.wait()
        process = subprocess.Popen([ours, other, target], stderr=subprocess.DEVNULL)
        time.sleep(0.005)
        asked = time.monotonic()
        process.send_signal(signal.SIGINT)
        process.wait()
        dead_stop.append(time.monotonic() - asked)
        started = time.monotonic()
        subprocess.run([ours, other, target], check=True, stderr=subprocess.DEVNULL)
        dead_whole.append(time.monotonic() - started)
        if read(marker) != "old":
            raise SystemExit("the undo of the killed extraction did not give the old files back")
    for label, values in (("own undo, after the stop", own), ("dead undo, after the stop", dead_stop),
                          ("dead undo, whole", dead_whole)):
        print("%-28s min %.3f s  median %.3f s  max %.3f s" % (label, min(values), statistics.median(values), max(values)))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
