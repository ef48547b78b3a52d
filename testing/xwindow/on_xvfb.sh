#!/usr/bin/env bash
# Runs a Qt test program on a virtual X display of the given colour depth, which the program finds
# in ZEL_SCREEN_DEPTH. Skipped (77) where Xvfb is not installed.
#   on_xvfb.sh DEPTH PROGRAM [ARGUMENT...]
set -euo pipefail
depth="$1"
shift
command -v xvfb-run >/dev/null && command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
export QT_QPA_PLATFORM=xcb ZEL_SCREEN_DEPTH="$depth"
exec xvfb-run -a -s "-screen 0 320x240x$depth" "$@"
