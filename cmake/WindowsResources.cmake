# The Windows programs' resources: the icon, made at build time from res/icon/veldrin.svg; the version
# record (res/windows/version.rc.in); the application manifest (res/windows/veldrin.manifest.in).
# Included by the top-level CMakeLists.txt in the Windows build.
#
#   veldrin_windows_program_resources(<target> [ICON] [DESCRIPTION <text>])
#
# makes <target> a program to ship: it compiles into it a resource script written for it,
# res/windows/<target>.rc in the build folder, holding the version record (language Chinese (PRC))
# and manifest 1 (language English (US)), and with ICON also icon group 128. Without ICON the
# target's own script names the icon as "veldrin.ico": the folder that holds it is put on the
# target's resource include path. DESCRIPTION is the version record's FileDescription (default: the
# target's output name).

include_guard(GLOBAL)
enable_language(RC)

# The version record's CompanyName, also the installer's publisher.
set(VELDRIN_COMPANY_NAME "智能温度变送器调试工具")
# The model designation that ends the version record's ProductName.
set(VELDRIN_TRANSMITTER_MODEL "VT-420H" CACHE STRING "Transmitter model named in the Windows version record")
set(VELDRIN_LEGAL_COPYRIGHT "Copyright (C) the VELDRIN authors" CACHE STRING
    "LegalCopyright of the Windows version record")

set(VELDRIN_WINDOWS_RES_DIR ${CMAKE_BINARY_DIR}/res/windows)
set(VELDRIN_WINDOWS_ICON ${VELDRIN_WINDOWS_RES_DIR}/veldrin.ico)

# Debian's interpreter first: Pillow (python3-pil) is installed for it.
find_program(VELDRIN_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELDRIN_PYTHON3 NAMES python3)
find_program(VELDRIN_RSVG_CONVERT NAMES rsvg-convert)
if(NOT VELDRIN_PYTHON3 OR NOT VELDRIN_RSVG_CONVERT)
  message(FATAL_ERROR "The Windows icon needs python3 and rsvg-convert: run scripts/setup.sh")
endif()
execute_process(COMMAND ${VELDRIN_PYTHON3} -c "import PIL" RESULT_VARIABLE _veldrin_pil OUTPUT_QUIET ERROR_QUIET)
if(NOT _veldrin_pil EQUAL 0)
  message(FATAL_ERROR "${VELDRIN_PYTHON3} has no Pillow, which the Windows icon needs: run scripts/setup.sh")
endif()

# The icon: each size rendered from the SVG, then put together into one file.
set(_veldrin_icon_svg ${PROJECT_SOURCE_DIR}/res/icon/veldrin.svg)
set(_veldrin_icon_script ${PROJECT_SOURCE_DIR}/res/windows/make_icon.py)
set(_veldrin_icon_pngs)
set(_veldrin_icon_render)
foreach(size 256 48 32 24 16)
  set(png ${VELDRIN_WINDOWS_RES_DIR}/icon-${size}.png)
  list(APPEND _veldrin_icon_pngs ${png})
  list(APPEND _veldrin_icon_render COMMAND ${VELDRIN_RSVG_CONVERT} -w ${size} -h ${size} ${_veldrin_icon_svg} -o ${png})
endforeach()
add_custom_command(
  OUTPUT ${VELDRIN_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELDRIN_WINDOWS_RES_DIR}
  ${_veldrin_icon_render}
  COMMAND ${VELDRIN_PYTHON3} ${_veldrin_icon_script} ${VELDRIN_WINDOWS_ICON} ${_veldrin_icon_pngs}
  DEPENDS ${_veldrin_icon_svg} ${_veldrin_icon_script}
  BYPRODUCTS ${_veldrin_icon_pngs}
  COMMENT "Making the Windows icon veldrin.ico from res/icon/veldrin.svg"
  VERBATIM)
add_custom_target(veldrin_windows_icon DEPENDS ${VELDRIN_WINDOWS_ICON})

function(veldrin_windows_program_resources target)
  cmake_parse_arguments(ARG "ICON" "DESCRIPTION" "" ${ARGN})
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(VELDRIN_RC_NAME ${name})
  set(VELDRIN_RC_FILENAME ${name}.exe)
  set(VELDRIN_RC_DESCRIPTION ${name})
  if(ARG_DESCRIPTION)
    set(VELDRIN_RC_DESCRIPTION ${ARG_DESCRIPTION})
  endif()
  set(VELDRIN_RC_COPYRIGHT ${VELDRIN_LEGAL_COPYRIGHT})
  set(VELDRIN_RC_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")

  set(dir ${VELDRIN_WINDOWS_RES_DIR})
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/version.rc.in ${dir}/${target}-version.rc @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/res/windows/veldrin.manifest.in ${dir}/${target}.manifest @ONLY)
  set(icon_line "")
  if(ARG_ICON)
    set(icon_line "128 ICON \"veldrin.ico\"")
  endif()
  file(CONFIGURE OUTPUT ${dir}/${target}.rc @ONLY CONTENT [=[
// Resources of @VELDRIN_RC_FILENAME@, written by cmake/WindowsResources.cmake.
#pragma code_page(65001)
#include "@target@-version.rc"

LANGUAGE 0x04, 0x02 // Chinese (PRC)
@icon_line@

LANGUAGE 0x09, 0x01 // English (US)
1 24 "@target@.manifest" // RT_MANIFEST
]=])

  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_source_files_properties(${dir}/${target}.rc TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS
    "${dir}/${target}-version.rc;${dir}/${target}.manifest;${VELDRIN_WINDOWS_ICON}")
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${dir}>)
  add_dependencies(${target} veldrin_windows_icon)
endfunction()
