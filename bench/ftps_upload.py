#!/usr/bin/env python3
"""Throughput and cost of our FTPS upload against the curl tool, to the same local vsftpd.

Usage: bench/ftps_upload.py [--build BUILD_DIR] [--tool PROGRAM] [--size-mib N] [--rounds N]
                            [--tls implicit|explicit]

Uploads the same file (1 GiB by default) with build/testing/ftptools/zel_ftp_upload (or the
program given by --tool) and with curl, for several rounds. The order alternates from round to
round, and dirty pages are written out (sync) before each run, outside its timing. Prints each
run's throughput, CPU time and peak memory, then the minimum, median and maximum of each side
and the ratios of the medians (ours / curl). Run as root (vsftpd's anonymous user).
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def peak_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_measured(argv):
    """Runs argv; returns (seconds, peak resident KiB, CPU seconds, system CPU seconds).

    The peak is sampled from /proc while the program runs: the rusage of a child started from
    Python would also count the pages of the Python process it was forked from.
    """
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        peak = max(peak, peak_rss_kib(proc.pid))
        time.sleep(0.02)
    seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err}")
    return seconds, peak, usage.ru_utime + usage.ru_stime, usage.ru_stime


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "build"))
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--tls", choices=["implicit", "explicit"], default="explicit")
    ap.add_argument("--tool", help="our upload program, in place of the build's zel_ftp_upload")
    args = ap.parse_args()

    tool = args.tool or os.path.join(args.build, "testing", "ftptools", "zel_ftp_upload")
    if not os.path.exists(tool):
        sys.exit(f"build {tool} first (cmake --build {args.build} --target zel_ftp_upload)")

    work = tempfile.mkdtemp(prefix="ftpsbench-")
    server = None
    try:
        root = os.path.join(work, "root")
        up = os.path.join(root, "up")
        empty = os.path.join(work, "empty")
        os.makedirs(up)
        os.makedirs(empty)
        os.chmod(work, 0o755)
        os.chmod(root, 0o555)
        os.chmod(up, 0o777)
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                       check=True, capture_output=True)
        port = free_port()
        conf = os.path.join(work, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write(f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
no_anon_password=NO
anon_root={root}
ftp_username=ftp
nopriv_user=ftp
secure_chroot_dir={empty}
seccomp_sandbox=NO
pasv_enable=YES
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
implicit_ssl={"YES" if args.tls == "implicit" else "NO"}
rsa_cert_file={cert}
rsa_private_key_file={key}
""")
        server = subprocess.Popen(["vsftpd", conf], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), 0.1).close()
                break
            except OSError:
                time.sleep(0.05)

        data = os.path.join(work, "data.bin")
        chunk = os.urandom(1 << 20)
        with open(data, "wb") as f:
            for _ in range(args.size_mib):
                f.write(chunk)
        size = args.size_mib * (1 << 20)

        ours_cmd = [tool, "127.0.0.1", str(port), "anonymous", "bench@example.com",
                    args.tls, "IGNORE", data, "up/ours.bin"]
        scheme = "ftps" if args.tls == "implicit" else "ftp"
        curl_cmd = ["curl", "-s", "-S", "-k", "--ssl-reqd", "-u", "anonymous:bench@example.com",
                    "-T", data, f"{scheme}://127.0.0.1:{port}/up/curl.bin"]
        commands = {"ours": ours_cmd, "curl": curl_cmd}
        results = {"ours": [], "curl": []}
        gib = args.size_mib / 1024
        for r in range(args.rounds):
            order = ("ours", "curl") if r % 2 == 0 else ("curl", "ours")
            for name in order:
                os.sync()
                seconds, rss, cpu, system = run_measured(commands[name])
                stored = os.path.getsize(os.path.join(up, f"{name}.bin"))
                if stored != size:
                    sys.exit(f"{name}: stored {stored} bytes of {size}")
                mibps = args.size_mib / seconds
                results[name].append((mibps, cpu / gib, system / gib, rss / 1024))
                print(f"round {r + 1} {name:4}: {seconds:7.2f} s  {mibps:8.1f} MiB/s  "
                      f"CPU {cpu:6.2f} s ({cpu / gib:5.2f} s/GiB, system {system / gib:5.2f})  "
                      f"peak RSS {rss / 1024:6.1f} MiB")
                os.remove(os.path.join(up, f"{name}.bin"))
                os.sync()

        def spread(name, index):
            values = [run[index] for run in results[name]]
            return min(values), statistics.median(values), max(values)

        print(f"{args.size_mib} MiB, {args.tls} FTPS, {args.rounds} rounds, order alternating; min / median / max")
        for label, index, unit in (("throughput", 0, "MiB/s"), ("CPU per GiB", 1, "s"), ("system CPU/GiB", 2, "s"),
                                   ("peak RSS", 3, "MiB")):
            for name in ("ours", "curl"):
                low, mid, high = spread(name, index)
                print(f"  {label:14} {name:4}: {low:8.2f} / {mid:8.2f} / {high:8.2f} {unit}")
        ratio_speed = spread("ours", 0)[1] / spread("curl", 0)[1]
        ratio_cpu = spread("ours", 1)[1] / spread("curl", 1)[1]
        print(f"median ratios ours/curl: throughput {ratio_speed:.3f} (goal 1 or more), "
              f"CPU per GiB {ratio_cpu:.3f} (goal 1 or less)")
    finally:
        if server:
            server.terminate()
            server.wait(5)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
