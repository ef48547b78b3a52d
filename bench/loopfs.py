"""A scratch ext4 file system on a loop device, for the benchmarks that time file work as a
desktop's disk sees it. The root file system of our build machines is mounted with discard, which
makes every unlink slow; desktops mount ext4 without it. So the image is mounted with nodiscard.

    import loopfs
    loopfs.end_on_sigterm()
    try:
        with loopfs.mounted(size_gib=4) as folder:
            ...  # work under folder
    except loopfs.Unavailable as e:
        print("skipped:", e)

or, the same said once: loopfs.on_loop(work, size_gib=4) calls work(folder), and
loopfs.run(main) runs a script's main with SIGTERM and Ctrl-C ending it cleanly.

The image is a sparse file (under /var/tmp unless told), made with its inode tables and journal
written at once (no lazy initialisation running in the background while we measure), attached
to a free loop device with direct I/O (the image's pages are not cached twice) and mounted in a
folder beside it. Leaving the with block, by its end, an exception or Ctrl-C, unmounts the file
system, detaches the loop device that we attached, and removes the image. Needs root.
"""
import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Unavailable(Exception):
    """The loop file system cannot be had here (not root, a tool missing, mount refused)."""


def _ended_by_sigterm(signum, frame):
    raise KeyboardInterrupt("SIGTERM")


def end_on_sigterm():
    """Makes SIGTERM end the script as Ctrl-C does, so that the clean-up of mounted() runs."""
    signal.signal(signal.SIGTERM, _ended_by_sigterm)


def _run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise Unavailable("%s failed (exit %d): %s" % (" ".join(command), result.returncode, result.stderr.strip()))
    return result.stdout.strip()


def options(folder):
    """The mount options of the file system mounted at folder, as /proc/mounts gives them."""
    folder = os.path.realpath(folder)
    with open("/proc/mounts") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 4 and fields[1] == folder:
                return fields[3]
    return ""


def options_of(path):
    """The mount options of the file system that holds path."""
    path = os.path.realpath(path)
    while not os.path.ismount(path):
        path = os.path.dirname(path)
    return options(path)


def _unmount(folder):
    for attempt in range(10):
        if subprocess.run(["umount", folder], stderr=subprocess.DEVNULL).returncode == 0:
            return True
        time.sleep(0.2)
    # Something still works in it: detach it from the tree; it goes when that ends.
    subprocess.run(["umount", "-l", folder])
    print("loopfs: %s was busy; unmounted lazily" % folder)
    return False


@contextlib.contextmanager
def mounted(size_gib=4, image_dir="/var/tmp", inodes=None):
    """Yields the folder of a fresh ext4 file system of size_gib GiB, mounted without discard;
    inodes, when given, is the number of inodes to make it with. Raises Unavailable before
    yielding when it cannot be had."""
    if os.geteuid() != 0:
        raise Unavailable("a loop file system needs root (losetup, mount); run the script as root")
    for tool in ("losetup", "mkfs.ext4", "mount", "umount"):
        if not shutil.which(tool):
            raise Unavailable("%s is missing (packages mount, e2fsprogs)" % tool)
    scratch = tempfile.mkdtemp(prefix="zel-loopfs-", dir=image_dir)
    image = os.path.join(scratch, "fs.img")
    folder = os.path.join(scratch, "mnt")
    device = None
    is_mounted = False
    try:
        with open(image, "wb") as f:
            f.truncate(size_gib << 30)
        _run(["mkfs.ext4", "-q", "-F", "-E", "nodiscard,lazy_itable_init=0,lazy_journal_init=0"]
             + (["-N", str(inodes)] if inodes else []) + [image])
        try:
            device = _run(["losetup", "--find", "--show", "--direct-io=on", image])
        except Unavailable:
            device = _run(["losetup", "--find", "--show", image])
        os.mkdir(folder)
        _run(["mount", "-t", "ext4", "-o", "nodiscard", device, folder])
        is_mounted = True
        yield folder
    finally:
        if is_mounted:
            _unmount(folder)
        if device:
            # Only the device that we attached; when it is still busy, it goes once free.
            subprocess.run(["losetup", "-d", device])
        shutil.rmtree(scratch, ignore_errors=True)


def on_loop(work, size_gib=4, image_dir="/var/tmp", inodes=None):
    """Calls work(folder) on a loop file system made by mounted(); when none can be had, says so
    and skips it. Whether work ran."""
    try:
        with mounted(size_gib, image_dir, inodes) as folder:
            work(folder)
    except Unavailable as e:
        print("loop file system skipped: %s" % e)
        return False
    return True


def run(main):
    """Exits with main()'s code; SIGTERM ends it as Ctrl-C does, with the mounts cleaned up."""
    end_on_sigterm()
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        print("interrupted")
        sys.exit(130)
