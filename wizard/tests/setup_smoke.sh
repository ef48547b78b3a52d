#!/usr/bin/env bash
# The built program itself on a virtual X display: started from a copy of the demo distribution,
# its window shows, is photographed and is closed as a user closes it (a question on the way is
# answered Yes). Skipped (77) where Xvfb is not installed.
#   setup_smoke.sh SETUP ZEL_XWATCH DEMO-FOLDER SCREENSHOT
set -euo pipefail
setup="$1" xwatch="$2" demo="$3" shot="$4"
command -v xvfb-run >/dev/null && command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dist" "$work/config" "$(dirname "$shot")"
find "$demo" -maxdepth 1 -type f -exec cp {} "$work/dist/" \;
cp "$setup" "$work/dist/Setup"
rm -f "$shot"

# The user's registry hive and documents stay inside the test's folder.
export HOME="$work" XDG_CONFIG_HOME="$work/config"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$xwatch" --title "Zelcora Setup" --shot "$shot" --close --timeout 60 -- "$work/dist/Setup"

# A picture of the window, not of an empty screen.
[ -s "$shot" ] || { echo "no screenshot"; exit 1; }
[ "$(stat -c %s "$shot")" -gt 5000 ] || { echo "the screenshot is nearly empty"; exit 1; }
echo "screenshot: $shot"
