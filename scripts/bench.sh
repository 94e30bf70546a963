#!/usr/bin/env bash
# Builds the door in Release and measures it on loopback: idle CPU in the chat, the
# reason entry and the no-chat-time wait, the caller's key-to-echo latency, and the
# writes to the line for a 4 KB screen and per key. Prints the figures against their
# goals; exits 0 whatever they are, non-zero only when the measuring itself fails.
# Usage: bash scripts/bench.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The benchmark builds no tests: the build tools and libtelnet are enough.
PACKAGES=(cmake ninja-build g++ pkg-config libtelnet-dev)
ensure_packages

dir="$REPO/build-bench"
cmake -S "$REPO" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOOR_TESTS=OFF -DDOOR_BENCH=ON </dev/null >/dev/null
cmake --build "$dir" --target chatdoor_bench </dev/null
"$dir/chatdoor_bench" </dev/null
