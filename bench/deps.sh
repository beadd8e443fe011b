#!/usr/bin/env bash
# Installs the Debian packages the benchmark needs beyond the build's own: every tool Kelvo is
# timed against, the creators of the corpus, GNU time for peak memory, bash's loadable mkdir (so
# that a loop that makes each archive's directory starts no process for it).
set -euo pipefail
exec "$(dirname "$0")/../scripts/deps.sh" p7zip-full unar dtrx atool libarchive-tools lhasa \
  nomarch arc arj jlha-utils unzip zip time bash-builtins
