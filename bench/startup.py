#!/usr/bin/env python3
"""Times the start of the wizard `Setup` to its first shown window against the smallest Qt
Widgets program that shows one (zel_minimal_window), both on the same Xvfb display, several
rounds each, and prints the minimum, median and maximum milliseconds of each side and the ratio
of the medians (Setup / minimal; the goal is 1.5 at most).

  python3 bench/startup.py [--rounds N] [--build DIR]

A window counts as shown when the X server maps it (zel_xwatch waits for that); the program is
then ended. Setup starts from a copy of the demo distribution, with "/NODELETE" so that the copy
stays for the next round, and with a user hive of its own. The order of the two alternates from
round to round, and one unmeasured start of each warms the file cache first.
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
TITLES = {"setup": "Zelcora Setup", "minimal": "Minimal Widgets Window"}


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    if not display:
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display


def shown_ms(xwatch, title, program, env):
    out = subprocess.run([xwatch, "--title", title, "--timeout", "60", "--"] + program, env=env,
                         capture_output=True, text=True)
    match = re.search(r"shown_ms=(\d+)", out.stdout)
    if out.returncode != 0 or not match:
        sys.exit("zel_xwatch failed for %s: %s" % (title, out.stderr.strip()))
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    xwatch = os.path.join(build, "testing/xwindow/zel_xwatch")
    minimal = os.path.join(build, "testing/xwindow/zel_minimal_window")
    for tool in (xwatch, minimal, os.path.join(build, "bin/Setup")):
        if not os.path.exists(tool):
            sys.exit("missing %s: build the targets Setup, zel_xwatch and zel_minimal_window first" % tool)

    work = tempfile.mkdtemp(prefix="zel-startup-")
    xvfb = None
    try:
        dist = os.path.join(work, "dist")
        os.makedirs(dist)
        demo = os.path.join(ROOT, "demo")
        for name in os.listdir(demo):
            if os.path.isfile(os.path.join(demo, name)):
                shutil.copy(os.path.join(demo, name), dist)
        shutil.copy(os.path.join(build, "bin/Setup"), dist)
        programs = {"setup": [os.path.join(dist, "Setup"), "/NODELETE"], "minimal": [minimal]}

        xvfb, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        for side in programs:
            shown_ms(xwatch, TITLES[side], programs[side], env)
        times = {"setup": [], "minimal": []}
        for round_ in range(args.rounds):
            order = ["setup", "minimal"] if round_ % 2 == 0 else ["minimal", "setup"]
            for side in order:
                times[side].append(shown_ms(xwatch, TITLES[side], programs[side], env))
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    for side in ("setup", "minimal"):
        t = times[side]
        print("%-8s first window shown after min %5d ms  median %5d ms  max %5d ms  (%d rounds)"
              % (side, min(t), statistics.median(t), max(t), len(t)))
    ratio = statistics.median(times["setup"]) / statistics.median(times["minimal"])
    print("ratio setup/minimal (medians): %.2f  (goal: 1.5 at most)" % ratio)


if __name__ == "__main__":
    main()
