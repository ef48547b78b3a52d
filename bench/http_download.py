#!/usr/bin/env python3
"""Fetches one 1 GiB file from a local HTTP server with our HTTP layer (zel_http_fetch, progress
events on) and with the curl tool, several rounds each, and prints the minimum, median and maximum
throughput and CPU time of each side, the ratio of the medians (ours / curl; 1 or more is as fast)
and our peak resident memory.

  python3 bench/http_download.py [--rounds N] [--work DIR] [--build DIR] [--size-mib N]

The server is a small Python server on 127.0.0.1 that sends the file with sendfile, so that it is
not the slow end. The file of random bytes is made once in the work folder and reused; both
clients write their copy into the same folder. The order of the two alternates from round to
round, and dirty pages are written out (sync) before each run, outside its timing.
"""
import argparse
import http.server
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def make_source(work, size_mib):
    source = os.path.join(work, "source-%d.bin" % size_mib)
    if not os.path.exists(source) or os.path.getsize(source) != size_mib << 20:
        with open(source + ".tmp", "wb") as f:
            for _ in range(size_mib):
                f.write(os.urandom(1 << 20))
        os.replace(source + ".tmp", source)
    return source


def start_server(source):
    size = os.path.getsize(source)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            with open(source, "rb") as f:
                self.connection.sendfile(f)
            self.close_connection = True

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def timed(command, out):
    """Runs command; returns (seconds, CPU seconds, its output). The copy is removed afterwards."""
    if os.path.exists(out):
        os.remove(out)
    os.sync()
    started = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    took = time.perf_counter() - started
    process.stdout.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed" % command[0])
    os.remove(out)
    os.sync()
    return took, usage.ru_utime + usage.ru_stime, output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default="/tmp/zel-bench-http")
    parser.add_argument("--build", default=os.environ.get("ZEL_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--size-mib", type=int, default=1024)
    args = parser.parse_args()

    subprocess.run(["cmake", "--build", args.build, "--target", "zel_http_fetch"], check=True,
                   stdout=subprocess.DEVNULL)
    ours_tool = os.path.join(args.build, "testing", "http", "zel_http_fetch")
    os.makedirs(args.work, exist_ok=True)
    source = make_source(args.work, args.size_mib)
    server = start_server(source)
    url = "http://127.0.0.1:%d/source.bin" % server.server_address[1]
    out = os.path.join(args.work, "copy.bin")

    commands = {"ours": [ours_tool, url, out], "curl": ["curl", "-s", "-o", out, url]}
    runs = {"ours": [], "curl": []}
    peaks = []
    for r in range(args.rounds):
        for name in (("ours", "curl") if r % 2 == 0 else ("curl", "ours")):
            took, cpu, report = timed(commands[name], out)
            runs[name].append((args.size_mib / took, cpu))
            if name == "ours":
                peaks.append(int(re.search(r"peak_rss_kib=(\d+)", report).group(1)))
            print("round %d %-4s: %6.2f s  %7.0f MiB/s  CPU %5.2f s" % (r + 1, name, took, args.size_mib / took, cpu))
    server.shutdown()

    def spread(name, index):
        values = [run[index] for run in runs[name]]
        return min(values), statistics.median(values), max(values)

    print("file: %d MiB from %s, %d rounds, order alternating; min / median / max" % (args.size_mib, url, args.rounds))
    for label, index, unit in (("throughput", 0, "MiB/s"), ("CPU", 1, "s")):
        for name in ("ours", "curl"):
            print("  %-10s %-4s: %8.2f / %8.2f / %8.2f %s" % ((label, name) + spread(name, index) + (unit,)))
    ratio = spread("ours", 0)[1] / spread("curl", 0)[1]
    print("median throughput ratio zel_http_fetch/curl: %.2f (goal: 0.95 or more)" % ratio)
    print("median CPU ratio zel_http_fetch/curl: %.2f" % (spread("ours", 1)[1] / spread("curl", 1)[1]))
    print("zel_http_fetch peak resident memory: %.1f MiB (goal: under 64 MiB)" % (max(peaks) / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
