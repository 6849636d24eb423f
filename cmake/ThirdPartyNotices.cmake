# The notices of the libraries built into the Windows programs, in one text for Notepad (Windows line
# ends): the copyright and licence of each, as Debian ships them with the package we build from.
#   cmake -DLICENSES=<windows libraries>/share/licenses -DOUT=licenses.txt -P ThirdPartyNotices.cmake
# Run by cmake/WindowsPackage.cmake; LICENSES is what scripts/windows-deps.sh keeps beside the
# libraries it builds, the others are the Debian packages the cross build compiles against.

set(notices
    "zlib|compression in the PNG pictures and the certificates|${LICENSES}/zlib/copyright"
    "libpng|the PNG pictures of the trend|${LICENSES}/libpng/LICENSE"
    "libHaru|the PDF certificates|${LICENSES}/libharu/README"
    "SQLite|the record of the jobs|${LICENSES}/sqlite3/LICENSE.md"
    "spdlog|the diagnostic trace|/usr/share/doc/libspdlog-dev/copyright"
    "{fmt}|formatting of numbers and texts|/usr/share/doc/libfmt-dev/copyright"
    "JSON for Modern C++|configuration files and JSON output|/usr/share/doc/nlohmann-json3-dev/copyright"
    "CLI11|veldrin-cli's command line|/usr/share/doc/libcli11-dev/copyright"
    "MinGW-w64 runtime and winpthreads|the programs' C runtime start-up and threads|/usr/share/doc/mingw-w64-common/copyright"
    "GCC runtime libraries|the C++ standard library|/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright")

set(text "Libraries built into VELDRIN.exe and veldrin-cli.exe, with their copyright and licence notices.\n")
foreach(notice IN LISTS notices)
  string(REPLACE "|" ";" fields "${notice}")
  list(GET fields 0 name)
  list(GET fields 1 use)
  list(GET fields 2 file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: run scripts/setup.sh")
  endif()
  file(READ "${file}" body)
  string(APPEND text "\n\n==== ${name} (${use})\n\n${body}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
