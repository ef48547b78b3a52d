"""What the benchmarks of our extractor's stop and undo share: finding zel_unzip, the folder of old
files that an archive replaces, and the check that an undo gave them back."""
import os
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RECORD = ".zel-extraction"


def add_tool_options(parser):
    parser.add_argument("--build", default=os.environ.get("ZEL_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--ours", default="", help="the zel_unzip to measure (instead of the one of --build)")
    parser.add_argument("--cpus", default="", help="cores to pin the extractions to, as taskset -c takes them")
    parser.add_argument("--fs", choices=["root", "loop"], default="root")
    parser.add_argument("--loop-gib", type=int, default=4, help="size of the loop file system's sparse image")
    parser.add_argument("--image-dir", default="/var/tmp", help="where the loop file system's image lies")


def ours_of(args):
    """The zel_unzip that args name; ends the script with a clear message when it is missing."""
    ours = os.path.abspath(args.ours or os.path.join(args.build, "testing", "zip", "zel_unzip"))
    if not os.access(ours, os.X_OK):
        raise SystemExit("%s is missing: build it (cmake --build BUILD --target zel_unzip) and give --build BUILD "
                         "or --ours PATH" % ours)
    return ours


def pinned(args):
    return ["taskset", "-c", args.cpus] if args.cpus else []


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def placing_order(entries):
    """The entries in the order they are put in place: folder by folder, the folders as the
    archive first names them, each folder's entries in the archive's order."""
    first = {}
    for i, name in enumerate(entries):
        first.setdefault(os.path.dirname(name), i)
    return sorted(entries, key=lambda name: first[os.path.dirname(name)])


def fresh(target, entries):
    """The folder target anew, holding a file of the old contents under each entry's name, made
    folder by folder."""
    if os.path.exists(target):
        subprocess.run(["rm", "-rf", target], check=True)
    made = set()
    for name in placing_order(entries):
        path = os.path.join(target, name)
        folder = os.path.dirname(path)
        if folder not in made:
            os.makedirs(folder, exist_ok=True)
            made.add(folder)
        with open(path, "w") as f:
            f.write("old")


def unchanged(target, entries):
    """What is wrong with the folder, when it does not hold the old files and nothing of an
    extraction's own; "" when it does."""
    changed = [name for name in entries if read(os.path.join(target, name)) != "old"]
    own = [os.path.join(folder, name) for folder, _, files in os.walk(target)
           for name in files if name.lower().startswith(".zel-")]
    problems = []
    if changed:
        problems.append("%d files not old (%s)" % (len(changed), changed[0]))
    if own:
        problems.append("%d of the extraction's own files left (%s)" % (len(own), own[0]))
    return "; ".join(problems)


def start_until(command, marker):
    """Starts an extraction and returns it once the marker file holds its new contents; None,
    with the ended process's exit code, when it ends before."""
    process = subprocess.Popen(command, stderr=subprocess.DEVNULL)
    while read(marker) != "new":
        if process.poll() is not None:
            return None, process.returncode
        time.sleep(0.0005)
    return process, None


def kill_at(command, marker):
    """Kills an extraction (SIGKILL) once the marker file holds its new contents; the exit code
    when it ended before (None when it was killed)."""
    process, code = start_until(command, marker)
    if process is None:
        return code
    process.kill()
    process.wait()
    return None


def remove(path):
    if os.path.exists(path):
        shutil.rmtree(path, ignore_errors=True)
