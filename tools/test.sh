#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test with ctest:
# the unit, editor and host tests and the benchmark smoke runs, then the threaded tests under
# ThreadSanitizer and every unit test but the drawing ones (the fuzz tests among them) under
# AddressSanitizer + UndefinedBehaviorSanitizer. The sanitizer programs instrument the project's
# own code only; the editor and host tests run in the main build.
set -euo pipefail
source "$(dirname "$0")/build-env.sh"

# Each stage prints its wall time, so a slow stage shows in CI logs.
started=$SECONDS
stage_start=$SECONDS
stage_name=""
timings=()
stage() {
  [ -n "$stage_name" ] && timings+=("$(printf '%-40s %4d s' "$stage_name" $((SECONDS - stage_start)))")
  stage_name="$1"
  stage_start=$SECONDS
  [ -n "$stage_name" ] && echo "== $stage_name"
  return 0
}
report_timings() {
  stage ""
  echo "== stage times"
  printf '%s\n' "${timings[@]}"
  printf '%-40s %4d s\n' "total" $((SECONDS - started))
}
trap report_timings EXIT

stage "set-up (Debian packages, fonts)"
"$root/tools/setup-debian.sh"

# One build tree: the sanitizer test programs link the main build's framework and resource
# objects and compile only the project's own code again, instrumented.
build="$root/build"

stage "main build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINDRAVEL_SANITIZER_TESTS=ON
cmake --build "$build" -j "$jobs"

# The sanitizer programs are not built yet: their placeholder tests wait for their own stages.
stage "main tests"
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'asan|tsan' -E '_NOT_BUILT$'

stage "ThreadSanitizer build"
cmake --build "$build" --target zindravel_tests_tsan -j "$jobs"

stage "ThreadSanitizer tests"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -L tsan -R 'Concurrency|RestoresWhileAudioPlays|FromTwoThreads'

stage "AddressSanitizer + UBSan build"
cmake --build "$build" --target zindravel_tests_asan -j "$jobs"

stage "AddressSanitizer + UBSan tests"
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$root/tools/ubsan.supp" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -L asan
