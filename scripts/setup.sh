#!/usr/bin/env bash
# Installs everything that building, testing and running VELDRIN need, from Debian's packages.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain; ccache keeps what was compiled between builds and clones
  g++ cmake ninja-build pkg-config git ccache
  # the window
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # libraries: logging and formatting, JSON, argument parsing (header-only in the Windows build)
  libspdlog-dev libfmt-dev nlohmann-json3-dev libcli11-dev
  # the certificate (libharu), the record (SQLite; SHA-256 from OpenSSL's libcrypto), pictures (libpng,
  # zlib); the PDF checks of the tests
  libhpdf-dev libsqlite3-dev libssl-dev libpng-dev zlib1g-dev qpdf poppler-utils
  # the same libraries for the Windows build, from Debian's source packages (scripts/windows-deps.sh):
  # the archive's keyring, unpacking, and SQLite's own generators (make, tclsh)
  debian-archive-keyring xz-utils bzip2 make tcl
  # tests and benchmarks; setpriv (util-linux) runs a port's second holder as another user
  googletest libgtest-dev libgmock-dev libbenchmark-dev util-linux
  # a virtual display for the window outside a desktop
  xvfb xauth x11-utils
  # the screen reader test: the accessibility bus, a session bus of its own, AT-SPI from Python
  at-spi2-core dbus dbus-daemon python3-pyatspi
  # fonts: the dialog font and the CJK texts
  fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei
  # sanitizers and fuzzing with clang; the Windows cross build of the serial engine
  clang libclang-rt-14-dev mingw-w64 g++-mingw-w64-x86-64-posix
  # rendering the icon and banner sources (Pillow puts the Windows icon together); plots of the reports
  librsvg2-bin python3 python3-pil python3-matplotlib python3-xlib
  # the Debian package: dpkg-shlibdeps finds its library dependencies; the desktop entry is checked
  dpkg-dev desktop-file-utils
  # measuring
  hyperfine time procps
  # the plant's figures copy the generated SQLite plant into the server with the two command-line clients
  sqlite3
  # a German locale for the tests that numbers keep their '.' whatever the user's locale
  locales
  # the Windows build's tests: Wine 8 with its own fonts (Tahoma, Marlett) and the X libraries its
  # display driver loads, which Wine only recommends
  wine wine64 fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3
  libxxf86vm1
  # the Windows installer
  nsis
  # the plant's records server: PostgreSQL (the tests start their own), its client (psql, for the
  # set-up script and the role test), and ODBC with the PostgreSQL driver (both builds reach it so)
  postgresql-15 postgresql-client-15 unixodbc-dev odbc-postgresql
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# The tests run the window under a German locale (decimal comma); generate it when it is missing.
need_locale() { ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

if [ ${#missing[@]} -eq 0 ] && ! need_locale; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  SUDO=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if need_locale; then
  echo "setup: generating the locale de_DE.UTF-8"
  "${SUDO[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
# The plant's server is reached through unixODBC with the driver Debian registers under this name.
if ! odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1; then
  echo "setup: odbc-postgresql is installed but unixODBC lists no driver \"PostgreSQL Unicode\" (odbcinst -q -d)" >&2
  exit 1
fi
