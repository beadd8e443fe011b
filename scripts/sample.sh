#!/usr/bin/env bash
# Builds a sample directory of real archives for a first run of Kelvo ("kelvo -X" in it):
# DOCS.ZIP, TOOLS.LZH, UTILS.ARJ, BUNDLE.ZIP, which holds an LZH of its own, NOTES.ZOO,
# PROGRAMS.ARC and CHAPTERS.PAK. Archives of these names already in DIR are replaced. One
# function per kind: add a kind with a function and a word in the list at the end.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/sample.sh DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A few small files to pack, in $work/files.
files="$work/files"
mkdir -p "$files/DOCS" "$files/TOOLS"
printf 'Kelvo sample\r\nEvery archive here unpacks into a directory of its own.\r\n' > "$files/README.TXT"
for n in 1 2 3; do
  printf 'Chapter %s\r\n' "$n" > "$files/DOCS/CHAP$n.DOC"
  seq 1 $((n * 500)) | sed 's/$/\r/' >> "$files/DOCS/CHAP$n.DOC"
done
printf '@ECHO OFF\r\nECHO Hello from the sample\r\n' > "$files/TOOLS/HELLO.BAT"
seq 1 2000 > "$files/TOOLS/NUMBERS.TXT"

# Packs into an archive at $1 the paths after it, relative to $files, replacing any old one.
pack_zip() {
  local archive=$1
  shift
  rm -f "$archive"
  (cd "$files" && zip -q -r "$archive" "$@")
}
# ARC keeps no directories: arc stores each file under its own name. PAK archives are ARC
# archives under that name.
pack_arc() {
  local command=$1 archive=$2
  shift 2
  rm -f "$archive"
  (cd "$files" && arc "$command" "$archive" "$@" >/dev/null)
  chmod 644 "$archive"
}
pack_lzh() {
  local archive=$1
  shift
  rm -f "$archive"
  (cd "$files" && jlha a "$archive" "$@" >/dev/null)
}
pack_arj() {
  local archive=$1
  shift
  rm -f "$archive"
  # a directory as the first name would be taken as the base directory
  (cd "$files" && arj a -r -y "$archive" "$@" </dev/null >/dev/null)
}

# Debian has no ZOO program: ZOO archives come from our fixture writer, built with the rest
# (build/ by default; ZOO_FIXTURE names another).
zoo_writer=${ZOO_FIXTURE:-$(cd "$(dirname "$0")/.." && pwd)/build/archivers/zoo/zoo_fixture_writer}
pack_zoo() {
  [ -x "$zoo_writer" ] || { echo "sample.sh: no $zoo_writer; build first" >&2; exit 2; }
  (cd "$files" && "$zoo_writer" "$@")
}

sample_zip() { pack_zip "$dir/DOCS.ZIP" README.TXT DOCS; }
sample_lzh() { pack_lzh "$dir/TOOLS.LZH" TOOLS; }
sample_arj() { pack_arj "$dir/UTILS.ARJ" README.TXT TOOLS; }
sample_nested() {
  pack_lzh "$files/INNER.LZH" TOOLS/NUMBERS.TXT README.TXT
  pack_zip "$dir/BUNDLE.ZIP" INNER.LZH DOCS/CHAP1.DOC
}

sample_zoo() {
  pack_zoo "$dir/NOTES.ZOO" -m1 README.TXT -d DOCS DOCS/CHAP2.DOC -m2 -d TOOLS TOOLS/NUMBERS.TXT
}
sample_arc() { pack_arc a "$dir/PROGRAMS.ARC" TOOLS/HELLO.BAT TOOLS/NUMBERS.TXT README.TXT; }
sample_pak() { pack_arc aq "$dir/CHAPTERS.PAK" DOCS/CHAP2.DOC DOCS/CHAP3.DOC; }

kinds="zip lzh arj nested zoo arc pak"
for kind in $kinds; do
  "sample_$kind"
done
echo "Sample archives in $dir:"
(cd "$dir" && ls -l DOCS.ZIP TOOLS.LZH UTILS.ARJ BUNDLE.ZIP NOTES.ZOO PROGRAMS.ARC CHAPTERS.PAK)
