# Shared settings for the build scripts (sourced, not run).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ccache: share objects between checkouts and keep JUCE's core file cacheable.
export CCACHE_BASEDIR="$(dirname "$root")"
export CCACHE_SLOPPINESS=time_macros
jobs="$(nproc)"
