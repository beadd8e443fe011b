#!/usr/bin/env bash
# Decoding throughput of PAK's crushed method: our ARC reader against unar, the one other reader
# of it, on archives of our own packing (pak_fixture_writer: text, then executables, SIZE
# megabytes each, default 16). Each archive holds a small stored member, then the crushed one:
# unar reads one crushed member per archive reliably (see archivers/arc/pak_methods_test.cc).
# Both decode every member and check its CRC: once writing nothing (ours: arc_extract; unar's:
# lsar -t), once with the data sent to /dev/null (arc_extract -p; unar -o -). Prints MB/s of
# unpacked data, best of three runs, the speed-up (unar's time over ours) and peak memory (max
# RSS).
# Usage: bench/pak_throughput.sh [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-16}
if ! command -v unar >/dev/null; then
  echo "bench/pak_throughput.sh needs unar (bench/deps.sh)" >&2
  exit 2
fi
source bench/decoder_data.sh
bench_build pak_fixture_writer arc_extract
bench_data "$size_mb"
printf 'stored first\r\n' >"$work/FIRST.TXT"
for kind in text binary; do
  "$build/archivers/arc/pak_fixture_writer" "$work/$kind.pak" -m2 "$work/FIRST.TXT" \
    -m10 "$work/$kind.dat"
done

python3 - "$build/archivers/arc/arc_extract" "$work" <<'EOF'
import os, sys
sys.path.insert(0, 'bench')
from decoder_timing import peak_kb, run

extract, work = sys.argv[1], sys.argv[2]
print('%-7s %-6s %8s %10s %10s %10s %8s %9s %9s' % (
    'data', 'mode', 'size MB', 'packed MB', 'ours MB/s', 'unar MB/s', 'speed-up', 'ours KB',
    'unar KB'))
for kind in ('text', 'binary'):
    archive = os.path.join(work, kind + '.pak')
    mb = os.path.getsize(os.path.join(work, kind + '.dat')) / 1048576
    for mode in ('test', 'print'):
        ours_argv = [extract, archive] + (['-p'] if mode == 'print' else [])
        theirs_argv = (['unar', '-q', '-o', '-', archive] if mode == 'print'
                       else ['lsar', '-t', archive])
        ours, theirs = run(ours_argv), run(theirs_argv)
        print('%-7s %-6s %8.1f %10.1f %10.1f %10.1f %8.2f %9d %9d' % (
            kind, mode, mb, os.path.getsize(archive) / 1048576, mb / ours, mb / theirs,
            theirs / ours, peak_kb(ours_argv), peak_kb(theirs_argv)))
EOF
