#!/usr/bin/env bash
# Installs what is missing, builds and installs Kelvo into build/install, makes a sample
# directory of real archives in sample/ and unpacks it there with `kelvo -X`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build --prefix "$PWD/build/install" >/dev/null
rm -rf sample
scripts/sample.sh sample
echo "Sample archives in $PWD/sample:"
ls -l sample
cd sample
status=0
PATH="$PWD/../build/install/bin:$PATH" kelvo -X || status=$?
echo
echo "kelvo exited with $status; the unpacked tree:"
find . -mindepth 1 | sort
exit "$status"
