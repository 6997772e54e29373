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
# Without a configured service (VITE_VELKIN_SERVICE_URL at build time, in the environment or in
# ui/.env.local / ui/.env.production.local) the interface talks to the local stand-in service.
if [ -z "${VITE_VELKIN_SERVICE_URL:-}" ] && ! grep -qs '^VITE_VELKIN_SERVICE_URL=' "$root/ui/.env.local" "$root/ui/.env.production.local"; then
  (cd "$root/standin" && exec node --import tsx src/main.ts --port 8787) &
  standin_pid=$!
  trap 'kill "$standin_pid" 2>/dev/null' EXIT
  "$root/build/src/app/velkin" "$@"
  exit $?
fi
exec "$root/build/src/app/velkin" "$@"
