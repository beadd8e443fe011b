#!/usr/bin/env bash
# Times Kelvo against the tools a user would run instead, in one run, and prints one table of
# every ratio with PASS or MISS per target. Builds Kelvo (Release, build-bench/), installs it into
# a temporary prefix, builds the corpus in a temporary directory, times archiver start-up
# (bench/startup.sh) and runs bench/bench.py. Results: build-bench/results/ (table.txt,
# results.csv, memory.csv, startup.txt, logs/).
#
#   bench/run.sh            quick: large archives of 24 MB, real-data archives of up to 150 MB
#                           of /usr, 2 rounds, 100 start-up rounds
#   bench/run.sh --full     large archives of 200 MB, real-data ones of up to 300 MB, 5 rounds,
#                           300 start-up rounds
#   options: --rounds N --large-mb N --real-mb N (0: none) --scale "10 100 ..." --members N
#            --each N --memory-sizes "20000 50000" (directories where only kelvo's memory is
#            measured)
#            --only SETS (e.g. scale-100,many,large-arj4,memory-50000) --source DIR (time the
#            tree in DIR, built in DIR/build-bench, on this tree's corpus) --keep
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=2
large_mb=24
real_mb=150
startup_rounds=100
scale="10 100 1000 5000 10000"
members=20000
each=50
only=""
memory_sizes=50000
source=$root
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --full) large_mb=200; real_mb=300; rounds=5; startup_rounds=300 ;;
    --rounds) rounds=$2; shift ;;
    --large-mb) large_mb=$2; shift ;;
    --real-mb) real_mb=$2; shift ;;
    --scale) scale=$2; shift ;;
    --members) members=$2; shift ;;
    --each) each=$2; shift ;;
    --only) only=$2; shift ;;
    --memory-sizes) memory_sizes=$2; shift ;;
    --source) source=$(realpath "$2"); shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see bench/run.sh --help)" >&2; exit 3 ;;
  esac
  shift
done

bench/deps.sh

build=$root/build-bench
results=$build/results
[ "$source" = "$root" ] || results=$build/results-$(basename "$source")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-bench.XXXXXX")
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$tmp"' EXIT
else
  echo "bench: keeping $tmp"
fi

# The corpus needs this tree's ZOO writer, whichever tree is timed.
echo "== build (Release) in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
  -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" -j6 >/dev/null
timed_build=$build
if [ "$source" != "$root" ]; then
  timed_build=$source/build-bench
  echo "== build (Release) of $source in $timed_build"
  cmake -S "$source" -B "$timed_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
    -DKELVO_BENCH=ON >/dev/null
  cmake --build "$timed_build" -j6 >/dev/null
fi
cmake --install "$timed_build" --prefix "$tmp/prefix" >/dev/null
bindir=$tmp/prefix/bin
for p in kelvo PKUNZIP.EXE LHA.EXE ARJ.EXE PKXARC.COM PAK.EXE ZOO.EXE; do
  [ -x "$bindir/$p" ] || echo "bench: $p is not installed; the runs that need it will fail" >&2
done

zoo_args=()
zoo_writer=$build/archivers/zoo/zoo_fixture_writer
if [ -x "$zoo_writer" ]; then
  zoo_args=(--zoo-writer "$zoo_writer")
else
  echo "bench: no ZOO fixture writer in the build; the corpus has no ZOO archives" >&2
fi

rm -rf "$results"
mkdir -p "$results"
# The floor of creating a set's files from memory, timed beside every decoder.
floor=$build/bench-floor
c++ -O2 -std=c++20 -o "$floor" bench/floor.cc

echo "== start-up: $startup_rounds interleaved rounds"
if [ "$source" = "$root" ]; then
  kind=static
  STATIC_BUILD=$build CSV=$results/startup.csv bench/startup.sh "$startup_rounds" |
    tee "$results/startup.txt"
else
  kind=before
  BEFORE=$timed_build/archivers/kelvo-archivers STATIC_BUILD=$build \
    CSV=$results/startup.csv bench/startup.sh "$startup_rounds" | tee "$results/startup.txt"
fi

echo "== corpus: scaling series of $scale small ZIPs, a ZIP of $members members, $each of each" \
  "kind, large archives of $large_mb MB in every format, real-data ones of up to $real_mb MB," \
  "a nest"
python3 bench/corpus.py "$tmp/corpus" --scale "$scale" --members "$members" --each "$each" \
  --large-mb "$large_mb" --real-mb "$real_mb" "${zoo_args[@]}"
du -sh "$tmp"/corpus/* | sed 's|'"$tmp"'/corpus/|  |'

echo "== timing: $rounds interleaved rounds, every run on a fresh copy"
only_args=()
[ -n "$only" ] && only_args=(--only "$only")
python3 bench/bench.py --corpus "$tmp/corpus" --bindir "$bindir" --scratch "$tmp" \
  --results "$results" --rounds "$rounds" --floor "$floor" --startup-csv "$results/startup.csv" \
  --startup-kind "$kind" --memory-sizes "$memory_sizes" "${only_args[@]}"
