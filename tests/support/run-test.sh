#!/usr/bin/env bash
# Runs one test executable with fresh XDG directories and, unless --no-session-bus is given,
# inside a private D-Bus session that has a real gnome-keyring, unlocked, as its Secret Service.
set -euo pipefail

mode=$1; shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarnik-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{home,config,data,cache,runtime}
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"

# A test function that hangs is named, with a stack trace, before ctest's own timeout kills the
# process without a word.
export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-240000}"

# The web engine's sandbox refuses to run as root; users are never root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox ${QTWEBENGINE_CHROMIUM_FLAGS:-}"
fi

if [ "$mode" = --no-session-bus ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/runtime/no-bus-here"
  status=0
  "$@" || status=$?
  exit $status
fi

# Not exec: the scratch folder is removed when this script exits.
status=0
dbus-run-session -- bash -c '
  set -e
  # Unlocking with a password on stdin creates the login keyring on first use.
  eval "$(printf zarnik-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  export GNOME_KEYRING_CONTROL
  status=0
  "$@" || status=$?
  exit $status
' run-test "$@" || status=$?
exit $status
