# Sourced by scripts/test-windows: a private X server (scripts/lib/xvfb.sh)
# and a private Wine prefix for one run, both gone when the run ends.
#
#   wine_session_start   sets DISPLAY, WINEPREFIX and the rest, boots the
#                        prefix and keeps its wineserver running, so that each
#                        later program starts in a fraction of a second
#   wine_session_stop    ends the wineserver and the X server, removes all

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xvfb.sh"

wine_session_start() {
    WINE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/redclock-wine.XXXXXX")
    export WINEPREFIX="$WINE_SESSION_DIR/prefix"
    # No Mono or Gecko installer dialogs, no debug chatter.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEDEBUG=-all
    # A Japanese locale makes the prefix's ANSI code page 932, so the saver's
    # Shift-JIS bytes and two-byte command-line characters mean what they say.
    export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
    unset WINEARCH

    xvfb_start "$WINE_SESSION_DIR" || return 1

    # The first start creates the prefix; that alone takes half a minute.
    timeout 300 wine wineboot --init >"$WINE_SESSION_DIR/wineboot.log" 2>&1 || {
        echo "wineboot failed:" >&2
        tail -n 20 "$WINE_SESSION_DIR/wineboot.log" >&2
        return 1
    }
    timeout 300 wineserver -w
    wineserver -p
}

wine_session_stop() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
    fi
    xvfb_stop
    if [ -n "${WINE_SESSION_DIR:-}" ]; then
        rm -rf "$WINE_SESSION_DIR"
        WINE_SESSION_DIR=
    fi
}
