#!/usr/bin/env bash
# Builds the wizard and starts it from the demo distribution folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$here/build}"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Setup

# The demo distribution: the program beside its "Setup.ini" and licence text.
dist="$build/demo-distribution"
rm -rf "$dist"
mkdir -p "$dist"
cp -r "$here/demo/." "$dist/"
cp "$build/bin/Setup" "$dist/"

echo "Starting $dist/Setup"
echo "(The wizard shows its themed frame in the colour scheme stored for the user; its pages are still being built.)"
cd "$dist"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under a virtual X server (Xvfb); stop with Ctrl+C."
  exec xvfb-run -a "$dist/Setup" "$@"
fi
exec "$dist/Setup" "$@"
