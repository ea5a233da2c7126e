#!/usr/bin/env bash
# Installs what is needed, builds, and opens the QuelmAV scanner window.
# Arguments are passed on to quelmav (for example /g for the guard).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build
exec build/quelmav "$@"
