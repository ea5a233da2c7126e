#!/usr/bin/env bash
# Renders the main window after a scan of a small fixture tree (detections,
# an autorun.inf, and hidden objects on an NTFS image when FUSE is there)
# into docs/main-window.png, and the other windows the README shows. Needs
# no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
work=$(mktemp -d)
trap 'fusermount3 -u "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
export QUELMAV_HOME="$work/home"
tree="$work/stick"
if truncate -s 8M "$work/ntfs.img" && mkntfs -F -f -q "$work/ntfs.img" >/dev/null 2>&1 \
   && mkdir -p "$work/mnt" && ntfs-3g "$work/ntfs.img" "$work/mnt" 2>/dev/null; then
  tree="$work/mnt/stick"
fi
mkdir -p "$tree/RECYCLER" "$tree/Photos"
printf 'X5O!P%%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' > "$tree/eicar.com"
printf 'taskkill /f /im explorer.exe\r\n' > "$tree/RECYCLER/cleanup.bat"
printf 'MZ' > "$tree/Photos/holiday.jpg.exe"
printf 'notes\r\n' > "$tree/notes.txt"
printf 'hidden\r\n' > "$tree/Thumbs.db"
if [ "$tree" != "$work/stick" ]; then
  setfattr_py() { python3 -c "import os,sys; os.setxattr(sys.argv[1],'system.ntfs_attrib_be',int(sys.argv[2]).to_bytes(4,'big'))" "$@"; }
  setfattr_py "$tree/RECYCLER" 55 2>/dev/null || true
  setfattr_py "$tree/Thumbs.db" 38 2>/dev/null || true
fi
# A policy that a worm sets, for the registry list.
build/quelmav-reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Policies\Explorer' /v NoFolderOptions \
  /t REG_DWORD /d 1 /f >/dev/null
QT_QPA_PLATFORM=offscreen build/tests/quelm_screenshot "$tree" docs/main-window.png

# The quarantine window, with what a scan of a second stick moved there and a
# file added by hand, and the database editor with a suspicious script chosen
# and named.
suspects="$work/suspects"
mkdir -p "$suspects/tools"
printf 'X5O!P%%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' > "$suspects/eicar.com"
printf '@echo off\r\ntaskkill /f /im explorer.exe\r\n' > "$suspects/tools/cleanup.bat"
printf 'MZ an installer from a forum' > "$suspects/setup.exe"
build/quelmav-scan --quarantine "$suspects" >/dev/null 2>&1 || true
build/quelmav-quarantine add "$suspects/setup.exe" >/dev/null
QT_QPA_PLATFORM=offscreen build/tests/quelm_screenshot_dialogs quarantine docs/quarantine-window.png
printf 'var s = new ActiveXObject("WScript.Shell");\r\ns.Run("cmd /c copy %%0 e:\\\\");\r\n' > "$work/invoice.js"
QT_QPA_PLATFORM=offscreen build/tests/quelm_screenshot_dialogs updater "$work/invoice.js" JS.Invoice.A \
  docs/database-editor.png

# The express scanner after the scan of the stick, and the multiple scanner
# with a few places listed.
QT_QPA_PLATFORM=offscreen build/tests/quelm_screenshot_dialogs express "$tree" docs/express-scanner.png
mkdir -p "$work/home/profile/Downloads" "$work/home/profile/Documents"
printf 'fine\r\n' > "$work/home/profile/Downloads/setup-notes.txt"
QT_QPA_PLATFORM=offscreen build/tests/quelm_screenshot_dialogs multiple "$tree" "$work/home/profile/Downloads" \
  "$work/invoice.js" "$work/home/profile/Documents" docs/multiple-scanner.png

# The configuration window with a few exclusions, and the database editor's
# trusted list after a script was trusted from the command line.
build/quelmav-reg add 'HKCU\Software\QuelmAntivirus' /v Exclusions /t REG_MULTI_SZ \
  /d "Folder|$work/home/profile/.cache\0Pattern|*.iso\0File|$work/home/profile/tools/kill-explorer.bat" /f >/dev/null
QT_QPA_PLATFORM=offscreen build/tests/quelm_screenshot_dialogs exclusions docs/exclusions.png
build/quelmav-scan --trust "$work/invoice.js" >/dev/null
QT_QPA_PLATFORM=offscreen build/tests/quelm_screenshot_dialogs trusted docs/trusted-files.png
