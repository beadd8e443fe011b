#!/usr/bin/env bash
# UNRAR.EXE against unar (its tester, lsar -t) and bsdtar (-xOf, to a pipe), each decoding every
# member and checking it, writing no file. No Debian tool writes RAR, so the data is the RAR 5
# files of the repository (archivers/rar/fuzz_seeds: LZ at m3 and m5, the E8 and ARM filters,
# stored, encrypted with BLAKE2sp checks), from other projects' test suites:
# - small: each file decoded ROUNDS times in a row per run (default 20), so start-up counts as
#   it does when kelvo sweeps a file area;
# - large: a solid archive that bench/rar_solid.py makes of one compressed member repeated to
#   about MB megabytes (default 60): RAR's own compressed data and tables, timed once per run.
# Prints the median seconds of five runs and the ratios ours/peer (below 1: ours is faster); a
# peer that fails a file gets no time.
# Usage: bench/rar_throughput.sh [BUILD_DIR] [ROUNDS] [MB]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-20}
megabytes=${3:-60}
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

python3 - "$work" "$rounds" "$megabytes" <<'EOF_PY'
import os, shutil, statistics, subprocess, sys, time

work, rounds, megabytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
seeds = 'archivers/rar/fuzz_seeds'
files = [('m5-plain-128k.rar', None), ('rar5-e8.rar', None), ('rar5_arm.rar', None),
         ('rar5_stored.rar', None), ('rar5-psw-blake.rar', 'password')]
commands = {
    'UNRAR.EXE': lambda a: [os.path.join(work, 'UNRAR.EXE'), 't', a],
    'unar': lambda a: ['lsar', '-t'] + (['-p', 'password'] if 'psw' in a else []) + [a],
    'bsdtar': lambda a: ['bsdtar', '-xOf', a],
}


def once(argv, env, times):
    start = time.perf_counter()
    for _ in range(times):
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        if p.returncode != 0:
            return None
    return time.perf_counter() - start


def unpacked_size(archive, env):
    listing = subprocess.run(commands['UNRAR.EXE'](archive), capture_output=True, text=True,
                             env=env).stdout.splitlines()
    return int(listing[-1].split()[0]) if listing else 0


def row(label, archive, env, times):
    size = unpacked_size(archive, env)
    runs = {}
    for _ in range(5):
        for command, argv in commands.items():
            runs.setdefault(command, []).append(once(argv(archive), env, times))
    med = {k: (None if None in v else statistics.median(v)) for k, v in runs.items()}
    fmt = lambda t: '%9.3f' % t if t is not None else '   failed'
    ratio = lambda a, b: '%12.2f' % (a / b) if a and b else '           -'
    print('%-24s %8d %10s %9s %9s %s %s' % (label, size // 1024, fmt(med['UNRAR.EXE']),
                                            fmt(med['unar']), fmt(med['bsdtar']),
                                            ratio(med['UNRAR.EXE'], med['unar']),
                                            ratio(med['UNRAR.EXE'], med['bsdtar'])), flush=True)


print('%-24s %8s %10s %9s %9s %12s %12s' % ('file', 'KB out', 'UNRAR.EXE', 'unar', 'bsdtar',
                                            'ours/unar', 'ours/bsdtar'))
for name, password in files:
    archive = os.path.join(work, name)
    shutil.copy(os.path.join(seeds, name), archive)
    row(name, archive, dict(os.environ, KELVO_PASSWORD=password or ''), rounds)
for name in ('m5-plain-128k.rar', 'rar5-e8.rar', 'rar5_arm.rar'):
    archive = os.path.join(work, name)
    copies = max(1, (megabytes << 20) // max(1, unpacked_size(archive, os.environ)))
    solid = os.path.join(work, 'solid-' + name)
    subprocess.run(['python3', 'bench/rar_solid.py', archive, str(copies), solid], check=True)
    row('solid ' + name, solid, os.environ, 1)
EOF_PY
