#!/usr/bin/env bash
# Installs the Debian packages the benchmark needs: the build, the archive creators that make the
# corpus, the tools Kelvo is timed against, GNU time, strace for the per-archive profile, gnuplot.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config libarchive-dev liblhasa-dev python3
  zip unzip jlha-utils arj arc libarchive-tools unar dtrx atool nomarch lhasa
  time strace gnuplot-nox
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
