#!/usr/bin/env python3
"""Times the wizard reading a "Setup.ini" of many items and showing them in its component trees
(zel_items_bench: from the creation of the forms to the shown window), for catalogues of 1,000
to 9,999 items and an empty one, several runs each in fresh processes, and prints per size the
minimum and median seconds, the cost per item above the empty catalogue, and the growth against
1,000 items beside the growth of the catalogue (equal when the time grows linearly). Goals: under
0.3 s at 9,999 items, and linear (the cost per item no higher at 9,999 than at 1,000).

  python3 bench/setup_ini_items.py [--runs N] [--build DIR] [--instructions]

--instructions also counts the instructions of one run per size under valgrind's callgrind,
which a loaded machine does not disturb, and prints the instructions per item above the empty
catalogue.

The catalogue mixes the kinds as a large distribution would: suites of IBM i products, IBM i
products (every one in a suite), PC components, manuals and readme files. The forms draw on
Qt's offscreen platform; the user hive is a temporary one.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIZES = (1000, 2500, 5000, 7500, 9999)
EMPTY = 0
SUITE_SIZE = 20


def setup_ini(count, ibm_i_only=False):
    """Section Setup and `count` items: per 100 items 2 suites, 40 IBM i products, 20 PC
    components, 19 manuals and 19 readme files; or IBM i products only."""
    kinds = []
    for i in range(count):
        if ibm_i_only:
            kinds.append("sysiSeries")
            continue
        slot = i % 100
        if slot < 2:
            kinds.append("sysSuite")
        elif slot < 42:
            kinds.append("sysiSeries")
        elif slot < 62:
            kinds.append("sysPC")
        elif slot < 81:
            kinds.append("sysManual")
        else:
            kinds.append("sysReadme")
    lines = ["[Setup]", "Product=Zelcora Benchmark Suite", "Install=CALL ZELINST/INSTALL", "CDBrowser=0",
             "CDCreated=2026-12-01T09:00:00", "Components=%d" % count, "Comments=Many items.", "DownloadFiles=0",
             "", "[Components]"]
    products = []
    for n, kind in enumerate(kinds, start=1):
        if kind == "sysiSeries":
            products.append("ZP%05d" % n)
    suite_members = iter([products[i:i + SUITE_SIZE] for i in range(0, len(products), SUITE_SIZE)])
    for n, kind in enumerate(kinds, start=1):
        if kind == "sysSuite":
            members = next(suite_members, [])
            item = ("Suite %d" % n, " ".join(members), "SUITE%05d" % n, "")
        elif kind == "sysiSeries":
            item = ("IBM i Product %d" % n, "ZP%05d" % n, "ZP%05d" % n, "ZELLIB")
        elif kind == "sysPC":
            item = ("PC Component %d" % n, "pc%05d.sh" % n, "PC%05d" % n, "")
        elif kind == "sysManual":
            item = ("Manual %d" % n, "manual%05d.pdf" % n, "", "")
        else:
            item = ("Readme %d" % n, "readme%05d.txt" % n, "", "")
        name, file_name, ref, lib = item
        lines += ["Cmp%d=%s" % (n, name), "Tpe%d=%s" % (n, kind), "Lib%d=%s" % (n, lib), "Fil%d=%s" % (n, file_name),
                  "Ref%d=%s" % (n, ref)]
    return "\r\n".join(lines) + "\r\n"


def run_once(tool, folder, env):
    out = subprocess.run([tool, folder], env=env, capture_output=True, text=True)
    match = re.search(r"seconds=([0-9.]+) items=(\d+)", out.stdout)
    if out.returncode != 0 or not match:
        sys.exit("zel_items_bench failed: %s" % out.stderr.strip())
    return float(match.group(1)), int(match.group(2))


def instructions(tool, folder, env):
    """The instructions of one whole run, counted by callgrind."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", tool, folder], env=env,
                         capture_output=True, text=True)
    match = re.search(r"Collected : (\d+)", out.stderr)
    if out.returncode != 0 or not match:
        sys.exit("callgrind failed: %s" % out.stderr.strip()[-2000:])
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--instructions", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tool = os.path.join(build, "testing/wizardbench/zel_items_bench")
    setup = os.path.join(build, "bin/Setup")
    for path in (tool, setup):
        if not os.path.exists(path):
            sys.exit("missing %s: build the targets Setup and zel_items_bench first" % path)
    if args.instructions and not shutil.which("valgrind"):
        sys.exit("--instructions needs valgrind")

    work = tempfile.mkdtemp(prefix="zel-items-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
    results = {}
    counted = {}
    try:
        for count in (EMPTY,) + SIZES:
            folder = os.path.join(work, "dist-%d" % count)
            os.makedirs(folder)
            with open(os.path.join(folder, "Setup.ini"), "w", encoding="utf-8", newline="") as f:
                f.write(setup_ini(count))
            shutil.copy(os.path.join(ROOT, "demo/LicensUS.rtf"), folder)
            os.symlink(setup, os.path.join(folder, "Setup"))
            run_once(tool, folder, env)  # warms the file cache
            runs = [run_once(tool, folder, env) for _ in range(args.runs)]
            results[count] = ([t for t, _ in runs], runs[0][1])
            if args.instructions:
                counted[count] = instructions(tool, folder, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    empty = statistics.median(results[EMPTY][0])
    base = statistics.median(results[SIZES[0]][0])
    print("%6s %6s %9s %9s %13s %8s %10s%s" % ("items", "rows", "min s", "median s", "per item", "growth", "linear is",
                                              "  instructions/item" if args.instructions else ""))
    for count in (EMPTY,) + SIZES:
        times, rows = results[count]
        median = statistics.median(times)
        line = "%6d %6d %9.4f %9.4f" % (count, rows, min(times), median)
        if count:
            line += " %10.1f us %8.2f %10.2f" % ((median - empty) / count * 1e6, median / base, count / SIZES[0])
            if args.instructions:
                line += "  %18.0f" % ((counted[count] - counted[EMPTY]) / count)
        print(line)
    last = statistics.median(results[SIZES[-1]][0])
    print("9,999 items: median %.3f s (goal: under 0.3 s); growth 1,000 -> 9,999: %.2f for %.2f times the items"
          % (last, last / base, SIZES[-1] / SIZES[0]))
    print("cost per item above the empty catalogue: %.1f us at 1,000, %.1f us at 9,999 (goal: no higher at 9,999)"
          % ((base - empty) / SIZES[0] * 1e6, (last - empty) / SIZES[-1] * 1e6))
    if args.instructions:
        print("instructions per item above the empty catalogue: %.0f at 1,000, %.0f at 9,999"
              % ((counted[SIZES[0]] - counted[EMPTY]) / SIZES[0], (counted[SIZES[-1]] - counted[EMPTY]) / SIZES[-1]))


if __name__ == "__main__":
    main()
