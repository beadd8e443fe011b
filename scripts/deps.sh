#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the sample run need, and any further
# packages named as arguments.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev liblhasa-dev zlib1g-dev
  nettle-dev liblzma-dev libzstd-dev libbz2-dev
  zip unzip p7zip-full libarchive-tools zstd jlha-utils arj arc nomarch lhasa unar python3 tmux tzdata
  man-db groff-base gzip file
  "$@"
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
