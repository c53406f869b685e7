#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build with the mingw-w64 cross compiler, from
# Debian's own source packages of exactly the versions the Linux build links against:
#   win-thirdparty.sh <work-folder> [library...]   (all of them when none is named)
# Sources come through `apt-get source` with a private apt configuration inside <work-folder>, so the
# machine's own package lists stay as they are. Everything is installed into <work-folder>/prefix as
# static libraries; a library whose stamp is present is not built again.
set -euo pipefail

work=$(mkdir -p "$1" && cd "$1" && pwd)
shift
only=" $* "
prefix=$work/prefix
host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
mkdir -p "$prefix"/{include,lib} "$work"/src

cc=$host-gcc-posix
cxx=$host-g++-posix
launcher=""
command -v ccache >/dev/null && launcher="ccache "
export CC="$launcher$cc" CXX="$launcher$cxx" AR=$host-ar RANLIB=$host-ranlib
export CFLAGS="-O2" CXXFLAGS="-O2"
# Nothing of the build machine's own pkg-config world may leak into the cross build.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=""

log() { printf '[win-thirdparty] %s\n' "$*" >&2; }

# The version the Linux build uses: the source version behind the installed binary package.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || {
    echo "win-thirdparty: $1 is not installed; run tools/deps.sh first" >&2
    exit 1
  }
}

# A private apt world: deb-src entries derived from the machine's own Debian sources, and lists,
# caches and locks inside the work folder.
apt_dir=$work/apt
apt_opts=(
  -o Dir::Etc::sourcelist="$apt_dir/sources.list"
  -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root
  -o Acquire::Retries=3
)
# Once per run of this script ($$ stays the same inside the command substitutions below).
prepare_apt() {
  [[ -f $apt_dir/.updated.$$ ]] && return 0
  mkdir -p "$apt_dir"/{sources.list.d,lists/partial,cache/archives/partial}
  : >"$apt_dir/sources.list"
  rm -f "$apt_dir"/sources.list.d/*
  # One-line sources: every Debian "deb" line gains a "deb-src" twin.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' "$f" >>"$apt_dir/sources.list"
  done
  # deb822 sources: every stanza signed by the Debian archive key is copied as deb-src.
  local n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    n=$((n + 1))
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /debian-archive-keyring/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" \
      >"$apt_dir/sources.list.d/src-$n.sources"
  done
  if ! grep -qs . "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.sources; then
    echo "win-thirdparty: no Debian package source is configured on this machine" >&2
    exit 1
  fi
  log "reading Debian's source package lists (private apt folder)"
  apt-get "${apt_opts[@]}" -qq update
  rm -f "$apt_dir"/.updated.*
  touch "$apt_dir/.updated.$$"
}

# Source versions to try, best first: the installed one, then the other Debian revisions of the same
# upstream release, newest first (a machine made before a security update has an older revision
# installed than the archive serves now; the library's interface and behaviour are the same release).
candidate_versions() {
  local pkg=$1 want=$2
  prepare_apt
  apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -u |
    awk -v want="$want" -v up="${want%-*}" '$0 == want { print "0 " $0; next }
      { v = $0; sub(/-[^-]*$/, "", v); if (v == up) print "1 " $0 }' |
    while read -r rank v; do printf '%s %s\n' "$rank" "$v"; done |
    sort -k1,1n -k2,2Vr | cut -d' ' -f2
}

# Unpacks source package $1 (installed version $2 or its nearest, see above) into $work/src and
# prints that folder.
fetch_source() {
  local pkg=$1 want=$2 ver dest
  for dest in "$work/src/$pkg"-*; do
    [[ -f $dest/.unpacked ]] && { printf '%s\n' "$dest"; return 0; }
  done
  while read -r ver; do
    dest=$work/src/$pkg-${ver//:/_}
    rm -rf "$dest.tmp" "$dest"
    mkdir -p "$dest.tmp"
    [[ $ver == "$want" ]] || log "$pkg: $want is not served; trying $ver of the same release"
    if (cd "$dest.tmp" && apt-get "${apt_opts[@]}" -qq source "$pkg=$ver" >/dev/null); then
      local tree
      tree=$(find "$dest.tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
      if [[ -n $tree ]]; then
        mv "$tree" "$dest"
        rm -rf "$dest.tmp"
        touch "$dest/.unpacked"
        log "fetched source package $pkg $ver"
        printf '%s\n' "$dest"
        return 0
      fi
    fi
    rm -rf "$dest.tmp"
  done < <(candidate_versions "$pkg" "$want")
  echo "win-thirdparty: no source of $pkg ${want%-*} could be fetched" >&2
  return 1
}

stamp_of() { printf '%s/.built-%s-%s\n' "$prefix" "$1" "${2//:/_}"; }

cmake_build() {  # cmake_build <source> <build> <extra cmake args...>
  local s=$1 b=$2
  shift 2
  cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_RC_COMPILER=$host-windres \
    ${launcher:+-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache} \
    -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$host" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$b.log" 2>&1 ||
    { tail -n 40 "$b.log"; return 1; }
  cmake --build "$b" -j "$jobs" >>"$b.log" 2>&1 && cmake --install "$b" >>"$b.log" 2>&1 ||
    { tail -n 40 "$b.log"; return 1; }
}

autotools_build() {  # autotools_build <source> <build> <make targets for install> -- <configure args...>
  local s=$1 b=$2
  shift 2
  local targets=()
  while [[ $1 != -- ]]; do targets+=("$1"); shift; done
  shift
  rm -rf "$b" && mkdir -p "$b"
  # Some of Debian's source packages carry no generated configure script.
  if [[ ! -x $s/configure ]]; then
    (cd "$s" && autoreconf -fi) >"$b.autoreconf.log" 2>&1 || { tail -n 40 "$b.autoreconf.log"; return 1; }
  fi
  (cd "$b" && "$s/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" "$@") >"$b.log" 2>&1 ||
    { tail -n 40 "$b.log"; return 1; }
  make -C "$b" -j "$jobs" "${targets[@]}" >>"$b.log" 2>&1 || { tail -n 40 "$b.log"; return 1; }
}

build_lib() {  # build_lib <source package> <binary package giving the version> <builder function>
  local pkg=$1 ver
  [[ $only == "  " || $only == *" $pkg "* ]] || return 0
  ver=$(source_version "$2")
  local stamp
  stamp=$(stamp_of "$pkg" "$ver")
  if [[ -f $stamp ]]; then
    log "$pkg $ver: present"
    return 0
  fi
  local src start=$SECONDS
  src=$(fetch_source "$pkg" "$ver") || exit 1
  log "$pkg $ver: building from ${src##*/}"
  "$3" "$src" "$work/build-$pkg" || exit 1
  touch "$stamp"
  log "$pkg $ver: done in $((SECONDS - start)) s"
}

