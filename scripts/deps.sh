#!/usr/bin/env bash
# Builds a library from Debian's own source package for one flavour of build, into a cache
# folder outside the clone, and prints the folder it is installed in (the only line on
# standard output):
#
#   prefix=$(bash scripts/deps.sh PACKAGE FLAVOUR)
#
# PACKAGE is a Debian source package (fmtlib, googletest, libpng1.6, libsdl2, onetbb). The
# source is fetched with apt-get source and unpacked with dpkg-source -x, so Debian's own
# patches apply; it is built with CMake: the library and what a program links, without the
# package's tests, examples or documentation. The result is kept in
#
#   ${GW_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/gravewick-deps}/FLAVOUR/PACKAGE-VERSION-KEY
#
# where VERSION is the source package's version and KEY a hash of the build's settings (the
# CMake arguments, the flavour's toolchain file and the compiler's version). A folder that is there is
# reused; a new version or new settings build a new one and remove the old. A lock per package
# and flavour lets two runs share the cache. Build jobs: GW_DEPS_JOBS, else
# CMAKE_BUILD_PARALLEL_LEVEL, else every core.
#
# Flavours (each one a case in `flavour_settings`):
#   mingw  static libraries for 64-bit Windows, cross-built with cmake/mingw-w64.cmake
#   tsan   shared libraries built with ThreadSanitizer, so that it sees their synchronisation
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

die() {
  echo "deps.sh: $*" >&2
  exit 1
}

(($# == 2)) || die "usage: deps.sh PACKAGE FLAVOUR"
package=$1
flavour=$2
cache=${GW_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/gravewick-deps}
jobs=${GW_DEPS_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}

# The flavour's CMake arguments for every package (`args`), whether it builds shared
# libraries (`shared`: ON or OFF), the Debian packages it builds with (`tools`), the C++
# compiler and the files whose contents are part of the key besides the arguments
# (`key_files`).
flavour_settings() {
  key_files=()
  case $flavour in
    mingw)
      args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DBUILD_SHARED_LIBS=OFF)
      shared=OFF
      tools=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev)
      compiler=x86_64-w64-mingw32-g++-posix
      key_files=("$root/cmake/mingw-w64.cmake")
      ;;
    tsan)
      args=(-DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread
        -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread -DBUILD_SHARED_LIBS=ON)
      shared=ON
      tools=(g++)
      compiler=g++
      ;;
    *) die "unknown flavour $flavour" ;;
  esac
}

# The package's own CMake arguments, appended to `args`, and the folder below the unpacked
# source that holds the CMakeLists.txt to build (`subdir`).
package_settings() {
  subdir=.
  case $package in
    fmtlib) args+=(-DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_FUZZ=OFF -DFMT_INSTALL=ON) ;;
    googletest) args+=(-DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF) ;;
    libpng1.6)
      local static=ON
      [[ $shared == ON ]] && static=OFF
      args+=(-DPNG_SHARED="$shared" -DPNG_STATIC="$static" -DPNG_TESTS=OFF
        -DPNG_EXECUTABLES=OFF -Dld-version-script=OFF)
      ;;
    libsdl2)
      local static=ON
      [[ $shared == ON ]] && static=OFF
      args+=(-DSDL_SHARED="$shared" -DSDL_STATIC="$static" -DSDL_TEST=OFF -DSDL_TESTS=OFF
        -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON -DSDL_HIDAPI=OFF -DSDL_CCACHE=OFF)
      ;;
    onetbb)
      args+=(-DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBB_STRICT=OFF -DTBBMALLOC_BUILD=OFF
        -DTBB_ENABLE_IPO=OFF)
      ;;
    *) die "no build recipe for package $package" ;;
  esac
}

flavour_settings
package_settings
args+=(-G Ninja -DCMAKE_BUILD_TYPE=Release)

bash "$root/scripts/setup.sh" cmake ninja-build dpkg-dev "${tools[@]}" >&2
# apt_get: apt-get as root, once no other package run holds the package manager's lock
source "$root/scripts/apt.sh"
command -v "$compiler" >/dev/null || die "needs the compiler $compiler"

