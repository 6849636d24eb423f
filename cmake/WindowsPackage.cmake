# The Windows installer and the portable copy, made by the target veldrin_windows_package of the
# Windows build (scripts/package-windows.sh) into build/package/:
#   VELDRIN-<version>-setup.exe   NSIS installer (res/windows/installer.nsi)
#   VELDRIN-<version>-win64.zip   VELDRIN-<version>-win64/ with the programs, README.txt, licenses.txt
#                                 (the notices of the libraries built into the programs) and fonts/
# Included by the top-level CMakeLists.txt in the Windows build when it builds VELDRIN.exe, after the
# programs are defined.
#
# Run as a script (cmake -DIN=... -DOUT=... -P WindowsPackage.cmake) it writes IN to OUT with
# Windows line ends: the README and the fonts' notice for Notepad.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${IN}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${OUT}" "${text}")
  return()
endif()

find_program(VELDRIN_MAKENSIS NAMES makensis)
if(NOT VELDRIN_MAKENSIS)
  message(FATAL_ERROR "makensis (NSIS) builds the Windows installer: run scripts/setup.sh")
endif()

cmake_path(GET PROJECT_BINARY_DIR PARENT_PATH _veldrin_build_root)
set(VELDRIN_PACKAGE_DIR ${_veldrin_build_root}/package)
set(VELDRIN_WINDOWS_SETUP ${VELDRIN_PACKAGE_DIR}/VELDRIN-${PROJECT_VERSION}-setup.exe)
set(VELDRIN_WINDOWS_ZIP ${VELDRIN_PACKAGE_DIR}/VELDRIN-${PROJECT_VERSION}-win64.zip)

# What is shipped, stripped, in one folder: the installer takes its files from there, the zip is it.
set(_stage_name VELDRIN-${PROJECT_VERSION}-win64)
set(_stage_root ${CMAKE_BINARY_DIR}/package)
set(_stage ${_stage_root}/${_stage_name})
set(_programs VELDRIN)
set(_nsis_defines)
if(TARGET veldrin-cli)
  list(APPEND _programs veldrin-cli)
  list(APPEND _nsis_defines -DCLI)
endif()

set(_stage_commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage} COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage})
set(_stage_files)
foreach(program IN LISTS _programs)
  list(APPEND _stage_commands COMMAND ${CMAKE_STRIP} -o ${_stage}/${program}.exe $<TARGET_FILE:${program}>)
  list(APPEND _stage_files ${_stage}/${program}.exe)
endforeach()
list(APPEND _stage_commands COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${_stage}/README.txt
     -P ${CMAKE_CURRENT_LIST_FILE})
list(APPEND _stage_files ${_stage}/README.txt)
set(_notices ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake)
list(APPEND _stage_commands COMMAND ${CMAKE_COMMAND} -DLICENSES=${VELDRIN_WINDOWS_LICENSES} -DOUT=${_stage}/licenses.txt
     -P ${_notices})
list(APPEND _stage_files ${_stage}/licenses.txt)

# The certificate's font, DejaVu Sans, which Windows lacks, in "fonts" beside the programs, where
# report::FindFonts looks first. Its licence (Bitstream Vera's; DejaVu's changes are in the public
# domain) lets it be shipped with a program when its notice goes with it: Debian's copyright file of
# the fonts.
set(_fonts_dir /usr/share/fonts/truetype/dejavu)
set(_fonts_notice /usr/share/doc/fonts-dejavu-core/copyright)
foreach(file ${_fonts_dir}/DejaVuSans.ttf ${_fonts_dir}/DejaVuSans-Bold.ttf ${_fonts_notice})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: run scripts/setup.sh")
  endif()
endforeach()
list(APPEND _stage_commands COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/fonts
     COMMAND ${CMAKE_COMMAND} -E copy ${_fonts_dir}/DejaVuSans.ttf ${_fonts_dir}/DejaVuSans-Bold.ttf ${_stage}/fonts
     COMMAND ${CMAKE_COMMAND} -DIN=${_fonts_notice} -DOUT=${_stage}/fonts/DejaVu-copyright.txt
             -P ${CMAKE_CURRENT_LIST_FILE})
list(APPEND _stage_files ${_stage}/fonts/DejaVuSans.ttf ${_stage}/fonts/DejaVuSans-Bold.ttf
     ${_stage}/fonts/DejaVu-copyright.txt)

set(_nsi ${PROJECT_SOURCE_DIR}/res/windows/installer.nsi)
add_custom_command(
  OUTPUT ${VELDRIN_WINDOWS_SETUP} ${VELDRIN_WINDOWS_ZIP}
  ${_stage_commands}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELDRIN_PACKAGE_DIR}
  COMMAND ${VELDRIN_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
          -DPUBLISHER=${VELDRIN_COMPANY_NAME} -DCOPYRIGHT=${VELDRIN_LEGAL_COPYRIGHT} -DSTAGE=${_stage}
          -DICON=${VELDRIN_WINDOWS_ICON} -DOUTFILE=${VELDRIN_WINDOWS_SETUP} ${_nsis_defines} ${_nsi}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VELDRIN_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${_stage_root}
          ${CMAKE_COMMAND} -E tar cf ${VELDRIN_WINDOWS_ZIP} --format=zip ${_stage_name}
  DEPENDS ${_programs} ${_nsi} ${PROJECT_SOURCE_DIR}/README.md ${VELDRIN_WINDOWS_ICON} ${CMAKE_CURRENT_LIST_FILE} ${_notices}
          ${_fonts_dir}/DejaVuSans.ttf ${_fonts_dir}/DejaVuSans-Bold.ttf ${_fonts_notice}
  BYPRODUCTS ${_stage_files}
  COMMENT "Building the installer VELDRIN-${PROJECT_VERSION}-setup.exe and VELDRIN-${PROJECT_VERSION}-win64.zip"
  VERBATIM)
add_custom_target(veldrin_windows_package DEPENDS ${VELDRIN_WINDOWS_SETUP} ${VELDRIN_WINDOWS_ZIP})
