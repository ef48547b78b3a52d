#!/usr/bin/env python3
"""Times the wizard with licences "LicensUS.rtf" of growing size (zel_licence_bench: the window
shown after the forms' creation, which reads the licence; then the licence page shown; then the
licence box scrolled to its end) and prints per licence the median seconds of each step, the
peak resident memory of the process and whether the licence could be accepted, beside the same
figures for the demo licence (the ratio is the window's time against the demo's). Goal: whatever
the licence, the window within 3 s and the peak under 300 MiB; a licence too large to show
promptly is refused.

  python3 bench/licence_size.py [--runs N] [--build DIR] [--sizes MB,MB,...]

Three kinds of licence text, each written to the size asked for:
  text        paragraphs of about 600 characters with a few bold and coloured words, as a
              licence reads;
  paragraphs  a short numbered clause per paragraph (many paragraphs for the size);
  formats     a change of format every few characters (many runs of text for the size).
The forms draw on Qt's offscreen platform; the user hive is a temporary one.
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
SIZES_MB = (0.25, 0.5, 1, 2, 4, 8, 30)
HEADER = (b"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}}"
          b"{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
          b"\\viewkind4\\uc1\\pard\\qc\\b\\fs28 Zelcora Software Licence Agreement\\b0\\fs20\\par\r\n")
WORDS = (b"licence software agreement party terms use copy install the of and to any "
         b"product rights warranty licensee Zelcora shall may not in").split()


def paragraph(kind, n):
    if kind == "paragraphs":
        return b"\\pard Clause %d.\\par\r\n" % n
    if kind == "formats":
        parts = []
        for i in range(40):
            word = WORDS[(n + i) % len(WORDS)]
            parts.append(b"{\\b %s}" % word if i % 2 else b"{\\i %s }" % word)
        return b"\\pard " + b"".join(parts) + b"\\par\r\n"
    words = []
    for i in range(100):
        word = WORDS[(n * 7 + i) % len(WORDS)]
        if i % 37 == 5:
            word = b"{\\b " + word + b"}"
        elif i % 53 == 11:
            word = b"\\cf2 " + word + b"\\cf1 "
        words.append(word)
    return b"\\pard\\qj %d. " % n + b" ".join(words) + b"\\par\r\n"


def write_licence(path, kind, size):
    """A licence of `kind` of at most `size` bytes and less than a paragraph short of it, written
    in pieces."""
    end = b"}\r\n"
    with open(path, "wb") as f:
        f.write(HEADER)
        written = len(HEADER) + len(end)
        n = 1
        chunk = []
        while True:
            p = paragraph(kind, n)
            if written + len(p) > size:
                break
            chunk.append(p)
            written += len(p)
            n += 1
            if len(chunk) >= 1000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        f.write(end)


def run_once(tool, folder, env):
    out = subprocess.run([tool, folder], env=env, capture_output=True, text=True, timeout=600)
    match = re.search(r"window=([\d.]+) page=([\d.]+) end=([\d.]+) peak_mib=([\d.]+) accepted=(\d)", out.stdout)
    if out.returncode != 0 or not match:
        sys.exit("zel_licence_bench failed: %s %s" % (out.stdout.strip(), out.stderr.strip()))
    return [float(match.group(i)) for i in range(1, 5)] + [match.group(5) == "1"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sizes", default=",".join(str(s) for s in SIZES_MB), help="licence sizes in MB")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tool = os.path.join(build, "testing/wizardbench/zel_licence_bench")
    setup = os.path.join(build, "bin/Setup")
    for path in (tool, setup):
        if not os.path.exists(path):
            sys.exit("missing %s: build the targets Setup and zel_licence_bench first" % path)
    sizes = [float(s) for s in args.sizes.split(",")]

    work = tempfile.mkdtemp(prefix="zel-licence-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
    folder = os.path.join(work, "dist")
    os.makedirs(folder)
    shutil.copy(os.path.join(ROOT, "demo/Setup.ini"), folder)
    os.symlink(setup, os.path.join(folder, "Setup"))
    licence = os.path.join(folder, "LicensUS.rtf")
    rows = []
    try:
        cases = [("demo", None)] + [(kind, mb) for mb in sizes for kind in ("text", "paragraphs", "formats")]
        for kind, mb in cases:
            if mb is None:
                shutil.copy(os.path.join(ROOT, "demo/LicensUS.rtf"), licence)
            else:
                write_licence(licence, kind, int(mb * 1024 * 1024))
            run_once(tool, folder, env)  # warms the file cache
            runs = [run_once(tool, folder, env) for _ in range(args.runs)]
            medians = [statistics.median(r[i] for r in runs) for i in range(4)]
            rows.append((kind, os.path.getsize(licence), medians, runs[0][4]))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    demo_window = rows[0][2][0]
    print("%-10s %9s %9s %9s %9s %9s %9s %9s" % ("licence", "MB", "window s", "ratio", "page s", "end s", "peak MiB",
                                                   "accepted"))
    for kind, size, (window, page, end, peak), accepted in rows:
        print("%-10s %9.2f %9.3f %9.2f %9.3f %9.3f %9.1f %9s" % (kind, size / 1048576.0, window, window / demo_window,
                                                               page, end, peak, "yes" if accepted else "no"))
    worst_window = max(r[2][0] for r in rows)
    worst_peak = max(r[2][3] for r in rows)
    print("slowest window %.3f s (goal: within 3 s); highest peak %.1f MiB (goal: under 300 MiB)"
          % (worst_window, worst_peak))


if __name__ == "__main__":
    main()
