#!/bin/sh
# with_keyring.sh DBUS_RUN_SESSION KEYRING_DAEMON PROGRAM ARGS...: runs the
# program on a private session bus beside a keyring daemon unlocked by a
# test password, with a home of its own that is removed afterwards.
set -eu
run_session=$1 keyring=$2
shift 2
home=$(mktemp -d "${TMPDIR:-/tmp}/kro-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
KRO_KEYRING="$keyring" "$run_session" -- sh -c '
  printf %s kro-test-password | "$KRO_KEYRING" --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@"
