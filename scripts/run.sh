#!/usr/bin/env bash
# Installs what is missing, builds the three programs (and the ZOO writer that makes the sample)
# without the tests, installs them into build/install, makes a sample directory of real archives
# in sample/ and unpacks it there with `kelvo -X`. One line per step; a step's own output only
# when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs a step quietly: its name, and its output only when it fails.
step() {
  local what=$1
  shift
  echo "$what"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "run.sh: $what failed" >&2
    exit 1
  fi
}

step "Installing missing packages" scripts/deps.sh
step "Configuring the build in build/" \
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF
step "Building kelvo, kelvocfg and kelvo-archivers" \
  cmake --build build -j "$(nproc)" --target kelvo kelvocfg kelvo-archivers kelvo_man_pages \
  zoo_fixture_writer
step "Installing into build/install" cmake --install build --prefix "$root/build/install"
rm -rf sample
step "Making the sample archives in sample/" \
  env ZOO_FIXTURE="$root/build/archivers/zoo/zoo_fixture_writer" scripts/sample.sh sample
echo "Running kelvo -X in sample/:"
echo
status=0
(cd sample && PATH="$root/build/install/bin:$PATH" kelvo -X) || status=$?
echo
echo "kelvo exited with $status. To use Kelvo, put its programs on your PATH:"
echo "  export PATH=\"$root/build/install/bin:\$PATH\""
exit "$status"
