#!/usr/bin/env bash
# Makes the inflate fuzz target's seeds: small raw deflate streams of every block kind; run
# once, the results are committed.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/inflate_fuzz_seeds"
mkdir -p "$out"
python3 - "$out" <<'PY'
import random, sys, zlib
out = sys.argv[1] + "/"
text = b"".join(b"line %d of a short text\n" % (i % 9) for i in range(60))
random.seed(1)
noise = bytes(random.getrandbits(8) for _ in range(300))

def raw(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()

open(out + "dynamic.deflate", "wb").write(raw(text))
open(out + "fixed.deflate", "wb").write(raw(text, 9, zlib.Z_FIXED))
open(out + "stored.deflate", "wb").write(raw(text[:200], 0))
open(out + "noise.deflate", "wb").write(raw(noise + text[:300] + noise))
open(out + "runs.deflate", "wb").write(raw(b"a" * 500 + b"ab" * 300 + b"abcdefghijklmnopq" * 40, 9, zlib.Z_RLE))
PY
