#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer into build-fuzz/ and runs each one for the
# given number of seconds (default 300), starting from its seed inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKELVO_FUZZ=ON -DKELVO_WERROR=ON \
  -DKELVO_TESTS=OFF >/dev/null
cmake --build build-fuzz -j4
failed=()
while read -r program seeds; do
  [ -n "$program" ] || continue
  name=$(basename "$program")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  inputs=("$corpus")
  [ -n "$seeds" ] && [ -d "$seeds" ] && inputs+=("$seeds")
  echo "== $name for ${seconds}s"
  "$program" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/$name-" "${inputs[@]}" || failed+=("$name")
done < build-fuzz/fuzz_targets.txt
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in build-fuzz/)" >&2
  exit 1
fi
echo "every fuzz target ran ${seconds}s without a failure"
