#!/usr/bin/env bash
# Builds the wizard and starts it from the demo distribution folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$here/build}"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Setup ibmi_host

# The demo distribution: the program beside its "Setup.ini" and licence text.
dist="$build/demo-distribution"
rm -rf "$dist"
mkdir -p "$dist"
cp -r "$here/demo/." "$dist/"
cp "$build/bin/Setup" "$dist/"

# A simulated IBM i host on this machine, for the connection page of the wizard.
host_out="$(mktemp)"
"$build/testing/ibmihost/ibmi_host" --port 0 --tls none >"$host_out" 2>&1 &
host_pid=$!
trap 'kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; rm -f "$host_out"' EXIT
trap 'exit 130' INT TERM
port=""
for _ in $(seq 1 50); do
  port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$host_out" | head -n 1)"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -n "$port" ]; then
  echo "Simulated IBM i host: 127.0.0.1 port $port, user profile ZELUSER, password zelpass (plain FTP)."
else
  echo "The simulated IBM i host did not start; the wizard runs without it."
fi

echo "Starting $dist/Setup"
echo "(Pages 1 to 7 work: the choices, folders and connection; the installation start is still being built.)"
cd "$dist"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under a virtual X server (Xvfb); stop with Ctrl+C."
  xvfb-run -a "$dist/Setup" "$@" || status=$?
else
  "$dist/Setup" "$@" || status=$?
fi
exit "$status"
