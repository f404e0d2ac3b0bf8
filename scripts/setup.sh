#!/usr/bin/env bash
# Installs what the build needs and is missing: Debian packages, the engine
# libraries from the npm registry and the engine's matching C headers.
# Idempotent; quick when everything is already in place.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"

install_debian_packages() {
  local wanted missing=()
  wanted=$(grep -Ev '^\s*(#|$)' "$root/scripts/debian-packages.txt")
  for pkg in $wanted; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  # Node.js may come from elsewhere with its own npm; only a missing npm
  # command asks for Debian's.
  command -v npm >/dev/null || missing+=(nodejs npm)
  [ ${#missing[@]} -eq 0 ] && return
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
}

install_debian_packages
"$root/scripts/fetch-engine.sh" "$deps"
"$root/scripts/fetch-vulkan-engine.sh" "$deps"
