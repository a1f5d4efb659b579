#!/bin/sh
# Installs what building and testing Vergiscope needs on Debian 12, when it is
# missing: the 32-bit x86 multilib toolchain, the i686 MinGW-w64 cross
# compiler, wine (32-bit), CMake and Ninja, stb, xxHash, the i386 benchmark
# library, clang with its i386 libFuzzer and sanitizer runtimes (the fuzz
# targets), and valgrind with the i386 C library's debugging symbols, without
# which it cannot start a 32-bit program.
# GoogleTest is built from Debian's source package by each preset.
set -e
packages="cmake ninja-build g++ g++-multilib g++-mingw-w64-i686 googletest libstb-dev libxxhash-dev
libbenchmark-dev:i386 wine wine32:i386 binutils-mingw-w64-i686
clang-14 libclang-rt-14-dev valgrind libc6-dbg:i386"
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
echo "Installing:$missing" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
