#!/bin/sh
# Installs what building and testing Vergiscope needs on Debian 12, when it is
# missing: the 32-bit x86 multilib toolchain, the i686 MinGW-w64 cross
# compiler, wine (32-bit), CMake and Ninja, stb (image scaling, the demo font), the i386
# image libraries (libpng, libjpeg-turbo, libexif), xxHash, dpkg-dev (for
# apt-get source) and the i386 benchmark library.
# GoogleTest is built from Debian's source package by each preset.
#
# The Windows build compiles the same image libraries from Debian's source
# packages (zlib, libpng1.6, libjpeg-turbo), in the versions installed for
# i386, unpacked by `apt-get source` into $VERGISCOPE_DEB_SRC (by default
# /var/cache/vergiscope/deb-src); the mingw32 preset reads them from there.
set -e
packages="cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libstb-dev
libbenchmark-dev:i386 wine wine32:i386 binutils-mingw-w64-i686
libpng-dev:i386 libjpeg62-turbo-dev:i386 libturbojpeg0-dev:i386 zlib1g-dev:i386 libexif-dev:i386
libxxhash-dev libxxhash-dev:i386 dpkg-dev"
sources="zlib1g:i386 libpng16-16:i386 libjpeg62-turbo:i386"
cache="${VERGISCOPE_DEB_SRC:-/var/cache/vergiscope/deb-src}"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    echo "Installing:$missing" >&2
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
fi

# Each library's source, in the version of the installed i386 binary package,
# unpacked into $cache/SOURCE (a folder per source package, without version).
needed=""
for b in $sources; do
    src=$(dpkg-query -W -f='${source:Package}' "$b")
    version=$(dpkg-query -W -f='${source:Version}' "$b")
    if [ "$(cat "$cache/$src/.wanted" 2>/dev/null)" != "$version" ]; then needed="$needed $src=$version"; fi
done
[ -z "$needed" ] && exit 0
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
for spec in $needed; do
    src=${spec%%=*}
    version=${spec#*=}
    # A point release's version may be indexed where its files are not (a
    # 404): then the release's own version of the source, which differs from
    # it only in Debian's packaging fixes, stands in.
    if ! (cd "$work" && $SUDO apt-get source -qq "$spec" >/dev/null 2>&1); then
        $SUDO rm -rf "$work"/*
        (cd "$work" && $SUDO apt-get source -qq "$src/bookworm" >/dev/null 2>&1) || {
            echo "setup: apt-get source $spec failed" >&2
            $SUDO rm -rf "$work"
            exit 1
        }
        echo "setup: $spec could not be fetched; $(cd "$work" && ls "$src"_*.dsc) stands in" >&2
    fi
    unpacked=$(cd "$work" && ls -d "$src"-*/ | head -n 1)
    $SUDO rm -rf "$cache/$src"
    $SUDO mv "$work/$unpacked" "$cache/$src"
    # .wanted: the installed binary's version asked for; .dsc: what came.
    $SUDO sh -c "echo '$version' > '$cache/$src/.wanted'; cp '$work'/*.dsc '$cache/$src/.dsc'"
    $SUDO rm -rf "$work"/*
done
$SUDO rm -rf "$work"
