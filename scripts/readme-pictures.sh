#!/usr/bin/env bash
# Makes the README's pictures of the wizard's main pages in the Light skin: runs the end-to-end
# test that installs the demo distribution over explicit FTPS on port 21 (as the README tells the
# user) with ZEL_SCREENSHOT_DIR set, so that it photographs the pages on its way, and copies them
# into docs/pictures/. The test needs port 21: a network namespace of its own (root) or a free
# port 21 on the machine.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEL_BUILD_DIR:-$here/build}"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target wizard_tests

shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT
# The test's own user hive holds no colour scheme, so the pages show in the Light skin.
ZEL_SCREENSHOT_DIR="$shots" QT_QPA_PLATFORM=offscreen \
  "$build/wizard/wizard_tests" --gtest_filter='Connection/EndToEndLocal.InstallsTheDemoFromWelcomeToEnd/ExplicitFtps'

mkdir -p "$here/docs/pictures"
for page in 1-welcome 2-components 3-connection 4-summary 5-progress 6-end; do
  if [ ! -s "$shots/$page.png" ]; then
    echo "readme-pictures: the test made no picture $page.png" >&2
    exit 1
  fi
  cp "$shots/$page.png" "$here/docs/pictures/$page.png"
done
echo "Pictures written to $here/docs/pictures/"
