#!/usr/bin/env bash
# Decoding speed of our PKZIP 1.x stages (shrink, reduce, implode) against Debian's unzip on
# the same archives, made by our own packers (zip_fixture_writer) from text and executables, SIZE
# megabytes each (default 16). Both decode every member and check its CRC, writing nothing:
# ours with pkzip1_throughput, unzip with -t (unzip has no reader for reduce). Prints MB/s of
# original data, best of three runs, the ratio ours/unzip and the peak memory (max RSS) of each.
# Usage: bench/pkzip1_throughput.sh [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-16}
source bench/decoder_data.sh
bench_build zip_fixture_writer pkzip1_throughput
bench_data "$size_mb"

python3 - "$build" "$work" <<'PY'
import os, subprocess, sys
sys.path.insert(0, 'bench')
from decoder_timing import peak_kb, run

build, work = sys.argv[1], sys.argv[2]
fixture = os.path.join(build, 'archivers/zip/zip_fixture_writer')
ours = os.path.join(build, 'archivers/zip/pkzip1_throughput')

print('%-7s %-11s %9s %10s %11s %7s %9s %10s' % ('data', 'method', 'packed MB', 'ours MB/s',
                                                 'unzip MB/s', 'ratio', 'ours KB', 'unzip KB'))
for kind in ('text', 'binary'):
    data = os.path.join(work, kind + '.dat')
    mb = os.path.getsize(data) / 1048576
    for method in ('shrink', 'implode', 'implode8k3', 'reduce4'):
        archive = os.path.join(work, '%s-%s.zip' % (kind, method))
        subprocess.run([fixture, archive, '-m', method, data], check=True)
        packed = os.path.getsize(archive) / 1048576
        ours_argv = [ours, archive]
        t_ours = run(ours_argv)
        if method.startswith('reduce'):
            print('%-7s %-11s %9.1f %10.1f %11s %7s %9d %10s' % (
                kind, method, packed, mb / t_ours, '-', '-', peak_kb(ours_argv), '-'))
            continue
        unzip_argv = ['unzip', '-qqt', archive]
        t_unzip = run(unzip_argv)
        print('%-7s %-11s %9.1f %10.1f %11.1f %7.2f %9d %10d' % (
            kind, method, packed, mb / t_ours, mb / t_unzip, t_unzip / t_ours,
            peak_kb(ours_argv), peak_kb(unzip_argv)))
PY
