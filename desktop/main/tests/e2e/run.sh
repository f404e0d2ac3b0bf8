#!/usr/bin/env bash
# Runs one end-to-end case of the desktop program (e2e.mjs CASE) on a
# private X display and session bus, with HOME and the XDG folders in a
# temporary folder so that the program, GTK and WebKit never write into the
# real home.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case_name=$1

tmp=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data \
  XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export DESKTOP_TEST_TMP=$tmp GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY TRANSLATE_SETTINGS_DIR TRANSLATE_LLM_MODEL TRANSLATE_AUTODROP
# No usage event leaves the test; the vendor API server is nobody.
mkdir -p "$XDG_CONFIG_HOME/com.ardentic.translate"
: >"$XDG_CONFIG_HOME/com.ardentic.translate/no_analytics.txt"
export ARDENTIC_API_BASE=http://127.0.0.1:9

# -displayfd picks a free display, so cases may run side by side.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
[ -s "$tmp/display" ] || { echo "Xvfb did not start:"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$tmp/display")

dbus-run-session -- node "$here/e2e.mjs" "$case_name"
