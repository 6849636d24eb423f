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

# The C libraries of the certificate, the record and the pictures, linked the same way in both builds:
#   veldrin::hpdf     libharu (PDF)
#   veldrin::sqlite3  SQLite
#   veldrin::png      libpng
#   veldrin::zlib     zlib
# On Linux they are Debian's packages; the Windows cross build links static libraries that
# scripts/windows-deps.sh builds from Debian's source packages (cmake/WindowsDeps.cmake).
if(CMAKE_CROSSCOMPILING AND WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDeps.cmake)
else()
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  find_package(SQLite3 REQUIRED)
  # Debian's libhpdf-dev has neither a CMake package nor a pkg-config file.
  find_path(VELDRIN_HPDF_INCLUDE_DIR hpdf.h)
  find_library(VELDRIN_HPDF_LIBRARY hpdf)
  if(NOT VELDRIN_HPDF_INCLUDE_DIR OR NOT VELDRIN_HPDF_LIBRARY)
    message(FATAL_ERROR "libharu (hpdf.h, libhpdf) is missing: run scripts/setup.sh")
  endif()

  add_library(veldrin::zlib INTERFACE IMPORTED)
  target_link_libraries(veldrin::zlib INTERFACE ZLIB::ZLIB)
  add_library(veldrin::png INTERFACE IMPORTED)
  target_link_libraries(veldrin::png INTERFACE PNG::PNG)
  add_library(veldrin::sqlite3 INTERFACE IMPORTED)
  target_link_libraries(veldrin::sqlite3 INTERFACE SQLite::SQLite3)
  add_library(veldrin::hpdf UNKNOWN IMPORTED)
  set_target_properties(veldrin::hpdf PROPERTIES IMPORTED_LOCATION ${VELDRIN_HPDF_LIBRARY}
                                                 INTERFACE_INCLUDE_DIRECTORIES ${VELDRIN_HPDF_INCLUDE_DIR})
endif()