build_zlib() {
  # Its Windows makefile is not in Debian's source; the library is a flat set of C files.
  rm -rf "$2" && mkdir -p "$2"
  local f
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
    trees uncompr zutil; do
    $CC $CFLAGS -c "$1/$f.c" -o "$2/$f.o" || return 1
  done
  $AR rcs "$2/libz.a" "$2"/*.o
  cp "$1"/zlib.h "$1"/zconf.h "$prefix/include/"
  cp "$2"/libz.a "$prefix/lib/"
}

build_libpng() {
  # Its "all" builds the test programs too; only the library and its headers are needed.
  autotools_build "$1" "$2" libpng16.la -- --disable-tools --without-binconfigs
  make -C "$2" install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS \
    install-header-links install-library-links install-pkgconfigDATA >>"$2.log" 2>&1 ||
    { tail -n 40 "$2.log"; return 1; }
}

build_libsodium() {
  autotools_build "$1" "$2" install -- --disable-pie --disable-debug
}

build_brotli() {
  cmake_build "$1" "$2" -DBROTLI_DISABLE_TESTS=ON
  # This version always builds shared libraries beside the static ones: keep only the static ones,
  # under the names its pkg-config files give.
  for part in common enc dec; do
    mv -f "$prefix/lib/libbrotli$part-static.a" "$prefix/lib/libbrotli$part.a"
    rm -f "$prefix/lib/libbrotli$part.dll.a"
  done
  rm -f "$prefix"/bin/libbrotli*.dll "$prefix"/bin/brotli.exe
}

build_libidn2() {
  # libidn2's source carries the part of libunistring it needs (unistring/, the same gnulib code),
  # which it builds into its own static library when no libunistring is found. Building that part
  # alone takes a fraction of the whole of libunistring, and leaves the program one library less to
  # link. The cache answer keeps a libunistring that happens to be on the search path out of it.
  autotools_build "$1" "$2" -C gl all -- --disable-doc --disable-gtk-doc --disable-nls --disable-valgrind-tests \
    --without-libiconv-prefix --without-libunistring-prefix ac_cv_libunistring=no
  make -C "$2/unistring" -j "$jobs" all >>"$2.log" 2>&1 || { tail -n 40 "$2.log"; return 1; }
  make -C "$2/lib" -j "$jobs" install >>"$2.log" 2>&1 || { tail -n 40 "$2.log"; return 1; }
  make -C "$2" install-pkgconfigDATA >>"$2.log" 2>&1 || { tail -n 40 "$2.log"; return 1; }
}

build_fribidi() {
  # Debian builds it with its autotools; the Unicode tables come generated in the source, so only the
  # library and its headers are built (no host-side generators, no tools, no documentation).
  autotools_build "$1" "$2" -C lib install --
  make -C "$2" install-pkgconfigDATA >>"$2.log" 2>&1 || { tail -n 40 "$2.log"; return 1; }
}

build_googletest() {
  cmake_build "$1" "$2" -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
}

# Header-only: the Linux build's own installed headers and CMake package files, copied so that the
# cross build never has the build machine's include folder on its search path.
install_nlohmann_json() {
  local ver
  [[ $only == "  " || $only == *" nlohmann-json3 "* ]] || return 0
  ver=$(source_version nlohmann-json3-dev)
  local stamp
  stamp=$(stamp_of nlohmann-json3 "$ver")
  [[ -f $stamp ]] && { log "nlohmann-json3 $ver: present"; return 0; }
  rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
  mkdir -p "$prefix/share/cmake"
  cp -a /usr/include/nlohmann "$prefix/include/"
  cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  touch "$stamp"
  log "nlohmann-json3 $ver: copied"
}

start=$SECONDS
build_lib zlib zlib1g-dev build_zlib
build_lib libpng1.6 libpng-dev build_libpng
build_lib libsodium libsodium-dev build_libsodium
build_lib brotli libbrotli-dev build_brotli
build_lib libidn2 libidn2-dev build_libidn2
build_lib fribidi libfribidi-dev build_fribidi
build_lib googletest googletest build_googletest
install_nlohmann_json
log "all present in $prefix ($((SECONDS - start)) s)"
