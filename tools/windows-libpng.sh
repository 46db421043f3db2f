#!/usr/bin/env bash
# Builds Debian's libpng for the Windows cross build, so that vepo.exe reads and writes PNG files:
# Debian ships no Windows libpng, so its source package (with Debian's patches) is fetched with
# apt-get source, which checks it against the signed package index, and built with the mingw-w64
# compilers as a static library on Debian's Windows zlib (libz-mingw-w64-dev). It lands in
# build-windows-deps/libpng/, where the Windows toolchain file looks for libraries. Does nothing
# when that version is built there.
#
#   tools/windows-libpng.sh
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "windows-libpng: FAILED: $*" >&2
  exit 1
}
source tools/package-source.bash

tools/setup windows
prefix=$PWD/build-windows-deps/libpng
work=$PWD/build-windows-deps/work
source_package=libpng1.6

# The release's source packages from the machine's package source, read into an index of our own
# so that the machine's is untouched.
codename=$(release_codename)
mirror=$(package_source "$codename")
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources"
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache")
mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache"
cat >"$work/apt/sources/source.sources" <<EOF
Types: deb-src
URIs: $mirror
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
if ! apt-get "${apt_options[@]}" update >"$work/apt-update.log" 2>&1; then
  [ -f "$prefix/lib/libpng16.a" ] || fail "apt-get update of the source index: $(tail -n 5 "$work/apt-update.log")"
  echo "windows-libpng: the source index cannot be read, so the libpng built before stays" >&2
  exit 0
fi
version=$(apt-get "${apt_options[@]}" source --print-uris "$source_package" 2>/dev/null |
  sed -n "s/^'[^']*' ${source_package}_\([^ ]*\)\.dsc .*/\1/p")
[ -n "$version" ] || fail "no source package $source_package for $codename"
if [ "$(cat "$prefix/version" 2>/dev/null)" = "$version" ] && [ -f "$prefix/lib/libpng16.a" ]; then
  exit 0
fi

echo "windows-libpng: building $source_package $version for Windows in $prefix"
rm -rf "$work/source" "$work/download" "$work/build" "$prefix"
mkdir -p "$work/download"
(cd "$work/download" && apt-get "${apt_options[@]}" source --download-only "$source_package=$version") \
  >"$work/download.log" 2>&1 || fail "apt-get source: $(tail -n 5 "$work/download.log")"
dpkg-source -x "$work/download/${source_package}_$version.dsc" "$work/source" >"$work/unpack.log" 2>&1 ||
  fail "dpkg-source: $(tail -n 5 "$work/unpack.log")"
{
  cmake -S "$work/source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF &&
    cmake --build "$work/build" -j2 && cmake --install "$work/build"
} >"$work/build.log" 2>&1 || fail "the build: $(tail -n 20 "$work/build.log")"
echo "$version" >"$prefix/version"
