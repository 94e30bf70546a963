#!/usr/bin/env bash
# Builds the door, the time editor and the tests, runs every test, then does the same
# again with AddressSanitizer and UBSan. Needs no terminal and no standard input.
# Usage: bash scripts/test.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
cd "$REPO"

build_into build
ctest --test-dir build --output-on-failure -j"$(job_count)" </dev/null

build_into build-asan -DDOOR_SANITIZE=ON
ctest --test-dir build-asan --output-on-failure -j"$(job_count)" </dev/null
