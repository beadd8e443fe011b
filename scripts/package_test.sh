#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), unpacks it into a scratch root with dpkg -x and
# runs the installed kelvo -X on the sample archives with only that root's programs on PATH.
# Needs the ZOO writer of a normal build (build/) for the sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/package.sh
deb=$(ls build-package/kelvo_*_amd64.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root/fs"
for program in kelvo kelvocfg kelvo-archivers PKUNZIP.EXE LHA.EXE ARJ.EXE PKXARC.COM PAK.EXE \
  ZOO.EXE UNRAR.EXE SCAN.EXE; do
  [ -x "$root/fs/usr/bin/$program" ] || { echo "package_test: no usr/bin/$program" >&2; exit 1; }
done
# No configuration file comes with the package (kelvo -F reads the user's or /etc/kelvo's), and
# /usr/bin holds programs only.
if [ -n "$(find "$root/fs" -iname 'kelvo.cfg')" ]; then
  echo "package_test: the package holds a KELVO.CFG" >&2
  exit 1
fi
for file in "$root/fs/usr/bin"/*; do
  [ -f "$file" ] && [ -x "$file" ] || { echo "package_test: $file is no program" >&2; exit 1; }
done
out=$(MANWIDTH=80 man --warnings -l "$root/fs/usr/share/man/man1/kelvo.1.gz" 2>&1 >/dev/null)
[ -z "$out" ] || { echo "package_test: man kelvo: $out" >&2; exit 1; }
ZOO_FIXTURE=${ZOO_FIXTURE:-$PWD/build/archivers/zoo/zoo_fixture_writer} \
  scripts/sample.sh "$root/sample" >/dev/null
status=0
(cd "$root/sample" && PATH="$root/fs/usr/bin:/usr/bin:/bin" NO_COLOR=1 kelvo -X >"$root/log" 2>&1) ||
  status=$?
if [ "$status" -ne 0 ] || grep -q "not fully unpacked" "$root/log" ||
  [ ! -f "$root/sample/BUNDLE/INNER/TOOLS/NUMBERS.TXT" ] || [ ! -f "$root/sample/NOTES/README.TXT" ]; then
  cat "$root/log" >&2
  echo "package_test: kelvo -X from the package exited with $status" >&2
  exit 1
fi
echo "package_test: $(basename "$deb") installs with dpkg -x and unpacks the sample"
