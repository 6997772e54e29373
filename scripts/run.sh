#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Run it under a virtual display:  xvfb-run -a -s '-screen 0 1920x1080x24' scripts/run.sh" >&2
  echo "or drive the core without windows:  build/src/app/velkin --headless" >&2
  exit 2
fi
exec "$root/build/src/app/velkin" "$@"
