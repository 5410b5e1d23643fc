# Sourced by the scripts: one private Xvfb for the rest of the run.
#
# xvfb_start DIR [SCREEN]   starts Xvfb (SCREEN as for -screen 0, default
#                           1024x768x24) on a display number it picks itself,
#                           with its log in DIR/xvfb.log; exports DISPLAY and
#                           sets XVFB_PID. Returns 1, with the log on stderr,
#                           where it does not come up within ten seconds.
# xvfb_stop                 ends it (harmless when none runs).

xvfb_start() {
    local dir=$1 screen=${2:-1024x768x24} i
    # -displayfd: Xvfb writes the display number once it listens.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -br \
        3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for i in $(seq 100); do
        [ -s "$dir/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$dir/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$dir/xvfb.log" >&2
        xvfb_stop
        return 1
    fi
    DISPLAY=":$(head -n1 "$dir/display")"
    export DISPLAY
}

xvfb_stop() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" >/dev/null 2>&1 || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}
