#!/usr/bin/env bash
# Installs what the build needs, builds the instrument in Release and installs the VST3
# bundle to ~/.vst3, where Linux VST3 hosts look.
set -euo pipefail
source "$(dirname "$0")/build-env.sh"

"$root/tools/setup-debian.sh"

cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZINDRAVEL_TESTS=OFF -DZINDRAVEL_BENCHMARKS=OFF
cmake --build "$root/build-release" --target Zindravel_VST3 -j "$jobs"
cmake --install "$root/build-release"

echo "Installed: $HOME/.vst3/ZINDRAVEL.vst3"
