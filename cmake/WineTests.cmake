# The Windows build's tests run here under Wine: tests/wine/wine-run runs each test program in this
# build folder's Wine prefix, with the preload libraries of the test host and, where a test asks for
# them, simulated transmitters mapped as COM ports and a virtual display. Included by
# tests/CMakeLists.txt in the Windows cross build, before any test program is defined.

# The simulator is a Linux program: the dev build's, unless another is named.
set(VELDRIN_TRANSMITTER_SIM "${PROJECT_SOURCE_DIR}/build/dev/tools/transmitter-sim/transmitter-sim"
    CACHE FILEPATH "transmitter-sim (a Linux build of it) for the Windows tests under Wine")
set(VELDRIN_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "The Wine prefix of the Windows tests")

# The preload libraries are Linux libraries, built with the build machine's C compiler and none of
# the flags of this build: a preloaded library built with a sanitizer would break Wine.
find_program(VELDRIN_HOST_CC NAMES cc gcc clang NO_CMAKE_FIND_ROOT_PATH)
if(NOT VELDRIN_HOST_CC)
  message(FATAL_ERROR "No C compiler for the build machine (cc): run scripts/setup.sh")
endif()

set(_wine_host_dir ${CMAKE_BINARY_DIR}/wine-host)
set(_wine_libraries)
foreach(name modem_status_shim hidden_serial_ports)
  set(source ${PROJECT_SOURCE_DIR}/tests/wine/${name}.c)
  set(library ${_wine_host_dir}/lib${name}.so)
  add_custom_command(
    OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_wine_host_dir}
    COMMAND ${VELDRIN_HOST_CC} -std=gnu11 -O2 -Wall -Wextra -Werror -shared -fPIC -o ${library} ${source} -ldl
    DEPENDS ${source}
    COMMENT "Building the Wine test host's preload library lib${name}.so with the build machine's compiler"
    VERBATIM)
  list(APPEND _wine_libraries ${library})
endforeach()
add_custom_target(veldrin_wine_host ALL DEPENDS ${_wine_libraries})
list(JOIN _wine_libraries ":" _wine_preload)

# build/windows/wine-run: the runner with this build's paths, for CTest and for running by hand.
set(VELDRIN_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(CONFIGURE OUTPUT ${VELDRIN_WINE_RUN}.tmp @ONLY CONTENT [=[#!/bin/sh
# Written by CMake (cmake/WineTests.cmake): tests/wine/wine-run with this build's prefix, preload
# libraries and simulator. See the top of tests/wine/wine-run for its use.
export VELDRIN_WINE_PREFIX="${VELDRIN_WINE_PREFIX:-@VELDRIN_WINE_PREFIX@}"
export VELDRIN_WINE_PRELOAD="${VELDRIN_WINE_PRELOAD:-@_wine_preload@}"
export VELDRIN_TRANSMITTER_SIM="${VELDRIN_TRANSMITTER_SIM:-@VELDRIN_TRANSMITTER_SIM@}"
exec "@PROJECT_SOURCE_DIR@/tests/wine/wine-run" "$@"
]=])
file(COPY_FILE ${VELDRIN_WINE_RUN}.tmp ${VELDRIN_WINE_RUN} ONLY_IF_DIFFERENT)
file(REMOVE ${VELDRIN_WINE_RUN}.tmp)
file(CHMOD ${VELDRIN_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                           WORLD_READ WORLD_EXECUTE)

# Every Windows program that CTest runs goes through the runner; so does test discovery.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDRIN_WINE_RUN})

# veldrin_wine_host(<target> [DISPLAY] [SIMS "<n> [simulator options]"...])
# Runs <target> with a simulator on each COMn given (options split at spaces) and, with DISPLAY, on a
# virtual X display. Call it before the target's tests are discovered.
function(veldrin_wine_host target)
  cmake_parse_arguments(ARG "DISPLAY" "" "SIMS" ${ARGN})
  set(emulator ${VELDRIN_WINE_RUN})
  foreach(sim IN LISTS ARG_SIMS)
    list(APPEND emulator --sim ${sim})
  endforeach()
  if(ARG_DISPLAY)
    list(APPEND emulator --display)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  add_dependencies(${target} veldrin_wine_host)
endfunction()
