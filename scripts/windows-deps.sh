#!/usr/bin/env bash
# Builds the C libraries that the Windows build links statically — zlib, libpng, libharu and SQLite —
# from Debian's source packages with MinGW-w64, once per set of source versions, and prints the folder
# that holds them (include/, lib/, share/licenses/, BUILDINFO). The windows preset's configure runs it.
#
#   scripts/windows-deps.sh [--refresh]
#
#   --refresh   ask the mirror for the current source versions now (otherwise at most once a day)
#
# Standard output is the prefix and nothing else; progress goes to standard error.
#
# Environment:
#   VELDRIN_WINDOWS_DEPS_CACHE  where builds are kept (default ${XDG_CACHE_HOME:-$HOME/.cache}/veldrin/windows-deps):
#                               one folder per key (the source versions, a hash of this script and the
#                               compiler's version), and apt/, the private index of Debian's sources
#   VELDRIN_DEBIAN_MIRROR       the Debian mirror (default: the one this machine's apt uses for
#                               bookworm main, else deb.debian.org)
#   VELDRIN_MINGW_CC            the MinGW-w64 C compiler (default x86_64-w64-mingw32-gcc-posix, as the
#                               windows preset's toolchain)
#
# Apt runs on a sources list, index and cache of its own under the cache folder: the system's apt
# configuration and state are only read. Apt checks the index's signature against Debian's archive
# keyring and the hashes of every file it downloads; dpkg-source checks them again when it unpacks.
# A build goes into a temporary folder that is renamed into place when complete, so a failed or
# interrupted run never leaves an entry that looks finished; builds of the same cache are serialised.
set -euo pipefail

readonly SUITE=bookworm
readonly KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
readonly HOST=x86_64-w64-mingw32
readonly PACKAGES=(zlib libpng1.6 libharu sqlite3)
# SQLite: serialised threads (the store may be used from a worker), foreign keys on by default,
# URI file names as in Debian's build, and no loading of extensions (the program loads none).
readonly SQLITE_OPTIONS=(-DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=1 -DSQLITE_USE_URI=1
  -DSQLITE_OMIT_LOAD_EXTENSION=1)
readonly CFLAGS_COMMON=(-O2 -DNDEBUG)

say() { printf 'windows-deps: %s\n' "$*" >&2; }
die() {
  say "$*"
  exit 1
}

refresh=false
while [ $# -gt 0 ]; do
  case "$1" in
    --refresh) refresh=true; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 0 ;;
    *) die "unknown argument $1 (see --help)" ;;
  esac
done

script_path=$(readlink -f "$0")
cc=${VELDRIN_MINGW_CC:-$HOST-gcc-posix}
ar=$HOST-ar
for tool in "$cc" "$ar" apt-get apt-cache dpkg-source dpkg make tclsh gcc flock sha256sum; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/setup.sh"
done
[ -r "$KEYRING" ] || die "$KEYRING is missing: run scripts/setup.sh"

cache_root=${VELDRIN_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/veldrin/windows-deps}
mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd -P)

# One build at a time per cache; a second run waits and then finds the first one's result.
exec 9>"$cache_root/.lock"
if ! flock -n 9; then
  say "waiting for another run on $cache_root"
  flock 9
fi
# Left over by a run that was killed (the lock says no other run is active).
rm -rf "$cache_root"/.build-*

# --- The index of Debian's sources, private to this cache -------------------------------------------

# The URI this machine's apt uses for SUITE main, from one-line and deb822 sources.
system_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$file" ] || continue
    awk -v suite="$SUITE" '
      $1 == "deb" || $1 == "deb-src" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        uri = $i; s = $(i + 1)
        for (j = i + 2; j <= NF; j++) if (s == suite && $j == "main") { print uri; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -r "$file" ] || continue
    awk -v suite="$SUITE" '
      function flush() {
        if (enabled && uris != "" && (" " suites " ") ~ (" " suite " ") && (" " comps " ") ~ / main /) {
          split(uris, u, " "); print u[1]; found = 1
        }
        uris = ""; suites = ""; comps = ""; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); if (found) exit; next }
      /^#/ { next }
      tolower($1) == "uris:" { $1 = ""; uris = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      tolower($1) == "components:" { $1 = ""; comps = $0 }
      tolower($1) == "enabled:" && tolower($2) == "no" { enabled = 0 }
      END { if (!found) flush() }' "$file"
  done
}

mirror=${VELDRIN_DEBIAN_MIRROR:-$(system_mirror | head -n 1)}
mirror=${mirror:-http://deb.debian.org/debian}

apt_dir=$cache_root/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >>"$apt_dir/status"
sources_line="deb-src [signed-by=$KEYRING] $mirror $SUITE main"
if [ "$(cat "$apt_dir/sources.list" 2>/dev/null)" != "$sources_line" ]; then
  printf '%s\n' "$sources_line" >"$apt_dir/sources.list"
  rm -f "$apt_dir/updated"
fi
APT_OPTIONS=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o Dir::Etc::sourceparts=/nonexistent
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status"
  -o "Dir::Cache=$apt_dir/cache" -o Dir::Etc::preferences=/nonexistent -o Dir::Etc::preferencesparts=/nonexistent
)

