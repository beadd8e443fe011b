#!/usr/bin/env bash
# Makes the PAK methods' fuzz seeds: a selector byte (0 crushed, 1 distilled), then the
# stream. Crushed streams come from our packer (build it first: BUILD_DIR/archivers/arc/
# pak_fixture_writer), the distilled one from the test suite's archive in testdata/. Run once, the
# results are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fixture=$(realpath "${1:-build}")/archivers/arc/pak_fixture_writer
out="$here/pak_fuzz_seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1] + "/"
random.seed(2)
open(work + "text.txt", "w").write("".join("line %d of a short text\r\n" % (i % 11) for i in range(200)))
open(work + "mixed.dat", "wb").write(bytes(random.getrandbits(8) for _ in range(600)) +
                                     b"abcabcabd" * 100 + b"\x90" * 20 + b"z" * 300)
PY
for name in text.txt mixed.dat; do
  "$fixture" "$work/$name.pak" -m10 "$work/$name"
done
python3 - "$work" "$out" "$here/testdata/license_distilled.pak" <<'PY'
import struct, sys
work, out, distilled = sys.argv[1] + "/", sys.argv[2] + "/", sys.argv[3]
def stream(path):
    d = open(path, "rb").read()
    return d[29:29 + struct.unpack("<I", d[15:19])[0]]
for name in ("text.txt", "mixed.dat"):
    open(out + "crushed-" + name.split(".")[0], "wb").write(b"\0" + stream(work + name + ".pak"))
open(out + "distilled-license", "wb").write(b"\1" + stream(distilled))
PY
