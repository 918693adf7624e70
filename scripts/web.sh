#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root) and builds the client to WebAssembly into build/web/:
# index.html, vormel.js, vormel.wasm and vormel.data. SDL2, pixman and cairo come from Debian's own source
# packages, built once for Emscripten into build/web-deps/ (emscripten's own SDL port downloads). A second run only rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
missing=""
# chromium, its driver and selenium for the browser tests the test command runs.
for p in emscripten dpkg-dev cmake make python3 fonts-liberation2 libstb-dev chromium chromium-driver python3-selenium; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
# Debian's emscripten runs its tools on the system's node, which finds Debian's acorn only here.
export NODE_PATH=/usr/share/nodejs
deps=$root/build/web-deps
mkdir -p "$deps"

prefix=$deps/sysroot
export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# Debian's own source packages of SDL2, pixman and cairo, fetched once.
fetch_source() {
  ls -d "$deps"/src/"$1"-*/ >/dev/null 2>&1 && return 0
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    $SUDO apt-get update
  fi
  mkdir -p "$deps/src"
  # The mirror has been seen to miss a package's Debian part now and then: the upstream tarball alone
  # builds the same library for us.
  (cd "$deps/src" && { apt-get source --download-only "$2" >/dev/null 2>&1 || true; } &&
    { dpkg-source -x --no-check "$2"_*.dsc >/dev/null 2>&1 || tar -xf "$2"_*.orig.tar.*; })
  ls -d "$deps"/src/"$1"-*/ >/dev/null 2>&1 || { echo "cannot fetch Debian's source of $2" >&2; exit 1; }
}
if [ ! -f "$prefix/lib/libSDL2.a" ]; then
  fetch_source libsdl2 libsdl2
  src=$(ls -d "$deps"/src/libsdl2-*/ | head -n 1)
  emcmake cmake -S "$src" -B "$deps/sdl2-build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF >/dev/null
  cmake --build "$deps/sdl2-build" -j"$(nproc)" >/dev/null
  cmake --install "$deps/sdl2-build" >/dev/null
fi
# pixman and cairo for the art made at start-up, with only the image surface: plain C, no SIMD.
if [ ! -f "$prefix/lib/libpixman-1.a" ]; then
  fetch_source pixman pixman
  (cd "$(ls -d "$deps"/src/pixman-*/ | head -n 1)" &&
    emconfigure ./configure --host=wasm32-unknown-linux --prefix="$prefix" --disable-shared --enable-static \
      --disable-openmp --disable-loongson-mmi --disable-mmx --disable-sse2 --disable-ssse3 --disable-vmx \
      --disable-arm-simd --disable-arm-neon --disable-arm-a64-neon --disable-mips-dspr2 --disable-gtk \
      --disable-libpng --disable-timers >/dev/null &&
    emmake make -j"$(nproc)" -C pixman >/dev/null 2>&1 && emmake make -C pixman install >/dev/null 2>&1 &&
    make install-pkgconfigDATA >/dev/null)
fi
if [ ! -f "$prefix/lib/libcairo.a" ]; then
  fetch_source cairo cairo
  python3 web/patch_cairo.py "$(ls -d "$deps"/src/cairo-*/ | head -n 1)"
  # The unpacked sources' time stamps would make make run autotools again: it is told not to.
  noauto=(ACLOCAL=: AUTOMAKE=: AUTOCONF=: AUTOHEADER=:)
  (cd "$(ls -d "$deps"/src/cairo-*/ | head -n 1)" &&
    ax_cv_c_float_words_bigendian=no emconfigure ./configure --host=wasm32-unknown-linux --prefix="$prefix" \
      --disable-shared --enable-static --disable-xlib --disable-xlib-xrender --disable-xcb --disable-xlib-xcb \
      --disable-xcb-shm --disable-qt --disable-quartz --disable-win32 --disable-os2 --disable-beos --disable-drm \
      --disable-gl --disable-glesv2 --disable-glesv3 --disable-cogl --disable-directfb --disable-vg --disable-egl \
      --disable-glx --disable-wgl --disable-script --disable-ft --disable-fc --disable-ps --disable-pdf \
      --disable-svg --disable-tee --disable-xml --disable-gobject --disable-trace --disable-interpreter \
      --disable-symbol-lookup --disable-png --disable-valgrind --without-x --disable-full-testing \
      --disable-test-surfaces CFLAGS=-O2 >/dev/null 2>&1 &&
    emmake make -j"$(nproc)" -C src libcairo.la "${noauto[@]}" >/dev/null 2>&1 &&
    emmake make -C src install-libLTLIBRARIES install-cairoincludeHEADERS install-nodist_cairoincludeHEADERS \
      "${noauto[@]}" >/dev/null)
fi
[ "${1:-}" = --deps-only ] && exit 0

emcmake cmake -S web -B build/web-build -DCMAKE_BUILD_TYPE=Release -DVORMEL_WEB_PREFIX="$prefix" \
  -DVORMEL_WEB_OUT="$root/build/web" >/dev/null 2>&1
cmake --build build/web-build -j"$(nproc)" | grep -v '^\[' || true
[ -f build/web/vormel.wasm ] || { echo "web build failed" >&2; exit 1; }
# --heavy: also the heavy frame timed in a page (build/web-heavy/), for the figures.
if [ "${1:-}" = --heavy ]; then cmake --build build/web-build -j"$(nproc)" --target vormel_heavy | grep -v '^\[' || true; fi
echo "built the browser client into build/web/ ($(du -sh build/web | cut -f1)); our server serves it at /play/"
