#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session with its own unlocked gnome-keyring, so the
# Secret Service backend is exercised for real without touching the user's keyring. When the
# session or the daemon cannot start, the program still runs and skips, saying why.
set -u

if [ "${1:-}" = "--inside" ]; then
  shift
  home=$(mktemp -d /tmp/kavro-keyring-home-XXXXXX)
  runtime=$(mktemp -d /tmp/kavro-keyring-run-XXXXXX)
  chmod 700 "$runtime"
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
  export XDG_RUNTIME_DIR="$runtime"
  # --unlock reads the login keyring's password from standard input and creates the keyring.
  if out=$(printf 'kavro-test-keyring\n' | gnome-keyring-daemon --unlock --components=secrets 2>&1); then
    export KAVRO_TEST_PRIVATE_KEYRING=1
  else
    export KAVRO_KEYRING_SKIP="gnome-keyring-daemon could not start: ${out}"
  fi
  "$@"
  rc=$?
  rm -rf "$home" "$runtime"
  exit "$rc"
fi

missing=()
for tool in dbus-run-session dbus-daemon gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if ((${#missing[@]})); then
  KAVRO_KEYRING_SKIP="not installed: ${missing[*]} (scripts/install-deps adds them)" exec "$@"
fi
# The daemon ends with the private bus when the program is done.
exec dbus-run-session -- "$0" --inside "$@"
