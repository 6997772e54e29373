#!/usr/bin/env bash
# Builds the interface (when present) and the native program into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/ui/package.json" ]; then
  # The interface's build id is the commit it was built from, unless one is given.
  if [ -z "${VITE_VELKIN_BUILD_ID:-}" ]; then
    VITE_VELKIN_BUILD_ID=$(git -C "$root" rev-parse HEAD 2>/dev/null || true)
    export VITE_VELKIN_BUILD_ID
  fi
  (cd "$root/ui" && npm run build --silent)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DVELKIN_WERROR=${VELKIN_WERROR:-ON} >/dev/null
ninja -C "$root/build" -j "${VELKIN_JOBS:-$(nproc)}"
