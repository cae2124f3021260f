#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds, once per machine, the Windows pieces the program needs from Debian's
# source packages: qtbase (Core, Gui, Widgets, PrintSupport, Test; the windows
# and offscreen platform plugins, JPEG and PNG), SDL2, SDL2_mixer (WAV and MP3
# through its built-in decoders), libjpeg-turbo (the asset loader's check of
# JPEG files) and GoogleTest. They go into a cache folder outside the work
# tree, one per set of versions and this recipe:
#   ${KF_WIN_CACHE:-/var/cache/kringelfix-windows}/<qt>-<sdl>-<mixer>-<jpeg>-<gtest>-<recipe>/
# with Debian's whole versions, so that a new Debian revision of a piece (a
# security fix) is built afresh. A folder counts only once its marker
# "complete" exists (written last); an incomplete one is built again. The
# folder's "Quellen.txt" names the source packages and versions it was built
# from (for the bundled licences' source offer). Prints the prefix of the
# built pieces as its last line.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
JOBS=${KF_JOBS:-$(nproc)}
ROOT=${KF_WIN_CACHE:-/var/cache/kringelfix-windows}
MINGW=x86_64-w64-mingw32
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

log() { echo "windows deps: $*" >&2; }

# apt-get source needs a deb-src entry for Debian's main archive.
ensure_sources() {
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then return; fi
  log "adding deb-src entries for bookworm main"
  $SUDO tee /etc/apt/sources.list.d/kringelfix-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
}

src_version() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

ensure_sources
QT_VER=$(src_version qt6-base)
SDL_VER=$(src_version libsdl2)
MIX_VER=$(src_version libsdl2-mixer)
JPEG_VER=$(src_version libjpeg-turbo)
GT_VER=$(dpkg-query -W -f='${Version}' googletest)
for v in "$QT_VER" "$SDL_VER" "$MIX_VER" "$JPEG_VER" "$GT_VER"; do
  [ -n "$v" ] || { log "a source package's version is unknown (apt-cache showsrc): no deb-src entry?"; exit 1; }
done
# Comments do not change what is built.
RECIPE=$( { grep -hv '^[[:space:]]*#' "$HERE/deps.sh" "$HERE/mingw-toolchain.cmake"; $MINGW-g++-posix -dumpversion; } |
  sha256sum | cut -c1-10)
KEY=$(echo "$QT_VER-$SDL_VER-$MIX_VER-$JPEG_VER-$GT_VER-$RECIPE" | tr ':' '_')
DIR=$ROOT/$KEY
PREFIX=$DIR/prefix

mkdir -p "$ROOT"
# Two builds on one machine share the cache; the second waits for the first.
exec 9>"$ROOT/$KEY.lock"
flock 9
if [ -f "$DIR/complete" ]; then
  log "reusing $DIR"
  echo "$PREFIX"
  exit 0
fi

log "building into $DIR (qtbase $QT_VER, SDL2 $SDL_VER, SDL2_mixer $MIX_VER, libjpeg-turbo $JPEG_VER, googletest $GT_VER; $JOBS jobs)"
rm -rf "$DIR"
mkdir -p "$DIR/src" "$PREFIX"
START=$(date +%s)
SOURCES=("qt6-base=$QT_VER" "libsdl2=$SDL_VER" "libsdl2-mixer=$MIX_VER" "libjpeg-turbo=$JPEG_VER")
(cd "$DIR/src" && apt-get source -qq "${SOURCES[@]}" >/dev/null 2>&1) ||
  (cd "$DIR/src" && apt-get source -q "${SOURCES[@]}")
rm -f "$DIR"/src/*.tar.* "$DIR"/src/*.dsc

CROSS=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$HERE/mingw-toolchain.cmake" -DKF_WIN_PREFIX="$PREFIX"
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_BUILD_TYPE=Release
  -Wno-dev)

build() { # name source-folder cmake-options...
  local name=$1 src=$2
  shift 2
  log "$name"
  cmake -S "$src" -B "$DIR/build-$name" "${CROSS[@]}" "$@" >"$DIR/build-$name.log" 2>&1 ||
    { tail -40 "$DIR/build-$name.log" >&2; return 1; }
  cmake --build "$DIR/build-$name" --parallel "$JOBS" >>"$DIR/build-$name.log" 2>&1 ||
    { grep -m20 -B2 -A10 'error' "$DIR/build-$name.log" >&2 || tail -40 "$DIR/build-$name.log" >&2; return 1; }
  cmake --install "$DIR/build-$name" >>"$DIR/build-$name.log" 2>&1
  rm -rf "$DIR/build-$name"
}

build sdl2 "$DIR"/src/libsdl2-[0-9]*/ -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF

build sdl2-mixer "$DIR"/src/libsdl2-mixer-[0-9]*/ -DSDL2_DIR="$PREFIX/lib/cmake/SDL2" \
  -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF \
  -DSDL2MIXER_WAVE=ON -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF \
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF

# Static and without its SIMD code (which needs nasm): the program reads JPEG
# files with it only to check that they are whole; Qt decodes them.
build libjpeg "$DIR"/src/libjpeg-turbo-[0-9]*/ -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF

build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF

# Debian's host tools (moc, rcc, uic) of the same Qt version serve the cross
# build. The tablet feature needs the wintab headers that Debian's source
# leaves out; the windows platform plugin does not build without OpenGL in
# 6.4 (dynamic: nothing is linked against opengl32). Everything bundled, so
# that no MinGW system library (zlib) becomes a dependency.
build qtbase "$DIR"/src/qt6-base-[0-9]*/ \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DQT_GENERATE_SBOM=OFF -DFEATURE_tabletevent=OFF -DINPUT_opengl=dynamic -DFEATURE_vulkan=OFF \
  -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_testlib=ON -DFEATURE_printsupport=ON -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_harfbuzz=ON -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_gif=OFF -DFEATURE_ico=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_androiddeployqt=OFF

rm -rf "$DIR/src"
printf '%s\n' "qt6-base $QT_VER" "libsdl2 $SDL_VER" "libsdl2-mixer $MIX_VER" "libjpeg-turbo $JPEG_VER" \
  "googletest $GT_VER" >"$DIR/Quellen.txt"
echo "built in $(( $(date +%s) - START )) s with $JOBS jobs" >"$DIR/complete"
log "done: $(cat "$DIR/complete")"
echo "$PREFIX"
