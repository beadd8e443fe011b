#!/usr/bin/env bash
# Makes the PKZIP 1.x fuzz target's seeds with our own packers (after a build; BUILD_DIR
# defaults to build): one per method, a short text each. Run once, the results are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:-$here/../../build}
out="$here/pkzip1_fuzz_seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c "
text = ''.join('line %d of a short text, \x90 and all\r\n' % (i % 7) for i in range(30))
open('$work/text.txt', 'w').write(text)
"
mkdir -p "$out"
rm -f "$out"/*.seed
choice=0
for method in shrink reduce1 reduce2 reduce3 reduce4 implode implode8k implode3 implode8k3; do
  "$build/archivers/zip/zip_fixture_writer" "$work/$method.zip" -m "$method" "$work/text.txt"
  # The member's data, after its 30-byte local header and 8-byte name.
  python3 - "$work/$method.zip" "$out/$method.seed" "$choice" <<'PY'
import struct, sys
zip = open(sys.argv[1], 'rb').read()
packed_size, size, name_length = struct.unpack('<IIH', zip[18:28])
data = zip[30 + name_length:30 + name_length + packed_size]
open(sys.argv[2], 'wb').write(bytes([int(sys.argv[3])]) + struct.pack('<H', size) + data)
PY
  choice=$((choice + 1))
done
chmod 644 "$out"/*.seed
