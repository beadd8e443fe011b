#!/usr/bin/env bash
# Archiver start-up: PKUNZIP, LHA and ARJ on a one-member archive of 1 KB, against unzip, lhasa
# and arj on the same archives and against the floor of spawning a static no-op program, in
# interleaved rounds (each command once per round, each run into a fresh directory). Prints per
# command the median and fastest wall time and the median minor page faults (wait4's rusage),
# our median over the peer's and over the no-op's. The static build (the default) and the shared
# one (KELVO_STATIC_ARCHIVERS=OFF, as a distribution's package links) are both built in Release
# and both timed.
# Usage: bench/startup.sh [ROUNDS] (default 300). With BEFORE=path/to/kelvo-archivers (an older
# build) its start-up is timed beside; STATIC_BUILD=DIR takes the static build from DIR instead
# of building build-startup-static/; CSV=FILE writes the figures there too (bench/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-300}
for kind in static shared; do
  [ "$kind" = static ] && [ -n "${STATIC_BUILD:-}" ] && continue
  option=ON
  [ "$kind" = shared ] && option=OFF
  cmake -S . -B "build-startup-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
    -DKELVO_BENCH=ON -DKELVO_STATIC_ARCHIVERS=$option >/dev/null
  cmake --build "build-startup-$kind" -j4 --target kelvo-archivers >/dev/null
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in static shared before; do
  program=$PWD/build-startup-$kind/archivers/kelvo-archivers
  [ "$kind" = static ] && [ -n "${STATIC_BUILD:-}" ] &&
    program=$(realpath "$STATIC_BUILD")/archivers/kelvo-archivers
  if [ "$kind" = before ]; then
    [ -n "${BEFORE:-}" ] || continue
    program=$(realpath "$BEFORE")
  fi
  mkdir -p "$work/$kind"
  for name in PKUNZIP.EXE LHA.EXE ARJ.EXE; do
    ln -s "$program" "$work/$kind/$name"
  done
done
printf 'int main(void) { return 0; }\n' >"$work/noop.c"
cc -O2 -static -o "$work/noop" "$work/noop.c"
head -c 1000 /usr/share/common-licenses/GPL-3 >"$work/small.txt"
(cd "$work" && zip -q S.ZIP small.txt && jlha a S.LZH small.txt >/dev/null &&
  arj a S.ARJ small.txt >/dev/null)

python3 - "$work" "$rounds" "${CSV:-}" <<'EOF'
import csv, os, statistics, sys, time
work, rounds, csv_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
# name, argv with {t} for the fresh target directory, the peer it is compared with
kinds = [k for k in ('static', 'shared', 'before') if os.path.isdir(os.path.join(work, k))]
commands = [('no-op', [os.path.join(work, 'noop')], None)]
for ours, argv, peer, peer_argv in (
        ('PKUNZIP.EXE', ['S.ZIP', '{t}/'], 'unzip', ['/usr/bin/unzip', '-qq', '-d', '{t}', 'S.ZIP']),
        ('LHA.EXE', ['E', 'S.LZH', '{t}/'], 'lhasa', ['/usr/bin/lhasa', '-xqw={t}', 'S.LZH']),
        ('ARJ.EXE', ['E', 'S.ARJ', '{t}/'], 'arj', ['/usr/bin/arj', 'x', '-y', 'S.ARJ', '{t}/'])):
    for kind in kinds:
        commands.append((ours[:-4] + ' ' + kind, [os.path.join(work, kind, ours)] + argv, peer))
    commands.append((peer, peer_argv, None))
os.chdir(work)
null = os.open(os.devnull, os.O_RDWR)
times = {name: [] for name, _, _ in commands}
faults = {name: [] for name, _, _ in commands}
failed = {name: 0 for name, _, _ in commands}
n = 0
for _ in range(rounds):
    for name, argv, _ in commands:
        n += 1
        target = 'x%d' % n
        args = [a.replace('{t}', target) for a in argv]
        start = time.perf_counter_ns()
        pid = os.posix_spawn(args[0], args, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 0),
                                           (os.POSIX_SPAWN_DUP2, null, 1),
                                           (os.POSIX_SPAWN_DUP2, null, 2)])
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter_ns() - start
        if status != 0 or (name != 'no-op' and
                           not os.path.isfile(os.path.join(target, 'small.txt'))):
            failed[name] += 1
        else:
            times[name].append(elapsed / 1e6)
            faults[name].append(usage.ru_minflt)
print('%-16s %10s %10s %8s %12s %10s %7s' % ('command', 'median ms', 'fastest ms', 'faults',
                                             'median ratio', 'over no-op', 'failed'))
rows = []
noop_ms = statistics.median(times['no-op']) if times['no-op'] else None
for name, _, peer in commands:
    if not times[name]:
        print('%-16s %10s %10s %8s %12s %10s %7d' % (name, '-', '-', '-', '-', '-',
                                                     failed[name]))
        rows.append([name, '', '', '', peer or '', '', failed[name], '', ''])
        continue
    median = statistics.median(times[name])
    ratio = '%.2f' % (median / statistics.median(times[peer])) if peer and times[peer] else ''
    noop = '%.2f' % (median / noop_ms) if peer and noop_ms else ''
    print('%-16s %10.2f %10.2f %8d %12s %10s %7d' % (name, median, min(times[name]),
                                                     statistics.median(faults[name]), ratio,
                                                     noop, failed[name]))
    rows.append([name, '%.3f' % median, '%.3f' % min(times[name]),
                 '%.0f' % statistics.median(faults[name]), peer or '', ratio, failed[name],
                 noop, '%.3f' % noop_ms if noop_ms else ''])
if csv_path:
    with open(csv_path, 'w', newline='') as f:
        w = csv.writer(f)
        w.writerow(['command', 'median_ms', 'fastest_ms', 'faults', 'peer', 'ratio', 'failed',
                    'noop_ratio', 'noop_ms'])
        w.writerows(rows)
print('%d rounds; ratio: our median over the peer\'s (below 1: ours starts faster); over '
      'no-op: our median over that of spawning a static program that does nothing' % rounds)
EOF
