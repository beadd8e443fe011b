#!/usr/bin/env bash
# Makes the ZIP fuzz target's seeds: one small archive per method, kind of encryption (password
# "fuzz") and layout; run once, the results are committed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/fuzz_seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir src
python3 -c "
open('src/text.txt', 'w').write(''.join('line %d of a short text\n' % (i % 9) for i in range(60)))
open('src/tiny.txt', 'w').write('hi\n')
"
mkdir -p "$out"
rm -f "$out"/*.zip
(cd src && zip -q -r "$out/deflate.zip" . && zip -q -P fuzz -r "$out/zipcrypto.zip" .)
(cd src && zip -q -r - . | cat > "$out/streamed.zip")
for m in Deflate64 BZip2 LZMA PPMd; do
  (cd src && 7z a -bd -tzip -mm=$m "$out/$(echo $m | tr A-Z a-z).zip" . >/dev/null)
done
(cd src && 7z a -bd -tzip -pfuzz -mem=AES256 "$out/aes256.zip" . >/dev/null)
(cd src && 7z a -bd -tzip -pfuzz -mem=AES128 "$out/aes128.zip" . >/dev/null)
{ printf 'MZ stub%.0s' $(seq 1 20); cat "$out/deflate.zip"; } > "$out/stub.zip"
python3 - "$out" "$here/testdata" <<'PY'
import lzma, subprocess, sys, zlib
sys.path.insert(0, sys.argv[2])
import zip_fixture_writer as z
out = sys.argv[1]
text = open('src/text.txt', 'rb').read()
zstd = subprocess.run(['zstd', '-c'], input=text, capture_output=True).stdout
open(out + '/xz.zip', 'wb').write(z.archive([z.member('t', text, 95, lzma.compress(text))]))
open(out + '/zstd.zip', 'wb').write(z.archive([z.member('t', text, 93, zstd)]))
open(out + '/nodir.zip', 'wb').write(z.archive([z.member('t', text)], directory=False))
lit = bytes(range(256)) * 130
open(out + '/deflate64_far.zip', 'wb').write(z.archive([z.member(
    'd', lit + lit[:3000], 9, z.deflate64_fixed(lit, 3000, 33000))]))
# PKZIP 1.x's methods over bytes of no meaning: the stages must refuse them safely.
noise = bytes((i * 7919 >> 3) & 255 for i in range(600))
open(out + '/pkzip1.zip', 'wb').write(z.archive(
    [z.member('s', text, 1, noise), z.member('r', text, 3, noise),
     z.member('i', text, 6, noise, flags=6)]))
PY
chmod 644 "$out"/*.zip
