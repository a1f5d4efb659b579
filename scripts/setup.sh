#!/bin/sh
# Installs what building and testing Vergiscope needs on Debian 12, when it is
# missing: the 32-bit x86 multilib toolchain, the i686 MinGW-w64 cross
# compiler, wine (32-bit), CMake and Ninja, stb, xxHash, nlohmann-json, the
# i386 benchmark library, and for the studio's browser test Chromium, Node.js
# and npm, with the test's pinned npm packages (tests/studio/browser).
# GoogleTest is built from Debian's source package by each preset.
#
# The studio's HTTP server is cpp-httplib in its header-only form, which
# Debian ships only in its source package (the -dev package has a header for
# a shared library); `apt-get source` unpacks it into $VERGISCOPE_DEB_SRC (by
# default /var/cache/vergiscope/deb-src), where every preset reads it.
set -e
cd "$(dirname "$0")/.."
packages="cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libstb-dev libxxhash-dev
libbenchmark-dev:i386 wine wine32:i386 binutils-mingw-w64-i686 nlohmann-json3-dev dpkg-dev chromium"
cache="${VERGISCOPE_DEB_SRC:-/var/cache/vergiscope/deb-src}"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
# Node.js may come from elsewhere than Debian, with its own npm: only a
# missing command is installed.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
    echo "Installing:$missing" >&2
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
fi

# cpp-httplib's source, unpacked into $cache/cpp-httplib.
if [ ! -f "$cache/cpp-httplib/httplib.h" ]; then
    echo "Fetching Debian's source of cpp-httplib into $cache" >&2
    list=/etc/apt/sources.list.d/vergiscope-deb-src.sources
    if [ ! -f "$list" ]; then
        # The same archives as the binary packages, for source packages.
        $SUDO sh -c "sed -e 's/^Types: deb\$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > $list"
        $SUDO apt-get update -qq
    elif ! apt-cache showsrc cpp-httplib >/dev/null 2>&1; then
        $SUDO apt-get update -qq
    fi
    $SUDO mkdir -p "$cache"
    work=$($SUDO mktemp -d "$cache/.fetch.XXXXXX")
    (cd "$work" && $SUDO apt-get source -qq cpp-httplib >/dev/null 2>&1) || {
        echo "setup: apt-get source cpp-httplib failed" >&2
        $SUDO rm -rf "$work"
        exit 1
    }
    unpacked=$(cd "$work" && ls -d cpp-httplib-*/ | head -n 1)
    $SUDO rm -rf "$cache/cpp-httplib"
    $SUDO mv "$work/$unpacked" "$cache/cpp-httplib"
    $SUDO rm -rf "$work"
fi

# The browser test's npm packages, exactly as locked (puppeteer-core
# downloads no browser: it drives Debian's chromium).
browser=tests/studio/browser
if [ -f "$browser/package-lock.json" ] &&
    ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.installed-lock.json" 2>/dev/null; then
    echo "Installing the browser test's npm packages into $browser/node_modules" >&2
    (cd "$browser" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null &&
        cp package-lock.json node_modules/.installed-lock.json)
fi
