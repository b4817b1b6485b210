# The Debian package: `tools/package.sh` (cpack -G DEB) makes
# veska-tools_<version>_<arch>.deb. The run-time tree goes to /opt/veska-tools;
# what a desktop system expects elsewhere (links on the PATH, menu entry, icons,
# udev rule, completion, man pages) is added to CPack's staged tree only, so
# `cmake --install --prefix DIR` never writes outside DIR.

set(VESKA_LINUX_DIR ${CMAKE_SOURCE_DIR}/data/linux)
set(VESKA_PKG_GEN ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${VESKA_PKG_GEN})

# udev: CP210x bridges and every tracker id of etc/ports.ini go to dialout.
file(STRINGS ${CMAKE_SOURCE_DIR}/data/etc/ports.ini _ports_lines REGEX "^[^;#\\[].*=[0-9a-fA-F]+:[0-9a-fA-F]+")
set(_rules "# Serial ports that carry a VESKA tracker: members of dialout may open them.\n")
string(APPEND _rules "SUBSYSTEM==\"tty\", SUBSYSTEMS==\"usb\", DRIVERS==\"cp210x\", GROUP=\"dialout\", MODE=\"0660\"\n")
foreach(line ${_ports_lines})
  string(REGEX MATCH "=([0-9a-fA-F]+):([0-9a-fA-F]+)" _m "${line}")
  string(TOLOWER "${CMAKE_MATCH_1}" _vid)
  string(TOLOWER "${CMAKE_MATCH_2}" _pid)
  string(APPEND _rules "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"${_vid}\", ATTRS{idProduct}==\"${_pid}\", GROUP=\"dialout\", MODE=\"0660\"\n")
endforeach()
file(WRITE ${VESKA_PKG_GEN}/60-veska-tools.rules "${_rules}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veska-tools)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "VESKA Tools developers <veska-tools@quorvane.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Service utility for VESKA GNSS/GSM vehicle trackers")
set(CPACK_PACKAGE_DESCRIPTION "Watch a tracker's log live with a CLI console and telemetry panels, copy files
to and from its flash, run Lua test scripts and production test plans, and
program its firmware through the chip's boot loader. Includes veska_cli, the
same functions without a window, and veska_devsim, a simulated tracker.")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/veska-tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Shared-library dependencies are read off the binaries (dpkg-shlibdeps, our own
# libraries beside them); the programs run as tools besides: lrzsz on the
# simulated tracker's side, udev for the rule. Qt loads its SQL drivers at run
# time, so no binary names them: SQLite keeps the production records, the
# PostgreSQL driver serves a line of stations sharing a server.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VESKA_STAGE}/bin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz, libqt5svg5, libqt5sql5-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, libqt5sql5-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VESKA_LINUX_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")

# Added to the staged tree after every install rule ran (the programs must be
# there for their man pages).
configure_file(${CMAKE_SOURCE_DIR}/cmake/VeskaPackageSystemFiles.cmake.in ${VESKA_PKG_GEN}/system-files.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${VESKA_PKG_GEN}/system-files.cmake)

include(CPack)
