#!/usr/bin/env bash
# Builds and runs every test: once in a normal build, once under AddressSanitizer and UBSan; then
# builds the Debian package and runs the sample from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
# The sanitizer build is compiled at -O1 with line tables only: half the compile time of -O2 with
# full debug information, and its reports still name file and line.
for config in build:OFF:RelWithDebInfo build-asan:ON:Sanitize; do
  IFS=: read -r dir sanitize type <<<"$config"
  cmake -S . -B "$dir" -G Ninja -DKELVO_TESTS=ON -DKELVO_WERROR=ON -DKELVO_SANITIZE="$sanitize" \
    -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" \
    -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
# The Debian package, installed into a scratch root, unpacks the sample.
scripts/package_test.sh
