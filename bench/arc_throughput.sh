#!/usr/bin/env bash
# Decoding throughput of our ARC reader against nomarch on the same archives: made from the
# same mixed text and binary data by arc a (crunched), arc aq (squashed) and arc as (stored).
# Both programs decode every member and check its CRC: once writing nothing (ours: arc_extract;
# nomarch: -t), once with the data sent to /dev/null (-p). Prints MB/s of original data, best
# of three runs, and the ratio ours/nomarch; peak memory (max RSS) of each beside.
# Usage: bench/arc_throughput.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
megabytes=${2:-24}
extract=$build/archivers/arc/arc_extract
if [ ! -x "$extract" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
    -DKELVO_BENCH=ON >/dev/null
  cmake --build "$build" -j4 --target arc_extract >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$extract" "$work" "$megabytes" <<'EOF'
import os, random, subprocess, sys
sys.path.insert(0, 'bench')
from decoder_timing import peak_kb, run

extract, work, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(42)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9)))
         for _ in range(150)]
# Mostly text, some random bytes, some runs: each of arc's methods has work to do.
names = []
for part in range(4):
    name = 'part%d.dat' % part
    names.append(name)
    with open(os.path.join(work, name), 'wb') as out:
        written = 0
        while written < (megabytes << 20) // 4:
            kind = random.random()
            if kind < 0.85:
                chunk = ('\r\n'.join(' '.join(random.choice(words) for _ in range(8)) for _ in range(500)) + '\r\n').encode()
            elif kind < 0.95:
                chunk = random.randbytes(8192)
            else:
                chunk = b''.join(bytes([random.getrandbits(8)]) * random.randint(1, 200)
                                 for _ in range(200))
            out.write(chunk)
            written += len(chunk)
original = sum(os.path.getsize(os.path.join(work, n)) for n in names)

print('%-9s %-6s %10s %12s %7s %10s %12s' % ('archive', 'mode', 'ours MB/s', 'nomarch MB/s',
                                              'ratio', 'ours KB', 'nomarch KB'))
for command in ('a', 'aq', 'as'):
    archive = os.path.join(work, 'BENCH_%s.ARC' % command)
    subprocess.run(['arc', command, archive] + names, cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    listing = subprocess.run(['arc', 'v', archive], capture_output=True, text=True).stdout
    methods = sorted({line.split()[2] for line in listing.splitlines()[2:] if line.startswith('part')})
    label = '/'.join(m if m != '--' else 'Stored' for m in methods)
    for mode in ('test', 'print'):
        ours_argv = [extract, archive] + (['-p'] if mode == 'print' else [])
        theirs_argv = ['nomarch', '-p' if mode == 'print' else '-t', archive]
        ours, theirs = run(ours_argv), run(theirs_argv)
        mb = original / 1048576
        print('%-9s %-6s %10.1f %12.1f %7.2f %10d %12d' % (
            label, mode, mb / ours, mb / theirs, theirs / ours, peak_kb(ours_argv),
            peak_kb(theirs_argv)))
EOF
