# Libraries from Debian's packages that both builds use:
#   veldrin::spdlog  logging (the diagnostic trace), with fmt for formatting
#   veldrin::fmt     formatting that ignores the user's locale
#   veldrin::json    nlohmann's JSON (configuration files)
#   veldrin::cli11   argument parsing (the command-line tool)
# On Linux they come through their CMake packages. The Windows cross build uses the same headers
# header-only: only their own folders are staged as include directories, never /usr/include itself,
# so no header of the build machine's C library reaches the cross compiler.

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(_veldrin_staged ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${_veldrin_staged})
  foreach(dir spdlog fmt nlohmann CLI)
    if(NOT EXISTS /usr/include/${dir})
      message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup.sh")
    endif()
    file(CREATE_LINK /usr/include/${dir} ${_veldrin_staged}/${dir} SYMBOLIC)
  endforeach()

  add_library(veldrin_third_party_headers INTERFACE)
  target_include_directories(veldrin_third_party_headers SYSTEM INTERFACE ${_veldrin_staged})

  add_library(veldrin::fmt INTERFACE IMPORTED)
  target_link_libraries(veldrin::fmt INTERFACE veldrin_third_party_headers)
  target_compile_definitions(veldrin::fmt INTERFACE FMT_HEADER_ONLY)

  add_library(veldrin::spdlog INTERFACE IMPORTED)
  # Debian's spdlog uses the external fmt; common.h defines SPDLOG_HEADER_ONLY when no compiled
  # library is announced.
  target_link_libraries(veldrin::spdlog INTERFACE veldrin::fmt)

  add_library(veldrin::json INTERFACE IMPORTED)
  target_link_libraries(veldrin::json INTERFACE veldrin_third_party_headers)

  add_library(veldrin::cli11 INTERFACE IMPORTED)
  target_link_libraries(veldrin::cli11 INTERFACE veldrin_third_party_headers)
else()
  find_package(fmt REQUIRED)
  find_package(spdlog REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(CLI11 REQUIRED)

  # Header-only here too: the trace's queue and thread are then built with the sanitizers of the
  # preset, and both builds run the same code.
  add_library(veldrin::fmt INTERFACE IMPORTED)
  target_link_libraries(veldrin::fmt INTERFACE fmt::fmt-header-only)
  add_library(veldrin::spdlog INTERFACE IMPORTED)
  target_link_libraries(veldrin::spdlog INTERFACE spdlog::spdlog_header_only fmt::fmt-header-only)
  add_library(veldrin::json INTERFACE IMPORTED)
  target_link_libraries(veldrin::json INTERFACE nlohmann_json::nlohmann_json)
  add_library(veldrin::cli11 INTERFACE IMPORTED)
  target_link_libraries(veldrin::cli11 INTERFACE CLI11::CLI11)
endif()
