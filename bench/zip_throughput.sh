#!/usr/bin/env bash
# Decoding speed and memory of our ZIP reader against Debian's unzip: a deflated archive of
# about MEGABYTES (mixed text and binary files, made by zip) unpacked into a fresh directory
# by PKUNZIP.EXE and by `unzip -qq -o -d`, best of three runs each, with MB/s of original data,
# the ratio and peak memory (GNU time). Then the reader's peak memory over an archive of
# 200,000 members (none selected, so only the central directory is walked).
# Usage: bench/zip_throughput.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
megabytes=${2:-200}
if [ ! -x "$build/archivers/kelvo-archivers" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
    -DKELVO_BENCH=ON >/dev/null
fi
cmake --build "$build" -j4 --target kelvo-archivers >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(cd "$build" && pwd)/archivers/kelvo-archivers" "$work/PKUNZIP.EXE"

python3 - "$work" "$megabytes" <<'PY'
import os, random, shutil, subprocess, sys, time, zipfile

work, megabytes = sys.argv[1], int(sys.argv[2])
src = os.path.join(work, 'src')
os.makedirs(src)
random.seed(42)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9)))
         for _ in range(400)]
for part in range(8):
    with open(os.path.join(src, 'part%d.dat' % part), 'wb') as out:
        written = 0
        while written < (megabytes << 20) // 8:
            if random.random() < 0.9:
                chunk = ('\n'.join(' '.join(random.choice(words) for _ in range(10))
                                   for _ in range(400)) + '\n').encode()
            else:
                chunk = random.randbytes(16384)
            out.write(chunk)
            written += len(chunk)
original = sum(os.path.getsize(os.path.join(src, n)) for n in os.listdir(src))
archive = os.path.join(work, 'BIG.ZIP')
subprocess.run(['zip', '-q', '-r', archive, '.'], cwd=src, check=True)
shutil.rmtree(src)

def fresh(target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)

def best_of_three(argv, target, ok=(0,)):
    best = None
    for _ in range(3):
        fresh(target)
        start = time.perf_counter()
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if p.returncode not in ok:
            sys.exit('failed: %s\n%s' % (' '.join(argv), p.stderr.decode()))
        best = elapsed if best is None else min(best, elapsed)
    return best

def peak_kb(argv, target, ok=(0,)):
    fresh(target)
    report = os.path.join(work, 'time.txt')
    p = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode not in ok:
        sys.exit('failed: %s' % ' '.join(argv))
    return int(open(report).read().split()[-1])

target = os.path.join(work, 'T')
ours_argv = [os.path.join(work, 'PKUNZIP.EXE'), archive, target + '/']
unzip_argv = ['unzip', '-qq', '-o', '-d', target, archive]
ours, theirs = best_of_three(ours_argv, target), best_of_three(unzip_argv, target)
mb = original / 1048576
print('deflate, %.0f MB in %d files (%.0f MB packed)' % (mb, 8, os.path.getsize(archive) / 1048576))
print('%-12s %10s %10s %10s' % ('', 'seconds', 'MB/s', 'peak KB'))
print('%-12s %10.2f %10.1f %10d' % ('PKUNZIP.EXE', ours, mb / ours, peak_kb(ours_argv, target)))
print('%-12s %10.2f %10.1f %10d' % ('unzip', theirs, mb / theirs, peak_kb(unzip_argv, target)))
print('ratio unzip/ours: %.2f (at least 1.00 wanted)' % (theirs / ours))

many = os.path.join(work, 'MANY.ZIP')
with zipfile.ZipFile(many, 'w') as z:
    for i in range(200000):
        z.writestr('dir%03d/member%06d.txt' % (i % 500, i), b'')
ours_many = [os.path.join(work, 'PKUNZIP.EXE'), many, target + '/', 'NOTHING.XYZ']
print('200,000 members (%.1f MB central directory walked): PKUNZIP.EXE peak %d KB' % (
    os.path.getsize(many) / 1048576, peak_kb(ours_many, target, ok=(1,))))
PY
