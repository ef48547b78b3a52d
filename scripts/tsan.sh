#!/usr/bin/env bash
# Builds the tests of the threads, the zip layer, the worker, FTP, HTTP and the wizard with
# ThreadSanitizer in their own folder and runs them. Any report fails the run, also one from a
# helper program that a test started: reports are written to files in <build>/sanitizer-reports,
# which must stay empty.
# Arguments go to every test program (for example --gtest_filter=...).
#
# Qt itself is not built with ThreadSanitizer, so the suppressions (testing/sanitizers/tsan.supp)
# cover what lies wholly inside Qt's internals; each line says why.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEL_TSAN_BUILD_DIR:-$here/build-tsan}"
jobs="${ZEL_JOBS:-$(nproc)}"
programs=(platform_thread_tests platform_zip_tests engine_tests platform_ftp_tests platform_http_tests wizard_tests)

bash "$here/scripts/install-deps.sh"
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${programs[@]}"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# die_after_fork=0: the worker's download tests start programs (fork, then exec) from a process
# with threads, and ThreadSanitizer would otherwise end the whole test program there.
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:die_after_fork=0:suppressions=$here/testing/sanitizers/tsan.supp:log_path=$reports/tsan"
export QT_QPA_PLATFORM=offscreen

failed=()
for program in "${programs[@]}"; do
  path="$(find "$build" -name "$program" -type f -perm -u+x | head -1)"
  echo "tsan: $program"
  if ! ( cd "$(dirname "$path")" && "$path" --gtest_brief=1 "$@" ) >"$build/$program.log" 2>&1; then
    tail -30 "$build/$program.log"
    failed+=("$program")
  fi
done
if compgen -G "$reports/*" >/dev/null; then
  for report in "$reports"/*; do
    echo "=== sanitizer report $report"
    cat "$report"
  done
  failed+=("reports above")
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "tsan: failed: ${failed[*]}" >&2
  exit 1
fi
echo "tsan: clean"
