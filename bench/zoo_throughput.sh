#!/usr/bin/env bash
# Compares the ZOO back end's LZW and lh5 decoding with liblhasa decoding lh5 in an LZH archive
# on the same data: text and executables, SIZE megabytes each (default 16). Prints MB/s and
# ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-16}
source bench/decoder_data.sh
bench_build zoo_fixture_writer zoo_throughput
bench_data "$size_mb"
for kind in text binary; do
  (cd "$work" && jlha co52 "$kind.lzh" "$kind.dat" </dev/null >/dev/null)
  "$build/archivers/zoo/zoo_fixture_writer" "$work/$kind.zoo" -m1 "$work/$kind.dat"
  "$build/archivers/zoo/zoo_fixture_writer" "$work/$kind-lh5.zoo" -m2 "$work/$kind.dat"
  echo "== $kind: $(stat -c %s "$work/$kind.dat") bytes; ZOO LZW $(stat -c %s "$work/$kind.zoo")," \
    "ZOO lh5 $(stat -c %s "$work/$kind-lh5.zoo"), LZH lh5 $(stat -c %s "$work/$kind.lzh")"
  "$build/archivers/zoo/zoo_throughput" "$work/$kind.zoo" "$work/$kind.lzh" 5
  "$build/archivers/zoo/zoo_throughput" "$work/$kind-lh5.zoo" "$work/$kind.lzh" 5
done
