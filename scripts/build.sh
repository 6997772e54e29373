#!/usr/bin/env bash
# Builds the interface (when present) and the native program into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -f "$root/ui/package.json" ]; then
  (cd "$root/ui" && npm run build --silent)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DVELKIN_WERROR=${VELKIN_WERROR:-ON} >/dev/null
ninja -C "$root/build" -j "${VELKIN_JOBS:-$(nproc)}"