# Source packages come from the archive the machine already uses: when no deb-src entry is
# listed, one is added for the same archives and suites as its deb entries.
sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
if ! grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${sources[@]}"; then
  echo "deps.sh: listing the archive's source packages (deb-src)" >&2
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      # Each enabled deb822 stanza of type deb, again as deb-src.
      awk 'BEGIN { RS = ""; FS = "\n" }
        { out = ""; deb = 0; off = 0
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^#/) continue
            if ($i ~ /^Enabled:[ \t]*no/) off = 1
            if ($i ~ /^Types:/) {
              if ($i ~ /[ \t:]deb([ \t]|$)/) deb = 1
              out = out "Types: deb-src\n"
            } else out = out $i "\n"
          }
          if (deb && !off) printf "%s\n", out }' "$f"
    done
  } | $sudo tee /etc/apt/sources.list.d/gravewick-deb-src.sources >/dev/null
  # One-line entries become one-line deb-src entries.
  lines=$(sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list 2>/dev/null || true)
  if [[ -n $lines ]]; then
    $sudo tee /etc/apt/sources.list.d/gravewick-deb-src.list <<<"$lines" >/dev/null
  fi
  apt_get update -qq >&2
fi

# The versions of the source package the archive lists, newest first. The archive may list a
# version it cannot serve; the next one is tried then.
list_versions() {
  apt-cache showsrc --only-source "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u
}
mapfile -t versions < <(list_versions)
if ((${#versions[@]} == 0)); then
  apt_get update -qq >&2 || true
  mapfile -t versions < <(list_versions)
fi
((${#versions[@]})) || die "no source package $package in the archive"
for ((i = 1; i < ${#versions[@]}; ++i)); do
  for ((j = i; j > 0; --j)); do
    dpkg --compare-versions "${versions[j - 1]}" lt "${versions[j]}" || break
    t=${versions[j]} versions[j]=${versions[j - 1]} versions[j - 1]=$t
  done
done

# The clone's own folder is no part of the key: every clone shares the cache.
key=$({
  printf '%s\n' "${args[@]//"$root"/.}"
  ((${#key_files[@]} == 0)) || cat "${key_files[@]}"
  "$compiler" --version | head -n 1
} | sha256sum | cut -c1-12)

mkdir -p "$cache/$flavour"
exec 9>"$cache/$flavour/$package.lock"
flock 9

log="$cache/$flavour/$package.log"
for version in "${versions[@]}"; do
  prefix="$cache/$flavour/$package-$version-$key"
  if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    exit 0
  fi
  work=$(mktemp -d "$cache/$flavour/$package.build.XXXXXX")
  # apt-get drops its privileges for downloading where it can write as that user.
  chmod 755 "$work"
  if ! (cd "$work" && apt-get source -qq --download-only "$package=$version") >"$log" 2>&1; then
    echo "deps.sh: $package $version cannot be fetched; trying an older version" >&2
    rm -rf "$work"
    continue
  fi
  start=$SECONDS
  echo "deps.sh: building $package $version ($flavour) with $jobs jobs" >&2
  if ! (
    set -e
    cd "$work"
    dpkg-source -x ./*.dsc src
    cmake -S "src/$subdir" -B build "${args[@]}" -DCMAKE_INSTALL_PREFIX="$prefix"
    cmake --build build -j "$jobs"
    rm -rf "$prefix"
    cmake --install build
  ) >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    rm -rf "$work"
    die "building $package $version ($flavour) failed; the whole log is $log"
  fi
  rm -rf "$work"
  # Older builds of the same package and flavour make way for this one.
  for old in "$cache/$flavour/$package"-*; do
    [[ -d $old && $old != "$prefix" && $old != *.build.* ]] && rm -rf "$old"
  done
  touch "$prefix/.complete"
  echo "deps.sh: built $package $version ($flavour) in $((SECONDS - start)) s" >&2
  echo "$prefix"
  exit 0
done
die "no version of $package could be fetched (${versions[*]}); the last log is $log"
