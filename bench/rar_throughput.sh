#!/usr/bin/env bash
# UNRAR.EXE against unar (its tester, lsar -t) and bsdtar (-xOf, to a pipe) on the RAR 5 files
# of the repository (archivers/rar/fuzz_seeds: LZ at m3 and m5, the E8 and ARM filters, stored,
# encrypted with BLAKE2sp checks): each command decodes every member and checks it, writing no
# file. No Debian tool writes RAR, so these small files from other projects' test suites are
# what there is; each is decoded ROUNDS times in a row per run (default 20), so start-up counts
# as it does when kelvo sweeps a file area. Prints the median seconds of five runs and the ratios
# ours/peer (below 1: ours is faster); a peer that fails a file gets no time.
# Usage: bench/rar_throughput.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-20}
program=$build/archivers/kelvo-archivers
if [ ! -x "$program" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target kelvo-archivers >/dev/null
fi
command -v lsar >/dev/null && command -v bsdtar >/dev/null || {
  echo "needs unar and libarchive-tools (bench/deps.sh)" >&2
  exit 2
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(realpath "$program")" "$work/UNRAR.EXE"

python3 - "$work" "$rounds" <<'EOF_PY'
import os, shutil, statistics, subprocess, sys, time

work, rounds = sys.argv[1], int(sys.argv[2])
seeds = 'archivers/rar/fuzz_seeds'
files = [('m5-plain-128k.rar', None), ('rar5-e8.rar', None), ('rar5_arm.rar', None),
         ('rar5_stored.rar', None), ('rar5-psw-blake.rar', 'password')]
commands = {
    'UNRAR.EXE': lambda a: [os.path.join(work, 'UNRAR.EXE'), 't', a],
    'unar': lambda a: ['lsar', '-t'] + (['-p', 'password'] if 'psw' in a else []) + [a],
    'bsdtar': lambda a: ['bsdtar', '-xOf', a],
}


def once(argv, env):
    start = time.perf_counter()
    for _ in range(rounds):
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        if p.returncode != 0:
            return None
    return time.perf_counter() - start


print('%-20s %8s %10s %9s %9s %12s %12s' % ('file', 'KB out', 'UNRAR.EXE', 'unar', 'bsdtar',
                                            'ours/unar', 'ours/bsdtar'))
for name, password in files:
    archive = os.path.join(work, name)
    shutil.copy(os.path.join(seeds, name), archive)
    env = dict(os.environ, KELVO_PASSWORD=password or '')
    listing = subprocess.run(commands['UNRAR.EXE'](archive), capture_output=True, text=True,
                             env=env).stdout.splitlines()
    size = int(listing[-1].split()[0]) if listing else 0
    times = {}
    for _ in range(5):
        for label, argv in commands.items():
            t = once(argv(archive), env)
            times.setdefault(label, []).append(t)
    med = {k: (None if None in v else statistics.median(v)) for k, v in times.items()}
    fmt = lambda t: '%9.3f' % t if t is not None else '   failed'
    ratio = lambda a, b: '%12.2f' % (a / b) if a and b else '           -'
    print('%-20s %8d %10s %9s %9s %s %s' % (name, size // 1024, fmt(med['UNRAR.EXE']),
                                            fmt(med['unar']), fmt(med['bsdtar']),
                                            ratio(med['UNRAR.EXE'], med['unar']),
                                            ratio(med['UNRAR.EXE'], med['bsdtar'])))
EOF_PY