if $refresh || [ ! -e "$apt_dir/updated" ] || [ -n "$(find "$apt_dir/updated" -mmin +1440)" ]; then
  say "reading the index of $SUITE's sources from $mirror"
  if apt-get -q "${APT_OPTIONS[@]}" update >"$apt_dir/update.log" 2>&1; then
    touch "$apt_dir/updated"
  elif [ -e "$apt_dir/updated" ]; then
    say "could not refresh the index (see $apt_dir/update.log); using the one from $(date -r "$apt_dir/updated" '+%F %R')"
  else
    cat "$apt_dir/update.log" >&2
    die "could not read the index of Debian's sources from $mirror"
  fi
fi

# The newest version of each source package in the index (one look-up: reading the index is the cost).
declare -A version
while read -r p v; do
  if [ -z "${version[$p]:-}" ] || dpkg --compare-versions "$v" gt "${version[$p]}"; then
    version[$p]=$v
  fi
done < <(apt-cache "${APT_OPTIONS[@]}" showsrc --only-source "${PACKAGES[@]}" 2>/dev/null |
  awk '/^Package: / { p = $2 } /^Version: / { print p, $2 }')
key=''
for p in "${PACKAGES[@]}"; do
  [ -n "${version[$p]:-}" ] || die "no source package $p in the index of $mirror $SUITE"
  key+="${p}_${version[$p]#*:}-"
done
# The compiler by its Debian package's version where it has one (its --version says only "12-posix").
compiler_version() {
  local path owner
  path=$(readlink -f "$(command -v "$cc")")
  if owner=$(dpkg -S "$path" 2>/dev/null); then
    owner=${owner%%:*}
    printf '%s %s\n' "$owner" "$(dpkg-query -W -f='${Version}' "$owner")"
  else
    "$cc" --version | head -n 1
  fi
}
compiler=$(compiler_version)
hash=$( (cat "$script_path"; echo "$compiler") | sha256sum | cut -c1-12)
key+=$hash
prefix=$cache_root/$key

if [ -e "$prefix/.complete" ]; then
  say "cached: $prefix"
  printf '%s\n' "$prefix"
  exit 0
fi

# --- The build ---------------------------------------------------------------------------------------

started=$SECONDS
work=$cache_root/.build-$key.$$
# A step that failed may leave the other one running: wait for it before the folder goes.
trap 'wait; rm -rf "$work"' EXIT
mkdir -p "$work/download" "$work/src" "$work/logs" "$work/prefix/include" "$work/prefix/lib"
out=$work/prefix
logs=$work/logs

# Runs a step with its output in a log; on failure shows the log's end and stops. The step runs as a
# job of its own because bash ignores `set -e` inside a function that is called as a condition.
step() {
  local name=$1 start=$SECONDS
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "$logs/$name.log" >&2
    die "$name failed (the log above)"
  fi
  say "$name: $((SECONDS - start)) s"
}

say "building zlib ${version[zlib]}, libpng ${version[libpng1.6]}, libharu ${version[libharu]}, SQLite ${version[sqlite3]} for $HOST"

# Apt drops root rights for downloads; its user must be able to write the folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$work/download"
fi
# The mirror this project's machines reach serves libharu's upstream tarball but not its Debian diff,
# which holds the packaging and one patch that sets the version text ("2.3.0", not "2.3.0RC2"; the
# only difference of Debian's headers): libharu is its upstream tarball with that change made below.
download() (
  cd "$work/download"
  apt-get -q "${APT_OPTIONS[@]}" source --download-only \
    "zlib=${version[zlib]}" "libpng1.6=${version[libpng1.6]}" "sqlite3=${version[sqlite3]}"
  apt-get -q "${APT_OPTIONS[@]}" source --download-only --tar-only "libharu=${version[libharu]}"
)
step download download

# dpkg-source checks the files against the .dsc and applies Debian's patches.
unpack() (
  cd "$work/src"
  for p in zlib libpng1.6 sqlite3; do
    dpkg-source -x "$work/download/${p}_${version[$p]#*:}.dsc" "$p"
  done
  mkdir libharu
  set -- "$work/download/libharu_${version[libharu]%-*}".orig.tar.*
  tar -xf "$1" -C libharu --strip-components=1
)
step unpack unpack
sed -i -e 's/^#define HPDF_EXTRA_VERSION .*/#define HPDF_EXTRA_VERSION ""/' \
  -e 's/^#define HPDF_VERSION_TEXT .*/#define HPDF_VERSION_TEXT "2.3.0"/' "$work/src/libharu/include/hpdf_version.h"
[ "$(sed -n 's/^#define HPDF_VERSION_TEXT "\(.*\)"/\1/p' "$work/src/libharu/include/hpdf_version.h")" = "${version[libharu]%%+*}" ] ||
  die "libharu ${version[libharu]}: its version text no longer matches; look at include/hpdf_version.h"

