#!/bin/sh
# Runs a Windows program of the build under wine, in the build's own prefix,
# without a display. Usage: wine-run.sh PREFIX PROGRAM [ARGS...]
prefix="$1"
shift
# wine takes only an absolute prefix.
case "$prefix" in
    /*) ;;
    *) prefix="$(pwd)/$prefix" ;;
esac
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The first program to run makes the prefix; the tests run in parallel, so the
# others wait for it.
if [ ! -f "$WINEPREFIX/.ready" ]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.ready" ]; then
            wineboot -i >/dev/null 2>&1
            wineserver -w
            touch "$WINEPREFIX/.ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
