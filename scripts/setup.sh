#!/bin/sh
# Installs what building and testing Vergiscope needs on Debian 12, when it is
# missing: the 32-bit x86 multilib toolchain, the i686 MinGW-w64 cross
# compiler, wine (32-bit), CMake and Ninja, stb (image scaling, the demo font),
# the i386 image libraries (libpng, libjpeg-turbo, libexif, for the orientation of photos), xxHash,
# nlohmann-json, dpkg-dev (for apt-get source), the i386 benchmark library,
# Slurm with munge (the farm test starts a single-node Slurm of its own), and
# for the studio's browser test Chromium, Node.js and npm, with the test's
# pinned npm packages (tests/studio/browser); clang with its i386 libFuzzer and
# sanitizer runtimes (the fuzz targets), and valgrind with the i386 C library's
# debugging symbols, without which it cannot start a 32-bit program; and the
# i386 OpenCV modules that measure and align a photo pair (tool/align: core,
# imgproc and features2d, which brings flann).
# GoogleTest is built from Debian's source package by each preset.
#
# Some sources come from Debian's source packages, unpacked by `apt-get source`
# into $VERGISCOPE_DEB_SRC (by default /var/cache/vergiscope/deb-src), a folder
# per source package without its version, where every preset reads them:
# - the image libraries zlib, libpng1.6, libjpeg-turbo and libexif, in the
#   versions installed for i386, which the Windows build compiles;
# - cpp-httplib in its header-only form, for the studio's HTTP server (the -dev
#   package has a header for a shared library).
set -e
cd "$(dirname "$0")/.."
packages="cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libstb-dev
libbenchmark-dev:i386 wine wine32:i386 binutils-mingw-w64-i686
libpng-dev:i386 libjpeg62-turbo-dev:i386 libturbojpeg0-dev:i386 zlib1g-dev:i386 libexif-dev:i386
libxxhash-dev libxxhash-dev:i386 dpkg-dev nlohmann-json3-dev chromium
slurm-wlm slurm-client munge
clang-14 libclang-rt-14-dev valgrind libc6-dbg:i386
libopencv-core-dev:i386 libopencv-imgproc-dev:i386 libopencv-features2d-dev:i386"
sources="zlib1g:i386 libpng16-16:i386 libjpeg62-turbo:i386 libexif12:i386"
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

# The source packages wanted, as SOURCE=VERSION (VERSION empty: the
# archive's), each unless $cache/SOURCE/.wanted already names that version.
needed=""
for b in $sources; do
    src=$(dpkg-query -W -f='${source:Package}' "$b")
    version=$(dpkg-query -W -f='${source:Version}' "$b")
    if [ "$(cat "$cache/$src/.wanted" 2>/dev/null)" != "$version" ]; then needed="$needed $src=$version"; fi
done
[ -f "$cache/cpp-httplib/httplib.h" ] || needed="$needed cpp-httplib="

if [ -n "$needed" ]; then
    echo "Fetching Debian sources:$needed into $cache" >&2
    list=/etc/apt/sources.list.d/vergiscope-deb-src.sources
    if [ ! -f "$list" ]; then
        # The same archives as the binary packages, for source packages.
        $SUDO sh -c "sed -e 's/^Types: deb\$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > $list"
        $SUDO apt-get update -qq
    elif ! apt-cache showsrc zlib >/dev/null 2>&1; then
        $SUDO apt-get update -qq
    fi
    $SUDO mkdir -p "$cache"
    work=$($SUDO mktemp -d "$cache/.fetch.XXXXXX")
    for wanted in $needed; do
        src=${wanted%%=*}
        version=${wanted#*=}
        request="$src"
        [ -n "$version" ] && request="$wanted"
        # A point release's version may be indexed where its files are not (a
        # 404): then the release's own version of the source, which differs from
        # it only in Debian's packaging fixes, stands in.
        if ! (cd "$work" && $SUDO apt-get source -qq "$request" >/dev/null 2>&1); then
            $SUDO rm -rf "$work"/*
            (cd "$work" && $SUDO apt-get source -qq "$src/bookworm" >/dev/null 2>&1) || {
                echo "setup: apt-get source $request failed" >&2
                $SUDO rm -rf "$work"
                exit 1
            }
            echo "setup: $request could not be fetched; $(cd "$work" && ls "$src"_*.dsc) stands in" >&2
        fi
        unpacked=$(cd "$work" && ls -d "$src"-*/ | head -n 1)
        $SUDO rm -rf "$cache/$src"
        $SUDO mv "$work/$unpacked" "$cache/$src"
        # .wanted: the installed binary's version asked for; .dsc: what came.
        $SUDO sh -c "echo '$version' > '$cache/$src/.wanted'; cp '$work'/*.dsc '$cache/$src/.dsc'"
        $SUDO rm -rf "$work"/*
    done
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
