#!/usr/bin/env bash
# Makes the seed archives of archive_fuzz: small ZIP and LZH files of every header level and
# the common methods.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/archive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p dir
printf 'hello\r\n' > a.txt
seq 1 400 > dir/numbers.txt
rm -f "$out"/*
zip -q -r "$out/deflate.zip" a.txt dir
zip -q -0 -r "$out/stored.zip" a.txt dir
for cmd in a0 a1 a2 ao6 ao7 az; do
  jlha "$cmd" "$out/$cmd.lzh" a.txt dir/numbers.txt >/dev/null
done
