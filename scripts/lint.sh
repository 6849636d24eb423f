#!/usr/bin/env bash
# The layers' include rules, formatting and static checks of the program's own sources
# (clang-format, clang-tidy).
# Needs the compile database of the dev build: run after `cmake --preset dev`.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 scripts/check-layers.py

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"
echo "lint: clang-format clean (${#sources[@]} files)"

# clang-tidy on the program's translation units; the headers they include are checked with them. A unit
# that was found clean before, with the same includes, command and tools, is not checked again
# (scripts/clang-tidy-cached.py keeps the clean results in the user's cache folder).
# The Windows-only ones (the Win32 back end, its tools, and every *_windows.cpp: the Windows sides of
# the command-line tool, of the atomic write and of the certificate's font folders) are checked with the
# windows build's compile database, for the MinGW-w64 target, when that build exists.
windows_only='^(platform/ui/win32|tools/screenshots-windows)/|_windows\.cpp$'
mapfile -t units < <(git ls-files '*.cpp' | grep -vE '^(tests|fuzz|bench)/' | grep -vE "$windows_only")
python3 scripts/clang-tidy-cached.py -p build/dev --extra-arg=-Wno-unknown-warning-option "${units[@]}"
echo "lint: clang-tidy clean (${#units[@]} files)"

mapfile -t windows_units < <(git ls-files '*.cpp' | grep -E "$windows_only")
if [ -f build/windows/compile_commands.json ]; then
  cxx=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
  python3 scripts/clang-tidy-cached.py -p build/windows \
    --extra-arg=-Wno-unknown-warning-option --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem$cxx --extra-arg=-isystem$cxx/x86_64-w64-mingw32 \
    --extra-arg=-isystem/usr/x86_64-w64-mingw32/include "${windows_units[@]}"
  echo "lint: clang-tidy clean (${#windows_units[@]} Windows files)"
else
  echo "lint: the ${#windows_units[@]} Windows files are not checked: no windows build (cmake --preset windows)"
fi
