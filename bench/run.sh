#!/usr/bin/env bash
# Times Kelvo against the tools a user would run instead: builds Kelvo (Release, build-bench/),
# installs it into a temporary prefix, builds the corpus in a temporary directory and runs every
# tool on fresh copies of it. Results: build-bench/results/ (table.txt, results.csv, memory.csv,
# results.png, logs/).
#
#   bench/run.sh                 quick run: large archives of 40 MB, 3 runs of Kelvo and of the
#                                tools the targets compare it with, 1 of the others
#   bench/run.sh --full          large archives of 200 MB, 5 runs of every command
#   options: --small N (300) --each N (50) --large-mb N --runs N --other-runs N
#            --only WORKLOADS --keep
#            (WORKLOADS: small-zip,mixed,large-zip,large-arj,nest)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

small=300
each=50
large_mb=40
runs=3
other_runs=1
only=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --full) large_mb=200; runs=5; other_runs=5 ;;
    --small) small=$2; shift ;;
    --each) each=$2; shift ;;
    --large-mb) large_mb=$2; shift ;;
    --runs) runs=$2; shift ;;
    --other-runs) other_runs=$2; shift ;;
    --only) only=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see bench/run.sh --help)" >&2; exit 3 ;;
  esac
  shift
done

bench/deps.sh

build=$root/build-bench
results=$build/results
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-bench.XXXXXX")
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$tmp"' EXIT
else
  echo "bench: keeping $tmp"
fi

echo "== build (Release) and install into $tmp/prefix"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build "$build" -j4 >/dev/null
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
bindir=$tmp/prefix/bin
for p in kelvo PKUNZIP.EXE LHA.EXE ARJ.EXE PKXARC.COM PAK.EXE ZOO.EXE; do
  [ -x "$bindir/$p" ] || echo "bench: $p is not installed; the runs that need it will fail" >&2
done

zoo_args=()
zoo_writer=$build/archivers/zoo/zoo_fixture
if [ -x "$zoo_writer" ]; then
  zoo_args=(--zoo-writer "$zoo_writer")
else
  echo "bench: no ZOO fixture writer in the build; the corpus has no ZOO archives" >&2
fi

echo "== corpus: $small small ZIPs, $each of each kind, large archives of $large_mb MB, a nest"
python3 bench/corpus.py "$tmp/corpus" --small "$small" --each "$each" --large-mb "$large_mb" \
  "${zoo_args[@]}"
du -sh "$tmp"/corpus/* | sed 's|'"$tmp"'/corpus/|  |'

echo "== timing: $runs runs of Kelvo and the tools compared with it, $other_runs of the others;" \
  "every run on a fresh copy"
rm -rf "$results"
only_args=()
[ -n "$only" ] && only_args=(--only "$only")
python3 bench/bench.py --corpus "$tmp/corpus" --bindir "$bindir" --scratch "$tmp" \
  --results "$results" --runs "$runs" --other-runs "$other_runs" "${only_args[@]}"
