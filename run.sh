#!/usr/bin/env bash
# Installs what is needed, builds, and opens the QuelmAV scanner window.
# Arguments are passed on to quelmav (for example /g for the guard).
# Without a display it builds the command-line programs and shows how to
# use them instead.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are not set): the scanner window needs a desktop" >&2
  echo "run.sh: session. Building the command-line programs instead." >&2
  scripts/setup.sh
  scripts/build.sh build >/dev/null
  b="$root/build"
  cat <<USAGE

The command-line programs are built:

  $b/quelmav-scan          scans files and folders (--help for every option)
  $b/quelmav-reg           inspects and changes the registry store
  $b/quelmav-quarantine    lists, restores and deletes quarantined files

For example:

  $b/quelmav-scan ~
  $b/quelmav-scan --json --registry --autorun /tmp
  $b/quelmav-reg query 'HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon'
  $b/quelmav-quarantine list

To render the window without a display: QT_QPA_PLATFORM=offscreen ./run.sh
USAGE
  exit 0
fi

scripts/setup.sh
scripts/build.sh build
exec build/quelmav "$@"
