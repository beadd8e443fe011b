#!/usr/bin/env bash
# Decoding speed of ZIP's PPMd (variant I) against 7z and bsdtar: text and executables of SIZE
# megabytes each (default 16), packed by 7z at three settings (its default order 6 with 16 MB;
# order 16 with 1 MB, where the model is cut off again and again; order 2), unpacked into a
# fresh directory by PKUNZIP.EXE, `7z x` and `bsdtar -x`, best of three runs each, every output
# compared with what was packed. Prints MB/s of original data, the ratio 7z/ours and the peak
# memory (max RSS) of each.
# Usage: bench/ppmd_throughput.sh [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-16}
source bench/decoder_data.sh
bench_build kelvo-archivers
bench_data "$size_mb"
ln -s "$PWD/$build/archivers/kelvo-archivers" "$work/PKUNZIP.EXE"

python3 - "$work" <<'PY'
import filecmp, os, shutil, subprocess, sys
sys.path.insert(0, 'bench')
from decoder_timing import peak_kb, run

work = sys.argv[1]
target = os.path.join(work, 'T')

def extract(argv):
    """argv run into a fresh target."""
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    return argv

print('%-7s %-16s %9s %10s %8s %11s %7s %8s %8s %10s' % (
    'data', 'settings', 'packed MB', 'ours MB/s', '7z MB/s', 'bsdtar MB/s', '7z/ours',
    'ours KB', '7z KB', 'bsdtar KB'))
for kind in ('text', 'binary'):
    data = os.path.join(work, kind + '.dat')
    mb = os.path.getsize(data) / 1048576
    for settings in (['-mo=6', '-mmem=16m'], ['-mo=16', '-mmem=1m', '-ma=1'], ['-mo=2', '-mmem=1m']):
        archive = os.path.join(work, 'ppmd.zip')
        if os.path.exists(archive):
            os.remove(archive)
        subprocess.run(['7z', 'a', '-bd', '-tzip', '-mm=PPMd'] + settings + [archive, data],
                       check=True, stdout=subprocess.DEVNULL)
        commands = {
            'ours': [os.path.join(work, 'PKUNZIP.EXE'), archive, target + '/'],
            '7z': ['7z', 'x', '-y', '-o' + target, archive],
            'bsdtar': ['bsdtar', '-xf', archive, '-C', target],
        }
        seconds, peaks = {}, {}
        for name, argv in commands.items():
            # run() reruns the command three times; each run must start from an empty target.
            wrapped = ['sh', '-c', 'rm -rf "$0" && mkdir "$0" && exec "$@"', target] + argv
            seconds[name] = run(wrapped)
            if not filecmp.cmp(os.path.join(target, os.path.basename(data)), data, shallow=False):
                sys.exit('%s unpacked wrong bytes' % name)
            peaks[name] = peak_kb(extract(argv))
        print('%-7s %-16s %9.1f %10.1f %8.1f %11.1f %7.2f %8d %8d %10d' % (
            kind, ' '.join(s[2:] for s in settings), os.path.getsize(archive) / 1048576,
            mb / seconds['ours'], mb / seconds['7z'], mb / seconds['bsdtar'],
            seconds['7z'] / seconds['ours'], peaks['ours'], peaks['7z'], peaks['bsdtar']))
PY
