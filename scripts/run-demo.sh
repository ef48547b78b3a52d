#!/usr/bin/env bash
# Builds the wizard and starts it from a fresh copy of a demo distribution folder, beside a
# simulated IBM i host on 127.0.0.1 that speaks FTPS.
#
#   run-demo.sh [--download] [arguments for Setup...]
#
# Without --download the distribution is the local folder demo/: its files lie beside the
# program. With --download it is demo/download/: its "Setup.ini" names a web server on this
# machine (started here, serving the same files, the IBM i ones as zip archives) under this
# build's key, and the wizard downloads what the user chooses.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$here/build}"
download=0
if [ "${1:-}" = "--download" ]; then
  download=1
  shift
fi

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Setup ibmi_host http_test_server zel_web_data

pids=()
outs=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "${outs[@]}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts a test server in the background; its first output line is "PORT <n>". Sets
# server_port to that port, or to nothing when the server ended without one.
start_server() {
  local out
  out="$(mktemp)"
  outs+=("$out")
  "$@" >"$out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local port=""
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$out" | head -n 1)"
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  server_port="$port"
}

# The distribution is copied afresh for every start: at exit the program deletes its files.
dist="$build/demo-distribution"
rm -rf "$dist"
mkdir -p "$dist"
if [ "$download" = 1 ]; then
  # The web server's folder: the IBM i files as "<file>.zip" under files/, the documents under
  # manuals/.
  web="$build/demo-web"
  rm -rf "$web"
  mkdir -p "$web/files" "$web/manuals"
  for f in INSTALL ZFLEET ZFLEETSRC; do
    (cd "$here/demo" && zip -q -X "$web/files/$f.zip" "$f")
  done
  cp "$here/demo/FleetViewGuide.txt" "$here/demo/ReleaseNotes.txt" "$web/manuals/"
  start_server "$build/testing/http/http_test_server" --root "$web"
  http_port="$server_port"
  if [ -z "$http_port" ]; then
    echo "The demo's web server did not start." >&2
    exit 1
  fi
  web_data="$("$build/testing/webdata/zel_web_data" "http://127.0.0.1:$http_port" files manuals)"
  sed "s|@WEB_DATA@|$web_data|" "$here/demo/download/Setup.ini" >"$dist/Setup.ini"
  cp "$here/demo/LicensUS.rtf" "$dist/"
  echo "Web server of the download: http://127.0.0.1:$http_port/ (files from $web)"
else
  find "$here/demo" -maxdepth 1 -type f -exec cp {} "$dist/" \;
fi
cp "$build/bin/Setup" "$dist/"

# The simulated IBM i host speaks explicit FTPS ("AUTH TLS"), which the wizard uses on every
# port but 990: on port 21 (a port that needs root), else on a free port.
record="$build/demo-host"
rm -rf "$record"
host=("$build/testing/ibmihost/ibmi_host" --record "$record")
start_server "${host[@]}" --port 21 --tls explicit
if [ -z "$server_port" ]; then
  start_server "${host[@]}" --port 0 --tls explicit
fi
port="$server_port"
if [ -n "$port" ]; then
  echo "Simulated IBM i host on 127.0.0.1, explicit FTPS on port $port."
  echo "  Connection page: Host Name/Address 127.0.0.1, User Profile ZELUSER, Password zelpass;"
  echo "  tick \"Use FTP Secure (FTPS)\" and \"Ignore Certificate Errors\" (the host's certificate is"
  echo "  self-signed), then set FTP Port to $port (ticking FTPS offers 990, the port of implicit FTPS)."
  echo "  The host's record: $record (commands.log, and the files of its libraries)."
else
  echo "The simulated IBM i host did not start; the wizard runs without it."
fi

echo "Starting $dist/Setup"
cd "$dist"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under a virtual X server (Xvfb); stop with Ctrl+C."
  xvfb-run -a "$dist/Setup" "$@" || status=$?
else
  "$dist/Setup" "$@" || status=$?
fi
exit "$status"
