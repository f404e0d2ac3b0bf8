#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program. Without
# a display (neither DISPLAY nor WAYLAND_DISPLAY is set) it says so and
# starts the MCP server on this terminal instead (it reads JSON-RPC lines on
# standard input; Ctrl-D ends it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting the MCP server velloran-mcp instead." >&2
  exec "$root/build/bin/velloran-mcp" "$@"
fi
exec "$root/build/bin/velloran-desktop" "$@"
