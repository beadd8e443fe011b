#!/usr/bin/env bash
# Makes the PPMd fuzz target's seeds: the first 8 KB of ZIP PPMd members that 7z packs (variant
# I, both restoration methods) and of a 7z PPMd stream (variant H with 7z's range coder, which
# the target reads as carry-less code: noise the model must survive), behind the target's three
# bytes, with the memory of the packer (1 MiB) or the smallest (16 KiB, soon used up); run once,
# the results are committed.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/ppmd_fuzz_seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.ppmd
cd "$work"
python3 -c "
import random
random.seed(2)
syl = ['ka', 'lo', 'mi', 'zu', 're', 'tan', 'bor', 'qui', 'sel']
open('words.txt', 'w').write(' '.join(''.join(random.choice(syl) for _ in range(random.randint(1, 3)))
                                       for _ in range(30000)))
"
for setting in "6 0 restart" "16 1 cutoff" "2 0 order2"; do
  set -- $setting
  7z a -bd -tzip -mm=PPMd -mo=$1 -mmem=1m -ma=$2 "$3.zip" words.txt >/dev/null
  # Flags (variant I, restoration), order, memory (64 steps of 16 KiB), then the member's code.
  python3 - "$3.zip" "$out/i_$3.ppmd" "$1" "$2" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
n, e = struct.unpack('<HH', d[26:30])
size = struct.unpack('<I', d[18:22])[0]
code = d[30 + n + e + 2:30 + n + e + size]
order, restore = int(sys.argv[3]), int(sys.argv[4])
open(sys.argv[2], 'wb').write(bytes([restore << 1, order - 2, 63]) + code[:8000])
open(sys.argv[2].replace('.ppmd', '_small.ppmd'), 'wb').write(
    bytes([restore << 1, order - 2, 0]) + code[:4000])
PY
done
7z a -bd -mhc=off -m0=PPMd:o=8:mem=1m h.7z words.txt >/dev/null
python3 - h.7z "$out/h_order8.ppmd" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
next_header = struct.unpack('<Q', d[12:20])[0]
code = d[32:32 + next_header]
open(sys.argv[2], 'wb').write(bytes([1, 6, 63]) + code[:8000])
open(sys.argv[2].replace('.ppmd', '_small.ppmd'), 'wb').write(bytes([1, 30, 0]) + code[:4000])
PY
chmod 644 "$out"/*.ppmd
