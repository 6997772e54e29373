#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine, then the interface's npm packages.
# Safe to run again: installed packages are skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sudo_cmd=""
if [ "$(id -u)" != 0 ]; then sudo_cmd="sudo"; fi

mapfile -t wanted < <(cat "$root"/scripts/apt/*.txt | sed 's/#.*//' | awk 'NF{print $1}' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

for dir in ui standin; do
  if [ -f "$root/$dir/package-lock.json" ]; then
    if [ ! -d "$root/$dir/node_modules" ] || [ "$root/$dir/package-lock.json" -nt "$root/$dir/node_modules/.package-lock.json" ]; then
      echo "[setup] npm ci in $dir"
      (cd "$root/$dir" && npm ci --no-audit --no-fund)
    fi
  fi
done
echo "[setup] done"
