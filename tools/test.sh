#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs every test with ctest:
# the unit and host tests, the benchmark smoke runs, then the threaded tests under
# ThreadSanitizer and every unit test (the fuzz tests among them) under AddressSanitizer +
# UndefinedBehaviorSanitizer. The host tests need the plug-in bundle, which the sanitizer
# builds do not make.
set -euo pipefail
source "$(dirname "$0")/build-env.sh"

"$root/tools/setup-debian.sh"

echo "== main build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZINDRAVEL_SANITIZE=thread -DZINDRAVEL_BENCHMARKS=OFF
cmake --build "$root/build-tsan" --target zindravel_tests -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -R 'Concurrency|RestoresWhileAudioPlays|FromTwoThreads'

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZINDRAVEL_SANITIZE=address,undefined -DZINDRAVEL_BENCHMARKS=OFF
cmake --build "$root/build-asan" --target zindravel_tests -j "$jobs"
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" \
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$root/tools/ubsan.supp" \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -E 'NOT_BUILT'
