# The Windows build's zlib, libpng, libharu and SQLite: static libraries that scripts/windows-deps.sh
# builds with MinGW-w64 from Debian's source packages into a cache outside the build folder. Configure
# runs the script every time: it returns at once when the libraries of the current source versions
# are cached, and builds them once otherwise (a few minutes). Included by cmake/ThirdParty.cmake.

set(VELDRIN_WINDOWS_DEPS_PREFIX "" CACHE PATH
    "A folder with the Windows builds of zlib, libpng, libharu and SQLite (include/, lib/); empty: scripts/windows-deps.sh finds or builds them")

set(_veldrin_deps_script ${PROJECT_SOURCE_DIR}/scripts/windows-deps.sh)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_veldrin_deps_script})

if(VELDRIN_WINDOWS_DEPS_PREFIX)
  set(_veldrin_deps ${VELDRIN_WINDOWS_DEPS_PREFIX})
else()
  message(STATUS "Windows libraries: scripts/windows-deps.sh (the first time it builds them, a few minutes)")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env VELDRIN_MINGW_CC=${CMAKE_C_COMPILER} ${_veldrin_deps_script}
    OUTPUT_VARIABLE _veldrin_deps
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _veldrin_deps_result)
  if(NOT _veldrin_deps_result EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps.sh failed (its messages are above)")
  endif()
endif()
message(STATUS "Windows libraries: ${_veldrin_deps}")
# Their copyright and licence files, which the Windows package ships.
set(VELDRIN_WINDOWS_LICENSES ${_veldrin_deps}/share/licenses)

# name, archive, libraries it needs
function(_veldrin_windows_library name archive)
  set(file ${_veldrin_deps}/lib/${archive})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: VELDRIN_WINDOWS_DEPS_PREFIX names no complete build of the libraries")
  endif()
  add_library(veldrin::${name} STATIC IMPORTED)
  set_target_properties(veldrin::${name} PROPERTIES IMPORTED_LOCATION ${file}
                                                    INTERFACE_INCLUDE_DIRECTORIES ${_veldrin_deps}/include
                                                    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

_veldrin_windows_library(zlib libz.a)
_veldrin_windows_library(png libpng16.a veldrin::zlib)
_veldrin_windows_library(hpdf libhpdf.a veldrin::png veldrin::zlib)
_veldrin_windows_library(sqlite3 libsqlite3.a)
