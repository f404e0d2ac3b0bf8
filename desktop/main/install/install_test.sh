#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the layout: both
# programs and the engine side by side, the commands, the desktop entry and
# its icon, and an installed velloran-mcp that answers.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

app=$prefix/lib/ardentic-translate
for file in "$app/velloran-desktop" "$app/velloran-mcp" "$prefix/bin/velloran-desktop" "$prefix/bin/velloran-mcp"; do
  [ -x "$file" ] || { echo "missing program: $file"; exit 1; }
done
ls "$app"/resources/engine/libllama.so* >/dev/null || { echo "no engine in $app/resources/engine"; exit 1; }
entry=$prefix/share/applications/com.ardentic.translate.desktop
grep -qx "Exec=$prefix/bin/velloran-desktop" "$entry" || { echo "wrong Exec line:"; cat "$entry"; exit 1; }
grep -qx "Icon=com.ardentic.translate" "$entry"
icon=$prefix/share/icons/hicolor/256x256/apps/com.ardentic.translate.png
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || { echo "the icon is not a PNG"; exit 1; }

# The installed MCP server starts from its command link and answers a ping.
reply=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"ping"}' | "$prefix/bin/velloran-mcp")
[ "$reply" = '{"id":1,"jsonrpc":"2.0","result":{}}' ] || { echo "unexpected MCP reply: $reply"; exit 1; }
echo "installed layout is complete"
