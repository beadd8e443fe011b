#!/usr/bin/env bash
# LZH throughput: our LHA.EXE against lhasa and bsdtar, extracting the same archive (-lh5- and
# -lh7-, made by Debian's jlha) into a fresh directory, the rounds of the three interleaved.
# Prints min and median seconds, MB/s of unpacked data, peak memory, and each peer's ratio per
# round (ours/peer, min and median). Every output is compared with the packed files.
# Usage: bench/lzh_throughput.sh [MEGABYTES] [ROUNDS] (default 300 and 5).
# BEFORE=path/to/kelvo-archivers times an older build beside, as "before".
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-300}
rounds=${2:-5}
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
  -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" -j6 --target kelvo-archivers >/dev/null
for tool in jlha lhasa bsdtar; do
  command -v "$tool" >/dev/null || { echo "bench/lzh_throughput.sh needs $tool (bench/deps.sh)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$PWD/$build/archivers/kelvo-archivers" "$work/LHA.EXE"
if [ -n "${BEFORE:-}" ]; then
  mkdir "$work/before"
  ln -s "$(realpath "$BEFORE")" "$work/before/LHA.EXE"
fi

# A third text (licences, headers, manual pages), the rest programs and libraries.
bytes=$((mb * 1024 * 1024))
mkdir -p "$work/in"
{
  find /usr/share/doc -name copyright -type f -print0 | sort -z | xargs -0 cat
  find /usr/include -name '*.h' -type f -print0 | sort -z | xargs -0 cat
  find /usr/share/man -name '*.gz' -type f -print0 | sort -z | xargs -0 zcat -f
} 2>/dev/null | head -c $((bytes / 3)) >"$work/in/text.dat" || true
{
  find /usr/bin /usr/sbin /usr/lib /usr/libexec -type f -size +64k -print0 | sort -z |
    xargs -0 cat
} 2>/dev/null | head -c $((bytes - bytes / 3)) >"$work/in/binary.dat" || true
for method in 5 7; do
  (cd "$work/in" && jlha "a2o$method" "$work/lh$method.lzh" text.dat binary.dat </dev/null >/dev/null)
done

python3 - "$work" "$rounds" <<'EOF'
import os, shutil, statistics, subprocess, sys
work, rounds = sys.argv[1], int(sys.argv[2])
inputs = os.path.join(work, 'in')
size = sum(os.path.getsize(os.path.join(inputs, f)) for f in os.listdir(inputs))
tools = {
    'ours': lambda a, d: [os.path.join(work, 'LHA.EXE'), 'x', a, d + '/'],
    'before': lambda a, d: [os.path.join(work, 'before', 'LHA.EXE'), 'x', a, d + '/'],
    'lhasa': lambda a, d: ['lhasa', 'xqw=' + d, a],
    'bsdtar': lambda a, d: ['bsdtar', '-xf', a, '-C', d],
}
if not os.path.isdir(os.path.join(work, 'before')):
    del tools['before']

def run(tool, archive):
    out = os.path.join(work, 'out')
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    argv = ['/usr/bin/time', '-f', '%e %M'] + tools[tool](archive, out)
    p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds, peak = p.stderr.strip().splitlines()[-1].split()
    same = p.returncode == 0 and all(
        subprocess.run(['cmp', '-s', os.path.join(inputs, f), os.path.join(out, f)]).returncode == 0
        for f in os.listdir(inputs))
    return float(seconds), int(peak), same

print('%d MB unpacked, %d rounds, commands interleaved' % (size >> 20, rounds))
for method in ('lh5', 'lh7'):
    archive = os.path.join(work, method + '.lzh')
    times = {t: [] for t in tools}
    peaks = {t: 0 for t in tools}
    failed = set()
    for _ in range(rounds):
        for tool in tools:
            seconds, peak, same = run(tool, archive)
            if not same:
                failed.add(tool)
            times[tool].append(seconds)
            peaks[tool] = max(peaks[tool], peak)
    print('== -%s- (%d MB packed)' % (method, os.path.getsize(archive) >> 20))
    print('%-7s %8s %8s %8s %10s' % ('tool', 'min s', 'median s', 'MB/s', 'peak KB'))
    for tool in tools:
        t = times[tool]
        note = '  (output differs or the tool failed)' if tool in failed else ''
        print('%-7s %8.2f %8.2f %8.0f %10d%s' % (tool, min(t), statistics.median(t),
                                                  size / (1 << 20) / max(min(t), 1e-9), peaks[tool], note))
    for peer in [t for t in tools if t != 'ours']:
        ratios = [o / p for o, p in zip(times['ours'], times[peer]) if p > 0]
        print('ours/%-7s min %.2f median %.2f' % (peer, min(ratios), statistics.median(ratios)))
EOF
