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
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
exec wine "$@"
