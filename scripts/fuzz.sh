#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) into
# build-fuzz, replays every kept crash input of fuzz/regressions/<target>/, then runs
# each target for a bounded time on its seeds in fuzz/corpus/<target>/. New inputs go
# to build-fuzz/corpus/<target>/, a crash to build-fuzz/crashes/<target>/.
# Usage: bash scripts/fuzz.sh [seconds per target, default 20] [target...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SECONDS_EACH="${1:-20}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(config telnet dropfile chat timeedit console lean)

PACKAGES+=(clang libclang-rt-14-dev)
ensure_packages
cd "$REPO"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDOOR_FUZZ=ON -DDOOR_TESTS=OFF </dev/null >/dev/null
# Only the fuzz targets and what they link: the programs need not build with clang.
ninja -C build-fuzz "${TARGETS[@]/#/fuzz_}" </dev/null

# The longest input each target takes: a drop file is 2363 bytes, a subnegotiation
# needs more than 8192 to be cut, a chat's keys are two bytes each.
max_len() {
  case "$1" in
    telnet) echo 20000 ;;
    dropfile) echo 3000 ;;
    chat) echo 600 ;;
    *) echo 4096 ;;
  esac
}

failed=()
for target in "${TARGETS[@]}"; do
  binary="build-fuzz/fuzz/fuzz_$target"
  corpus="build-fuzz/corpus/$target"
  crashes="build-fuzz/crashes/$target"
  mkdir -p "$corpus" "$crashes"

  regressions=(fuzz/regressions/"$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $target: replaying ${#regressions[@]} kept input(s)"
    if ! "$binary" -runs=1 "${regressions[@]}" </dev/null >"$crashes/replay.log" 2>&1; then
      echo "!! $target: a kept input fails again; see $crashes/replay.log"
      failed+=("$target")
      continue
    fi
  fi

  echo "== $target: fuzzing for ${SECONDS_EACH} s"
  if ! "$binary" -max_total_time="$SECONDS_EACH" -max_len="$(max_len "$target")" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$corpus" "fuzz/corpus/$target" </dev/null >"$crashes/fuzz.log" 2>&1; then
    echo "!! $target: found a failing input; see $crashes/fuzz.log and $crashes/"
    echo "   keep it once fixed: cp $crashes/crash-* fuzz/regressions/$target/"
    failed+=("$target")
    continue
  fi
  grep -E '^stat::number_of_executed_units' "$crashes/fuzz.log" | sed "s/^/   $target /" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing failed for: ${failed[*]}"
  exit 1
fi
echo "Fuzzing passed: ${TARGETS[*]}"
