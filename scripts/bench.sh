#!/usr/bin/env bash
# Builds the door in Release and measures it on loopback: its wake-ups in every wait
# for input and in the paging wait, the CPU of 1, 10 and 100 idle doors, the sysop
# console's wake-ups with 20 idle doors attached, the system
# calls per echoed key, key-to-echo latency against a minimal echo program (socket
# pair, TCP, the sysop's pseudo-terminal; at a typing pace and back to back), and the
# writes to the line. Prints the figures against their goals; exits 0 whatever they
# are, non-zero only when the measuring itself fails. Takes about five minutes.
# Also the lean line's bytes per key and its screens against the full stream's.
# Usage: bash scripts/bench.sh [waits] [doors] [console] [calls] [latency] [writes] [lean]   (none: all)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The benchmark builds no tests: the build tools and libtelnet are enough, strace
# counts the system calls and libvterm renders the lean line's screens; sysopcon's web
# front needs Boost, OpenSSL, libsodium and npm.
PACKAGES=(cmake ninja-build g++ pkg-config libtelnet-dev strace libvterm-dev libboost-dev libssl-dev libsodium-dev)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
ensure_packages

dir="$REPO/build-bench"
cmake -S "$REPO" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOOR_TESTS=OFF -DDOOR_BENCH=ON </dev/null >/dev/null
cmake --build "$dir" --target chatdoor_bench </dev/null
"$dir/chatdoor_bench" "$@" </dev/null
