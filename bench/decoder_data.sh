# Sourced by the decoder benchmarks, from the repository's top: a Release build in build-bench/
# and a scratch directory $work, removed on exit. bench_build builds the named targets;
# bench_data makes $work/text.dat (the packages' copyright files) and $work/binary.dat (the
# executables in /usr/bin), SIZE megabytes each.
build=build-bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bench_build() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF \
    -DKELVO_BENCH=ON >/dev/null
  cmake --build "$build" -j4 --target "$@" >/dev/null
}

bench_data() {
  local bytes=$(($1 * 1024 * 1024))
  # head ends the pipe early on purpose.
  (find /usr/share/doc -name copyright -type f -print0 | sort -z | xargs -0 cat 2>/dev/null || true) |
    head -c "$bytes" >"$work/text.dat"
  (find /usr/bin -maxdepth 1 -type f -size +100k -print0 | sort -z | xargs -0 cat 2>/dev/null || true) |
    head -c "$bytes" >"$work/binary.dat"
}
