#!/usr/bin/env bash
# Runs one end-to-end case (e2e.mjs CASE) on a private X display and session
# bus, with HOME and the XDG folders in a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case_name=$1
source "$here/private_session.sh"
export SHELL_TEST_TMP=$tmp

dbus-run-session -- node "$here/e2e.mjs" "$case_name"
