# The Debian package `veldrin`, built by CPack from the release build (scripts/package.sh):
#   cmake --preset release && cmake --build --preset release --target VELDRIN transmitter-sim veldrin-cli
#   cpack --config build/release/CPackConfig.cmake
# The libraries it needs are found by dpkg-shlibdeps on the installed programs; what no program
# links but the window needs at run time (its fonts) is named here.
set(VELDRIN_PACKAGE_MAINTAINER "VELDRIN maintainers <veldrin@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldrin)
set(CPACK_PACKAGE_VENDOR "VELDRIN")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELDRIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
cmake_path(GET PROJECT_BINARY_DIR PARENT_PATH _veldrin_build_root)
set(CPACK_OUTPUT_FILE_PREFIX ${_veldrin_build_root}/package)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/cpack)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELDRIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialog font is DejaVu Sans Condensed (fonts-dejavu-extra); the Chinese texts and the large PV
# digits need a CJK font. Qt's X11 platform plugin ships in libqt6gui6, which shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-dejavu-extra, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary line is the project's description; CPack indents the long text as Debian wants it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VELDRIN talks to a smart temperature transmitter (thermocouple or
resistance-thermometer input, 4-20 mA loop output) over a serial line at
1200 baud. In one window a technician opens the port, watches the measured
temperature, corrects it by an offset, reads and writes the sensor type,
zero and span, forces the loop current to test values and reads or sets the
alarm current.

veldrin-cli does the same from a script or a production line, with exit
codes and JSON output, and saves and loads configuration files. The package
also holds transmitter-sim, a simulated transmitter on a pseudo-terminal for
practice and testing.

Serial devices belong to the group dialout: add yourself with
'sudo usermod -aG dialout $USER' and log in again
(see /usr/share/doc/veldrin/README.Debian).")

include(CPack)
