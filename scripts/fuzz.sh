#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/sanitized: AddressSanitizer and
# UndefinedBehaviorSanitizer; libFuzzer with clang) and runs each for
# FUZZ_SECONDS (default 60), starting from its seed corpus. New inputs go to
# $FUZZ_OUT/corpus-<target>; a crash leaves its input in $FUZZ_OUT and fails
# the script.
#
# `fuzz.sh --replay` only builds them and runs each seed once, no fuzzing: the
# check CI makes (ctest fuzz.sanitized_replay), so a target that stops
# building, or that a seed makes fail, fails the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=fuzz
[ "${1:-}" = "--replay" ] && mode=replay
SECONDS_EACH=${FUZZ_SECONDS:-60}
OUT=$(realpath -m "${FUZZ_OUT:-build-fuzz}")
JOBS=${FUZZ_JOBS:-$(nproc)}
if [ -n "${FUZZ_CXX:-}" ]; then
  CXX=$FUZZ_CXX
elif command -v clang++ >/dev/null 2>&1; then
  CXX=clang++
elif [ "$mode" = replay ]; then
  CXX=c++  # without clang the targets are replay programs: enough to run the seeds
else
  echo "make fuzz needs clang++ (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

ROOT=$PWD
mkdir -p "$OUT"
cmake -S fuzz/sanitized -B "$OUT" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" >"$OUT/configure.log" 2>&1 ||
  { cat "$OUT/configure.log" >&2; exit 1; }
cmake --build "$OUT" -j "$JOBS"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

targets=$(cmake -P fuzz/list_targets.cmake 2>&1)
for target in $targets; do
  seeds=(fuzz/corpus/"$target"/*)
  if [ "$mode" = replay ]; then
    echo "== $target: ${#seeds[@]} seeds"
    "$OUT/${target}_fuzz" "${seeds[@]}" >"$OUT/replay-$target.log" 2>&1 ||
      { cat "$OUT/replay-$target.log" >&2; echo "FAIL: $target on its seeds" >&2; exit 1; }
    continue
  fi
  mkdir -p "$OUT/corpus-$target"
  echo "== $target: ${SECONDS_EACH}s"
  (cd "$OUT" && "./${target}_fuzz" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -max_len=65536 \
     "corpus-$target" "$ROOT/fuzz/corpus/$target")
done
