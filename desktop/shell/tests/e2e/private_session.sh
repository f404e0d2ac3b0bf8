# Sourced by the end-to-end runners: a temporary folder ($tmp) holding HOME
# and the XDG folders, so that the program, GTK, dconf and WebKit never write
# into the real home; a stand-in browser for https addresses that only writes
# down what it was given ($FAKE_BROWSER_LOG); and a private X display. All of
# it goes when the runner exits.
tmp=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data \
  XDG_CACHE_HOME=$tmp/cache XDG_STATE_HOME=$tmp/state XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" \
  "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No accessibility bus: it only slows start-up and fills the log.
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

export FAKE_BROWSER_LOG=$tmp/browser.log
cat >"$tmp/fake-browser.sh" <<SCRIPT
#!/bin/sh
echo "\$1" >>"$FAKE_BROWSER_LOG"
SCRIPT
chmod +x "$tmp/fake-browser.sh"
cat >"$XDG_DATA_HOME/applications/fake-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Fake Browser
Exec=$tmp/fake-browser.sh %u
MimeType=x-scheme-handler/https;
DESKTOP
printf '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# -displayfd picks a free display, so cases may run side by side.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
[ -s "$tmp/display" ] || { echo "Xvfb did not start:"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$tmp/display")
