#!/usr/bin/env bash
# ARJ throughput: our decoder against Debian's arj and 7-Zip on the same large archive, one
# archive per method. "arj t" and arj_throughput decode and check every member without
# writing; "arj x", "7z x" and our ARJ.EXE write the files; peak memory beside. Release build
# in build-bench-arj/. Usage: bench/arj_throughput.sh [MEGABYTES] (default 64).
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-64}
build=build-bench-arj
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
  -DKELVO_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target arj_throughput kelvo-archivers >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A mix like a download directory's: text, program-like data with repeats, some noise.
python3 - "$work/in" "$mb" <<'EOF'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
random.seed(1)
words = [bytes(random.choice(b'etaoinshrdlucmfwyp') for _ in range(random.randint(2, 9)))
         for _ in range(3000)]
made, n = 0, 0
while made < total:
    kind = n % 3
    size = min(random.randint(1 << 20, 6 << 20), total - made)
    if kind == 0:
        out = bytearray()
        while len(out) < size:
            out += random.choice(words) + (b'\r\n' if random.random() < 0.1 else b' ')
    elif kind == 1:
        out = bytearray(random.getrandbits(8) for _ in range(4096))
        while len(out) < size:
            if random.random() < 0.7:
                d = random.randint(1, min(len(out), 20000))
                start = len(out) - d
                out += out[start:start + random.randint(3, 200)]
            else:
                out += bytes([random.getrandbits(8)]) * random.randint(1, 40)
    else:
        out = bytearray(os.urandom(size))
    d = os.path.join(root, 'dir%d' % (n % 4))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'file%03d.dat' % n), 'wb') as f:
        f.write(out[:size])
    made += size
    n += 1
EOF

mkdir -p "$work/bin"
ln -s "$PWD/$build/archivers/kelvo-archivers" "$work/bin/ARJ.EXE"

# Wall-clock seconds of one run of a command, its output thrown away, from an empty directory x.
seconds() {
  local start end
  rm -rf "$work/x" && mkdir "$work/x"
  start=$(date +%s.%N)
  (cd "$work/x" && "$@" </dev/null >/dev/null 2>&1) || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

printf '%-5s %5s | %7s %7s %5s | %7s %7s %7s %5s %5s\n' method MB "arj t" ours ratio \
  "arj x" "7z x" ARJ.EXE "/arj" "/7z"
for m in 0 1 2 3 4; do
  archive=$work/m$m.arj
  (cd "$work/in" && arj a -m$m -r -y "$archive" </dev/null >/dev/null)
  # The best of three rounds, the commands taking turns so that the machine's load falls on
  # each alike.
  arj_t='' ours='' arj_x='' sevenzip='' front=''
  for _ in 1 2 3; do
    arj_t=$(min "$arj_t" "$(seconds arj t -y "$archive")")
    ours=$(min "$ours" "$(seconds "$PWD/$build/archivers/arj/arj_throughput" "$archive")")
    arj_x=$(min "$arj_x" "$(seconds arj x -y "$archive")")
    sevenzip=$(min "$sevenzip" "$(seconds 7z x -y "$archive")")
    front=$(min "$front" "$(seconds "$work/bin/ARJ.EXE" E "$archive" "$work/x/")")
  done
  printf '%-5s %5d | %6.2fs %6.2fs %5.2f | %6.2fs %6.2fs %6.2fs %5.2f %5.2f\n' "-m$m" "$mb" \
    "$arj_t" "$ours" "$(ratio "$arj_t" "$ours")" "$arj_x" "$sevenzip" "$front" \
    "$(ratio "$arj_x" "$front")" "$(ratio "$sevenzip" "$front")"
done
echo "ratios: the other's time over ours (above 1: ours is faster)"

# Peak memory, which must not grow with the archive: the -m1 archive against a small one.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -1; }
(cd "$work/in" && arj a -m1 -y "$work/small.arj" dir0/file000.dat </dev/null >/dev/null)
for a in "$work/small.arj" "$work/m1.arj"; do
  rm -rf "$work/x" && mkdir "$work/x"
  printf 'peak memory on a %s archive: arj_throughput %s KB, ARJ.EXE %s KB, arj x %s KB\n' \
    "$(du -h "$a" | cut -f1)" "$(peak_kb "$build/archivers/arj/arj_throughput" "$a")" \
    "$(peak_kb "$work/bin/ARJ.EXE" E "$a" "$work/x/")" \
    "$(cd "$work/x" && rm -rf ./* && peak_kb arj x -y "$a")"
done
