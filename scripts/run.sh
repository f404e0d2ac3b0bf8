#!/usr/bin/env bash
# Installs what is missing, builds, and starts the MCP server on this
# terminal (it reads JSON-RPC lines on standard input; Ctrl-D ends it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$root/build/bin/velloran-mcp" "$@"
