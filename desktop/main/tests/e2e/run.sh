#!/usr/bin/env bash
# Runs one end-to-end case of the desktop program (e2e.mjs CASE) on a
# private X display and session bus, with HOME and the XDG folders in a
# temporary folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case_name=$1
source "$here/private_session.sh"
export DESKTOP_TEST_TMP=$tmp
unset TRANSLATE_SETTINGS_DIR TRANSLATE_LLM_MODEL TRANSLATE_AUTODROP
# No usage event leaves the test; the vendor API server is nobody.
mkdir -p "$XDG_CONFIG_HOME/com.ardentic.translate"
: >"$XDG_CONFIG_HOME/com.ardentic.translate/no_analytics.txt"
export ARDENTIC_API_BASE=http://127.0.0.1:9

dbus-run-session -- node "$here/e2e.mjs" "$case_name"
