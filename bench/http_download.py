#!/usr/bin/env python3
"""Fetches one 1 GiB file from a local HTTP server with our HTTP layer (zel_http_fetch, progress
events on) and with the curl tool, several rounds each, and prints the throughput ratio
(ours / curl; 1 or more is as fast) and our peak resident memory.

  python3 bench/http_download.py [--rounds N] [--work DIR] [--build DIR] [--size-mib N]

The server is a small Python server on 127.0.0.1 that sends the file with sendfile, so that it is
not the slow end. The file of random bytes is made once in the work folder and reused; both
clients write their copy into the same folder.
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
    if os.path.exists(out):
        os.remove(out)
    started = time.perf_counter()
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True)
    took = time.perf_counter() - started
    os.remove(out)
    return took, result.stdout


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

    ours, theirs, peaks = [], [], []
    for _ in range(args.rounds):
        took, report = timed([ours_tool, url, out], out)
        ours.append(took)
        peaks.append(int(re.search(r"peak_rss_kib=(\d+)", report).group(1)))
        took, _ = timed(["curl", "-s", "-o", out, url], out)
        theirs.append(took)
    server.shutdown()

    mib = args.size_mib
    print("file: %d MiB from %s" % (mib, url))
    print("zel_http_fetch MiB/s: %s" % " ".join("%.0f" % (mib / t) for t in ours))
    print("curl           MiB/s: %s" % " ".join("%.0f" % (mib / t) for t in theirs))
    ratio = statistics.median(theirs) / statistics.median(ours)
    print("median throughput ratio zel_http_fetch/curl: %.2f (goal: 0.95 or more)" % ratio)
    print("zel_http_fetch peak resident memory: %.1f MiB (goal: under 64 MiB)" % (max(peaks) / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
