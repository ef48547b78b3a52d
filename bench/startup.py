#!/usr/bin/env python3
"""Times the start of the wizard `Setup` against the smallest Qt Widgets program that shows a
window (zel_minimal_window), and the start of `Setup` from distributions of many IBM i items
against its start from the demo distribution, all on the same Xvfb display, several rounds each.
Prints per side the milliseconds to the first window shown and to its settled first paint
(minimum, median, maximum), and the ratios of the medians:

- Setup / minimal window, first window shown (goal: 1.5 at most);
- Setup with 9,999 items / Setup with the demo, settled first paint (goal: 2.0 at most), and
  the cost per item at each size above a catalogue of no items (goal: no higher at 9,999 than
  at 1,000).

  python3 bench/startup.py [--rounds N] [--build DIR] [--items N [N ...]] [--cpus LIST] [--instructions]

A window counts as shown when the X server maps it, and its first paint as settled when its
picture holds still and the program has answered a ping sent after the last change (zel_xwatch
--settled); the program is then ended. Setup starts from copies of the demo distribution, with
"/NODELETE" so that the copies stay for the next round, and with a user hive of its own; a
distribution of N items is the demo's with a "Setup.ini" of N IBM i products (and one of 0 items
is timed as well). The order of the
sides rotates from round to round, and one unmeasured start of each warms the file cache first.
--cpus runs the display and the programs on those processors only (taskset), away from the
load of other work; --items 0 leaves the item sizes out. --instructions also counts, once per
side of Setup, the instructions from its start to its settled first paint under valgrind's
callgrind, which a loaded machine does not disturb, and prints the same ratio and costs in
instructions.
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
sys.path.insert(0, HERE)
import setup_ini_items  # noqa: E402

TITLES = {"setup": "Zelcora Setup", "minimal": "Minimal Widgets Window"}


def start_xvfb(pin):
    read, write = os.pipe()
    xvfb = subprocess.Popen(pin + ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    if not display:
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display


def start_ms(xwatch, title, program, env, pin):
    """Milliseconds from the start to the first window shown and to its settled first paint."""
    out = subprocess.run(pin + [xwatch, "--title", title, "--settled", "--timeout", "60", "--"] + program, env=env,
                         capture_output=True, text=True)
    shown = re.search(r"shown_ms=(\d+)", out.stdout)
    settled = re.search(r"settled_ms=(\d+)", out.stdout)
    if out.returncode != 0 or not shown or not settled:
        sys.exit("zel_xwatch failed for %s: %s" % (" ".join(program), out.stderr.strip()))
    return int(shown.group(1)), int(settled.group(1))


def instructions(xwatch, title, program, env, pin):
    """The instructions of the program from its start to its settled first paint, counted by
    callgrind (the program is ended there)."""
    out = subprocess.run(pin + [xwatch, "--title", title, "--settled", "--timeout", "600", "--", "valgrind",
                                "--tool=callgrind", "--callgrind-out-file=/dev/null"] + program, env=env,
                         capture_output=True, text=True)
    # The program's own count; a process that it forks without a new program counts apart.
    command = re.search(r"==(\d+)== Command:", out.stderr)
    collected = command and re.search(r"==%s== Collected : (\d+)" % command.group(1), out.stderr)
    if not collected:
        sys.exit("callgrind failed for %s: %s" % (" ".join(program), out.stderr.strip()[-2000:]))
    return int(collected.group(1))


def copy_demo(build, folder):
    os.makedirs(folder)
    demo = os.path.join(ROOT, "demo")
    for name in os.listdir(demo):
        if os.path.isfile(os.path.join(demo, name)):
            shutil.copy(os.path.join(demo, name), folder)
    shutil.copy(os.path.join(build, "bin/Setup"), folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--items", type=int, nargs="+", default=[1000, 9999])
    parser.add_argument("--cpus", help="processors to run on, as taskset takes them (2,3 or 4-7)")
    parser.add_argument("--instructions", action="store_true")
    args = parser.parse_args()
    if args.instructions and not shutil.which("valgrind"):
        sys.exit("--instructions needs valgrind")
    build = os.path.abspath(args.build)
    sizes = sorted(n for n in set(args.items) if n > 0)
    if sizes:
        sizes.insert(0, 0)
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    xwatch = os.path.join(build, "testing/xwindow/zel_xwatch")
    minimal = os.path.join(build, "testing/xwindow/zel_minimal_window")
    for tool in (xwatch, minimal, os.path.join(build, "bin/Setup")):
        if not os.path.exists(tool):
            sys.exit("missing %s: build the targets Setup, zel_xwatch and zel_minimal_window first" % tool)

    work = tempfile.mkdtemp(prefix="zel-startup-")
    xvfb = None
    try:
        programs = {"minimal": (TITLES["minimal"], [minimal])}
        copy_demo(build, os.path.join(work, "demo"))
        programs["demo"] = (TITLES["setup"], [os.path.join(work, "demo", "Setup"), "/NODELETE"])
        for count in sizes:
            folder = os.path.join(work, "items-%d" % count)
            copy_demo(build, folder)
            with open(os.path.join(folder, "Setup.ini"), "w", encoding="utf-8", newline="") as f:
                f.write(setup_ini_items.setup_ini(count, ibm_i_only=True))
            programs[count] = (TITLES["setup"], [os.path.join(folder, "Setup"), "/NODELETE"])

        xvfb, display = start_xvfb(pin)
        env = dict(os.environ, DISPLAY=display, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        sides = list(programs)
        for side in sides:
            start_ms(xwatch, programs[side][0], programs[side][1], env, pin)
        times = {side: [] for side in sides}
        for round_ in range(args.rounds):
            shift = round_ % len(sides)
            for side in sides[shift:] + sides[:shift]:
                times[side].append(start_ms(xwatch, programs[side][0], programs[side][1], env, pin))
        counted = {}
        if args.instructions:
            for side in sides:
                if side != "minimal":
                    counted[side] = instructions(xwatch, programs[side][0], programs[side][1], env, pin)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    def median(side, which):
        return statistics.median(t[which] for t in times[side])

    print("%-12s %25s   %25s" % ("", "first window shown (ms)", "settled first paint (ms)"))
    print("%-12s %7s %8s %8s   %7s %8s %8s" % ("side", "min", "median", "max", "min", "median", "max"))
    for side in sides:
        shown = [t[0] for t in times[side]]
        settled = [t[1] for t in times[side]]
        name = side if isinstance(side, str) else "%d items" % side
        print("%-12s %7d %8d %8d   %7d %8d %8d" % (name, min(shown), statistics.median(shown), max(shown), min(settled),
                                                   statistics.median(settled), max(settled)))
    print("%d rounds%s" % (args.rounds, ", on processors " + args.cpus if args.cpus else ""))
    print("ratio setup/minimal, first window shown (medians): %.2f  (goal: 1.5 at most)"
          % (median("demo", 0) / median("minimal", 0)))
    print("ratio setup/minimal, settled first paint (medians): %.2f" % (median("demo", 1) / median("minimal", 1)))
    for count in sizes[1:]:
        print("%5d items: ratio to the demo, settled first paint (medians): %.2f%s; cost per item above 0 items: %.1f us"
              % (count, median(count, 1) / median("demo", 1), "  (goal: 2.0 at most)" if count == 9999 else "",
                 (median(count, 1) - median(0, 1)) / count * 1000))
    if counted:
        print("instructions to the settled first paint: %s"
              % ", ".join("%s %d" % (side if isinstance(side, str) else "%d items" % side, counted[side])
                          for side in counted))
        for count in sizes[1:]:
            print("%5d items: ratio to the demo in instructions: %.2f; instructions per item above 0 items: %.0f"
                  % (count, counted[count] / counted["demo"], (counted[count] - counted[0]) / count))


if __name__ == "__main__":
    main()
