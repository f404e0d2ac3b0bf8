#!/usr/bin/env bash
# Runs one end-to-end case of the page (e2e.mjs CASE) on a private X display
# and session bus, with HOME and the XDG folders in a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case_name=$1
source "$here/private_session.sh"
export UI_TEST_TMP=$tmp

cd "$UI_NODE_DIR"
dbus-run-session -- node "$here/e2e.mjs" "$case_name"
