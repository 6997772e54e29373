#!/usr/bin/env bash
# Sets up, builds and runs every test: native (CTest), interface unit tests (Vitest) and browser
# tests (Playwright driving Debian's Chromium against the real core). Starts its own Xvfb, D-Bus
# and PulseAudio.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh" || exit 1
VELKIN_WERROR=ON "$root/scripts/build.sh" || exit 1

source "$root/scripts/test-env.sh"
trap velkin_test_env_stop EXIT

# Test runs never touch the user's own data.
export XDG_DATA_HOME="$velkin_test_env_dir/data" XDG_CONFIG_HOME="$velkin_test_env_dir/config"
export HOME_FOR_TESTS="$velkin_test_env_dir/home"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME_FOR_TESTS"

failed=0
echo "== native tests"
ctest --test-dir "$root/build" --output-on-failure -j "${VELKIN_TEST_JOBS:-8}" || failed=1

if [ -f "$root/standin/package.json" ]; then
  echo "== stand-in service tests"
  (cd "$root/standin" && npm test --silent) || failed=1
fi

if [ -f "$root/ui/package.json" ]; then
  echo "== interface unit tests"
  (cd "$root/ui" && npx vitest run) || failed=1
  if [ -d "$root/ui/e2e" ]; then
    echo "== browser tests"
    (cd "$root/ui" && VELKIN_BINARY="$root/build/src/app/velkin" node e2e/run.mjs) || failed=1
  fi
fi

if [ $failed -ne 0 ]; then echo "TESTS FAILED"; exit 1; fi
echo "ALL TESTS PASSED"
