#!/usr/bin/env bash
# Makes the fuzz target's seed archives with Debian's arc, a crushed PAK with our packer (build
# it first: BUILD_DIR/archivers/arc/pak_fixture_writer) and the test suite's distilled PAK from
# testdata/; run once, the results are committed.
# Usage: make_fuzz_seeds.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fixture=$(realpath "${1:-build}")/archivers/arc/pak_fixture_writer
out="$here/fuzz_seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 -c "
import random
random.seed(1)
open('text.txt', 'w').write(''.join('line %d of a short text\r\n' % (i % 7) for i in range(40)))
open('runs.dat', 'wb').write(b''.join(bytes([65 + i]) * (30 + i) for i in range(6)) + b'\x90' * 5)
open('skew.dat', 'wb').write(bytes(random.choice(b'ACGT') for _ in range(400)))
open('pack.dat', 'wb').write(b''.join(bytes([65 + i]) * (200 + i) for i in range(3)))
open('tiny.txt', 'w').write('hi\r\n')
"
mkdir -p "$out"
rm -f "$out"/*.arc "$out"/*.pak
arc a "$out/crunched.arc" text.txt tiny.txt >/dev/null
arc aq "$out/squashed.arc" text.txt >/dev/null
arc a "$out/packed.arc" pack.dat >/dev/null
arc a "$out/squeezed.arc" skew.dat >/dev/null
arc as "$out/stored.arc" tiny.txt runs.dat >/dev/null
"$fixture" "$out/crushed.pak" -m10 text.txt runs.dat -m2 tiny.txt
cp "$here/testdata/license_distilled.pak" "$out/distilled.pak"
chmod 644 "$out"/*.arc "$out"/*.pak
