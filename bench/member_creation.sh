#!/usr/bin/env bash
# What making a file costs the archivers' writer, against the floor of making the same files
# from memory (bench/create_floor.cc: O_CREAT|O_EXCL, write, close, nothing else). A stored ZIP
# of FILES members of SIZE bytes in DIRECTORIES directories (one after another, as zip -r
# stores them) is unpacked by PKUNZIP into a fresh, empty directory, as kelvo makes it, and the
# floor writes the same files. Interleaved rounds, each command timed from its start to its
# exit; removing the files between rounds is not timed. Prints each command's median, the
# microseconds per file, and the median of the per-round ratios to the floor.
#
#   bench/member_creation.sh [--build DIR] [--baseline DIR] [--files N] [--size BYTES]
#                            [--directories N] [--rounds N]
#
# --build: the tree's Release build to time (default build-bench, configured when missing);
# --baseline: another build directory whose PKUNZIP is timed in the same rounds (a build of an
# earlier commit, for a before and after). The files go under $TMPDIR (default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
baseline=""
files=20000
size=1000
directories=200
rounds=11
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    --files) files=$2; shift ;;
    --size) size=$2; shift ;;
    --directories) directories=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    *) echo "member_creation: unknown option $1" >&2; exit 3 ;;
  esac
  shift
done
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j4 --target kelvo-archivers >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-members.XXXXXX")
trap 'rm -rf "$work"' EXIT
program=archivers/kelvo-archivers
ln -s "$(cd "$build" && pwd)/$program" "$work/PKUNZIP.EXE"
if [ -n "$baseline" ]; then
  mkdir "$work/baseline"
  ln -s "$baseline/$program" "$work/baseline/PKUNZIP.EXE"
fi
c++ -O2 -o "$work/create_floor" bench/create_floor.cc

python3 - "$work" "$files" "$size" "$directories" "$rounds" <<'PY'
import os, shutil, statistics, subprocess, sys, time, zipfile

work, files, size, directories, rounds = sys.argv[1], *map(int, sys.argv[2:])
archive = os.path.join(work, 'MEMBERS.ZIP')
with zipfile.ZipFile(archive, 'w', zipfile.ZIP_STORED) as z:
    for i in range(files):
        line = b'%08d\n' % i
        data = (line * (size // len(line) + 1))[:size]
        z.writestr('d%04d/f%06d.txt' % (i * directories // files, i), data)

commands = {'floor': lambda t: [os.path.join(work, 'create_floor'), t, str(files), str(size),
                                str(directories)]}
for name, link in (('PKUNZIP', 'PKUNZIP.EXE'), ('baseline', 'baseline/PKUNZIP.EXE')):
    if os.path.exists(os.path.join(work, link)):
        commands[name] = lambda t, link=link: [os.path.join(work, link), archive, t + '/']
times = {name: [] for name in commands}
for r in range(rounds):
    names = list(commands)
    order = names[r % len(names):] + names[:r % len(names)]
    for name in order:
        target = os.path.join(work, 'T')
        shutil.rmtree(target, ignore_errors=True)
        os.makedirs(target)
        os.sync()
        start = time.perf_counter()
        p = subprocess.run(commands[name](target), stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        times[name].append(time.perf_counter() - start)
        if p.returncode != 0:
            sys.exit('%s failed: %s' % (name, p.stderr.decode()))
for name in commands:
    median = statistics.median(times[name])
    line = '%-8s median %.3f s (min %.3f), %.1f us a file' % (
        name, median, min(times[name]), median / files * 1e6)
    if name != 'floor':
        ratios = [t / f for t, f in zip(times[name], times['floor'])]
        line += '; / floor: median %.2f (min %.2f, max %.2f)' % (
            statistics.median(ratios), min(ratios), max(ratios))
    print(line)
print('%d files of %d bytes in %d directories, %d rounds, in %s' %
      (files, size, directories, rounds, work))
PY