# Compiles C files (one a line on standard input) into objects in a folder, several at a time: each
# compiler call gets the flags and then the file, and names its object after the file.
compile() {
  local objects=$1
  shift
  mkdir -p "$objects"
  xargs -d '\n' -n 1 -P "$jobs" sh -c 'o=$1; shift; for c; do :; done; exec "$@" -c -o "$o/$(basename "$c" .c).o"' \
    sh "$objects" "$cc" "${CFLAGS_COMMON[@]}" "$@"
}
archive() {
  "$ar" rcs "$out/lib/$1" "$2"/*.o
}

cores=$(nproc)
# SQLite's amalgamation and its compilation take one core; the other libraries share the rest.
jobs=$((cores > 1 ? cores - 1 : 1))

build_sqlite() {
  local src=$work/src/sqlite3 tree=$work/sqlite-tree
  mkdir -p "$tree"
  # SQLite's own build makes the single-file sqlite3.c from the source tree (tclsh and the build
  # machine's compiler for its generators); its configure is not needed for that.
  (cd "$tree" && make -f "$src/main.mk" TOP="$src" BCC="gcc -O2" TCC=gcc TCLSH_CMD=tclsh NAWK=awk sqlite3.c)
  "$cc" "${CFLAGS_COMMON[@]}" "${SQLITE_OPTIONS[@]}" -c "$tree/sqlite3.c" -o "$tree/sqlite3.o"
  "$ar" rcs "$out/lib/libsqlite3.a" "$tree/sqlite3.o"
  cp "$tree/sqlite3.h" "$tree/sqlite3ext.h" "$out/include/"
}

build_zlib_png_hpdf() {
  local z=$work/src/zlib png=$work/src/libpng1.6 hpdf=$work/src/libharu obj=$work/obj
  cp "$z/zlib.h" "$z/zconf.h" "$out/include/"
  printf '%s\n' "$z"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c |
    compile "$obj/zlib"
  archive libz.a "$obj/zlib"

  # libpng's default configuration, as its scripts/makefile.* use it.
  cp "$png/scripts/pnglibconf.h.prebuilt" "$png/pnglibconf.h"
  cp "$png/png.h" "$png/pngconf.h" "$png/pnglibconf.h" "$out/include/"
  printf '%s\n' "$png"/{png,pngerror,pngget,pngmem,pngpread,pngread,pngrio,pngrtran,pngrutil,pngset,pngtrans,pngwio,pngwrite,pngwtran,pngwutil}.c |
    compile "$obj/png" -I"$out/include"
  archive libpng16.a "$obj/png"

  # What libharu's configure would find on Windows: zlib and libpng, the standard C headers.
  cat >"$hpdf/include/hpdf_config.h" <<'EOF'
#ifndef _INCLUDE_HPDF_CONFIG_H
#define _INCLUDE_HPDF_CONFIG_H 1
#define LIBHPDF_HAVE_LIBPNG 1
#define LIBHPDF_HAVE_LIBZ 1
#define LIBHPDF_HAVE_INTTYPES_H 1
#define LIBHPDF_HAVE_MEMORY_H 1
#define LIBHPDF_HAVE_STDINT_H 1
#define LIBHPDF_HAVE_STDLIB_H 1
#define LIBHPDF_HAVE_STRING_H 1
#define LIBHPDF_HAVE_SYS_STAT_H 1
#define LIBHPDF_HAVE_SYS_TYPES_H 1
#define LIBHPDF_STDC_HEADERS 1
#endif
EOF
  printf '%s\n' "$hpdf"/src/hpdf_*.c | compile "$obj/hpdf" -I"$hpdf/include" -I"$out/include"
  archive libhpdf.a "$obj/hpdf"
  cp "$hpdf"/include/hpdf*.h "$out/include/"
}

step sqlite build_sqlite &
sqlite_pid=$!
step zlib-libpng-libharu build_zlib_png_hpdf
wait "$sqlite_pid" || exit 1

mkdir -p "$out/share/licenses"/{zlib,libpng,libharu,sqlite3}
cp "$work/src/zlib/debian/copyright" "$out/share/licenses/zlib/copyright"
cp "$work/src/libpng1.6/debian/copyright" "$work/src/libpng1.6/LICENSE" "$out/share/licenses/libpng/"
cp "$work/src/libharu/README" "$out/share/licenses/libharu/README"
cp "$work/src/sqlite3/debian/copyright" "$work/src/sqlite3/LICENSE.md" "$out/share/licenses/sqlite3/"
{
  echo "built $(date -u '+%FT%TZ') by scripts/windows-deps.sh (hash $hash) in $((SECONDS - started)) s"
  echo "source $mirror $SUITE main"
  for p in "${PACKAGES[@]}"; do echo "$p ${version[$p]}"; done
  echo "compiler $compiler"
  echo "cflags ${CFLAGS_COMMON[*]}"
  echo "sqlite ${SQLITE_OPTIONS[*]}"
  echo "libharu from its upstream tarball with Debian's version text"
} >"$out/BUILDINFO"
touch "$out/.complete"

rm -rf "$prefix"
mv -T "$out" "$prefix"
say "built in $((SECONDS - started)) s: $prefix"
printf '%s\n' "$prefix"
